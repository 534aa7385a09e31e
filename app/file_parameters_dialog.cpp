/*
 * Lays out a fixed-size dialog with the file's name, one text field, and OK and Cancel, and keeps
 * the field's text when OK is clicked.
 */
#include "app/file_parameters_dialog.h"

#include "core/ui_strings.h"

namespace zelk {

FileParametersDialog::FileParametersDialog(const FileName& file, const std::wstring& caption,
                                           const UIStrings& strings, HWND owner)
    : ui::Form(UIStrings::make_title(caption), SIZE{420, 90}, owner),
      file_label_(*this, file.get_name(), RECT{10, 10, 410, 26}),
      parameters_box_(*this, L"", RECT{10, 28, 410, 50}),
      ok_(*this, strings.ok(), RECT{230, 60, 315, 84}),
      cancel_(*this, strings.cancel(), RECT{325, 60, 410, 84}) {
    // The text is copied before the result is set, so get_parameters() can be read after the modal
    // loop ends.
    ok_.on_click = [this] {
        parameters_ = parameters_box_.text();
        set_dialog_result(ui::DialogResult::ok);
    };
    cancel_.on_click = [this] { set_dialog_result(ui::DialogResult::cancel); };
    set_default_button(&ok_);
    set_cancel_button(&cancel_);
    ::SetFocus(parameters_box_.handle());
}

FileParametersDialog::~FileParametersDialog() = default;

} // namespace zelk
