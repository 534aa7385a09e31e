/*
 * Builds a read-only dialog with one path's NTFS facts: the path, its hard link count and its
 * junction target. Each is read once, at construction, into a text box. A missing count or target
 * shows as empty text.
 */
#include "app/ntfs_properties_dialog.h"

#include "core/ui_strings.h"
#include "filesystem/directory_link.h"
#include "filesystem/hard_link.h"

namespace zelk {

namespace {

void make_read_only(ui::TextBox& box) { ::SendMessageW(box.handle(), EM_SETREADONLY, TRUE, 0); }

std::wstring other_links_text(const AbsolutePath& path) {
    const auto count = HardLink::get_links_count(path);
    return count ? std::to_wstring(*count) : std::wstring();
}

std::wstring junction_target_text_of(const AbsolutePath& path) {
    const auto target = DirectoryLink::get_target(path);
    return target ? junction_target_for_display(*target) : std::wstring();
}

} // namespace

std::wstring junction_target_for_display(const std::wstring& substitute_name) {
    constexpr std::wstring_view nt_prefix = L"\\??\\";
    if (substitute_name.compare(0, nt_prefix.size(), nt_prefix) == 0)
        return substitute_name.substr(nt_prefix.size());
    return substitute_name;
}

NTFSPropertiesDialog::NTFSPropertiesDialog(const AbsolutePath& path, const UIStrings& strings, HWND owner)
    : ui::Form(UIStrings::make_title(strings.ntfs_properties()), SIZE{480, 150}, owner),
      path_label_(*this, strings.path(), RECT{10, 12, 130, 28}),
      path_box_(*this, path.get_path(), RECT{130, 10, 470, 32}),
      hard_links_label_(*this, strings.other_hard_links(), RECT{10, 46, 130, 62}),
      hard_links_box_(*this, other_links_text(path), RECT{130, 44, 470, 66}),
      junction_label_(*this, strings.junction_target(), RECT{10, 80, 130, 96}),
      junction_box_(*this, junction_target_text_of(path), RECT{130, 78, 470, 100}),
      ok_(*this, strings.ok(), RECT{385, 116, 470, 140}) {
    // Read-only rather than disabled, so the values can still be selected and copied.
    make_read_only(path_box_);
    make_read_only(hard_links_box_);
    make_read_only(junction_box_);
    ok_.on_click = [this] { set_dialog_result(ui::DialogResult::ok); };
    set_default_button(&ok_);
    // OK is the cancel button too: the dialog has nothing to cancel.
    set_cancel_button(&ok_);
    ::SetFocus(ok_.handle());
}

NTFSPropertiesDialog::~NTFSPropertiesDialog() = default;

} // namespace zelk
