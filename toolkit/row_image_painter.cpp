/*
 * Draws one image-list image into a row's icon rectangle. For an unselected image, draw tries
 * blend first. blend reads the list's 32-bit pixels directly, premultiplies them into a scratch
 * DIB and alpha-blends that onto the DC. A selected image, or one blend cannot read, goes through
 * ImageList_DrawEx instead. The scratch bitmap, its memory DC and its pixel pointer persist
 * between calls and only ever grow.
 */
#include "toolkit/row_image_painter.h"

#include <algorithm>

#include "toolkit/image_list.h"

namespace zelk::ui {

void RowImagePainter::draw(HDC dc, HIMAGELIST list, int image, const RECT& bounds, bool selected,
                           COLORREF background) {
    if (!list || image < 0 || image >= ::ImageList_GetImageCount(list))
        return;
    if (!selected && blend(dc, list, image, POINT{bounds.left, bounds.top}))
        return;
    ::ImageList_DrawEx(list, image, dc, bounds.left, bounds.top, bounds.right - bounds.left,
                       bounds.bottom - bounds.top, background, CLR_DEFAULT, selected ? ILD_SELECTED : ILD_NORMAL);
}

bool RowImagePainter::blend(HDC dc, HIMAGELIST list, int image, POINT at) {
    IMAGEINFO info{};
    DIBSECTION section{};
    // Only a DIB section with mapped 32-bit pixels can be read here; any other list format returns
    // false, and draw falls back to the image list.
    if (!::ImageList_GetImageInfo(list, image, &info) ||
        ::GetObjectW(info.hbmImage, sizeof section, &section) != sizeof section || !section.dsBm.bmBits ||
        section.dsBm.bmBitsPixel != 32)
        return false;
    const int width = info.rcImage.right - info.rcImage.left;
    const int height = info.rcImage.bottom - info.rcImage.top;
    // The scratch is square: a 16x24 image needs 24x24, and a later 16x16 image reuses that
    // bitmap, filling only its top-left corner.
    const int size = std::max(width, height);
    if (size <= 0 || info.rcImage.left < 0 || info.rcImage.top < 0 || info.rcImage.right > section.dsBm.bmWidth ||
        info.rcImage.bottom > section.dsBm.bmHeight)
        return false;
    if (size > scratch_size_) {
        void* bits = nullptr;
        UniqueBitmap bitmap;
        try {
            bitmap = make_dib_section(size, size, bits);
        } catch (const InvalidOperation&) {
            return false;
        }
        if (!scratch_dc_)
            scratch_dc_ = UniqueDc(::CreateCompatibleDC(nullptr));
        if (!scratch_dc_)
            return false;
        ::SelectObject(scratch_dc_.get(), bitmap.get());
        scratch_ = std::move(bitmap);
        scratch_bits_ = static_cast<DWORD*>(bits);
        scratch_size_ = size;
    }
    // What the image list's own drawing wrote may still be queued.
    ::GdiFlush();
    const auto* bits = static_cast<const BYTE*>(section.dsBm.bmBits);
    // In a bottom-up DIB, image row r is stored at memory row bmHeight-1-r.
    const bool top_down = section.dsBmih.biHeight < 0;
    for (int y = 0; y < height; ++y) {
        const int source_row = info.rcImage.top + y;
        const auto* source = reinterpret_cast<const DWORD*>(
                                 bits + static_cast<std::ptrdiff_t>(top_down ? source_row : section.dsBm.bmHeight - 1 - source_row) *
                                            section.dsBm.bmWidthBytes) +
                             info.rcImage.left;
        DWORD* target = scratch_bits_ + static_cast<std::ptrdiff_t>(y) * scratch_size_;
        for (int x = 0; x < width; ++x) {
            const DWORD pixel = source[x];
            // Alpha 128 with red 200 gives red 200*128/255 = 100, the premultiplied form that
            // AC_SRC_ALPHA expects; alpha 0 zeroes the colour.
            const DWORD alpha = pixel >> 24;
            const DWORD red = ((pixel >> 16) & 0xff) * alpha / 255;
            const DWORD green = ((pixel >> 8) & 0xff) * alpha / 255;
            const DWORD blue = (pixel & 0xff) * alpha / 255;
            target[x] = (alpha << 24) | (red << 16) | (green << 8) | blue;
        }
    }
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    return ::GdiAlphaBlend(dc, at.x, at.y, width, height, scratch_dc_.get(), 0, 0, width, height, blend) != FALSE;
}

} // namespace zelk::ui
