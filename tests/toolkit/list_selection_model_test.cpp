/*
 * Tests the model that decides whether a double click or a key activates a row, whether a
 * selection cleared for input is given back, and whether the other selected rows go when the left
 * button comes up. The List helper keeps row texts and the current selection and focus in `now`,
 * updating them as the control would and then telling the model, in the order the view does. Each
 * case starts from a fresh List with twenty rows, applies a step, then asks the model who chose
 * the state, or what it activates or returns.
 */
#include "toolkit/list_selection_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zelk::ui {
namespace {

using Chooser = ListSelectionModel::Chooser;
using Input = ListSelectionModel::Input;

// Each index is set as a one-row range; RowRanges joins neighbours itself.
RowRanges rows(std::initializer_list<int> indices) {
    RowRanges ranges;
    for (const int index : indices)
        ranges.set(index, true);
    return ranges;
}

ListSelectionModel::State state(std::initializer_list<int> selected, std::optional<int> focused) {
    return ListSelectionModel::State{rows(selected), focused};
}

// A list of named rows whose selection the steps change as the list view would, telling the
// model.
struct List {
    ListSelectionModel model;
    std::vector<std::wstring> texts;
    ListSelectionModel::State now;

    List() {
        for (int k = 0; k < 20; ++k)
            texts.push_back(L"row " + std::to_wstring(k));
    }
    // A left press on the row, after which only that row is selected and focused and the model
    // learns it was the user's choice.
    void click(int row) {
        model.button_down(row, true, false);
        now = state({row}, row);
        model.user_chose(now);
    }
    void program_sets(std::initializer_list<int> selected, std::optional<int> focused) {
        now = state(selected, focused);
        model.program_changed();
    }
    void insert(int index, std::vector<std::wstring> added) {
        texts.insert(texts.begin() + index, added.begin(), added.end());
        // Selection and focus shift down by the block's size, as the control shifts them:
        // inserting two rows at 0 moves a focus on 5 to 7.
        now.selected.insert_rows(index, static_cast<int>(added.size()));
        if (now.focused && *now.focused >= index)
            *now.focused += static_cast<int>(added.size());
        // The callback gives the text of the k-th added row, counted within the block; it refers
        // to `added`, so it is valid only during this call.
        model.rows_inserted(index, static_cast<int>(added.size()),
                            [&](int k) { return std::wstring_view(added[static_cast<std::size_t>(k)]); });
    }
    void remove(int index) {
        // The model is told before the text is erased, so it gets the text of the row that goes.
        model.row_removed(index, texts[static_cast<std::size_t>(index)]);
        texts.erase(texts.begin() + index);
        const bool changed = now.selected.contains(index) || now.focused == index;
        now.selected.erase_row(index);
        // A nullopt focus compares as less than any index, so an empty focus stays empty.
        if (now.focused > index)
            --*now.focused;
        // control_changed is reported only when the removed row was selected or focused; removing
        // some other row only moves the selection.
        if (changed)
            model.control_changed();
    }
    void remove_all() {
        // The texts are read before they are cleared, so the model can look up every row that
        // goes.
        model.all_rows_removed([&](int row) { return std::wstring_view(texts[static_cast<std::size_t>(row)]); });
        texts.clear();
        now = {};
    }
    bool double_click(int row) {
        // The double-click input holds only for this one question; afterwards the input is reset
        // to other, so later calls are not taken as part of a double click.
        model.set_input(Input::double_click);
        const bool activates = model.activates(row, now);
        model.set_input(Input::other);
        return activates;
    }
};

TEST(ListSelectionModel, ADoubleClickActivatesTheRowItsFirstClickChoseWhileItIsStillTheUsersChoice) {
    struct Case {
        const char* name;
        // After the first click on row 5 and before the second click.
        std::function<void(List&)> meanwhile;
        int second_click;
        bool activates;
        Chooser chooser;
    };
    const std::vector<Case> cases = {
        {"nothing between the clicks", [](List&) {}, 5, true, Chooser::user},
        {"a batch of changes cleared and selected the same row again",
         [](List& l) {
             l.model.update_began();
             l.program_sets({}, 5);
             l.program_sets({5}, 5);
             l.model.update_ended();
         },
         5, true, Chooser::user},
        {"the clicked row changed: removed and put back with its text in one update",
         [](List& l) {
             l.model.update_began();
             l.remove(5);
             l.insert(5, {L"row 5"});
             l.program_sets({5}, 5);
             l.model.update_ended();
         },
         5, true, Chooser::user},
        {"a refill put the clicked row back further up",
         [](List& l) {
             l.model.update_began();
             l.remove_all();
             l.insert(0, {L"a", L"b", L"row 5", L"c"});
             l.program_sets({2}, 2);
             // The refill puts a row named "row 5" at index 2, so the second click there still
             // finds the user's row.
             l.model.update_ended();
         },
         2, true, Chooser::user},
        {"a row above went: the clicked row moved up with its selection",
         [](List& l) { l.remove(1); }, 4, true, Chooser::user},
        {"rows came above: the second click is on another row",
         [](List& l) { l.insert(0, {L"new 1", L"new 2"}); }, 5, false, Chooser::user},
        {"the clicked row went and its neighbour took its place and the selection",
         [](List& l) {
             l.remove(5);
             l.program_sets({5}, 5);
         },
         5, false, Chooser::program},
        {"the clicked row went in one update and a row of its text came only in the next",
         [](List& l) {
             // Two separate updates: the first ends with the row gone, so the row of the same text
             // that comes in the second counts as a new one.
             l.model.update_began();
             l.remove(5);
             l.model.update_ended();
             l.model.update_began();
             l.insert(5, {L"row 5"});
             l.program_sets({5}, 5);
             l.model.update_ended();
         },
         5, false, Chooser::program},
        {"the program selected another row as well", [](List& l) { l.program_sets({5, 8}, 5); }, 5, false,
         Chooser::program},
        {"the program moved the selection away", [](List& l) { l.program_sets({8}, 8); }, 5, false,
         Chooser::program},
        {"the program moved only the focus", [](List& l) { l.program_sets({5}, 8); }, 5, false, Chooser::program},
        {"the program changed the selection and put it back", [](List& l) {
             l.program_sets({8}, 8);
             l.program_sets({5}, 5);
         },
         5, true, Chooser::user},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        List list;
        list.click(5);
        c.meanwhile(list);
        EXPECT_EQ(list.model.chooser(list.now), c.chooser);
        EXPECT_EQ(list.double_click(c.second_click), c.activates);
    }
}

TEST(ListSelectionModel, AKeyActivatesASelectedRowWhoeverChoseIt) {
    List list;
    list.click(5);
    list.program_sets({8}, 8);
    // No double-click input is set, so a selected row activates even though the program selected
    // it, and an unselected row does not.
    EXPECT_TRUE(list.model.activates(8, list.now));
    EXPECT_FALSE(list.model.activates(5, list.now));
}

TEST(ListSelectionModel, ASelectionTakenAwayForInputComesBackOnlyWhenNothingChangedMeanwhile) {
    struct Case {
        const char* name;
        std::function<void(List&)> during_input;
        bool in_update;
        bool given_back;
    };
    const std::vector<Case> cases = {
        {"the control selected nothing", [](List&) {}, false, true},
        {"the control selected a row",
         [](List& l) {
             l.now = state({3}, 3);
             l.model.control_changed();
         },
         false, false},
        {"a command of the input selected rows and cleared them again",
         [](List& l) {
             l.program_sets({4}, 4);
             l.program_sets({}, 4);
         },
         false, false},
        {"rows came", [](List& l) { l.insert(0, {L"new"}); }, false, false},
        {"a row went", [](List& l) { l.remove(9); }, false, false},
        {"inside an update", [](List&) {}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        List list;
        list.now = state({1, 2}, 2);
        // The view's selection {1, 2} is saved as taken away; the second call, as a nested input,
        // must not overwrite it with the empty set.
        list.model.cleared_for_input(list.now.selected);
        // A nested input does not replace what the first took.
        list.model.cleared_for_input(rows({}));
        list.now.selected.clear();
        c.during_input(list);
        // Whatever the case, the saved selection is handed out or dropped here, so afterwards the
        // model holds nothing.
        const auto back = list.model.take_cleared(list.now, c.in_update);
        EXPECT_EQ(back.has_value(), c.given_back);
        if (back)
            EXPECT_EQ(*back, rows({1, 2}));
        EXPECT_FALSE(list.model.holds_cleared());
    }
}

TEST(ListSelectionModel, TheOtherRowsGoWhenTheLeftButtonComesUpOnTheSelectedRowItWentDownOn) {
    struct Case {
        const char* name;
        std::function<void(List&)> meanwhile;
        std::optional<int> up_over;
        bool with_modifiers;
        bool others_go;
    };
    const std::vector<Case> cases = {
        {"a click", [](List&) {}, 5, false, true},
        {"let go over another row", [](List&) {}, 6, false, false},
        {"let go on the background", [](List&) {}, std::nullopt, false, false},
        {"with Ctrl", [](List&) {}, 5, true, false},
        {"a drag began", [](List& l) { l.model.drag_began(); }, 5, false, false},
        {"rows came above", [](List& l) { l.insert(0, {L"new"}); }, 6, false, true},
        {"the row went", [](List& l) { l.remove(5); }, 5, false, false},
        {"the right button went down meanwhile", [](List& l) { l.model.button_down(5, false, false); }, 5, false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        List list;
        // Rows 3 and 5 are selected and 5 is focused; the press on row 5 is the one that may later
        // drop row 3.
        list.now = state({3, 5}, 5);
        list.model.button_down(5, true, true);
        c.meanwhile(list);
        // The true cases are a plain release over the row pressed, including over index 6 once an
        // insert has moved that row there; a drag, Ctrl, another row, the background, a removal or
        // a right press cancels.
        EXPECT_EQ(list.model.left_button_up(c.up_over, c.with_modifiers), c.others_go);
        // Once only.
        EXPECT_FALSE(list.model.left_button_up(c.up_over, c.with_modifiers));
    }
}

} // namespace
} // namespace zelk::ui
