#pragma once

// Lives on the UI thread that owns the list.

#include <windows.h>

namespace zelk::ui {

class IListView;

// Makes a list's keys reach its on_key_down inside a window that handles dialog keys
// (the message loop's IsDialogMessage would turn Enter into the window's IDOK and
// Ctrl+Tab into a focus move). Enter goes to on_key_down only, never to
// on_item_activate, so a double click and Enter cannot both open one row. Tab without
// Ctrl still moves the focus. `list` must stay alive while the window exists.
void route_list_keys(HWND window, IListView& list);

} // namespace zelk::ui
