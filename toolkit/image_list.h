#pragma once

// Lives on the UI thread of the control that uses it.

#include <functional>
#include <stdexcept>
#include <string>

#include "core/gdiplus_headers.h"
#include "toolkit/unique_handle.h"

namespace zelk::ui {

// The toolkit's invalid-operation error: an image list refused images (it cannot
// hold more of this size), or a control was asked for something it cannot do.
class InvalidOperation : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A list of square 32-bit images with alpha, indexed from 0 in the order added.
class IImageList {
public:
    virtual ~IImageList() = default;

    // Makes the list empty, 32 bits per pixel, with images of size × size.
    virtual void configure(unsigned size) = 0;
    virtual unsigned image_size() const = 0;
    virtual int count() const = 0;
    // Fits the bitmap to the image size first (centred; a larger one is scaled down
    // keeping its aspect ratio) and appends it. Returns its index. Throws
    // InvalidOperation when refused; the list is then unchanged.
    virtual int add(Gdiplus::Bitmap& bitmap) = 0;
    // Cuts a strip of n × size by size pixels into n images and appends them in
    // order, never fitting. Returns the index of the first. Throws InvalidOperation
    // when refused (nothing of the strip is added) or when the strip has other sizes.
    virtual int add_strip(Gdiplus::Bitmap& strip, int n) = 0;
    virtual void clear() = 0;
};

// A comctl32 image list (ILC_COLOR32, straight alpha).
class ImageList final : public IImageList {
public:
    explicit ImageList(unsigned size = 16);
    ImageList(const ImageList&) = delete;
    ImageList& operator=(const ImageList&) = delete;

    void configure(unsigned size) override;
    unsigned image_size() const override { return size_; }
    int count() const override;
    int add(Gdiplus::Bitmap& bitmap) override;
    int add_strip(Gdiplus::Bitmap& strip, int n) override;
    void clear() override;

    HIMAGELIST handle() const noexcept { return list_.get(); }
    // Called whenever configure() makes a new system list (the control re-attaches it).
    std::function<void(HIMAGELIST)> on_recreated;

private:
    int add_pixels(Gdiplus::Bitmap& bitmap, int expected);

    UniqueImageList list_;
    unsigned size_;
};

// A 32-bit top-down DIB section holding the bitmap's ARGB pixels unchanged.
UniqueBitmap make_dib_section(Gdiplus::Bitmap& bitmap);
// An empty one of that size, and where its pixels are; throws InvalidOperation when refused.
UniqueBitmap make_dib_section(int width, int height, void*& bits);

} // namespace zelk::ui
