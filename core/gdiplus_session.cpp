#include "core/gdiplus_session.h"

#include "core/background_release.h"
#include "core/gdiplus_error.h"
#include "core/gdiplus_headers.h"

namespace zelk {

GdiplusSession::GdiplusSession() {
    Gdiplus::GdiplusStartupInput input;
    check_gdiplus(Gdiplus::GdiplusStartup(&token_, &input, nullptr), "GdiplusStartup");
}

GdiplusSession::~GdiplusSession() {
    // Bitmaps may be among what is being freed in the background.
    wait_for_background_releases();
    Gdiplus::GdiplusShutdown(token_);
}

} // namespace zelk
