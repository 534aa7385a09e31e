#pragma once

#include <windows.h>

#include <chrono>

#include "core/unique_handle.h"

namespace zelk {

// Owns one Win32 event. Any thread may set, reset or wait on it.
class EventWaitHandle {
public:
    enum class Reset { automatic, manual };

    // Throws SystemError when the event cannot be made.
    explicit EventWaitHandle(Reset reset, bool initially_set = false);
    EventWaitHandle(const EventWaitHandle&) = delete;
    EventWaitHandle& operator=(const EventWaitHandle&) = delete;

    void set();
    void reset();
    // Waits until the event is set (an automatic event is then clear again).
    void wait();
    // True when the event was set within the time-out.
    bool wait(std::chrono::milliseconds timeout);

    HANDLE native_handle() const noexcept { return handle_.get(); }

private:
    UniqueKernelHandle handle_;
};

} // namespace zelk
