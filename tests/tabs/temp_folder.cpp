/*
 * Gives each test its own empty folder under the system temporary folder and reads or writes whole
 * files as raw bytes. The constructor builds names from the process id and a process-wide counter,
 * retrying until CreateDirectoryW creates a new folder; the destructor deletes the folder and
 * everything in it and ignores any failure.
 */
#include "tests/tabs/temp_folder.h"

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace zelk::testing {

TempFolder::TempFolder() {
    static std::atomic<unsigned> counter{0};
    wchar_t base[MAX_PATH + 1]{};
    ::GetTempPathW(MAX_PATH, base);
    std::wstring root(base);
    if (!root.empty() && root.back() == L'\\')
        root.pop_back();
    // A taken name costs one counter step: if "-0" exists, "-1" is tried next.
    for (;;) {
        path_ = root + L"\\zelk-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                std::to_wstring(counter++);
        if (::CreateDirectoryW(path_.c_str(), nullptr))
            break;
    }
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(path_), ignored);
}

void write_text_file(const std::wstring& path, std::string_view bytes) {
    std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_text_file(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace zelk::testing
