#include "toolkit/win32_list_view.h"

#include "core/background_release.h"

#include <windowsx.h>

#include <commctrl.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "core/contract.h"

namespace zelk::ui {

namespace {

int to_control_image(int image) { return image < 0 ? I_IMAGENONE : image; }

// An index past any image list's end: the control lays the row out as one with an
// image but draws none (it checks the index first), and the image is drawn after it.
constexpr int image_drawn_after = 1 << 30;

int column_format(ColumnAlignment alignment) {
    switch (alignment) {
    case ColumnAlignment::right: return LVCFMT_RIGHT;
    case ColumnAlignment::center: return LVCFMT_CENTER;
    case ColumnAlignment::left: break;
    }
    return LVCFMT_LEFT;
}

void init_common_controls() {
    static const bool done = [] {
        INITCOMMONCONTROLSEX init{sizeof init, ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES | ICC_WIN95_CLASSES};
        return ::InitCommonControlsEx(&init) != FALSE;
    }();
    (void)done;
}

} // namespace

ListView::ListView(const Window& parent, const RECT& bounds, UINT_PTR id) {
    init_common_controls();
    create_window(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                  WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS |
                      LVS_SHAREIMAGELISTS | LVS_AUTOARRANGE | LVS_OWNERDATA | LVS_NOCOLUMNHEADER,
                  bounds, parent.handle(), id);
    control_procedure_ = reinterpret_cast<WNDPROC>(::GetClassLongPtrW(handle(), GCLP_WNDPROC));
    const DWORD extended = LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER;
    ::SendMessageW(handle(), LVM_SETEXTENDEDLISTVIEWSTYLE, extended, extended);
    // The image lists go in before any count: an owner-data icon view lays out with them.
    ::SendMessageW(handle(), LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(small_.handle()));
    ::SendMessageW(handle(), LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(large_.handle()));
    small_.on_recreated = [this](HIMAGELIST list) {
        ::SendMessageW(handle(), LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(list));
    };
    large_.on_recreated = [this](HIMAGELIST list) {
        ::SendMessageW(handle(), LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(list));
        fit_icon_spacing();
    };
}

// The control keeps the spacing of the icons it was first given: every size of large
// icon needs a cell of its own, as wide as the icon with a margin (never narrower than
// the system's) and as high as the icon with a label of two lines below it. Setting
// -1, -1 ("the default") would stop the control drawing anything.
void ListView::fit_icon_spacing() {
    if (view() != ListViewMode::large_icon && view() != ListViewMode::tile)
        return;
    int line = 16;
    if (const HDC dc = ::GetDC(handle())) {
        const auto font = reinterpret_cast<HFONT>(::SendMessageW(handle(), WM_GETFONT, 0, 0));
        const HGDIOBJ old_font = font ? ::SelectObject(dc, font) : nullptr;
        TEXTMETRICW metrics{};
        if (::GetTextMetricsW(dc, &metrics))
            line = metrics.tmHeight;
        if (old_font)
            ::SelectObject(dc, old_font);
        ::ReleaseDC(handle(), dc);
    }
    const int icon = static_cast<int>(large_.image_size());
    const int width = std::max(::GetSystemMetrics(SM_CXICONSPACING), icon + 2 * line);
    const int height = std::max(::GetSystemMetrics(SM_CYICONSPACING), icon + 2 * line + line);
    ::SendMessageW(handle(), LVM_SETICONSPACING, 0, MAKELPARAM(width, height));
    ::SendMessageW(handle(), LVM_ARRANGE, LVA_DEFAULT, 0);
}

// The control goes before the image lists it shares.
ListView::~ListView() {
    destroy();
    // As when emptied: a closed big list's rows are freed off the UI thread.
    release_in_background(std::exchange(rows_, ListRowStore()));
}

bool ListView::valid_row(int row) const { return ZELK_PRECONDITION(row >= 0 && row < row_count()); }

void ListView::selection_changed() {
    if (update_depth_ > 0) {
        selection_event_pending_ = true;
        return;
    }
    if (on_selection_changed)
        on_selection_changed();
}

// Inside a bracket the control learns of the rows only at its end (or when asked), and it
// reads them only when it paints, so redrawing stays on: turning it off and on again
// costs Wine a relayout and a scroll-bar update of 20-40 ms on a big list. Once the
// bracket has emptied the control, redrawing goes off until the message after its end:
// every column and view change of the rebuild would otherwise update and repaint the
// empty control.
void ListView::begin_update() {
    if (update_depth_++ == 0)
        selection_model_.update_began();
}

void ListView::end_update() {
    if (!ZELK_PRECONDITION(update_depth_ > 0))
        return;
    if (--update_depth_ > 0)
        return;
    sync_control_now();
    selection_model_.update_ended();
    if (const auto emptied = std::exchange(emptied_, std::nullopt)) {
        // Turning redrawing on lays out every row and paints the scroll bars (20-40 ms under
        // Wine at 100,000 rows): in a message of its own, which comes before any input.
        redraw_release_pending_ = false;
        filled_ = emptied;
        post([this] { release_filled_redraw(); });
    }
    // The control paints only the rows in view.
    ::InvalidateRect(handle(), nullptr, TRUE);
    if (std::exchange(selection_event_pending_, false))
        selection_changed();
}

ListViewMode ListView::set_view(ListViewMode mode) {
    static constexpr DWORD codes[] = {LV_VIEW_DETAILS, LV_VIEW_LIST, LV_VIEW_ICON, LV_VIEW_TILE};
    static constexpr DWORD styles[] = {LVS_REPORT, LVS_LIST, LVS_ICON, LVS_ICON};
    if (mode == ListViewMode::tile) {
        LVTILEVIEWINFO info{};
        info.cbSize = sizeof info;
        info.dwMask = LVTVIM_COLUMNS;
        info.cLines = 2;
        ::SendMessageW(handle(), LVM_SETTILEVIEWINFO, 0, reinterpret_cast<LPARAM>(&info));
        if (::SendMessageW(handle(), LVM_SETVIEW, LV_VIEW_TILE, 0) != -1) {
            view_ = read_view();
            return ListViewMode::tile;
        }
        mode = ListViewMode::large_icon;
    }
    // An owner-data control stacks its icons after LVM_SETVIEW alone; a change of the
    // style lays them out.
    const LONG_PTR style = ::GetWindowLongPtrW(handle(), GWL_STYLE);
    const DWORD type = styles[static_cast<int>(mode)];
    if (static_cast<DWORD>(style & LVS_TYPEMASK) != type)
        ::SetWindowLongPtrW(handle(), GWL_STYLE, (style & ~static_cast<LONG_PTR>(LVS_TYPEMASK)) | type);
    const bool refused = ::SendMessageW(handle(), LVM_SETVIEW, codes[static_cast<int>(mode)], 0) == -1;
    view_ = read_view();
    if (refused)
        throw InvalidOperation("The list view refused the view mode.");
    if (mode == ListViewMode::list) {
        list_width_ = widest_cell(0);
        applied_list_width_ = 0;
        apply_list_width();
    }
    fit_icon_spacing();
    return mode;
}

// In list layout the control would measure every row's text for its column width
// whenever its layout changes; the width is kept here from the rows as they go in.
void ListView::apply_list_width() {
    if (list_width_ <= 0 || view() != ListViewMode::list)
        return;
    constexpr int padding = 12;
    constexpr int narrowest = 96;
    const int width = std::max(narrowest, list_width_ + static_cast<int>(small_.image_size()) + padding);
    if (width != applied_list_width_) {
        ::SendMessageW(handle(), LVM_SETCOLUMNWIDTH, 0, MAKELPARAM(width, 0));
        applied_list_width_ = width;
    }
}

void ListView::restore_top_row(const Emptied& emptied) {
    const int count = row_count();
    if (emptied.top_row <= 0 || count == 0 || view() != emptied.mode || emptied.mode == ListViewMode::large_icon ||
        emptied.mode == ListViewMode::tile)
        return;
    show_top_row(std::min(emptied.top_row, count - 1));
}

void ListView::show_top_row(int top) {
    // Scrolling the row a page below into view puts the old top row back on top.
    const auto page = static_cast<int>(::SendMessageW(handle(), LVM_GETCOUNTPERPAGE, 0, 0));
    ::SendMessageW(handle(), LVM_ENSUREVISIBLE, std::min(top + std::max(page, 1) - 1, control_count_ - 1), FALSE);
    ::SendMessageW(handle(), LVM_ENSUREVISIBLE, top, FALSE);
}

ListViewMode ListView::read_view() const {
    switch (::SendMessageW(handle(), LVM_GETVIEW, 0, 0)) {
    case LV_VIEW_LIST: return ListViewMode::list;
    case LV_VIEW_ICON: return ListViewMode::large_icon;
    case LV_VIEW_TILE: return ListViewMode::tile;
    default: return ListViewMode::details;
    }
}

// An owner-data control places its icons by row index: they always stand in row
// order, and nothing here walks the rows.
void ListView::rearrange_in_row_order() {}

IImageList& ListView::image_list(ImageListKind kind) { return kind == ImageListKind::small ? small_ : large_; }

void ListView::add_column(const ListColumn& column) {
    std::wstring text = column.text;
    LVCOLUMNW c{};
    c.mask = LVCF_TEXT | LVCF_FMT | LVCF_WIDTH;
    c.fmt = column_format(column.alignment);
    c.cx = column.width >= 0 ? column.width : 50;
    c.pszText = text.data();
    if (column.header_image >= 0) {
        c.mask |= LVCF_IMAGE;
        c.fmt |= LVCFMT_IMAGE;
        c.iImage = column.header_image;
    }
    const int index = column_count();
    if (::SendMessageW(handle(), LVM_INSERTCOLUMNW, index, reinterpret_cast<LPARAM>(&c)) < 0)
        throw InvalidOperation("The list view refused a column.");
    if (index == 0)
        show_header(true);
    if (column.header_image >= 0)
        set_column_header_image(index, column.header_image);
    if (column.width < 0)
        set_column_width(index, column.width);
}

void ListView::remove_all_columns() {
    while (column_count() > 0)
        ::SendMessageW(handle(), LVM_DELETECOLUMN, 0, 0);
    show_header(false);
}

// Wine paints nothing at all for a header without items (a black bar): the header shows
// only while there are columns.
void ListView::show_header(bool shown) {
    const LONG_PTR style = ::GetWindowLongPtrW(handle(), GWL_STYLE);
    const LONG_PTR wanted = shown ? style & ~static_cast<LONG_PTR>(LVS_NOCOLUMNHEADER) : style | LVS_NOCOLUMNHEADER;
    if (wanted != style)
        ::SetWindowLongPtrW(handle(), GWL_STYLE, wanted);
}

int ListView::column_count() const {
    const auto header = reinterpret_cast<HWND>(::SendMessageW(handle(), LVM_GETHEADER, 0, 0));
    return header ? static_cast<int>(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
}

int ListView::column_width(int column) const {
    if (!ZELK_PRECONDITION(column >= 0 && column < column_count()))
        return 0;
    return static_cast<int>(::SendMessageW(handle(), LVM_GETCOLUMNWIDTH, column, 0));
}

void ListView::set_column_width(int column, int width) {
    fit_column_width(column, width, [&] { return widest_cell(column); });
}

void ListView::set_column_width(int column, int width, const WidestCells& widest) {
    // Every row is scanned only when the widest cells do not tell.
    fit_column_width(column, width, [&] {
        const auto measured = measure_widest(widest);
        return measured ? *measured : widest_cell(column);
    });
}

void ListView::fit_column_width(int column, int width, const std::function<int()>& widest) {
    if (!ZELK_PRECONDITION(column >= 0 && column < column_count()))
        return;
    // The control would ask every row for its text through a notification: the widths
    // are measured here from the row store, as the control measures them. Only a last
    // column fitted to the header (it fills the rest of the row) is left to it.
    if (width == column_fit_content || (width == column_fit_header && column + 1 < column_count())) {
        constexpr int trailing_padding = 12;
        LVCOLUMNW c{};
        wchar_t header[260] = {};
        c.mask = LVCF_FMT | LVCF_TEXT;
        c.pszText = header;
        c.cchTextMax = static_cast<int>(std::size(header));
        ::SendMessageW(handle(), LVM_GETCOLUMNW, column, reinterpret_cast<LPARAM>(&c));
        int fitted = widest();
        if (column == 0 || (c.fmt & LVCFMT_IMAGE))
            fitted += static_cast<int>(small_.image_size());
        fitted += trailing_padding;
        if (width == column_fit_header)
            fitted = std::max(fitted, text_width(header) + trailing_padding);
        width = fitted;
    }
    // Otherwise pixels, or LVSCW_AUTOSIZE_USEHEADER for the last column.
    ::SendMessageW(handle(), LVM_SETCOLUMNWIDTH, column, MAKELPARAM(width, 0));
}

namespace {

// A DC with the control's font selected.
class FontDc {
public:
    explicit FontDc(HWND window) : window_(window), dc_(::GetDC(window)) {
        const auto font = reinterpret_cast<HGDIOBJ>(::SendMessageW(window, WM_GETFONT, 0, 0));
        old_font_ = dc_ && font ? ::SelectObject(dc_, font) : nullptr;
    }
    ~FontDc() {
        if (old_font_)
            ::SelectObject(dc_, old_font_);
        if (dc_)
            ::ReleaseDC(window_, dc_);
    }
    FontDc(const FontDc&) = delete;
    FontDc& operator=(const FontDc&) = delete;
    HDC get() const { return dc_; }
    int measure(std::wstring_view text) const {
        SIZE size{};
        if (!dc_ || text.empty() || !::GetTextExtentPoint32W(dc_, text.data(), static_cast<int>(text.size()), &size))
            return 0;
        return static_cast<int>(size.cx);
    }

private:
    HWND window_;
    HDC dc_;
    HGDIOBJ old_font_ = nullptr;
};

std::shared_ptr<const CharWidths> char_widths_of(const FontDc& dc) {
    if (!dc.get())
        return nullptr;
    auto table = std::make_shared<CharWidths>();
    table->widths.resize(CharWidths::table_size);
    if (!::GetCharWidth32W(dc.get(), 0, CharWidths::table_size - 1, table->widths.data()))
        return nullptr;
    return table;
}

} // namespace

std::shared_ptr<const CharWidths> ListView::char_widths() const {
    return char_widths_of(FontDc(handle()));
}

std::optional<int> ListView::measure_widest(const WidestCells& widest) const {
    if (widest.too_many_others)
        return std::nullopt;
    const FontDc dc(handle());
    if (!dc.get())
        return 0;
    int result = 0;
    for (const std::wstring& text : widest.others)
        result = std::max(result, dc.measure(text));
    if (widest.summed_width >= 0) {
        const int exact = dc.measure(widest.summed);
        // The font does not add up (kerning): every cell must be measured.
        if (exact != widest.summed_width)
            return std::nullopt;
        result = std::max(result, exact);
    }
    return result;
}

int ListView::widest_cell(int column) const { return widest_cell(column, 0, row_count()); }

int ListView::widest_cell(int column, int first, int last) const {
    const FontDc dc(handle());
    if (!dc.get())
        return 0;
    // A cell of common characters is summed from their widths; the system measures the
    // others and the widest sum (a call costs about a microsecond under Wine).
    const auto table = char_widths_of(dc);
    const auto summed = [&](std::wstring_view text) { return table ? table->sum(text) : std::nullopt; };
    const auto each_cell = [&](auto&& f) {
        if (first == 0 && last == row_count()) {
            rows_.for_each([&](std::wstring_view cells) { f(ListRowStore::cell(cells, column)); });
            return;
        }
        for (int row = first; row < last; ++row)
            f(rows_.cell(row, column));
    };
    int widest = 0;
    int widest_sum = -1;
    std::wstring_view widest_summed;
    each_cell([&](std::wstring_view text) {
        if (text.empty())
            return;
        const auto sum = summed(text);
        if (!sum) {
            widest = std::max(widest, dc.measure(text));
        } else if (*sum > widest_sum) {
            widest_sum = *sum;
            widest_summed = text;
        }
    });
    if (widest_sum >= 0) {
        const int exact = dc.measure(widest_summed);
        widest = std::max(widest, exact);
        if (exact != widest_sum) {
            // The font does not add up (kerning): measure every cell.
            each_cell([&](std::wstring_view text) { widest = std::max(widest, dc.measure(text)); });
        }
    }
    return widest;
}

void ListView::set_column_header_image(int column, int image) {
    if (!ZELK_PRECONDITION(column >= 0 && column < column_count()))
        return;
    LVCOLUMNW c{};
    c.mask = LVCF_FMT;
    ::SendMessageW(handle(), LVM_GETCOLUMNW, column, reinterpret_cast<LPARAM>(&c));
    c.mask = LVCF_FMT | LVCF_IMAGE;
    if (image >= 0) {
        c.fmt |= LVCFMT_IMAGE;
        c.iImage = image;
    } else {
        c.fmt &= ~LVCFMT_IMAGE;
        c.iImage = I_IMAGENONE;
    }
    ::SendMessageW(handle(), LVM_SETCOLUMNW, column, reinterpret_cast<LPARAM>(&c));
    // Wine's control does not pass LVCFMT_IMAGE on to its header: tell the header.
    const auto header = reinterpret_cast<HWND>(::SendMessageW(handle(), LVM_GETHEADER, 0, 0));
    HDITEMW item{};
    item.mask = HDI_FORMAT;
    ::SendMessageW(header, HDM_GETITEMW, column, reinterpret_cast<LPARAM>(&item));
    item.mask = HDI_FORMAT | HDI_IMAGE;
    if (image >= 0)
        item.fmt |= HDF_IMAGE;
    else
        item.fmt &= ~HDF_IMAGE;
    item.iImage = image >= 0 ? image : I_IMAGENONE;
    ::SendMessageW(header, HDM_SETITEMW, column, reinterpret_cast<LPARAM>(&item));
}

int ListView::text_width(const std::wstring& text) const {
    return static_cast<int>(::SendMessageW(handle(), LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(text.c_str())));
}

int ListView::row_count() const { return rows_.size(); }

void ListView::insert_row(int index, const ListRow& row) {
    PackedListRows rows;
    rows.add(row);
    insert_packed_rows(index, std::move(rows));
}

void ListView::insert_rows(int index, std::vector<ListRow> rows) {
    PackedListRows packed;
    packed.reserve(rows.size());
    for (auto& row : rows) {
        packed.add(row);
        row = ListRow(); // keeps one copy of the texts at a time
    }
    insert_packed_rows(index, std::move(packed));
}

void ListView::insert_packed_rows(int index, PackedListRows rows) {
    if (!ZELK_PRECONDITION(index >= 0 && index <= row_count()) || rows.empty())
        return;
    const int count = static_cast<int>(rows.size());
    rows_.insert(index, std::move(rows));
    selection_model_.rows_inserted(index, count, [&](int k) { return rows_.cell(index + k, 0); });
    if (view() == ListViewMode::list)
        list_width_ = std::max(list_width_, widest_cell(0, index, index + count));
    selected_.insert_rows(index, count);
    if (focused_ && *focused_ >= index)
        *focused_ += count;
    if (edit_ && edit_->row >= index)
        *edit_->row += count;
    rows_moved_ = true;
    sync_control();
}

void ListView::remove_row(int index) {
    if (!valid_row(index))
        return;
    const bool was_selected = selected_.contains(index);
    const bool had_focus = focused_ == index;
    selection_model_.row_removed(index, rows_.cell(index, 0));
    if (was_selected || had_focus)
        selection_model_.control_changed();
    rows_.erase(index);
    selected_.erase_row(index);
    // Like a normal control: the row taking the index takes the focus.
    if (focused_ && *focused_ > index)
        --*focused_;
    else if (had_focus && index >= row_count())
        focused_.reset();
    if (edit_ && edit_->row == index) {
        edit_->row.reset();
        ::SendMessageW(handle(), LVM_CANCELEDITLABEL, 0, 0);
    } else if (edit_ && edit_->row > index) {
        --*edit_->row;
    }
    rows_moved_ = true;
    sync_control();
    if (was_selected || had_focus)
        selection_changed();
}

// Like the control: emptying the list raises no selection event.
void ListView::remove_all_rows() {
    // Inside a bracket the control learns at once that it is empty: a change of the view,
    // the image lists or the columns that follows lays out every row it holds, and in
    // list layout asks every row's text (seconds for 20,000 rows). Its scroll position
    // comes back when the rows are in again.
    const bool first_emptying = update_depth_ > 0 && !emptied_;
    // Filled again before its redrawing came back: still off, and its top row is the one to keep.
    if (first_emptying && filled_) {
        emptied_ = std::exchange(filled_, std::nullopt);
        visible_after_filling_.reset();
    }
    const int top_row = first_emptying && !emptied_ && control_count_ > 0
                            ? static_cast<int>(::SendMessageW(handle(), LVM_GETTOPINDEX, 0, 0))
                            : 0;
    // A row's texts are one allocation each: freeing 100,000 of them here would hold the
    // UI thread for tens of milliseconds.
    selection_model_.all_rows_removed([&](int row) { return rows_.cell(row, 0); });
    release_in_background(std::exchange(rows_, ListRowStore()));
    selected_.clear();
    focused_.reset();
    list_width_ = 0;
    if (edit_ && std::exchange(edit_->row, std::nullopt))
        ::SendMessageW(handle(), LVM_CANCELEDITLABEL, 0, 0);
    rows_moved_ = true;
    if (update_depth_ > 0) {
        // Redrawing goes off first: emptied with it on, the control would update its
        // scroll bars and repaint for nothing.
        if (first_emptying && !emptied_) {
            ::SendMessageW(handle(), WM_SETREDRAW, FALSE, 0);
            emptied_ = Emptied{view(), top_row};
        }
        sync_control_now();
    } else {
        sync_control();
    }
}

void ListView::sync_control() {
    if (update_depth_ == 0)
        sync_control_now();
}

void ListView::sync_control_now() {
    ++syncing_;
    struct Done {
        int& syncing;
        ~Done() { --syncing; }
    } done{syncing_};
    const int count = row_count();
    if (count != control_count_) {
        if (count > control_count_)
            apply_list_width();
        // An icon layout leaves new rows unplaced (on top of each other) until it is
        // arranged; arranged at its next paint, each placement repaints and the paint
        // takes seconds for many rows; with redrawing off it is one walk. (In details the
        // same bracket costs more than the count alone: measured while the shell copies.)
        const ListViewMode mode = view();
        const bool icons = mode == ListViewMode::large_icon || mode == ListViewMode::tile;
        const bool toggle = icons && !emptied_ && !filled_;
        const DirectControl control = direct();
        if (toggle)
            control.send(WM_SETREDRAW, FALSE, 0);
        control.send(LVM_SETITEMCOUNT, static_cast<WPARAM>(count), LVSICF_NOSCROLL | LVSICF_NOINVALIDATEALL);
        if (icons) {
            control.send(LVM_ARRANGE, LVA_DEFAULT, 0);
            rows_moved_ = true;
        }
        if (toggle)
            control.send(WM_SETREDRAW, TRUE, 0);
        // The control cuts what lies beyond a smaller count.
        if (count < control_count_) {
            control_selected_.truncate(count);
            if (control_focused_ && *control_focused_ >= count)
                control_focused_.reset();
        }
        control_count_ = count;
    }
    apply_selection_difference();
    if (std::exchange(rows_moved_, false))
        ::InvalidateRect(handle(), nullptr, FALSE);
}

namespace {
void set_state(const DirectControl& list, int row, UINT state, UINT mask) {
    LVITEMW item{};
    item.state = state;
    item.stateMask = mask;
    list.send(LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

void set_states(const DirectControl& list, const RowRanges& rows, UINT state) {
    for (const auto& [first, last] : rows.ranges())
        for (int row = first; row < last; ++row)
            set_state(list, row, state, LVIS_SELECTED);
}

// The rows below `count` that are not in `rows`.
RowRanges complement(const RowRanges& rows, int count) {
    RowRanges all;
    if (count > 0)
        all.set(0, count, true);
    return RowRanges::difference(all, rows);
}
} // namespace

void ListView::apply_selection_difference() {
    const RowRanges off = RowRanges::difference(control_selected_, selected_);
    const RowRanges on = RowRanges::difference(selected_, control_selected_);
    const int changes = off.count() + on.count();
    if (changes > 0) {
        // Each state change repaints its row unless redrawing is off.
        constexpr int many = 64;
        if (changes > many && filled_)
            release_filled_redraw();
        const bool hold_redraw = changes > many && update_depth_ == 0 && !emptied_;
        if (hold_redraw)
            ::SendMessageW(handle(), WM_SETREDRAW, FALSE, 0);
        // A row at a time costs about half a millisecond under Wine; every row at once
        // (index -1) costs one walk: clearing or selecting all first and then the rows
        // that differ from that is taken when it sends fewer messages.
        const int selected = selected_.count();
        const int unselected = row_count() - selected;
        if (1 + selected < changes && selected <= unselected) {
            clear_control_selection(hold_redraw || emptied_);
            set_states(direct(), selected_, LVIS_SELECTED);
        } else if (1 + unselected < changes) {
            set_state(direct(), -1, LVIS_SELECTED, LVIS_SELECTED);
            set_states(direct(), complement(selected_, row_count()), 0);
        } else {
            set_states(direct(), off, 0);
            set_states(direct(), on, LVIS_SELECTED);
        }
        if (hold_redraw)
            release_redraw_later();
        control_selected_ = selected_;
    }
    if (focused_ != control_focused_) {
        if (focused_)
            set_state(direct(), *focused_, LVIS_FOCUSED, LVIS_FOCUSED);
        else if (control_focused_)
            set_state(direct(), *control_focused_, 0, LVIS_FOCUSED);
        control_focused_ = focused_;
    }
}

// Wine's control clears every row's selection by walking every row (a tenth of a second
// at 100,000), but an owner-data control emptied drops its selection at once: emptied
// and given its rows back, with its focus, selection mark and top row put back, while
// nothing is drawn. Not in icon layouts, which would place every row again.
void ListView::clear_control_selection(bool redraw_off) {
    const ListViewMode mode = view();
    if (!redraw_off || (mode != ListViewMode::details && mode != ListViewMode::list) || control_count_ == 0) {
        set_state(direct(), -1, 0, LVIS_SELECTED);
        return;
    }
    const auto top = static_cast<int>(::SendMessageW(handle(), LVM_GETTOPINDEX, 0, 0));
    const auto mark = ::SendMessageW(handle(), LVM_GETSELECTIONMARK, 0, 0);
    constexpr LPARAM quiet = LVSICF_NOSCROLL | LVSICF_NOINVALIDATEALL;
    ::SendMessageW(handle(), LVM_SETITEMCOUNT, 0, quiet);
    ::SendMessageW(handle(), LVM_SETITEMCOUNT, static_cast<WPARAM>(control_count_), quiet);
    if (control_focused_)
        set_state(direct(), *control_focused_, LVIS_FOCUSED, LVIS_FOCUSED);
    show_top_row(top);
    ::SendMessageW(handle(), LVM_SETSELECTIONMARK, 0, mark);
}

// Turning redrawing on again lays out the control and updates its scroll bars (15-20 ms
// at 100,000 rows under Wine): in a message of its own. Until then nothing is drawn;
// posted calls run before the input that follows.
void ListView::release_redraw_later() {
    if (std::exchange(redraw_release_pending_, true))
        return;
    post([this] {
        if (!std::exchange(redraw_release_pending_, false) || emptied_ || filled_)
            return;
        ::SendMessageW(handle(), WM_SETREDRAW, TRUE, 0);
        ::InvalidateRect(handle(), nullptr, FALSE);
    });
}

void ListView::release_filled_redraw() {
    const auto filled = std::exchange(filled_, std::nullopt);
    if (!filled)
        return;
    redraw_release_pending_ = false;
    ::SendMessageW(handle(), WM_SETREDRAW, TRUE, 0);
    restore_top_row(*filled);
    if (const auto row = std::exchange(visible_after_filling_, std::nullopt); row && *row < control_count_)
        ::SendMessageW(handle(), LVM_ENSUREVISIBLE, *row, FALSE);
    ::InvalidateRect(handle(), nullptr, TRUE);
}

bool ListView::needs_layout(UINT message) {
    switch (message) {
    case LVM_GETTOPINDEX:
    case LVM_GETITEMRECT:
    case LVM_GETSUBITEMRECT:
    case LVM_GETITEMPOSITION:
    case LVM_GETCOUNTPERPAGE:
    case LVM_GETVIEWRECT:
    case LVM_GETORIGIN:
    case LVM_HITTEST:
    case LVM_SUBITEMHITTEST:
    case LVM_GETNEXTITEM:
    case LVM_SCROLL:
    case LVM_EDITLABELW:
    case WM_PAINT:
    case WM_VSCROLL:
    case WM_HSCROLL:
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_CHAR:
    case WM_CONTEXTMENU:
        return true;
    default:
        return false;
    }
}

void ListView::ensure_control_current() const {
    // Asked about its layout, a filled control is laid out first.
    if (filled_)
        const_cast<ListView*>(this)->release_filled_redraw();
    if (update_depth_ > 0)
        const_cast<ListView*>(this)->sync_control_now();
}

std::optional<LRESULT> ListView::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
    if (filled_) {
        // Until redrawing is on the control's scroll state is stale: a row asked into view
        // waits for it, and whatever needs the layout brings it on first.
        if (message == LVM_ENSUREVISIBLE) {
            visible_after_filling_ = static_cast<int>(wparam);
            return TRUE;
        }
        if (needs_layout(message))
            release_filled_redraw();
    }
    switch (message) {
    case WM_PAINT: {
        ++painting_;
        const LRESULT result = default_message(message, wparam, lparam);
        --painting_;
        return result;
    }
    case WM_CONTEXTMENU:
        return context_menu(lparam);
    case WM_PARENTNOTIFY:
        // Wine's control drops its edit without the end notification when the rows change
        // under it (its focus moves): the edit ended all the same, cancelled.
        if (LOWORD(wparam) == WM_DESTROY && edit_ && edit_->window != nullptr &&
            reinterpret_cast<HWND>(lparam) == edit_->window) {
            const auto row = end_editing();
            if (on_end_label_edit)
                on_end_label_edit(row.value_or(-1), std::nullopt);
        }
        break;
    case WM_SYSKEYDOWN:
        // Alt+Enter and Alt+arrows are keys of the list; other Alt keys stay the menu bar's.
        // The system still sees the key, or letting Alt go would then open the menu bar.
        if ((wparam == VK_RETURN || wparam == VK_UP || wparam == VK_DOWN || wparam == VK_LEFT ||
             wparam == VK_RIGHT) &&
            on_key_down)
            on_key_down(static_cast<WORD>(wparam));
        break;
    case WM_SYSCHAR:
        // The character of that Alt+Enter: no beep, no menu.
        if (wparam == L'\r' && on_key_down)
            return 0;
        break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_LBUTTONUP:
        // What a press leaves is the user's choice, whatever handlers did meanwhile. The
        // control may take the release inside its press (a drag test).
        return user_input(message, wparam, lparam, press(message, wparam, lparam));
    case WM_KEYDOWN:
        control_input_ = true;
        // A move of the focus without Shift or Ctrl selects only the row it reaches.
        if (::GetKeyState(VK_SHIFT) >= 0 && ::GetKeyState(VK_CONTROL) >= 0 && focus_moves(wparam))
            return user_input(message, wparam, lparam, input_after_clearing(message, wparam, lparam, true));
        return user_input(message, wparam, lparam, std::nullopt);
    case WM_CHAR: {
        control_input_ = true;
        // Type-ahead: the row found (find_item) is selected alone.
        selection_model_.set_input(ListSelectionModel::Input::typing);
        const LRESULT result = default_message(message, wparam, lparam);
        selection_model_.set_input(ListSelectionModel::Input::other);
        restore_cleared_selection();
        return user_input(message, wparam, lparam, result);
    }
    case WM_LBUTTONDBLCLK: {
        control_input_ = true;
        // The choice stays the first click's: the release that follows takes it up again.
        selection_model_.set_input(ListSelectionModel::Input::double_click);
        const LRESULT result = default_message(message, wparam, lparam);
        selection_model_.set_input(ListSelectionModel::Input::other);
        return result;
    }
    case WM_MBUTTONDOWN:
        control_input_ = true;
        return user_input(message, wparam, lparam, std::nullopt);
    case LVM_SETITEMSTATE:
        control_input_ = control_input_ || syncing_ == 0;
        break;
    default: break;
    }
    return std::nullopt;
}

int ListView::row_at(LPARAM point) const {
    LVHITTESTINFO hit{};
    hit.pt = POINT{GET_X_LPARAM(point), GET_Y_LPARAM(point)};
    const auto row = static_cast<int>(::SendMessageW(handle(), LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    return row >= 0 && row < row_count() && (hit.flags & LVHT_ONITEM) ? row : -1;
}

bool ListView::focus_moves(WPARAM key) const {
    const int count = row_count();
    const int focused = focused_.value_or(-1);
    const auto next = [&](UINT direction) {
        ensure_control_current();
        return static_cast<int>(::SendMessageW(handle(), LVM_GETNEXTITEM, static_cast<WPARAM>(focused), direction));
    };
    int target = -1;
    switch (key) {
    case VK_HOME: target = 0; break;
    case VK_END: target = count - 1; break;
    case VK_PRIOR: target = focused > 0 || focused < 0 ? 0 : -1; break;
    case VK_NEXT: target = focused < count - 1 ? count - 1 : -1; break;
    case VK_UP: target = next(LVNI_ABOVE); break;
    case VK_DOWN: target = next(LVNI_BELOW); break;
    case VK_LEFT: target = view() == ListViewMode::details ? -1 : next(LVNI_TOLEFT); break;
    case VK_RIGHT: target = view() == ListViewMode::details ? -1 : next(LVNI_TORIGHT); break;
    default: return false;
    }
    return target >= 0 && target < count && target != focused;
}

// Before the control selects the one row a click or a key reaches, it deselects the
// others by a walk over every row (a tenth of a second at 100,000 under Wine), unless
// none is selected; after select all, one row at a time with a repaint each. They are
// taken away here first, at the cost of the selection alone, and given back should
// the control then select no row after all (its own outcome: nothing changed).
std::optional<LRESULT> ListView::press(UINT message, WPARAM wparam, LPARAM lparam) {
    control_input_ = true;
    const bool modifiers = (wparam & (MK_CONTROL | MK_SHIFT)) != 0;
    const int row = row_at(lparam);
    const auto on_row = row >= 0 ? std::optional<int>(row) : std::nullopt;
    if (message == WM_LBUTTONUP) {
        if (selection_model_.left_button_up(on_row, modifiers))
            return input_after_clearing(message, wparam, lparam, true);
        return std::nullopt;
    }
    // On a selected row the others go when the left button is let go without a drag
    // (and stay for the right button's menu); elsewhere they go now.
    const bool on_selected = !modifiers && row >= 0 && is_selected(row);
    selection_model_.button_down(on_row, message == WM_LBUTTONDOWN, on_selected);
    if (modifiers || on_selected)
        return std::nullopt;
    return input_after_clearing(message, wparam, lparam, row >= 0);
}

LRESULT ListView::user_input(UINT message, WPARAM wparam, LPARAM lparam, std::optional<LRESULT> handled) {
    const LRESULT result = handled ? *handled : default_message(message, wparam, lparam);
    selection_model_.user_chose(selection_state());
    return result;
}

ListSelectionModel::State ListView::selection_state() const {
    verify_mirror();
    return ListSelectionModel::State{selected_, focused_};
}

std::optional<LRESULT> ListView::input_after_clearing(UINT message, WPARAM wparam, LPARAM lparam, bool selects_row) {
    if (!clear_before_input(selects_row))
        return std::nullopt;
    const LRESULT result = default_message(message, wparam, lparam);
    restore_cleared_selection();
    return result;
}

bool ListView::clear_before_input(bool selects_row) {
    verify_mirror();
    if (control_selected_.empty() || update_depth_ > 0)
        return false;
    if (selects_row)
        selection_model_.cleared_for_input(selected_);
    selected_.clear();
    sync_control_now();
    // Otherwise the control tells of the row it selects.
    if (!selects_row) {
        selection_model_.control_changed();
        selection_changed();
    }
    return true;
}

void ListView::restore_cleared_selection() {
    if (!selection_model_.holds_cleared())
        return;
    // Anything the input did meanwhile (a menu's command) stands.
    auto cleared = selection_model_.take_cleared(selection_state(), update_depth_ > 0);
    if (!cleared)
        return;
    selected_ = std::move(*cleared);
    sync_control_now();
}

void ListView::verify_mirror() const {
    // Every message to the control costs a trip through Wine's server: ask only after
    // input the control handled by itself.
    if (!control_input_ || syncing_ > 0 || update_depth_ > 0)
        return;
    control_input_ = false;
    // Both cheap in the control (it counts ranges; one row's state); a difference means
    // input it applied without telling, such as a range it selected by itself. Asking
    // it for the focused row would walk the rows up to it.
    const auto count = static_cast<int>(::SendMessageW(handle(), LVM_GETSELECTEDCOUNT, 0, 0));
    const bool focus_kept =
        !control_focused_ ||
        (::SendMessageW(handle(), LVM_GETITEMSTATE, static_cast<WPARAM>(*control_focused_), LVIS_FOCUSED) & LVIS_FOCUSED);
    if (count != control_selected_.count() || !focus_kept)
        read_control_selection();
}

void ListView::read_control_selection() const {
    RowRanges selected;
    int row = -1;
    while ((row = static_cast<int>(::SendMessageW(handle(), LVM_GETNEXTITEM, static_cast<WPARAM>(row),
                                                  LVNI_ALL | LVNI_SELECTED))) >= 0)
        selected.set(row, true);
    const auto focus = static_cast<int>(::SendMessageW(handle(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
    selected_ = control_selected_ = selected;
    focused_ = control_focused_ = focus >= 0 ? std::optional<int>(focus) : std::nullopt;
}

void ListView::redraw_row(int row) {
    // Inside a bracket the whole view is repainted at its end.
    if (update_depth_ > 0 || row >= control_count_)
        return;
    // Rows changed one after another (an icon batch) are repainted once, and only
    // those in view: every message to the control costs a server trip under Wine.
    if (dirty_rows_) {
        dirty_rows_->first = std::min(dirty_rows_->first, row);
        dirty_rows_->second = std::max(dirty_rows_->second, row);
        return;
    }
    dirty_rows_ = std::pair(row, row);
    post([this] { redraw_dirty_rows(); });
}

void ListView::redraw_dirty_rows() {
    const auto dirty = std::exchange(dirty_rows_, std::nullopt);
    if (!dirty)
        return;
    if (view() != ListViewMode::details) {
        ::InvalidateRect(handle(), nullptr, FALSE);
        return;
    }
    const DirectControl control = direct();
    const auto top = static_cast<int>(control.send(LVM_GETTOPINDEX, 0, 0));
    const auto page = static_cast<int>(control.send(LVM_GETCOUNTPERPAGE, 0, 0));
    const int first = std::max(dirty->first, top);
    const int last = std::min({dirty->second, top + page, control_count_ - 1});
    if (first <= last)
        control.send(LVM_REDRAWITEMS, static_cast<WPARAM>(first), last);
}

std::wstring ListView::subitem_text(int row, int subitem) const {
    if (!valid_row(row) || !ZELK_PRECONDITION(subitem >= 0 && subitem < subitem_count(row)))
        return L"";
    return std::wstring(rows_.cell(row, subitem));
}

std::wstring ListView::row_text(int row) const { return subitem_text(row, 0); }

void ListView::for_each_row_text(std::span<const int> rows,
                                 const std::function<void(std::wstring_view text)>& take) const {
    for (const int row : rows)
        take(valid_row(row) ? rows_.cell(row, 0) : std::wstring_view{});
}

void ListView::set_row_text(int row, const std::wstring& text) {
    if (!valid_row(row))
        return;
    rows_.set_cell(row, 0, text);
    if (view() == ListViewMode::list) {
        list_width_ = std::max(list_width_, widest_cell(0, row, row + 1));
        apply_list_width();
    }
    redraw_row(row);
}

int ListView::subitem_count(int row) const { return valid_row(row) ? ListRowStore::cell_count(rows_.cells(row)) : 0; }

void ListView::set_subitem_text(int row, int subitem, const std::wstring& text) {
    if (!valid_row(row) || !ZELK_PRECONDITION(subitem >= 1 && subitem <= subitem_count(row)))
        return;
    rows_.set_cell(row, subitem, text);
    redraw_row(row);
}

int ListView::row_image(int row) const { return valid_row(row) ? rows_.image(row) : -1; }

void ListView::set_row_image(int row, int image) {
    if (!valid_row(row))
        return;
    rows_.set_image(row, image);
    redraw_row(row);
}

COLORREF ListView::row_colour(int row) const { return valid_row(row) ? rows_.colour(row) : RGB(0, 0, 0); }

void ListView::set_row_colour(int row, COLORREF colour) {
    if (!valid_row(row))
        return;
    rows_.set_colour(row, colour);
    redraw_row(row);
}

bool ListView::is_selected(int row) const {
    if (!valid_row(row))
        return false;
    verify_mirror();
    return selected_.contains(row);
}

void ListView::set_selected(int row, bool selected) {
    if (!valid_row(row))
        return;
    verify_mirror();
    if (selected_.contains(row) == selected)
        return;
    selection_model_.program_changed();
    selected_.set(row, selected);
    sync_control();
    selection_changed();
}

void ListView::clear_selection() {
    verify_mirror();
    if (selected_.empty())
        return;
    selection_model_.program_changed();
    selected_.clear();
    sync_control();
    selection_changed();
}

void ListView::select_all() {
    verify_mirror();
    if (row_count() == 0 || selected_.count() == row_count())
        return;
    selection_model_.program_changed();
    selected_.set(0, row_count(), true);
    sync_control();
    selection_changed();
}

std::vector<int> ListView::selected_rows() const {
    verify_mirror();
    return selected_.indices();
}

std::optional<int> ListView::focused_row() const {
    verify_mirror();
    return focused_;
}

void ListView::set_focused(std::optional<int> row) {
    if (row && !valid_row(*row))
        return;
    verify_mirror();
    if (focused_ == row)
        return;
    selection_model_.program_changed();
    focused_ = row;
    sync_control();
    selection_changed();
}

void ListView::ensure_visible(int row) {
    if (!valid_row(row))
        return;
    if (filled_) {
        visible_after_filling_ = row;
        return;
    }
    ensure_control_current();
    ::SendMessageW(handle(), LVM_ENSUREVISIBLE, row, FALSE);
}

RECT ListView::row_bounds(int row) const {
    RECT bounds{};
    if (!valid_row(row))
        return bounds;
    ensure_control_current();
    bounds.left = LVIR_BOUNDS;
    ::SendMessageW(handle(), LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&bounds));
    return bounds;
}

RECT ListView::client_rect() const {
    RECT client{};
    ::GetClientRect(handle(), &client);
    return client;
}

int ListView::top_index() const {
    ensure_control_current();
    return static_cast<int>(::SendMessageW(handle(), LVM_GETTOPINDEX, 0, 0));
}

void ListView::send_scroll(ScrollBar bar, int request) {
    ensure_control_current();
    ::SendMessageW(handle(), bar == ScrollBar::vertical ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(request, 0), 0);
}

void ListView::begin_label_edit(int row) {
    if (!valid_row(row))
        return;
    ensure_control_current();
    ::SetFocus(handle());
    // The user cannot start an edit by clicking: the style is on only for this edit.
    const LONG_PTR style = ::GetWindowLongPtrW(handle(), GWL_STYLE);
    ::SetWindowLongPtrW(handle(), GWL_STYLE, style | LVS_EDITLABELS);
    edit_ = Edit{row};
    if (!::SendMessageW(handle(), LVM_EDITLABELW, row, 0)) {
        edit_.reset();
        ::SetWindowLongPtrW(handle(), GWL_STYLE, style & ~static_cast<LONG_PTR>(LVS_EDITLABELS));
        throw InvalidOperation("The list view could not start editing the row.");
    }
}

void ListView::display_info(NMLVDISPINFOW& info) const {
    LVITEMW& item = info.item;
    if (item.iItem < 0 || item.iItem >= row_count())
        return;
    if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0) {
        const std::wstring_view text = rows_.cell(item.iItem, item.iSubItem);
        const std::size_t length = std::min(text.size(), static_cast<std::size_t>(item.cchTextMax) - 1);
        std::copy_n(text.data(), length, item.pszText);
        item.pszText[length] = L'\0';
    }
    if (item.mask & LVIF_IMAGE)
        item.iImage = item.iSubItem != 0                              ? I_IMAGENONE
                      : painting_ > 0 && rows_.image(item.iItem) >= 0 ? image_drawn_after
                                                                      : to_control_image(rows_.image(item.iItem));
    if (item.mask & LVIF_INDENT)
        item.iIndent = 0;
}

// Type-ahead: the next row from the start whose text begins with the typed text.
int ListView::find_item(const NMLVFINDITEMW& find) {
    const int count = row_count();
    if (!(find.lvfi.flags & (LVFI_STRING | LVFI_PARTIAL)) || !find.lvfi.psz || count == 0)
        return -1;
    const std::wstring_view wanted(find.lvfi.psz);
    const bool partial = (find.lvfi.flags & LVFI_PARTIAL) != 0;
    const int start = find.iStart >= 0 && find.iStart < count ? find.iStart : 0;
    for (int k = 0; k < count; ++k) {
        const int row = (start + k) % count;
        if (k > 0 && row == 0 && !(find.lvfi.flags & LVFI_WRAP) && start > 0)
            return -1;
        const std::wstring_view text = rows_.cell(row, 0);
        if (partial ? text.size() < wanted.size() : text.size() != wanted.size())
            continue;
        if (::CompareStringOrdinal(text.data(), static_cast<int>(wanted.size()), wanted.data(),
                                   static_cast<int>(wanted.size()), TRUE) == CSTR_EQUAL) {
            if (selection_model_.input() == ListSelectionModel::Input::typing && ::GetKeyState(VK_SHIFT) >= 0 &&
                ::GetKeyState(VK_CONTROL) >= 0)
                clear_before_input(true);
            return row;
        }
    }
    return -1;
}

void ListView::control_state_changed(int first, int last, UINT old_state, UINT new_state) {
    if ((old_state ^ new_state) & LVIS_SELECTED) {
        const bool on = (new_state & LVIS_SELECTED) != 0;
        selected_.set(first, last, on);
        control_selected_.set(first, last, on);
    }
    if ((old_state ^ new_state) & LVIS_FOCUSED) {
        if (new_state & LVIS_FOCUSED)
            focused_ = control_focused_ = first;
        else if (focused_ && *focused_ >= first && *focused_ < last)
            focused_ = control_focused_ = std::nullopt;
    }
}

LRESULT ListView::custom_draw(NMLVCUSTOMDRAW& draw) const {
    const auto row = static_cast<int>(draw.nmcd.dwItemSpec);
    switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        painted_rows_.clear();
        return CDRF_NOTIFYITEMDRAW | (painting_ > 0 ? CDRF_NOTIFYPOSTPAINT : 0);
    case CDDS_ITEMPREPAINT:
        if (row < 0 || row >= row_count())
            return CDRF_DODEFAULT;
        draw.clrText = rows_.colour(row);
        if (painting_ > 0 && rows_.image(row) >= 0)
            painted_rows_.push_back(PaintedRow{row, (draw.nmcd.uItemState & CDIS_SELECTED) != 0});
        return CDRF_DODEFAULT;
    case CDDS_POSTPAINT:
        if (painting_ > 0)
            draw_row_images(draw.nmcd.hdc);
        painted_rows_.clear();
        return CDRF_DODEFAULT;
    default: return CDRF_DODEFAULT;
    }
}

// As the control would have drawn them: at their icon places, blended with the
// selection colour when selected in a focused control. Rows never overlap their
// neighbours' icons, so drawing them after every row looks the same as between rows.
void ListView::draw_row_images(HDC dc) const {
    if (painted_rows_.empty())
        return;
    const DirectControl control = direct();
    const auto ask = [&](UINT message, WPARAM wparam, LPARAM lparam) { return control.send(message, wparam, lparam); };
    const ListViewMode mode = view();
    const HIMAGELIST list =
        (mode == ListViewMode::large_icon || mode == ListViewMode::tile ? large_ : small_).handle();
    const auto background = static_cast<COLORREF>(ask(LVM_GETBKCOLOR, 0, 0));
    const bool focused = ::GetFocus() == handle();
    for (const PaintedRow& painted : painted_rows_) {
        if (painted.row >= row_count())
            continue;
        RECT bounds{};
        bounds.left = LVIR_ICON;
        if (ask(LVM_GETITEMRECT, static_cast<WPARAM>(painted.row), reinterpret_cast<LPARAM>(&bounds)))
            image_painter_.draw(dc, list, rows_.image(painted.row), bounds, painted.selected && focused,
                                background);
    }
}

std::optional<LRESULT> ListView::on_notify(NMHDR& header) {
    switch (header.code) {
    case NM_CUSTOMDRAW: return custom_draw(reinterpret_cast<NMLVCUSTOMDRAW&>(header));
    case LVN_GETDISPINFOW: display_info(reinterpret_cast<NMLVDISPINFOW&>(header)); return 0;
    case LVN_ODFINDITEMW: return find_item(reinterpret_cast<NMLVFINDITEMW&>(header));
    case LVN_ODCACHEHINT: return 0;
    case LVN_ITEMCHANGED: {
        const auto& change = reinterpret_cast<NMLISTVIEW&>(header);
        const UINT changed = (change.uNewState ^ change.uOldState) & (LVIS_SELECTED | LVIS_FOCUSED);
        // What this class told the control it knows already.
        if (syncing_ > 0 || !(change.uChanged & LVIF_STATE) || !changed)
            return 0;
        if (change.iItem < 0) {
            read_control_selection();
        } else {
            // Against what this class knows of the row, not the old state reported: when an
            // in-place edit ends, Wine gives the row its focus back in a notification whose
            // old state already has it.
            const int row = change.iItem;
            const UINT known =
                (control_selected_.contains(row) ? LVIS_SELECTED : 0u) | (control_focused_ == row ? LVIS_FOCUSED : 0u);
            if (!((known ^ change.uNewState) & (LVIS_SELECTED | LVIS_FOCUSED)))
                return 0;
            control_state_changed(row, row + 1, known, change.uNewState);
        }
        selection_model_.control_changed();
        selection_changed();
        return 0;
    }
    case LVN_ODSTATECHANGED: {
        const auto& change = reinterpret_cast<NMLVODSTATECHANGE&>(header);
        if (syncing_ > 0)
            return 0;
        control_state_changed(change.iFrom, change.iTo + 1, change.uOldState, change.uNewState);
        selection_model_.control_changed();
        selection_changed();
        return 0;
    }
    case LVN_ITEMACTIVATE: {
        // A double click: only the row its first click chose, while the selection is still
        // the user's (rows that moved in between, or a selection the program changed, put
        // another one under the second click).
        const int row = reinterpret_cast<NMITEMACTIVATE&>(header).iItem;
        if (on_item_activate && valid_row(row) && selection_model_.activates(row, selection_state()))
            on_item_activate(row);
        return 0;
    }
    case LVN_COLUMNCLICK:
        if (on_column_click)
            on_column_click(reinterpret_cast<NMLISTVIEW&>(header).iSubItem);
        return 0;
    case LVN_BEGINDRAG:
        selection_model_.drag_began();
        if (on_begin_drag)
            on_begin_drag(reinterpret_cast<NMLISTVIEW&>(header).iItem);
        return 0;
    case NM_RCLICK: {
        const auto& click = reinterpret_cast<NMITEMACTIVATE&>(header);
        if (click.iItem >= 0 && on_item_right_click)
            on_item_right_click(click.iItem, click.ptAction);
        return 0;
    }
    case LVN_KEYDOWN:
        if (on_key_down)
            on_key_down(reinterpret_cast<NMLVKEYDOWN&>(header).wVKey);
        return 0;
    case LVN_BEGINLABELEDITW: {
        if (!edit_)
            return TRUE; // only edits started by begin_label_edit
        edit_->window = reinterpret_cast<HWND>(::SendMessageW(handle(), LVM_GETEDITCONTROL, 0, 0));
        if (on_begin_label_edit)
            on_begin_label_edit(edit_->row.value_or(reinterpret_cast<NMLVDISPINFOW&>(header).item.iItem));
        return FALSE;
    }
    case LVN_ENDLABELEDITW: {
        auto& info = reinterpret_cast<NMLVDISPINFOW&>(header);
        const auto row = end_editing();
        // An edit whose row was removed ended with it, cancelled.
        if (!row) {
            if (on_end_label_edit)
                on_end_label_edit(-1, std::nullopt);
            return FALSE;
        }
        std::optional<std::wstring> text;
        if (info.item.pszText)
            text = info.item.pszText;
        const bool keep = on_end_label_edit ? on_end_label_edit(*row, text) : text.has_value();
        // The control keeps no text: the row takes it, unless the handler removed it.
        if (keep && text && *row < row_count()) {
            rows_.set_cell(*row, 0, *text);
            redraw_row(*row);
        }
        return keep && text ? TRUE : FALSE;
    }
    default: return std::nullopt;
    }
}

std::optional<int> ListView::end_editing() {
    const auto edit = std::exchange(edit_, std::nullopt);
    const LONG_PTR style = ::GetWindowLongPtrW(handle(), GWL_STYLE);
    ::SetWindowLongPtrW(handle(), GWL_STYLE, style & ~static_cast<LONG_PTR>(LVS_EDITLABELS));
    return edit ? edit->row : std::nullopt;
}

std::optional<LRESULT> ListView::context_menu(LPARAM lparam) {
    if (!on_context_menu)
        return std::nullopt;
    // A point of -1, -1 means the keyboard asked.
    if (lparam == -1) {
        on_context_menu(std::nullopt);
        return 0;
    }
    POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    ::ScreenToClient(handle(), &point);
    on_context_menu(point);
    return 0;
}

} // namespace zelk::ui
