/*
 * Converts the icons in the shell's system image lists into square ARGB bitmaps of a requested
 * size from 16 to 256 pixels. An optional cache, bounded in bytes and evicting least-recently-used
 * entries first, is keyed by index, size and pad. Each public entry point gets a shell image index
 * through the extraction interface and passes it to icon_by_index, which tries the cache and
 * otherwise runs convert_icon. convert_icon queries the image lists the OS offers and takes an
 * exact fit first, then a shrunk larger icon, then a padded or enlarged smaller one. Every
 * converted bitmap and thumbnail passes checked_result before it is returned.
 */
#include "shell/shell_icon_extraction_model.h"

#include "core/absolute_path.h"
#include "core/argb_image.h"
#include "core/contract.h"
#include "core/gdiplus_error.h"
#include "core/system_error.h"

#include <array>
#include <optional>
#include <vector>

namespace zelk {

namespace {

constexpr unsigned min_size = 16;
constexpr unsigned max_size = 256;
// Up to this size, file_icon skips thumbnails and serves icons from the image lists alone.
constexpr unsigned largest_plain_icon = 48;

bool valid_size(unsigned size) { return size >= min_size && size <= max_size; }

// Lists come ordered from the smallest icons to the largest, and convert_icon relies on that order
// to pick the first larger or last smaller icon. An unknown OS fails the contract and falls back
// to the two lists of W2K.
std::vector<int> candidate_lists(ShellOS::OS os) {
    switch (os) {
    case ShellOS::W2K:
        return {SHIL_SMALL_LIST, SHIL_LARGE_LIST};
    case ShellOS::WXP:
        return {SHIL_SMALL_LIST, SHIL_LARGE_LIST, SHIL_EXTRALARGE_LIST};
    case ShellOS::Vista:
        return {SHIL_SMALL_LIST, SHIL_LARGE_LIST, SHIL_EXTRALARGE_LIST, SHIL_JUMBO_LIST};
    }
    ZELK_FAIL();
    return {SHIL_SMALL_LIST, SHIL_LARGE_LIST};
}

// True when a list's usual icon size equals the requested size, so asking that one list may
// already give an exact match and spare the other queries.
bool is_lucky(int list, unsigned size) {
    return (list == SHIL_SMALL_LIST && size == 16) || (list == SHIL_LARGE_LIST && size == 32) ||
           (list == SHIL_EXTRALARGE_LIST && size == 48);
}

// Only non-empty square ARGB bitmaps count; anything else is treated like a missing icon.
bool usable(Gdiplus::Bitmap& bitmap) {
    return bitmap.GetWidth() != 0 && bitmap.GetWidth() == bitmap.GetHeight() && is_argb(bitmap);
}

// Enforces on each result the model's promise of a size × size ARGB bitmap.
SharedBitmap checked_result(SharedBitmap bitmap, unsigned size) {
    ZELK_POSTCONDITION(!bitmap.empty() && bitmap->GetWidth() == size && bitmap->GetHeight() == size &&
                       is_argb(*bitmap));
    return bitmap;
}

// Per-list state for one conversion. asked keeps a list from being queried twice across the
// passes. An empty bitmap reports width 0, so it never counts as exact or wider.
struct Slot {
    int list;
    bool asked = false;
    SharedBitmap bitmap;
    unsigned width() const { return bitmap.empty() ? 0 : bitmap->GetWidth(); }
};

} // namespace

// A miss returns an empty bitmap. A hit splices its key to the front of uses_ in constant time, so
// eviction reaches it last.
SharedBitmap IconIndexCache::find(unsigned index, unsigned size, bool pad) {
    std::lock_guard lock(mutex_);
    const auto found = bitmaps_.find({index, size, pad});
    if (found == bitmaps_.end())
        return SharedBitmap();
    uses_.splice(uses_.begin(), uses_, found->second.use);
    return found->second.bitmap;
}

void IconIndexCache::add(unsigned index, unsigned size, bool pad, const SharedBitmap& bitmap) {
    const Key key{index, size, pad};
    // Cost is width × height × 4 bytes, e.g. 256 × 256 × 4 = 262144 for a jumbo icon. An empty
    // bitmap costs nothing.
    const std::size_t bytes = bitmap.empty() ? 0 : std::size_t(bitmap->GetWidth()) * bitmap->GetHeight() * 4;
    std::lock_guard lock(mutex_);
    // A key already present is dropped first, so adding it again replaces the entry instead of
    // leaving a second use node behind.
    if (const auto found = bitmaps_.find(key); found != bitmaps_.end()) {
        bytes_ -= found->second.bytes;
        uses_.erase(found->second.use);
        bitmaps_.erase(found);
    }
    // A bitmap larger than the whole budget is not stored, and the old entry for its key stays
    // removed.
    if (bytes > max_bytes_)
        return;
    // Evicts from the back of uses_, the least recently used, until the new bitmap fits. Because
    // bytes is within the budget, bytes_ is non-zero whenever the loop runs, so an entry is left
    // to evict.
    while (bytes_ + bytes > max_bytes_) {
        const auto oldest = bitmaps_.find(uses_.back());
        bytes_ -= oldest->second.bytes;
        bitmaps_.erase(oldest);
        uses_.pop_back();
    }
    // The entry stores an iterator to its uses_ node; std::list keeps it valid until that node is
    // erased.
    uses_.push_front(key);
    bitmaps_.emplace(key, Entry{bitmap, bytes, uses_.begin()});
    bytes_ += bytes;
}

void IconIndexCache::clear() {
    std::lock_guard lock(mutex_);
    bitmaps_.clear();
    uses_.clear();
    bytes_ = 0;
}

std::size_t IconIndexCache::bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

ShellIconExtractionModel::ShellIconExtractionModel(ShellOS::OS os, IShellIconExtraction& extraction,
                                                   IconIndexCache* cache)
    : os_(os), extraction_(extraction), cache_(cache) {}

SharedBitmap ShellIconExtractionModel::empty_bitmap(unsigned size) {
    return SharedBitmap(make_argb_bitmap(ArgbImage(size, size, 0)));
}

// A size outside 16..256 fails the precondition and yields a transparent 16-pixel bitmap. With a
// cache, a miss converts and stores the result; an exception from convert_icon propagates and
// nothing is cached.
SharedBitmap ShellIconExtractionModel::icon_by_index(unsigned index, unsigned size, bool pad) {
    if (!ZELK_PRECONDITION(valid_size(size)))
        return empty_bitmap(valid_size(size) ? size : min_size);
    if (!cache_)
        return convert_icon(index, size, pad);
    if (SharedBitmap cached = cache_->find(index, size, pad); !cached.empty())
        return cached;
    SharedBitmap bitmap = convert_icon(index, size, pad);
    cache_->add(index, size, pad, bitmap);
    return bitmap;
}

// Example on Vista with size 24: no list is lucky, so all four are asked. With widths 16, 32, 48
// and 256 none is exact, so the 32-pixel icon, the first wider one in list order, is shrunk to 24.
// On XP with size 64 nothing is wider, so the 48-pixel icon, the last smaller one, is padded or
// enlarged.
SharedBitmap ShellIconExtractionModel::convert_icon(unsigned index, unsigned size, bool pad) {
    std::vector<Slot> slots;
    for (int list : candidate_lists(os_))
        slots.push_back(Slot{list});
    auto slot_of = [&slots](int list) -> Slot* {
        for (Slot& slot : slots)
            if (slot.list == list)
                return &slot;
        return nullptr;
    };
    // Query errors and unusable bitmaps both leave the slot empty but marked asked, so the passes
    // below move on to other lists.
    auto ask = [&](Slot& slot) {
        slot.asked = true;
        try {
            SharedBitmap bitmap = extraction_.image_list_icon(index, slot.list);
            if (!bitmap.empty() && usable(*bitmap))
                slot.bitmap = std::move(bitmap);
        } catch (const SystemError&) {
        } catch (const GdiplusError&) {
            // A candidate that cannot be converted is as unusable as a missing one.
        }
    };
    auto exact = [&]() -> std::optional<SharedBitmap> {
        for (const Slot& slot : slots)
            if (slot.width() == size)
                return slot.bitmap;
        return std::nullopt;
    };

    // The first pass asks only the list whose usual size is the requested one, e.g. just the large
    // list for 32, so common sizes cost one shell query.
    for (Slot& slot : slots)
        if (!slot.asked && is_lucky(slot.list, size))
            ask(slot);
    if (auto found = exact())
        return checked_result(*found, size);

    // The second pass asks every list not yet asked. An exact match found here still wins over any
    // resizing.
    for (Slot& slot : slots) {
        if (slot.asked)
            continue;
        ask(slot);
        if (slot.list != SHIL_JUMBO_LIST || slot.bitmap.empty())
            continue;
        // Some systems fill the jumbo list with the 48-pixel artwork in its top-left
        // corner; such a jumbo icon is no real large icon.
        const Slot* extra_large = slot_of(SHIL_EXTRALARGE_LIST);
        // The 48-pixel icon is placed in the top-left of a canvas as wide as the jumbo icon and
        // compared with it. If they look the same, the jumbo slot is emptied so it is neither an
        // exact match nor a source to shrink from.
        if (extra_large != nullptr && !extra_large->bitmap.empty() && extra_large->width() < slot.width()) {
            const SharedBitmap canvas = expand_canvas_to_right_bottom(*extra_large->bitmap, slot.width());
            if (bitmaps_visually_equal(*slot.bitmap, *canvas))
                slot.bitmap = SharedBitmap();
        }
    }
    if (auto found = exact())
        return checked_result(*found, size);

    // Shrinks the first icon wider than the size, which in list order is the smallest such icon.
    for (const Slot& slot : slots)
        if (slot.width() > size)
            return checked_result(shrink_bitmap(*slot.bitmap, size), size);

    // Walks backwards to take the largest icon smaller than the size. The emptiness test is needed
    // here because an empty slot's width 0 is below any size.
    for (auto slot = slots.rbegin(); slot != slots.rend(); ++slot)
        if (!slot->bitmap.empty() && slot->width() < size)
            return checked_result(pad ? expand_canvas_if_small(slot->bitmap, size) : expand_bitmap(*slot->bitmap, size),
                                  size);

    // Reached only when no list gave a usable icon; this SystemError propagates out of
    // icon_by_index.
    throw_system_error(ERROR_NOT_FOUND);
}

SharedBitmap ShellIconExtractionModel::directory_icon(unsigned size) {
    try {
        // Errors from looking up the index as well as from converting it end in a transparent
        // bitmap of the requested size.
        return icon_by_index(extraction_.directory_sys_icon_index(), size, true);
    } catch (const SystemError&) {
        return empty_bitmap(size);
    } catch (const GdiplusError&) {
        return empty_bitmap(size);
    }
}

SharedBitmap ShellIconExtractionModel::extension_icon(const std::wstring& extension, unsigned size) {
    try {
        return icon_by_index(extraction_.file_extension_sys_icon_index(extension), size, true);
    } catch (const SystemError&) {
        return empty_bitmap(size);
    } catch (const GdiplusError&) {
        return empty_bitmap(size);
    }
}

SharedBitmap ShellIconExtractionModel::file_icon(const AbsolutePath& path, unsigned size, Named named) {
    if (!ZELK_PRECONDITION(valid_size(size)))
        return empty_bitmap(min_size);
    // Neither an icon of its own nor a thumbnail: the type's icon.
    if (named == Named::file)
        if (const std::optional<unsigned> type_index = extraction_.type_sys_icon_index(path))
            return icon_by_index(*type_index, size, true);
    // Thumbnails are tried only above 48 pixels, and any failure falls through to the shell's
    // icons instead of failing the call.
    if (size > largest_plain_icon) {
        try {
            SharedBitmap thumbnail = extraction_.extract_image(path, size);
            // resize_bitmap brings the thumbnail to exactly size × size before the check.
            return checked_result(resize_bitmap(*thumbnail, size), size);
        } catch (const SystemError&) {
        } catch (const GdiplusError&) {
        }
    }
    // When the thumbnail was skipped or failed, a plain folder gets the generic folder icon rather
    // than an index of its own.
    if (named == Named::plain_folder)
        return icon_by_index(extraction_.directory_sys_icon_index(), size, true);
    return icon_by_index(extraction_.file_sys_icon_index(path), size, true);
}

SharedBitmap ShellIconExtractionModel::overlay_icon(const AbsolutePath& path, unsigned size) {
    // Overlays pass pad = false, so a smaller overlay is scaled up instead of centred.
    return icon_by_index(extraction_.overlay_icon_index(path), size, false);
}

SharedBitmap ShellIconExtractionModel::share_overlay_icon(unsigned size) {
    return icon_by_index(extraction_.share_overlay_icon_index(os_), size, false);
}

SharedBitmap ShellIconExtractionModel::link_overlay_icon(unsigned size) {
    return icon_by_index(extraction_.link_overlay_icon_index(os_), size, false);
}

} // namespace zelk
