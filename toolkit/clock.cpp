/*
 * SystemClock reads GetTickCount64, which counts milliseconds since system start, so wall-clock
 * changes do not move it.
 */
#include "toolkit/clock.h"

#include <windows.h>

namespace zelk::ui {

std::uint64_t SystemClock::now_ms() const { return ::GetTickCount64(); }

} // namespace zelk::ui
