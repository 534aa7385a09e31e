#pragma once

// Lives on the UI thread that created it.

#include <unordered_map>

#include "toolkit/list_view.h"
#include "toolkit/window.h"

namespace zelk::ui {

// The comctl32 list-view control in normal (not owner-data) mode, report view at
// first: full-row selection, selection shown without focus, double-buffered, image
// lists shared (owned here). Row colours are drawn through custom draw.
//
// Its parent must be a toolkit Window, which reflects the control's notifications
// back to it.
class ListView final : public Window, public IListView {
public:
    ListView(const Window& parent, const RECT& bounds, UINT_PTR id = 0);
    ~ListView() override;

    bool is_owner_thread() const override { return !invoke_required(); }
    void begin_update() override;
    void end_update() override;
    ListViewMode set_view(ListViewMode mode) override;
    ListViewMode view() const override;
    void rearrange_in_row_order() override;
    IImageList& image_list(ImageListKind kind) override;

    void add_column(const ListColumn& column) override;
    void remove_all_columns() override;
    int column_count() const override;
    int column_width(int column) const override;
    void set_column_width(int column, int width) override;
    void set_column_header_image(int column, int image) override;
    int text_width(const std::wstring& text) const override;

    int row_count() const override;
    void insert_row(int index, const ListRow& row) override;
    void remove_row(int index) override;
    void remove_all_rows() override;
    std::wstring row_text(int row) const override;
    void set_row_text(int row, const std::wstring& text) override;
    int subitem_count(int row) const override;
    std::wstring subitem_text(int row, int subitem) const override;
    void set_subitem_text(int row, int subitem, const std::wstring& text) override;
    int row_image(int row) const override;
    void set_row_image(int row, int image) override;
    COLORREF row_colour(int row) const override;
    void set_row_colour(int row, COLORREF colour) override;

    bool is_selected(int row) const override;
    void set_selected(int row, bool selected) override;
    void clear_selection() override;
    void select_all() override;
    std::vector<int> selected_rows() const override;
    std::optional<int> focused_row() const override;
    void set_focused(std::optional<int> row) override;

    void ensure_visible(int row) override;
    RECT row_bounds(int row) const override;
    RECT client_rect() const override;
    int top_index() const override;
    void send_scroll(ScrollBar bar, int request) override;

    void begin_label_edit(int row) override;

protected:
    std::optional<LRESULT> on_notify(NMHDR& header) override;

private:
    // What the control itself cannot hold: it drops the texts of sub-items that have
    // no column. Kept per row under the id in the row's lParam.
    struct RowData {
        COLORREF colour;
        std::vector<std::wstring> subitems;
    };

    bool valid_row(int row) const;
    LPARAM row_param(int row) const;
    const RowData* row_data(int row) const;
    RowData* row_data(int row);
    void show_subitem(int row, int subitem, const std::wstring& text);
    LRESULT custom_draw(NMLVCUSTOMDRAW& draw) const;
    void selection_changed();

    std::unordered_map<LPARAM, RowData> rows_;
    LPARAM next_row_id_ = 1;
    ImageList small_{16};
    ImageList large_{32};
    int update_depth_ = 0;
    bool selection_event_pending_ = false;
    bool editing_ = false;
};

} // namespace zelk::ui
