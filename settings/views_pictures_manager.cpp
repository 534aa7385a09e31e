/*
 * Checks each picture's PNG signature and size before set_picture stores it in the id-keyed map.
 */
#include "settings/views_pictures_manager.h"

#include "core/contract.h"

namespace zelk {

bool ViewsPicturesManager::is_valid_picture(const std::string& png) {
    static constexpr char signature[] = "\x89PNG\r\n\x1a\n";
    // A string of exactly the 8 signature bytes is refused, because the picture must hold more
    // than the signature.
    return png.size() > 8 && png.size() <= max_picture_bytes && png.compare(0, 8, signature, 8) == 0;
}

void ViewsPicturesManager::set_picture(ViewPictureId id, std::string png) {
    if (!ZELK_PRECONDITION(is_valid_picture(png)))
        return;
    pictures_[id] = std::move(png);
}

} // namespace zelk
