/*
 * Tests TabManager with fake lists in place of real ones. The factory gives each list a
 * FakeListState shared with the test, keeping the arguments it was made with and the host it
 * reports to, so a test can change a list's state, call back through that host as a real list
 * would, and then check the tab control, titles, images and the tooltips caught by a replaced
 * tooltip handler. fail_with makes the factory throw instead. Closes asked for from inside a
 * list's own call, or while a presenter batch runs, are expected to be deferred, so those tests
 * pump messages until the tab count drops.
 */
#include "tabs/tab_manager.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/string_helper.h"
#include "core/system_error.h"
#include "core/ui_strings.h"
#include "filelist/directory_presenter.h"
#include "tabs/base_file_tab_page.h"
#include "tests/settings/temporary_folder.h"
#include "toolkit/form.h"
#include "toolkit/message_loop.h"
#include "toolkit/tab_control.h"
#include "toolkit/timer.h"
#include "toolkit/tooltip.h"

namespace zelk {
namespace {

using namespace std::chrono_literals;

// What a fake list was made with and what happened to it.
struct FakeListState {
    // Shared between FakeList and the test, so it outlives the list and still tells after a close
    // whether close was called.
    explicit FakeListState(TabListArguments made_with) : arguments(std::move(made_with)) {}
    TabListArguments arguments;
    // Set by the factory; the test calls it to act as the list.
    ITabListHost* host = nullptr;
    // Replaced by the factory with the path the list was made for.
    AbsolutePath path{L"c:\\"};
    // waiting, monitoring and subdirectories are read back by the manager and choose the title
    // images.
    bool waiting = false;
    bool monitoring = true;
    bool subdirectories = false;
    // Counts of got_selection and lost_selection calls.
    int got_selection = 0;
    int lost_selection = 0;
    bool closed = false;
    std::vector<ListCommand> commands;
};

// Every getter reads the shared state, so the test changes what the manager sees without touching
// the list.
class FakeList final : public ITabList {
public:
    explicit FakeList(std::shared_ptr<FakeListState> state) : state_(std::move(state)) {}
    // No window: these lists have no control of their own.
    HWND handle() const override { return nullptr; }
    AbsolutePath get_current_directory() const override { return state_->path; }
    bool is_fixed() const override { return state_->arguments.fixed; }
    bool is_waiting() const override { return state_->waiting; }
    bool get_monitoring() const override { return state_->monitoring; }
    bool get_monitoring_subdirectories() const override { return state_->subdirectories; }
    ViewPtr get_presentation_parameters_ref() const override { return state_->arguments.view; }
    void got_selection() override { ++state_->got_selection; }
    void lost_selection() override { ++state_->lost_selection; }
    void close() override { state_->closed = true; }
    // Keeps every command and reports it as handled.
    bool run_command(ListCommand command) override {
        state_->commands.push_back(command);
        return true;
    }
    // Replaces the view in the stored arguments, so the state shows the view the list now follows.
    void change_view_mode(const ViewPtr& view) override { state_->arguments.view = view; }

private:
    std::shared_ptr<FakeListState> state_;
};

class TabManagerTest : public ::testing::Test {
protected:
    TabManagerTest() {
        // The global tooltip handler is swapped for one that records requests and is restored in
        // the destructor, so other tests get the previous handler back.
        previous_tooltips_ = ui::set_tooltip_handler([this](const ui::TooltipRequest& r) { tooltips.push_back(r); });
    }
    ~TabManagerTest() override { ui::set_tooltip_handler(previous_tooltips_); }

    TabListFactory factory() {
        // When fail_with is set, it throws SystemError before any state is made, so lists does not
        // grow for a list that fails.
        return [this](ui::Window&, const RECT&, const TabListArguments& arguments,
                      ITabListHost& host) -> std::unique_ptr<ITabList> {
            if (fail_with)
                throw SystemError(*fail_with);
            auto state = std::make_shared<FakeListState>(arguments);
            state->host = &host;
            state->path = arguments.path;
            lists.push_back(state);
            return std::make_unique<FakeList>(state);
        };
    }

    std::wstring tab_text(int index) const { return tabs.tab_text(index); }

    UIStrings strings;
    // One view shared by the manager and the test; changing its picture below reaches every list
    // that follows it.
    ViewPtr view = std::make_shared<PresentationParameters>(PresentationParameters{{1001}, {}, true});
    ui::Form form{L"Test", SIZE{600, 400}};
    ui::TabControl tabs{form, RECT{0, 0, 600, 400}};
    std::vector<std::shared_ptr<FakeListState>> lists;
    std::optional<unsigned long> fail_with;
    std::vector<ui::TooltipRequest> tooltips;
    // Declared last among the members it uses, so it is built after them and destroyed before
    // them. The getter returns the fixture's view on each call.
    TabManager manager{form, tabs, strings, [this] { return view; }, factory()};

private:
    ui::TooltipHandler previous_tooltips_;
};

TEST_F(TabManagerTest, OpensAPathAsItsDirectoryOrRefusesIt) {
    testing::TemporaryFolder folder;
    testing::write_file(folder.file(L"file.txt"), "x");
    ::CreateDirectoryW(folder.file(L"dir").c_str(), nullptr);
    const std::wstring missing_directory = folder.file(L"gone");
    struct Case {
        std::wstring path;
        bool opens;
        std::wstring directory;
        std::optional<std::wstring> selected;
    };
    // A directory opens itself; a file opens its parent and selects the file; a file in a missing
    // directory, and a root that is not a directory, are refused.
    const std::vector<Case> cases = {
        {folder.file(L"dir"), true, folder.file(L"dir"), std::nullopt},
        {folder.file(L"file.txt"), true, folder.path(), folder.file(L"file.txt")},
        {missing_directory + L"\\file.txt", false, L"", std::nullopt},
        // A drive letter that no prefix maps: a root that is not a directory.
        {L"b:\\", false, L"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Cleared each case, so lists[0] is the list made for this case.
        lists.clear();
        const int before = manager.count();
        EXPECT_EQ(manager.create_list_tab_from_path(AbsolutePath(c.path)), c.opens);
        if (!c.opens) {
            EXPECT_EQ(manager.count(), before);
            continue;
        }
        ASSERT_EQ(lists.size(), 1u);
        EXPECT_EQ(lists[0]->arguments.path.get_path(), c.directory);
        EXPECT_EQ(lists[0]->arguments.file_to_select.has_value(), c.selected.has_value());
        if (c.selected && lists[0]->arguments.file_to_select) {
            EXPECT_EQ(lists[0]->arguments.file_to_select->get_path(), *c.selected);
        }
        EXPECT_FALSE(lists[0]->arguments.fixed);
        EXPECT_TRUE(lists[0]->arguments.monitoring);
        EXPECT_EQ(lists[0]->arguments.view, view) << "list tabs follow the default view";
        EXPECT_EQ(manager.count(), before + 1);
        // A new tab goes at the end, so its index equals the count before it.
        EXPECT_EQ(manager.selected(), before) << "the new tab is selected";
        EXPECT_EQ(tab_text(before), c.directory);
    }
    // Even the refused paths raised no tooltip.
    EXPECT_TRUE(tooltips.empty());
}

TEST_F(TabManagerTest, AListThatCannotBeMadeLeavesNoTabAndWarnsBelowTheTabs) {
    // The factory throws for every list, so the manager must catch the error, add no tab and warn.
    fail_with = ERROR_ACCESS_DENIED;
    EXPECT_FALSE(manager.create_list_tab(AbsolutePath(L"c:\\windows"), false, std::nullopt));
    EXPECT_EQ(manager.count(), 0);
    EXPECT_EQ(tabs.count(), 0);
    ASSERT_EQ(tooltips.size(), 1u);
    EXPECT_EQ(tooltips[0].title, L"New tab");
    // The path is named: a startup directory that fails says which one.
    EXPECT_EQ(tooltips[0].text, L"c:\\windows - " + SystemError(ERROR_ACCESS_DENIED).message() + L".");
    EXPECT_EQ(tooltips[0].icon, ui::TooltipIcon::warning);
    EXPECT_EQ(tooltips[0].placement, ui::TooltipPlacement::below_control);
    EXPECT_EQ(tooltips[0].control, tabs.handle());
    // Warnings stay up for 4000 ms; information in the last test stays 2000 ms.
    EXPECT_EQ(tooltips[0].duration_ms, 4000u);
}

TEST_F(TabManagerTest, BeyondTheMostTabsANewTabIsRefusedWithAWarningAndNothingMade) {
    EXPECT_EQ(manager.max_tabs(), TabManager::default_max_tabs);
    // With room for two, the third request is refused before the factory is called.
    manager.set_max_tabs(2);
    EXPECT_TRUE(manager.create_list_tab(AbsolutePath(L"c:\\windows"), false, std::nullopt));
    EXPECT_TRUE(manager.create_list_tab(AbsolutePath(L"c:\\users"), false, std::nullopt));
    EXPECT_FALSE(manager.has_room());
    EXPECT_FALSE(manager.create_list_tab(AbsolutePath(L"c:\\"), false, std::nullopt));
    EXPECT_EQ(manager.count(), 2);
    EXPECT_EQ(tabs.count(), 2);
    EXPECT_EQ(lists.size(), 2u) << "no list is made for a refused tab";
    ASSERT_EQ(tooltips.size(), 1u);
    EXPECT_EQ(tooltips[0].title, L"New tab");
    EXPECT_EQ(tooltips[0].text, L"No more tabs: at most 2 can be open. Close some to open others.");
    EXPECT_EQ(tooltips[0].icon, ui::TooltipIcon::warning);

    // Closing one tab frees room for a new one.
    manager.close_tab(0);
    EXPECT_TRUE(manager.create_list_tab(AbsolutePath(L"c:\\"), false, std::nullopt));
    EXPECT_EQ(manager.count(), 2);
}

TEST_F(TabManagerTest, LateFailureOfTheFirstListingWarnsAndClosesOnlyThatTab) {
    manager.create_list_tab(AbsolutePath(L"c:\\a"), false, std::nullopt);
    manager.create_list_tab(AbsolutePath(L"c:\\b"), false, std::nullopt);
    ASSERT_EQ(lists.size(), 2u);
    // Called the way a list reports that its first listing failed: the warning names the tab's
    // path and appears at once.
    lists[0]->host->waiting_failed(L"The network path was not found.");
    ASSERT_EQ(tooltips.size(), 1u);
    EXPECT_EQ(tooltips[0].title, L"New tab");
    EXPECT_EQ(tooltips[0].text, L"c:\\a - The network path was not found.");
    // The page asked from inside its list's own call: the tab goes right after it.
    ASSERT_TRUE(ui::pump_messages_until([&] { return manager.count() == 1; }, 5s));
    // Only the list that failed is closed; the other tab moves to index 0.
    EXPECT_TRUE(lists[0]->closed);
    EXPECT_FALSE(lists[1]->closed);
    EXPECT_EQ(tab_text(0), L"c:\\b");
}

// Rows whose change pumps posted calls, as a report dialog shown there would.
class PumpingRows final : public RowModelWithoutSelection {
public:
    explicit PumpingRows(std::function<void()> inside_change) : inside_change_(std::move(inside_change)) {}
    // Updates run at once, with no begin or end around them.
    void apply_begin_end_update(const std::function<void()>& update) override { update(); }
    void preserve_selection(const std::function<void()>& update) override { update(); }
    void update_file_list(const std::vector<InitialFileInfo>&) override {}
    void refresh_file_list(const std::vector<InitialFileInfo>&) override {}
    void change_directory(const AbsolutePath&, const AbsolutePath&, const std::vector<InitialFileInfo>&) override {}
    void change_view_mode(const PresentationParameters&, const std::vector<InitialFileInfo>&) override {}
    void update_priorities(const PriorityGroups&) override {}
    void update_current_directory_parameters(const FileParameters&) override {}
    void change_file_list(const std::vector<FileName>&, const std::vector<InitialFileInfo>&,
                          const std::vector<ChangedFileInfo>&) override {
        inside_change_();
    }
    void update_file_icons(const std::vector<FileIcon>&) override {}
    void update_file_parameters(const std::vector<ChangedFileInfo>&) override {}

private:
    std::function<void()> inside_change_;
};

// The callback runs inside the presenter's batch: it asks to close tab 0, then pumps messages
// until a call posted after that close has run. Both tabs and list 0 must still be there, so the
// close waits. Only once process_jobs returns and no batch runs does pumping close the tab, which
// the order of events shows.
TEST_F(TabManagerTest, ADeferredClosePumpedInsideAListBatchWaitsForTheBatchToEnd) {
    manager.create_list_tab(AbsolutePath(L"c:\\a"), false, std::nullopt);
    manager.create_list_tab(AbsolutePath(L"c:\\b"), false, std::nullopt);
    ASSERT_EQ(lists.size(), 2u);
    std::vector<std::string> events;
    bool pumped_past_the_close = false;
    DirectoryPresenter presenter(form, std::make_unique<PumpingRows>([&] {
        events.push_back("batch begins");
        lists[0]->host->waiting_failed(L"The network path was not found.");
        // The dialog's loop runs the close's post and one posted after it.
        form.post([&] { pumped_past_the_close = true; });
        EXPECT_TRUE(ui::pump_messages_until([&] { return pumped_past_the_close; }, 5s));
        EXPECT_EQ(manager.count(), 2);
        EXPECT_FALSE(lists[0]->closed);
        events.push_back("batch ends");
    }), false);
    // No batch is running before or after process_jobs.
    EXPECT_FALSE(DirectoryPresenter::batch_running_on_this_thread());
    presenter.change_file_list({FileName(L"x.txt")}, {}, {});
    // Runs the batch that calls PumpingRows::change_file_list.
    presenter.process_jobs();
    EXPECT_FALSE(DirectoryPresenter::batch_running_on_this_thread());
    ASSERT_TRUE(ui::pump_messages_until([&] { return manager.count() == 1; }, 5s));
    events.push_back("closed");
    EXPECT_EQ(events, (std::vector<std::string>{"batch begins", "batch ends", "closed"}));
    EXPECT_TRUE(lists[0]->closed);
    EXPECT_FALSE(lists[1]->closed);
    EXPECT_EQ(tab_text(0), L"c:\\b");
}

TEST_F(TabManagerTest, TitleFollowsTheListWhenItUpdates) {
    manager.create_list_tab(AbsolutePath(L"c:\\a"), false, std::nullopt);
    ASSERT_EQ(lists.size(), 1u);
    FakeListState& list = *lists[0];
    BaseFileTabPage& page = manager.page(0);
    struct Case {
        const char* name;
        std::optional<ViewPictureId> picture;
        bool waiting;
        bool monitoring;
        bool subdirectories;
        std::vector<TitleImage> images;
    };
    using enum TitleImage;
    // Images come in the order view_picture, waiting, monitoring_off, subdirectories_tracked. In
    // "everything" subdirectories is true but monitoring is off, so subdirectories_tracked is not
    // shown; in "waiting while tracking" monitoring is on, so it is.
    const Case cases[] = {
        {"plain", std::nullopt, false, true, false, {}},
        {"everything", 7, true, false, true, {view_picture, waiting, monitoring_off}},
        {"tracked subdirectories", std::nullopt, false, true, true, {subdirectories_tracked}},
        {"waiting while tracking", std::nullopt, true, true, true, {waiting, subdirectories_tracked}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list hands back the shared view, so setting its picture here changes what the page
        // reads.
        view->picture = c.picture;
        list.waiting = c.waiting;
        list.monitoring = c.monitoring;
        list.subdirectories = c.subdirectories;
        list.path = AbsolutePath(L"c:\\a\\next");
        // A list reports changes only through its host's update; title and images are read again
        // then.
        list.host->update();
        EXPECT_EQ(page.get_title_images(), c.images);
        EXPECT_EQ(page.get_title(), L"c:\\a\\next");
        EXPECT_EQ(tab_text(0), L"c:\\a\\next");
    }
}

TEST_F(TabManagerTest, APlainTabShowsTheFirstTitleImageItCanDraw) {
    // Reads the tab's image index straight from the control; -1 means no image.
    const auto tab_image = [this] {
        TCITEMW item{};
        item.mask = TCIF_IMAGE;
        ::SendMessageW(tabs.handle(), TCM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        return item.iImage;
    };
    std::optional<std::string> picture;
    // Gives picture bytes for id 7 only, and none while picture is empty, so at first the picture
    // cannot be had.
    manager.set_view_picture_source([&](ViewPictureId id) { return id == 7 ? picture : std::nullopt; });
    manager.create_list_tab(AbsolutePath(L"c:\\a"), false, std::nullopt);
    FakeListState& list = *lists[0];
    EXPECT_EQ(tab_image(), -1);
    // Number of images before any picture is added; a drawn picture is expected at this index,
    // after them.
    const int title_images = tabs.image_list().count();

    list.waiting = true;
    view->picture = 7;
    list.host->update();
    const int waiting = tab_image();
    // With the picture missing, the waiting image is shown instead.
    EXPECT_GE(waiting, 0) << "a picture that cannot be had gives way to the next image";

    picture = testing::read_file(from_utf8(ZELK_TEST_PNG));
    // The source is set again, now with the bytes of a PNG file, and the next update draws it.
    manager.set_view_picture_source([&](ViewPictureId id) { return id == 7 ? picture : std::nullopt; });
    list.host->update();
    EXPECT_EQ(tab_image(), title_images) << "the view's picture, added to the tab images";

    // With no picture, the tab goes back to the waiting image.
    view->picture.reset();
    list.host->update();
    EXPECT_EQ(tab_image(), waiting);
}

TEST_F(TabManagerTest, SelectionMovesBetweenPages) {
    manager.create_list_tab(AbsolutePath(L"c:\\a"), false, std::nullopt);
    manager.create_list_tab(AbsolutePath(L"c:\\b"), false, std::nullopt);
    ASSERT_EQ(lists.size(), 2u);
    // Opening the second tab selects it: list 0 was selected once and lost it once, list 1 got it
    // once.
    EXPECT_EQ(lists[0]->got_selection, 1);
    EXPECT_EQ(lists[0]->lost_selection, 1);
    EXPECT_EQ(lists[1]->got_selection, 1);
    manager.select(0);
    EXPECT_EQ(lists[0]->got_selection, 2);
    EXPECT_EQ(lists[1]->lost_selection, 1);
    manager.close_tab(0);
    EXPECT_EQ(lists[1]->got_selection, 2) << "the neighbour takes over";
    EXPECT_EQ(manager.selected(), 0);
}

TEST_F(TabManagerTest, ATabOpenedByAListFollowsItsViewWithTheGivenValues) {
    // Tab 0 is fixed; its list asks for a new tab through its host.
    manager.create_list_tab(AbsolutePath(L"c:\\a"), true, std::nullopt);
    PresentationParameters values = *view;
    values.icon_size = 48;
    lists[0]->host->create_tab(view, values, AbsolutePath(L"c:\\"), false, AbsolutePath(L"c:\\a"));
    ASSERT_EQ(lists.size(), 2u);
    // The new tab follows the same view object but takes the given values, so its icon size is 48.
    EXPECT_EQ(lists[1]->arguments.view, view);
    EXPECT_EQ(lists[1]->arguments.values.icon_size, 48u);
    EXPECT_EQ(lists[1]->arguments.file_to_select, AbsolutePath(L"c:\\a"));
    EXPECT_TRUE(manager.page(0).is_fixed());
}

TEST_F(TabManagerTest, ClosingAllTabsClosesEveryListAndSearchWindow) {
    manager.create_list_tab(AbsolutePath(L"c:\\a"), false, std::nullopt);
    manager.create_list_tab(AbsolutePath(L"c:\\b"), false, std::nullopt);
    ui::Form search(L"Search", SIZE{200, 100});
    ui::Form unregistered(L"Other", SIZE{200, 100});
    // The last dialog is registered and then unregistered, so closing all tabs must leave it
    // alone.
    manager.register_search_dialog(search);
    manager.register_search_dialog(unregistered);
    manager.unregister_search_dialog(unregistered);
    manager.close_all_tabs();
    EXPECT_EQ(manager.count(), 0);
    EXPECT_EQ(tabs.count(), 0);
    EXPECT_TRUE(lists[0]->closed);
    EXPECT_TRUE(lists[1]->closed);
    // The registered dialog is closed together with the tabs.
    EXPECT_EQ(search.handle(), nullptr) << "a closed modeless form is destroyed";
    EXPECT_NE(unregistered.handle(), nullptr);
}

TEST_F(TabManagerTest, InformationGoesAtTheTopOfTheTabs) {
    manager.show_info_tooltip(L"Load settings", L"c:\\s.zlks");
    ASSERT_EQ(tooltips.size(), 1u);
    EXPECT_EQ(tooltips[0].icon, ui::TooltipIcon::information);
    // Information goes at the top of the tabs, with the information icon, for 2000 ms.
    EXPECT_EQ(tooltips[0].placement, ui::TooltipPlacement::top_of_control);
    EXPECT_EQ(tooltips[0].duration_ms, 2000u);
}

} // namespace
} // namespace zelk

namespace zelk {
namespace {

TEST_F(TabManagerTest, AStartedCopyBlinksItsTabTitleAFewTimesThenLeavesItPlain) {
    // A manual timer replaces the blink timer, so each tick is one step taken by the test.
    auto timer = std::make_unique<ui::ManualTimer>();
    ui::ManualTimer& ticks = *timer;
    manager.set_blink_timer(std::move(timer));
    manager.create_list_tab(AbsolutePath(L"C:\\a"), false, std::nullopt);
    manager.create_list_tab(AbsolutePath(L"C:\\b"), false, std::nullopt);

    lists[0]->host->indicate_operation();
    std::vector<bool> shown{tabs.is_tab_highlighted(0)};
    // tick returns false once the blinking stops. The seven states are the highlight set at once,
    // then six ticks: three times on, then off, ending plain.
    while (ticks.tick())
        shown.push_back(tabs.is_tab_highlighted(0));
    EXPECT_EQ(shown, (std::vector<bool>{true, false, true, false, true, false, false}));
    // Only the tab whose list asked blinks.
    EXPECT_FALSE(tabs.is_tab_highlighted(1));
    EXPECT_EQ(ticks.interval(), TabManager::blink_interval_ms);

    // A tab closed while it blinks ends the blinking.
    lists[1]->host->indicate_operation();
    // Closing the blinking tab must leave no further blinking: the next tick fails or the timer is
    // off.
    manager.close_tab(1);
    EXPECT_FALSE(ticks.tick() && ticks.enabled());
}

TEST_F(TabManagerTest, TheWindowsKeysCloseAndSwitchTabsAndTheRestGoToTheWindow) {
    std::vector<ListCommand> passed;
    // Commands the manager does not handle itself are passed on through on_command.
    manager.on_command = [&](ListCommand command) { passed.push_back(command); };
    for (const wchar_t* path : {L"C:\\a", L"C:\\b", L"C:\\c"})
        manager.create_list_tab(AbsolutePath(path), false, std::nullopt);
    ASSERT_EQ(manager.selected(), 2);
    // From the last tab, next goes round to the first; previous from the first goes to the last.
    lists[2]->host->key_down(ListCommand::next_tab);
    EXPECT_EQ(manager.selected(), 0) << "round to the first";
    lists[0]->host->key_down(ListCommand::previous_tab);
    EXPECT_EQ(manager.selected(), 2);
    lists[2]->host->key_down(ListCommand::open_directory);
    // Only open_directory reached on_command; the tab commands were handled by the manager.
    EXPECT_EQ(passed, std::vector<ListCommand>{ListCommand::open_directory});

    // The close waits until the list's key is handled.
    lists[1]->host->key_down(ListCommand::close_tab);
    // Right after the key the tab is still there; it goes only once messages are pumped.
    EXPECT_EQ(manager.count(), 3);
    ASSERT_TRUE(ui::pump_messages_until([&] { return manager.count() == 2; }, 10s));
    EXPECT_EQ(tab_text(0), L"C:\\a");
    EXPECT_EQ(tab_text(1), L"C:\\c");
    EXPECT_TRUE(lists[1]->closed);
}

} // namespace
} // namespace zelk

namespace zelk {
namespace {

// Four paths are recorded: C:\a and C:\b for the new tabs, then C:\a\sub and c:\A for the browses.
// c:\A replaces C:\a, as they differ only in case, which leaves three entries, newest first.
TEST_F(TabManagerTest, TheBrowseHistoryRecordsNewTabsAndBrowsedDirectoriesMostRecentFirst) {
    manager.create_list_tab(AbsolutePath(L"C:\\a"), false, std::nullopt);
    manager.create_list_tab(AbsolutePath(L"C:\\b"), false, std::nullopt);
    lists[0]->path = AbsolutePath(L"C:\\a\\sub");
    lists[0]->host->browse(AbsolutePath(L"C:\\a\\sub"));
    // Browsing also sets the page's title to the list's path.
    EXPECT_EQ(tab_text(0), L"C:\\a\\sub") << "the page's title follows";
    lists[1]->host->browse(AbsolutePath(L"c:\\A"));
    const std::vector<AbsolutePath> expected{AbsolutePath(L"c:\\A"), AbsolutePath(L"C:\\a\\sub"),
                                             AbsolutePath(L"C:\\b")};
    EXPECT_EQ(manager.browse_history().get(), expected);
}

// With a capacity of 3: after 1, 2, 3 it holds [3, 2, 1]; adding 1 again moves it to the front,
// giving [1, 3, 2]; adding 4 gives [4, 1, 3] and drops 2, the oldest.
TEST(BoundedBrowseHistory, KeepsEachPathOnceAndDropsTheOldestBeyondItsCapacity) {
    BoundedBrowseHistory history(3);
    for (const wchar_t* path : {L"C:\\1", L"C:\\2", L"C:\\3", L"C:\\1", L"C:\\4"})
        history.add(AbsolutePath(path));
    EXPECT_EQ(history.get(), (std::vector<AbsolutePath>{AbsolutePath(L"C:\\4"), AbsolutePath(L"C:\\1"),
                                                        AbsolutePath(L"C:\\3")}));
    // The history made with no capacity given holds 32 paths.
    EXPECT_EQ(BoundedBrowseHistory::default_capacity, 32u);
}

} // namespace
} // namespace zelk
