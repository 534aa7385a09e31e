/*
 * Formats a code address as the base name of its module plus the offset into it, and lists the
 * current thread's captured return addresses one per line.
 */
#include "core/call_stack.h"

#include <windows.h>

#include <cstdio>

namespace zelk {

std::string code_address_text(const void* address) {
    HMODULE module = nullptr;
    char name[MAX_PATH] = "?";
    // FROM_ADDRESS finds the module holding the address, and UNCHANGED_REFCOUNT takes no reference
    // that would need freeing. On failure, module stays null and the name stays "?", so the offset
    // is the raw address.
    if (::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                             static_cast<LPCSTR>(address), &module)) {
        char path[MAX_PATH];
        const DWORD n = ::GetModuleFileNameA(module, path, MAX_PATH);
        // A result of MAX_PATH means the path was cut off, so "?" is kept.
        if (n > 0 && n < MAX_PATH) {
            const char* base = path;
            for (const char* p = path; *p; ++p)
                if (*p == '\\' || *p == '/')
                    base = p + 1;
            std::snprintf(name, sizeof name, "%s", base);
        }
    }
    char line[MAX_PATH + 40];
    std::snprintf(line, sizeof line, "%s+0x%llx", name,
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address) -
                                                  reinterpret_cast<uintptr_t>(module)));
    return line;
}

std::string current_call_stack() {
    void* frames[62];
    const USHORT count = ::RtlCaptureStackBackTrace(0, 62, frames, nullptr);
    std::string text;
    for (USHORT i = 0; i < count; ++i)
        text += code_address_text(frames[i]) + "\r\n";
    return text;
}

} // namespace zelk
