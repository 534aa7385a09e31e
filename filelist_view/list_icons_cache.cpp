/*
 * Mirrors an image list so that a picture already in it is reused instead of being added again.
 * bitmaps_[i] holds the bitmap and checksum of image i, and two indexes point back into it: one by
 * bitmap object and one by checksum, where a checksum may map to several images. A single add
 * checks the indexes, then adds the image before recording it. A batch add records new pictures
 * first and then sends them to the image list in strips no wider than max_strip_width. After a
 * failed add, the mirror is cut back to the image list's count, so bitmaps_.size() keeps matching
 * count().
 */
#include "filelist_view/list_icons_cache.h"

#include <algorithm>

#include "core/argb_image.h"
#include "core/contract.h"
#include "toolkit/image_list.h"

namespace zelk {

namespace {
// The widest bitmap the image list takes in one piece.
constexpr unsigned max_strip_width = 32767;
} // namespace

// The mirror starts empty, so the check expects an empty image list.
ListIconsCache::ListIconsCache(ui::IImageList& images) : images_(&images) {
    check_invariant();
}

bool ListIconsCache::check_invariant() const {
    const std::size_t listed = images_ ? static_cast<std::size_t>(images_->count()) : 0;
    return ZELK_CHECK(bitmaps_.size() == listed);
}

// The mirror is kept as it is, so the new image list must already hold the same number of images.
void ListIconsCache::reset(ui::IImageList& images) {
    images_ = &images;
    check_invariant();
}

void ListIconsCache::clear() {
    check_invariant();
    if (images_)
        images_->clear();
    truncate(0);
    check_invariant();
}

// The new entry's index is its position in bitmaps_, and both indexes map to it.
void ListIconsCache::append(const SharedBitmap& bitmap, std::uint32_t checksum) {
    const auto index = static_cast<unsigned>(bitmaps_.size());
    bitmaps_.push_back({bitmap, checksum});
    by_object_.emplace(bitmap.pointer(), index);
    by_checksum_.emplace(checksum, index);
}

// Entries are removed from the end. In by_checksum_, only the entry with the popped index is
// erased, because other images can share the same checksum. For example, cutting 5 entries down to
// 2 removes indices 4, 3 and 2.
void ListIconsCache::truncate(std::size_t count) {
    if (count == 0) {
        bitmaps_.clear();
        by_object_.clear();
        by_checksum_.clear();
        return;
    }
    while (bitmaps_.size() > count) {
        const auto index = static_cast<unsigned>(bitmaps_.size() - 1);
        const auto& last = bitmaps_.back();
        by_object_.erase(last.bitmap.pointer());
        auto [first, end] = by_checksum_.equal_range(last.checksum);
        for (; first != end; ++first)
            if (first->second == index) {
                by_checksum_.erase(first);
                break;
            }
        bitmaps_.pop_back();
    }
}

void ListIconsCache::cut_back_to_list() {
    // A negative count is treated as zero.
    const auto listed = static_cast<std::size_t>(std::max(images_->count(), 0));
    if (bitmaps_.size() > listed)
        truncate(listed);
    check_invariant();
}

// checksum is written only when the object lookup misses. On a hit the caller appends nothing, so
// the value it started with is never used.
std::optional<unsigned> ListIconsCache::find_icon_in_image_list(const SharedBitmap& bitmap,
                                                                std::uint32_t& checksum) const {
    if (const auto found = by_object_.find(bitmap.pointer()); found != by_object_.end())
        return found->second;
    checksum = partial_bitmap_checksum(*bitmap);
    // The checksum only preselects; the pixels decide. The first image in index order wins.
    std::optional<unsigned> first;
    auto [candidate, end] = by_checksum_.equal_range(checksum);
    for (; candidate != end; ++candidate)
        if ((!first || candidate->second < *first) && bitmaps_equal(*bitmaps_[candidate->second].bitmap, *bitmap))
            first = candidate->second;
    return first;
}

std::int32_t ListIconsCache::add_icon_to_list(const SharedBitmap& bitmap) {
    if (!ZELK_PRECONDITION(images_ != nullptr) || !ZELK_PRECONDITION(!bitmap.empty()))
        return -1;
    check_invariant();
    std::uint32_t checksum = 0;
    if (const auto found = find_icon_in_image_list(bitmap, checksum))
        return static_cast<std::int32_t>(*found);
    try {
        // The image is added before the mirror records it, so a throw leaves only the mirror to
        // check against the list.
        images_->add(*bitmap);
    } catch (...) {
        cut_back_to_list();
        throw;
    }
    append(bitmap, checksum);
    check_invariant();
    return static_cast<std::int32_t>(bitmaps_.size()) - 1;
}

// Returns one index per input in order, with -1 for empty bitmaps, or -1 for all of them when no
// strip fits.
std::vector<std::int32_t> ListIconsCache::add_icons_to_list(const std::vector<SharedBitmap>& bitmaps) {
    if (!ZELK_PRECONDITION(images_ != nullptr))
        return std::vector<std::int32_t>(bitmaps.size(), -1);
    check_invariant();
    std::vector<std::int32_t> result;
    result.reserve(bitmaps.size());
    std::vector<SharedBitmap> pending;
    for (const auto& bitmap : bitmaps) {
        if (!ZELK_PRECONDITION(!bitmap.empty())) {
            result.push_back(-1);
            continue;
        }
        std::uint32_t checksum = 0;
        if (const auto found = find_icon_in_image_list(bitmap, checksum)) {
            result.push_back(static_cast<std::int32_t>(*found));
            continue;
        }
        // The mirror grows at once, so a picture repeated later in the batch finds it.
        append(bitmap, checksum);
        pending.push_back(bitmap);
        // The index is handed out before the image list holds the image; the strips below add the
        // images in this same order.
        result.push_back(static_cast<std::int32_t>(bitmaps_.size()) - 1);
    }
    if (!pending.empty()) {
        const unsigned size = images_->image_size();
        // For example, size 32 gives 32767 / 32 = 1023 images per strip, and size 256 gives 127.
        const unsigned per_strip = size == 0 ? 0 : max_strip_width / size;
        // A size of 0 or wider than max_strip_width gives 0 per strip. The pending entries are
        // then dropped from the mirror, and every result becomes -1.
        if (!ZELK_CHECK(per_strip > 0)) {
            cut_back_to_list();
            return std::vector<std::int32_t>(bitmaps.size(), -1);
        }
        try {
            // For example, 2500 pending images of size 32 go in strips of 1023, 1023 and 454.
            for (std::size_t first = 0; first < pending.size(); first += per_strip) {
                const std::size_t end = std::min(pending.size(), first + per_strip);
                add_strip({pending.begin() + first, pending.begin() + end}, size);
            }
        } catch (...) {
            // The mirror is cut to whatever count the image list reached, so entries from strips
            // that were already added stay.
            cut_back_to_list();
            throw;
        }
    }
    ZELK_POSTCONDITION(result.size() == bitmaps.size());
    check_invariant();
    return result;
}

void ListIconsCache::add_strip(const std::vector<SharedBitmap>& group, unsigned size) {
    // The strip is group.size() images wide and one image high; picture j occupies the columns
    // from j*size onward.
    ArgbImage strip(static_cast<unsigned>(group.size()) * size, size);
    for (std::size_t j = 0; j < group.size(); ++j) {
        Gdiplus::Bitmap& source = *group[j];
        SharedBitmap fitted;
        ZELK_PRECONDITION(source.GetWidth() == size && source.GetHeight() == size);
        // A picture of the wrong size is reported through the precondition but is still resized to
        // fit.
        if (source.GetWidth() != size || source.GetHeight() != size)
            fitted = resize_bitmap(source, size);
        const ArgbImage pixels = read_argb_pixels(fitted ? *fitted : source);
        // Row y of the picture goes to offset y*strip.width + j*size in the strip.
        for (unsigned y = 0; y < size; ++y)
            std::copy_n(&pixels.pixels[static_cast<std::size_t>(y) * size], size,
                        &strip.pixels[static_cast<std::size_t>(y) * strip.width + j * size]);
    }
    const auto bitmap = make_argb_bitmap(strip);
    // The count tells the image list to split the strip into that many images, appended in order.
    images_->add_strip(*bitmap, static_cast<int>(group.size()));
}

} // namespace zelk
