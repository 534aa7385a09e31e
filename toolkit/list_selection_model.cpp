/*
 * Tracks whether a list's current selection was set by the user, the program or the control, and
 * follows the rows the user pressed, clicked and chose as rows are inserted and removed.
 * button_down and left_button_up detect a plain left click released on the row that was selected
 * alone. While an update is under way, removing the clicked row keeps its text as awaited_. A
 * later inserted row with that text takes over its click, selection and focus; update_ended drops
 * the choice when no such row came back. cleared_ holds a selection cleared for input until it is
 * taken or forgotten.
 */
#include "toolkit/list_selection_model.h"

#include <utility>

namespace zelk::ui {

// Any button clears the pressed row, but only the left one records the clicked row.
void ListSelectionModel::button_down(std::optional<int> row, bool left, bool on_selected_alone) {
    pressed_selected_row_.reset();
    if (!left)
        return;
    clicked_row_ = row;
    awaited_.reset();
    if (row && on_selected_alone)
        pressed_selected_row_ = row;
}

bool ListSelectionModel::left_button_up(std::optional<int> row, bool with_modifiers) {
    // The pressed row is consumed, so only the first button-up after a press can report a click on
    // it.
    const auto pressed = std::exchange(pressed_selected_row_, std::nullopt);
    return pressed && !with_modifiers && row == pressed;
}

void ListSelectionModel::user_chose(const State& now) { choice_ = now; }

// Only the first clearing is kept until it is taken or forgotten.
void ListSelectionModel::cleared_for_input(const RowRanges& selection) {
    if (!cleared_)
        cleared_ = selection;
}

std::optional<RowRanges> ListSelectionModel::take_cleared(const State& now, bool in_update) {
    // The clearing is taken in every case, but given back only when nothing is selected now and no
    // update is under way.
    auto cleared = std::exchange(cleared_, std::nullopt);
    if (!cleared || !now.selected.empty() || in_update)
        return std::nullopt;
    return cleared;
}

void ListSelectionModel::program_changed() {
    last_writer_ = Chooser::program;
    forget_cleared();
}

void ListSelectionModel::control_changed() {
    last_writer_ = Chooser::control;
    forget_cleared();
}

void ListSelectionModel::rows_inserted(int index, int count,
                                       const std::function<std::wstring_view(int)>& text_at) {
    forget_cleared();
    const auto shift = [&](std::optional<int>& row) {
        if (row && *row >= index)
            *row += count;
    };
    shift(pressed_selected_row_);
    shift(clicked_row_);
    if (choice_) {
        choice_->selected.insert_rows(index, count);
        shift(choice_->focused);
    }
    // A removed clicked row is looked for only during an update, and only the first inserted row
    // with the same text takes it over.
    if (!awaited_ || !in_update_)
        return;
    for (int k = 0; k < count; ++k) {
        if (text_at(k) != awaited_->text)
            continue;
        clicked_row_ = index + k;
        if (choice_ && awaited_->selected)
            choice_->selected.set(index + k, true);
        if (choice_ && awaited_->focused)
            choice_->focused = index + k;
        awaited_.reset();
        return;
    }
}

void ListSelectionModel::row_removed(int index, std::wstring_view text) {
    forget_cleared();
    const auto follow = [&](std::optional<int>& row) {
        if (row == index)
            row.reset();
        else if (row && *row > index)
            --*row;
    };
    follow(pressed_selected_row_);
    const bool was_clicked = clicked_row_ == index;
    follow(clicked_row_);
    // The clicked row is kept as awaited only when it is removed during an update.
    const bool awaits = was_clicked && in_update_;
    if (awaits)
        awaited_ = Awaited{std::wstring(text), choice_ && choice_->selected.contains(index),
                           choice_ && choice_->focused == index};
    if (!choice_)
        return;
    // Outside that case, removing the focused row of the choice drops the choice entirely.
    if (choice_->focused == index && !awaits) {
        choice_gone();
        return;
    }
    choice_->selected.erase_row(index);
    follow(choice_->focused);
}

void ListSelectionModel::all_rows_removed(const std::function<std::wstring_view(int)>& text_of) {
    forget_cleared();
    last_writer_ = Chooser::control;
    pressed_selected_row_.reset();
    const auto clicked = std::exchange(clicked_row_, std::nullopt);
    if (!clicked || !in_update_) {
        choice_gone();
        return;
    }
    // Only the clicked row can come back as itself.
    if (choice_ && ((choice_->focused && choice_->focused != clicked) ||
                    choice_->selected.count() > (choice_->selected.contains(*clicked) ? 1 : 0))) {
        choice_gone();
        return;
    }
    awaited_ = Awaited{std::wstring(text_of(*clicked)), choice_ && choice_->selected.contains(*clicked),
                       choice_ && choice_->focused == clicked};
    // The choice is emptied rather than dropped, so an inserted row matching the text can fill it
    // again.
    if (choice_)
        *choice_ = State{};
}

void ListSelectionModel::update_ended() {
    in_update_ = false;
    // An awaited row still pending here never came back, so a choice that held its selection or
    // focus no longer matches and is dropped.
    if (const auto awaited = std::exchange(awaited_, std::nullopt); awaited && (awaited->selected || awaited->focused))
        choice_.reset();
}

void ListSelectionModel::choice_gone() {
    choice_.reset();
    clicked_row_.reset();
    awaited_.reset();
}

ListSelectionModel::Chooser ListSelectionModel::chooser(const State& now) const {
    // The user is the chooser only while the state equals what the user last chose.
    return choice_ && *choice_ == now ? Chooser::user : last_writer_;
}

bool ListSelectionModel::activates(int row, const State& now) const {
    if (!now.selected.contains(row))
        return false;
    // A double click activates only the row it clicked, and only while the selection is the
    // user's.
    return input_ != Input::double_click || (clicked_row_ == row && chooser(now) == Chooser::user);
}

} // namespace zelk::ui
