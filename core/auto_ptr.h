#pragma once

#include <memory>

#include "core/contract.h"
#include "core/end_process.h"

namespace zelk {

// Sole owner of one plain object held by a window-toolkit object (for example a
// callback of a hidden window); dispose() deletes it early, after which get() is null.
template <typename T>
class AutoPtr {
public:
    explicit AutoPtr(T* object) noexcept : object_(object) {}
    explicit AutoPtr(std::unique_ptr<T> object) noexcept : object_(std::move(object)) {}
    AutoPtr(AutoPtr&&) noexcept = default;
    AutoPtr& operator=(AutoPtr&&) noexcept = default;

    void dispose() noexcept { object_.reset(); }
    T* get() const noexcept { return object_.get(); }

    // Precondition: not disposed. There is no object to go on with otherwise, so a
    // failed check ends the process.
    T& operator*() const {
        if (!ZELK_PRECONDITION(object_ != nullptr))
            end_process_after_failed_check();
        return *object_;
    }
    T* operator->() const { return &**this; }

private:
    std::unique_ptr<T> object_;
};

} // namespace zelk
