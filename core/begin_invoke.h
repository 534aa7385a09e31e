#pragma once

// Any thread may post; the posted calls run on the window's owner (UI) thread.

#include <functional>
#include <memory>

namespace zelk::ui {
class Poster;
class Window;
} // namespace zelk::ui

namespace zelk {

// One posted call, shared by the window's queue and whoever may cancel it.
class InvokeProxyBase {
public:
    virtual ~InvokeProxyBase() = default;
    // From now on the call does nothing when its window's thread reaches it.
    virtual void cancel_func() noexcept = 0;
    // The window's thread has reached the call (run, cancelled or dropped with its window).
    virtual bool is_completed() const noexcept = 0;
};

// Gives a window that is being created up to a second (100 waits of 10 ms) to get its
// handle. Returns early once the window is destroyed.
void wait_for_handle_creation(const ui::Poster& window);

// Posts f to the window's thread and returns its proxy; the caller never waits for
// the call. Returns null, with nothing posted, when
// - the caller is on the window's own thread: f has already run;
// - f is empty (a failed precondition);
// - the window was destroyed: the call is dropped silently (a list closed while its
//   worker still reports);
// - the window still has no handle after wait_for_handle_creation: a failed check,
//   and the call is dropped.
// A call that is queued when its window is destroyed completes without running. An
// exception thrown by f goes to the window toolkit's "GUI" report and leaves the
// proxy not completed.
std::shared_ptr<InvokeProxyBase> begin_invoke(const ui::Poster& window, std::function<void()> f);
// The window object must outlive this call: threads that may outlive it hold a Poster.
std::shared_ptr<InvokeProxyBase> begin_invoke(const ui::Window& window, std::function<void()> f);

} // namespace zelk
