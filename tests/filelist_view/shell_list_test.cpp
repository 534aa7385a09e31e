// Real lists over temporary directories with the shell's commands: the clipboard
// between two lists, through the real OLE clipboard and shell.

#include <chrono>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/system_error.h"
#include "shell/com_task.h"
#include "tests/filelist_view/shell_list_test_support.h"

namespace zelk {
namespace {

using namespace std::chrono_literals;

class ShellListTest : public testing::ShellListFixture {
protected:
    static void select_only(ui::ListView& list, const std::wstring& name) {
        list.clear_selection();
        list.set_selected(row_of(list, name), true);
        list.set_focused(row_of(list, name));
    }
};

TEST_F(ShellListTest, CopyInOneListAndPasteInAnotherThenCutAndPaste) {
    const std::string bytes("binary\0\x01\xFE content", 18);
    temp.make_directory(L"from");
    temp.make_file(L"from\\copied.bin", bytes);
    temp.make_file(L"from\\moved.txt", "moved");
    const auto to = temp.make_directory(L"to");
    auto source = open(temp.path(L"from"));
    auto target = open(to);
    auto& source_rows = source->control();
    auto& target_rows = target->control();
    ASSERT_TRUE(pump_until([&] { return row_of(source_rows, L"moved.txt") >= 0 && target_rows.row_count() == 2; }));

    select_only(source_rows, L"copied.bin");
    source->list().operations().copy_files();
    target->list().operations().paste_files_simple();
    ASSERT_TRUE(pump_until([&] { return row_of(target_rows, L"copied.bin") >= 0; }));
    ASSERT_TRUE(wait_for_COM_tasks(60s));
    EXPECT_EQ(testing::read_file(to.combine(FileName(L"copied.bin"))), bytes);
    EXPECT_GE(row_of(source_rows, L"copied.bin"), 0);

    select_only(source_rows, L"moved.txt");
    source->list().operations().cut_files();
    target->list().operations().paste_files_simple();
    ASSERT_TRUE(pump_until([&] { return row_of(target_rows, L"moved.txt") >= 0 && row_of(source_rows, L"moved.txt") < 0; }));
    ASSERT_TRUE(wait_for_COM_tasks(60s));
    EXPECT_EQ(testing::read_file(to.combine(FileName(L"moved.txt"))), "moved");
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

    auto rename = [&](const wchar_t* from, const wchar_t* to) {
        rows.set_focused(row_of(rows, from));
        tab->list().rename_focused_item();
        const auto edit = reinterpret_cast<HWND>(::SendMessageW(rows.handle(), LVM_GETEDITCONTROL, 0, 0));
        ASSERT_NE(edit, nullptr);
        ::SetWindowTextW(edit, to);
        ::SendMessageW(edit, WM_KEYDOWN, VK_RETURN, 0);
    };
    rename(L"old.txt", L"taken.txt");
    EXPECT_EQ(testing::read_file(temp.path(L"old.txt")), "old");
    EXPECT_EQ(testing::read_file(temp.path(L"taken.txt")), "taken");
    EXPECT_THAT(host.warnings, ::testing::ElementsAre(L"Rename: " + system_error_text(ERROR_ALREADY_EXISTS)));
    EXPECT_GE(row_of(rows, L"old.txt"), 0);

    rename(L"old.txt", L"new.txt");
    EXPECT_EQ(testing::read_file(temp.path(L"new.txt")), "old");
    EXPECT_TRUE(pump_until([&] { return row_of(rows, L"new.txt") >= 0 && row_of(rows, L"old.txt") < 0; }));
    EXPECT_EQ(host.warnings.size(), 1u);
    tab->close();
}

} // namespace
} // namespace zelk
