/*
 * Keeps a list view's columns, rows, selection, focus, scrolling and in-place edit in memory, so
 * code written against IListView runs without a window. Each row carries its data with selected
 * and focused flags. Changes to selection or focus, except emptying the list, go through
 * selection_changed. That call holds the event back while begin_update/end_update are nested and
 * raises it once at the end. Text is characters times char_width wide, so column fits can be
 * worked out by hand, and counters and logs record calls for tests.
 */
#include "tests/support/fake_list_view.h"

#include <algorithm>

#include "core/argb_image.h"
#include "core/contract.h"

namespace zelk::ui {

void FakeImageList::configure(unsigned size) {
    ZELK_PRECONDITION(size > 0);
    size_ = size;
    images_.clear();
    ++configure_count;
}

// Each image takes one slot of capacity; visible_pixels counts pixels whose top 8 bits (alpha) are
// non-zero, telling a blank bitmap from a drawn one.
int FakeImageList::add(Gdiplus::Bitmap& bitmap) {
    if (capacity && count() + 1 > *capacity)
        throw InvalidOperation("The image list refused the images.");
    const ArgbImage pixels = read_argb_pixels(bitmap);
    const auto visible = std::count_if(pixels.pixels.begin(), pixels.pixels.end(),
                                       [](std::uint32_t pixel) { return (pixel >> 24) != 0; });
    images_.push_back({bitmap.GetWidth(), bitmap.GetHeight(), false, static_cast<unsigned>(visible)});
    return count() - 1;
}

// A strip must be n images of the list's size side by side: size 16 and n 3 need a 48×16 bitmap.
// It takes n slots and returns the first one's index, and its pixels are not read.
int FakeImageList::add_strip(Gdiplus::Bitmap& strip, int n) {
    if (!ZELK_PRECONDITION(n > 0 && strip.GetHeight() == size_ && strip.GetWidth() == size_ * static_cast<unsigned>(n)))
        throw InvalidOperation("The strip does not match the image list's size.");
    if (capacity && count() + n > *capacity)
        throw InvalidOperation("The image list refused the images.");
    const int first = count();
    for (int i = 0; i < n; ++i)
        images_.push_back({size_, size_, true});
    return first;
}

FakeListView::FakeListView() : owner_thread_(::GetCurrentThreadId()) {}

bool FakeListView::is_owner_thread() const { return ::GetCurrentThreadId() == owner_thread_; }

// Reports an out-of-range row and returns false, so the accessors below fall back to a default
// value.
bool FakeListView::valid_row(int row) const { return ZELK_PRECONDITION(row >= 0 && row < row_count()); }

// Inside an update the event is only marked pending, so many changes between one begin/end pair
// raise it once.
void FakeListView::selection_changed() {
    if (update_depth_ > 0) {
        selection_event_pending_ = true;
        return;
    }
    if (on_selection_changed)
        on_selection_changed();
}

void FakeListView::begin_update() {
    ++update_depth_;
    ++begin_update_count;
}

void FakeListView::end_update() {
    if (!ZELK_PRECONDITION(update_depth_ > 0))
        return;
    ++end_update_count;
    // Only the outermost end raises a pending event, and the flag is cleared before the event is
    // raised.
    if (--update_depth_ == 0 && std::exchange(selection_event_pending_, false))
        selection_changed();
}

ListViewMode FakeListView::set_view(ListViewMode mode) {
    // Tile falls back to large icons unless tile_supported is set; the caller learns which mode it
    // got.
    view_ = mode == ListViewMode::tile && !tile_supported ? ListViewMode::large_icon : mode;
    return view_;
}

void FakeListView::add_column(const ListColumn& column) {
    columns_.push_back(column);
    // Passing the width through set_column_width resolves the fit values instead of storing them.
    set_column_width(column_count() - 1, column.width);
}

int FakeListView::column_width(int column) const {
    if (!ZELK_PRECONDITION(column >= 0 && column < column_count()))
        return 0;
    return columns_[static_cast<size_t>(column)].width;
}

void FakeListView::set_column_width(int column, int width) {
    if (!ZELK_PRECONDITION(column >= 0 && column < column_count()))
        return;
    auto& c = columns_[static_cast<size_t>(column)];
    if (width == column_fit_header) {
        // For example, "Name" at 7 per character gives 4×7+12 = 40.
        width = text_width(c.text) + 12;
    } else if (width == column_fit_content) {
        // Fits the widest cell plus 12: column 0 is the row text, column k is subitem k−1, and a
        // missing subitem counts as empty. With no rows the width is 0.
        width = 0;
        for (const auto& row : rows_) {
            const std::wstring& text = column == 0 ? row.data.text
                                       : static_cast<size_t>(column) <= row.data.subitems.size()
                                           ? row.data.subitems[static_cast<size_t>(column) - 1]
                                           : std::wstring();
            width = std::max(width, text_width(text) + 12);
        }
    }
    c.width = width;
}

void FakeListView::set_column_width(int column, int width, const WidestCells& widest) {
    // The given widest cells are used only for a content fit over a non-empty list whose widest
    // set is complete; the width is the widest of summed (if summed_width ≥ 0) and others, plus
    // 12, without measuring the rows.
    if (width != column_fit_content || widest.too_many_others || rows_.empty()) {
        set_column_width(column, width);
        return;
    }
    if (!ZELK_PRECONDITION(column >= 0 && column < column_count()))
        return;
    int widest_text = widest.summed_width >= 0 ? text_width(widest.summed) : 0;
    for (const auto& text : widest.others)
        widest_text = std::max(widest_text, text_width(text));
    columns_[static_cast<size_t>(column)].width = widest_text + 12;
}

std::shared_ptr<const CharWidths> FakeListView::char_widths() const {
    auto table = std::make_shared<CharWidths>();
    table->widths.assign(CharWidths::table_size, char_width);
    return table;
}

void FakeListView::set_column_header_image(int column, int image) {
    if (ZELK_PRECONDITION(column >= 0 && column < column_count()))
        columns_[static_cast<size_t>(column)].header_image = image;
}

int FakeListView::text_width(const std::wstring& text) const { return static_cast<int>(text.size()) * char_width; }

void FakeListView::insert_row(int index, const ListRow& row) {
    if (!ZELK_PRECONDITION(index >= 0 && index <= row_count()))
        return;
    // An index equal to row_count appends.
    rows_.insert(rows_.begin() + index, Row{row});
    // An edit stays on its row: an insert at or above it moves it down.
    if (editing_row && *editing_row >= index)
        ++*editing_row;
}

void FakeListView::insert_rows(int index, std::vector<ListRow> rows) {
    if (!ZELK_PRECONDITION(index >= 0 && index <= row_count()))
        return;
    ++insert_rows_count;
    std::vector<Row> block;
    block.reserve(rows.size());
    for (auto& row : rows)
        block.push_back(Row{std::move(row)});
    rows_.insert(rows_.begin() + index, std::make_move_iterator(block.begin()), std::make_move_iterator(block.end()));
    // Editing row 2 and inserting 3 rows at 1 leaves the edit on row 5.
    if (editing_row && *editing_row >= index)
        *editing_row += static_cast<int>(block.size());
}

void FakeListView::remove_row(int index) {
    if (!valid_row(index))
        return;
    // Read before the erase because they decide below whether an event is raised.
    const bool had_focus = rows_[static_cast<size_t>(index)].focused;
    const bool was_selected = rows_[static_cast<size_t>(index)].selected;
    rows_.erase(rows_.begin() + index);
    if (editing_row == index) {
        // Like the control: the edit ends with its row, cancelled.
        editing_row.reset();
        if (on_end_label_edit)
            on_end_label_edit(-1, std::nullopt);
    } else if (editing_row && *editing_row > index) {
        --*editing_row;
    }
    // With next_row, the row sliding into the removed index takes the focus unless the last row
    // went; otherwise no row is focused.
    if (had_focus && focus_on_delete == FocusOnDelete::next_row && index < row_count())
        rows_[static_cast<size_t>(index)].focused = true;
    if (had_focus || was_selected)
        selection_changed();
}

// Like the control: emptying the list raises no selection event.
void FakeListView::remove_all_rows() {
    rows_.clear();
    top_ = 0;
    // A running edit is cancelled, reported as row −1 with no text.
    if (std::exchange(editing_row, std::nullopt) && on_end_label_edit)
        on_end_label_edit(-1, std::nullopt);
}

std::wstring FakeListView::row_text(int row) const { return valid_row(row) ? rows_[static_cast<size_t>(row)].data.text : L""; }

void FakeListView::set_row_text(int row, const std::wstring& text) {
    if (valid_row(row))
        rows_[static_cast<size_t>(row)].data.text = text;
}

int FakeListView::subitem_count(int row) const {
    // The row text counts as subitem 0, so two stored subitems give 3.
    return valid_row(row) ? 1 + static_cast<int>(rows_[static_cast<size_t>(row)].data.subitems.size()) : 0;
}

std::wstring FakeListView::subitem_text(int row, int subitem) const {
    if (!valid_row(row) || !ZELK_PRECONDITION(subitem >= 0 && subitem < subitem_count(row)))
        return L"";
    const auto& data = rows_[static_cast<size_t>(row)].data;
    return subitem == 0 ? data.text : data.subitems[static_cast<size_t>(subitem) - 1];
}

void FakeListView::set_subitem_text(int row, int subitem, const std::wstring& text) {
    // Subitem 0 cannot be set here; one past the stored subitems appends, so with 2 stored,
    // subitem 3 is added.
    if (!valid_row(row) || !ZELK_PRECONDITION(subitem >= 1 && subitem <= subitem_count(row)))
        return;
    auto& subitems = rows_[static_cast<size_t>(row)].data.subitems;
    if (static_cast<size_t>(subitem) > subitems.size())
        subitems.push_back(text);
    else
        subitems[static_cast<size_t>(subitem) - 1] = text;
}

int FakeListView::row_image(int row) const { return valid_row(row) ? rows_[static_cast<size_t>(row)].data.image : -1; }

void FakeListView::set_row_image(int row, int image) {
    if (valid_row(row))
        rows_[static_cast<size_t>(row)].data.image = image;
}

COLORREF FakeListView::row_colour(int row) const {
    return valid_row(row) ? rows_[static_cast<size_t>(row)].data.colour : RGB(0, 0, 0);
}

void FakeListView::set_row_colour(int row, COLORREF colour) {
    if (valid_row(row))
        rows_[static_cast<size_t>(row)].data.colour = colour;
}

bool FakeListView::is_selected(int row) const { return valid_row(row) && rows_[static_cast<size_t>(row)].selected; }

void FakeListView::set_selected(int row, bool selected) {
    // Setting the state a row already has raises no event.
    if (!valid_row(row) || rows_[static_cast<size_t>(row)].selected == selected)
        return;
    rows_[static_cast<size_t>(row)].selected = selected;
    selection_changed();
}

void FakeListView::clear_selection() {
    bool changed = false;
    // At most one event, and only if some row was selected.
    for (auto& row : rows_)
        changed |= std::exchange(row.selected, false);
    if (changed)
        selection_changed();
}

void FakeListView::select_all() {
    bool changed = false;
    for (auto& row : rows_)
        changed |= !std::exchange(row.selected, true);
    if (changed)
        selection_changed();
}

std::vector<int> FakeListView::selected_rows() const {
    std::vector<int> out;
    for (int i = 0; i < row_count(); ++i)
        if (rows_[static_cast<size_t>(i)].selected)
            out.push_back(i);
    return out;
}

std::optional<int> FakeListView::focused_row() const {
    for (int i = 0; i < row_count(); ++i)
        if (rows_[static_cast<size_t>(i)].focused)
            return i;
    return std::nullopt;
}

void FakeListView::set_focused(std::optional<int> row) {
    // nullopt removes the focus; the focus it already has raises no event.
    if (row && !valid_row(*row))
        return;
    if (focused_row() == row)
        return;
    for (auto& r : rows_)
        r.focused = false;
    if (row)
        rows_[static_cast<size_t>(*row)].focused = true;
    selection_changed();
}

// Whole rows that fit the client height, at least one: 170/17 gives 10.
int FakeListView::visible_rows() const { return std::max(1, static_cast<int>(client_size.cy) / row_height); }

void FakeListView::ensure_visible(int row) {
    if (!valid_row(row))
        return;
    ensure_visible_log.push_back(row);
    // Scrolls the least distance: with 10 visible rows and top 0, row 14 makes the top 5.
    if (row < top_)
        top_ = row;
    else if (row >= top_ + visible_rows())
        top_ = row - visible_rows() + 1;
}

RECT FakeListView::row_bounds(int row) const {
    if (!valid_row(row))
        return RECT{};
    // Relative to the scroll position: with top 5, row 7 spans y 34 to 51.
    const int top = (row - top_) * row_height;
    return RECT{0, top, client_size.cx, top + row_height};
}

void FakeListView::send_scroll(ScrollBar bar, int request) {
    scroll_log.push_back({bar, request});
    if (bar != ScrollBar::vertical)
        return;
    // Only vertical line up and line down move, with the top kept between 0 and rows minus
    // visible: 25 rows with 10 visible stops at 15.
    const int last_top = std::max(0, row_count() - visible_rows());
    if (request == SB_LINEDOWN)
        top_ = std::min(top_ + 1, last_top);
    else if (request == SB_LINEUP)
        top_ = std::max(top_ - 1, 0);
}

void FakeListView::begin_label_edit(int row) {
    if (!valid_row(row))
        return;
    editing_row = row;
    if (on_begin_label_edit)
        on_begin_label_edit(row);
}

bool FakeListView::finish_label_edit(const std::optional<std::wstring>& text) {
    if (!ZELK_PRECONDITION(editing_row.has_value()))
        return false;
    // The edit is cleared before the handler runs, and having no handler counts as accepting;
    // cancelling or refusing leaves the text as it was and returns false.
    const int row = *std::exchange(editing_row, std::nullopt);
    const bool accepted = on_end_label_edit ? on_end_label_edit(row, text) : true;
    // The handler may have removed rows.
    if (!accepted || !text || row >= row_count())
        return false;
    rows_[static_cast<size_t>(row)].data.text = *text;
    return true;
}

std::vector<std::wstring> FakeListView::row_texts() const {
    std::vector<std::wstring> out;
    for (const auto& row : rows_)
        out.push_back(row.data.text);
    return out;
}

} // namespace zelk::ui
