#pragma once

// Lives on the UI thread of the control it paints for.

#include <windows.h>

#include <commctrl.h>

#include "toolkit/unique_handle.h"

namespace zelk::ui {

// Draws a row's image from an image list as the list-view control draws it, at a
// fraction of the cost: Wine's ImageList_Draw makes device contexts and bitmaps for
// every call (about half a millisecond an image, most of a page's paint). An image
// drawn normally is blended straight from the list's pixels; a selected one in a
// focused control (blended with the selection colour) goes through the image list.
class RowImagePainter {
public:
    // `selected`: drawn as the control draws a selected row's image while it has the focus.
    void draw(HDC dc, HIMAGELIST list, int image, const RECT& bounds, bool selected, COLORREF background);

private:
    // Blends the image (straight alpha in the list) over the DC; false when the list's
    // pixels cannot be read.
    bool blend(HDC dc, HIMAGELIST list, int image, POINT at);

    // The image premultiplied, as the blend takes it.
    UniqueBitmap scratch_;
    UniqueDc scratch_dc_;
    DWORD* scratch_bits_ = nullptr;
    int scratch_size_ = 0;
};

} // namespace zelk::ui
