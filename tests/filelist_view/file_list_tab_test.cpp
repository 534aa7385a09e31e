/*
 * Tests how FileListTab passes its list's reports to the page that holds it. PageHost records each
 * ITabListHost call. A FakeListDirectoryManager whose shared state is set to time out keeps the
 * tab waiting. The test then checks that selection switches monitoring, that going up from a fixed
 * tab asks the page for a new tab sharing the view, that a failure on the worker reaches the page
 * as the system message, and that a closed tab ignores selection.
 */
#include "filelist_view/file_list_tab.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/system_error.h"
#include "core/ui_strings.h"
#include "tests/filelist_view/fake_list_directory_manager.h"
#include "tests/filelist_view/list_view_test_support.h"
#include "toolkit/form.h"
#include "toolkit/message_loop.h"

namespace zelk {
namespace {

using testing::FakeListDirectoryManager;
using ::testing::ElementsAre;

// Each host call as text or a count, for the test to compare.
class PageHost final : public ITabListHost {
public:
    void waiting_failed(const std::wstring& message) override { failures.push_back(message); }
    void update() override { ++updates; }
    void show_warning_tooltip(const std::wstring& title, const std::wstring& text) override {
        warnings.push_back(title + L": " + text);
    }
    void show_info_tooltip(const std::wstring&, const std::wstring&) override {}
    void create_tab(const ViewPtr& view, const PresentationParameters&, const AbsolutePath& path, bool fixed,
                    const std::optional<AbsolutePath>& file) override {
        // Recorded as "path", then " file" when a file is to be selected, then " fixed" for a
        // fixed tab.
        tabs.push_back(path.get_path() + (file ? L" " + file->get_path() : L"") + (fixed ? L" fixed" : L""));
        views.push_back(view);
    }
    void key_down(ListCommand command) override { commands.push_back(command); }

    std::vector<std::wstring> failures, warnings, tabs;
    std::vector<ListCommand> commands;
    std::vector<ViewPtr> views;
    int updates = 0;
};

// The page sees what the list tells its host, in the page's own terms.
TEST(FileListTabTest, PassesTheListsReportsToItsPage) {
    UIStrings strings;
    ui::Form form(L"page", SIZE{300, 200});
    PageHost page;
    testing::RecordedCommands commands;
    auto state = std::make_shared<FakeListDirectoryManager::State>();
    // A timed-out load leaves the tab waiting, which the first check below relies on.
    state->next = FakeListDirectoryManager::Outcome::time_out;
    auto view = std::make_shared<PresentationParameters>();
    FileListTab tab(form, RECT{0, 0, 300, 200}, TabListArguments{view, *view, AbsolutePath(L"C:\\a\\b"), true, true},
                    page, strings, ListSettingsSource{[] { return PriorityGroups(); }, [] { return PicturesToIconInfo(); }},
                    FakeListDirectoryManager::factory(state), commands.services());
    EXPECT_TRUE(tab.is_waiting());
    EXPECT_TRUE(tab.is_fixed());
    EXPECT_EQ(tab.get_presentation_parameters_ref(), view);
    EXPECT_EQ(::GetParent(tab.handle()), form.handle());

    tab.lost_selection();
    tab.got_selection();
    // Losing the selection switches monitoring off and gaining it switches it back on, in that
    // order.
    EXPECT_THAT(state->monitoring_modes, ElementsAre(false, true));

    tab.list().browse_to_parent(); // fixed: a new tab on the parent
    EXPECT_THAT(page.tabs, ElementsAre(L"C:\\a C:\\a\\b"));
    EXPECT_EQ(page.views.front(), view);

    FakeListDirectoryManager::on_worker(
        [&] { state->args->init_completed(std::make_exception_ptr(SystemError(ERROR_ACCESS_DENIED))); });
    // The failure reaches the page only once the pending messages are pumped.
    ui::pump_pending_messages();
    EXPECT_THAT(page.failures, ElementsAre(system_error_text(ERROR_ACCESS_DENIED)));

    tab.close();
    EXPECT_TRUE(state->destroyed);
    // After close the manager is destroyed, so selecting the tab adds no monitoring change.
    tab.got_selection();
    EXPECT_EQ(state->monitoring_modes.size(), 2u);
}

} // namespace
} // namespace zelk
