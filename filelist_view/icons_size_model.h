#pragma once

#include <optional>

namespace zelk {

// The icon size steps of a file list: 16, 32, 48, 64, 80, 96, 128, 160, 192, 224, 256.
// Sizes off the even steps (112, 144, ...) move by 16 onto them.
class IconsSizeModel {
public:
    // Precondition: size from 16 to 256, a multiple of 16. None at 256.
    static std::optional<unsigned> increase_icons_size(unsigned size);
    // Precondition as above. None at 16.
    static std::optional<unsigned> decrease_icons_size(unsigned size);
};

} // namespace zelk
