/*
 * Tests UIStrings, the table of wide user-interface texts looked up by key. The tests check that
 * each named accessor returns its text from the built-in table and that make_title puts the
 * bracketed product name in front of a text. They check that a missing key first shows an error
 * box through a replaceable handler, then reports a failed check and returns an empty string. They
 * also cover how a table given as text is read, and how bad or repeated lines are reported while
 * it loads. The last test runs in a child process and checks that an unattended run writes the box
 * to standard error.
 */
#include "core/ui_strings.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/assertion_report.h"
#include "core/message_box.h"
#include "tests/support/contract_recorder.h"

namespace zelk {
namespace {

using Accessor = std::wstring (UIStrings::*)() const;

// Every accessor against the text the program shows. A key that the embedded table
// lacks would fail the test through its contract report.
TEST(UIStrings, EmbeddedTableGivesEveryText) {
    // Built with no argument; the later tests pass their own table text to the constructor
    // instead.
    const UIStrings strings;
    // Pairs a pointer to a const accessor with the text it must return, so one loop can check more
    // than a hundred accessors.
    struct Case {
        Accessor accessor;
        const wchar_t* text;
    };
    const Case cases[] = {
        {&UIStrings::modified_extended_date, L"Modified extended date"},
        {&UIStrings::modified, L"Modified"},
        {&UIStrings::accessed, L"Accessed"},
        {&UIStrings::created, L"Created"},
        {&UIStrings::size_on_disk, L"Size on disk"},
        {&UIStrings::size, L"Size"},
        {&UIStrings::directories, L"Directories"},
        {&UIStrings::files, L"Files"},
        {&UIStrings::attributes, L"Attributes"},
        {&UIStrings::today, L"Today"},
        {&UIStrings::yesterday, L"Yesterday"},
        {&UIStrings::KB, L"KB"},
        {&UIStrings::MB, L"MB"},
        {&UIStrings::GB, L"GB"},
        {&UIStrings::TB, L"TB"},
        {&UIStrings::attribute_normal, L"Normal"},
        {&UIStrings::attribute_directory, L"Directory"},
        {&UIStrings::attribute_device, L"Device"},
        {&UIStrings::attribute_compressed, L"Compressed"},
        {&UIStrings::attribute_encrypted, L"Encrypted"},
        {&UIStrings::attribute_hidden, L"Hidden"},
        {&UIStrings::attribute_offline, L"Offline"},
        {&UIStrings::attribute_read_only, L"Read-only"},
        {&UIStrings::attribute_reparse_point, L"Reparse point"},
        {&UIStrings::attribute_sparse, L"Sparse"},
        {&UIStrings::attribute_system, L"System"},
        {&UIStrings::attribute_temporary, L"Temporary"},
        {&UIStrings::attribute_virtual, L"Virtual"},
        {&UIStrings::attribute_not_content_indexed, L"Not content indexed"},
        {&UIStrings::attribute_archive, L"Archive"},
        {&UIStrings::browse_to_directory, L"Browse to directory"},
        {&UIStrings::new_from_parent_directory, L"New - from parent directory"},
        {&UIStrings::no_parent_directory, L"Parent directory doesn't exist here."},
        {&UIStrings::new_from_selection, L"New - from selection"},
        {&UIStrings::no_files_selected, L"No files selected."},
        {&UIStrings::increase_icons_size, L"Increase icons size"},
        {&UIStrings::decrease_icons_size, L"Decrease icons size"},
        {&UIStrings::icons_size_is_maximum, L"Icons size is set to maximum value"},
        {&UIStrings::icons_size_is_minimum, L"Icons size is set to minimum value"},
        {&UIStrings::copy_to_directory, L"Copy to directory"},
        {&UIStrings::move_to_directory, L"Move to directory"},
        {&UIStrings::copy, L"Copy"},
        {&UIStrings::move, L"Move"},
        {&UIStrings::cut, L"Cut"},
        {&UIStrings::paste, L"Paste"},
        {&UIStrings::paste_with_autorename, L"Paste copy"},
        {&UIStrings::paste_link, L"Paste NTFS link"},
        {&UIStrings::paste_shortcut, L"Paste shortcut"},
        {&UIStrings::run, L"Run"},
        {&UIStrings::run_with_parameters, L"Run with parameters"},
        {&UIStrings::run_in_console_with_parameters, L"Run in console with parameters"},
        {&UIStrings::properties, L"Properties"},
        {&UIStrings::command_line, L"Command line"},
        {&UIStrings::copy_stream_file_name, L"Copy stream file name"},
        {&UIStrings::error_creating_context_menu, L"Error creating context menu"},
        {&UIStrings::error_creating_file_list_to_drag, L"Error creating file list to drag"},
        {&UIStrings::new_tab, L"New tab"},
        {&UIStrings::detach, L"Detach"},
        {&UIStrings::delete_to_recycle_bin, L"Delete to Recycle Bin"},
        {&UIStrings::delete_, L"Delete"},
        {&UIStrings::ntfs_properties, L"NTFS properties"},
        {&UIStrings::ntfs_file_system_required, L"NTFS file system required."},
        {&UIStrings::no_parent_file_is_not_alone, L"Root directory is combined with other files."},
        {&UIStrings::file_for_operation_not_exist, L"File for operation does not exist."},
        {&UIStrings::should_single_directory, L"Files don't belong to one directory."},
        {&UIStrings::invoke_context_menu_failed, L"Execution of context menu command failed."},
        {&UIStrings::no_files_in_clipboard_for_copy, L"No files in Clipboard for Copy or Move operation."},
        {&UIStrings::no_comspec, L"Environment variable 'ComSpec' wasn't found."},
        {&UIStrings::error_forming_shortcut_name, L"Error forming shortcut name."},
        {&UIStrings::search_noun, L"Search"},
        {&UIStrings::start_search, L"Start search"},
        {&UIStrings::stop_search, L"Stop search"},
        {&UIStrings::add_location, L"Add location"},
        {&UIStrings::add_filter, L"Add filter"},
        {&UIStrings::file_name_masks, L"File name masks"},
        {&UIStrings::file_filters, L"File filters"},
        {&UIStrings::context, L"Context"},
        {&UIStrings::text_search, L"Text search"},
        {&UIStrings::error_connecting_to_text_search_engine, L"Error connecting to text search engine"},
        {&UIStrings::absolute_or_shell_path_required, L"Absolute or shell path required"},
        {&UIStrings::invalid_masks_expression, L"Invalid masks expression"},
        {&UIStrings::invalid_filter_expression, L"Invalid filter expression"},
        {&UIStrings::product_name, L"Zelk"},
        {&UIStrings::settings_menu, L"&Settings"},
        {&UIStrings::load_settings, L"Load settings"},
        {&UIStrings::close_all_tabs_question,
         L"All tabs and windows are going to be closed. Would you like to continue?"},
        {&UIStrings::invalid_file_name, L"Invalid file name."},
        {&UIStrings::path_does_not_exist, L"Path does not exist."},
        {&UIStrings::target_directory_is_file, L"Target directory doesn't exist - it's a file."},
        {&UIStrings::create_target_directory_question,
         L"Target directory doesn't exist. Would you like to create it?"},
        {&UIStrings::create_new_file, L"Create new file"},
        {&UIStrings::create, L"Create"},
        {&UIStrings::help_file_name, L"index.htm"},
        {&UIStrings::menu_file, L"&File"},
        {&UIStrings::menu_view, L"&View"},
        {&UIStrings::menu_open_directory, L"&Open directory..."},
        {&UIStrings::menu_parent_directory, L"&Parent directory"},
        {&UIStrings::menu_new_tab_from_parent_directory, L"New tab from p&arent directory"},
        {&UIStrings::menu_new_tab_from_selection, L"New tab from &selection"},
        {&UIStrings::menu_close_tab, L"&Close tab"},
        {&UIStrings::menu_history, L"H&istory"},
        {&UIStrings::menu_detach, L"&Detach list"},
        {&UIStrings::menu_open, L"Op&en"},
        {&UIStrings::menu_run, L"&Run"},
        {&UIStrings::menu_run_with_parameters, L"Run &with parameters..."},
        {&UIStrings::menu_run_in_console, L"Run in co&nsole"},
        {&UIStrings::menu_run_in_console_with_parameters, L"Run in console wi&th parameters..."},
        {&UIStrings::menu_copy_to_directory, L"Cop&y to directory..."},
        {&UIStrings::menu_move_to_directory, L"Mo&ve to directory..."},
        {&UIStrings::menu_rename, L"Rena&me"},
        {&UIStrings::menu_larger_icons, L"&Larger icons"},
        {&UIStrings::menu_smaller_icons, L"&Smaller icons"},
        {&UIStrings::menu_refresh, L"&Refresh"},
        {&UIStrings::menu_monitoring, L"&Monitor changes"},
        {&UIStrings::menu_monitoring_subdirectories, L"Monitor su&bdirectories"},
        {&UIStrings::menu_next_tab, L"&Next tab"},
        {&UIStrings::menu_previous_tab, L"&Previous tab"},
        {&UIStrings::open_directory, L"Open directory"},
        {&UIStrings::open, L"Open"},
        {&UIStrings::directory_removed, L"The directory was removed"},
    };
    // SCOPED_TRACE labels each failure with the expected text, so a failing row can be found
    // without an index.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The parentheses are needed because a call binds tighter than .*; the member pointer is
        // applied to strings and then called.
        EXPECT_EQ((strings.*c.accessor)(), c.text);
    }
}

TEST(UIStrings, TitleIsTheBracketedProductName) {
    // The prefix is "[" + product name + "] " with one space. The empty title keeps that trailing
    // space, so nothing is trimmed.
    EXPECT_EQ(UIStrings::make_title(L"Load settings"), L"[Zelk] Load settings");
    EXPECT_EQ(UIStrings::make_title(L""), L"[Zelk] ");
}

TEST(UIStrings, MissingKeyShowsItsBoxThenFailsACheck) {
    // Both handlers append to this one list, so the test can check that the box comes before the
    // check report.
    std::vector<std::string> events;
    testing::ContractRecorder recorder; // restores the failing report handler at the end
    // This handler only records the message, so the failed check is counted instead of ending the
    // test; the second argument is ignored.
    set_assertion_report_handler([&](const std::string& message, const std::string&) { events.push_back(message); });
    std::wstring caption;
    std::wstring text;
    const auto previous = set_error_box_handler([&](const std::wstring& c, const std::wstring& t) {
        caption = c;
        text = t;
        events.push_back("box");
    });

    // A one-entry table in the text form: key "Known" with value "Text".
    const UIStrings strings("Known=Text\n");
    // A missing key still returns a value, the empty string, after both reports have been made.
    EXPECT_EQ(strings.get(L"Unknown key"), L"");
    // rfind with start position 0 is a prefix test: only the bracketed product name at the start
    // of the caption is fixed.
    EXPECT_EQ(caption.rfind(L"[Zelk] ", 0), 0u) << caption;
    EXPECT_EQ(text, L"Resource string \"Unknown key\" not found.");
    // The box comes first, and then the report. The report message also begins with the bracketed
    // product name.
    EXPECT_EQ(events, (std::vector<std::string>{"box", "[Zelk] Impossible code path. Program terminated."}));
    // Keys match exactly: another case is another key.
    EXPECT_EQ(strings.get(L"known"), L"");
    // A second miss adds its own box and its own report: 2 + 2 = 4 events. A missing key is
    // reported on each lookup, not only on the first.
    EXPECT_EQ(events.size(), 4u);
    // The key is found when its case matches exactly, even after the failed lookups.
    EXPECT_EQ(strings.get(L"Known"), L"Text");
    set_error_box_handler(previous);
}

TEST(UIStrings, TableTextForm) {
    // The table starts with three bytes and a '#' line, then a blank line. None of these may
    // produce a key or spoil the next line.
    const UIStrings strings("\xEF\xBB\xBF# comment\r\n"
                            "\r\n"
                            "First=one\r\n"
                            "Format=%1% - %2%\n"
                            "Equals=a=b\n"
                            "Empty=\n"
                            "Wide=\xC3\xA4\xE4\xB8\xAD\n"
                            "Last=no line end");
    // Lines can end in CR LF or in LF alone; the CR is not kept in the value, so the text is "one"
    // and not "one\r".
    EXPECT_EQ(strings.get(L"First"), L"one");
    // Percent placeholders are stored as written; the table does no formatting while it loads.
    EXPECT_EQ(strings.get(L"Format"), L"%1% - %2%");
    // The line is split at the first '=' only, so the rest of the line, "a=b", is the value.
    EXPECT_EQ(strings.get(L"Equals"), L"a=b");
    // An empty value still defines its key. No recorder is installed here, so a lookup with no
    // report is what the test expects.
    EXPECT_EQ(strings.get(L"Empty"), L"");
    // UTF-8 bytes in the table text must come out as the wide characters given on the right.
    EXPECT_EQ(strings.get(L"Wide"), L"\u00E4\u4E2D");
    // The last line is read even though it has no line end.
    EXPECT_EQ(strings.get(L"Last"), L"no line end");
}

TEST(UIStrings, MalformedLinesAndRepeatedKeysFailAtLoading) {
    testing::ContractRecorder recorder;
    // Three bad lines: "no separator" has no '=', "=no key" has an empty key, and the second "A="
    // repeats a key. That gives 1 + 1 + 1 = 3 reports.
    const UIStrings strings("A=first\nno separator\n=no key\nA=second\n");
    // These reports carry the "Check failed" message, not the "Impossible code path" message of a
    // missing key at lookup time.
    EXPECT_EQ(recorder.messages(), std::vector<std::string>(3, "[Zelk] Check failed. Program terminated."));
    // A repeated key keeps its first value; the later line is reported and dropped.
    EXPECT_EQ(strings.get(L"A"), L"first");
}

TEST(ErrorBoxDeathTest, UnattendedRunWritesTheBoxToStandardError) {
    // Runs only when unattended_run() is true; otherwise the test is skipped with the stated
    // reason.
    if (!unattended_run())
        GTEST_SKIP() << "needs ZELK_UNATTENDED=1, as the test runner sets it";
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // In the child, the handler is cleared with {} so show_error_box takes its own path. The
    // fflush is needed because _Exit does not flush stdio buffers. Exit code 5 tells this path
    // apart from a crash, and the pattern expects the caption, a line break, then the text.
    EXPECT_EXIT(
        {
            set_error_box_handler({});
            show_error_box(L"[Zelk] Error", L"Resource string \"x\" not found.");
            std::fflush(stderr);
            std::_Exit(5);
        },
        ::testing::ExitedWithCode(5), "\\[Zelk\\] Error.*\n.*Resource string \"x\" not found\\.");
}

} // namespace
} // namespace zelk
