/*
 * Holds square 32-bit comctl32 image lists and fills them from GDI+ bitmaps by copying each
 * bitmap's ARGB pixels into a top-down DIB section. add hands a bitmap of another size to
 * resize_bitmap first, while add_strip passes a strip of n images through unchanged. Both go
 * through add_pixels, which compares the image count before and after and undoes a partial add.
 * configure replaces the whole list and reports the new handle through on_recreated before the old
 * one is destroyed.
 */
#include "toolkit/image_list.h"

#include <cstring>

#include "core/bitmap_helper.h"
#include "core/contract.h"

namespace zelk::ui {

namespace {

UniqueImageList create_list(unsigned size) {
    // The list starts with room for no images and grows by 16 at a time.
    UniqueImageList list(::ImageList_Create(static_cast<int>(size), static_cast<int>(size), ILC_COLOR32, 0, 16));
    if (!list)
        throw InvalidOperation("The image list could not be created.");
    return list;
}

} // namespace

UniqueBitmap make_dib_section(int width, int height, void*& bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes the section top-down, so its row 0 comes first in memory, in the
    // same order as GDI+ rows from Scan0.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    bits = nullptr;
    UniqueBitmap section(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!section || !bits)
        throw InvalidOperation("The bitmap could not be converted for the image list.");
    return section;
}

UniqueBitmap make_dib_section(Gdiplus::Bitmap& bitmap) {
    const int width = static_cast<int>(bitmap.GetWidth());
    const int height = static_cast<int>(bitmap.GetHeight());
    void* bits = nullptr;
    UniqueBitmap section = make_dib_section(width, height, bits);
    Gdiplus::Rect all(0, 0, width, height);
    Gdiplus::BitmapData data{};
    // Locking as PixelFormat32bppARGB has GDI+ convert any source format, so the copy below always
    // reads 4 bytes per pixel. If this throws, the section is released by its owner.
    if (bitmap.LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &data) != Gdiplus::Ok)
        throw InvalidOperation("The bitmap's pixels could not be read.");
    // Rows are copied one at a time because the GDI+ stride can be padded or negative, while
    // 32-bit DIB rows are packed at width × 4 bytes (for example, 64 bytes for width 16).
    for (int y = 0; y < height; ++y)
        std::memcpy(static_cast<char*>(bits) + static_cast<size_t>(y) * width * 4,
                    static_cast<const char*>(data.Scan0) + static_cast<ptrdiff_t>(y) * data.Stride,
                    static_cast<size_t>(width) * 4);
    bitmap.UnlockBits(&data);
    return section;
}

ImageList::ImageList(unsigned size) : list_(create_list(size)), size_(size) {}

void ImageList::configure(unsigned size) {
    ZELK_PRECONDITION(size > 0);
    // ImageList_SetIconSize would empty the list too; a new list keeps it simple.
    // The control gets the new list before the old one goes: it never holds a
    // destroyed list.
    UniqueImageList fresh = create_list(size ? size : 16);
    // If the callback throws, list_ still holds the old list.
    if (on_recreated)
        on_recreated(fresh.get());
    list_ = std::move(fresh);
    size_ = size ? size : 16;
}

int ImageList::count() const { return ::ImageList_GetImageCount(list_.get()); }

// Wine reports success for a bitmap of another size yet adds 0 or 2 images, so the
// count is checked and a partial add is undone.
int ImageList::add_pixels(Gdiplus::Bitmap& bitmap, int expected) {
    const int before = count();
    const UniqueBitmap section = make_dib_section(bitmap);
    // No mask is passed, so transparency comes from the alpha channel alone. A strip wider than
    // one image is cut into several images.
    const int first = ::ImageList_Add(list_.get(), section.get(), nullptr);
    const int added = count() - before;
    if (first < 0 || added != expected) {
        // Images are removed from the end until the count is back to its earlier value.
        while (count() > before)
            ::ImageList_Remove(list_.get(), count() - 1);
        throw InvalidOperation("The image list refused the images.");
    }
    // The count before the add is the index of the first new image.
    return before;
}

int ImageList::add(Gdiplus::Bitmap& bitmap) {
    if (bitmap.GetWidth() == size_ && bitmap.GetHeight() == size_)
        return add_pixels(bitmap, 1);
    // fitted stays alive until add_pixels has copied its pixels.
    const SharedBitmap fitted = resize_bitmap(bitmap, size_);
    return add_pixels(fitted.get(), 1);
}

int ImageList::add_strip(Gdiplus::Bitmap& strip, int n) {
    if (!ZELK_PRECONDITION(n > 0 && strip.GetHeight() == size_ && strip.GetWidth() == size_ * static_cast<unsigned>(n)))
        throw InvalidOperation("The strip does not match the image list's size.");
    return add_pixels(strip, n);
}

void ImageList::clear() { ::ImageList_RemoveAll(list_.get()); }

} // namespace zelk::ui
