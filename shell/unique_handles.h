#pragma once

#include <windows.h>

#include "core/unique_handle.h"

namespace zelk {

using UniqueIcon = UniqueHandle<HICON, &::DestroyIcon>;
using UniqueBitmapHandle = UniqueHandle<HBITMAP, &::DeleteObject>;
using UniqueMemoryDc = UniqueHandle<HDC, &::DeleteDC>;

} // namespace zelk
