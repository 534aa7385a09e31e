#include "filesystem/directory_identity.h"

#include <windows.h>

#include <utility>

#include "filesystem/exact_path.h"
#include "filesystem/file_helper.h"

namespace zelk {

namespace {

bool names_nothing(DWORD error) {
    // A broken link or a vanished parent count as nothing there; a share or server that
    // does not answer may come back.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_DIRECTORY;
}

DirectoryIdentity identity_from(const BY_HANDLE_FILE_INFORMATION& info) {
    return {info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

} // namespace

HeldDirectory::HeldDirectory(UniqueFileHandle handle, AbsolutePath path)
    : handle_(std::move(handle)), path_(std::move(path)) {}

PathNames HeldDirectory::what_path_names() const {
    // Asked again each time rather than remembered: Wine reuses the number of a deleted
    // directory for the next one made, and answers a volume serial of 0 for the deleted one.
    // Asked before the path is opened: a directory removed between the two would otherwise
    // be found at its path and then differ from itself, as if it had been replaced.
    const std::optional<DirectoryIdentity> held = identity_of(handle_.get());
    const UniqueFileHandle now(::CreateFileW(exact_path(path_).c_str(), FILE_READ_ATTRIBUTES,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!now.valid())
        return names_nothing(::GetLastError()) ? PathNames::no_directory : PathNames::unknown;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(now.get(), &info))
        return PathNames::unknown;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return PathNames::no_directory;
    const DirectoryIdentity current = identity_from(info);
    if (!held || held->file_index == 0 || current.file_index == 0)
        return PathNames::unknown;
    return *held == current ? PathNames::held_directory : PathNames::other_directory;
}

std::optional<DirectoryIdentity> identity_of(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info))
        return std::nullopt;
    return identity_from(info);
}

std::optional<AbsolutePath> nearest_existing_parent(const AbsolutePath& path) {
    for (AbsolutePath step = path; !step.is_root();) {
        step = step.get_directory();
        if (is_directory(step))
            return step;
    }
    return std::nullopt;
}

} // namespace zelk
