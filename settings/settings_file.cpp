/*
 * Reads and writes settings files with the Win32 file API so that a crash or a failure leaves each
 * file either old or new. A single file goes through write_file_replacing: the bytes go to
 * "<path>.tmp", are flushed, and the temporary is moved over the target. Several files go through
 * write_files_replacing, which works in this order: it repairs what an interrupted run left,
 * writes every temporary, moves each one in while keeping a "<path>.bak" copy of the old file, and
 * deletes the backups only once every file is in place. readable_settings_path lets readers use a
 * backup that was left where its file is missing.
 */
#include "settings/settings_file.h"

#include <windows.h>

#include <algorithm>
#include <functional>

#include "core/system_error.h"
#include "core/unique_handle.h"
#include "settings/settings_xml.h"

namespace zelk {

namespace {

// Closes now and reports a failed close (a delayed write error shows there).
void close_reporting(UniqueFileHandle& file) {
    // release() hands the handle over, so the owner does not close it a second time. The result of
    // CloseHandle is checked because a write error delayed until close shows up only there.
    if (!::CloseHandle(file.release()))
        throw_last_error();
}

// Writes the bytes to a new file and flushes them to disk. Throws SystemError.
void write_flushed(const std::wstring& path, std::string_view bytes) {
    UniqueFileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        throw_last_error();
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        // Each call writes at most 1 MiB (1 << 20), so the count always fits a DWORD. For example,
        // 2.5 MiB goes out as 1, 1 and 0.5 MiB. A partial write moves done forward by the amount
        // written, and the loop carries on from there.
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        if (!::WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr))
            throw_last_error();
        done += written;
    }
    // The flush comes before the move, so the renamed file already holds its data on disk.
    if (!::FlushFileBuffers(file.get()))
        throw_last_error();
    close_reporting(file);
}

constexpr DWORD move_flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;

} // namespace

std::string read_settings_file(const std::wstring& path, std::size_t max_bytes) {
    UniqueFileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid())
        throw_last_error();
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size))
        throw_last_error();
    // The size is checked before anything is allocated, so an oversized file costs no memory.
    if (static_cast<unsigned long long>(size.QuadPart) > max_bytes)
        throw SettingsFormatError("The file is larger than " + std::to_string(max_bytes) + " bytes.");
    std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD read = 0;
        if (!::ReadFile(file.get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &read, nullptr))
            throw_last_error();
        // A zero-byte read means end of file. If the file shrank after its size was taken, the
        // resize below trims the string to what was actually read.
        if (read == 0)
            break;
        done += read;
    }
    bytes.resize(done);
    return bytes;
}

bool file_exists(const std::wstring& path) {
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    // A directory with that name does not count as a file.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void write_file_replacing(const std::wstring& path, std::string_view bytes) {
    const std::wstring temporary = path + L".tmp";
    // The result of DeleteFileW is ignored because the temporary may not exist, for example when
    // CreateFileW failed.
    auto remove_temporary = [&] { ::DeleteFileW(temporary.c_str()); };
    try {
        write_flushed(temporary, bytes);
        if (!::MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            throw_last_error();
    } catch (...) {
        // Every failure, whether writing or moving, removes the temporary and rethrows. The move
        // either happened whole or not at all, so the target keeps its old content.
        remove_temporary();
        throw;
    }
}

std::wstring backup_of(const std::wstring& path) { return path + L".bak"; }

std::wstring readable_settings_path(const std::wstring& path) {
    // The backup is read only when the file itself is missing. A backup lying beside an existing
    // file is a leftover, which recover_interrupted_write deletes.
    if (!file_exists(path) && file_exists(backup_of(path)))
        return backup_of(path);
    return path;
}

namespace {

// What an interrupted write left: a backup where the file is missing takes its place
// again; one beside its file is stale.
void recover_interrupted_write(const std::wstring& path) {
    const std::wstring backup = backup_of(path);
    if (!file_exists(backup))
        return;
    if (!file_exists(path))
        ::MoveFileExW(backup.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH);
    else
        ::DeleteFileW(backup.c_str());
}

} // namespace

void write_files_replacing(const std::vector<std::pair<std::wstring, std::string>>& files,
                           const std::function<void()>& after_each_step) {
    const auto step_done = [&] {
        if (after_each_step)
            after_each_step();
    };
    // Leftovers are recovered first, so a stale backup cannot be mistaken for one this run
    // creates.
    for (const auto& file : files)
        recover_interrupted_write(file.first);
    std::vector<std::wstring> temporaries;
    const auto remove_temporaries = [&] {
        for (const std::wstring& temporary : temporaries)
            ::DeleteFileW(temporary.c_str());
    };
    for (const auto& [path, bytes] : files) {
        // The temporary's name is recorded before the write, so a write that fails halfway still
        // has its partial temporary removed.
        temporaries.push_back(path + L".tmp");
        try {
            write_flushed(temporaries.back(), bytes);
        } catch (const SystemError& e) {
            remove_temporaries();
            // The SystemError is rethrown as a SettingsWriteError carrying the path of the file
            // being written.
            throw SettingsWriteError(path, e.error_code());
        }
        step_done();
    }
    // A copy of each replaced file waits as "<path>.bak" until every new one is in place.
    // The new file then replaces the old in one move, so the file itself is never missing.
    struct Replaced {
        std::wstring path;
        bool had_file;
    };
    std::vector<Replaced> replaced;
    const auto restore = [&] {
        // Undoes the replacements in reverse order. A file that existed gets its backup moved back
        // over the new one; a file that did not exist is deleted. After that every temporary is
        // removed, including those not yet moved in.
        for (auto it = replaced.rbegin(); it != replaced.rend(); ++it) {
            if (it->had_file)
                ::MoveFileExW(backup_of(it->path).c_str(), it->path.c_str(), move_flags);
            else
                ::DeleteFileW(it->path.c_str());
        }
        remove_temporaries();
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::wstring& path = files[i].first;
        const std::wstring backup = backup_of(path);
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        const bool had_file = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
        DWORD error = ERROR_SUCCESS;
        // A read-only target is refused with ERROR_ACCESS_DENIED before anything changes for it.
        if (had_file && (attributes & FILE_ATTRIBUTE_READONLY)) {
            error = ERROR_ACCESS_DENIED;
        } else if (had_file && !::CopyFileW(path.c_str(), backup.c_str(), FALSE)) {
            error = ::GetLastError();
        } else {
            // Making the backup counts as a step on disk only when there was a file to copy.
            if (had_file)
                step_done();
            if (!::MoveFileExW(temporaries[i].c_str(), path.c_str(), move_flags)) {
                error = ::GetLastError();
                // The move failed, so the original file is intact. Its fresh backup is dropped
                // before the earlier files are restored.
                if (had_file)
                    ::DeleteFileW(backup.c_str());
            }
        }
        if (error != ERROR_SUCCESS) {
            restore();
            throw SettingsWriteError(path, error);
        }
        // A file is recorded only after its move succeeded, so restore never touches a file that
        // was not replaced.
        replaced.push_back(Replaced{path, had_file});
        step_done();
    }
    // Backups are removed only after every new file is in place. A crash before this point leaves
    // them for the next run's recovery to find.
    for (const Replaced& file : replaced) {
        if (file.had_file) {
            ::DeleteFileW(backup_of(file.path).c_str());
            step_done();
        }
    }
}

void ensure_folder(const std::wstring& path) {
    if (::CreateDirectoryW(path.c_str(), nullptr))
        return;
    DWORD error = ::GetLastError();
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    // CreateDirectoryW also fails with ERROR_ALREADY_EXISTS when a file has that name, so the
    // attributes decide: only an existing directory counts as success.
    if (error == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return;
    throw SettingsWriteError(path, error);
}

} // namespace zelk
