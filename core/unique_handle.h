#pragma once

#include <windows.h>

#include <utility>

namespace zelk {

template <typename T>
constexpr T null_handle() noexcept {
    return T{};
}
inline HANDLE invalid_handle_value() noexcept {
    return INVALID_HANDLE_VALUE;
}

// Move-only owner of one handle-like value, released by Close when it goes or is
// replaced. Invalid() gives the value that holds nothing (see the aliases below).
template <typename T, auto Close, auto Invalid = &null_handle<T>>
class UniqueHandle {
public:
    UniqueHandle() noexcept = default;
    explicit UniqueHandle(T value) noexcept : value_(value) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(UniqueHandle&& other) noexcept : value_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    T get() const noexcept { return value_; }
    bool valid() const noexcept { return value_ != Invalid(); }
    explicit operator bool() const noexcept { return valid(); }

    // Gives up ownership without closing.
    T release() noexcept { return std::exchange(value_, Invalid()); }
    void reset(T value = Invalid()) noexcept {
        const T old = std::exchange(value_, value);
        if (old != Invalid())
            Close(old);
    }
    // Closes what is held and hands out the address for an out parameter.
    T* put() noexcept {
        reset();
        return &value_;
    }

private:
    T value_ = Invalid();
};

// What CreateFileW returns: INVALID_HANDLE_VALUE holds nothing.
using UniqueFileHandle = UniqueHandle<HANDLE, &::CloseHandle, &invalid_handle_value>;
// Events, threads and processes: null holds nothing.
using UniqueKernelHandle = UniqueHandle<HANDLE, &::CloseHandle>;
using UniqueFindHandle = UniqueHandle<HANDLE, &::FindClose, &invalid_handle_value>;
// A library from LoadLibraryW.
using UniqueModule = UniqueHandle<HMODULE, &::FreeLibrary>;
// Memory the system allocated for the caller with LocalAlloc (FormatMessageW,
// CommandLineToArgvW, GetThreadDescription).
template <typename T>
using UniqueLocalMemory = UniqueHandle<T*, &::LocalFree>;

} // namespace zelk
