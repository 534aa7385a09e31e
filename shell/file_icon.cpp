/*
 * Produces file, folder, extension and picture icons as square ARGB bitmaps through a
 * ShellIconExtractionModel built for the running system's version. The overlay variants first
 * collect share, link and shell overlay bitmaps, then draw them in that order over a private copy
 * of the base icon; an overlay that fails to load or draw is left out. Picture thumbnails are
 * decoded from the whole file read into memory, turned upright by the Exif orientation, then
 * scaled. The no_fail variants fall back to the folder or extension icon when the shell or GDI+
 * fails.
 */
#include "shell/file_icon.h"

#include "core/absolute_path.h"
#include "core/argb_image.h"
#include "core/com_ptr.h"
#include "core/contract.h"
#include "core/gdiplus_error.h"
#include "core/system_error.h"
#include "core/unique_handle.h"
#include "filesystem/file_helper.h"
#include "filesystem/find_file_data.h"
#include "filesystem/hard_link.h"
#include "shell/exif_orientation.h"
#include "shell/shell_icon_extraction_model.h"

#include <shlwapi.h>

#include <vector>

namespace zelk {

namespace {

// The reparse-point attribute bit, tested on directories for the link overlay and for the folder
// kind below.
constexpr std::uint32_t reparse_point = 0x400;
// Read-only, system, reparse point: the folders whose icon the shell may take from elsewhere.
constexpr std::uint32_t customisable_folder = 0x1 | 0x4 | reparse_point;

bool valid_size(unsigned size) { return size >= 16 && size <= 256; }

// Checks the promise kept by every returned bitmap: not empty, size × size, and ARGB.
SharedBitmap checked(SharedBitmap bitmap, unsigned size) {
    ZELK_POSTCONDITION(!bitmap.empty() && bitmap->GetWidth() == size && bitmap->GetHeight() == size &&
                       is_argb(*bitmap));
    return bitmap;
}

// Draws the overlay over the icon; a missing overlay (SystemError) or one that GDI+
// cannot draw changes nothing.
template <class MakeOverlay>
void draw_overlay(SharedBitmap& icon, MakeOverlay make_overlay) {
    try {
        const SharedBitmap overlay = make_overlay();
        icon = overlay_bitmap(*icon, *overlay);
    } catch (const SystemError&) {
    } catch (const GdiplusError&) {
    }
}

// Reads the whole file with one ReadFile call and cuts the vector to the bytes read. Files over
// 0x7FFFFFFF bytes are refused with ERROR_FILE_TOO_LARGE, so the size fits the DWORD count. The
// share flags let another program keep the file open for writing.
std::vector<std::uint8_t> read_file(const AbsolutePath& path) {
    const UniqueFileHandle file(::CreateFileW(path.get_path().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        throw_last_error();
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size))
        throw_last_error();
    if (size.QuadPart > 0x7FFFFFFF)
        throw_system_error(ERROR_FILE_TOO_LARGE);
    std::vector<std::uint8_t> bytes(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    if (!bytes.empty() && !::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr))
        throw_last_error();
    bytes.resize(read);
    return bytes;
}

} // namespace

ShellOS::OS get_os() {
    OSVERSIONINFOW version{sizeof version};
    ::GetVersionExW(&version);
    // Version 5.0 gives W2K, 5.1 and 5.2 give WXP, and 6.0 and above give Vista.
    if (version.dwMajorVersion >= 6)
        return ShellOS::Vista;
    if (version.dwMajorVersion == 5 && version.dwMinorVersion >= 1)
        return ShellOS::WXP;
    return ShellOS::W2K;
}

SharedBitmap file_icon(const AbsolutePath& path, unsigned size) {
    ShellIconExtractionImpl extraction;
    return ShellIconExtractionModel(get_os(), extraction).file_icon(path, size);
}

SharedBitmap file_icon_with_overlay(const AbsolutePath& path, unsigned size, FileAttributes attributes) {
    ShellIconExtractionImpl extraction;
    return file_icon_with_overlay(extraction, get_os(), path, size, attributes);
}

SharedBitmap file_icon_with_overlay(IShellIconExtraction& extraction, ShellOS::OS os, const AbsolutePath& path,
                                    unsigned size, FileAttributes attributes, IconIndexCache* cache,
                                    std::optional<int> other_links) {
    // Only this model carries the cache, and only the no-overlay return below uses it.
    ShellIconExtractionModel model(os, extraction, cache);
    // The overlays first, in drawing order: without any, the icon is the cached one as it is.
    std::vector<SharedBitmap> overlays;
    // An overlay the shell lacks (SystemError) is dropped; other exceptions pass to the caller.
    const auto add_overlay = [&](auto make_overlay) {
        try {
            overlays.push_back(make_overlay());
        } catch (const SystemError&) {
        }
    };
    // The share overlay is asked for only before Vista and only for disk folders; a failing share
    // query just means no overlay.
    if (attributes.is_directory() && path.is_disk_path() && os != ShellOS::Vista) {
        try {
            if (is_folder_shared(path))
                add_overlay([&] { return model.share_overlay_icon(size); });
        } catch (const SystemError&) {
        }
    }
    if (attributes.is_directory()) {
        if (attributes.has(reparse_point) && os != ShellOS::Vista)
            add_overlay([&] { return model.link_overlay_icon(size); });
    } else if (path.is_disk_path()) {
        // A file is linked when it has at least one other hard link; the caller's count saves
        // asking again, and with no count at all no link overlay is drawn.
        if (!other_links)
            other_links = HardLink::get_links_count(path);
        if (other_links && *other_links > 0)
            add_overlay([&] { return model.link_overlay_icon(size); });
    }
    // The shell's own overlay is always tried, last, so it is drawn on top.
    add_overlay([&] { return model.overlay_icon(path, size); });
    // Asking the shell by path costs milliseconds an entry under Wine, more in big directories.
    const auto named = !attributes.is_directory() ? ShellIconExtractionModel::Named::file
                       : path.is_root() || (attributes.value & customisable_folder) != 0
                           ? ShellIconExtractionModel::Named::any_entry
                           : ShellIconExtractionModel::Named::plain_folder;
    // A directory with only the directory attribute (0x10) is a plain_folder, while 0x11
    // (read-only too) or a root is any_entry; every non-directory is file.
    if (overlays.empty())
        return model.file_icon(path, size, named);

    // A picture of its own to draw on: the cached one is shared with other threads.
    SharedBitmap icon = ShellIconExtractionModel(os, extraction).file_icon(path, size, named);
    // Each overlay is drawn over the previous result; one GDI+ cannot draw is skipped, and the
    // others still follow.
    for (const auto& overlay : overlays)
        draw_overlay(icon, [&] { return overlay; });
    return checked(icon, size);
}

SharedBitmap extension_icon(const std::wstring& extension, unsigned size) {
    ShellIconExtractionImpl extraction;
    return ShellIconExtractionModel(get_os(), extraction).extension_icon(extension, size);
}

SharedBitmap directory_icon(unsigned size) {
    ShellIconExtractionImpl extraction;
    return ShellIconExtractionModel(get_os(), extraction).directory_icon(size);
}

SharedBitmap picture_thumbnail(const AbsolutePath& path, unsigned size) {
    // A size outside 16 to 256 gives a 16-pixel empty bitmap instead of throwing.
    if (!ZELK_PRECONDITION(valid_size(size)))
        return ShellIconExtractionModel::empty_bitmap(16);
    const std::vector<std::uint8_t> bytes = read_file(path);
    // The file is closed by now; GDI+ decodes from memory, and bytes stays alive for the Exif
    // fallback below.
    ComPtr<IStream> stream(::SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size())));
    if (!stream)
        throw_system_error(ERROR_NOT_ENOUGH_MEMORY);
    std::unique_ptr<Gdiplus::Bitmap> picture(Gdiplus::Bitmap::FromStream(stream.get()));
    if (!picture)
        throw GdiplusError(Gdiplus::OutOfMemory, "Bitmap::FromStream");
    check_gdiplus(picture->GetLastStatus(), "Bitmap::FromStream");

    // Not every GDI+ offers the Exif properties of JPEG files: read the tag ourselves
    // then (the same first-tag rule, so both readers agree where both work).
    std::optional<unsigned> orientation = property_orientation(*picture);
    // For example, a JPEG whose property list lacks the tag but whose APP1 holds 6 is still turned
    // 90 degrees clockwise.
    if (!orientation)
        orientation = jpeg_exif_orientation(bytes.data(), bytes.size());
    if (orientation)
        apply_orientation(*picture, *orientation);
    return checked(resize_bitmap(*picture, size), size);
}

SharedBitmap picture_thumbnail_with_overlay(const AbsolutePath& path, unsigned size) {
    ShellIconExtractionImpl extraction;
    return picture_thumbnail_with_overlay(extraction, get_os(), path, size);
}

SharedBitmap picture_thumbnail_with_overlay(IShellIconExtraction& extraction, ShellOS::OS os,
                                            const AbsolutePath& path, unsigned size) {
    // Errors from reading or decoding the picture pass through; only the overlay may fail
    // silently.
    SharedBitmap thumbnail = picture_thumbnail(path, size);
    ShellIconExtractionModel model(os, extraction);
    draw_overlay(thumbnail, [&] { return model.overlay_icon(path, size); });
    return checked(thumbnail, size);
}

SharedBitmap file_icon_no_fail(const AbsolutePath& path, unsigned size, bool is_directory) {
    try {
        return file_icon(path, size);
    } catch (const SystemError&) {
    } catch (const GdiplusError&) {
    }
    // Roots count as folders even when the caller did not flag them as directories.
    if (path.is_root() || is_directory)
        return directory_icon(size);
    return extension_icon(path.get_file_name().get_extension(), size);
}

SharedBitmap file_icon_with_overlay_no_fail(const AbsolutePath& path, unsigned size, FileAttributes attributes) {
    try {
        return file_icon_with_overlay(path, size, attributes);
    } catch (const SystemError&) {
    } catch (const GdiplusError&) {
    }
    if (path.is_root() || attributes.is_directory())
        return directory_icon(size);
    return extension_icon(path.get_file_name().get_extension(), size);
}

} // namespace zelk
