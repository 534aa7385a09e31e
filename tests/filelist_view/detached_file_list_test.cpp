/*
 * Tests a detached file list window. It hosts one list made through the tab manager's factory and
 * shows that list's path in its caption. It passes browsing, new tabs and warning tooltips on to
 * the manager, and the manager drops it after a failed first listing, a close-tab key or closing
 * all tabs. The fixture installs a tooltip handler that records each request and restores the
 * previous handler on teardown. Its factory records every list it makes, so a test can reach the
 * window's host through the list.
 */
#include "filelist_view/detached_file_list.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/ui_strings.h"
#include "tabs/tab_manager.h"
#include "toolkit/message_loop.h"
#include "toolkit/tab_control.h"
#include "toolkit/tooltip.h"

namespace zelk {
namespace {

using namespace std::chrono_literals;

// A list that remembers its host and answers with its arguments.
class HostedList final : public ITabList {
public:
    HostedList(TabListArguments arguments, ITabListHost& host) : arguments(std::move(arguments)), host(host) {}
    HWND handle() const override { return nullptr; }
    AbsolutePath get_current_directory() const override { return arguments.path; }
    bool is_fixed() const override { return arguments.fixed; }
    bool is_waiting() const override { return false; }
    bool get_monitoring() const override { return arguments.monitoring; }
    bool get_monitoring_subdirectories() const override { return false; }
    ViewPtr get_presentation_parameters_ref() const override { return arguments.view; }
    // Both selection calls bump one counter, so any selection change at all shows up as a nonzero
    // count.
    void got_selection() override { ++selections; }
    void lost_selection() override { ++selections; }
    void close() override { closed = true; }

    TabListArguments arguments;
    ITabListHost& host;
    int selections = 0;
    bool closed = false;
};

class DetachedFileListTest : public ::testing::Test {
protected:
    DetachedFileListTest() {
        // The previous handler is kept so the destructor can put it back and later tests see the
        // normal tooltip behaviour.
        previous_ = ui::set_tooltip_handler([this](const ui::TooltipRequest& r) { tooltips.push_back(r); });
    }
    ~DetachedFileListTest() override { ui::set_tooltip_handler(previous_); }

    TabListFactory factory() {
        return [this](ui::Window&, const RECT&, const TabListArguments& arguments,
                      ITabListHost& host) -> std::unique_ptr<ITabList> {
            auto list = std::make_unique<HostedList>(arguments, host);
            // Only a raw pointer is kept; it stays valid only while whoever received the
            // unique_ptr still holds the list.
            made.push_back(list.get());
            return list;
        };
    }

    UIStrings strings;
    ViewPtr view = std::make_shared<PresentationParameters>();
    ui::Form form{L"Test", SIZE{600, 400}};
    ui::TabControl tabs{form, RECT{0, 0, 600, 400}};
    std::vector<HostedList*> made;
    std::vector<ui::TooltipRequest> tooltips;
    // Declared after made and the other members it uses, since members are built in declaration
    // order and the factory pushes into made.
    TabManager manager{form, tabs, strings, [this] { return view; }, factory()};
    TabListArguments arguments{view, *view, AbsolutePath(L"C:\\a"), false, false, std::nullopt};

private:
    ui::TooltipHandler previous_;
};

TEST_F(DetachedFileListTest, ShowsItsPathInTheCaptionAndSendsNewTabsToTheTabManager) {
    // Building the window calls the factory exactly once, which is why made holds one list.
    auto window = std::make_unique<DetachedFileList>(manager, manager.list_factory(), arguments, strings);
    ASSERT_EQ(made.size(), 1u);
    HostedList& list = *made[0];
    wchar_t caption[64]{};
    ::GetWindowTextW(window->handle(), caption, 64);
    EXPECT_EQ(std::wstring(caption), L"[Zelk] C:\\a");
    EXPECT_FALSE(list.arguments.monitoring) << "made with the tab's switches";

    // The list's path is changed before browse is called, so the list already reports the new
    // directory when the host reacts.
    list.arguments.path = AbsolutePath(L"C:\\a\\b");
    list.host.browse(list.arguments.path);
    ::GetWindowTextW(window->handle(), caption, 64);
    EXPECT_EQ(std::wstring(caption), L"[Zelk] C:\\a\\b");
    EXPECT_EQ(manager.browse_history().get().front(), AbsolutePath(L"C:\\a\\b"));

    list.host.create_tab(view, *view, AbsolutePath(L"C:\\c"), false, std::nullopt);
    // The new tab lands in the manager, and the detached list is never selected as a tab.
    EXPECT_EQ(manager.count(), 1);
    EXPECT_EQ(list.selections, 0) << "never a selected tab";

    list.host.show_warning_tooltip(L"Title", L"text");
    ASSERT_EQ(tooltips.size(), 1u);
    EXPECT_EQ(tooltips[0].title, L"Title");
}

TEST_F(DetachedFileListTest, AFailedFirstListingPutsTheListBackIntoATabWithTheWarningDetach) {
    auto window = std::make_unique<DetachedFileList>(manager, manager.list_factory(), arguments, strings);
    // After the move the window pointer is empty, so the test reaches the host only through
    // made[0].
    manager.adopt_detached_list(std::move(window));
    made[0]->host.waiting_failed(L"No access.");
    ASSERT_EQ(manager.count(), 1);
    EXPECT_EQ(manager.page(0).get_title(), L"C:\\a");
    ASSERT_FALSE(tooltips.empty());
    EXPECT_EQ(tooltips.back().title, L"Detach");
    EXPECT_EQ(tooltips.back().text, L"No access.");
    // The window is removed later, not inside the failure call, so messages are pumped for up to
    // ten seconds until the count drops.
    EXPECT_EQ(manager.detached_list_count(), 1) << "closed only after the list's call";
    EXPECT_TRUE(ui::pump_messages_until([&] { return manager.detached_list_count() == 0; }, 10s));
}

TEST_F(DetachedFileListTest, CtrlWClosesTheWindowAndClosingAllTabsClosesDetachedLists) {
    manager.adopt_detached_list(std::make_unique<DetachedFileList>(manager, manager.list_factory(), arguments, strings));
    // The close-tab key also defers removal, leaving the count at 1 until messages are pumped.
    made[0]->host.key_down(ListCommand::close_tab);
    EXPECT_EQ(manager.detached_list_count(), 1);
    EXPECT_TRUE(ui::pump_messages_until([&] { return manager.detached_list_count() == 0; }, 10s));

    manager.adopt_detached_list(std::make_unique<DetachedFileList>(manager, manager.list_factory(), arguments, strings));
    // Closing all tabs removes detached lists at once, with no message pumping needed.
    manager.close_all_tabs();
    EXPECT_EQ(manager.detached_list_count(), 0);
}

} // namespace
} // namespace zelk
