#include "settings/settings_file.h"

#include <windows.h>

#include <algorithm>

#include "core/system_error.h"
#include "core/unique_handle.h"
#include "settings/settings_xml.h"

namespace zelk {

namespace {

// Closes now and reports a failed close (a delayed write error shows there).
void close_reporting(UniqueFileHandle& file) {
    if (!::CloseHandle(file.release()))
        throw_last_error();
}

} // namespace

std::string read_settings_file(const std::wstring& path, std::size_t max_bytes) {
    UniqueFileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid())
        throw_last_error();
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size))
        throw_last_error();
    if (static_cast<unsigned long long>(size.QuadPart) > max_bytes)
        throw SettingsFormatError("The file is larger than " + std::to_string(max_bytes) + " bytes.");
    std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD read = 0;
        if (!::ReadFile(file.get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &read, nullptr))
            throw_last_error();
        if (read == 0)
            break;
        done += read;
    }
    bytes.resize(done);
    return bytes;
}

bool file_exists(const std::wstring& path) {
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void write_file_replacing(const std::wstring& path, std::string_view bytes) {
    const std::wstring temporary = path + L".tmp";
    auto remove_temporary = [&] { ::DeleteFileW(temporary.c_str()); };
    try {
        UniqueFileHandle file(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid())
            throw_last_error();
        std::size_t done = 0;
        while (done < bytes.size()) {
            DWORD written = 0;
            DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
            if (!::WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr))
                throw_last_error();
            done += written;
        }
        if (!::FlushFileBuffers(file.get()))
            throw_last_error();
        close_reporting(file);
        if (!::MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            throw_last_error();
    } catch (...) {
        remove_temporary();
        throw;
    }
}

void ensure_folder(const std::wstring& path) {
    if (::CreateDirectoryW(path.c_str(), nullptr))
        return;
    DWORD error = ::GetLastError();
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (error == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return;
    throw_system_error(error);
}

} // namespace zelk
