#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace zelk {

class AbsolutePath;

// A network server: two backslashes and a valid file name ("\\server").
class ServerName {
public:
    static bool is_valid(std::wstring_view text);

    // Precondition: is_valid(name). After a failed check the text is kept as given.
    explicit ServerName(std::wstring name);

    // The whole text, backslashes included.
    const std::wstring& get_name() const noexcept { return name_; }

    friend bool operator==(const ServerName& a, const ServerName& b);

private:
    friend class AbsolutePath;
    friend class AbsoluteServerPath;
    struct Unchecked {};
    ServerName(Unchecked, std::wstring name) : name_(std::move(name)) {}

    std::wstring name_;
};

std::wostream& operator<<(std::wostream& out, const ServerName& server);

} // namespace zelk
