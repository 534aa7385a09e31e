#include "core/program_path.h"

#include <windows.h>

#include "core/system_error.h"

namespace zelk {

std::wstring program_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            throw_last_error();
        // A full buffer may hold a cut name: try again with more room.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::wstring program_folder() {
    const std::wstring path = program_path();
    return path.substr(0, path.find_last_of(L'\\'));
}

} // namespace zelk
