// The shown directory replaced or removed by another process, on a display through real
// input: a key on rows of the directory left touches nothing of what took its name, a
// replaced directory is listed again by itself, and a removed one is left for its parent.

#include <windows.h>

#include <algorithm>
#include <chrono>

#include <gtest/gtest.h>

#include "core/string_helper.h"
#include "shell/com_task.h"
#include "tests/filelist_view/shell_dialog_answerer.h"
#include "tests/filelist_view/shell_list_test_support.h"
#include "tests/filesystem/fixture_snapshot.h"
#include "tests/support/real_input.h"

namespace zelk {
namespace {

using namespace std::chrono_literals;
using testing::FixtureSnapshot;
using testing::press;
using testing::ShellDialogAnswerer;

class ReplacedDirectoryDisplayTest : public testing::ShellListFixture {
protected:
    ReplacedDirectoryDisplayTest() { form.show(); }

    // fx\shown holds a.txt ("old") and b.txt; fx\other holds a.txt ("other").
    AbsolutePath make_fixture(const std::wstring& fx) {
        for (const wchar_t* directory : {L"", L"\\shown", L"\\other"})
            temp.make_directory(fx + directory);
        temp.make_file(fx + L"\\shown\\a.txt", "old");
        temp.make_file(fx + L"\\shown\\b.txt", "");
        temp.make_file(fx + L"\\other\\a.txt", "other");
        return temp.path(fx + L"\\shown");
    }

    // Selects the row by a click, which gives the list the keyboard too.
    bool click_row(const ui::ListView& rows, const std::wstring& name) {
        if (!pump_until([&] { return row_of(rows, name) >= 0; }))
            return false;
        ::SetForegroundWindow(form.handle());
        const RECT bounds = rows.row_bounds(row_of(rows, name));
        POINT point{bounds.left + 20, (bounds.top + bounds.bottom) / 2};
        ::ClientToScreen(rows.handle(), &point);
        testing::send_mouse(point, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
        return pump_until([&] { return rows.is_selected(row_of(rows, name)) && ::GetFocus() == rows.handle(); });
    }

    // The rows below "." and "..".
    static std::vector<std::wstring> entry_rows(const ui::ListView& rows) {
        std::vector<std::wstring> names;
        for (int row = 2; row < rows.row_count(); ++row)
            names.push_back(rows.row_text(row));
        std::sort(names.begin(), names.end());
        return names;
    }

    // Runs what the operation's threads post until nothing runs any more.
    static void settle() {
        ASSERT_TRUE(pump_until([] { return wait_for_COM_tasks(0ms); }));
        ui::pump_messages_until([] { return false; }, 300ms);
    }
};

// The user presses a key on a row of the directory the list shows after another process
// put something else under its name. Monitoring is off, so that the key, not the
// list's own check, meets the change first.
TEST_F(ReplacedDirectoryDisplayTest, AKeyOnARowOfADirectoryReplacedMeanwhileTouchesNothing) {
    const struct {
        const char* name;
        const char* script;
        WORD key;
        bool shift;
        const wchar_t* title;
        std::vector<std::wstring> relisted;
    } cases[] = {
        {"Shift+Delete, a new directory", "mv shown shown.old && mkdir shown && echo precious > shown/a.txt", VK_DELETE,
         true, L"Delete", {L"a.txt"}},
        {"Shift+Delete, a link to another directory", "rm -rf shown && ln -s other shown", VK_DELETE, true,
         L"Delete", {L"a.txt"}},
        {"Delete, a new directory", "mv shown shown.old && mkdir shown && echo precious > shown/a.txt", VK_DELETE, false,
         L"Delete to Recycle Bin", {L"a.txt"}},
        {"F2, a new directory", "mv shown shown.old && mkdir shown && echo precious > shown/a.txt", VK_F2, false,
         L"Rename", {L"a.txt"}},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring fx = L"fx" + std::to_wstring(++number);
        const AbsolutePath shown = make_fixture(fx);
        auto tab = open(shown);
        auto& rows = tab->control();
        tab->list().set_monitoring(false);
        ASSERT_TRUE(click_row(rows, L"a.txt"));

        temp.run_natively("cd " + to_utf8(fx) + " && " + c.script);
        const FixtureSnapshot before = testing::snapshot_of(temp.path());
        host.warnings.clear();
        {
            // Were a key to reach the shell, its confirmation would be answered Yes.
            const ShellDialogAnswerer yes(::GetCurrentThreadId(), IDYES, nullptr);
            if (c.shift)
                press(c.key, {VK_SHIFT});
            else
                press(c.key);
            ASSERT_TRUE(pump_until([&] { return !host.warnings.empty(); }));
            settle();
            EXPECT_TRUE(yes.titles().empty());
        }
        EXPECT_EQ(host.warnings.front(),
                  std::wstring(c.title) + L": " + shown.get_path() + L" - " + strings.rows_out_of_date());
        EXPECT_EQ(::SendMessageW(rows.handle(), LVM_GETEDITCONTROL, 0, 0), 0);
        // The refusal had the directory listed again, as one just entered: the new a.txt
        // is not selected.
        EXPECT_TRUE(pump_until([&] { return entry_rows(rows) == c.relisted; }));
        EXPECT_FALSE(rows.is_selected(row_of(rows, L"a.txt")));
        EXPECT_EQ(testing::snapshot_of(temp.path()), before);
        tab->close();
    }
}

// Shown and monitored: a directory put under the name is listed again by itself, the
// row selected before no longer selected; a directory removed is said so and the list
// goes to its parent. Neither touches a file.
TEST_F(ReplacedDirectoryDisplayTest, AReplacedDirectoryIsListedAgainAndARemovedOneLeftForItsParent) {
    const AbsolutePath shown = make_fixture(L"fx");
    auto tab = open(shown);
    auto& rows = tab->control();
    ASSERT_TRUE(click_row(rows, L"a.txt"));

    temp.run_natively("cd fx && mv shown shown.old && mkdir shown && echo precious > shown/a.txt");
    const FixtureSnapshot replaced = testing::snapshot_of(temp.path());
    ASSERT_TRUE(pump_until([&] { return entry_rows(rows) == std::vector<std::wstring>{L"a.txt"}; }));
    EXPECT_FALSE(rows.is_selected(row_of(rows, L"a.txt")));
    EXPECT_EQ(tab->get_current_directory(), shown);
    EXPECT_EQ(testing::snapshot_of(temp.path()), replaced);
    // Watched anew: a file made in the new directory shows.
    temp.make_file(L"fx\\shown\\later.txt", "later");
    EXPECT_TRUE(pump_until([&] { return row_of(rows, L"later.txt") >= 0; }));

    temp.run_natively("cd fx && rm -rf shown");
    const FixtureSnapshot removed = testing::snapshot_of(temp.path());
    EXPECT_EQ(removed, FixtureSnapshot({{L"fx", "dir"},
                                        {L"fx\\other", "dir"},
                                        {L"fx\\other\\a.txt", testing::content_hash("other")},
                                        {L"fx\\shown.old", "dir"},
                                        {L"fx\\shown.old\\a.txt", testing::content_hash("old")},
                                        {L"fx\\shown.old\\b.txt", testing::content_hash("")}}));
    ASSERT_TRUE(pump_until([&] { return tab->get_current_directory() == temp.path(L"fx"); }));
    EXPECT_TRUE(pump_until([&] { return entry_rows(rows) == std::vector<std::wstring>{L"other", L"shown.old"}; }));
    EXPECT_EQ(host.warnings, std::vector<std::wstring>{L"The directory was removed: " + shown.get_path()});
    EXPECT_EQ(testing::snapshot_of(temp.path()), removed);
    tab->close();
}

} // namespace
} // namespace zelk
