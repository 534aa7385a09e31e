// Real lists over temporary directories with the shell's commands: the clipboard
// between two lists, through the real OLE clipboard and shell.

#include <chrono>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/system_error.h"
#include "shell/com_task.h"
#include "tests/filelist_view/shell_list_test_support.h"
#include "toolkit/popup_menu.h"

namespace zelk {
namespace {

using namespace std::chrono_literals;

class ShellListTest : public testing::ShellListFixture {
protected:
    // Clears first so only the named row stays selected, and moves the focus to it as well.
    static void select_only(ui::ListView& list, const std::wstring& name) {
        list.clear_selection();
        list.set_selected(row_of(list, name), true);
        list.set_focused(row_of(list, name));
    }
};

TEST_F(ShellListTest, CopyInOneListAndPasteInAnotherThenCutAndPaste) {
    // Passing a length keeps the embedded zero byte and the bytes after it, which the pointer-only
    // constructor would stop at; the copy must reproduce every byte.
    const std::string bytes("binary\0\x01\xFE content", 18);
    temp.make_directory(L"from");
    temp.make_file(L"from\\copied.bin", bytes);
    temp.make_file(L"from\\moved.txt", "moved");
    const auto to = temp.make_directory(L"to");
    auto source = open(temp.path(L"from"));
    auto target = open(to);
    auto& source_rows = source->control();
    auto& target_rows = target->control();
    // The empty target directory shows two rows, none of them a file.
    ASSERT_TRUE(pump_until([&] { return row_of(source_rows, L"moved.txt") >= 0 && target_rows.row_count() == 2; }));

    select_only(source_rows, L"copied.bin");
    // Copy in the source list and paste in the target, both through the lists' own operations
    // rather than input.
    source->list().operations().copy_files();
    target->list().operations().paste_files_simple();
    ASSERT_TRUE(pump_until([&] { return row_of(target_rows, L"copied.bin") >= 0; }));
    ASSERT_TRUE(wait_for_COM_tasks(60s));
    EXPECT_EQ(testing::read_file(to.combine(FileName(L"copied.bin"))), bytes);
    // A copy leaves the file listed in the source too.
    EXPECT_GE(row_of(source_rows, L"copied.bin"), 0);

    select_only(source_rows, L"moved.txt");
    source->list().operations().cut_files();
    target->list().operations().paste_files_simple();
    // On failure the message shows the last warning the host recorded, if any.
    ASSERT_TRUE(pump_until([&] { return row_of(target_rows, L"moved.txt") >= 0 && row_of(source_rows, L"moved.txt") < 0; })) << (host.warnings.empty() ? std::wstring() : host.warnings.back());
    ASSERT_TRUE(wait_for_COM_tasks(60s));
    EXPECT_EQ(testing::read_file(to.combine(FileName(L"moved.txt"))), "moved");
    // The cut file must be gone from the source directory, not just from its list.
    EXPECT_FALSE(std::filesystem::exists(temp.path(L"from\\moved.txt").get_path()));
    EXPECT_TRUE(host.warnings.empty()) << host.warnings.size();

    source->close();
    target->close();
}

TEST_F(ShellListTest, TheInPlaceRenameIsTheShellsAndARefusedOneSaysWhy) {
    temp.make_file(L"old.txt", "old");
    temp.make_file(L"taken.txt", "taken");
    auto tab = open(temp.path());
    auto& rows = tab->control();
    ASSERT_TRUE(pump_until([&] { return rows.row_count() == 4; }));

    // Sets the edit's text directly and sends Return to commit; an ASSERT failing inside the
    // lambda returns only from the lambda.
    auto rename = [&](const wchar_t* from, const wchar_t* to) {
        rows.set_focused(row_of(rows, from));
        tab->list().rename_focused_item();
        const auto edit = reinterpret_cast<HWND>(::SendMessageW(rows.handle(), LVM_GETEDITCONTROL, 0, 0));
        ASSERT_NE(edit, nullptr);
        ::SetWindowTextW(edit, to);
        ::SendMessageW(edit, WM_KEYDOWN, VK_RETURN, 0);
    };
    // Renaming onto an existing name must fail with ERROR_ALREADY_EXISTS, leave both files as they
    // were and keep old.txt listed.
    rename(L"old.txt", L"taken.txt");
    EXPECT_EQ(testing::read_file(temp.path(L"old.txt")), "old");
    EXPECT_EQ(testing::read_file(temp.path(L"taken.txt")), "taken");
    EXPECT_THAT(host.warnings, ::testing::ElementsAre(L"Rename: " + system_error_text(ERROR_ALREADY_EXISTS)));
    EXPECT_GE(row_of(rows, L"old.txt"), 0);

    rename(L"old.txt", L"new.txt");
    EXPECT_EQ(testing::read_file(temp.path(L"new.txt")), "old");
    EXPECT_TRUE(pump_until([&] { return row_of(rows, L"new.txt") >= 0 && row_of(rows, L"old.txt") < 0; }));
    // Still one warning: the successful rename adds none.
    EXPECT_EQ(host.warnings.size(), 1u);
    tab->close();
}

// The shell's menu offers commands that need its own view or a real move: the list
// runs them itself.
TEST_F(ShellListTest, TheShellMenusRenameCutAndOpenAreTheLists) {
    temp.make_directory(L"from");
    temp.make_directory(L"from\\sub");
    temp.make_file(L"from\\a.txt", "a");
    const auto to = temp.make_directory(L"to");
    auto source = open(temp.path(L"from"));
    auto target = open(to);
    auto& rows = source->control();
    ASSERT_TRUE(pump_until([&] { return row_of(rows, L"a.txt") >= 0 && row_of(rows, L"sub") >= 0; }));

    // The user picks the item of that text from the shell's menu of the selected row.
    const auto choose = [&](const wchar_t* name, const std::wstring& wanted) {
        select_only(rows, name);
        std::wstring offered;
        // Takes the place of the popup menu: it returns the ID of the first item whose text,
        // ampersands removed, equals wanted, or 0 to pick nothing, and records the match in
        // offered.
        const auto previous = ui::replace_menu_tracker([&](HMENU menu, HWND, POINT) -> UINT {
            for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
                wchar_t text[128]{};
                ::GetMenuStringW(menu, i, text, 128, MF_BYPOSITION);
                std::wstring item = text;
                std::erase(item, L'&');
                if (item == wanted) {
                    offered = item;
                    return ::GetMenuItemID(menu, i);
                }
            }
            return 0;
        });
        ::SendMessageW(rows.handle(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(rows.handle()), -1);
        // The earlier tracker is put back right after the menu is handled, before the next choose.
        ui::replace_menu_tracker(previous);
        EXPECT_EQ(offered, wanted);
    };

    choose(L"a.txt", L"Rename");
    EXPECT_NE(::SendMessageW(rows.handle(), LVM_GETEDITCONTROL, 0, 0), 0) << "the name is edited in place";
    ::SendMessageW(rows.handle(), LVM_CANCELEDITLABEL, 0, 0);
    ui::pump_pending_messages();

    choose(L"a.txt", L"Cut");
    // Cut from the shell's menu must act as the list's own cut: pasting then moves the file
    // instead of copying it.
    target->list().operations().paste_files_simple();
    ASSERT_TRUE(pump_until([&] { return row_of(target->control(), L"a.txt") >= 0 && row_of(rows, L"a.txt") < 0; }))
        << "moved, not copied";
    ASSERT_TRUE(wait_for_COM_tasks(60s));
    EXPECT_EQ(testing::read_file(to.combine(FileName(L"a.txt"))), "a");
    EXPECT_FALSE(std::filesystem::exists(temp.path(L"from\\a.txt").get_path()));

    choose(L"sub", L"Explore");
    // Explore on a folder must take this same list into it.
    EXPECT_TRUE(pump_until([&] { return source->list().get_current_directory() == temp.path(L"from\\sub"); }));
    EXPECT_TRUE(host.warnings.empty()) << host.warnings.size();
    source->close();
    target->close();
}

} // namespace
} // namespace zelk
