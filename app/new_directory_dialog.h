#pragma once

// Lives on the UI thread.

#include <string>

#include "navigation/dialog_controls.h"
#include "toolkit/button.h"
#include "toolkit/form.h"

namespace zelk {

class UIStrings;

// A modal dialog with one field for the name of a new directory.
class NewDirectoryDialog final : public ui::Form {
public:
    NewDirectoryDialog(const std::wstring& caption, const UIStrings& strings, HWND owner = nullptr);
    ~NewDirectoryDialog() override;

    // The name entered; read after the dialog was closed with OK.
    std::wstring get_name() const { return name_; }

    // The controls, for tests.
    ui::TextBox& name_box() { return name_box_; }
    ui::Button& ok_button() { return ok_; }

private:
    std::wstring name_;
    ui::TextBox name_box_;
    ui::Button ok_;
    ui::Button cancel_;
};

} // namespace zelk
