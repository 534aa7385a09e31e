#pragma once

// Lives on the UI thread.

#include <functional>
#include <string>

namespace zelk {

// Reports a default settings file of the program folder that cannot be read or is
// malformed, as a warning box, while the settings load.
class XML_IO_ErrorReporter {
public:
    // Shows a warning box with one OK button; replaced in tests.
    using WarningBox = std::function<void(const std::wstring& caption, const std::wstring& text)>;

    // The toolkit's warning box (replaceable there, silent in unattended runs).
    XML_IO_ErrorReporter();
    explicit XML_IO_ErrorReporter(WarningBox box);

    // Caption "[Zelk] Default settings", text "<file> - <error>".
    void report(const std::wstring& file, const std::wstring& error) const;

private:
    WarningBox box_;
};

} // namespace zelk
