#pragma once

// Lives on the thread that constructed it. A headless stand-in for tests.

#include <optional>
#include <vector>

#include "toolkit/list_view.h"

namespace zelk::ui {

// An image list that records sizes and refuses images beyond a capacity.
class FakeImageList final : public IImageList {
public:
    struct Image {
        unsigned source_width;
        unsigned source_height;
        bool from_strip;
        // Pixels not wholly transparent (added images only).
        unsigned visible_pixels = 0;
    };

    explicit FakeImageList(unsigned size = 16) : size_(size) {}

    void configure(unsigned size) override;
    unsigned image_size() const override { return size_; }
    int count() const override { return static_cast<int>(images_.size()); }
    int add(Gdiplus::Bitmap& bitmap) override;
    int add_strip(Gdiplus::Bitmap& strip, int n) override;
    void clear() override { images_.clear(); }

    // At most this many images; more throw InvalidOperation (a strip adds nothing).
    std::optional<int> capacity;
    const std::vector<Image>& images() const { return images_; }
    int configure_count = 0;

private:
    unsigned size_;
    std::vector<Image> images_;
};

class FakeListView final : public IListView {
public:
    enum class FocusOnDelete {
        none,     // the focus goes with its row
        next_row, // the row that takes the deleted row's index gets it (as under Wine)
    };
    struct ScrollMessage {
        ScrollBar bar;
        int request;
        bool operator==(const ScrollMessage&) const = default;
    };

    FakeListView();

    bool is_owner_thread() const override;
    void begin_update() override;
    void end_update() override;
    ListViewMode set_view(ListViewMode mode) override;
    ListViewMode view() const override { return view_; }
    void rearrange_in_row_order() override { ++rearrange_count; }
    IImageList& image_list(ImageListKind kind) override { return fake_image_list(kind); }

    void add_column(const ListColumn& column) override;
    void remove_all_columns() override { columns_.clear(); }
    int column_count() const override { return static_cast<int>(columns_.size()); }
    int column_width(int column) const override;
    void set_column_width(int column, int width) override;
    void set_column_width(int column, int width, const WidestCells& widest) override;
    // Every character is char_width wide, as text_width has it.
    std::shared_ptr<const CharWidths> char_widths() const override;
    void set_column_header_image(int column, int image) override;
    int text_width(const std::wstring& text) const override;

    int row_count() const override { return static_cast<int>(rows_.size()); }
    void insert_row(int index, const ListRow& row) override;
    void insert_rows(int index, std::vector<ListRow> rows) override;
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
    RECT client_rect() const override { return RECT{0, 0, client_size.cx, client_size.cy}; }
    int top_index() const override { return top_; }
    void send_scroll(ScrollBar bar, int request) override;

    void begin_label_edit(int row) override;

    // Test controls and records.
    FakeImageList& fake_image_list(ImageListKind kind) { return kind == ImageListKind::small ? small_ : large_; }
    const ListColumn& column(int index) const { return columns_.at(static_cast<size_t>(index)); }
    // Ends the running in-place edit as the user would: the new text, or nullopt
    // for Escape. Returns whether the row now shows the new text.
    bool finish_label_edit(const std::optional<std::wstring>& text);
    // The rows' texts, top to bottom.
    std::vector<std::wstring> row_texts() const;

    FocusOnDelete focus_on_delete = FocusOnDelete::next_row;
    bool tile_supported = false;
    int row_height = 17;     // rows stand one under another from y = 0
    SIZE client_size{400, 170};
    int char_width = 7;      // text_width is characters × char_width
    int begin_update_count = 0;
    int end_update_count = 0;
    int update_depth() const { return update_depth_; }
    int rearrange_count = 0;
    int insert_rows_count = 0;
    std::vector<int> ensure_visible_log;
    std::vector<ScrollMessage> scroll_log;
    std::optional<int> editing_row;

private:
    struct Row {
        ListRow data;
        bool selected = false;
        bool focused = false;
    };
    bool valid_row(int row) const;
    void selection_changed();
    int visible_rows() const;

    DWORD owner_thread_;
    ListViewMode view_ = ListViewMode::details;
    FakeImageList small_{16};
    FakeImageList large_{32};
    std::vector<ListColumn> columns_;
    std::vector<Row> rows_;
    int top_ = 0;
    int update_depth_ = 0;
    bool selection_event_pending_ = false;
};

} // namespace zelk::ui
