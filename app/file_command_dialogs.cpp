/*
 * Fills the dialog side of FileCommandServices. Each service is a lambda that builds the matching
 * modal dialog when called, shows it, and returns its result, or nullopt when the dialog closes
 * with anything but OK. Every lambda captures the strings by reference, so the services work only
 * while those strings live. The ensure-directory service returns the dialog's bool directly
 * instead of an optional.
 */
#include "app/file_command_dialogs.h"

#include "app/ensure_directory_exists_dialog.h"
#include "app/file_parameters_dialog.h"
#include "app/new_directory_dialog.h"
#include "app/new_file_dialog.h"
#include "navigation/quick_path_dialog.h"

namespace zelk {

FileCommandServices dialog_file_command_services(const UIStrings& strings) {
    FileCommandServices services;
    services.ask_parameters = [&strings](const FileName& file, const std::wstring& caption,
                                         HWND owner) -> std::optional<std::wstring> {
        FileParametersDialog dialog(file, caption, strings, owner);
        // Any result other than ok gives nullopt. An empty field confirmed with OK is still
        // returned, as an empty string.
        if (dialog.show_modal() != ui::DialogResult::ok)
            return std::nullopt;
        return dialog.get_parameters();
    };
    services.pick_directory = [&strings](const std::optional<AbsolutePath>& initial, const std::wstring& caption,
                                         const std::wstring& button, const std::wstring& history_key,
                                         HWND owner) -> std::optional<AbsolutePath> {
        QuickPathDialog dialog(initial, caption, button, history_key, strings, owner);
        if (dialog.show_modal() != ui::DialogResult::ok)
            return std::nullopt;
        return dialog.get_path();
    };
    services.ensure_directory_exists = [&strings](const AbsolutePath& target, HWND owner) {
        // A new dialog is made for each call. ensure() both asks and reports, so the service only
        // passes on its answer.
        return EnsureDirectoryExistsDialog(target, strings, owner).ensure();
    };
    services.create_new_file = [&strings](const AbsolutePath& directory, HWND owner) -> std::optional<AbsolutePath> {
        NewFileDialog dialog(directory, strings, owner);
        if (dialog.show_modal() != ui::DialogResult::ok)
            return std::nullopt;
        return dialog.created();
    };
    services.ask_directory_name = [&strings](const std::wstring& caption, HWND owner) -> std::optional<std::wstring> {
        NewDirectoryDialog dialog(caption, strings, owner);
        if (dialog.show_modal() != ui::DialogResult::ok)
            return std::nullopt;
        return dialog.get_name();
    };
    return services;
}

} // namespace zelk
