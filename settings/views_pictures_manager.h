#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "settings/presentation_parameters.h"

namespace zelk {

// The pictures that views may show, by id. Each picture is a PNG image kept encoded;
// the window layer decodes it where it is drawn.
class ViewsPicturesManager {
public:
    static constexpr std::size_t max_picture_bytes = 1024 * 1024;

    // True for a non-empty PNG of at most max_picture_bytes.
    static bool is_valid_picture(const std::string& png);

    ViewsPicturesManager() = default;

    // Precondition: is_valid_picture(png) (a violation reports and adds nothing).
    // Replaces a picture of the same id.
    void set_picture(ViewPictureId id, std::string png);
    bool has_picture(ViewPictureId id) const { return pictures_.count(id) != 0; }
    const std::map<ViewPictureId, std::string>& get_pictures() const noexcept { return pictures_; }

    bool operator==(const ViewsPicturesManager& other) const { return pictures_ == other.pictures_; }

private:
    std::map<ViewPictureId, std::string> pictures_;
};

} // namespace zelk
