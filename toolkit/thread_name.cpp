#include "toolkit/thread_name.h"

#include <windows.h>

// In kernel32's import library but missing from mingw's headers.
extern "C" __declspec(dllimport) HRESULT WINAPI SetThreadDescription(HANDLE thread, PCWSTR description);

namespace zelk::ui {

bool set_thread_name(const std::wstring& name) {
    // Wine answers success with a positive code (0x10000000), not S_OK.
    return SUCCEEDED(::SetThreadDescription(::GetCurrentThread(), name.c_str()));
}

} // namespace zelk::ui
