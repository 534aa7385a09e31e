#pragma once

// Posts from any thread; constructed and destroyed on the window's UI thread.

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/begin_invoke.h"
#include "toolkit/window.h"

namespace zelk {

// Posts calls to one window's thread on behalf of one owner, and cancels every call
// that has not run yet when it is destroyed, so nothing posted runs against a
// destroyed owner. Holds a Poster, so it never touches a destroyed window.
class InvokeDispatcher {
public:
    explicit InvokeDispatcher(const ui::Window& window);
    explicit InvokeDispatcher(ui::Poster window);
    ~InvokeDispatcher();
    InvokeDispatcher(const InvokeDispatcher&) = delete;
    InvokeDispatcher& operator=(const InvokeDispatcher&) = delete;

    // As zelk::begin_invoke: runs f at once on the window's thread, posts it otherwise.
    void begin_invoke(std::function<void()> f);

private:
    ui::Poster window_;
    std::mutex mutex_;
    // Calls not reached yet, plus at most those reached since the last post.
    std::vector<std::shared_ptr<InvokeProxyBase>> proxies_;
};

} // namespace zelk
