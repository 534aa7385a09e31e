/*
 * Decides whether a file is shown with its own picture as icon, using a map from lower-cased
 * extensions to kilobyte limits. add fills the map and the extension queries look it up under the
 * same lower_string key; the path overloads take the extension from the file name and defer to
 * them.
 */
#include "settings/pictures_to_icon_info.h"

#include "core/absolute_path.h"
#include "core/contract.h"
#include "core/string_helper.h"

namespace zelk {

void PicturesToIconInfo::add(std::wstring_view extension, std::uint32_t limit_kilobytes) {
    extensions_[lower_string(extension)] = limit_kilobytes;
}

bool PicturesToIconInfo::is_picture_extension(std::wstring_view extension) const {
    return extensions_.count(lower_string(extension)) != 0;
}

bool PicturesToIconInfo::is_small_picture_extension(std::wstring_view extension, std::uint64_t size) const {
    auto found = extensions_.find(lower_string(extension));
    // An unlisted extension gives false; with a limit of 100, sizes 1 to 100000 pass while 0 and
    // 100001 do not.
    if (found == extensions_.end())
        return false;
    // In 64 bits: a limit of 4194304 KB and more would overflow 32.
    return size > 0 && size <= std::uint64_t{found->second} * 1000u;
}

bool PicturesToIconInfo::is_picture(const AbsolutePath& path) const {
    // A root has no file name to take the extension from.
    if (!ZELK_PRECONDITION(!path.is_root()))
        return false;
    return is_picture_extension(path.get_file_name().get_extension());
}

bool PicturesToIconInfo::is_small_picture(const AbsolutePath& path, std::uint64_t size) const {
    if (!ZELK_PRECONDITION(!path.is_root()))
        return false;
    return is_small_picture_extension(path.get_file_name().get_extension(), size);
}

} // namespace zelk
