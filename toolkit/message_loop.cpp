/*
 * Runs the thread's window messages, either in a blocking loop until WM_QUIT or in bounded pumps
 * for waits. Every message passes through dispatch_message, which lets the owning Form preview key
 * messages and IsDialogMessageW handle dialog navigation before the normal translate and dispatch.
 */
#include "toolkit/message_loop.h"

#include <algorithm>

#include "toolkit/form.h"

namespace zelk::ui {

namespace {

// Forms ask for the dialog keys by the window property set in form.cpp.
bool handle_dialog_keys(MSG& message) {
    // Only keyboard messages aimed at a window can be dialog keys; everything else goes the normal
    // way.
    if (!message.hwnd || message.message < WM_KEYFIRST || message.message > WM_KEYLAST)
        return false;
    HWND root = ::GetAncestor(message.hwnd, GA_ROOT);
    if (!root || !::GetPropW(root, L"Zelk.DialogKeys"))
        return false;
    if (auto* form = dynamic_cast<Form*>(Window::from_handle(root)); form && form->on_preview_key) {
        const auto preview = form->on_preview_key;
        if (preview(message))
            return true;
    }
    // IsDialogMessageW dispatches what it handles itself, so a true result must skip
    // TranslateMessage and DispatchMessageW.
    return ::IsDialogMessageW(root, &message) != FALSE;
}

} // namespace

void dispatch_message(MSG& message) {
    if (handle_dialog_keys(message))
        return;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
}

int run_message_loop() {
    MSG message{};
    for (;;) {
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got == 0)
            return static_cast<int>(message.wParam);
        // -1 is an error of GetMessageW; looping on it would only spin.
        if (got == -1)
            return -1;
        dispatch_message(message);
    }
}

namespace {

// Returns false when it met WM_QUIT, which it puts back for the outer loop.
bool run_queued_messages() {
    MSG message{};
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(message.wParam));
            return false;
        }
        dispatch_message(message);
    }
    return true;
}

} // namespace

void pump_pending_messages() { run_queued_messages(); }

bool pump_messages_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // After WM_QUIT the thread is ending: waiting on would only spin.
        if (!run_queued_messages())
            return done();
        if (done())
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        ::MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(std::min<long long>(left, 20)), QS_ALLINPUT,
                                      MWMO_INPUTAVAILABLE);
    }
}

} // namespace zelk::ui
