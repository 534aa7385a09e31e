#include "toolkit/win32_list_view.h"

#include <commctrl.h>

#include "core/contract.h"

namespace zelk::ui {

namespace {

int to_control_image(int image) { return image < 0 ? I_IMAGENONE : image; }
int from_control_image(int image) { return image < 0 ? -1 : image; }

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
                      LVS_SHAREIMAGELISTS | LVS_AUTOARRANGE,
                  bounds, parent.handle(), id);
    const DWORD extended = LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER;
    ::SendMessageW(handle(), LVM_SETEXTENDEDLISTVIEWSTYLE, extended, extended);
    ::SendMessageW(handle(), LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(small_.handle()));
    ::SendMessageW(handle(), LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(large_.handle()));
    small_.on_recreated = [this](HIMAGELIST list) {
        ::SendMessageW(handle(), LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(list));
    };
    large_.on_recreated = [this](HIMAGELIST list) {
        ::SendMessageW(handle(), LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(list));
    };
}

// The control goes before the image lists it shares.
ListView::~ListView() { destroy(); }

bool ListView::valid_row(int row) const { return ZELK_PRECONDITION(row >= 0 && row < row_count()); }

void ListView::selection_changed() {
    if (update_depth_ > 0) {
        selection_event_pending_ = true;
        return;
    }
    if (on_selection_changed)
        on_selection_changed();
}

void ListView::begin_update() {
    if (update_depth_++ == 0)
        ::SendMessageW(handle(), WM_SETREDRAW, FALSE, 0);
}

void ListView::end_update() {
    if (!ZELK_PRECONDITION(update_depth_ > 0))
        return;
    if (--update_depth_ > 0)
        return;
    ::SendMessageW(handle(), WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(handle(), nullptr, TRUE);
    if (std::exchange(selection_event_pending_, false))
        selection_changed();
}

ListViewMode ListView::set_view(ListViewMode mode) {
    static constexpr DWORD codes[] = {LV_VIEW_DETAILS, LV_VIEW_LIST, LV_VIEW_ICON, LV_VIEW_TILE};
    if (mode == ListViewMode::tile) {
        LVTILEVIEWINFO info{};
        info.cbSize = sizeof info;
        info.dwMask = LVTVIM_COLUMNS;
        info.cLines = 2;
        ::SendMessageW(handle(), LVM_SETTILEVIEWINFO, 0, reinterpret_cast<LPARAM>(&info));
        if (::SendMessageW(handle(), LVM_SETVIEW, LV_VIEW_TILE, 0) != -1)
            return ListViewMode::tile;
        mode = ListViewMode::large_icon;
    }
    if (::SendMessageW(handle(), LVM_SETVIEW, codes[static_cast<int>(mode)], 0) == -1)
        throw InvalidOperation("The list view refused the view mode.");
    return mode;
}

ListViewMode ListView::view() const {
    switch (::SendMessageW(handle(), LVM_GETVIEW, 0, 0)) {
    case LV_VIEW_LIST: return ListViewMode::list;
    case LV_VIEW_ICON: return ListViewMode::large_icon;
    case LV_VIEW_TILE: return ListViewMode::tile;
    default: return ListViewMode::details;
    }
}

void ListView::rearrange_in_row_order() { ::SendMessageW(handle(), LVM_ARRANGE, LVA_DEFAULT, 0); }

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
    if (column.header_image >= 0)
        set_column_header_image(index, column.header_image);
    if (column.width < 0)
        set_column_width(index, column.width);
}

void ListView::remove_all_columns() {
    while (column_count() > 0)
        ::SendMessageW(handle(), LVM_DELETECOLUMN, 0, 0);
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
    // column_fit_content and column_fit_header are LVSCW_AUTOSIZE and LVSCW_AUTOSIZE_USEHEADER.
    if (ZELK_PRECONDITION(column >= 0 && column < column_count()))
        ::SendMessageW(handle(), LVM_SETCOLUMNWIDTH, column, MAKELPARAM(width, 0));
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

int ListView::row_count() const { return static_cast<int>(::SendMessageW(handle(), LVM_GETITEMCOUNT, 0, 0)); }

void ListView::insert_row(int index, const ListRow& row) {
    if (!ZELK_PRECONDITION(index >= 0 && index <= row_count()))
        return;
    const LPARAM id = next_row_id_++;
    std::wstring text = row.text;
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    item.iItem = index;
    item.pszText = text.data();
    item.iImage = to_control_image(row.image);
    item.lParam = id;
    rows_.emplace(id, RowData{row.colour, row.subitems});
    const auto at = static_cast<int>(::SendMessageW(handle(), LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    if (at < 0) {
        rows_.erase(id);
        throw InvalidOperation("The list view refused a row.");
    }
    for (size_t k = 0; k < row.subitems.size(); ++k)
        show_subitem(at, static_cast<int>(k) + 1, row.subitems[k]);
}

void ListView::remove_row(int index) {
    if (!valid_row(index))
        return;
    const LPARAM id = row_param(index);
    ::SendMessageW(handle(), LVM_DELETEITEM, index, 0);
    rows_.erase(id);
}

void ListView::remove_all_rows() {
    ::SendMessageW(handle(), LVM_DELETEALLITEMS, 0, 0);
    rows_.clear();
}

std::wstring ListView::subitem_text(int row, int subitem) const {
    if (!valid_row(row) || !ZELK_PRECONDITION(subitem >= 0 && subitem < subitem_count(row)))
        return L"";
    if (subitem > 0)
        return row_data(row)->subitems[static_cast<size_t>(subitem) - 1];
    // The control's own text: it reflects an accepted in-place edit.
    std::wstring buffer(256, L'\0');
    for (;;) {
        LVITEMW item{};
        item.pszText = buffer.data();
        item.cchTextMax = static_cast<int>(buffer.size());
        const auto length =
            static_cast<size_t>(::SendMessageW(handle(), LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item)));
        if (length + 1 < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::wstring ListView::row_text(int row) const { return subitem_text(row, 0); }

void ListView::set_row_text(int row, const std::wstring& text) {
    if (!valid_row(row))
        return;
    std::wstring copy = text;
    LVITEMW item{};
    item.iSubItem = 0;
    item.pszText = copy.data();
    ::SendMessageW(handle(), LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
}

LPARAM ListView::row_param(int row) const {
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    ::SendMessageW(handle(), LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    return item.lParam;
}

const ListView::RowData* ListView::row_data(int row) const {
    const auto it = rows_.find(row_param(row));
    return ZELK_CHECK(it != rows_.end()) ? &it->second : nullptr;
}

ListView::RowData* ListView::row_data(int row) {
    return const_cast<RowData*>(static_cast<const ListView*>(this)->row_data(row));
}

void ListView::show_subitem(int row, int subitem, const std::wstring& text) {
    std::wstring copy = text;
    LVITEMW item{};
    item.iSubItem = subitem;
    item.pszText = copy.data();
    ::SendMessageW(handle(), LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
}

int ListView::subitem_count(int row) const {
    if (!valid_row(row))
        return 0;
    const RowData* data = row_data(row);
    return data ? 1 + static_cast<int>(data->subitems.size()) : 1;
}

void ListView::set_subitem_text(int row, int subitem, const std::wstring& text) {
    if (!valid_row(row))
        return;
    RowData* data = row_data(row);
    if (!data || !ZELK_PRECONDITION(subitem >= 1 && subitem <= 1 + static_cast<int>(data->subitems.size())))
        return;
    if (static_cast<size_t>(subitem) > data->subitems.size())
        data->subitems.push_back(text);
    else
        data->subitems[static_cast<size_t>(subitem) - 1] = text;
    show_subitem(row, subitem, text);
}

int ListView::row_image(int row) const {
    if (!valid_row(row))
        return -1;
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    ::SendMessageW(handle(), LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    return from_control_image(item.iImage);
}

void ListView::set_row_image(int row, int image) {
    if (!valid_row(row))
        return;
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    item.iImage = to_control_image(image);
    ::SendMessageW(handle(), LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

COLORREF ListView::row_colour(int row) const {
    const RowData* data = valid_row(row) ? row_data(row) : nullptr;
    return data ? data->colour : RGB(0, 0, 0);
}

void ListView::set_row_colour(int row, COLORREF colour) {
    RowData* data = valid_row(row) ? row_data(row) : nullptr;
    if (!data)
        return;
    data->colour = colour;
    ::SendMessageW(handle(), LVM_REDRAWITEMS, row, row);
}

bool ListView::is_selected(int row) const {
    return valid_row(row) && (::SendMessageW(handle(), LVM_GETITEMSTATE, row, LVIS_SELECTED) & LVIS_SELECTED) != 0;
}

namespace {
void set_state(HWND list, int row, UINT state, UINT mask) {
    LVITEMW item{};
    item.state = state;
    item.stateMask = mask;
    ::SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}
} // namespace

void ListView::set_selected(int row, bool selected) {
    if (valid_row(row))
        set_state(handle(), row, selected ? LVIS_SELECTED : 0, LVIS_SELECTED);
}

void ListView::clear_selection() { set_state(handle(), -1, 0, LVIS_SELECTED); }

void ListView::select_all() { set_state(handle(), -1, LVIS_SELECTED, LVIS_SELECTED); }

std::vector<int> ListView::selected_rows() const {
    std::vector<int> rows;
    int row = -1;
    while ((row = static_cast<int>(::SendMessageW(handle(), LVM_GETNEXTITEM, static_cast<WPARAM>(row),
                                                  LVNI_ALL | LVNI_SELECTED))) >= 0)
        rows.push_back(row);
    return rows;
}

std::optional<int> ListView::focused_row() const {
    const auto row = static_cast<int>(::SendMessageW(handle(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
    return row >= 0 ? std::optional<int>(row) : std::nullopt;
}

void ListView::set_focused(std::optional<int> row) {
    if (row) {
        if (valid_row(*row))
            set_state(handle(), *row, LVIS_FOCUSED, LVIS_FOCUSED);
    } else if (const auto focused = focused_row()) {
        set_state(handle(), *focused, 0, LVIS_FOCUSED);
    }
}

void ListView::ensure_visible(int row) {
    if (valid_row(row))
        ::SendMessageW(handle(), LVM_ENSUREVISIBLE, row, FALSE);
}

RECT ListView::row_bounds(int row) const {
    RECT bounds{};
    if (!valid_row(row))
        return bounds;
    bounds.left = LVIR_BOUNDS;
    ::SendMessageW(handle(), LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&bounds));
    return bounds;
}

RECT ListView::client_rect() const {
    RECT client{};
    ::GetClientRect(handle(), &client);
    return client;
}

int ListView::top_index() const { return static_cast<int>(::SendMessageW(handle(), LVM_GETTOPINDEX, 0, 0)); }

void ListView::send_scroll(ScrollBar bar, int request) {
    ::SendMessageW(handle(), bar == ScrollBar::vertical ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(request, 0), 0);
}

void ListView::begin_label_edit(int row) {
    if (!valid_row(row))
        return;
    ::SetFocus(handle());
    // The user cannot start an edit by clicking: the style is on only for this edit.
    const LONG_PTR style = ::GetWindowLongPtrW(handle(), GWL_STYLE);
    ::SetWindowLongPtrW(handle(), GWL_STYLE, style | LVS_EDITLABELS);
    editing_ = true;
    if (!::SendMessageW(handle(), LVM_EDITLABELW, row, 0)) {
        editing_ = false;
        ::SetWindowLongPtrW(handle(), GWL_STYLE, style & ~static_cast<LONG_PTR>(LVS_EDITLABELS));
        throw InvalidOperation("The list view could not start editing the row.");
    }
}

LRESULT ListView::custom_draw(NMLVCUSTOMDRAW& draw) const {
    switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT: return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT:
        if (const auto it = rows_.find(static_cast<LPARAM>(draw.nmcd.lItemlParam)); it != rows_.end())
            draw.clrText = it->second.colour;
        return CDRF_DODEFAULT;
    default: return CDRF_DODEFAULT;
    }
}

std::optional<LRESULT> ListView::on_notify(NMHDR& header) {
    switch (header.code) {
    case NM_CUSTOMDRAW: return custom_draw(reinterpret_cast<NMLVCUSTOMDRAW&>(header));
    case LVN_ITEMCHANGED: {
        const auto& change = reinterpret_cast<NMLISTVIEW&>(header);
        if ((change.uChanged & LVIF_STATE) && ((change.uNewState ^ change.uOldState) & (LVIS_SELECTED | LVIS_FOCUSED)))
            selection_changed();
        return 0;
    }
    case LVN_ITEMACTIVATE:
        if (on_item_activate)
            on_item_activate(reinterpret_cast<NMITEMACTIVATE&>(header).iItem);
        return 0;
    case LVN_COLUMNCLICK:
        if (on_column_click)
            on_column_click(reinterpret_cast<NMLISTVIEW&>(header).iSubItem);
        return 0;
    case LVN_KEYDOWN:
        if (on_key_down)
            on_key_down(reinterpret_cast<NMLVKEYDOWN&>(header).wVKey);
        return 0;
    case LVN_BEGINLABELEDITW: {
        if (!editing_)
            return TRUE; // only edits started by begin_label_edit
        if (on_begin_label_edit)
            on_begin_label_edit(reinterpret_cast<NMLVDISPINFOW&>(header).item.iItem);
        return FALSE;
    }
    case LVN_ENDLABELEDITW: {
        auto& info = reinterpret_cast<NMLVDISPINFOW&>(header);
        editing_ = false;
        const LONG_PTR style = ::GetWindowLongPtrW(handle(), GWL_STYLE);
        ::SetWindowLongPtrW(handle(), GWL_STYLE, style & ~static_cast<LONG_PTR>(LVS_EDITLABELS));
        std::optional<std::wstring> text;
        if (info.item.pszText)
            text = info.item.pszText;
        const bool keep = on_end_label_edit ? on_end_label_edit(info.item.iItem, text) : text.has_value();
        return keep && text ? TRUE : FALSE;
    }
    default: return std::nullopt;
    }
}

} // namespace zelk::ui
