#pragma once

#include <stdexcept>

namespace zelk {

// A failed GDI+ call; status() is the Gdiplus::Status value.
class GdiplusError : public std::runtime_error {
public:
    GdiplusError(int status, const char* operation);
    int status() const noexcept { return status_; }

private:
    int status_;
};

// Throws GdiplusError unless status is Gdiplus::Ok (0).
inline void check_gdiplus(int status, const char* operation) {
    if (status != 0)
        throw GdiplusError(status, operation);
}

} // namespace zelk
