/*
 * Maps the shell layer's failure codes to user texts from UIStrings; only seven codes have one.
 */
#include "core/shell_exception.h"

#include "core/ui_strings.h"

namespace zelk {

std::wstring shell_exception_message(const ShellException& exception, const UIStrings& strings) {
    switch (exception.get_code()) {
    case ShellException::root_with_other_files:
        return strings.no_parent_file_is_not_alone();
    case ShellException::parse_display_name_failed:
        return strings.file_for_operation_not_exist();
    case ShellException::files_not_in_one_directory:
        return strings.should_single_directory();
    case ShellException::invoke_command_failed:
        return strings.invoke_context_menu_failed();
    case ShellException::no_files_in_clipboard:
        return strings.no_files_in_clipboard_for_copy();
    case ShellException::no_comspec:
        return strings.no_comspec();
    case ShellException::shortcut_name_failed:
        return strings.error_forming_shortcut_name();
    // Every other code, such as create_popup_menu_failed, and any value outside the enumeration
    // ends here with the class name as its text.
    default:
        return L"ShellException";
    }
}

} // namespace zelk
