#pragma once

#include <windows.h>

#include "core/unique_handle.h"

namespace zelk {

// Owner of one file handle as CreateFileW returned it, possibly INVALID_HANDLE_VALUE.
// Converts to the raw handle, so callers compare it with INVALID_HANDLE_VALUE.
class AutoFileHandle {
public:
    explicit AutoFileHandle(HANDLE handle) noexcept : handle_(handle) {}
    operator HANDLE() const noexcept { return handle_.get(); }

private:
    UniqueFileHandle handle_;
};

} // namespace zelk
