#pragma once

#include <windows.h>

namespace zelk {

// Shows the wait cursor for the scope, then the cursor that was there before.
// Lives on the thread that made it (cursors are per thread).
class AutoWaitCursor {
public:
    AutoWaitCursor() noexcept;
    ~AutoWaitCursor();
    AutoWaitCursor(const AutoWaitCursor&) = delete;
    AutoWaitCursor& operator=(const AutoWaitCursor&) = delete;

private:
    HCURSOR previous_;
};

} // namespace zelk
