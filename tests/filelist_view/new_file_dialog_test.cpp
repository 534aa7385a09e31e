/*
 * Tests of the new-file dialog, which lists file types from a source function, proposes the chosen
 * type's extension as a name, enables OK only for a valid name with a type chosen, and calls the
 * type's creator on accept. The fixture swaps in a tooltip handler to capture error tooltips. It
 * also builds types whose creator either records the path or throws a chosen system error.
 * Interactive tests queue actions with post before show_modal, so they run inside the dialog's own
 * modal loop and end it by clicking a button.
 */
#include "app/new_file_dialog.h"

#include <commctrl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/system_error.h"
#include "core/ui_strings.h"
#include "tests/filesystem/temp_directory.h"
#include "toolkit/tooltip.h"
#include "toolkit/win32_list_view.h"

namespace zelk {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class NewFileDialogTest : public ::testing::Test {
protected:
    NewFileDialogTest() {
        // The previous handler is saved so the destructor can put it back, which keeps captured
        // tooltips from reaching later tests.
        previous_ = ui::set_tooltip_handler([this](const ui::TooltipRequest& request) { tooltips.push_back(request); });
    }
    ~NewFileDialogTest() override { ui::set_tooltip_handler(previous_); }

    // A type that records where it was asked to create, and fails when told to.
    FileTypeCreateInfo type(const std::wstring& extension, const std::wstring& description) {
        // Every type gets its own 32 by 32 ARGB bitmap. The creator checks fail_with at call time,
        // so a test may set it after the dialog is built, and a path is recorded only when no
        // error was thrown.
        return FileTypeCreateInfo{extension, description, make_shared_gcroot<Gdiplus::Bitmap>(32, 32, PixelFormat32bppARGB),
                                  [this](const AbsolutePath& path) {
                                      if (fail_with)
                                          throw_system_error(fail_with);
                                      created.push_back(path.get_path());
                                  }};
    }

    NewFileDialog::TypesSource source(std::vector<FileTypeCreateInfo> types) {
        // The vector is copied into the lambda, so each call of the source returns the same list
        // even after the argument is gone.
        return [types] { return types; };
    }

    static std::vector<std::wstring> rows(NewFileDialog& dialog) {
        std::vector<std::wstring> texts;
        for (int row = 0; row < dialog.types_list().row_count(); ++row)
            texts.push_back(dialog.types_list().row_text(row));
        return texts;
    }

    static bool ok_enabled(NewFileDialog& dialog) { return ::IsWindowEnabled(dialog.ok_button().handle()) != FALSE; }

    UIStrings strings;
    testing::TempDirectory temp;
    std::vector<std::wstring> created;
    std::vector<ui::TooltipRequest> tooltips;
    unsigned long fail_with = 0;

private:
    ui::TooltipHandler previous_;
};

TEST_F(NewFileDialogTest, ShowsTheTypesByDescriptionAndProposesTheChosenTypesExtension) {
    NewFileDialog dialog(temp.path(), strings, nullptr,
                         source({type(L".txt", L"Text Document"), type(L".bmp", L"bitmap image"),
                                 type(L".zzq", L"")}));
    EXPECT_EQ(::GetWindowTextLengthW(dialog.handle()) > 0, true);
    // Sorted by description without regard to case; a type without one shows its extension.
    EXPECT_THAT(rows(dialog), ElementsAre(L".zzq", L"bitmap image", L"Text Document"));
    // The small image list holds one 32-pixel image per type, and the third row uses the third
    // image.
    EXPECT_EQ(dialog.types_list().image_list(ui::ImageListKind::small).image_size(), 32u);
    EXPECT_EQ(dialog.types_list().image_list(ui::ImageListKind::small).count(), 3);
    EXPECT_EQ(dialog.types_list().row_image(2), 2);

    // The first type is chosen at the start.
    EXPECT_EQ(dialog.name_box().text(), L".zzq");
    // Clearing first leaves the Text Document row as the only selected one, so its extension
    // replaces the proposed name.
    dialog.types_list().clear_selection();
    dialog.types_list().set_selected(2, true);
    EXPECT_EQ(dialog.name_box().text(), L".txt");
    // Both start at 1 so that a zero afterwards shows EM_GETSEL wrote them: an empty selection at
    // 0 puts the caret before the extension.
    DWORD start = 1, end = 1;
    ::SendMessageW(dialog.name_box().handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                   reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 0u);
}

TEST_F(NewFileDialogTest, OkIsEnabledOnlyForAValidNameAndAChosenType) {
    NewFileDialog dialog(temp.path(), strings, nullptr, source({type(L".txt", L"Text Document")}));
    struct Case {
        const wchar_t* name;
        bool enabled;
    };
    // A bare extension counts as a valid name, while an empty name, a reserved character, a
    // parent-directory name and a path with a backslash do not.
    const Case cases[] = {
        {L"new.txt", true}, {L"", false}, {L"a<b.txt", false}, {L"..", false}, {L"sub\\new.txt", false},
        {L".txt", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialog.name_box().set_text(c.name);
        EXPECT_EQ(ok_enabled(dialog), c.enabled);
        EXPECT_EQ(dialog.can_accept(), c.enabled);
    }
    // With no type chosen, a name that was valid above still leaves OK disabled.
    dialog.types_list().clear_selection();
    dialog.name_box().set_text(L"new.txt");
    EXPECT_FALSE(ok_enabled(dialog));

    // A source with no types leaves no type to choose, so OK stays disabled.
    NewFileDialog empty(temp.path(), strings, nullptr, source({}));
    empty.name_box().set_text(L"new.txt");
    EXPECT_FALSE(ok_enabled(empty));
}

TEST_F(NewFileDialogTest, OkCreatesTheNamedFileInTheDirectoryAndCloses) {
    NewFileDialog dialog(temp.path(), strings, nullptr, source({type(L".txt", L"Text Document")}));
    // Runs once show_modal starts its message loop; the click ends the loop with the ok result.
    dialog.post([&] {
        dialog.name_box().set_text(L"notes.txt");
        dialog.ok_button().perform_click();
    });
    EXPECT_EQ(dialog.show_modal(), ui::DialogResult::ok);
    EXPECT_THAT(created, ElementsAre(temp.text(L"notes.txt")));
    ASSERT_TRUE(dialog.created());
    EXPECT_EQ(*dialog.created(), temp.path(L"notes.txt"));
    EXPECT_THAT(tooltips, IsEmpty());
}

TEST_F(NewFileDialogTest, AFailedCreateIsShownUnderTheDialogWhichStaysOpen) {
    NewFileDialog dialog(temp.path(), strings, nullptr, source({type(L".txt", L"Text Document")}));
    // Makes the creator throw ERROR_FILE_EXISTS, as if another file held the name.
    fail_with = ERROR_FILE_EXISTS;
    bool open_after_failure = false;
    dialog.post([&] {
        dialog.name_box().set_text(L"taken.txt");
        dialog.ok_button().perform_click();
        // Posted from inside the first action, so it runs after the failed click has been handled
        // and can see whether the dialog is still shown.
        dialog.post([&] {
            open_after_failure = dialog.is_visible();
            dialog.cancel_button().perform_click();
        });
    });
    EXPECT_EQ(dialog.show_modal(), ui::DialogResult::cancel);
    EXPECT_TRUE(open_after_failure);
    EXPECT_FALSE(dialog.created());
    ASSERT_EQ(tooltips.size(), 1u);
    EXPECT_EQ(tooltips[0].title, L"Create");
    EXPECT_EQ(tooltips[0].text, system_error_text(ERROR_FILE_EXISTS));
    EXPECT_EQ(tooltips[0].icon, ui::TooltipIcon::warning);
    EXPECT_EQ(tooltips[0].placement, ui::TooltipPlacement::below_control);
    EXPECT_EQ(tooltips[0].control, dialog.handle());
}

TEST_F(NewFileDialogTest, ANameThatWouldBeMadeUnderAnotherNameIsRefusedWithTheReason) {
    NewFileDialog dialog(temp.path(), strings, nullptr, source({type(L".txt", L"Text Document")}));
    dialog.post([&] {
        // A trailing dot and a reserved device name are both refused without calling the creator,
        // each with its own tooltip, and the dialog keeps taking input after each refusal.
        dialog.name_box().set_text(L"notes.");
        dialog.ok_button().perform_click();
        dialog.name_box().set_text(L"aux.txt");
        dialog.ok_button().perform_click();
        dialog.cancel_button().perform_click();
    });
    EXPECT_EQ(dialog.show_modal(), ui::DialogResult::cancel);
    EXPECT_THAT(created, IsEmpty());
    ASSERT_EQ(tooltips.size(), 2u);
    EXPECT_EQ(tooltips[0].title, L"Create");
    EXPECT_EQ(tooltips[0].text, L"Invalid file name. A name cannot end in a dot or a blank.");
    EXPECT_EQ(tooltips[1].text,
              L"Invalid file name. It is a reserved device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9).");
}

// Typed keys reach the name box through the dialog's message loop, and Enter accepts.
TEST_F(NewFileDialogTest, TypingANameAndPressingEnterCreatesIt) {
    NewFileDialog dialog(temp.path(), strings, nullptr, source({type(L".txt", L"Text Document")}));
    dialog.post([&] {
        ::SetForegroundWindow(dialog.handle());
        ::SetFocus(dialog.name_box().handle());
        // Injected keys go to the foreground window's focused control, hence the two calls above;
        // each character is a Unicode down and up pair carried in wScan.
        std::vector<INPUT> inputs;
        for (wchar_t ch : std::wstring(L"memo")) {
            INPUT down{};
            down.type = INPUT_KEYBOARD;
            down.ki.wScan = ch;
            down.ki.dwFlags = KEYEVENTF_UNICODE;
            INPUT up = down;
            up.ki.dwFlags |= KEYEVENTF_KEYUP;
            inputs.push_back(down);
            inputs.push_back(up);
        }
        // Enter is sent by virtual key rather than as a character, so it reaches the dialog as the
        // Return key, which the test expects to accept the name.
        INPUT enter{};
        enter.type = INPUT_KEYBOARD;
        enter.ki.wVk = VK_RETURN;
        INPUT enter_up = enter;
        enter_up.ki.dwFlags = KEYEVENTF_KEYUP;
        inputs.push_back(enter);
        inputs.push_back(enter_up);
        ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    });
    EXPECT_EQ(dialog.show_modal(), ui::DialogResult::ok);
    // The caret stood before the proposed extension.
    EXPECT_THAT(created, ElementsAre(temp.text(L"memo.txt")));
}

} // namespace
} // namespace zelk
