#include "core/invoke_dispatcher.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

#include "core/contract.h"

namespace zelk {

namespace {

void cancel_func(const std::shared_ptr<InvokeProxyBase>& proxy) { proxy->cancel_func(); }
bool is_completed(const std::shared_ptr<InvokeProxyBase>& proxy) { return proxy->is_completed(); }

// One call of a dispatcher, registered before it is posted: a destructor that runs
// while the call is being posted still cancels it.
class DispatchedCall final : public InvokeProxyBase {
public:
    explicit DispatchedCall(std::function<void()> f) : f_(std::move(f)) {}

    // On the window's thread. A call that throws is not marked completed. The posted
    // proxy holds this call and this call the proxy: what the call holds goes once it ran.
    void run() {
        const std::function<void()> f = std::exchange(f_, nullptr);
        if (!cancelled_ && f)
            f();
        completed_ = true;
    }
    // Nothing was posted, or the window dropped the call.
    void complete() noexcept { completed_ = true; }
    // The proxy of the post: it completes also when the window drops the call.
    void attach(std::shared_ptr<InvokeProxyBase> posted) noexcept {
        std::lock_guard lock(mutex_);
        posted_ = std::move(posted);
    }

    void cancel_func() noexcept override { cancelled_ = true; }
    bool is_completed() const noexcept override {
        if (completed_)
            return true;
        std::lock_guard lock(mutex_);
        return posted_ && posted_->is_completed();
    }

private:
    std::function<void()> f_;
    mutable std::mutex mutex_;
    std::shared_ptr<InvokeProxyBase> posted_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> completed_{false};
};

} // namespace

InvokeDispatcher::InvokeDispatcher(const ui::Window& window) : window_(window.poster()) {}

InvokeDispatcher::InvokeDispatcher(ui::Poster window) : window_(std::move(window)) {}

InvokeDispatcher::~InvokeDispatcher() {
    std::lock_guard lock(mutex_);
    std::for_each(proxies_.begin(), proxies_.end(), cancel_func);
}

void InvokeDispatcher::begin_invoke(std::function<void()> f) {
    if (!window_.invoke_required()) {
        // Runs at once (or is refused): nothing is left to cancel.
        zelk::begin_invoke(window_, std::move(f));
        return;
    }
    if (!ZELK_PRECONDITION(f))
        return;
    auto call = std::make_shared<DispatchedCall>(std::move(f));
    ui::Poster window;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(proxies_, is_completed);
        proxies_.push_back(call);
        // The post below touches no member: the destructor may already be running.
        window = window_;
    }
    // Not a member from here on either.
    auto posted = zelk::begin_invoke(window, [call] { call->run(); });
    if (posted)
        call->attach(std::move(posted));
    else
        call->complete();
}

} // namespace zelk
