#pragma once

// Lives on the UI thread: OLE calls a drop target on the thread that registered it,
// and a drag runs its own loop on the thread that starts it. OLE must be initialised
// there (OleInitialize).

#include <windows.h>
#include <objidl.h>

#include <functional>

namespace zelk::ui {

// One moment of a drag over a drop target. `data` is valid only during the call.
struct DragEvent {
    IDataObject* data = nullptr;
    DWORD key_state = 0;     // MK_CONTROL, MK_SHIFT, MK_LBUTTON, ...
    POINT screen_point{};
    DWORD allowed = 0;       // the effects the source allows (DROPEFFECT_*)
};

// Makes a window a target of OLE drag and drop for as long as it lives. The handlers
// answer the effect to show (or, on drop, the effect done); an unset handler answers
// DROPEFFECT_NONE. An exception escaping a handler goes to the GUI report and the
// drag sees DROPEFFECT_NONE.
class DropTarget {
public:
    // Registers the window; a refused registration throws SystemError.
    explicit DropTarget(HWND window);
    // Revokes the registration (call it while the window still exists).
    ~DropTarget();
    DropTarget(const DropTarget&) = delete;
    DropTarget& operator=(const DropTarget&) = delete;

    std::function<DWORD(const DragEvent&)> on_drag_enter;
    std::function<DWORD(const DragEvent&)> on_drag_over;
    std::function<void()> on_drag_leave;
    std::function<DWORD(const DragEvent&)> on_drop;

    class Target;

private:
    HWND window_;
    Target* target_;
};

// What a drag from this program ended with.
struct DragResult {
    bool dropped = false; // false when cancelled (Escape) or refused
    DWORD effect = DROPEFFECT_NONE;
};

// Runs an OLE drag of `data` allowing `allowed` effects until the mouse button is
// released (a drop) or Escape is pressed (a cancel). Returns when it has ended.
DragResult do_drag_drop(IDataObject& data, DWORD allowed);

} // namespace zelk::ui
