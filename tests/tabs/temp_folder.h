#pragma once

#include <string>
#include <string_view>

namespace zelk::testing {

// A new empty folder under the system's temporary folder, removed with everything in
// it when the object goes.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::wstring& path() const { return path_; }
    std::wstring file(std::wstring_view name) const { return path_ + L"\\" + std::wstring(name); }

private:
    std::wstring path_;
};

void write_text_file(const std::wstring& path, std::string_view bytes);
std::string read_text_file(const std::wstring& path);

} // namespace zelk::testing
