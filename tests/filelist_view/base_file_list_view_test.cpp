/*
 * Tests BaseFileListView, which ties together a list control, a host (the tab page), a directory
 * manager that lists on a worker thread, and shell commands. The fixture builds views over a
 * FakeListDirectoryManager whose shared State records the calls it receives. That State also
 * decides whether each job ends in time, fails at once or outlives its wait, and keeps the late
 * completion callbacks. Tests run those callbacks on a worker, and pump() then runs what the view
 * posted back to the UI thread. The host and command recorders collect tabs, tooltips, updates and
 * shell calls, and keys arrive through the fake rows' handlers.
 */
#include "filelist_view/base_file_list_view.h"
#include "filelist_view/list_commands.h"

#include <chrono>
#include <map>
#include <memory>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/string_helper.h"
#include "core/shell_exception.h"
#include "core/system_error.h"
#include "core/ui_strings.h"
#include "filelist_view/list_failure.h"
#include "filesystem/file_helper.h"
#include "tests/filelist_view/fake_list_directory_manager.h"
#include "tests/filelist_view/list_view_test_support.h"
#include "tests/support/contract_recorder.h"
#include "core/shell_exception.h"
#include "toolkit/drag_drop.h"
#include "tests/support/fake_list_view.h"
#include "toolkit/message_loop.h"
#include "toolkit/popup_menu.h"
#include "toolkit/data_object.h"
#include "toolkit/window.h"

namespace zelk {
namespace {

using testing::CreatedTab;
using testing::FakeListDirectoryManager;
using testing::Tooltip;
using Outcome = FakeListDirectoryManager::Outcome;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

AbsolutePath path(const wchar_t* text) {
    return AbsolutePath(text);
}

// The system text for an error code, as the view's warnings are expected to quote it.
std::wstring system_message(unsigned long code) {
    return system_error_text(code);
}

class BaseFileListViewTest : public ::testing::Test {
protected:
    BaseFileListViewTest() {
        control.ensure_handle();
        // Column 1 sorts by ColumnId(1001) and column 2 by ColumnId(2001); column 0, the name,
        // clears the sort.
        view_ref->columns = {ColumnId(1001), ColumnId(2001)};
        view_ref->icon_size = 16;
        // Row 0 maps to the parent of the current directory, or to the directory itself at a root.
        // Every other row maps to the current directory. Tests override this where rows must name
        // files.
        state->row_path = [this](int row) {
            const auto current = list->get_current_directory();
            if (row == 0)
                return current.is_root() ? current : current.get_directory();
            return current;
        };
    }

    // Builds a view at `where` over the fixture's shared saved view, rows, control and state, then
    // replaces three hooks. Held keys come from held_key and second_held_key. Only the path stored
    // in `junction` counts as a system junction. No shortcut resolves to a directory.
    std::unique_ptr<BaseFileListView> make(const AbsolutePath& where, BaseFileListView::Options options = {}) {
        auto made = std::make_unique<BaseFileListView>(
            view_ref, *view_ref, where, host, strings,
            ListSettingsSource{[] { return PriorityGroups(); }, [] { return PicturesToIconInfo(); }}, rows, control,
            FakeListDirectoryManager::factory(state), commands.services(), options);
        made->is_key_down = [this](int key) { return key == held_key || key == second_held_key; };
        made->system_junction_target = [this](const AbsolutePath& p) -> std::optional<AbsolutePath> {
            if (junction && p == junction->first)
                return junction->second;
            return std::nullopt;
        };
        made->resolve_shortcut_directory = [](const AbsolutePath&) { return std::optional<AbsolutePath>(); };
        return made;
    }

    // A list over `directory` with the rows ".", "." and "old.txt", whose renames the
    // shell's rename only logs.
    void list_renaming_through_the_log(const AbsolutePath& directory) {
        auto services = commands.services();
        // Renames are only logged, so tests can check the exact from and to paths without touching
        // the disk.
        services.rename_file = [this](const AbsolutePath& from, const AbsolutePath& to) {
            commands.log.push_back(L"rename " + from.get_path() + L" to " + to.get_path());
        };
        list = std::make_unique<BaseFileListView>(
            view_ref, *view_ref, directory, host, strings,
            ListSettingsSource{[] { return PriorityGroups(); }, [] { return PicturesToIconInfo(); }}, rows, control,
            FakeListDirectoryManager::factory(state), services, BaseFileListView::Options{});
        // Rows 0 and 1 are the special "." rows and map to the directory itself; row 2 is old.txt.
        state->row_path = [directory](int row) {
            return row < 2 ? directory : directory.combine(FileName(L"old.txt"));
        };
        for (int i = 0; i < 3; ++i)
            rows.insert_row(i, ui::ListRow{i == 2 ? L"old.txt" : L"."});
    }

    // Runs the posted calls.
    static void pump() { ui::pump_pending_messages(); }

    UIStrings strings;
    ui::Window control;
    ui::FakeListView rows;
    testing::RecordingHost host;
    testing::RecordedCommands commands;
    // Shared with every manager the factory makes. A test can set the next outcome before a view
    // exists and read the calls of managers built later.
    std::shared_ptr<FakeListDirectoryManager::State> state = std::make_shared<FakeListDirectoryManager::State>();
    // The saved view handed to each list. Comparing the list's reference with it shows whether a
    // view change stuck.
    std::shared_ptr<PresentationParameters> view_ref = std::make_shared<PresentationParameters>();
    // When set, its first path is reported as a system junction whose target is the second.
    std::optional<std::pair<AbsolutePath, AbsolutePath>> junction;
    // Virtual-key codes that is_key_down reports as held; 0 means none.
    int held_key = 0;
    int second_held_key = 0;
    std::unique_ptr<BaseFileListView> list;
};

TEST_F(BaseFileListViewTest, ConstructionHandsTheManagerItsValuesAndSelectsTheFileAfterTheListing) {
    list = make(path(L"C:\\a"), {.monitoring = false, .fixed = true, .file_to_select = path(L"C:\\a\\x.txt")});
    // The manager's arguments reflect the options and the fixture: the path, no change monitoring,
    // no subdirectory tracking, the shared view's values and the fake rows.
    ASSERT_TRUE(state->args);
    EXPECT_EQ(state->args->path, path(L"C:\\a"));
    EXPECT_FALSE(state->args->monitor_changes);
    EXPECT_FALSE(state->args->track_subdirectories);
    EXPECT_EQ(state->args->view, *view_ref);
    EXPECT_EQ(state->args->list, &rows);
    // The file to select is asked of the manager once, after the first listing.
    EXPECT_THAT(state->selection_requests, ElementsAre(path(L"C:\\a\\x.txt")));
    EXPECT_TRUE(list->is_fixed());
    EXPECT_FALSE(list->get_monitoring());
    EXPECT_EQ(list->get_presentation_parameters_ref(), view_ref);
}

TEST_F(BaseFileListViewTest, AFirstListingFailingInTimeLeavesTheConstructorWithItsMessageOnly) {
    // With fail_now the first listing throws within the wait. The constructor rethrows it as an
    // ApplicationFailure carrying only the system text for code 5.
    state->next = Outcome::fail_now;
    try {
        make(path(L"C:\\a"));
        FAIL() << "no failure";
    } catch (const ApplicationFailure& failure) {
        EXPECT_EQ(failure.message(), system_message(5));
    }
    // Nothing of the failed list stays attached to the host or the control.
    EXPECT_FALSE(host.got_selection);
    EXPECT_FALSE(rows.on_key_down);
}

TEST_F(BaseFileListViewTest, LateFirstListingOutcomesReachTheHostOnTheUiThread) {
    // time_out makes the first listing outlive its wait, so the view is built in the waiting
    // state.
    state->next = Outcome::time_out;
    list = make(path(L"C:\\a"));
    EXPECT_TRUE(list->is_waiting());
    state->waiting = false;
    FakeListDirectoryManager::on_worker([&] { state->args->init_completed(nullptr); });
    EXPECT_EQ(host.updates, 0); // posted, not run on the worker
    pump();
    EXPECT_EQ(host.updates, 1);

    // A late failure is also posted first, and after pump it shows up as exactly one host failure.
    FakeListDirectoryManager::on_worker(
        [&] { state->args->init_completed(std::make_exception_ptr(SystemError(3))); });
    EXPECT_THAT(host.failures, IsEmpty());
    pump();
    ASSERT_EQ(host.failures.size(), 1u);
}

// The monitor stopped following the directory (deleted, renamed): a warning at the list,
// on the UI thread, naming the directory; F5 asks the manager to list again (the manager
// restarts the watch there).
TEST_F(BaseFileListViewTest, AWatchThatEndedIsAWarningAtTheListAndRefreshListsAgain) {
    list = make(path(L"C:\\a"));
    // The view must have given the manager a watch_failed callback, which the worker calls.
    ASSERT_TRUE(state->args->watch_failed);
    FakeListDirectoryManager::on_worker(
        [&] { state->args->watch_failed(std::make_exception_ptr(SystemError(5)), path(L"C:\\a")); });
    EXPECT_THAT(host.tooltips, IsEmpty()); // posted, not shown on the worker
    pump();
    EXPECT_THAT(host.tooltips, ElementsAre(Tooltip{L"warning", L"Changes no longer shown - refresh to list again",
                                                   L"C:\\a - " + system_message(5) + L"."}));
    state->calls.clear();
    rows.on_key_down(VK_F5);
    EXPECT_THAT(state->calls, Contains(L"refresh"));
}

// The tab page closes the tab on a failed first listing; it must do so by a post,
// since the list's own posted call is still running.
TEST_F(BaseFileListViewTest, AHostClosingTheListOnALateFailureDefersTheClose) {
    state->next = Outcome::time_out;
    list = make(path(L"C:\\a"));
    bool closed = false;
    // The host reacts to the late failed listing by posting a further call that closes and
    // destroys the view, instead of doing so inside the list's own running call.
    host.on_waiting_failed = [&] {
        control.post([&] {
            list->close();
            list.reset();
            closed = true;
        });
    };
    FakeListDirectoryManager::on_worker(
        [&] { state->args->init_completed(std::make_exception_ptr(SystemError(3))); });
    // Pumps until the deferred close has run, giving up after five seconds. Destroying the view
    // destroyed the manager too.
    EXPECT_TRUE(ui::pump_messages_until([&] { return closed; }, std::chrono::seconds(5)));
    EXPECT_TRUE(state->destroyed);
    EXPECT_EQ(host.failures.size(), 1u);
}

TEST_F(BaseFileListViewTest, ChangingDirectoryInPlace) {
    list = make(path(L"C:\\a"));
    std::vector<std::wstring> browsed;
    list->browse = [&](const std::wstring& p) { browsed.push_back(p); };

    // In time.
    list->change_directory(path(L"C:\\b"));
    EXPECT_EQ(list->get_current_directory(), path(L"C:\\b"));
    EXPECT_THAT(browsed, ElementsAre(L"C:\\b"));
    EXPECT_EQ(host.updates, 1);

    // Failing at once: the list stays where it was.
    state->next = Outcome::fail_now;
    list->change_directory(path(L"C:\\locked"));
    EXPECT_EQ(list->get_current_directory(), path(L"C:\\b"));
    EXPECT_THAT(browsed, ElementsAre(L"C:\\b"));
    EXPECT_EQ(host.updates, 1);
    EXPECT_THAT(host.tooltips, ElementsAre(Tooltip{L"warning", L"Browse to directory", system_message(5)}));
    // The failed change still reached the manager, as its third recorded call.
    EXPECT_THAT(state->calls, ElementsAre(L"init C:\\a", L"change_directory C:\\b", L"change_directory C:\\locked"));
}

TEST_F(BaseFileListViewTest, ALateChangeFailureRestoresThePathTheManagerListedAgain) {
    list = make(path(L"C:\\a"));
    std::vector<std::wstring> browsed;
    list->browse = [&](const std::wstring& p) { browsed.push_back(p); };
    state->next = Outcome::time_out;
    // The change to a network share outlives the wait, and the view already shows the new path in
    // the waiting state.
    list->change_directory(path(L"\\\\slow\\share"));
    // After the wait: the new path with the waiting image.
    EXPECT_EQ(list->get_current_directory(), path(L"\\\\slow\\share"));
    EXPECT_TRUE(list->is_waiting());
    EXPECT_EQ(host.updates, 1);

    state->waiting = false;
    // The failure comes with the path the manager listed again. The view adopts that path, browses
    // to it, updates the host and warns.
    FakeListDirectoryManager::on_worker(
        [&] { state->pending_change(std::make_exception_ptr(SystemError(53)), path(L"C:\\a")); });
    pump();
    EXPECT_EQ(list->get_current_directory(), path(L"C:\\a"));
    EXPECT_THAT(browsed, ElementsAre(L"\\\\slow\\share", L"C:\\a"));
    EXPECT_EQ(host.updates, 2);
    EXPECT_THAT(host.tooltips, ElementsAre(Tooltip{L"warning", L"Browse to directory", system_message(53)}));

    // A late success only updates the host.
    list->change_directory(path(L"C:\\c"));
    FakeListDirectoryManager::on_worker([&] { state->pending_change(nullptr, path(L"C:\\c")); });
    pump();
    EXPECT_EQ(list->get_current_directory(), path(L"C:\\c"));
    EXPECT_EQ(host.updates, 4);
}

TEST_F(BaseFileListViewTest, OutcomesArrivingAfterCloseDoNothing) {
    state->next = Outcome::time_out;
    list = make(path(L"C:\\a"));
    list->change_directory(path(L"C:\\b"));
    const auto updates = host.updates;
    // The test keeps its own copy of the late completion so it can still run after the view
    // closes.
    auto pending = state->pending_change;
    // Posted before the close, run after it.
    FakeListDirectoryManager::on_worker([&] { pending(std::make_exception_ptr(SystemError(2)), path(L"C:\\a")); });
    // Close destroys the manager. The outcome already posted runs on pump and must change nothing:
    // not the path, the updates or the tooltips.
    list->close();
    EXPECT_TRUE(state->destroyed);
    pump();
    EXPECT_EQ(list->get_current_directory(), path(L"C:\\b"));
    EXPECT_EQ(host.updates, updates);
    EXPECT_THAT(host.tooltips, IsEmpty());

    // And posted calls not run when the list goes are dropped.
    FakeListDirectoryManager::on_worker([&] { state->args->init_completed(nullptr); });
    list.reset();
    pump();
    EXPECT_EQ(host.updates, updates);
}

TEST_F(BaseFileListViewTest, AFixedListOpensNewTabsSelectingTheDirectoryItCameFrom) {
    list = make(path(L"C:\\a\\b"), {.fixed = true});
    // A fixed view never moves. Each move opens an unfixed tab with the same saved view. Moving to
    // an ancestor selects the view's own C:\a\b, even from C:\, where it is not a direct child;
    // moving down selects nothing.
    list->change_directory(path(L"C:\\a"));
    list->change_directory(path(L"C:\\"));
    list->change_directory(path(L"C:\\a\\b\\c"));
    list->browse_to_parent();
    ASSERT_EQ(host.tabs.size(), 4u);
    const std::pair<std::wstring, std::optional<std::wstring>> expected[] = {
        {L"C:\\a", L"C:\\a\\b"}, {L"C:\\", L"C:\\a\\b"}, {L"C:\\a\\b\\c", std::nullopt}, {L"C:\\a", L"C:\\a\\b"}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(host.tabs[i].path, expected[i].first);
        EXPECT_EQ(host.tabs[i].file_to_select, expected[i].second);
        EXPECT_FALSE(host.tabs[i].fixed);
        EXPECT_EQ(host.tabs[i].view_ref, view_ref);
    }
    EXPECT_EQ(list->get_current_directory(), path(L"C:\\a\\b"));
    // The manager only ever saw the first listing.
    EXPECT_THAT(state->calls, ElementsAre(L"init C:\\a\\b"));
}

TEST_F(BaseFileListViewTest, AHiddenSystemJunctionOpensItsTargetInANewTab) {
    // C:\Documents and Settings is reported as a junction to C:\Users. Changing into it opens the
    // target in a tab and leaves the view and the manager where they were.
    junction.emplace(path(L"C:\\Documents and Settings"), path(L"C:\\Users"));
    list = make(path(L"C:\\"));
    list->change_directory(path(L"C:\\Documents and Settings"));
    ASSERT_EQ(host.tabs.size(), 1u);
    EXPECT_EQ(host.tabs[0].path, L"C:\\Users");
    EXPECT_EQ(list->get_current_directory(), path(L"C:\\"));
    EXPECT_THAT(state->calls, ElementsAre(L"init C:\\"));
}

TEST_F(BaseFileListViewTest, ParentDirectoryCommandsAtARootAndBelow) {
    list = make(path(L"C:\\"));
    // At a root, browsing to the parent is silently ignored, while a tab from the parent warns
    // instead.
    list->browse_to_parent();
    list->new_tab_from_parent_directory();
    EXPECT_THAT(state->calls, ElementsAre(L"init C:\\"));
    EXPECT_THAT(host.tabs, IsEmpty());
    EXPECT_THAT(host.tooltips, ElementsAre(Tooltip{L"warning", L"New - from parent directory",
                                                   L"Parent directory doesn't exist here."}));

    list->change_directory(path(L"C:\\a"));
    list->new_tab_from_parent_directory();
    ASSERT_EQ(host.tabs.size(), 1u);
    EXPECT_EQ(host.tabs[0].path, L"C:\\");
    EXPECT_EQ(host.tabs[0].file_to_select, L"C:\\a");
    list->browse_to_parent();
    EXPECT_EQ(list->get_current_directory(), path(L"C:\\"));
}

TEST_F(BaseFileListViewTest, NewTabsFromTheSelection) {
    testing::TempDirectory temp;
    const auto file = temp.make_file(L"file.txt");
    const auto directory = temp.make_directory(L"dir");
    const auto gone = temp.path().combine(FileName(L"gone"));
    list = make(temp.path());

    // With nothing selected, the only effect is a warning.
    list->new_tab_from_selection();
    EXPECT_THAT(host.tooltips, ElementsAre(Tooltip{L"warning", L"New - from selection", L"No files selected."}));

    host.tooltips.clear();
    // Four entries, four outcomes. A file opens its directory with the file selected. A directory
    // opens itself. The parent opens the parent. The missing path gives one warning naming it with
    // its system text, ending in a single full stop.
    state->selected = {file, gone, directory, temp.path().get_directory()};
    list->new_tab_from_selection();
    ASSERT_EQ(host.tabs.size(), 3u);
    EXPECT_EQ(host.tabs[0].path, temp.path().get_path());
    EXPECT_EQ(host.tabs[0].file_to_select, file.get_path());
    EXPECT_EQ(host.tabs[1].path, directory.get_path());
    EXPECT_EQ(host.tabs[2].path, temp.path().get_directory().get_path());
    ASSERT_EQ(host.tooltips.size(), 1u);
    EXPECT_EQ(host.tooltips[0].title, L"New - from selection");
    EXPECT_EQ(host.tooltips[0].text, gone.get_path() + L" - " + system_message(2) + L".");
    EXPECT_FALSE(host.tooltips[0].text.ends_with(L".."));
}

// The manager's jobs may fail within the wait; the list reports it and keeps its
// values (the rows still show them).
TEST_F(BaseFileListViewTest, FailingRefreshAndViewCommandsWarnWithTheirNames) {
    list = make(path(L"C:\\a"));
    auto other_view = std::make_shared<PresentationParameters>();
    other_view->icon_size = 48;
    struct Case {
        const wchar_t* title;
        std::function<void()> command;
    };
    // change_view_mode and update_presentation_parameters both report under "Change view", and a
    // column click reports under "Sort".
    const Case cases[] = {
        {L"Refresh", [&] { list->refresh_tab(); }},
        {L"Change view", [&] { list->change_view_mode(other_view); }},
        {L"Change view", [&] { list->update_presentation_parameters(*other_view); }},
        {L"Increase icons size", [&] { list->increase_icons_size(); }},
        {L"Sort", [&] { list->column_click_handler(2); }},
    };
    state->next = Outcome::fail_now;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        host.tooltips.clear();
        c.command();
        EXPECT_THAT(host.tooltips, ElementsAre(Tooltip{L"warning", c.title, system_message(5)}));
        EXPECT_EQ(list->get_presentation_parameters(), *view_ref);
        EXPECT_EQ(list->get_presentation_parameters_ref(), view_ref);
    }
    // decrease at 16 is an end, not a failure.
    list->decrease_icons_size();
    // 16 is the smallest icon size, so decreasing only gives an info tooltip.
    EXPECT_EQ(host.tooltips.back(),
              (Tooltip{L"info", L"Decrease icons size", L"Icons size is set to minimum value"}));
}

TEST_F(BaseFileListViewTest, ViewCommandsAndTheirLateCompletions) {
    list = make(path(L"C:\\a"));
    auto other_view = std::make_shared<PresentationParameters>();
    other_view->icon_size = 48;
    // Choosing a saved view replaces the list's reference, gives its values to the manager and
    // updates the host once.
    list->change_view_mode(other_view);
    EXPECT_EQ(list->get_presentation_parameters_ref(), other_view);
    EXPECT_EQ(state->view->icon_size, 48u);
    EXPECT_EQ(host.updates, 1);

    // Edited values and icon steps keep the saved view and do not update the host.
    list->increase_icons_size();
    // The step from 48 goes to 64 in the manager and in the list's values, while the chosen saved
    // view keeps 48.
    EXPECT_EQ(state->view->icon_size, 64u);
    EXPECT_EQ(list->get_presentation_parameters().icon_size, 64u);
    EXPECT_EQ(other_view->icon_size, 48u);
    EXPECT_EQ(list->get_presentation_parameters_ref(), other_view);
    EXPECT_EQ(host.updates, 1);

    // A job outliving its wait updates the host when it ends.
    state->next = Outcome::time_out;
    // A refresh that outlives its wait counts one update now and one more once its completion is
    // pumped.
    list->refresh_tab();
    EXPECT_EQ(host.updates, 2);
    FakeListDirectoryManager::on_worker([&] { state->pending(); });
    pump();
    EXPECT_EQ(host.updates, 3);

    state->next = Outcome::done;
    auto big = *other_view;
    big.icon_size = 256;
    // 256 is the largest icon size, so increasing from it only gives an info tooltip and leaves
    // 256.
    list->update_presentation_parameters(big);
    host.tooltips.clear();
    list->increase_icons_size();
    EXPECT_THAT(host.tooltips,
                ElementsAre(Tooltip{L"info", L"Increase icons size", L"Icons size is set to maximum value"}));
    EXPECT_EQ(state->view->icon_size, 256u);

    // New file groups re-sort without a listing; new picture rules list again.
    state->calls.clear();
    list->update_file_groups_info();
    list->update_pictures_icons_info();
    EXPECT_THAT(state->calls, ElementsAre(L"update_priorities", L"update_pictures_info", L"refresh"));
}

// A view change that outlives its wait and then fails: the worker keeps the view the rows
// show, and so does the list (its icon steps and saved view start from it), unless the user
// changed the view again meanwhile.
TEST_F(BaseFileListViewTest, AViewChangeFailingAfterTheWaitRestoresTheViewTheRowsShow) {
    auto other_view = std::make_shared<PresentationParameters>();
    other_view->icon_size = 48;
    struct Case {
        const char* name;
        std::function<void()> command;
        // Another change after it, which ends in time.
        bool changed_again;
        bool fails;
        unsigned icon_size;
        bool saved_view_is_other;
    };
    // After a late failure, the view falls back to the values the rows show: icon size 16 and the
    // original saved view. A late success keeps 48 and the other view. A failure after a further
    // icon step keeps that step's 64 and the other view.
    const std::vector<Case> cases = {
        {"a view chosen, failing", [&] { list->change_view_mode(other_view); }, false, true, 16, false},
        {"an icon step, failing", [&] { list->increase_icons_size(); }, false, true, 16, false},
        {"a view chosen, ending well", [&] { list->change_view_mode(other_view); }, false, false, 48, true},
        {"a view chosen, failing after another change", [&] { list->change_view_mode(other_view); }, true, true, 64,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        list = make(path(L"C:\\a"));
        state->next = Outcome::time_out;
        c.command();
        // Takes the late completion out of the state, so the test alone runs it, exactly once.
        const auto late = std::exchange(state->pending_view, nullptr);
        ASSERT_TRUE(late);
        state->next = Outcome::done;
        if (c.changed_again)
            list->increase_icons_size();
        host.tooltips.clear();
        const auto updates = host.updates;
        FakeListDirectoryManager::on_worker(
            [&] { late(c.fails ? std::make_exception_ptr(SystemError(5)) : std::exception_ptr()); });
        pump();
        EXPECT_EQ(list->get_presentation_parameters().icon_size, c.icon_size);
        EXPECT_EQ(list->get_presentation_parameters_ref(), c.saved_view_is_other ? other_view : view_ref);
        if (c.fails)
            EXPECT_EQ(host.tooltips.size(), 1u);
        else
            EXPECT_TRUE(host.tooltips.empty());
        // Each late outcome, failing or not, gives exactly one host update.
        EXPECT_EQ(host.updates, updates + 1);
        state->waiting = false;
        list->close();
    }
}

TEST_F(BaseFileListViewTest, ColumnClicksChangeTheSortColumnOrItsDirection) {
    list = make(path(L"C:\\a"));
    const auto sort = [&] { return list->get_presentation_parameters().sort_column; };
    const auto ascending = [&] { return list->get_presentation_parameters().ascending_column_sorting; };

    // With no sort set, a click on column 0 does nothing, so the manager still has only the first
    // listing.
    list->column_click_handler(0); // name column, no sort column: nothing
    EXPECT_THAT(state->calls, ElementsAre(L"init C:\\a"));
    // A new sort column starts ascending, and a second click flips it to descending. Switching
    // columns keeps the direction, and column 0 clears the sort.
    list->column_click_handler(2);
    EXPECT_EQ(sort(), ColumnId(2001));
    EXPECT_TRUE(ascending());
    list->column_click_handler(2);
    EXPECT_EQ(sort(), ColumnId(2001));
    EXPECT_FALSE(ascending());
    list->column_click_handler(1);
    EXPECT_EQ(sort(), ColumnId(1001));
    EXPECT_FALSE(ascending());
    list->column_click_handler(0);
    EXPECT_EQ(sort(), std::nullopt);
    EXPECT_EQ(state->view, list->get_presentation_parameters());
    // Four sort changes reached the manager after init, and sorting never updated the host.
    EXPECT_EQ(state->calls.size(), 5u);
    EXPECT_EQ(host.updates, 0);
}

TEST_F(BaseFileListViewTest, MonitoringFollowsTheTabSelectionAndTheUserSwitch) {
    list = make(path(L"C:\\a"));
    // Losing and regaining the tab selection turns monitoring off and on. Once the user switch is
    // off, regaining the selection no longer turns it on.
    host.lost_selection();
    host.got_selection();
    list->set_monitoring(false);
    host.lost_selection();
    host.got_selection();
    EXPECT_THAT(state->monitoring_modes, ElementsAre(false, true, false, false, false));
    // Only the user switches count as host updates; selection changes don't.
    EXPECT_EQ(host.updates, 1);
    list->set_monitoring_subdirectories(true);
    EXPECT_TRUE(list->get_monitoring_subdirectories());
    EXPECT_EQ(state->calls.back(), L"track_subdirectories on");
    EXPECT_EQ(host.updates, 2);

    list->close();
    // After close, the host's selection events reach nothing.
    host.got_selection(); // after the close: nothing
    EXPECT_EQ(state->monitoring_modes.size(), 5u);
}

// The key map through the list's key handler: each key with its modifiers runs one
// command of the list, or goes to the host as the window's command.
TEST_F(BaseFileListViewTest, KeyMapRunsEachKeysCommand) {
    struct Case {
        const char* keys;
        WORD key;
        int modifier1, modifier2;
        std::wstring effect;
    };
    const Case cases[] = {
        {"Enter", VK_RETURN, 0, 0, L"change_directory C:\\"},
        {"Ctrl+Enter", VK_RETURN, VK_CONTROL, 0, L"console C:\\a\\b\\f.txt in C:\\a\\b with "},
        {"Shift+Enter", VK_RETURN, VK_SHIFT, 0, L"ask f.txt / Run with parameters"},
        {"Ctrl+Shift+Enter", VK_RETURN, VK_CONTROL, VK_SHIFT, L"ask f.txt / Run in console with parameters"},
        {"F2", VK_F2, 0, 0, L"updates off"},
        {"F5", VK_F5, 0, 0, L"refresh"},
        {"Backspace", VK_BACK, 0, 0, L"change_directory C:\\a"},
        {"Ctrl+Backspace", VK_BACK, VK_CONTROL, 0, L"tab C:\\a"},
        {"Ctrl+D", 'D', VK_CONTROL, 0, L"tab C:\\"},
        {"Ctrl+Shift+C", 'C', VK_CONTROL, VK_SHIFT, L"pick C:\\a\\b / Copy to directory / Copy / copy"},
        {"Ctrl+Shift+X", 'X', VK_CONTROL, VK_SHIFT, L"pick C:\\a\\b / Move to directory / Move / cut"},
        {"Ctrl+plus", VK_OEM_PLUS, VK_CONTROL, 0, L"change_view_mode"},
        {"Ctrl+numpad plus", VK_ADD, VK_CONTROL, 0, L"change_view_mode"},
        {"Ctrl+minus", VK_OEM_MINUS, VK_CONTROL, 0, L"info Decrease icons size"},
        {"Ctrl+L", 'L', VK_CONTROL, 0, L"host open_directory"},
        {"Ctrl+W", 'W', VK_CONTROL, 0, L"host close_tab"},
        {"Ctrl+Tab", VK_TAB, VK_CONTROL, 0, L"host next_tab"},
        {"Ctrl+PgDn", VK_NEXT, VK_CONTROL, 0, L"host next_tab"},
        {"Ctrl+Shift+Tab", VK_TAB, VK_CONTROL, VK_SHIFT, L"host previous_tab"},
        {"Ctrl+PgUp", VK_PRIOR, VK_CONTROL, 0, L"host previous_tab"},
        {"Ctrl+Alt+D", 'D', VK_CONTROL, VK_MENU, L""},
        {"D", 'D', 0, 0, L""},
        {"Shift+Backspace", VK_BACK, VK_SHIFT, 0, L""},
    };
    const std::map<ListCommand, std::wstring> host_names{{ListCommand::open_directory, L"open_directory"},
                                                         {ListCommand::close_tab, L"close_tab"},
                                                         {ListCommand::next_tab, L"next_tab"},
                                                         {ListCommand::previous_tab, L"previous_tab"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        *state = {};
        state->row_path = [](int row) { return row < 2 ? path(L"C:\\a") : path(L"C:\\a\\b\\f.txt"); };
        state->selected = {path(L"C:\\")};
        state->focused = path(L"C:\\a\\b\\f.txt");
        host = {};
        commands.log.clear();
        list = make(path(L"C:\\a\\b"));
        list->rename_entry = [](const AbsolutePath&, const AbsolutePath&) {};
        state->calls.clear();
        rows.remove_all_rows();
        for (int i = 0; i < 3; ++i)
            rows.insert_row(i, ui::ListRow{i == 2 ? L"f.txt" : L"."});
        rows.set_focused(2);
        view_ref->icon_size = 16;
        held_key = c.modifier1;
        second_held_key = c.modifier2;

        rows.on_key_down(c.key);

        // All recorded effects are gathered in one list. Each key may give at most one, and the
        // first must match, with empty meaning none.
        std::vector<std::wstring> effects = state->calls;
        for (bool on : state->updates_modes)
            effects.push_back(on ? L"updates on" : L"updates off");
        effects.insert(effects.end(), commands.log.begin(), commands.log.end());
        for (const auto& tab : host.tabs)
            effects.push_back(L"tab " + tab.path);
        for (const auto& tip : host.tooltips)
            effects.push_back(tip.kind + L" " + tip.title);
        for (ListCommand command : host.commands)
            effects.push_back(L"host " + host_names.at(command));
        EXPECT_EQ(effects.empty() ? L"" : effects.front(), c.effect);
        EXPECT_LE(effects.size(), 1u);
        held_key = second_held_key = 0;
        list.reset();
    }
}

TEST(ListKeyMap, EveryKeyAndModifiersHaveOneCommandAndMenusShowTheFirstKey) {
    std::set<std::pair<WORD, unsigned>> seen;
    // No key and modifier pair appears twice, and find_key_command maps each pair back to its own
    // command.
    for (const KeyBinding& binding : list_key_map()) {
        EXPECT_TRUE(seen.insert({binding.key, binding.modifiers}).second) << "key " << binding.key << " twice";
        EXPECT_EQ(find_key_command(binding.key, binding.modifiers), binding.command);
    }
    // Menus show a command's first binding. Copy is bound to both Ctrl+C and Ctrl+Insert, and its
    // text is Ctrl+C; a command with no key has empty text.
    EXPECT_EQ(shortcut_text(ListCommand::copy_to_directory), L"Ctrl+Shift+C");
    EXPECT_EQ(shortcut_text(ListCommand::open), L"Enter");
    EXPECT_EQ(shortcut_text(ListCommand::rename), L"F2");
    EXPECT_EQ(shortcut_text(ListCommand::increase_icons_size), L"Ctrl++");
    EXPECT_EQ(shortcut_text(ListCommand::next_tab), L"Ctrl+Tab");
    EXPECT_EQ(shortcut_text(ListCommand::run), L"");
    EXPECT_EQ(shortcut_text(ListCommand::copy), L"Ctrl+C");
    EXPECT_EQ(shortcut_text(ListCommand::paste), L"Ctrl+V");
    EXPECT_EQ(shortcut_text(ListCommand::delete_completely), L"Shift+Del");
    EXPECT_EQ(shortcut_text(ListCommand::properties), L"Alt+Enter");
}

TEST_F(BaseFileListViewTest, TheSelectionsKeysRunItsCommands) {
    list = make(path(L"C:\\a"));
    unsigned held = 0;
    // Replaces the fixture's key hook with one that reads the ctrl, shift and alt bits of `held`.
    list->is_key_down = [&](int key) {
        return (key == VK_CONTROL && (held & ctrl)) || (key == VK_SHIFT && (held & shift)) ||
               (key == VK_MENU && (held & alt));
    };
    state->selected = {path(L"C:\\a\\x.txt")};
    struct Case {
        WORD key;
        unsigned modifiers;
        std::wstring line;
    };
    // Ctrl+Insert copies like Ctrl+C, and Shift+Insert pastes like Ctrl+V. Ctrl+Shift+V pastes
    // with renaming. Delete recycles, while Shift+Delete deletes.
    const Case cases[] = {
        {'C', ctrl, L"clipboard 1: C:\\a\\x.txt"},
        {VK_INSERT, ctrl, L"clipboard 1: C:\\a\\x.txt"},
        {'X', ctrl, L"clipboard 2: C:\\a\\x.txt"},
        {'V', ctrl, L"paste clipboard to C:\\a"},
        {VK_INSERT, shift, L"paste clipboard to C:\\a"},
        {'V', ctrl | shift, L"paste clipboard to C:\\a renaming"},
        {VK_DELETE, no_modifiers, L"recycle: C:\\a\\x.txt"},
        {VK_DELETE, shift, L"delete: C:\\a\\x.txt"},
        {VK_RETURN, alt, L"properties: C:\\a\\x.txt"},
        {'N', ctrl | shift, L"ask name / New directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        commands.log.clear();
        held = c.modifiers;
        rows.on_key_down(c.key);
        EXPECT_THAT(commands.log, ElementsAre(c.line));
    }
}

TEST_F(BaseFileListViewTest, InPlaceRenameHoldsDirectoryUpdatesBackUntilTheEditEnds) {
    testing::TempDirectory temp;
    temp.make_file(L"old.txt");
    list = make(temp.path());
    state->row_path = [&](int row) { return row < 2 ? temp.path() : temp.path().combine(FileName(L"old.txt")); };
    std::vector<std::pair<std::wstring, std::wstring>> renames;
    list->rename_entry = [&](const AbsolutePath& from, const AbsolutePath& to) {
        renames.emplace_back(from.get_path(), to.get_path());
        if (to.get_file_name().get_name() == L"locked")
            throw_system_error(5);
    };
    for (int i = 0; i < 3; ++i)
        rows.insert_row(i, ui::ListRow{i == 2 ? L"old.txt" : L"."});

    // The special rows are not renamed.
    rows.set_focused(1);
    list->rename_focused_item();
    EXPECT_FALSE(rows.editing_row);
    EXPECT_THAT(state->updates_modes, IsEmpty());

    // Renaming row 2 stops the manager's updates until the edit ends. Keys are ignored meanwhile,
    // so Backspace doesn't leave the directory.
    rows.set_focused(2);
    list->rename_focused_item();
    EXPECT_EQ(rows.editing_row, 2);
    EXPECT_TRUE(list->is_item_rename_in_progress());
    EXPECT_THAT(state->updates_modes, ElementsAre(false));
    rows.on_key_down(VK_BACK); // keys do nothing meanwhile
    EXPECT_EQ(list->get_current_directory(), temp.path());
    EXPECT_TRUE(rows.finish_label_edit(L"new.txt"));
    EXPECT_THAT(state->updates_modes, ElementsAre(false, true));
    EXPECT_FALSE(list->is_item_rename_in_progress());

    // A refused rename keeps the old text; a cancelled one renames nothing.
    list->rename_focused_item();
    // The hook throws for "locked", so the edit is refused with a Rename warning. The cancelled
    // edit never calls the hook, leaving two renames.
    EXPECT_FALSE(rows.finish_label_edit(L"locked"));
    EXPECT_THAT(host.tooltips, ElementsAre(Tooltip{L"warning", L"Rename", system_message(5)}));
    list->rename_focused_item();
    EXPECT_FALSE(rows.finish_label_edit(std::nullopt));
    EXPECT_EQ(renames.size(), 2u);
    EXPECT_EQ(renames[0].second, temp.path().combine(FileName(L"new.txt")).get_path());
    // Each of the three edits turned updates off and then back on.
    EXPECT_THAT(state->updates_modes, ElementsAre(false, true, false, true, false, true));

    // An edit whose row goes under it (a change that came before the updates stopped) ends,
    // cancelled: the updates come again and another rename can start.
    list->rename_focused_item();
    rows.remove_row(2);
    EXPECT_FALSE(list->is_item_rename_in_progress());
    EXPECT_EQ(renames.size(), 2u);
    EXPECT_THAT(state->updates_modes, ElementsAre(false, true, false, true, false, true, false, true));
}

TEST_F(BaseFileListViewTest, OpeningTheSelectedEntry) {
    testing::TempDirectory temp;
    const auto directory = temp.make_directory(L"sub");
    const auto file = temp.make_file(L"tool.exe");
    const auto shortcut = temp.make_file(L"link.lnk");
    list = make(temp.path());
    list->resolve_shortcut_directory = [&](const AbsolutePath& p) -> std::optional<AbsolutePath> {
        if (p == shortcut)
            return path(L"D:\\target");
        return std::nullopt;
    };

    for (int i = 0; i < 3; ++i)
        rows.insert_row(i, ui::ListRow{L"."});
    // The double click's row is the one its first click selected.
    const auto double_click = [&](int row) {
        rows.clear_selection();
        rows.set_selected(row, true);
        rows.on_item_activate(row);
    };

    // Activating a "." row that maps to the current directory opens nothing, so no new listing is
    // made.
    state->selected = {temp.path()}; // the "." row
    double_click(1);
    EXPECT_THAT(state->calls, ElementsAre(L"init " + temp.path().get_path()));

    // A shortcut that resolves to a directory opens its target in a new tab.
    state->selected = {shortcut};
    double_click(2);
    ASSERT_EQ(host.tabs.size(), 1u);
    EXPECT_EQ(host.tabs[0].path, L"D:\\target");

    // A file is executed in the current directory with empty parameter text.
    state->selected = {file};
    double_click(2);
    EXPECT_THAT(commands.log, ElementsAre(L"execute " + file.get_path() + L" in " + temp.path().get_path() +
                                          L" with "));

    // Rows moved between the two clicks: the second is on a row that is not selected, and
    // what is selected is not what the user clicked. Nothing opens.
    rows.clear_selection();
    rows.set_selected(1, true);
    rows.on_item_activate(2);
    // An activation without a row (-1) opens nothing either.
    rows.on_item_activate(-1);
    EXPECT_EQ(commands.log.size(), 1u);

    // A directory is entered in place.
    state->selected = {directory};
    double_click(2);
    EXPECT_EQ(list->get_current_directory(), directory);
}

// Right after opening C:\ the focus is on the "." row.
TEST_F(BaseFileListViewTest, RunCommandsRefuseARootWithAWarning) {
    list = make(path(L"C:\\"));
    state->focused = path(L"C:\\");
    // Focus on the root itself is refused with a warning. No focus at all warns that nothing is
    // selected. Neither reaches the shell.
    list->run_focused(true, true);
    state->focused.reset();
    list->run_focused(false, false);
    EXPECT_THAT(host.tooltips,
                ElementsAre(Tooltip{L"warning", L"Run", L"A root directory can't be run."},
                            Tooltip{L"warning", L"Run", L"No files selected."}));
    EXPECT_THAT(commands.log, IsEmpty());
}

TEST_F(BaseFileListViewTest, TransferCommandsStartFromTheCurrentDirectoryAndShowAStartedCopy) {
    list = make(path(L"C:\\a"));
    list->transfer_selected_files(transfer_move);
    EXPECT_THAT(host.tooltips, ElementsAre(Tooltip{L"warning", L"Move to directory", L"No files selected."}));

    state->selected = {path(L"C:\\a\\1.txt")};
    // The picker answers D:\t. The move shows no started-copy indication, and the copy shows one.
    commands.picked = path(L"D:\\t");
    list->transfer_selected_files(transfer_move);
    EXPECT_EQ(host.indications, 0);
    list->transfer_selected_files(transfer_copy);
    EXPECT_EQ(host.indications, 1);
    // The picker starts from the current directory, C:\a, and the last call pastes the one file
    // into D:\t.
    EXPECT_EQ(commands.log.front(), L"pick C:\\a / Move to directory / Move / cut");
    EXPECT_EQ(commands.log.back(), L"paste 1 to D:\\t: C:\\a\\1.txt");
}

// Drag and drop

TEST_F(BaseFileListViewTest, DraggingOutTakesFilesOfOneDirectoryElseFilesFromAnywhere) {
    std::vector<std::wstring> made;
    std::optional<ShellException::CODE> one_directory_fails, anywhere_fails;
    auto services = commands.services();
    // Builds a data-object hook that logs its kind, the effect code and the file count. It throws
    // the given ShellException code if one is set, and otherwise returns an empty object.
    auto maker = [&](const wchar_t* kind, std::optional<ShellException::CODE>& fails) {
        return [&made, &fails, kind](std::uint8_t effect, const std::vector<AbsolutePath>& files) {
            made.push_back(std::wstring(kind) + L" " + std::to_wstring(effect) + L" " +
                           std::to_wstring(files.size()));
            if (fails)
                throw ShellException(*fails);
            // No object: the test starts no real drag.
            return ComPtr<IDataObject>();
        };
    };
    services.files_to_data_object = maker(L"one", one_directory_fails);
    services.different_files_to_data_object = maker(L"any", anywhere_fails);
    list = std::make_unique<BaseFileListView>(
        view_ref, *view_ref, path(L"C:\\a"), host, strings,
        ListSettingsSource{[] { return PriorityGroups(); }, [] { return PicturesToIconInfo(); }}, rows, control,
        FakeListDirectoryManager::factory(state), services, BaseFileListView::Options{});

    ASSERT_TRUE(rows.on_begin_drag);
    // With no selection, no data object is asked for.
    rows.on_begin_drag(0); // nothing selected: no drag
    state->selected = {path(L"C:\\a\\1.txt"), path(L"C:\\a\\2.txt")};
    rows.on_begin_drag(0);
    // The ".." row beside a file: two directories.
    one_directory_fails = ShellException::files_not_in_one_directory;
    rows.on_begin_drag(0);
    anywhere_fails = ShellException::root_with_other_files;
    rows.on_begin_drag(0);
    EXPECT_THAT(made, ElementsAre(L"one 2 2", L"one 2 2", L"any 2 2", L"one 2 2", L"any 2 2"));
    EXPECT_THAT(host.tooltips, ElementsAre(Tooltip{L"warning", L"Error creating file list to drag",
                                                   L"Root directory is combined with other files."}));
}

TEST_F(BaseFileListViewTest, FilesDroppedOnTheListGoIntoItsCurrentDirectory) {
    std::vector<AbsolutePath> carried;
    std::uint8_t preferred = 0;
    auto services = commands.services();
    // The drop's file list comes from `carried`, whatever the data object holds.
    services.file_drop_block = [&](IDataObject*) {
        std::vector<std::wstring> texts;
        for (const auto& file : carried)
            texts.push_back(file.get_path());
        return std::make_shared<const ui::HeldFormat>(ui::file_drop_format(texts).bytes);
    };
    // The preferred effect is set to 2. The plain drop then logs code 2, and the Ctrl drop logs
    // code 1.
    services.preferred_drop_effect = [&](IDataObject*) { return preferred; };
    list = std::make_unique<BaseFileListView>(
        view_ref, *view_ref, path(L"C:\\a"), host, strings,
        ListSettingsSource{[] { return PriorityGroups(); }, [] { return PicturesToIconInfo(); }}, rows, control,
        FakeListDirectoryManager::factory(state), services, BaseFileListView::Options{});
    const auto drop = [&](DWORD keys) {
        return list->file_drop_helper().drop(
            ui::DragEvent{nullptr, keys, POINT{5, 5}, DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK});
    };

    // Only C:\b\1.txt is pasted; the file already in C:\a is left out.
    carried = {path(L"C:\\b\\1.txt"), path(L"C:\\a\\2.txt")};
    preferred = 2;
    drop(0);
    drop(MK_CONTROL);
    // A drop carrying only files already in the current directory pastes nothing and returns
    // DROPEFFECT_NONE.
    carried = {path(L"C:\\a\\2.txt")};
    EXPECT_EQ(drop(0), static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_THAT(commands.log, ElementsAre(L"paste 2 to C:\\a: C:\\b\\1.txt", L"paste 1 to C:\\a: C:\\b\\1.txt"));
    // After close, drops are refused and nothing more is logged.
    list->close();
    carried = {path(L"C:\\b\\1.txt")};
    EXPECT_EQ(drop(0), static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_EQ(commands.log.size(), 2u);
}

// The selection's commands: what reaches the shell, and the warnings for no selection.
TEST_F(BaseFileListViewTest, SelectionCommandsReachTheShellOrWarnWithoutASelection) {
    list = make(path(L"C:\\a"));
    auto& operations = list->operations();
    struct Case {
        const char* name;
        std::function<void()> command;
        std::wstring title;
        std::wstring line;
    };
    // Each command runs twice: first with no selection, expecting only a warning under its title,
    // then with two paths, expecting one shell call that lists both.
    const std::vector<Case> cases{
        {"copy", [&] { operations.copy_files(); }, L"Copy", L"clipboard 1: C:\\a\\x.txt C:\\a\\y"},
        {"cut", [&] { operations.cut_files(); }, L"Cut", L"clipboard 2: C:\\a\\x.txt C:\\a\\y"},
        {"delete to the Recycle Bin", [&] { operations.delete_files_to_recycle_bin(); }, L"Delete to Recycle Bin",
         L"recycle: C:\\a\\x.txt C:\\a\\y"},
        {"delete", [&] { operations.delete_files_completely(); }, L"Delete", L"delete: C:\\a\\x.txt C:\\a\\y"},
        {"properties", [&] { operations.view_properties(); }, L"Properties", L"properties: C:\\a\\x.txt C:\\a\\y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state->selected = {};
        commands.log.clear();
        host.tooltips.clear();
        c.command();
        EXPECT_THAT(host.tooltips, ElementsAre(Tooltip{L"warning", c.title, L"No files selected."}));
        EXPECT_THAT(commands.log, IsEmpty());

        state->selected = {path(L"C:\\a\\x.txt"), path(L"C:\\a\\y")};
        host.tooltips.clear();
        c.command();
        EXPECT_THAT(commands.log, ElementsAre(c.line));
        EXPECT_THAT(host.tooltips, IsEmpty());
    }

    commands.log.clear();
    // Commands on the directory itself need no selection.
    operations.paste_files_simple();
    operations.paste_files_autorename();
    operations.view_current_directory_properties();
    operations.open_command_line();
    EXPECT_THAT(commands.log, ElementsAre(L"paste clipboard to C:\\a", L"paste clipboard to C:\\a renaming",
                                          L"properties: C:\\a", L"console in C:\\a"));
}

TEST_F(BaseFileListViewTest, ShellFailuresAreShownUnderTheCommandsName) {
    list = make(path(L"C:\\a"));
    auto& operations = list->operations();
    state->selected = {path(L"C:\\a\\x.txt")};
    // Each failure appears under its command's title, using the text the exception gives; for
    // clipboard_failed that text is just "ShellException".
    commands.shell_failure = [] { throw ShellException(ShellException::no_files_in_clipboard); };
    operations.paste_files_simple();
    commands.shell_failure = [] { throw ShellException(ShellException::clipboard_failed); };
    operations.cut_files();
    commands.shell_failure = [] { throw ShellException(ShellException::invoke_command_failed); };
    operations.view_properties();
    EXPECT_THAT(host.tooltips,
                ElementsAre(Tooltip{L"warning", L"Paste", L"No files in Clipboard for Copy or Move operation."},
                            Tooltip{L"warning", L"Cut", L"ShellException"},
                            Tooltip{L"warning", L"Properties", L"Execution of context menu command failed."}));
}

// A paste that fails on its own thread is reported on the list's thread as "Paste";
// once the list is gone the report is dropped.
TEST_F(BaseFileListViewTest, AFailureOfAPasteOnItsThreadIsShownAsAPasteWarning) {
    list = make(path(L"C:\\a"));
    // The autorename paste hands its thread a post function and a failure report, which the test
    // keeps.
    list->operations().paste_files_autorename();
    ASSERT_TRUE(commands.paste_post && commands.paste_report);
    // The report is posted from a worker and shown only after pump, titled "Paste copy" for the
    // autorename paste.
    FakeListDirectoryManager::on_worker([&] {
        commands.paste_post([report = commands.paste_report] {
            report(std::make_exception_ptr(SystemError(ERROR_PATH_NOT_FOUND)));
        });
    });
    EXPECT_THAT(host.tooltips, IsEmpty());
    pump();
    EXPECT_THAT(host.tooltips, ElementsAre(Tooltip{L"warning", L"Paste copy", system_message(ERROR_PATH_NOT_FOUND)}));

    list->operations().paste_files_simple();
    const auto post = commands.paste_post;
    const auto report = commands.paste_report;
    // The view is destroyed before the post runs, so its report is dropped and one tooltip
    // remains.
    list.reset();
    post([report] { report(std::make_exception_ptr(SystemError(ERROR_PATH_NOT_FOUND))); });
    pump();
    EXPECT_EQ(host.tooltips.size(), 1u);
}

TEST_F(BaseFileListViewTest, NewDirectoryIsMadeAndEntered) {
    testing::TempDirectory temp;
    temp.make_directory(L"taken");
    list = make(temp.path());
    struct Case {
        const char* name;
        std::optional<std::wstring> answer;
        std::vector<Tooltip> tooltips;
        bool entered;
    };
    // A cancelled prompt does nothing, and a name containing "|" is refused before reaching the
    // disk. An existing name fails with the system's already-exists text. A new name is created
    // and then entered.
    const std::vector<Case> cases{
        {"cancelled", std::nullopt, {}, false},
        {"invalid", L"a|b",
         {Tooltip{L"warning", L"New directory",
                  L"Invalid file name. A name cannot contain any of \\ / : * ? \" < > | or control characters."}},
         false},
        {"taken", L"taken",
         {Tooltip{L"warning", L"New directory",
                  temp.path(L"taken").get_path() + L" - " + system_message(ERROR_ALREADY_EXISTS) + L"."}},
         false},
        {"new", L"made here", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.tooltips.clear();
        commands.directory_name = c.answer;
        list->operations().make_directory();
        EXPECT_EQ(host.tooltips, c.tooltips);
        EXPECT_EQ(list->get_current_directory() == temp.path(L"made here"), c.entered);
    }
    EXPECT_TRUE(is_directory(temp.path(L"made here")));
    EXPECT_EQ(commands.log.front(), L"ask name / New directory");
}

// Picks the entry of the background menu with the given text, as the user would.
class MenuChoice {
public:
    explicit MenuChoice(std::wstring wanted) {
        // Installs a tracker that records each shown menu's position and item texts. It returns
        // the ID of the item whose text equals `wanted`, or 0 when none does. The tracker it
        // replaces is kept for the destructor.
        previous_ = ui::replace_menu_tracker([this, wanted](HMENU menu, HWND, POINT at) -> UINT {
            ++shown;
            shown_at = at;
            texts.clear();
            for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
                // Item texts are read into a 128-character buffer, so longer texts are cut short.
                wchar_t text[128]{};
                ::GetMenuStringW(menu, i, text, 128, MF_BYPOSITION);
                texts.push_back(text);
            }
            for (int i = 0; i < ::GetMenuItemCount(menu); ++i)
                if (texts[static_cast<size_t>(i)] == wanted)
                    return ::GetMenuItemID(menu, i);
            return 0;
        });
    }
    // Puts back the tracker it replaced.
    ~MenuChoice() { ui::replace_menu_tracker(std::move(previous_)); }
    int shown = 0;
    POINT shown_at{};
    std::vector<std::wstring> texts;

private:
    ui::MenuTracker previous_;
};

TEST_F(BaseFileListViewTest, ARightClickOnARowShowsTheShellsMenuAndNotTheBackgroundMenu) {
    list = make(path(L"C:\\a"));
    state->selected = {path(L"C:\\a\\x.txt")};
    MenuChoice choice(L"Paste");

    // A right click on a row opens the shell's menu for the selection, and the context-menu
    // message that follows is not answered with the background menu.
    rows.on_item_right_click(3, POINT{20, 30});
    rows.on_context_menu(POINT{20, 30});
    EXPECT_THAT(commands.log, ElementsAre(L"context menu at 20,30: C:\\a\\x.txt"));
    EXPECT_EQ(choice.shown, 0);

    // On empty space the background menu opens again.
    rows.on_context_menu(POINT{20, 300});
    EXPECT_EQ(choice.shown, 1);
    EXPECT_THAT(commands.log, ElementsAre(L"context menu at 20,30: C:\\a\\x.txt", L"paste clipboard to C:\\a"));

    // A shell menu that cannot be made is reported as "Error creating context menu".
    commands.shell_failure = [] { throw ShellException(ShellException::no_context_menu3); };
    rows.on_item_right_click(3, POINT{20, 30});
    EXPECT_THAT(host.tooltips, ElementsAre(Tooltip{L"warning", L"Error creating context menu", L"ShellException"}));
}

TEST_F(BaseFileListViewTest, TheBackgroundMenuOffersTheDirectorysCommandsAndTheSavedViews) {
    auto other = std::make_shared<PresentationParameters>();
    other->name = L"Pictures";
    view_ref->name = L"Details";
    // The settings source lists the saved views Details and Pictures, and the current one is
    // checked in the Views submenu.
    auto made = std::make_unique<BaseFileListView>(
        view_ref, *view_ref, path(L"C:\\a"), host, strings,
        ListSettingsSource{[] { return PriorityGroups(); }, [] { return PicturesToIconInfo(); },
                           [this, other] { return std::vector<std::shared_ptr<PresentationParameters>>{view_ref, other}; }},
        rows, control, FakeListDirectoryManager::factory(state), commands.services(), BaseFileListView::Options{});
    const auto items = made->background_menu_items();
    std::vector<std::wstring> texts;
    for (const auto& item : items)
        texts.push_back(item.text);
    // Empty texts are separators, and index 6 is the Views submenu.
    EXPECT_THAT(texts, ElementsAre(L"Paste", L"Paste copy", L"", L"New directory...", L"New &file...", L"Refresh",
                                   L"Views", L"", L"Properties", L"Command line"));
    ASSERT_EQ(items[6].submenu.size(), 2u);
    EXPECT_TRUE(items[6].submenu[0].checked);
    // Picking the second saved view makes it the list's saved view.
    items[6].submenu[1].command();
    EXPECT_EQ(made->get_presentation_parameters_ref(), other);
    // Items 1, 4 and 8 log, in turn, a renaming paste, a new file and the directory's properties.
    items[1].command();
    items[4].command();
    items[8].command();
    EXPECT_THAT(commands.log, ElementsAre(L"paste clipboard to C:\\a renaming", L"new file in C:\\a",
                                          L"properties: C:\\a"));
    made->close();
}

TEST_F(BaseFileListViewTest, TheInPlaceRenameGoesThroughTheShellsRename) {
    testing::TempDirectory temp;
    list_renaming_through_the_log(temp.path());
    rows.set_focused(2);
    // The services' own rename is used, so the edit becomes the logged rename of old.txt to
    // new.txt.
    list->rename_focused_item();
    EXPECT_TRUE(rows.finish_label_edit(L"new.txt"));
    EXPECT_THAT(commands.log, ElementsAre(L"rename " + temp.path(L"old.txt").get_path() + L" to " +
                                          temp.path(L"new.txt").get_path()));
}

TEST_F(BaseFileListViewTest, AnInPlaceRenameToANameThatCannotBeMadeSaysWhyAndRenamesNothing) {
    testing::TempDirectory temp;
    list_renaming_through_the_log(temp.path());
    // Names refused before any rename call: reserved device names (with or without an extension,
    // in any case), a trailing dot or blank, over 255 characters, and empty. Each refusal gives a
    // Rename warning and logs no rename.
    const std::wstring reserved =
        L"Invalid file name. It is a reserved device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9).";
    const std::wstring trailing = L"Invalid file name. A name cannot end in a dot or a blank.";
    const struct {
        std::wstring typed;
        std::wstring reason;
    } cases[] = {
        {L"con", reserved},
        {L"nul.txt", reserved},
        {L"COM1", reserved},
        {L"x.", trailing},
        {L"x ", trailing},
        {std::wstring(300, L'x'), L"Invalid file name. A name cannot be longer than 255 characters."},
        {L"", L"Invalid file name. The name is empty."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(to_utf8(c.typed));
        host.tooltips.clear();
        rows.set_focused(2);
        list->rename_focused_item();
        EXPECT_FALSE(rows.finish_label_edit(c.typed));
        EXPECT_EQ(host.tooltips, (std::vector<Tooltip>{Tooltip{L"warning", L"Rename", c.reason}}));
    }
    EXPECT_TRUE(commands.log.empty());
}

} // namespace
} // namespace zelk
