#pragma once

#include <basetsd.h>

namespace zelk {

// Starts GDI+ for the process on construction and shuts it down on destruction.
// Every bitmap must be gone before the session ends; make one near the top of main.
class GdiplusSession {
public:
    // Throws GdiplusError when GDI+ cannot start.
    GdiplusSession();
    ~GdiplusSession();
    GdiplusSession(const GdiplusSession&) = delete;
    GdiplusSession& operator=(const GdiplusSession&) = delete;

private:
    ULONG_PTR token_ = 0;
};

} // namespace zelk
