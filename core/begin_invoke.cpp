#include "core/begin_invoke.h"

#include <windows.h>

#include <atomic>
#include <utility>

#include "core/contract.h"
#include "toolkit/window.h"

namespace zelk {

namespace {

class Proxy final : public InvokeProxyBase {
public:
    explicit Proxy(std::function<void()> f) : f_(std::move(f)) {}

    // On the window's thread. A call that throws is not marked completed. What the call
    // holds goes once it has run: a holder of this proxy may be held by the call itself.
    void func() {
        const std::function<void()> f = std::exchange(f_, nullptr);
        if (ZELK_PRECONDITION(f) && !cancelled_)
            f();
        completed_ = true;
    }
    // The window was destroyed with the call still queued.
    void drop() noexcept {
        f_ = nullptr;
        completed_ = true;
    }

    void cancel_func() noexcept override { cancelled_ = true; }
    bool is_completed() const noexcept override { return completed_; }

private:
    std::function<void()> f_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> completed_{false};
};

} // namespace

void wait_for_handle_creation(const ui::Poster& window) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (window.is_handle_created() || window.is_closed())
            return;
        ::Sleep(10);
    }
}

std::shared_ptr<InvokeProxyBase> begin_invoke(const ui::Poster& window, std::function<void()> f) {
    if (!ZELK_PRECONDITION(f))
        return nullptr;
    if (window.is_closed())
        return nullptr;
    wait_for_handle_creation(window);
    if (window.is_closed())
        return nullptr;
    // Running f here instead would run UI code on a foreign thread.
    if (!ZELK_CHECK(window.is_handle_created()))
        return nullptr;
    if (!window.invoke_required()) {
        f();
        return nullptr;
    }
    auto proxy = std::make_shared<Proxy>(std::move(f));
    if (!window.post([proxy] { proxy->func(); }, [proxy] { proxy->drop(); }))
        return nullptr; // destroyed meanwhile
    return proxy;
}

std::shared_ptr<InvokeProxyBase> begin_invoke(const ui::Window& window, std::function<void()> f) {
    return begin_invoke(window.poster(), std::move(f));
}

} // namespace zelk
