#pragma once

#include <windows.h>
#include <commctrl.h>

#include <utility>

namespace zelk::ui {

// Move-only owner of one Win32 handle, released by Close at destruction or reset.
template <typename T, auto Close, T Invalid = T{}>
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
    explicit operator bool() const noexcept { return value_ != Invalid; }
    T release() noexcept { return std::exchange(value_, Invalid); }
    void reset(T value = Invalid) noexcept {
        const T old = std::exchange(value_, value);
        if (old != Invalid)
            Close(old);
    }
    // Releases what is held and hands out the address for an out parameter.
    T* put() noexcept {
        reset();
        return &value_;
    }

private:
    T value_ = Invalid;
};

namespace handle_detail {
inline void delete_bitmap(HBITMAP object) noexcept { ::DeleteObject(object); }
inline void delete_font(HFONT object) noexcept { ::DeleteObject(object); }
inline void delete_brush(HBRUSH object) noexcept { ::DeleteObject(object); }
inline void delete_dc(HDC dc) noexcept { ::DeleteDC(dc); }
inline void destroy_image_list(HIMAGELIST list) noexcept { ::ImageList_Destroy(list); }
} // namespace handle_detail

using UniqueBitmap = UniqueHandle<HBITMAP, &handle_detail::delete_bitmap>;
using UniqueFont = UniqueHandle<HFONT, &handle_detail::delete_font>;
using UniqueBrush = UniqueHandle<HBRUSH, &handle_detail::delete_brush>;
using UniqueDc = UniqueHandle<HDC, &handle_detail::delete_dc>;
using UniqueImageList = UniqueHandle<HIMAGELIST, &handle_detail::destroy_image_list>;

// A screen or window DC from GetDC, given back with ReleaseDC.
class WindowDc {
public:
    explicit WindowDc(HWND window) noexcept : window_(window), dc_(::GetDC(window)) {}
    ~WindowDc() {
        if (dc_)
            ::ReleaseDC(window_, dc_);
    }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    HDC get() const noexcept { return dc_; }

private:
    HWND window_;
    HDC dc_;
};

// Selects an object into a DC for one scope.
class SelectObjectScope {
public:
    SelectObjectScope(HDC dc, HGDIOBJ object) noexcept : dc_(dc), old_(::SelectObject(dc, object)) {}
    ~SelectObjectScope() { ::SelectObject(dc_, old_); }
    SelectObjectScope(const SelectObjectScope&) = delete;
    SelectObjectScope& operator=(const SelectObjectScope&) = delete;

private:
    HDC dc_;
    HGDIOBJ old_;
};

} // namespace zelk::ui
