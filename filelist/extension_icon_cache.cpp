/*
 * Hands out default icons made lazily by the platform at the current size, one per exact extension
 * string and one shared by directories; changing the size empties both, so later calls make them
 * again.
 */
#include "filelist/extension_icon_cache.h"

#include "core/contract.h"
#include "filelist/loader_platform.h"

namespace zelk {

IconBitmap ExtensionIconCache::default_icon(const FileName& name, bool is_directory) {
    IconBitmap icon;
    if (is_directory) {
        // An empty bitmap means not made yet, which is how clear() forces a remake.
        if (directory_icon_.empty())
            directory_icon_ = platform_.directory_icon(icon_size_);
        icon = directory_icon_;
    } else {
        const std::wstring extension = name.get_extension();
        auto found = extension_icons_.find(extension);
        if (found == extension_icons_.end())
            found = extension_icons_.emplace(extension, platform_.extension_icon(extension, icon_size_)).first;
        icon = found->second;
    }
    ZELK_POSTCONDITION(!icon.empty());
    return icon;
}

void ExtensionIconCache::set_icon_size(unsigned icon_size) {
    icon_size_ = icon_size;
    // Otherwise icons made at the old size would still be returned.
    clear();
}

void ExtensionIconCache::clear() {
    extension_icons_.clear();
    directory_icon_ = IconBitmap();
}

} // namespace zelk
