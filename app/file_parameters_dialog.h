#pragma once

// Lives on the UI thread.

#include <string>

#include "core/file_name.h"
#include "navigation/dialog_controls.h"
#include "toolkit/button.h"
#include "toolkit/form.h"

namespace zelk {

class UIStrings;

// A modal dialog showing a file's name under a caption, with one field for the
// parameters to run it with.
class FileParametersDialog final : public ui::Form {
public:
    FileParametersDialog(const FileName& file, const std::wstring& caption, const UIStrings& strings,
                         HWND owner = nullptr);
    ~FileParametersDialog() override;

    // The text entered; read after the dialog was closed with OK.
    std::wstring get_parameters() const { return parameters_; }

    // The controls, for tests.
    ui::TextBox& parameters_box() { return parameters_box_; }
    ui::Button& ok_button() { return ok_; }
    ui::Button& cancel_button() { return cancel_; }

private:
    std::wstring parameters_;
    ui::Label file_label_;
    ui::TextBox parameters_box_;
    ui::Button ok_;
    ui::Button cancel_;
};

} // namespace zelk
