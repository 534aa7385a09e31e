/*
 * Turns Windows error codes into readable text and into exceptions. system_error_text asks
 * FormatMessageW for the system's message with its inserts left in place, then fills or removes
 * them through fill_inserts. It trims the end of the text and falls back to a plain code when
 * nothing is left. SystemError builds both its UTF-8 what() and its UTF-16 message() from that
 * text, and the throw helpers and check_hresult all route their codes into it.
 */
#include "core/system_error.h"

#include <windows.h>

#include <cwchar>

#include "core/string_helper.h"
#include "core/unique_handle.h"

namespace zelk {

namespace {

// "%1" to "%99", with an optional printf format ("%1!s!"); "%%" stays a percent sign.
std::wstring fill_inserts(const std::wstring& text, std::wstring_view insert) {
    // Copies one code unit at a time. A '%' that ends the text, or that is not followed by another
    // '%' or a digit from 1 to 9, is copied as it is.
    std::wstring filled;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'%' || i + 1 == text.size()) {
            filled += text[i];
            continue;
        }
        const wchar_t next = text[i + 1];
        if (next == L'%') {
            filled += L'%';
            ++i;
            continue;
        }
        if (next < L'1' || next > L'9') {
            filled += text[i];
            continue;
        }
        // Every digit after the first is taken as part of the insert number. Trace "%1!s! found"
        // with insert "a.txt": end stops at the first '!', close finds the second '!', and end
        // moves past it. The insert is appended and the loop resumes at " found".
        std::size_t end = i + 2;
        while (end < text.size() && text[end] >= L'0' && text[end] <= L'9')
            ++end;
        if (end < text.size() && text[end] == L'!') {
            const std::size_t close = text.find(L'!', end + 1);
            if (close != std::wstring::npos)
                end = close + 1;
        }
        // With no insert, the placeholder is dropped along with the blanks already copied before
        // it, so "The file %1 is missing" becomes "The file is missing".
        if (insert.empty()) {
            while (!filled.empty() && filled.back() == L' ')
                filled.pop_back();
        } else {
            filled += insert;
        }
        // Set to end - 1 because the loop's ++i then lands on the first unit after the
        // placeholder.
        i = end - 1;
    }
    return filled;
}

} // namespace

std::wstring system_error_text(unsigned long code, std::wstring_view insert) {
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system LocalAlloc the text, and this owner frees
    // it. put() supplies the address of the pointer, which is what lpBuffer expects in that mode,
    // hence the cast.
    UniqueLocalMemory<wchar_t> buffer;
    // IGNORE_INSERTS returns the %n placeholders unfilled, so no argument array is needed.
    // Language 0 lets the system pick the language.
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, code, 0, reinterpret_cast<wchar_t*>(buffer.put()), 0, nullptr);
    std::wstring text;
    if (n > 0 && buffer)
        text = fill_inserts(std::wstring(buffer.get(), n), insert);
    // Trims, for example, "Access is denied.\r\n" to "Access is denied".
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    if (text.empty()) {
        // HRESULTs the system has no text for (class not registered under Wine).
        if (code & 0x80000000u) {
            wchar_t hex[32];
            swprintf(hex, 32, L"HRESULT 0x%08X", static_cast<unsigned>(code));
            text = hex;
        } else {
            // For example, code 1234 gives "Error 1234".
            text = L"Error " + std::to_wstring(code);
        }
    }
    return text;
}

// Calls system_error_text twice, once for each string form. There is no insert, so placeholders
// are left out of both.
SystemError::SystemError(unsigned long code)
    : std::runtime_error(to_utf8(system_error_text(code))), code_(code), message_(system_error_text(code)) {}

void throw_system_error(unsigned long code) {
    throw SystemError(code);
}

void throw_last_error() {
    const DWORD code = ::GetLastError();
    throw SystemError(code);
}

// FAILED is true for negative results only, so S_FALSE and other success codes pass silently. The
// cast keeps the bit pattern, so an HRESULT without system text reaches the "HRESULT 0x" branch.
void check_hresult(long result) {
    if (FAILED(result))
        throw_system_error(static_cast<unsigned long>(result));
}

} // namespace zelk
