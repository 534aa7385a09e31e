/*
 * Builds the four-entry tree b, b\file.txt, c.txt and d in a temporary directory, then searches it
 * through a SearchDialog over a real TabManager. The manager's factory hands out RecordedList
 * objects and appends each opened tab to `opened`, and the tooltip handler collects tooltip
 * requests in `tooltips`. Tests call open_dialog() before any helper that uses `dialog`, and
 * change `services` before that call.
 */
#pragma once

// The search window over a tab manager whose tabs only record where they opened, and
// a small tree to search.

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "core/ui_strings.h"
#include "search/search_dialog.h"
#include "tabs/tab_manager.h"
#include "tests/filesystem/temp_directory.h"
#include "tests/support/real_input.h"
#include "toolkit/message_loop.h"
#include "toolkit/tab_control.h"
#include "toolkit/tooltip.h"

namespace zelk::testing {

using namespace std::chrono_literals;

// A tab's list that only remembers where it was opened.
class RecordedList final : public ITabList {
public:
    // Echoes back the arguments it was made with as its directory, fixed flag and view, and has no
    // window of its own.
    explicit RecordedList(TabListArguments arguments) : arguments_(std::move(arguments)) {}
    HWND handle() const override { return nullptr; }
    AbsolutePath get_current_directory() const override { return arguments_.path; }
    bool is_fixed() const override { return arguments_.fixed; }
    bool is_waiting() const override { return false; }
    bool get_monitoring() const override { return true; }
    bool get_monitoring_subdirectories() const override { return false; }
    ViewPtr get_presentation_parameters_ref() const override { return arguments_.view; }
    void got_selection() override {}
    void lost_selection() override {}
    void close() override {}

private:
    TabListArguments arguments_;
};

// Compares with the defaulted equality, so the directory and the file to select must both match.
struct OpenedTab {
    AbsolutePath path;
    std::optional<AbsolutePath> file;
    bool operator==(const OpenedTab&) const = default;
};

class SearchDialogTest : public ::testing::Test {
protected:
    SearchDialogTest() {
        // Requests are kept rather than shown. The handler that was there before is saved so the
        // destructor can put it back.
        previous_tooltips_ = ui::set_tooltip_handler([this](const ui::TooltipRequest& r) { tooltips.push_back(r); });
        // These four entries are exactly the rows that a full search from the root is expected to
        // list.
        temp.make_directory(L"b");
        temp.make_file(L"b\\file.txt");
        temp.make_file(L"c.txt");
        temp.make_directory(L"d");
    }
    ~SearchDialogTest() override {
        // The dialog goes first, while this fixture's handler is still set, so tooltips raised
        // during its teardown still land in `tooltips`.
        dialog.reset();
        ui::set_tooltip_handler(previous_tooltips_);
    }

    TabListFactory factory() {
        return [this](ui::Window&, const RECT&, const TabListArguments& arguments,
                      ITabListHost&) -> std::unique_ptr<ITabList> {
            // Each tab the manager creates is recorded with its path and the file to select in it.
            opened.push_back(OpenedTab{arguments.path, arguments.file_to_select});
            return std::make_unique<RecordedList>(arguments);
        };
    }

    void open_dialog() {
        dialog = std::make_unique<SearchDialog>(strings, temp.path(), manager, services);
        dialog->show();
    }

    // Enter in the locations box presses the default button, start/stop.
    void search_with_enter() {
        ::SetForegroundWindow(dialog->handle());
        ::SetFocus(dialog->locations_box().handle());
        // SetFocus posts messages of its own; pumping them first makes the focus check below
        // reliable.
        ui::pump_pending_messages();
        ASSERT_EQ(::GetFocus(), dialog->locations_box().handle());
        ::PostMessageW(dialog->locations_box().handle(), WM_KEYDOWN, VK_RETURN, 1);
        // A search this small may end within one pump: wait for its rows and its end.
        // The last hits follow the completion within the 100 ms delay.
        ASSERT_TRUE(ui::pump_messages_until(
            [&] { return dialog->result_list().row_count() == 4 && !dialog->search_started(); }, 30s));
    }

    // Sorted, so comparisons do not depend on the order in which the search delivered the rows.
    std::vector<std::wstring> rows() {
        std::vector<std::wstring> texts;
        for (int i = 0; i < dialog->result_list().row_count(); ++i)
            texts.push_back(dialog->result_list().row_text(i));
        std::sort(texts.begin(), texts.end());
        return texts;
    }

    // Gives the first row whose text matches exactly, or -1 when no row does.
    int row_of(const std::wstring& text) {
        for (int i = 0; i < dialog->result_list().row_count(); ++i)
            if (dialog->result_list().row_text(i) == text)
                return i;
        return -1;
    }

    // Focuses the row as well, because commands that act on the focused row, such as the NTFS
    // properties, read the focus rather than the selection.
    void select_only(const std::wstring& text) {
        auto& list = dialog->result_list();
        list.clear_selection();
        const int row = row_of(text);
        ASSERT_GE(row, 0) << text;
        list.set_selected(row, true);
        list.set_focused(row);
    }

    UIStrings strings;
    TempDirectory temp;
    std::vector<ui::TooltipRequest> tooltips;
    std::vector<OpenedTab> opened;
    FileCommandServices services;
    // Shared by every tab, because the manager's view provider returns this same pointer.
    ViewPtr view = std::make_shared<PresentationParameters>(PresentationParameters{{1001}, {}, true});
    ui::Form form{L"Test", SIZE{600, 400}};
    ui::TabControl tabs{form, RECT{0, 0, 600, 400}};
    // Declared after form, tabs, strings and view, because members are built in declaration order
    // and the manager uses all of them.
    TabManager manager{form, tabs, strings, [this] { return view; }, factory()};
    std::unique_ptr<SearchDialog> dialog;

private:
    ui::TooltipHandler previous_tooltips_;
};

} // namespace zelk::testing
