#pragma once

#include <windows.h>

#include <utility>

namespace zelk {

// Move-only owner of one handle, closed by Close unless it is null.
template <class Handle, BOOL(WINAPI* Close)(Handle)>
class UniqueHandle {
public:
    UniqueHandle() noexcept = default;
    explicit UniqueHandle(Handle handle) noexcept : handle_(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    Handle get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != nullptr; }
    void reset() noexcept {
        if (Handle handle = std::exchange(handle_, nullptr); handle != nullptr)
            Close(handle);
    }

private:
    Handle handle_ = nullptr;
};

inline BOOL WINAPI delete_bitmap_handle(HBITMAP bitmap) { return ::DeleteObject(bitmap); }

inline BOOL WINAPI close_file_handle(HANDLE file) {
    return file != INVALID_HANDLE_VALUE ? ::CloseHandle(file) : FALSE;
}

// CreateFileW's failure value is INVALID_HANDLE_VALUE: callers test valid_file().
using UniqueFileHandle = UniqueHandle<HANDLE, &close_file_handle>;
inline bool valid_file(const UniqueFileHandle& file) { return file && file.get() != INVALID_HANDLE_VALUE; }

using UniqueIcon = UniqueHandle<HICON, &::DestroyIcon>;
using UniqueBitmapHandle = UniqueHandle<HBITMAP, &delete_bitmap_handle>;
using UniqueMemoryDc = UniqueHandle<HDC, &::DeleteDC>;

} // namespace zelk
