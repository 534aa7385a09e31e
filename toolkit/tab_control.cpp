/*
 * Wraps the comctl32 tab control whose pages sit in display_rect(). Tabs are changed through TCM_
 * messages, and text or image changes repaint the header strip through invalidate_headers. Header
 * clicks are taken from the control in on_message and routed through clicked, which asks
 * on_selection_changing before calling select. Switches the control makes by itself arrive in
 * on_notify and reach the same two callbacks.
 */
#include "toolkit/tab_control.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>

#include "core/contract.h"
#include "toolkit/popup_menu.h"

namespace zelk::ui {

TabControl::TabControl(const Window& parent, const RECT& bounds, UINT_PTR id) {
    INITCOMMONCONTROLSEX init{sizeof init, ICC_TAB_CLASSES};
    ::InitCommonControlsEx(&init);
    create_window(0, WC_TABCONTROLW, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP, bounds,
                  parent.handle(), id);
    ::SendMessageW(handle(), WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    ::SendMessageW(handle(), TCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images_.handle()));
    // Whenever images_ hands over a new list handle, the control is pointed at that handle.
    images_.on_recreated = [this](HIMAGELIST list) {
        ::SendMessageW(handle(), TCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(list));
    };
}

TabControl::~TabControl() { destroy(); }

// Returns the precondition's verdict so callers can bail out early; an index equal to count() is
// invalid here, although insert_tab accepts it.
bool TabControl::valid_tab(int index) const { return ZELK_PRECONDITION(index >= 0 && index < count()); }

int TabControl::count() const { return static_cast<int>(::SendMessageW(handle(), TCM_GETITEMCOUNT, 0, 0)); }

int TabControl::insert_tab(int index, const std::wstring& text, int image) {
    if (!ZELK_PRECONDITION(index >= 0 && index <= count()))
        return -1;
    std::wstring copy = literal_prefix_text(text);
    TCITEMW item{};
    item.mask = TCIF_TEXT | TCIF_IMAGE;
    item.pszText = copy.data();
    item.iImage = image;
    const auto at = static_cast<int>(::SendMessageW(handle(), TCM_INSERTITEMW, index, reinterpret_cast<LPARAM>(&item)));
    // A negative answer is the control's refusal and becomes an exception, not a -1 return.
    if (at < 0)
        throw InvalidOperation("The tab control refused a tab.");
    return at;
}

void TabControl::remove_tab(int index) {
    if (!valid_tab(index))
        return;
    // Take tabs 0..2 with tab 2 selected. Removing 2 selects min(2, 1) = 1 through select, which
    // raises the event. Removing 0 shifts the selection to index 1, so before != selected() raises
    // it directly. Removing the only tab leaves none selected and also raises it.
    const auto before = selected();
    ::SendMessageW(handle(), TCM_DELETEITEM, index, 0);
    // The control leaves no tab selected after deleting the selected one.
    if (before == index && count() > 0)
        select(std::min(index, count() - 1));
    else if (before != selected() && on_selection_changed)
        on_selection_changed();
}

void TabControl::remove_all_tabs() {
    const bool had_selection = selected().has_value();
    ::SendMessageW(handle(), TCM_DELETEALLITEMS, 0, 0);
    if (had_selection && on_selection_changed)
        on_selection_changed();
}

std::wstring TabControl::tab_text(int index) const {
    if (!valid_tab(index))
        return L"";
    // The buffer holds 1024 characters including the terminator, so a longer title comes back cut
    // to 1023.
    std::wstring buffer(1024, L'\0');
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = buffer.data();
    item.cchTextMax = static_cast<int>(buffer.size());
    ::SendMessageW(handle(), TCM_GETITEMW, index, reinterpret_cast<LPARAM>(&item));
    // The control holds the text with its ampersands doubled.
    std::wstring text;
    // Collapses each "&&" to a single "&": "A&&B" reads back as "A&B", while a lone "&" is kept.
    for (const wchar_t* c = item.pszText; *c; ++c) {
        text += *c;
        if (*c == L'&' && c[1] == L'&')
            ++c;
    }
    return text;
}

void TabControl::set_tab_text(int index, const std::wstring& text) {
    if (!valid_tab(index))
        return;
    std::wstring copy = literal_prefix_text(text);
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = copy.data();
    ::SendMessageW(handle(), TCM_SETITEMW, index, reinterpret_cast<LPARAM>(&item));
    invalidate_headers();
}

void TabControl::set_tab_image(int index, int image) {
    if (!valid_tab(index))
        return;
    TCITEMW item{};
    item.mask = TCIF_IMAGE;
    item.iImage = image;
    ::SendMessageW(handle(), TCM_SETITEMW, index, reinterpret_cast<LPARAM>(&item));
    invalidate_headers();
}

void TabControl::set_tab_highlighted(int index, bool on) {
    if (valid_tab(index))
        ::SendMessageW(handle(), TCM_HIGHLIGHTITEM, index, MAKELPARAM(on ? TRUE : FALSE, 0));
}

bool TabControl::is_tab_highlighted(int index) const {
    if (!valid_tab(index))
        return false;
    TCITEMW item{};
    item.mask = TCIF_STATE;
    item.dwStateMask = TCIS_HIGHLIGHTED;
    ::SendMessageW(handle(), TCM_GETITEMW, index, reinterpret_cast<LPARAM>(&item));
    return (item.dwState & TCIS_HIGHLIGHTED) != 0;
}

void TabControl::invalidate_headers() {
    // The control repaints only the header's new extent: a shorter title left the
    // old one's tail painted beside it.
    RECT strip{};
    ::GetClientRect(handle(), &strip);
    // TCM_ADJUSTRECT with FALSE shrinks the copy to the page area, and the strip is what lies
    // above it: with pages starting at 24, rows 0..24 are repainted. std::max keeps the strip
    // empty rather than inverted.
    RECT pages = strip;
    ::SendMessageW(handle(), TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&pages));
    strip.bottom = std::max(strip.top, pages.top);
    ::InvalidateRect(handle(), &strip, TRUE);
}

std::optional<int> TabControl::selected() const {
    const auto index = static_cast<int>(::SendMessageW(handle(), TCM_GETCURSEL, 0, 0));
    return index >= 0 ? std::optional<int>(index) : std::nullopt;
}

void TabControl::select(int index) {
    // Re-selecting the current tab raises nothing; on_selection_changing is consulted only for the
    // user's switches, never here.
    if (!valid_tab(index) || selected() == index)
        return;
    ::SendMessageW(handle(), TCM_SETCURSEL, index, 0);
    if (on_selection_changed)
        on_selection_changed();
}

RECT TabControl::display_rect() const {
    // The screen rectangle is mapped into the parent's client area (both corners), then trimmed by
    // TCM_ADJUSTRECT to the page area.
    RECT area{};
    ::GetWindowRect(handle(), &area);
    ::MapWindowPoints(HWND_DESKTOP, ::GetParent(handle()), reinterpret_cast<POINT*>(&area), 2);
    ::SendMessageW(handle(), TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
    return area;
}

RECT TabControl::tab_rect(int index) const {
    RECT bounds{};
    if (valid_tab(index))
        ::SendMessageW(handle(), TCM_GETITEMRECT, index, reinterpret_cast<LPARAM>(&bounds));
    return bounds;
}

void TabControl::clicked(POINT at) {
    TCHITTESTINFO hit{at, 0};
    const auto index = static_cast<int>(::SendMessageW(handle(), TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    // A click off every header, or on the selected one, changes nothing and consults no callback.
    if (index < 0 || selected() == index)
        return;
    if (on_selection_changing && !on_selection_changing())
        return;
    select(index);
}

std::optional<LRESULT> TabControl::on_message(UINT message, WPARAM, LPARAM lparam) {
    // Clicks are handled here, not by the control: under Wine its own handling was seen
    // to stop switching tabs after switches made by keys, and it takes the focus away
    // from the page's list.
    if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) {
        clicked(POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
        return 0;
    }
    return std::nullopt;
}

std::optional<LRESULT> TabControl::on_notify(NMHDR& header) {
    switch (header.code) {
    // Answering TRUE keeps the current tab, so a veto also stops key switches the control makes
    // itself.
    case TCN_SELCHANGING: return on_selection_changing && !on_selection_changing() ? TRUE : FALSE;
    case TCN_SELCHANGE:
        // select() raises the event itself, because TCM_SETCURSEL sends no TCN_SELCHANGE.
        if (on_selection_changed)
            on_selection_changed();
        return 0;
    default: return std::nullopt;
    }
}

} // namespace zelk::ui
