#pragma once

#include <functional>
#include <string>

namespace zelk {

// The error box of the core (a missing text or image of the embedded tables): one OK
// button, modal on the calling thread. Replaceable, so that no test waits for a
// click; with ZELK_UNATTENDED=1 the default writes caption and text to stderr
// instead of showing a box. Any thread may show one.
using ErrorBoxHandler = std::function<void(const std::wstring& caption, const std::wstring& text)>;

void show_error_box(const std::wstring& caption, const std::wstring& text) noexcept;

// Installs a handler for every later box; an empty one restores the default.
// Returns the handler installed before.
ErrorBoxHandler set_error_box_handler(ErrorBoxHandler handler);

} // namespace zelk
