#pragma once

// Lives on its owner thread (the thread that constructed it). post(), poster(),
// is_handle_created(), owner_thread_id() and invoke_required() may be called from
// any thread; everything else only on the owner thread.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zelk::ui {

namespace detail {
class PostQueue;
}

// Switches the cross-thread check on or off for the whole process (on by default):
// a call into a window from a thread other than its owner is a failed check.
void set_cross_thread_checks(bool on) noexcept;
bool cross_thread_checks() noexcept;

// A way to post to one window's thread that may outlive the window itself.
//
// Contract of post(call, dropped):
// - Callable from any thread, also the owner thread (the call is then queued, never
//   run inside post()).
// - Queued calls run on the owner thread in posting order, one registered message
//   waking the thread; no pointer travels in a message.
// - A call posted before the window has its handle waits in the queue and runs
//   after the handle is created.
// - When the window is destroyed, every call still queued is dropped: its `dropped`
//   function (if any) runs instead, on the owner thread during destruction. Exactly
//   one of `call` and `dropped` runs for every post that returned true.
// - Returns false (and runs neither) once the window is destroyed.
// - An exception escaping `call` or `dropped` goes to report_gui_exception and the
//   remaining calls still run.
class Poster {
public:
    Poster() = default;

    bool post(std::function<void()> call, std::function<void()> dropped = {}) const;
    // The window has its handle and is not destroyed yet.
    bool is_handle_created() const noexcept;
    // The window was destroyed (or never will get a handle): posts are refused.
    bool is_closed() const noexcept;
    // The calling thread is not the window's owner thread.
    bool invoke_required() const noexcept;
    DWORD owner_thread_id() const noexcept;
    explicit operator bool() const noexcept { return static_cast<bool>(queue_); }

private:
    friend class Window;
    explicit Poster(std::shared_ptr<detail::PostQueue> queue) : queue_(std::move(queue)) {}
    std::shared_ptr<detail::PostQueue> queue_;
};

// The base of every window and control: owns its system handle, records its owner
// thread, catches every exception escaping its message handling (reported through
// report_gui_exception, the loop goes on), reflects WM_NOTIFY and WM_COMMAND to the
// child control that sent them, and runs posted calls.
//
// The handle is made at construction by most derived classes; a plain Window gets a
// message-only handle lazily on ensure_handle(). Once destroyed it is never re-created.
// A derived class whose handlers use its members calls destroy() first in its
// destructor, so that no message of the dying window reaches a half-destroyed object.
class Window {
public:
    Window();
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // The system handle, or null before creation and after destruction.
    HWND handle() const noexcept { return handle_; }
    // Creates the handle now if it does not exist yet (owner thread).
    HWND ensure_handle();
    bool is_handle_created() const noexcept;
    DWORD owner_thread_id() const noexcept { return owner_thread_; }
    bool invoke_required() const noexcept;
    // The cross-thread check: reports a failed check when enabled and the caller is
    // not the owner thread. Returns whether the caller may go on.
    bool check_owner_thread() const noexcept;

    bool post(std::function<void()> call, std::function<void()> dropped = {}) const;
    Poster poster() const { return Poster(queue_); }

    // Destroys the handle now (owner thread); queued calls are dropped.
    void destroy();

    // Raised on the owner thread when the handle is gone (WM_NCDESTROY).
    std::function<void()> on_destroyed;

    // The Window that owns a handle made by this toolkit, or null.
    static Window* from_handle(HWND window) noexcept;

protected:
    // Makes the handle for ensure_handle(); the default makes a message-only window.
    virtual void create_handle();
    // Creates a window of any class and takes it over (subclassing it). Throws
    // SystemError when the system refuses.
    HWND create_window(DWORD ex_style, const wchar_t* class_name, const std::wstring& text, DWORD style,
                       const RECT& bounds, HWND parent, UINT_PTR id = 0);

    // One message; nullopt passes it on to the window's class procedure.
    virtual std::optional<LRESULT> on_message(UINT message, WPARAM wparam, LPARAM lparam);
    // A notification this control sent to its parent, reflected back to it.
    virtual std::optional<LRESULT> on_notify(NMHDR& header);
    // A WM_COMMAND this control sent to its parent (the notification code).
    virtual void on_command(WORD code);
    // The class procedure for this message.
    LRESULT default_message(UINT message, WPARAM wparam, LPARAM lparam) noexcept;

private:
    friend const wchar_t* plain_window_class();
    static LRESULT CALLBACK subclass_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                          UINT_PTR id, DWORD_PTR self) noexcept;
    // The procedure of the toolkit's own class: its windows need no subclass.
    static LRESULT CALLBACK plain_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
    // A handle whose Window was destroyed on a foreign thread.
    static LRESULT orphan_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
    LRESULT dispatch(UINT message, WPARAM wparam, LPARAM lparam) noexcept;
    // The destructor on a foreign thread: unhooks this object from the handle, closes
    // the queue and asks the owner thread to destroy the handle.
    void abandon_handle() noexcept;
    void handle_destroyed() noexcept;

    DWORD owner_thread_;
    HWND handle_ = nullptr;
    // Taken over with a subclass (another class's window), else through plain_proc.
    bool subclassed_ = false;
    std::shared_ptr<detail::PostQueue> queue_;
};

// The class name of toolkit-registered plain windows ("Zelk.Window").
const wchar_t* plain_window_class();

} // namespace zelk::ui
