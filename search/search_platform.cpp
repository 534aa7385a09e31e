/*
 * Supplies the search code with its real system services. SearchPlatform::real fills each function
 * slot of a SearchPlatform with a Windows-backed implementation. identity_of names a directory by
 * its volume serial number and file index, so two paths that reach one directory get equal
 * identities.
 */
#include "search/search_controller.h"

#include <windows.h>

#include "core/unique_handle.h"

#include "search/hux_search_client.h"
#include "shell/file_icon.h"

namespace zelk {

namespace {

std::optional<DirectoryIdentity> identity_of(const AbsolutePath& path) {
    // Zero access rights are enough to read file information, FILE_FLAG_BACKUP_SEMANTICS is what
    // lets CreateFileW open a directory, and full sharing lets the open succeed while other
    // handles to it are open.
    const UniqueFileHandle directory(::CreateFileW(path.get_path().c_str(), 0,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!directory.valid())
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(directory.get(), &information))
        return std::nullopt;
    return DirectoryIdentity{information.dwVolumeSerialNumber,
                             (std::uint64_t(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

} // namespace

SearchPlatform SearchPlatform::real() {
    SearchPlatform platform;
    platform.list_directory = &directory_contents;
    platform.shell_contents = &shell_folder_contents;
    platform.directory_identity = &identity_of;
    platform.icon = [](const AbsolutePath& path, FileAttributes attributes) {
        return file_icon_with_overlay_no_fail(path, 16, attributes);
    };
    platform.make_text_client = [](const std::atomic<bool>& stop) -> std::unique_ptr<TextSearchClient> {
        return std::make_unique<HuxSearchClient>(&stop);
    };
    return platform;
}

} // namespace zelk
