/*
 * Carries out the list's commands by fetching what they need through ListAccess and handing the
 * work to FileCommandServices; when a service is missing, its command does nothing. Commands on
 * the selection go through selection(), which warns on an empty selection and drops stale rows.
 * Calls that may throw run inside guarded(), which turns any exception into a warning tooltip
 * titled with the command. Paste and delete also pass reply(title), so questions and failures that
 * come back later reach the same tooltips under the same title.
 */
#include "filelist_view/selected_files_operations.h"

#include "core/file_name.h"
#include "core/new_name_check.h"
#include "core/system_error.h"
#include "core/ui_strings.h"
#include "filelist_view/file_list_view_host.h"
#include "filesystem/exact_path.h"
#include "filelist_view/list_failure.h"
#include "filelist_view/operation_reply.h"

namespace zelk {

SelectedFilesOperations::SelectedFilesOperations(ListAccess list, IShowToolTip& tooltips, const UIStrings& strings,
                                                 FileCommandServices services)
    : list_(std::move(list)), tooltips_(tooltips), strings_(strings), services_(std::move(services)) {}

// An empty selection is returned as it is, after its own warning. A non-empty one becomes empty
// when rows_current says the rows are stale, and that check has already warned. Without a
// rows_current check the selection is used unchecked.
PathList SelectedFilesOperations::selection(const std::wstring& title) {
    PathList files = list_.selected_files();
    if (files.empty())
        tooltips_.show_warning_tooltip(title, strings_.no_files_selected());
    else if (list_.rows_current && !list_.rows_current(title))
        return {};
    return files;
}

void SelectedFilesOperations::guarded(const std::wstring& title, const std::function<void()>& command) {
    try {
        // Catching everything keeps a failing command from leaving the UI handler; failure_message
        // turns the exception into the text shown.
        command();
    } catch (...) {
        tooltips_.show_warning_tooltip(title, failure_message(std::current_exception(), strings_));
    }
}

void SelectedFilesOperations::to_clipboard(std::uint8_t effect, const std::wstring& title) {
    const auto files = selection(title);
    if (files.empty() || !services_.copy_files_to_clipboard)
        return;
    guarded(title, [&] { services_.copy_files_to_clipboard(files.paths(), effect); });
}

PasteReply SelectedFilesOperations::reply(const std::wstring& title) const {
    // The list may be gone when a failure comes back; `post` drops the call then.
    return operation_reply(
        title, [&tooltips = tooltips_](const std::wstring& t, const std::wstring& text) {
            tooltips.show_warning_tooltip(t, text);
        },
        strings_, list_.owner, list_.post);
}

void SelectedFilesOperations::copy_files() { to_clipboard(transfer_copy, strings_.copy()); }
void SelectedFilesOperations::cut_files() { to_clipboard(transfer_move, strings_.cut()); }

void SelectedFilesOperations::paste(bool autorename, const std::wstring& title) {
    if (!services_.paste_files_from_clipboard)
        return;
    guarded(title, [&] { services_.paste_files_from_clipboard(list_.current_directory(), autorename, reply(title)); });
}

void SelectedFilesOperations::paste_files_simple() { paste(false, strings_.paste()); }
void SelectedFilesOperations::paste_files_autorename() { paste(true, strings_.paste_with_autorename()); }

void SelectedFilesOperations::remove(bool to_recycle_bin, const std::wstring& title) {
    // Kept as a non-const copy because delete_files_threaded takes it by move, unlike the const
    // selection that to_clipboard only reads.
    PathList files = selection(title);
    if (files.empty() || !services_.delete_files_threaded)
        return;
    guarded(title, [&] { services_.delete_files_threaded(std::move(files), to_recycle_bin, reply(title)); });
}

void SelectedFilesOperations::delete_files_to_recycle_bin() { remove(true, strings_.delete_to_recycle_bin()); }
void SelectedFilesOperations::delete_files_completely() { remove(false, strings_.delete_()); }

void SelectedFilesOperations::properties(const std::vector<AbsolutePath>& files) {
    if (files.empty() || !services_.invoke_files_properties)
        return;
    guarded(strings_.properties(), [&] { services_.invoke_files_properties(files); });
}

// An empty or stale selection gives an empty list, which properties() ignores, so the user sees
// only the warning from selection().
void SelectedFilesOperations::view_properties() { properties(selection(strings_.properties()).paths()); }

void SelectedFilesOperations::view_current_directory_properties() { properties({list_.current_directory()}); }

void SelectedFilesOperations::make_directory() {
    const std::wstring title = strings_.new_directory();
    if (!services_.ask_directory_name)
        return;
    // When no name comes back, the command ends without a warning.
    const auto name = services_.ask_directory_name(title, list_.owner ? list_.owner() : nullptr);
    if (!name)
        return;
    // Never made under another name than the one typed ("nd." would become "nd").
    if (const auto problem = new_name_problem(*name)) {
        tooltips_.show_warning_tooltip(title, invalid_name_message(*problem, strings_));
        return;
    }
    const AbsolutePath directory = list_.current_directory().combine(FileName(*name));
    // This call runs outside guarded(), so its failure is reported here: GetLastError is read at
    // once, before another call can overwrite it, and shown after the path.
    if (!::CreateDirectoryW(exact_path(directory).c_str(), nullptr)) {
        const unsigned long error = ::GetLastError();
        tooltips_.show_warning_tooltip(title, directory.get_path() + L" - " + system_error_text(error) + L".");
        return;
    }
    // Only a directory that was actually created is entered, and only when the list can change
    // directory.
    if (list_.change_directory)
        list_.change_directory(directory);
}

void SelectedFilesOperations::open_command_line() {
    if (!services_.open_command_line)
        return;
    guarded(strings_.command_line(), [&] { services_.open_command_line(list_.current_directory()); });
}

} // namespace zelk
