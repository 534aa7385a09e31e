#pragma once

#include <objbase.h>

#include <utility>

namespace zelk {

// Sole owner of one COM interface pointer: releases it exactly once.
template <class T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    // Takes over a reference the caller already holds.
    explicit ComPtr(T* object) noexcept : object_(object) {}
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    ~ComPtr() { reset(); }

    T* get() const noexcept { return object_; }
    T* operator->() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

    // Releases what was held and hands out the slot for an out parameter.
    T** put() noexcept {
        reset();
        return &object_;
    }
    void** put_void() noexcept { return reinterpret_cast<void**>(put()); }

    // Gives up ownership without releasing.
    T* detach() noexcept { return std::exchange(object_, nullptr); }

    void reset() noexcept {
        if (T* object = std::exchange(object_, nullptr))
            object->Release();
    }

    // Another interface of the same object; empty when it is not offered.
    template <class U>
    ComPtr<U> query() const noexcept {
        ComPtr<U> result;
        if (object_)
            object_->QueryInterface(__uuidof(U), result.put_void());
        return result;
    }

private:
    T* object_ = nullptr;
};

} // namespace zelk
