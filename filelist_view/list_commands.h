#pragma once

// Constant data; any thread.

#include <windows.h>

#include <optional>
#include <span>
#include <string>

namespace zelk {

// The commands of the file lists and the main window. Their values are also the main
// menu's command ids. To add one: a value here, its rows in the key map
// (list_commands.cpp), an item in the main menu (app/main_menu.cpp), and a case where
// it runs: BaseFileListView::run_command for commands on one list, MainMenu::run_command
// for the window's own.
enum class ListCommand : WORD {
    // The list's own.
    open = 2000,
    run,
    run_with_parameters,
    run_in_console,
    run_in_console_with_parameters,
    rename,
    refresh,
    browse_to_parent,
    new_tab_from_parent_directory,
    new_tab_from_selection,
    copy_to_directory,
    move_to_directory,
    increase_icons_size,
    decrease_icons_size,
    monitoring,
    monitoring_subdirectories,
    new_file,
    copy,
    cut,
    paste,
    paste_copy,
    delete_to_recycle_bin,
    delete_completely,
    properties,
    directory_properties,
    new_directory,
    command_line,
    select_all,
    select_all_files,
    // The window's: the list passes them to its host.
    open_directory = 2100,
    close_tab,
    next_tab,
    previous_tab,
    detach,
    load_settings,
    search,
    // Past the last command: the end of the menu's command ids.
    end_,
};

// Held modifier keys, or-ed.
enum KeyModifiers : unsigned { no_modifiers = 0, ctrl = 1, shift = 2, alt = 4 };

struct KeyBinding {
    WORD key;
    unsigned modifiers;
    ListCommand command;
};

// The one key map of the lists (key + modifiers -> command).
std::span<const KeyBinding> list_key_map();

// The command of a key with exactly these modifiers, or none.
std::optional<ListCommand> find_key_command(WORD key, unsigned modifiers);

// The first key of the command as a menu shows it ("Ctrl+Shift+C"), or empty.
std::wstring shortcut_text(ListCommand command);

} // namespace zelk
