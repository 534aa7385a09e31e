/*
 * Carries the loader's platform calls to the shell icon functions and the file system helpers. The
 * two file-icon calls share one extraction and one IconIndexCache, so they run one at a time under
 * icons_mutex_. Directory and extension icons, listings and sizes take no lock and go straight to
 * their helpers. probe_open alone calls Windows itself, with one handle per entry.
 */
#include "filelist/loader_platform_impl.h"

#include <windows.h>

#include "core/absolute_path.h"
#include "core/auto_file_handle.h"
#include "filesystem/file_helper.h"
#include "filesystem/find_file_data.h"
#include "shell/file_icon.h"

namespace zelk {

// A null extraction is replaced by ShellIconExtractionImpl, so extraction_ is never null and every
// icon call can dereference it.
LoaderPlatformImpl::LoaderPlatformImpl(std::unique_ptr<IShellIconExtraction> extraction)
    : extraction_(extraction ? std::move(extraction) : std::make_unique<ShellIconExtractionImpl>()) {}

IconBitmap LoaderPlatformImpl::directory_icon(unsigned size) { return zelk::directory_icon(size); }

IconBitmap LoaderPlatformImpl::extension_icon(const std::wstring& extension, unsigned size) {
    return zelk::extension_icon(extension, size);
}

IconBitmap LoaderPlatformImpl::file_icon_with_overlay(const AbsolutePath& path, unsigned size,
                                                      FileAttributes attributes, std::optional<int> other_links) {
    // The icon thread and the size threads all reach this object, and extraction_ and icons_ are
    // shared. The lock lets one conversion at a time use them.
    std::lock_guard lock(icons_mutex_);
    return zelk::file_icon_with_overlay(*extraction_, get_os(), path, size, attributes, &icons_, other_links);
}

IconBitmap LoaderPlatformImpl::picture_thumbnail_with_overlay(const AbsolutePath& path, unsigned size) {
    std::lock_guard lock(icons_mutex_);
    return zelk::picture_thumbnail_with_overlay(*extraction_, get_os(), path, size);
}

// Both kinds of kept icon data go: the types the extraction remembers and the converted icons in
// icons_.
void LoaderPlatformImpl::forget_converted_icons() {
    {
        std::lock_guard lock(icons_mutex_);
        extraction_->forget_types();
    }
    icons_.clear();
}

ProbedEntry LoaderPlatformImpl::probe_open(const AbsolutePath& path) {
    // Reads nothing and shares everything, so it does not disturb the program holding the file.
    const AutoFileHandle file(::CreateFileW(path.get_path().c_str(), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_NO_BUFFERING, nullptr));
    ProbedEntry probed;
    if (file == INVALID_HANDLE_VALUE) {
        probed.error = ::GetLastError();
        return probed;
    }
    // Opening a file costs a server trip under Wine: the link count comes from this handle
    // instead of a second open. The standard information alone: the full one costs ten times
    // as much under Wine.
    FILE_STANDARD_INFO information{};
    // Example: a file with NumberOfLinks 3 gets other_links 2. A directory, a failed query or a
    // zero count leave other_links absent, so the icon call asks for the links itself.
    if (::GetFileInformationByHandleEx(file, FileStandardInfo, &information, sizeof information) &&
        !information.Directory && information.NumberOfLinks > 0)
        probed.other_links = static_cast<int>(information.NumberOfLinks) - 1;
    return probed;
}

std::vector<FindFileData> LoaderPlatformImpl::list_directory(const AbsolutePath& path) {
    return directory_contents(path).entries();
}

std::int64_t LoaderPlatformImpl::cluster_size(const AbsolutePath& path) { return zelk::cluster_size(path); }

std::uint64_t LoaderPlatformImpl::compressed_file_size(const AbsolutePath& path, std::uint64_t size) {
    return zelk::compressed_file_size(path, size);
}

std::uint64_t LoaderPlatformImpl::on_disk_file_size(const AbsolutePath& path, std::uint64_t size,
                                                    std::int64_t cluster) {
    return zelk::on_disk_file_size(path, size, cluster);
}

} // namespace zelk
