#include "toolkit/window.h"

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/contract.h"
#include "core/system_error.h"
#include "toolkit/exception_report.h"

namespace zelk::ui {

namespace {

constexpr UINT_PTR subclass_id = 0x5A454C4B; // "ZELK"

std::atomic<bool> checks_enabled{true};

UINT run_posted_message() {
    static const UINT message = ::RegisterWindowMessageW(L"Zelk.RunPostedCalls");
    return message;
}

// Handles whose Window was destroyed on a foreign thread: their messages no longer
// reach it, and their owner thread destroys them.
UINT destroy_orphan_message() {
    static const UINT message = ::RegisterWindowMessageW(L"Zelk.DestroyOrphan");
    return message;
}

class Orphans {
public:
    void add(HWND window) {
        std::lock_guard lock(mutex_);
        handles_.push_back(window);
        count_ = handles_.size();
    }
    void remove(HWND window) {
        std::lock_guard lock(mutex_);
        std::erase(handles_, window);
        count_ = handles_.size();
    }
    bool contains(HWND window) const {
        // The usual case costs one load.
        if (count_.load() == 0)
            return false;
        std::lock_guard lock(mutex_);
        return std::find(handles_.begin(), handles_.end(), window) != handles_.end();
    }

private:
    mutable std::mutex mutex_;
    std::vector<HWND> handles_;
    std::atomic<std::size_t> count_{0};
};

Orphans& orphans() {
    static Orphans* const list = new Orphans; // never destroyed: windows may outlive statics
    return *list;
}

// The handles this toolkit made and their objects. Kept here, not in a window property:
// GetPropW is a round trip to Wine's server, and every notification a control sends
// looks up its sender.
class Registry {
public:
    void add(HWND window, Window* object) {
        std::lock_guard lock(mutex_);
        objects_[window] = object;
    }
    void remove(HWND window) {
        std::lock_guard lock(mutex_);
        objects_.erase(window);
    }
    Window* find(HWND window) const {
        std::lock_guard lock(mutex_);
        const auto found = objects_.find(window);
        return found != objects_.end() ? found->second : nullptr;
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<HWND, Window*> objects_;
};

Registry& registry() {
    static Registry* const objects = new Registry; // never destroyed, as the orphans
    return *objects;
}



void run_guarded(const std::function<void()>& f) noexcept {
    if (!f)
        return;
    try {
        f();
    } catch (...) {
        report_gui_exception(std::current_exception());
    }
}

} // namespace

void set_cross_thread_checks(bool on) noexcept { checks_enabled = on; }
bool cross_thread_checks() noexcept { return checks_enabled; }

namespace detail {

// The calls posted to one window, shared between the window and every Poster.
class PostQueue {
public:
    explicit PostQueue(DWORD owner) : owner_(owner) {}

    DWORD owner() const noexcept { return owner_; }
    bool is_live() const noexcept { return state_.load() == State::live; }
    bool is_closed() const noexcept { return state_.load() == State::closed; }

    bool post(std::function<void()> call, std::function<void()> dropped) {
        std::lock_guard lock(mutex_);
        if (state_ == State::closed)
            return false;
        entries_.push_back({std::move(call), std::move(dropped)});
        wake_locked();
        return true;
    }

    void attach(HWND window) {
        std::lock_guard lock(mutex_);
        window_ = window;
        state_ = State::live;
        if (!entries_.empty())
            wake_locked();
    }

    // Runs the calls queued when the wake-up arrived; later ones have their own.
    void drain() noexcept {
        size_t count;
        {
            std::lock_guard lock(mutex_);
            wake_pending_ = false;
            count = entries_.size();
        }
        for (size_t i = 0; i < count; ++i) {
            Entry entry;
            {
                std::lock_guard lock(mutex_);
                if (state_ == State::closed || entries_.empty())
                    return;
                entry = std::move(entries_.front());
                entries_.pop_front();
            }
            run_guarded(entry.call);
        }
    }

    // Refuses further posts and completes every queued call without running it.
    void close() noexcept {
        std::deque<Entry> dropped;
        {
            std::lock_guard lock(mutex_);
            state_ = State::closed;
            window_ = nullptr;
            dropped.swap(entries_);
        }
        for (auto& entry : dropped)
            run_guarded(entry.dropped);
    }

private:
    enum class State { pending, live, closed };
    struct Entry {
        std::function<void()> call;
        std::function<void()> dropped;
    };

    // One wake-up message stands for every call queued behind it.
    void wake_locked() {
        if (state_ != State::live || wake_pending_)
            return;
        // A refused post (a full message queue) leaves wake_pending_ clear, so the
        // next post tries again.
        wake_pending_ = ::PostMessageW(window_, run_posted_message(), 0, 0) != FALSE;
    }

    const DWORD owner_;
    std::mutex mutex_;
    std::atomic<State> state_{State::pending};
    HWND window_ = nullptr;
    bool wake_pending_ = false;
    std::deque<Entry> entries_;
};

} // namespace detail

bool Poster::post(std::function<void()> call, std::function<void()> dropped) const {
    return queue_ && queue_->post(std::move(call), std::move(dropped));
}

bool Poster::is_handle_created() const noexcept { return queue_ && queue_->is_live(); }
bool Poster::is_closed() const noexcept { return !queue_ || queue_->is_closed(); }
bool Poster::invoke_required() const noexcept { return queue_ && queue_->owner() != ::GetCurrentThreadId(); }
DWORD Poster::owner_thread_id() const noexcept { return queue_ ? queue_->owner() : 0; }

const wchar_t* plain_window_class() {
    static const wchar_t* const name = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &Window::plain_proc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = L"Zelk.Window";
        if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            throw_last_error();
        return L"Zelk.Window";
    }();
    return name;
}

Window::Window()
    : owner_thread_(::GetCurrentThreadId()), queue_(std::make_shared<detail::PostQueue>(owner_thread_)) {}

Window::~Window() {
    // Owners are being destroyed with this window: they hear nothing more.
    on_destroyed = nullptr;
    if (!handle_) {
        queue_->close();
        return;
    }
    if (check_owner_thread() && !invoke_required()) {
        ::DestroyWindow(handle_);
        return;
    }
    abandon_handle();
}

void Window::abandon_handle() noexcept {
    // Only the owner thread may destroy the handle or remove its subclass. Until it
    // does, the handle's messages bypass this object, and posters see it closed.
    const HWND window = std::exchange(handle_, nullptr);
    try {
        orphans().add(window);
    } catch (...) {
        // Out of memory: the handle cannot be unhooked; at least no poster reaches it.
        registry().remove(window);
        queue_->close();
        return;
    }
    registry().remove(window);
    queue_->close();
    ::PostMessageW(window, destroy_orphan_message(), 0, 0);
}

bool Window::is_handle_created() const noexcept { return queue_->is_live(); }

bool Window::invoke_required() const noexcept { return ::GetCurrentThreadId() != owner_thread_; }

bool Window::check_owner_thread() const noexcept {
    if (!checks_enabled || !invoke_required())
        return true;
    raise_check(__FILE__, __LINE__, __PRETTY_FUNCTION__);
    return false;
}

bool Window::post(std::function<void()> call, std::function<void()> dropped) const {
    return queue_->post(std::move(call), std::move(dropped));
}

HWND Window::ensure_handle() {
    if (handle_)
        return handle_;
    // A destroyed window is never re-created: its posted calls are already dropped.
    if (!ZELK_CHECK(!queue_->is_closed()) || !check_owner_thread())
        return nullptr;
    create_handle();
    return handle_;
}

void Window::destroy() {
    if (handle_ && check_owner_thread())
        ::DestroyWindow(handle_);
    else if (!handle_)
        queue_->close();
}

Window* Window::from_handle(HWND window) noexcept {
    return window ? registry().find(window) : nullptr;
}

void Window::create_handle() {
    create_window(0, plain_window_class(), L"", 0, RECT{}, HWND_MESSAGE);
}

HWND Window::create_window(DWORD ex_style, const wchar_t* class_name, const std::wstring& text, DWORD style,
                           const RECT& bounds, HWND parent, UINT_PTR id) {
    if (!ZELK_PRECONDITION(!handle_ && !queue_->is_closed()) || !check_owner_thread())
        return handle_;
    HWND window = ::CreateWindowExW(ex_style, class_name, text.c_str(), style, bounds.left, bounds.top,
                                    bounds.right - bounds.left, bounds.bottom - bounds.top, parent,
                                    reinterpret_cast<HMENU>(id), ::GetModuleHandleW(nullptr), nullptr);
    if (!window)
        throw_system_error(::GetLastError() ? ::GetLastError() : ERROR_CANNOT_FIND_WND_CLASS);
    handle_ = window;
    // Each message through a comctl32 subclass costs Wine's server round trips (the
    // subclass's own window property): the toolkit's own class needs none.
    subclassed_ = reinterpret_cast<WNDPROC>(::GetClassLongPtrW(window, GCLP_WNDPROC)) != &Window::plain_proc;
    if (subclassed_ &&
        !::SetWindowSubclass(window, &Window::subclass_proc, subclass_id, reinterpret_cast<DWORD_PTR>(this))) {
        handle_ = nullptr;
        ::DestroyWindow(window);
        throw_system_error(ERROR_INVALID_WINDOW_HANDLE);
    }
    try {
        registry().add(window, this);
    } catch (...) {
        handle_ = nullptr;
        if (subclassed_)
            ::RemoveWindowSubclass(window, &Window::subclass_proc, subclass_id);
        ::DestroyWindow(window);
        throw;
    }
    queue_->attach(window);
    return window;
}

std::optional<LRESULT> Window::on_message(UINT, WPARAM, LPARAM) { return std::nullopt; }
std::optional<LRESULT> Window::on_notify(NMHDR&) { return std::nullopt; }
void Window::on_command(WORD) {}

LRESULT Window::default_message(UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    return subclassed_ ? ::DefSubclassProc(handle_, message, wparam, lparam)
                       : ::DefWindowProcW(handle_, message, wparam, lparam);
}

LRESULT CALLBACK Window::plain_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    if (orphans().contains(window)) {
        if (message == destroy_orphan_message()) {
            ::DestroyWindow(window);
            return 0;
        }
        if (message == WM_NCDESTROY)
            orphans().remove(window);
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
    // Before create_window takes the handle over (its creation messages), nobody's.
    Window* const target = registry().find(window);
    if (!target)
        return ::DefWindowProcW(window, message, wparam, lparam);
    if (message == WM_NCDESTROY) {
        registry().remove(window);
        const LRESULT result = ::DefWindowProcW(window, message, wparam, lparam);
        target->handle_destroyed();
        return result;
    }
    return target->dispatch(message, wparam, lparam);
}

LRESULT CALLBACK Window::subclass_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                       DWORD_PTR self) noexcept {
    if (orphans().contains(window))
        return orphan_message(window, message, wparam, lparam);
    auto* target = reinterpret_cast<Window*>(self);
    if (message == WM_NCDESTROY) {
        ::RemoveWindowSubclass(window, &Window::subclass_proc, subclass_id);
        registry().remove(window);
        const LRESULT result = ::DefSubclassProc(window, message, wparam, lparam);
        target->handle_destroyed();
        return result;
    }
    return target->dispatch(message, wparam, lparam);
}

LRESULT Window::orphan_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    if (message == destroy_orphan_message()) {
        ::DestroyWindow(window);
        return 0;
    }
    if (message == WM_NCDESTROY) {
        ::RemoveWindowSubclass(window, &Window::subclass_proc, subclass_id);
        orphans().remove(window);
    }
    return ::DefSubclassProc(window, message, wparam, lparam);
}

LRESULT Window::dispatch(UINT message, WPARAM wparam, LPARAM lparam) noexcept try {
    if (message == run_posted_message()) {
        // A posted call may destroy this window: the queue outlives it.
        const auto queue = queue_;
        queue->drain();
        return 0;
    }
    if (message == WM_NOTIFY && lparam) {
        auto& header = *reinterpret_cast<NMHDR*>(lparam);
        if (header.hwndFrom != handle_)
            if (Window* child = from_handle(header.hwndFrom))
                if (const auto result = child->on_notify(header))
                    return *result;
    } else if (message == WM_COMMAND && lparam) {
        const auto from = reinterpret_cast<HWND>(lparam);
        if (from != handle_)
            if (Window* child = from_handle(from)) {
                child->on_command(HIWORD(wparam));
                return 0;
            }
    }
    if (const auto result = on_message(message, wparam, lparam))
        return *result;
    return default_message(message, wparam, lparam);
} catch (...) {
    report_gui_exception(std::current_exception());
    return 0;
}

void Window::handle_destroyed() noexcept {
    handle_ = nullptr;
    const auto queue = queue_;
    queue->close();
    // Last: the handler may delete this window's owner.
    if (on_destroyed) {
        const auto handler = on_destroyed;
        run_guarded(handler);
    }
}

} // namespace zelk::ui
