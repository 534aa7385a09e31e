/*
 * A fixed table maps a virtual key with an exact set of modifiers to a command. Lookups scan the
 * table in order and stop at the first matching row, and shortcut_text shows only the first row of
 * a command, so row order decides which key a menu displays. Several keys can share one command,
 * such as Ctrl+C and Ctrl+Ins for copy.
 */
#include "filelist_view/list_commands.h"

namespace zelk {
namespace {

// For a command with several rows, the first row is the one menus show. Letter rows use uppercase
// character codes, which equal the virtual-key codes of the letter keys.
constexpr KeyBinding key_map[] = {
    {VK_RETURN, no_modifiers, ListCommand::open},
    {VK_RETURN, ctrl, ListCommand::run_in_console},
    {VK_RETURN, shift, ListCommand::run_with_parameters},
    {VK_RETURN, ctrl | shift, ListCommand::run_in_console_with_parameters},
    {VK_F2, no_modifiers, ListCommand::rename},
    {VK_F5, no_modifiers, ListCommand::refresh},
    {VK_BACK, no_modifiers, ListCommand::browse_to_parent},
    {VK_UP, alt, ListCommand::browse_to_parent},
    {VK_BACK, ctrl, ListCommand::new_tab_from_parent_directory},
    {'D', ctrl, ListCommand::new_tab_from_selection},
    {'C', ctrl | shift, ListCommand::copy_to_directory},
    {'X', ctrl | shift, ListCommand::move_to_directory},
    {'C', ctrl, ListCommand::copy},
    {VK_INSERT, ctrl, ListCommand::copy},
    {'X', ctrl, ListCommand::cut},
    {'V', ctrl, ListCommand::paste},
    {VK_INSERT, shift, ListCommand::paste},
    {'V', ctrl | shift, ListCommand::paste_copy},
    {VK_DELETE, no_modifiers, ListCommand::delete_to_recycle_bin},
    {VK_DELETE, shift, ListCommand::delete_completely},
    {VK_RETURN, alt, ListCommand::properties},
    {'N', ctrl | shift, ListCommand::new_directory},
    {'N', ctrl, ListCommand::new_file},
    {'A', ctrl, ListCommand::select_all},
    {VK_OEM_PLUS, ctrl, ListCommand::increase_icons_size},
    {VK_ADD, ctrl, ListCommand::increase_icons_size},
    {VK_OEM_MINUS, ctrl, ListCommand::decrease_icons_size},
    {VK_SUBTRACT, ctrl, ListCommand::decrease_icons_size},
    {'L', ctrl, ListCommand::open_directory},
    {'F', ctrl, ListCommand::search},
    {VK_F3, no_modifiers, ListCommand::search},
    {'W', ctrl, ListCommand::close_tab},
    {VK_TAB, ctrl, ListCommand::next_tab},
    {VK_NEXT, ctrl, ListCommand::next_tab},
    {VK_TAB, ctrl | shift, ListCommand::previous_tab},
    {VK_PRIOR, ctrl, ListCommand::previous_tab},
};

// Non-printing keys get fixed names, and the F keys are computed because VK_F1 to VK_F24 are
// consecutive (VK_F5 → "F5"). Any other key is printed as its code taken as a character, so 'D'
// becomes "D".
std::wstring key_name(WORD key) {
    switch (key) {
    case VK_RETURN: return L"Enter";
    case VK_BACK: return L"Backspace";
    case VK_TAB: return L"Tab";
    case VK_NEXT: return L"PgDn";
    case VK_PRIOR: return L"PgUp";
    case VK_DELETE: return L"Del";
    case VK_INSERT: return L"Ins";
    case VK_OEM_PLUS:
    case VK_ADD: return L"+";
    case VK_OEM_MINUS:
    case VK_SUBTRACT: return L"-";
    default: break;
    }
    if (key >= VK_F1 && key <= VK_F24)
        return L"F" + std::to_wstring(key - VK_F1 + 1);
    return std::wstring(1, static_cast<wchar_t>(key));
}

} // namespace

std::span<const KeyBinding> list_key_map() { return key_map; }

// Modifiers must match exactly: Ctrl+Shift+C does not fall back to the Ctrl+C row. A key with no
// row gives none.
std::optional<ListCommand> find_key_command(WORD key, unsigned modifiers) {
    for (const KeyBinding& binding : key_map)
        if (binding.key == key && binding.modifiers == modifiers)
            return binding.command;
    return std::nullopt;
}

// Modifiers are always written in the order Ctrl, Shift, Alt, so properties gives "Alt+Enter" and
// paste_copy gives "Ctrl+Shift+V". A command with no row, such as run or monitoring, gives an
// empty string.
std::wstring shortcut_text(ListCommand command) {
    for (const KeyBinding& binding : key_map) {
        if (binding.command != command)
            continue;
        std::wstring text;
        if (binding.modifiers & ctrl)
            text += L"Ctrl+";
        if (binding.modifiers & shift)
            text += L"Shift+";
        if (binding.modifiers & alt)
            text += L"Alt+";
        return text + key_name(binding.key);
    }
    return {};
}

} // namespace zelk
