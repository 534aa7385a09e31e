/*
 * Shows one error box through a process-wide replaceable handler, falling back to a modal
 * MessageBoxW. With ZELK_UNATTENDED=1, it prints to stderr instead.
 */
#include "core/message_box.h"

#include <windows.h>

#include <cstdio>
#include <utility>

#include "core/assertion_report.h"
#include "core/replaceable_handler.h"
#include "core/string_helper.h"

namespace zelk {

namespace {

// Empty until set_error_box_handler installs one; an empty handler selects show_default_box.
ReplaceableHandler<ErrorBoxHandler> installed_handler;

void show_default_box(const std::wstring& caption, const std::wstring& text) {
    // Unlike the assertion report, the unattended path only prints and returns, so the program
    // keeps running. Both texts are converted to UTF-8 for stderr.
    if (unattended_run()) {
        std::fprintf(stderr, "%s\n%s\n", to_utf8(caption).c_str(), to_utf8(text).c_str());
        std::fflush(stderr);
        return;
    }
    ::MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND);
}

} // namespace

// The handler is copied out before the call, so replacing it from another thread does not affect a
// box already being shown.
void show_error_box(const std::wstring& caption, const std::wstring& text) noexcept {
    try {
        const ErrorBoxHandler handler = installed_handler.get();
        if (handler)
            handler(caption, text);
        else
            show_default_box(caption, text);
    } catch (...) {
        // The box reports a failure; failing to show it must not add another.
    }
}

// Hands back the previous handler so a test can restore it after use.
ErrorBoxHandler set_error_box_handler(ErrorBoxHandler handler) {
    return installed_handler.replace(std::move(handler));
}

} // namespace zelk
