#pragma once

// Lives on the UI thread of the control whose image list it mirrors.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/bitmap_helper.h"

namespace zelk::ui {
class IImageList;
}

namespace zelk {

// Stands beside an image list and keeps each distinct picture in it once. Entry i of
// the mirror describes image i of the list: the very bitmap given and a quick
// checksum of its pixels. The mirror and the list always hold as many images.
class ListIconsCache {
public:
    struct BitmapWithChecksum {
        SharedBitmap bitmap;
        std::uint32_t checksum = 0;
    };

    // Without an image list: empty until reset.
    ListIconsCache() = default;
    explicit ListIconsCache(ui::IImageList& images);
    ListIconsCache(const ListIconsCache&) = delete;
    ListIconsCache& operator=(const ListIconsCache&) = delete;

    // Mirrors another list from now on; the mirror is kept, so the list must hold as
    // many images (empty it with clear() before switching).
    void reset(ui::IImageList& images);
    // Empties the list and the mirror.
    void clear();

    // The index of an identical picture already in the list, or of the bitmap just
    // added. Throws ui::InvalidOperation when the list refuses it (the mirror still
    // equals the list). Precondition: not empty, 32 bits with alpha.
    std::int32_t add_icon_to_list(const SharedBitmap& bitmap);
    // One index per bitmap, in order; the new pictures go in as strips of at most
    // floor(32767 / size) images, a picture repeated in the batch once. Throws like
    // add_icon_to_list; the images of strips added before the refusal stay.
    // Precondition: every bitmap has the list's image size.
    std::vector<std::int32_t> add_icons_to_list(const std::vector<SharedBitmap>& bitmaps);
    // By identity first, then by checksum and equal pixels. `checksum` is set when it
    // had to be computed.
    std::optional<unsigned> find_icon_in_image_list(const SharedBitmap& bitmap, std::uint32_t& checksum) const;

    std::size_t size() const { return bitmaps_.size(); }

private:
    bool check_invariant() const;
    // After a refusal: the mirror keeps exactly the images the list holds.
    void cut_back_to_list();
    void add_strip(const std::vector<SharedBitmap>& group, unsigned size);
    void append(const SharedBitmap& bitmap, std::uint32_t checksum);
    void truncate(std::size_t count);

    std::vector<BitmapWithChecksum> bitmaps_;
    // Lookups into the mirror, so that a list of thousands of pictures is searched
    // without a walk per bitmap: by the object, and by the checksum.
    std::unordered_map<const Gdiplus::Bitmap*, unsigned> by_object_;
    std::unordered_multimap<std::uint32_t, unsigned> by_checksum_;
    ui::IImageList* images_ = nullptr;
};

} // namespace zelk
