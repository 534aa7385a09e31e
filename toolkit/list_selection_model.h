#pragma once

// Lives on the UI thread of its list.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "toolkit/list_row_store.h"

namespace zelk::ui {

// Who chose a list's selection and focus, and the state of the user's input in progress.
// The list view reports every change here; the rules are these:
// - What the user's input (a click, a key, type-ahead) leaves is the user's choice. It
//   follows its rows when rows come and go.
// - The program or the control (the focus passed on when its row goes) may change the
//   selection afterwards. While it equals the user's choice again (a batch of changes
//   cleared it and the program put it back) the choice stands.
// - A double click activates the row its first click chose while the selection is still
//   the user's and that row is still there. A row removed and put back with the same text
//   in one update is still that row (a changed entry).
// - Input the control answers by selecting one row goes faster with the selection taken
//   away first; it comes back when the control then selected nothing and nothing else
//   changed rows or selection meanwhile.
class ListSelectionModel {
public:
    enum class Chooser { user, program, control };

    struct State {
        RowRanges selected;
        std::optional<int> focused;
        bool operator==(const State&) const = default;
    };

    // The user's input.
    // A button went down: on `row` (nullopt on the background). `on_selected_alone`: the
    // left button on a selected row without Shift or Ctrl, whose other rows go only when
    // the button comes up there (they stay for a drag).
    void button_down(std::optional<int> row, bool left, bool on_selected_alone);
    // The left button came up over `row`: true when the other rows go now.
    bool left_button_up(std::optional<int> row, bool with_modifiers);
    void drag_began() { pressed_selected_row_.reset(); }
    // Input the control is handling now, for what it calls back meanwhile.
    enum class Input { other, typing, double_click };
    void set_input(Input input) { input_ = input; }
    Input input() const { return input_; }
    // The end of every input message: what it left is the user's choice.
    void user_chose(const State& now);

    // The selection taken away before such input (only the first of nested ones counts).
    void cleared_for_input(const RowRanges& selection);
    // After that input: the selection to give back, when nothing changed the rows or the
    // selection meanwhile and the control left no row selected.
    std::optional<RowRanges> take_cleared(const State& now, bool in_update);
    bool holds_cleared() const { return cleared_.has_value(); }

    // Changes by others.
    void program_changed();
    void control_changed();

    // Rows. `text_at(k)`: the text of the k-th row inserted (asked only while a removed
    // row is awaited back).
    void rows_inserted(int index, int count, const std::function<std::wstring_view(int)>& text_at);
    void row_removed(int index, std::wstring_view text);
    // `text_of(row)`: the text of a row before the removal.
    void all_rows_removed(const std::function<std::wstring_view(int)>& text_of);
    // The outermost update bracket.
    void update_began() { in_update_ = true; }
    void update_ended();

    Chooser chooser(const State& now) const;
    // The control activates `row`: by a double click, or by a key.
    bool activates(int row, const State& now) const;

private:
    void forget_cleared() { cleared_.reset(); }
    // The row the user chose went for good: no choice of the user's stands.
    void choice_gone();

    struct Awaited {
        std::wstring text;
        bool selected;
        bool focused;
    };

    Chooser last_writer_ = Chooser::control;
    std::optional<State> choice_;
    // The row the last left click chose, following its row.
    std::optional<int> clicked_row_;
    // The clicked row, removed inside the running update: back when a row of its text comes.
    std::optional<Awaited> awaited_;
    std::optional<int> pressed_selected_row_;
    std::optional<RowRanges> cleared_;
    Input input_ = Input::other;
    bool in_update_ = false;
};

} // namespace zelk::ui
