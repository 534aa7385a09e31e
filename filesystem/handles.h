#pragma once

#include <windows.h>

#include "core/unique_handle.h"

namespace zelk {

// What CreateFileW returns: INVALID_HANDLE_VALUE holds nothing.
using UniqueFileHandle = UniqueHandle<HANDLE, &::CloseHandle, &invalid_handle_value>;
// Events, threads and processes: null holds nothing.
using UniqueKernelHandle = UniqueHandle<HANDLE, &::CloseHandle>;
using UniqueFindHandle = UniqueHandle<HANDLE, &::FindClose, &invalid_handle_value>;

} // namespace zelk
