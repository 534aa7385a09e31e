/*
 * Steps an icon size up or down the fixed ladder, by 16 below 96 going up (or below 128 going
 * down) and by 32 above that; gives none at either end or for an invalid size.
 */
#include "filelist_view/icons_size_model.h"

#include "core/contract.h"

namespace zelk {
namespace {

bool valid_size(unsigned size) {
    return size >= 16 && size <= 256 && size % 16 == 0;
}

} // namespace

std::optional<unsigned> IconsSizeModel::increase_icons_size(unsigned size) {
    if (!ZELK_PRECONDITION(valid_size(size)))
        return std::nullopt;
    if (size == 256)
        return std::nullopt;
    // Examples: 80 → 96, 96 → 128, and 112 (not a multiple of 32) → 128.
    if (size % 32 != 0 || size < 96)
        return size + 16;
    return size + 32;
}

std::optional<unsigned> IconsSizeModel::decrease_icons_size(unsigned size) {
    if (!ZELK_PRECONDITION(valid_size(size)))
        return std::nullopt;
    if (size == 16)
        return std::nullopt;
    // Examples: 128 → 96, 112 → 96, and 96 → 80.
    if (size % 32 != 0 || size < 128)
        return size - 16;
    return size - 32;
}

} // namespace zelk
