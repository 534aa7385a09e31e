#pragma once

// Lives on the UI thread that owns the control.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/node_pool.h"
#include "toolkit/image_list.h"

namespace zelk::ui {

enum class ListViewMode { details, list, large_icon, tile };
enum class ImageListKind { small, large };
enum class ColumnAlignment { left, right, center };
enum class ScrollBar { vertical, horizontal };

// Special column widths (the control's own values).
inline constexpr int column_fit_content = -1; // the longest item
inline constexpr int column_fit_header = -2;  // the header text (or the rest of the row for the last column)

// The widths of common characters in a list's font, for adding up a text's width on any
// thread; texts of other characters are left to the list.
struct CharWidths {
    static constexpr wchar_t table_size = 0x250;
    std::vector<int> widths; // table_size of them
    std::optional<int> sum(std::wstring_view text) const;
};

// A column's widest cells, found by the caller with the list's CharWidths: the list
// measures these instead of every row.
struct WidestCells {
    std::wstring summed; // the widest of the texts CharWidths adds up
    int summed_width = -1;
    std::vector<std::wstring> others; // the texts it cannot add up
    bool too_many_others = false;     // then every row is measured after all

    void add(std::wstring_view text, const CharWidths& widths);
};

struct ListColumn {
    std::wstring text;
    int width = column_fit_header; // pixels, or one of the special widths
    int header_image = -1;         // index in the small image list, or -1
    ColumnAlignment alignment = ColumnAlignment::left;
};

// A row's sub-items follow the framework's numbering: sub-item 0 is the row's text,
// sub-items 1, 2, ... the texts of the further columns.
struct ListRow {
    std::wstring text;
    int image = -1;                     // index in the image list of the view, or -1
    COLORREF colour = RGB(0, 0, 0);     // text colour
    std::vector<std::wstring> subitems; // sub-items 1, 2, ...
};

// The texts of a list's rows in one buffer, large ones straight from the system: rows
// made and freed by the hundred thousand leave the heap as it was.
using RowTexts = std::basic_string<wchar_t, std::char_traits<wchar_t>, LargeBlockAllocator<wchar_t>>;

// Where one row's cells lie in the texts of its part (or its row store's chunk).
struct PackedRowSlot {
    std::uint32_t start;
    std::uint32_t length;
    int image;
    COLORREF colour;
};

// Rows with their texts packed: each row's text and sub-items follow one another, each
// ended by a null, in parts of a few thousand rows with one buffer each. The form the
// list view keeps: rows made ahead (on another thread) go into an empty list part by
// part, without a copy.
class PackedListRows {
public:
    // The rows of a part; the row store's chunks hold as many.
    static constexpr std::size_t part_rows = 2048;

    // `cells`: the row's text and sub-items, each ended by a null.
    void add(std::wstring_view cells, int image, COLORREF colour);
    void add(const ListRow& row);
    void reserve(std::size_t rows) { parts_.reserve((rows + part_rows - 1) / part_rows); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::wstring_view cells(std::size_t row) const;
    int image(std::size_t row) const { return slot(row).image; }
    void set_image(std::size_t row, int image) { parts_[row / part_rows].slots[row % part_rows].image = image; }
    COLORREF colour(std::size_t row) const { return slot(row).colour; }
    ListRow unpack(std::size_t row) const;

private:
    friend class ListRowStore;
    struct Part {
        std::vector<PackedRowSlot> slots;
        RowTexts texts;
    };
    const PackedRowSlot& slot(std::size_t row) const { return parts_[row / part_rows].slots[row % part_rows]; }

    std::vector<Part> parts_;
    std::size_t size_ = 0;
};

// The list-view control as the file lists and the search window use it: rows that
// hold their own text, image, colour and state, and keep their selection and focus
// when rows are inserted or removed around them.
// Row and column indices are checked: an index out of range is a failed precondition
// and the call does nothing (or answers the neutral value).
class IListView {
public:
    virtual ~IListView() = default;

    virtual bool is_owner_thread() const = 0;

    // Nestable; the control repaints once at the outermost end_update, and list
    // events (on_selection_changed) raised inside are held back until then.
    virtual void begin_update() = 0;
    virtual void end_update() = 0;

    // Returns the mode in effect: Tile falls back to LargeIcon where the control
    // refuses it (as under Wine).
    virtual ListViewMode set_view(ListViewMode mode) = 0;
    virtual ListViewMode view() const = 0;
    // Lays the icons out in row order again (LargeIcon and Tile views).
    virtual void rearrange_in_row_order() = 0;

    // The small list serves Details and List (and the column headers), the large one
    // LargeIcon and Tile.
    virtual IImageList& image_list(ImageListKind kind) = 0;

    virtual void add_column(const ListColumn& column) = 0;
    virtual void remove_all_columns() = 0;
    virtual int column_count() const = 0;
    virtual int column_width(int column) const = 0;
    // width: pixels, column_fit_content or column_fit_header.
    virtual void set_column_width(int column, int width) = 0;
    // The same with the column's widest cells known: column_fit_content and
    // column_fit_header measure only those.
    virtual void set_column_width(int column, int width, const WidestCells& widest) {
        (void)widest;
        set_column_width(column, width);
    }
    // The table for the control's font; null when it has none.
    virtual std::shared_ptr<const CharWidths> char_widths() const { return nullptr; }
    virtual void set_column_header_image(int column, int image) = 0;
    // The width of a text in the control's font, in pixels.
    virtual int text_width(const std::wstring& text) const = 0;

    virtual int row_count() const = 0;
    // index == row_count() appends.
    virtual void insert_row(int index, const ListRow& row) = 0;
    // The rows in order from `index` on, as one operation (a whole fill).
    virtual void insert_rows(int index, std::vector<ListRow> rows) = 0;
    virtual void insert_packed_rows(int index, PackedListRows rows);
    virtual void remove_row(int index) = 0;
    virtual void remove_all_rows() = 0;
    // Reflects an in-place edit that was accepted.
    virtual std::wstring row_text(int row) const = 0;
    // The rows' texts in the order given, each a view valid during its call: the names of
    // 100,000 selected rows read without a string made for each.
    virtual void for_each_row_text(std::span<const int> rows,
                                   const std::function<void(std::wstring_view text)>& take) const {
        for (const int row : rows)
            take(row_text(row));
    }
    virtual void set_row_text(int row, const std::wstring& text) = 0;
    // 1 + the number of further sub-items the row holds.
    virtual int subitem_count(int row) const = 0;
    virtual std::wstring subitem_text(int row, int subitem) const = 0;
    // subitem from 1 to subitem_count(row): overwrites, or appends at subitem_count(row).
    virtual void set_subitem_text(int row, int subitem, const std::wstring& text) = 0;
    virtual int row_image(int row) const = 0;
    virtual void set_row_image(int row, int image) = 0;
    virtual COLORREF row_colour(int row) const = 0;
    virtual void set_row_colour(int row, COLORREF colour) = 0;

    virtual bool is_selected(int row) const = 0;
    virtual void set_selected(int row, bool selected) = 0;
    virtual void clear_selection() = 0;
    virtual void select_all() = 0;
    // Ascending.
    virtual std::vector<int> selected_rows() const = 0;
    virtual std::optional<int> focused_row() const = 0;
    // Moves the focus to the row (at most one row has it); nullopt removes it.
    virtual void set_focused(std::optional<int> row) = 0;

    virtual void ensure_visible(int row) = 0;
    // The row's bounds in client coordinates.
    virtual RECT row_bounds(int row) const = 0;
    virtual RECT client_rect() const = 0;
    virtual int top_index() const = 0;
    // Sends WM_VSCROLL or WM_HSCROLL with the request (SB_LINEUP, SB_LINEDOWN, ...).
    virtual void send_scroll(ScrollBar bar, int request) = 0;

    // Starts the in-place edit of a row's text (the control gets the focus).
    virtual void begin_label_edit(int row) = 0;

    // Events, raised on the UI thread.
    std::function<void()> on_selection_changed;
    std::function<void(int row)> on_item_activate; // double click or Enter
    std::function<void(int column)> on_column_click;
    std::function<void(WORD key)> on_key_down;
    // The user began dragging rows with the left button (the row under the pointer).
    std::function<void(int row)> on_begin_drag;
    // The right button was released on a row (client coordinates); the context
    // menu request follows.
    std::function<void(int row, POINT client)> on_item_right_click;
    // The context menu was asked for: by the mouse at a point of the client area, or
    // by the keyboard (nullopt).
    std::function<void(std::optional<POINT> client)> on_context_menu;
    std::function<void(int row)> on_begin_label_edit;
    // The edit ended: the new text, or nullopt when cancelled (row -1 when the row went
    // meanwhile). Return true to keep the new text in the row, false to keep the old one.
    std::function<bool(int row, const std::optional<std::wstring>& text)> on_end_label_edit;
};

} // namespace zelk::ui
