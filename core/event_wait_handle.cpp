/*
 * Wraps a Win32 event and turns every failed call into a thrown error from the last system error
 * code. The kernel handle is owned by the UniqueKernelHandle member.
 */
#include "core/event_wait_handle.h"

#include "core/system_error.h"

namespace zelk {

// Reset::manual maps to the manual-reset flag of CreateEventW; the event has no name, so it is
// never shared with other processes.
EventWaitHandle::EventWaitHandle(Reset reset, bool initially_set)
    : handle_(::CreateEventW(nullptr, reset == Reset::manual, initially_set, nullptr)) {
    if (!handle_)
        throw_last_error();
}

void EventWaitHandle::set() {
    if (!::SetEvent(handle_.get()))
        throw_last_error();
}

void EventWaitHandle::reset() {
    if (!::ResetEvent(handle_.get()))
        throw_last_error();
}

void EventWaitHandle::wait() {
    if (::WaitForSingleObject(handle_.get(), INFINITE) == WAIT_FAILED)
        throw_last_error();
}

// For example, -5 ms polls once with 0, and 5,000,000,000 ms is clamped to 0xFFFFFFFE, so a finite
// time-out never becomes an endless wait.
bool EventWaitHandle::wait(std::chrono::milliseconds timeout) {
    // INFINITE is 0xFFFFFFFF; longer waits are capped just below it.
    const auto ms = timeout.count() <= 0 ? 0 : timeout.count() >= 0xFFFFFFFELL ? 0xFFFFFFFE : timeout.count();
    const DWORD result = ::WaitForSingleObject(handle_.get(), static_cast<DWORD>(ms));
    if (result == WAIT_FAILED)
        throw_last_error();
    // A time-out gives false; only WAIT_FAILED throws.
    return result == WAIT_OBJECT_0;
}

} // namespace zelk
