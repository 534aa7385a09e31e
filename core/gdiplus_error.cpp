/*
 * Builds the message as the operation, then the status, for example "DrawImage failed with GDI+
 * status 7".
 */
#include "core/gdiplus_error.h"

#include <string>

namespace zelk {

GdiplusError::GdiplusError(int status, const char* operation)
    : std::runtime_error(std::string(operation) + " failed with GDI+ status " + std::to_string(status)),
      status_(status) {}

} // namespace zelk
