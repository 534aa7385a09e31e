#include "core/invoke_dispatcher.h"

#include <algorithm>
#include <utility>

namespace zelk {

namespace {

void cancel_func(const std::shared_ptr<InvokeProxyBase>& proxy) { proxy->cancel_func(); }
bool is_completed(const std::shared_ptr<InvokeProxyBase>& proxy) { return proxy->is_completed(); }

} // namespace

InvokeDispatcher::InvokeDispatcher(const ui::Window& window) : window_(window.poster()) {}

InvokeDispatcher::InvokeDispatcher(ui::Poster window) : window_(std::move(window)) {}

InvokeDispatcher::~InvokeDispatcher() {
    std::lock_guard lock(mutex_);
    std::for_each(proxies_.begin(), proxies_.end(), cancel_func);
}

void InvokeDispatcher::begin_invoke(std::function<void()> f) {
    auto proxy = zelk::begin_invoke(window_, std::move(f));
    if (!proxy)
        return;
    std::lock_guard lock(mutex_);
    std::erase_if(proxies_, is_completed);
    proxies_.push_back(std::move(proxy));
}

} // namespace zelk
