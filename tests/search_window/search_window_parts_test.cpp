// The search window's parts: the progress animation, the filter dialog and the NTFS
// properties dialog it opens.
#include "app/ntfs_properties_dialog.h"
#include "search/search_filter_dialog.h"
#include "search/search_progress_control.h"

#include <gtest/gtest.h>

#include "core/ui_strings.h"
#include "tests/filesystem/temp_directory.h"
#include "toolkit/tooltip.h"

namespace zelk {
namespace {

// Installs a handler that records every tooltip request for as long as the object lives, and puts
// the previous handler back on destruction, so tests can read what the dialog would have shown.
class TooltipRecorder {
public:
    TooltipRecorder() {
        // Keeps what set_tooltip_handler returns so the destructor can restore it.
        previous_ = ui::set_tooltip_handler([this](const ui::TooltipRequest& request) { shown.push_back(request); });
    }
    ~TooltipRecorder() { ui::set_tooltip_handler(previous_); }
    std::vector<ui::TooltipRequest> shown;

private:
    ui::TooltipHandler previous_;
};

// The control owns the timer, and the fixture keeps a raw pointer so a test can tick it by hand.
// Members are built in order, so form exists before the constructor body makes the control. The
// control is declared after form, so it is destroyed before it.
struct ProgressFixture : ::testing::Test {
    ProgressFixture() {
        auto owned = std::make_unique<ui::ManualTimer>();
        // The pointer is taken before the move and stays usable only while control holds the
        // timer.
        timer = owned.get();
        // A zero height makes the control start collapsed; expand later gives it 50.
        control = std::make_unique<SearchProgressControl>(form, RECT{0, 0, 300, 0}, std::move(owned));
        control->on_height_changed = [this] { ++height_changes; };
    }
    ui::Form form{L"[Zelk] Test", SIZE{300, 200}};
    ui::ManualTimer* timer = nullptr;
    std::unique_ptr<SearchProgressControl> control;
    int height_changes = 0;
};

// Reads the real window rectangle, so the test checks the window itself as well as the value
// height() reports.
int window_height(HWND window) {
    RECT r{};
    ::GetWindowRect(window, &r);
    return r.bottom - r.top;
}

TEST_F(ProgressFixture, ExpandAnimatesAndShrinkForgetsEverything) {
    EXPECT_EQ(control->height(), 0);
    EXPECT_FALSE(control->animating());
    control->expand();
    EXPECT_EQ(control->height(), 50);
    EXPECT_EQ(window_height(control->handle()), 50);
    EXPECT_TRUE(control->animating());
    EXPECT_TRUE(timer->tick());
    EXPECT_EQ(height_changes, 1);

    const AbsolutePath start(L"c:\\s"), dir(L"c:\\s\\d"), file(L"c:\\s\\f.txt");
    // Arguments are new directories, new files, processed directories and processed files. Traced:
    // {start, dir} and {file} give 2 and 1; processing start and file leaves 1 and 0.
    control->update({start, dir}, {file}, {}, {});
    EXPECT_EQ(control->pending_directories(), 2u);
    EXPECT_EQ(control->pending_files(), 1u);
    control->update({}, {}, {start}, {file});
    EXPECT_EQ(control->pending_directories(), 1u);
    EXPECT_EQ(control->pending_files(), 0u);
    // A path reported by two locations stays until both are processed; an unknown
    // processed path changes nothing.
    control->update({dir}, {}, {AbsolutePath(L"c:\\other")}, {});
    control->update({}, {}, {dir}, {});
    EXPECT_EQ(control->pending_directories(), 1u);

    // Shrinking clears the pending paths and stops the animation, so the timer's tick returns
    // false.
    control->shrink();
    EXPECT_EQ(control->height(), 0);
    EXPECT_EQ(window_height(control->handle()), 0);
    EXPECT_FALSE(control->animating());
    EXPECT_FALSE(timer->tick());
    EXPECT_EQ(control->pending_directories(), 0u);
    EXPECT_EQ(height_changes, 2);
}

// Each callback records the condition with its connector and returns a marked text. The dialog
// shows that text as the tooltip title. tooltips is declared before dialog, so the recorder is in
// place before the dialog is built and outlives it.
struct FilterFixture : ::testing::Test {
    UIStrings strings;
    TooltipRecorder tooltips;
    std::vector<std::pair<wchar_t, std::wstring>> appended;
    SearchFilterDialog dialog{
        [this](const std::wstring& c) {
            appended.emplace_back(L'&', c);
            return L"and:" + c;
        },
        [this](const std::wstring& c) {
            appended.emplace_back(L'|', c);
            return L"or:" + c;
        },
        strings};
};

TEST_F(FilterFixture, AndAndOrAppendTheConditionAndShowWhatWasAppended) {
    dialog.keyword_box().set_text(L"Size");
    dialog.operator_box().set_text(L">");
    dialog.value_box().set_text(L"10 KB");
    dialog.and_button().perform_click();
    dialog.keyword_box().set_text(L"Attributes");
    // Choosing Attributes narrows the operator list to = and != and selects the first.
    EXPECT_EQ(dialog.operator_box().items(), (std::vector<std::wstring>{L"=", L"!="}));
    EXPECT_EQ(dialog.operator_box().text(), L"=");
    dialog.value_box().set_text(L"Hidden");
    dialog.or_button().perform_click();

    ASSERT_EQ(appended.size(), 2u);
    EXPECT_EQ(appended[0], std::make_pair(L'&', std::wstring(L"Size > 10 KB")));
    EXPECT_EQ(appended[1], std::make_pair(L'|', std::wstring(L"Attributes = Hidden")));
    ASSERT_EQ(tooltips.shown.size(), 2u);
    EXPECT_EQ(tooltips.shown[1].title, L"or:Attributes = Hidden");
    EXPECT_EQ(tooltips.shown[1].text, L" ");
    EXPECT_EQ(tooltips.shown[1].icon, ui::TooltipIcon::information);
    EXPECT_EQ(tooltips.shown[1].control, dialog.handle());
}

TEST_F(FilterFixture, AnEmptyValueAppendsNothingAndSaysWhy) {
    // Item 2 is Modified, whose values are the day words. A value of only spaces counts as empty,
    // and the tooltip points at the value box.
    dialog.keyword_box().select_item(2); // Modified
    EXPECT_EQ(dialog.value_box().items(), (std::vector<std::wstring>{L"Today", L"Yesterday"}));
    dialog.value_box().set_text(L"  ");
    dialog.and_button().perform_click();
    EXPECT_TRUE(appended.empty());
    ASSERT_EQ(tooltips.shown.size(), 1u);
    EXPECT_EQ(tooltips.shown[0].title, L"Invalid filter expression");
    EXPECT_EQ(tooltips.shown[0].control, dialog.value_box().handle());
}

TEST(NTFSPropertiesDialogTest, ShowsThePathItsOtherHardLinksAndNoJunction) {
    UIStrings strings;
    testing::TempDirectory temp;
    const auto file = temp.make_file(L"a.txt");
    const auto single = temp.make_file(L"single.txt");
    ASSERT_TRUE(::CreateHardLinkW(temp.text(L"b.txt").c_str(), file.get_path().c_str(), nullptr));
    {
        // hard_links_text counts the other names of the file. a.txt has b.txt, giving "1";
        // single.txt has none, giving "0".
        NTFSPropertiesDialog dialog(file, strings);
        EXPECT_EQ(dialog.path_text(), file.get_path());
        EXPECT_EQ(dialog.hard_links_text(), L"1");
        EXPECT_EQ(dialog.junction_target_text(), L"");
    }
    NTFSPropertiesDialog dialog(single, strings);
    EXPECT_EQ(dialog.hard_links_text(), L"0");
    // A missing entry cannot be asked: no number.
    NTFSPropertiesDialog missing(temp.path(L"gone.txt"), strings);
    EXPECT_EQ(missing.hard_links_text(), L"");
}

TEST(NTFSPropertiesDialogTest, JunctionTargetsLoseTheirNtPrefix) {
    EXPECT_EQ(junction_target_for_display(L"\\??\\c:\\target"), L"c:\\target");
    EXPECT_EQ(junction_target_for_display(L"c:\\target"), L"c:\\target");
}

} // namespace
} // namespace zelk
