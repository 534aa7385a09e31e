/*
 * Builds the "create new file" dialog. The offered types are fetched and sorted once, at
 * construction, and listed with their icons. Picking one puts its extension in the name box. OK is
 * enabled only while a row is chosen and the name is valid. accept checks both again, refuses
 * names that would be altered, and calls the type's create on the directory plus the name. Success
 * records the path in created_ and closes the dialog; a failure shows a warning tooltip and the
 * dialog stays open.
 */
#include "app/new_file_dialog.h"

#include <commctrl.h>

#include <algorithm>
#include <exception>

#include "core/auto_wait_cursor.h"
#include "core/file_name.h"
#include "core/new_name_check.h"
#include "core/string_helper.h"
#include "core/system_error.h"
#include "core/ui_strings.h"
#include "toolkit/tooltip_helper.h"
#include "toolkit/win32_list_view.h"

namespace zelk {
namespace {

// Uses the given source when set, otherwise get_new_file_types, under a wait cursor for the whole
// lookup and sort. The stable sort keeps source order for descriptions that compare equal.
std::vector<FileTypeCreateInfo> sorted_types(const NewFileDialog::TypesSource& source) {
    AutoWaitCursor wait;
    auto types = source ? source() : get_new_file_types();
    std::stable_sort(types.begin(), types.end(), [](const FileTypeCreateInfo& a, const FileTypeCreateInfo& b) {
        return lowercase_less(a.description, b.description);
    });
    return types;
}

// Tooltip text for a failed create: SystemError's own message, or a std::exception's what()
// converted from UTF-8. Any other exception gives an empty text.
std::wstring exception_message(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const SystemError& error) {
        return error.message();
    } catch (const std::exception& error) {
        return from_utf8(error.what());
    } catch (...) {
        return {};
    }
}

} // namespace

NewFileDialog::NewFileDialog(AbsolutePath directory, const UIStrings& strings, HWND owner, TypesSource types)
    : ui::Form(UIStrings::make_title(strings.create_new_file()), SIZE{400, 320}, owner),
      directory_(std::move(directory)),
      strings_(strings),
      types_(sorted_types(types)),
      list_(std::make_unique<ui::ListView>(*this, RECT{10, 10, 390, 246})),
      name_(*this, L"", RECT{10, 256, 390, 278}),
      ok_(*this, strings.ok(), RECT{210, 288, 295, 312}),
      cancel_(*this, strings.cancel(), RECT{305, 288, 390, 312}) {
    // Styles are added after the list is made: no column header, and single selection, so chosen()
    // sees at most one row.
    const HWND list = list_->handle();
    ::SetWindowLongPtrW(list, GWL_STYLE, ::GetWindowLongPtrW(list, GWL_STYLE) | LVS_NOCOLUMNHEADER | LVS_SINGLESEL);
    list_->image_list(ui::ImageListKind::small).configure(32);
    list_->add_column(ui::ListColumn{L"", 350});
    for (const auto& type : types_) {
        // Stays -1 when the type has no icon or the image list refused it.
        int image = -1;
        if (type.icon) {
            try {
                image = list_->image_list(ui::ImageListKind::small).add(*type.icon);
            } catch (const ui::InvalidOperation&) {
                // Shown without its icon.
            }
        }
        // Rows are appended in types_ order, so a row index is an index into types_, as chosen()
        // and accept rely on. A type without a description shows its extension.
        list_->insert_row(list_->row_count(),
                          ui::ListRow{type.description.empty() ? type.extension : type.description, image});
    }
    list_->on_selection_changed = [this] { type_chosen(); };
    name_.on_text_changed = [this] { update_ok(); };
    ok_.on_click = [this] { accept(); };
    cancel_.on_click = [this] { set_dialog_result(ui::DialogResult::cancel); };
    set_default_button(&ok_);
    set_cancel_button(&cancel_);
    // With no types nothing is selected, so OK stays disabled.
    if (!types_.empty()) {
        list_->set_selected(0, true);
        list_->set_focused(0);
    }
    update_ok();
    ::SetFocus(name_.handle());
}

// Cleared so that notifications raised while the member controls are destroyed do not reach this
// dialog.
NewFileDialog::~NewFileDialog() {
    list_->on_selection_changed = nullptr;
    name_.on_text_changed = nullptr;
}

// Returns nullopt when nothing is selected or the row lies beyond types_.
std::optional<int> NewFileDialog::chosen() const {
    const auto rows = list_->selected_rows();
    if (rows.empty() || rows.front() >= static_cast<int>(types_.size()))
        return std::nullopt;
    return rows.front();
}

bool NewFileDialog::can_accept() const { return chosen() && FileName::is_valid(name_.text()); }

void NewFileDialog::type_chosen() {
    if (const auto row = chosen()) {
        // Replaces whatever was typed with the chosen type's extension.
        name_.set_text(types_[static_cast<std::size_t>(*row)].extension);
        // The caret before the extension, ready for the name.
        ::SendMessageW(name_.handle(), EM_SETSEL, 0, 0);
    }
    update_ok();
}

void NewFileDialog::update_ok() { ::EnableWindow(ok_.handle(), can_accept()); }

// Checked again here rather than trusting OK's enabled state.
void NewFileDialog::accept() {
    const auto row = chosen();
    if (!row || !FileName::is_valid(name_.text()))
        return;
    // Never made under another name than the one typed ("x." would become "x").
    if (const auto problem = new_name_problem(name_.text())) {
        ui::ToolTipHelper::show_warning_tooltip_at_bottom(strings_.create(), invalid_name_message(*problem, strings_),
                                                          *this);
        return;
    }
    const AbsolutePath path = directory_.combine(FileName(name_.text()));
    try {
        // Any exception from create is caught, so the dialog survives and reports it.
        types_[static_cast<std::size_t>(*row)].create(path);
    } catch (...) {
        ui::ToolTipHelper::show_warning_tooltip_at_bottom(strings_.create(), exception_message(std::current_exception()),
                                                          *this);
        return;
    }
    created_ = path;
    set_dialog_result(ui::DialogResult::ok);
}

} // namespace zelk
