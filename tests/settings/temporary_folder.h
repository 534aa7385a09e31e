#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace zelk::testing {

class TempDirectory;

// A new empty folder under the system's temporary folder, removed with everything in
// it when the object goes.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::wstring& path() const { return path_; }
    std::wstring file(std::wstring_view name) const { return path_ + L"\\" + std::wstring(name); }

private:
    std::unique_ptr<TempDirectory> directory_;
    std::wstring path_;
};

void write_file(const std::wstring& path, std::string_view bytes);
// The whole file; empty when it cannot be read.
std::string read_file(const std::wstring& path);
bool exists(const std::wstring& path);

} // namespace zelk::testing
