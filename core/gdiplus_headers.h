#pragma once

// GDI+ needs the COM declarations that WIN32_LEAN_AND_MEAN leaves out of windows.h.
#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <gdiplus.h>
