/*
 * Tests three modal dialogs through their controls: the quick-path prompt with its history kept
 * per key, the file parameters prompt, and the check that a target directory exists. A modal run
 * is driven by posting a lambda before show_modal, so the click happens inside the dialog's own
 * loop and show_modal returns the result of the button clicked. QuickPathHistory is shared static
 * state, cleared around each test. The directory check's message boxes go through a swapped-in
 * handler that records every request and answers with a preset value.
 */
#include <filesystem>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/ensure_directory_exists_dialog.h"
#include "app/file_parameters_dialog.h"
#include "core/ui_strings.h"
#include "navigation/quick_path_dialog.h"
#include "tests/filelist_view/list_view_test_support.h"
#include "toolkit/message_box.h"

namespace zelk {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Clears the shared history in both the constructor and the destructor, so entries added by one
// test never reach another.
class QuickPathDialogTest : public ::testing::Test {
protected:
    QuickPathDialogTest() { QuickPathHistory::clear(); }
    ~QuickPathDialogTest() override { QuickPathHistory::clear(); }

    // Flattens the history of one key into path strings so matchers can compare plain text, in the
    // order QuickPathHistory::get returns them.
    std::vector<std::wstring> history(const std::wstring& key) {
        std::vector<std::wstring> texts;
        for (const auto& path : QuickPathHistory::get(key))
            texts.push_back(path.get_path());
        return texts;
    }

    UIStrings strings;
};

TEST_F(QuickPathDialogTest, OffersTheKeysHistoryAndStartsFromTheInitialDirectory) {
    QuickPathHistory::add(L"copy", AbsolutePath(L"C:\\y"));
    QuickPathHistory::add(L"copy", AbsolutePath(L"D:\\x"));
    QuickPathHistory::add(L"cut", AbsolutePath(L"E:\\z"));
    QuickPathDialog dialog(AbsolutePath(L"C:\\start"), L"Copy to directory", L"Copy", L"copy", strings);
    // The entry added last comes first: "D:\x" was added after "C:\y", so it leads, and the "cut"
    // key's entry is not offered under "copy".
    EXPECT_THAT(dialog.path_box().items(), ElementsAre(L"D:\\x", L"C:\\y"));
    // The box starts from the initial directory, not from the newest history item.
    EXPECT_EQ(dialog.path_box().text(), L"C:\\start");
    EXPECT_TRUE(dialog.can_accept());

    // Selecting a history item copies its text into the box.
    dialog.path_box().select_item(1);
    EXPECT_EQ(dialog.path_box().text(), L"C:\\y");
    // Text that is not an absolute path, and empty text, both stop the dialog from accepting.
    dialog.path_box().set_text(L"not a path");
    EXPECT_FALSE(dialog.can_accept());
    dialog.path_box().set_text(L"");
    EXPECT_FALSE(dialog.can_accept());
}

TEST_F(QuickPathDialogTest, AcceptingReturnsThePathAndPutsItFirstInItsHistory) {
    QuickPathHistory::add(L"copy", AbsolutePath(L"D:\\new"));
    QuickPathHistory::add(L"copy", AbsolutePath(L"C:\\y"));
    // With no initial directory the box starts empty and cannot be accepted.
    QuickPathDialog dialog(std::nullopt, L"Copy to directory", L"Copy", L"copy", strings);
    EXPECT_EQ(dialog.path_box().text(), L"");
    EXPECT_FALSE(dialog.can_accept());
    // The lambda runs once the modal loop is going, so the click ends that loop and decides what
    // show_modal returns.
    dialog.post([&] {
        // Typed in another case than the stored "D:\new": the returned path keeps the typed case,
        // and the history holds it first with no second copy, so duplicates are matched regardless
        // of case.
        dialog.path_box().set_text(L"d:\\NEW");
        dialog.accept_button().perform_click();
    });
    EXPECT_EQ(dialog.show_modal(), ui::DialogResult::ok);
    ASSERT_TRUE(dialog.get_path());
    EXPECT_EQ(dialog.get_path()->get_path(), L"d:\\NEW");
    EXPECT_THAT(history(L"copy"), ElementsAre(L"d:\\NEW", L"C:\\y"));
    EXPECT_THAT(history(L"cut"), IsEmpty());
}

TEST_F(QuickPathDialogTest, CancellingChoosesNothing) {
    QuickPathDialog dialog(AbsolutePath(L"C:\\start"), L"Move to directory", L"Move", L"cut", strings);
    dialog.post([&] { dialog.cancel_button().perform_click(); });
    EXPECT_EQ(dialog.show_modal(), ui::DialogResult::cancel);
    // Cancelling leaves get_path empty and adds nothing to the key's history.
    EXPECT_FALSE(dialog.get_path());
    EXPECT_THAT(history(L"cut"), IsEmpty());
}

TEST(FileParametersDialogTest, ReturnsTheEnteredTextOnlyWhenAccepted) {
    UIStrings strings;
    FileParametersDialog accepted(FileName(L"tool.exe"), L"Run with parameters", strings);
    accepted.post([&] {
        accepted.parameters_box().set_text(L"-v \"a b\"");
        accepted.ok_button().perform_click();
    });
    EXPECT_EQ(accepted.show_modal(), ui::DialogResult::ok);
    EXPECT_EQ(accepted.get_parameters(), L"-v \"a b\"");

    FileParametersDialog cancelled(FileName(L"tool.exe"), L"Run with parameters", strings);
    cancelled.post([&] {
        cancelled.parameters_box().set_text(L"x");
        cancelled.cancel_button().perform_click();
    });
    EXPECT_EQ(cancelled.show_modal(), ui::DialogResult::cancel);
    // The text typed before cancelling is not kept: get_parameters is empty.
    EXPECT_EQ(cancelled.get_parameters(), L"");
}

class EnsureDirectoryExistsTest : public ::testing::Test {
protected:
    EnsureDirectoryExistsTest() {
        // Every message box request is recorded and answered with the current value of answer; the
        // previous handler is restored in the destructor so later tests get it back.
        previous_ = ui::set_message_box_handler([this](const ui::MessageBoxRequest& request) {
            boxes.push_back(request);
            return answer;
        });
    }
    ~EnsureDirectoryExistsTest() override { ui::set_message_box_handler(previous_); }

    // A new dialog is built for each call; ensure returns true only when the directory exists or
    // has just been made.
    bool ensure(const AbsolutePath& path) { return EnsureDirectoryExistsDialog(path, strings, nullptr).ensure(); }

    UIStrings strings;
    testing::TempDirectory temp;
    std::vector<ui::MessageBoxRequest> boxes;
    // Starts as no, so a missing directory is refused until a test switches the answer to yes.
    ui::BoxAnswer answer = ui::BoxAnswer::no;

private:
    ui::MessageBoxHandler previous_;
};

// An existing directory, a drive root included, passes without a single box.
TEST_F(EnsureDirectoryExistsTest, AnExistingDirectoryNeedsNoQuestion) {
    EXPECT_TRUE(ensure(temp.path()));
    EXPECT_TRUE(ensure(AbsolutePath(L"C:\\")));
    EXPECT_THAT(boxes, IsEmpty());
}

TEST_F(EnsureDirectoryExistsTest, AFileOrAMissingRootIsRefusedWithItsReason) {
    const auto file = temp.make_file(L"target");
    // A file standing where the directory should be is refused.
    EXPECT_FALSE(ensure(file));
    // Wine maps C: and Z: only.
    EXPECT_FALSE(ensure(AbsolutePath(L"Q:\\")));
    // One box per refused call: the file's warning and then the missing root's message.
    ASSERT_EQ(boxes.size(), 2u);
    // Each box text is the path, a newline, then the reason.
    EXPECT_EQ(boxes[0].text, file.get_path() + L"\nTarget directory doesn't exist - it's a file.");
    EXPECT_EQ(boxes[0].buttons, ui::BoxButtons::ok);
    EXPECT_EQ(boxes[0].icon, ui::BoxIcon::warning);
    EXPECT_EQ(boxes[1].text, L"Q:\\\nPath does not exist.");
}

TEST_F(EnsureDirectoryExistsTest, AMissingDirectoryIsMadeOnlyWithConsent) {
    const auto target = temp.path().combine(RelativePath(L"new\\deeper"));
    // Both "new" and "deeper" are missing; the first call, answered no, creates nothing.
    EXPECT_FALSE(ensure(target));
    EXPECT_FALSE(std::filesystem::exists(target.get_path()));
    answer = ui::BoxAnswer::yes;
    // With consent the whole chain of missing levels is created, not only the last one.
    EXPECT_TRUE(ensure(target));
    EXPECT_TRUE(std::filesystem::is_directory(target.get_path()));
    // One question per call, two calls, so two boxes.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].buttons, ui::BoxButtons::yes_no);
    EXPECT_EQ(boxes[0].text, target.get_path() + L"\nTarget directory doesn't exist. Would you like to create it?");

    // Under a file nothing can be made: the failure is shown and it is false.
    boxes.clear();
    // The question is asked and answered yes, then creation under the plain file fails: the second
    // box is an error whose text starts with the path and a newline; the reason after it is not
    // checked.
    const auto file = temp.make_file(L"plain");
    EXPECT_FALSE(ensure(file.combine(FileName(L"sub"))));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].icon, ui::BoxIcon::error);
    EXPECT_TRUE(boxes[1].text.starts_with(file.combine(FileName(L"sub")).get_path() + L"\n"));
}

} // namespace
} // namespace zelk
