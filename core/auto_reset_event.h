#pragma once

#include <cstdint>

namespace zelk {

// Owns one auto-reset Win32 event, not set at first. Waitable from any thread.
class AutoResetEvent {
public:
    AutoResetEvent();
    ~AutoResetEvent();
    AutoResetEvent(AutoResetEvent&& other) noexcept;
    AutoResetEvent& operator=(AutoResetEvent&& other) noexcept;
    AutoResetEvent(const AutoResetEvent&) = delete;
    AutoResetEvent& operator=(const AutoResetEvent&) = delete;

    void set() noexcept;
    // Waits without limit.
    void wait() noexcept;
    // True when the event was set within the time; a set event is reset by the wait.
    bool wait_for(std::uint32_t milliseconds) noexcept;

    // The system handle (HANDLE), for waits on several objects.
    void* native_handle() const noexcept { return handle_; }

private:
    void* handle_;
};

} // namespace zelk
