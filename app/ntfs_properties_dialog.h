#pragma once

// Lives on the UI thread.

#include "core/absolute_path.h"
#include "navigation/dialog_controls.h"
#include "toolkit/button.h"
#include "toolkit/form.h"

namespace zelk {

class UIStrings;

// A modal dialog with the NTFS facts of one entry: its path, the number of its other
// hard links and, for a junction, its target.
class NTFSPropertiesDialog final : public ui::Form {
public:
    NTFSPropertiesDialog(const AbsolutePath& path, const UIStrings& strings, HWND owner = nullptr);
    ~NTFSPropertiesDialog() override;

    // The shown values, for tests.
    std::wstring path_text() const { return path_box_.text(); }
    std::wstring hard_links_text() const { return hard_links_box_.text(); }
    std::wstring junction_target_text() const { return junction_box_.text(); }
    ui::Button& ok_button() { return ok_; }

private:
    ui::Label path_label_;
    ui::TextBox path_box_;
    ui::Label hard_links_label_;
    ui::TextBox hard_links_box_;
    ui::Label junction_label_;
    ui::TextBox junction_box_;
    ui::Button ok_;
};

// The junction target as the user knows it: without the "\??\" of the stored name.
std::wstring junction_target_for_display(const std::wstring& substitute_name);

} // namespace zelk
