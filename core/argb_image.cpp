/*
 * Copies pixels between GDI+ bitmaps and packed ArgbImage buffers. LockedBits locks the bitmap's
 * bits in a requested pixel format and copies row by row. It holds one process-wide mutex for as
 * long as the bits stay locked.
 */
#include "core/argb_image.h"

#include <cstring>
#include <mutex>

#include "core/gdiplus_error.h"

namespace zelk {

namespace {

// GDI+ refuses to lock a bitmap that another thread holds locked, and bitmaps are
// shared between threads: every lock made here waits its turn.
std::mutex lock_bits_mutex;

// The bitmap's bits locked in one pixel format, unlocked at the end of the scope.
class LockedBits {
public:
    // turn_ is declared first, so the mutex is taken before LockBits. It is also released only
    // after the destructor's UnlockBits has run.
    LockedBits(Gdiplus::Bitmap& bitmap, UINT mode, Gdiplus::PixelFormat format) : turn_(lock_bits_mutex), bitmap_(bitmap) {
        const Gdiplus::Rect rect(0, 0, static_cast<INT>(bitmap.GetWidth()), static_cast<INT>(bitmap.GetHeight()));
        check_gdiplus(bitmap.LockBits(&rect, mode, format, &data_), "Bitmap::LockBits");
    }
    ~LockedBits() { bitmap_.UnlockBits(&data_); }
    LockedBits(const LockedBits&) = delete;
    LockedBits& operator=(const LockedBits&) = delete;

    // Rows are reached through Stride, which can include padding, so copies go one row at a time
    // rather than in one block.
    unsigned char* row(unsigned y) { return static_cast<unsigned char*>(data_.Scan0) + static_cast<ptrdiff_t>(y) * data_.Stride; }

private:
    std::lock_guard<std::mutex> turn_;
    Gdiplus::Bitmap& bitmap_;
    Gdiplus::BitmapData data_{};
};

ArgbImage read_pixels(Gdiplus::Bitmap& bitmap, Gdiplus::PixelFormat format) {
    ArgbImage image(bitmap.GetWidth(), bitmap.GetHeight());
    // A zero-sized bitmap returns an empty image without locking anything.
    if (image.pixels.empty())
        return image;
    LockedBits bits(bitmap, Gdiplus::ImageLockModeRead, format);
    for (unsigned y = 0; y < image.height; ++y)
        std::memcpy(&image.at(0, y), bits.row(y), image.width * sizeof(std::uint32_t));
    return image;
}

} // namespace

ArgbImage read_argb_pixels(Gdiplus::Bitmap& bitmap) {
    return read_pixels(bitmap, PixelFormat32bppARGB);
}

ArgbImage read_raw_32bpp_pixels(Gdiplus::Bitmap& bitmap) {
    // An ARGB bitmap is read unconverted, and every other format is requested as 32bpp RGB. A
    // 32bpp RGB bitmap's words therefore come back as stored, fourth byte included.
    return read_pixels(bitmap, bitmap.GetPixelFormat() == PixelFormat32bppARGB ? PixelFormat32bppARGB : PixelFormat32bppRGB);
}

std::unique_ptr<Gdiplus::Bitmap> make_argb_bitmap(const ArgbImage& image) {
    auto bitmap = std::make_unique<Gdiplus::Bitmap>(static_cast<INT>(image.width), static_cast<INT>(image.height),
                                                    PixelFormat32bppARGB);
    // The constructor reports failure only through its status, which is checked before locking.
    check_gdiplus(bitmap->GetLastStatus(), "Bitmap::Bitmap");
    LockedBits bits(*bitmap, Gdiplus::ImageLockModeWrite, PixelFormat32bppARGB);
    for (unsigned y = 0; y < image.height; ++y)
        std::memcpy(bits.row(y), image.pixels.data() + static_cast<size_t>(y) * image.width, image.width * sizeof(std::uint32_t));
    return bitmap;
}

bool is_argb(Gdiplus::Bitmap& bitmap) {
    return bitmap.GetPixelFormat() == PixelFormat32bppARGB;
}

} // namespace zelk
