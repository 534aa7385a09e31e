/*
 * Builds the new-directory dialog, a name box with OK and Cancel. OK copies the box's text into
 * name_ before closing, so get_name gives the text as it stood at that moment.
 */
#include "app/new_directory_dialog.h"

#include "core/ui_strings.h"

namespace zelk {

NewDirectoryDialog::NewDirectoryDialog(const std::wstring& caption, const UIStrings& strings, HWND owner)
    : ui::Form(UIStrings::make_title(caption), SIZE{420, 72}, owner),
      name_box_(*this, L"", RECT{10, 10, 410, 32}),
      ok_(*this, strings.ok(), RECT{230, 42, 315, 66}),
      cancel_(*this, strings.cancel(), RECT{325, 42, 410, 66}) {
    // Read here, while the box still exists; after Cancel, name_ keeps its initial value.
    ok_.on_click = [this] {
        name_ = name_box_.text();
        set_dialog_result(ui::DialogResult::ok);
    };
    cancel_.on_click = [this] { set_dialog_result(ui::DialogResult::cancel); };
    set_default_button(&ok_);
    set_cancel_button(&cancel_);
    ::SetFocus(name_box_.handle());
}

NewDirectoryDialog::~NewDirectoryDialog() = default;

} // namespace zelk
