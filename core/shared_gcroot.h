#pragma once

#include <functional>
#include <memory>

#include "core/contract.h"
#include "core/end_process.h"

namespace zelk {

// Copyable shared owner of one toolkit object (a GDI+ bitmap, a wait event), possibly
// empty. Copies share the object; the last copy deletes it unless it was handed over
// for good, after which every copy is empty. Copies may live on different threads (the
// count is atomic); using the object itself from two threads at once is the caller's
// business. Holders compare by the identity of the object, never by its contents.
template <class T>
class SharedGcroot {
public:
    SharedGcroot() = default;
    explicit SharedGcroot(std::unique_ptr<T> object)
        : holder_(object ? std::make_shared<Holder>(std::move(object)) : nullptr) {}

    bool empty() const noexcept { return !holder_ || !holder_->object; }
    explicit operator bool() const noexcept { return !empty(); }

    // The held object (precondition: one is held). There is no neutral object to
    // return, so a failed precondition ends the process after its report.
    T& get() const {
        if (!ZELK_PRECONDITION(!empty()))
            end_process_after_failed_check();
        return *holder_->object;
    }
    T* operator->() const { return &get(); }
    T& operator*() const { return get(); }
    // The held object or null.
    T* pointer() const noexcept { return empty() ? nullptr : holder_->object.get(); }

    // Gives the object to a new sole owner: no copy deletes it any more, and every
    // copy becomes empty. Null when nothing is held. No other thread may be using a
    // copy meanwhile.
    std::unique_ptr<T> hand_over() noexcept { return holder_ ? std::move(holder_->object) : nullptr; }

    friend bool operator==(const SharedGcroot& a, const SharedGcroot& b) noexcept {
        return a.pointer() == b.pointer();
    }
    // An identity order, so that holders can key ordered containers.
    friend bool operator<(const SharedGcroot& a, const SharedGcroot& b) noexcept {
        return std::less<T*>()(a.pointer(), b.pointer());
    }

private:
    struct Holder {
        explicit Holder(std::unique_ptr<T> o) : object(std::move(o)) {}
        std::unique_ptr<T> object;
    };
    std::shared_ptr<Holder> holder_;
};

template <class T, class... Args>
SharedGcroot<T> make_shared_gcroot(Args&&... args) {
    return SharedGcroot<T>(std::make_unique<T>(std::forward<Args>(args)...));
}

} // namespace zelk

template <class T>
struct std::hash<zelk::SharedGcroot<T>> {
    size_t operator()(const zelk::SharedGcroot<T>& root) const noexcept { return std::hash<T*>()(root.pointer()); }
};
