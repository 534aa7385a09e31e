#pragma once

// Finding another process's windows, as the benchmarks that start the program do.

#include <windows.h>

#include <string>

namespace zelk::bench {

// A visible top-level window of `process` without an owner, or with `class_name` of that
// class (owned or not); none when there is no such window yet.
inline HWND top_level_window(DWORD process, const wchar_t* class_name = nullptr) {
    struct Search {
        DWORD process;
        const wchar_t* class_name;
        HWND window;
    } search{process, class_name, nullptr};
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto& search = *reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            if (owner != search.process || !::IsWindowVisible(window))
                return TRUE;
            if (search.class_name) {
                wchar_t name[64]{};
                ::GetClassNameW(window, name, 64);
                if (std::wstring(name) != search.class_name)
                    return TRUE;
            } else if (::GetWindow(window, GW_OWNER)) {
                return TRUE;
            }
            search.window = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.window;
}

} // namespace zelk::bench
