#include "core/system_error.h"

#include <windows.h>

#include <cwchar>

#include "core/string_helper.h"
#include "core/unique_handle.h"

namespace zelk {

std::wstring system_error_text(unsigned long code) {
    UniqueLocalMemory<wchar_t> buffer;
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, code, 0, reinterpret_cast<wchar_t*>(buffer.put()), 0, nullptr);
    std::wstring text;
    if (n > 0 && buffer)
        text.assign(buffer.get(), n);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    if (text.empty()) {
        // HRESULTs the system has no text for (class not registered under Wine).
        if (code & 0x80000000u) {
            wchar_t hex[32];
            swprintf(hex, 32, L"HRESULT 0x%08X", static_cast<unsigned>(code));
            text = hex;
        } else {
            text = L"Error " + std::to_wstring(code);
        }
    }
    return text;
}

SystemError::SystemError(unsigned long code)
    : std::runtime_error(to_utf8(system_error_text(code))), code_(code), message_(system_error_text(code)) {}

void throw_system_error(unsigned long code) {
    throw SystemError(code);
}

void throw_last_error() {
    const DWORD code = ::GetLastError();
    throw SystemError(code);
}

void check_hresult(long result) {
    if (FAILED(result))
        throw_system_error(static_cast<unsigned long>(result));
}

} // namespace zelk
