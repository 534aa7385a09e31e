#pragma once

// Lives on the UI thread that created it.

#include <vector>

#include "toolkit/list_row_store.h"
#include "toolkit/list_selection_model.h"
#include "toolkit/list_view.h"
#include "toolkit/row_image_painter.h"
#include "toolkit/window.h"

namespace zelk::ui {

// The list control's own window procedure, called without the subclasses: for what only
// the control acts on (counts, states, redrawing), each subclass would cost Wine's server
// round trips.
struct DirectControl {
    HWND window;
    WNDPROC procedure;
    LRESULT send(UINT message, WPARAM wparam, LPARAM lparam) const {
        return procedure ? ::CallWindowProcW(procedure, window, message, wparam, lparam)
                         : ::SendMessageW(window, message, wparam, lparam);
    }
};

// The comctl32 list-view control in owner-data mode, report view at first: the
// control holds only the row count and the selection; texts, images and colours
// come from the row store here when it draws, so a fill of 100,000 rows is one
// count. Full-row selection, selection shown without focus, double-buffered, image
// lists shared (owned here). Row colours are drawn through custom draw.
//
// The control keeps selection and focus at their indices when the count changes;
// this class keeps them on their rows (its own ranges are the truth) and hands the
// control only the difference, so a batch costs the batch and the selection.
// Inside an update bracket the control learns the count and the selection once,
// at the end; outside one, each change tells it at once (about 2 ms a row under
// Wine), so many rows go in with insert_rows or inside a bracket. Who chose the
// selection (the user's input, the program, the control) is ListSelectionModel's to
// say: every change of rows and states is reported to it.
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
    // Kept here: a row inserted in a batch asks for it, and every message to the
    // control costs a round trip to Wine's server.
    ListViewMode view() const override { return view_; }
    void rearrange_in_row_order() override;
    IImageList& image_list(ImageListKind kind) override;

    void add_column(const ListColumn& column) override;
    void remove_all_columns() override;
    int column_count() const override;
    int column_width(int column) const override;
    void set_column_width(int column, int width) override;
    void set_column_width(int column, int width, const WidestCells& widest) override;
    std::shared_ptr<const CharWidths> char_widths() const override;
    void set_column_header_image(int column, int image) override;
    int text_width(const std::wstring& text) const override;

    int row_count() const override;
    void insert_row(int index, const ListRow& row) override;
    void insert_rows(int index, std::vector<ListRow> rows) override;
    void insert_packed_rows(int index, PackedListRows rows) override;
    void remove_row(int index) override;
    void remove_all_rows() override;
    std::wstring row_text(int row) const override;
    void for_each_row_text(std::span<const int> rows,
                           const std::function<void(std::wstring_view text)>& take) const override;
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
    std::optional<LRESULT> on_message(UINT message, WPARAM wparam, LPARAM lparam) override;
    std::optional<LRESULT> on_notify(NMHDR& header) override;

private:
    bool valid_row(int row) const;
    DirectControl direct() const { return {handle(), control_procedure_}; }
    ListViewMode read_view() const;
    void show_header(bool shown);
    // In the icon view: a cell for the large image size and a label of two lines.
    void fit_icon_spacing();
    // Tells the control the count, selection and focus it lacks (outside a bracket).
    void sync_control();
    void sync_control_now();
    // Inside a bracket, before asking the control about rows.
    void ensure_control_current() const;
    void apply_selection_difference();
    // After input the control handled alone: take its selection when it differs.
    void verify_mirror() const;
    // The row under a point of the client area (as in a mouse message), or -1.
    int row_at(LPARAM point) const;
    // The key moves the focus to another row (for Page Up and Down: toward an end).
    bool focus_moves(WPARAM key) const;
    // Input the control answers by selecting one row (or none, on the background): the
    // selection goes first, and comes back should the control select no row after all.
    std::optional<LRESULT> input_after_clearing(UINT message, WPARAM wparam, LPARAM lparam, bool selects_row);
    // False when the control had no row selected.
    bool clear_before_input(bool selects_row);
    void restore_cleared_selection();
    ListSelectionModel::State selection_state() const;
    // The end of an input message: what it left is the user's choice.
    LRESULT user_input(UINT message, WPARAM wparam, LPARAM lparam, std::optional<LRESULT> handled);
    void read_control_selection() const;
    struct Emptied {
        ListViewMode mode;
        int top_row;
    };
    // After a bracket that emptied the control and filled it again.
    void restore_top_row(const Emptied& emptied);
    // In details or list layout: the row scrolled to the top.
    void show_top_row(int top);
    // Every row's selection, at the cost of the count when redrawing is off.
    void clear_control_selection(bool redraw_off);
    // Redrawing held off for a change of many rows' states goes on at the next message.
    void release_redraw_later();
    // Redrawing goes on again after a filled bracket (the control lays out every row and
    // updates its scroll bars then), with the top row and the row asked to be in view.
    void release_filled_redraw();
    // A message that needs the control laid out.
    static bool needs_layout(UINT message);
    void redraw_row(int row);
    void redraw_dirty_rows();
    // In pixels, in the control's font.
    int widest_cell(int column) const;
    int widest_cell(int column, int first, int last) const;
    // The widest of the given cells; nullopt when the font does not add up.
    std::optional<int> measure_widest(const WidestCells& widest) const;
    void fit_column_width(int column, int width, const std::function<int()>& widest);
    void apply_list_width();
    void display_info(NMLVDISPINFOW& info) const;
    // After the control painted its rows: their images.
    void draw_row_images(HDC dc) const;
    int find_item(const NMLVFINDITEMW& find);
    LRESULT custom_draw(NMLVCUSTOMDRAW& draw) const;
    // A button pressed or let go on the list: the result, or nullopt to let the control have it.
    std::optional<LRESULT> press(UINT message, WPARAM wparam, LPARAM lparam);
    // WM_CONTEXTMENU: the event, or nullopt to let the control pass it on.
    std::optional<LRESULT> context_menu(LPARAM lparam);
    // The running edit is over: the control's style back, the row it had (none when that went).
    std::optional<int> end_editing();
    void control_state_changed(int first, int last, UINT old_state, UINT new_state);
    void selection_changed();

    ListRowStore rows_;
    // The truth, and what the control was last told (it changes them on input too).
    mutable RowRanges selected_;
    mutable std::optional<int> focused_;
    mutable RowRanges control_selected_;
    mutable std::optional<int> control_focused_;
    int control_count_ = 0;
    // Notifications the control raises while told what we already know are ours.
    int syncing_ = 0;
    bool rows_moved_ = false;
    // Input reached the control since the states were last compared.
    mutable bool control_input_ = false;
    // Who chose the selection, and the input under way.
    ListSelectionModel selection_model_;
    // Rows changed outside a bracket and not yet repainted, first and last.
    std::optional<std::pair<int, int>> dirty_rows_;
    ListViewMode view_ = ListViewMode::details;
    ImageList small_{16};
    ImageList large_{32};
    // Inside the control's WM_PAINT the rows' images are drawn here, not by the control.
    int painting_ = 0;
    mutable RowImagePainter image_painter_;
    struct PaintedRow {
        int row;
        bool selected;
    };
    // The rows with an image the control painted in the paint under way.
    mutable std::vector<PaintedRow> painted_rows_;
    // The control's own window procedure: asked directly, a question skips the subclass
    // chain, whose every message costs a round trip to Wine's server.
    WNDPROC control_procedure_ = nullptr;
    int update_depth_ = 0;
    // The control was emptied inside the current bracket: redrawing is off until its end,
    // when the top row of the view then comes back.
    std::optional<Emptied> emptied_;
    // Redrawing is off until a posted call (release_redraw_later).
    bool redraw_release_pending_ = false;
    // A bracket emptied and filled the control: its redrawing stays off until the next
    // message, or until the control is asked about its layout or gets input before that.
    std::optional<Emptied> filled_;
    // The row to scroll into view once redrawing is on.
    std::optional<int> visible_after_filling_;
    // In list layout: the widest row text, and the column width the control was given.
    int list_width_ = 0;
    int applied_list_width_ = 0;
    bool selection_event_pending_ = false;
    // The in-place edit begin_label_edit started, until it ends.
    struct Edit {
        std::optional<int> row; // none once the row went
        HWND window = nullptr;  // the edit control, to know it when it goes
    };
    std::optional<Edit> edit_;
};

} // namespace zelk::ui
