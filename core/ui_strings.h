/*
 * Declares the lookup of user-visible texts by key. Apart from too_many_tabs, each accessor is a
 * one-line get call with a fixed key, so its text comes from whichever table built the instance.
 * Every call returns a fresh copy. Keys are compared exactly, so case, spaces, full stops,
 * apostrophes and '&' must all match the key part of a table line.
 */
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace zelk {

// The program's user-visible texts, read from the string table embedded in the
// executable (resource "ui_strings", from resources/ui_strings.txt). One instance
// serves the whole program; it does not change after construction, so any thread may
// read it.
//
// A key missing from the table shows the error box "Resource string "<key>" not
// found.", then fails a contract check and gives an empty text.
//
// To add a text: one line "Key=Text" in resources/ui_strings.txt and one accessor below.
class UIStrings {
public:
    // The table embedded in the running executable (link zelk_resources).
    UIStrings();
    // A table in the same "key=text" form, UTF-8.
    explicit UIStrings(std::string_view table);
    // Copying is deleted, so the single instance is shared by reference.
    UIStrings(const UIStrings&) = delete;
    UIStrings& operator=(const UIStrings&) = delete;

    // Searches the map with the view itself, which the transparent comparator allows, so no key
    // string is built.
    std::wstring get(std::wstring_view key) const;

    // A window or box caption: "[Zelk] " + text.
    static std::wstring make_title(std::wstring_view text);

    // Columns and the filter language
    std::wstring modified_extended_date() const { return get(L"Modified extended date"); }
    std::wstring modified() const { return get(L"Modified"); }
    std::wstring accessed() const { return get(L"Accessed"); }
    std::wstring created() const { return get(L"Created"); }
    std::wstring size_on_disk() const { return get(L"Size on disk"); }
    // "Size" and "Size on disk" are separate keys, each needing its own table line.
    std::wstring size() const { return get(L"Size"); }
    std::wstring directories() const { return get(L"Directories"); }
    std::wstring files() const { return get(L"Files"); }
    std::wstring attributes() const { return get(L"Attributes"); }
    std::wstring today() const { return get(L"Today"); }
    std::wstring yesterday() const { return get(L"Yesterday"); }
    // The size units are looked up like any other text, so the table decides how they read.
    std::wstring KB() const { return get(L"KB"); }
    std::wstring MB() const { return get(L"MB"); }
    std::wstring GB() const { return get(L"GB"); }
    std::wstring TB() const { return get(L"TB"); }

    // Attribute names
    std::wstring attribute_normal() const { return get(L"Normal"); }
    std::wstring attribute_directory() const { return get(L"Directory"); }
    std::wstring attribute_device() const { return get(L"Device"); }
    std::wstring attribute_compressed() const { return get(L"Compressed"); }
    std::wstring attribute_encrypted() const { return get(L"Encrypted"); }
    std::wstring attribute_hidden() const { return get(L"Hidden"); }
    std::wstring attribute_offline() const { return get(L"Offline"); }
    std::wstring attribute_read_only() const { return get(L"Read-only"); }
    std::wstring attribute_reparse_point() const { return get(L"Reparse point"); }
    std::wstring attribute_sparse() const { return get(L"Sparse"); }
    std::wstring attribute_system() const { return get(L"System"); }
    std::wstring attribute_temporary() const { return get(L"Temporary"); }
    std::wstring attribute_virtual() const { return get(L"Virtual"); }
    std::wstring attribute_not_content_indexed() const { return get(L"Not content indexed"); }
    std::wstring attribute_archive() const { return get(L"Archive"); }

    // File list navigation and commands
    std::wstring browse_to_directory() const { return get(L"Browse to directory"); }
    std::wstring new_from_parent_directory() const { return get(L"New - from parent directory"); }
    // The key includes its closing full stop and apostrophe, and the table line must too.
    std::wstring no_parent_directory() const { return get(L"Parent directory doesn't exist here."); }
    std::wstring new_from_selection() const { return get(L"New - from selection"); }
    std::wstring no_files_selected() const { return get(L"No files selected."); }
    std::wstring increase_icons_size() const { return get(L"Increase icons size"); }
    std::wstring decrease_icons_size() const { return get(L"Decrease icons size"); }
    std::wstring icons_size_is_maximum() const { return get(L"Icons size is set to maximum value"); }
    std::wstring icons_size_is_minimum() const { return get(L"Icons size is set to minimum value"); }
    std::wstring copy_to_directory() const { return get(L"Copy to directory"); }
    std::wstring move_to_directory() const { return get(L"Move to directory"); }
    std::wstring copy() const { return get(L"Copy"); }
    std::wstring move() const { return get(L"Move"); }
    std::wstring cut() const { return get(L"Cut"); }
    std::wstring paste() const { return get(L"Paste"); }
    std::wstring paste_with_autorename() const { return get(L"Paste with autorename"); }
    std::wstring paste_link() const { return get(L"Paste link"); }
    std::wstring paste_shortcut() const { return get(L"Paste shortcut"); }
    // Placeholders: the existing target, the source that would replace it.
    std::wstring replace_question() const { return get(L"Replace question"); }
    std::wstring replace() const { return get(L"Replace"); }
    std::wstring skip() const { return get(L"Skip"); }
    std::wstring for_all_conflicts() const { return get(L"For all conflicts"); }
    // Placeholder: the files concerned.
    std::wstring no_target_directory() const { return get(L"No target directory"); }
    std::wstring into_itself() const { return get(L"Into itself"); }
    std::wstring onto_itself() const { return get(L"Onto itself"); }
    std::wstring not_copied() const { return get(L"Not copied"); }
    std::wstring not_moved() const { return get(L"Not moved"); }
    std::wstring not_deleted() const { return get(L"Not deleted"); }
    std::wstring holds_links() const { return get(L"Holds links"); }
    std::wstring copies_links() const { return get(L"Copies links"); }
    std::wstring unreachable_names() const { return get(L"Unreachable names"); }
    std::wstring twin_names() const { return get(L"Twin names"); }
    std::wstring run() const { return get(L"Run"); }
    std::wstring run_with_parameters() const { return get(L"Run with parameters"); }
    std::wstring run_in_console_with_parameters() const { return get(L"Run in console with parameters"); }
    std::wstring properties() const { return get(L"Properties"); }
    std::wstring command_line() const { return get(L"Command line"); }
    std::wstring copy_stream_file_name() const { return get(L"Copy stream file name"); }
    std::wstring error_creating_context_menu() const { return get(L"Error creating context menu"); }
    std::wstring error_creating_file_list_to_drag() const { return get(L"Error creating file list to drag"); }
    std::wstring new_tab() const { return get(L"New tab"); }
    // Defined out of line, because the table text carries a "%1%" that gets the number.
    std::wstring too_many_tabs(int most) const;
    std::wstring detach() const { return get(L"Detach"); }
    std::wstring delete_to_recycle_bin() const { return get(L"Delete to Recycle Bin"); }
    // Named with a trailing underscore because delete is a C++ keyword. The key is plain "Delete".
    std::wstring delete_() const { return get(L"Delete"); }
    std::wstring ntfs_properties() const { return get(L"NTFS properties"); }
    std::wstring ntfs_file_system_required() const { return get(L"NTFS file system required."); }
    std::wstring path() const { return get(L"Path"); }
    std::wstring other_hard_links() const { return get(L"Other hard links"); }
    std::wstring junction_target() const { return get(L"Junction target"); }
    std::wstring refresh() const { return get(L"Refresh"); }
    std::wstring changes_not_shown() const { return get(L"Changes not shown"); }
    std::wstring change_view() const { return get(L"Change view"); }
    std::wstring sort() const { return get(L"Sort"); }
    std::wstring rename() const { return get(L"Rename"); }
    std::wstring new_directory() const { return get(L"New directory"); }
    std::wstring views() const { return get(L"Views"); }
    std::wstring root_cannot_be_run() const { return get(L"Root directory can't be run."); }
    std::wstring ok() const { return get(L"OK"); }
    std::wstring cancel() const { return get(L"Cancel"); }

    // Shell failures
    std::wstring no_parent_file_is_not_alone() const { return get(L"NoParentFileIsNotAlone"); }
    std::wstring file_for_operation_not_exist() const { return get(L"File for operation not exist"); }
    std::wstring should_single_directory() const { return get(L"All files should belong to one directory"); }
    std::wstring invoke_context_menu_failed() const { return get(L"InvokeContextMenuFailed"); }
    std::wstring no_files_in_clipboard_for_copy() const { return get(L"No files in Clipboard for Copy"); }
    std::wstring no_comspec() const { return get(L"No ComSpec"); }
    std::wstring error_forming_shortcut_name() const { return get(L"Error forming shortcut name"); }

    // Search window
    std::wstring search_noun() const { return get(L"Search noun"); }
    std::wstring start_search() const { return get(L"Start search"); }
    std::wstring stop_search() const { return get(L"Stop search"); }
    std::wstring add_location() const { return get(L"Add location"); }
    std::wstring add_filter() const { return get(L"Add filter"); }
    std::wstring file_name_masks() const { return get(L"File name masks"); }
    std::wstring file_filters() const { return get(L"File filters"); }
    std::wstring context() const { return get(L"Context"); }
    std::wstring text_search() const { return get(L"Text search"); }
    std::wstring error_connecting_to_text_search_engine() const { return get(L"Error connecting to text search engine"); }
    std::wstring absolute_or_shell_path_required() const { return get(L"Absolute or shell path required"); }
    std::wstring invalid_masks_expression() const { return get(L"Invalid masks expression"); }
    std::wstring invalid_filter_expression() const { return get(L"Invalid filter expression"); }
    std::wstring search_locations() const { return get(L"Search locations"); }
    std::wstring search_in_subdirectories() const { return get(L"Search in subdirectories"); }
    std::wstring text_content_sample() const { return get(L"Text content sample"); }
    std::wstring filter_and() const { return get(L"Filter and"); }
    std::wstring filter_or() const { return get(L"Filter or"); }
    std::wstring close() const { return get(L"Close"); }
    std::wstring text_search_failed() const { return get(L"Text search failed"); }

    // Application and dialogs
    std::wstring product_name() const { return get(L"Zelk"); }
    // The menu keys keep their '&', so table keys such as "&File" must include it too.
    std::wstring settings_menu() const { return get(L"&Settings"); }
    std::wstring load_settings() const { return get(L"Load settings"); }
    // The call is split over lines, but the key is one string and must match one table line
    // exactly.
    std::wstring close_all_tabs_question() const {
        return get(L"All tabs and windows are going to be closed. Would you like to continue?");
    }
    std::wstring invalid_file_name() const { return get(L"Invalid file name."); }
    std::wstring name_is_empty() const { return get(L"Name is empty"); }
    std::wstring name_has_forbidden_characters() const { return get(L"Name has forbidden characters"); }
    std::wstring name_is_reserved() const { return get(L"Name is a reserved device name"); }
    std::wstring name_ends_in_dot_or_blank() const { return get(L"Name ends in a dot or blank"); }
    std::wstring name_is_too_long() const { return get(L"Name is too long"); }
    std::wstring rename_not_undone() const { return get(L"Rename not undone"); }
    std::wstring path_does_not_exist() const { return get(L"Path does not exist."); }
    std::wstring target_directory_is_file() const { return get(L"Target directory doesn't exist - it's a file."); }
    std::wstring create_target_directory_question() const {
        return get(L"Target directory doesn't exist. Would you like to create it?");
    }
    std::wstring create_new_file() const { return get(L"Create new file"); }
    std::wstring create() const { return get(L"Create"); }
    // The key is written as one word, and get returns whatever text the table gives it.
    std::wstring help_file_name() const { return get(L"HelpFileName"); }

    // Main menu
    std::wstring menu_file() const { return get(L"&File"); }
    std::wstring menu_view() const { return get(L"&View"); }
    std::wstring menu_edit() const { return get(L"&Edit"); }
    std::wstring menu_copy() const { return get(L"Menu copy"); }
    std::wstring menu_cut() const { return get(L"Menu cut"); }
    std::wstring menu_paste() const { return get(L"Menu paste"); }
    std::wstring menu_paste_copy() const { return get(L"Menu paste copy"); }
    std::wstring menu_delete_to_recycle_bin() const { return get(L"Menu delete to Recycle Bin"); }
    std::wstring menu_delete() const { return get(L"Menu delete"); }
    std::wstring menu_properties() const { return get(L"Menu properties"); }
    std::wstring menu_directory_properties() const { return get(L"Menu directory properties"); }
    std::wstring menu_new_directory() const { return get(L"Menu new directory"); }
    std::wstring menu_command_line() const { return get(L"Menu command line"); }
    std::wstring menu_select_all() const { return get(L"Menu select all"); }
    std::wstring menu_select_all_files() const { return get(L"Menu select all files"); }
    std::wstring menu_open_directory() const { return get(L"Menu open directory"); }
    std::wstring menu_search() const { return get(L"Menu search"); }
    std::wstring menu_parent_directory() const { return get(L"Menu parent directory"); }
    std::wstring menu_new_tab_from_parent_directory() const { return get(L"Menu new tab from parent directory"); }
    std::wstring menu_new_tab_from_selection() const { return get(L"Menu new tab from selection"); }
    std::wstring menu_close_tab() const { return get(L"Menu close tab"); }
    std::wstring menu_history() const { return get(L"Menu history"); }
    std::wstring menu_detach() const { return get(L"Menu detach"); }
    std::wstring menu_open() const { return get(L"Menu open"); }
    std::wstring menu_run() const { return get(L"Menu run"); }
    std::wstring menu_run_with_parameters() const { return get(L"Menu run with parameters"); }
    std::wstring menu_run_in_console() const { return get(L"Menu run in console"); }
    std::wstring menu_run_in_console_with_parameters() const { return get(L"Menu run in console with parameters"); }
    std::wstring menu_copy_to_directory() const { return get(L"Menu copy to directory"); }
    std::wstring menu_move_to_directory() const { return get(L"Menu move to directory"); }
    std::wstring menu_new_file() const { return get(L"Menu new file"); }
    std::wstring menu_rename() const { return get(L"Menu rename"); }
    std::wstring menu_larger_icons() const { return get(L"Menu larger icons"); }
    std::wstring menu_smaller_icons() const { return get(L"Menu smaller icons"); }
    std::wstring menu_refresh() const { return get(L"Menu refresh"); }
    std::wstring menu_monitoring() const { return get(L"Menu monitoring"); }
    std::wstring menu_monitoring_subdirectories() const { return get(L"Menu monitoring subdirectories"); }
    std::wstring menu_next_tab() const { return get(L"Menu next tab"); }
    std::wstring menu_previous_tab() const { return get(L"Menu previous tab"); }
    std::wstring open_directory() const { return get(L"Open directory"); }
    std::wstring open() const { return get(L"Open"); }

private:
    // Ordered by std::wstring's code-unit comparison, case-sensitive. std::less<> makes lookups by
    // wstring_view possible.
    std::map<std::wstring, std::wstring, std::less<>> texts_;
};

} // namespace zelk
