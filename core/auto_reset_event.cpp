/*
 * Wraps one Win32 auto-reset event handle. The constructor creates it unsignalled and throws on
 * failure; a move hands the handle over and leaves the source null; set and both waits act
 * directly on the system event.
 */
#include "core/auto_reset_event.h"

#include <windows.h>

#include <utility>

#include "core/contract.h"
#include "core/system_error.h"

namespace zelk {

// FALSE, FALSE: auto-reset, so each successful wait clears it again, and not signalled at first.
AutoResetEvent::AutoResetEvent() : handle_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    if (!handle_)
        throw_last_error();
}

AutoResetEvent::~AutoResetEvent() {
    if (handle_)
        ::CloseHandle(handle_);
}

AutoResetEvent::AutoResetEvent(AutoResetEvent&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

AutoResetEvent& AutoResetEvent::operator=(AutoResetEvent&& other) noexcept {
    if (this != &other) {
        if (handle_)
            ::CloseHandle(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

void AutoResetEvent::set() noexcept {
    ZELK_CHECK(::SetEvent(handle_));
}

void AutoResetEvent::wait() noexcept {
    ZELK_CHECK(::WaitForSingleObject(handle_, INFINITE) == WAIT_OBJECT_0);
}

bool AutoResetEvent::wait_for(std::uint32_t milliseconds) noexcept {
    const DWORD result = ::WaitForSingleObject(handle_, milliseconds);
    ZELK_CHECK(result == WAIT_OBJECT_0 || result == WAIT_TIMEOUT);
    // A timeout gives false; any other result fails the check and also gives false.
    return result == WAIT_OBJECT_0;
}

} // namespace zelk
