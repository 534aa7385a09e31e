#include "core/gdiplus_session.h"

#include "core/gdiplus_error.h"
#include "core/gdiplus_headers.h"

namespace zelk {

GdiplusSession::GdiplusSession() {
    Gdiplus::GdiplusStartupInput input;
    check_gdiplus(Gdiplus::GdiplusStartup(&token_, &input, nullptr), "GdiplusStartup");
}

GdiplusSession::~GdiplusSession() {
    Gdiplus::GdiplusShutdown(token_);
}

} // namespace zelk
