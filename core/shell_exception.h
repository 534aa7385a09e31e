#pragma once

#include <cstdint>
#include <string>

#include "core/exception.h"

namespace zelk {

class UIStrings;

// A failed step of the shell layer, named by its code. Never turned into text where
// it is raised: the command that started the work shows shell_exception_message.
class ShellException : public Exception {
public:
    // The numbers themselves are relied on; 12 and 21 are never raised.
    enum CODE : std::int32_t {
        create_popup_menu_failed = 0,
        query_context_menu_failed = 1,
        get_ui_object_failed = 2,
        no_context_menu3 = 3,
        bind_to_folder_failed = 4,
        root_with_other_files = 5,
        parse_display_name_failed = 6,
        files_not_in_one_directory = 7,
        invoke_command_failed = 8,
        no_default_menu_item = 9,
        clipboard_failed = 10,
        no_files_in_clipboard = 11,
        unused_12 = 12,
        no_comspec = 13,
        shell_path_not_resolved = 14,
        notify_register_failed = 15,
        no_file_system_path = 16,
        notification_lock_failed = 17,
        get_display_name_failed = 18,
        get_desktop_folder_failed = 19,
        shortcut_name_failed = 20,
        unused_21 = 21,
        copy_id_list_failed = 22,
        remove_last_id_failed = 23,
    };

    explicit ShellException(CODE code) noexcept : code_(code) {}
    CODE get_code() const noexcept { return code_; }

private:
    CODE code_;
};

// The user text of the exception's code from the string table; "ShellException" for
// a code that has none, including values outside the table.
std::wstring shell_exception_message(const ShellException& exception, const UIStrings& strings);

} // namespace zelk
