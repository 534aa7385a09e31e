#include "core/auto_co_initialize.h"

#include <windows.h>
#include <objbase.h>

namespace zelk {

AutoCoInitialize::AutoCoInitialize() noexcept
    : initialized_(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}

AutoCoInitialize::~AutoCoInitialize() {
    // S_FALSE (already initialised here) counts too: every success needs its uninitialise.
    if (initialized_)
        ::CoUninitialize();
}

} // namespace zelk
