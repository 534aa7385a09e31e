#pragma once

#include <mutex>
#include <utility>

namespace zelk {

// A process-wide handler that tests replace (the assertion report, the error box).
// Any thread may read or replace it. Callers run the copy get() gave them outside
// the lock, so a handler may itself replace the handler.
template <typename Handler>
class ReplaceableHandler {
public:
    Handler get() const {
        std::lock_guard lock(mutex_);
        return handler_;
    }
    // Returns the handler installed before.
    Handler replace(Handler handler) {
        std::lock_guard lock(mutex_);
        std::swap(handler_, handler);
        return handler;
    }

private:
    mutable std::mutex mutex_;
    Handler handler_;
};

} // namespace zelk
