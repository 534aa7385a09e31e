/*
 * Swaps in the wait cursor, keeping the previous one for the destructor.
 */
#include "core/auto_wait_cursor.h"

namespace zelk {

AutoWaitCursor::AutoWaitCursor() noexcept : previous_(::SetCursor(::LoadCursorW(nullptr, IDC_WAIT))) {}

AutoWaitCursor::~AutoWaitCursor() {
    ::SetCursor(previous_);
}

} // namespace zelk
