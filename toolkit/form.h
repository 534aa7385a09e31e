#pragma once

// Lives on the UI thread.

#include <string>

#include "toolkit/window.h"

namespace zelk::ui {

class Button;

enum class DialogResult { none, ok, cancel, yes, no };

// A top-level window with the dialog keys: Tab moves between controls with
// WS_TABSTOP, Enter clicks the default button, Escape the cancel button (or closes
// the form with DialogResult::cancel when it has none and close_on_escape is set).
//
// Closed modeless forms are destroyed; a closed modal form is only hidden, so its
// fields can be read after show_modal() returns.
class Form : public Window {
public:
    // owner: the window a modal form disables while it runs, or null.
    Form(const std::wstring& title, SIZE client_size, HWND owner = nullptr);
    ~Form() override;

    void show();
    // Shows the form, runs the loop until it closes or gets a result, and returns
    // the result (cancel when closed without one).
    DialogResult show_modal();
    // Ends a modal run with this result.
    void set_dialog_result(DialogResult result);
    DialogResult dialog_result() const { return result_; }
    // Asks on_closing, then closes.
    void close();
    bool is_visible() const;
    void set_title(const std::wstring& title);

    void set_default_button(Button* button);
    void set_cancel_button(Button* button);

    // Return false to keep the form open.
    std::function<bool()> on_closing;
    std::function<void()> on_closed;
    // A key message for any window of this form, before the dialog keys; return true
    // when it was handled (it then goes no further).
    std::function<bool(const MSG&)> on_preview_key;
    // The program's main form ends the thread's message loop when it is destroyed.
    bool quit_on_close = false;
    // Off for windows that are not dialogs: a stray Escape must not close them.
    bool close_on_escape = true;

protected:
    std::optional<LRESULT> on_message(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    void end_modal();
    void remember_focus();
    void center_on(HWND window);

    HWND owner_;
    DialogResult result_ = DialogResult::none;
    bool modal_ = false;
    bool modal_ended_ = false;
    Button* default_button_ = nullptr;
    Button* cancel_button_ = nullptr;
    HWND last_focus_ = nullptr;
};

// Shows the main form and runs the message loop until it is closed; returns the
// loop's exit code.
int run_main_form(Form& form);

} // namespace zelk::ui
