/*
 * Owns a fresh TempDirectory and keeps its path as a wide string, plus small file helpers used by
 * tests.
 */
#include "tests/settings/temporary_folder.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/filesystem/temp_directory.h"

namespace zelk::testing {

// path_ is declared after directory_, so it is set from a directory that is already built.
TemporaryFolder::TemporaryFolder()
    : directory_(std::make_unique<TempDirectory>()), path_(directory_->path().get_path()) {}

// Defined here, where TempDirectory is a complete type, as the unique_ptr deleter requires.
TemporaryFolder::~TemporaryFolder() = default;

void write_file(const std::wstring& path, std::string_view bytes) {
    std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool exists(const std::wstring& path) {
    // True for files and folders alike.
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace zelk::testing
