/*
 * Creates the label, edit and combo-box child controls of the dialogs, each with the next id from
 * one shared counter and the stock dialog font, and destroys each window in its destructor. Change
 * notifications that reach on_command are turned into calls of on_text_changed. The combo box also
 * raises it itself from set_text, select_item and a list pick, where the control's own
 * notifications do not give the new text.
 */
#include "navigation/dialog_controls.h"

#include <atomic>

namespace zelk::ui {
namespace {

// Every constructor here takes the current value and advances it by one, starting at 3000, so the
// labels, text boxes and combo boxes draw from one sequence.
std::atomic<int> next_id{3000};

// The buffer holds length plus one for the terminating null, then is cut to the count actually
// copied; a failed read gives an empty string. Example: "abc" gives length 3, a buffer of 4,
// copied 3, a result of 3 characters.
std::wstring window_text(HWND window) {
    const int length = ::GetWindowTextLengthW(window);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int copied = ::GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
    return text;
}

// A copy is called so the call runs to its end even if the handler replaces or clears the
// std::function it is stored in; an empty handler is skipped.
void raise(const std::function<void()>& handler) {
    if (handler) {
        const auto copy = handler;
        copy();
    }
}

} // namespace

// FALSE asks for no immediate repaint.
void set_dialog_font(HWND control) {
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), FALSE);
}

Label::Label(const Window& parent, const std::wstring& text, const RECT& bounds) {
    // SS_NOPREFIX shows '&' as itself, and SS_PATHELLIPSIS shortens a long path by replacing its
    // middle with an ellipsis.
    create_window(0, L"STATIC", text, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS, bounds,
                  parent.handle(), static_cast<UINT_PTR>(next_id++));
    set_dialog_font(handle());
}

Label::~Label() { destroy(); }

TextBox::TextBox(const Window& parent, const std::wstring& text, const RECT& bounds) {
    create_window(WS_EX_CLIENTEDGE, L"EDIT", text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, bounds,
                  parent.handle(), static_cast<UINT_PTR>(next_id++));
    set_dialog_font(handle());
}

TextBox::~TextBox() { destroy(); }

std::wstring TextBox::text() const { return window_text(handle()); }

void TextBox::set_text(const std::wstring& text) { ::SetWindowTextW(handle(), text.c_str()); }

void TextBox::on_command(WORD code) {
    if (code == EN_CHANGE)
        raise(on_text_changed);
}

ComboBox::ComboBox(const Window& parent, const RECT& bounds) {
    RECT with_list = bounds;
    with_list.bottom += 200; // the drop-down's height
    create_window(0, L"COMBOBOX", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL,
                  with_list, parent.handle(), static_cast<UINT_PTR>(next_id++));
    set_dialog_font(handle());
}

ComboBox::~ComboBox() { destroy(); }

std::wstring ComboBox::text() const { return window_text(handle()); }

void ComboBox::set_text(const std::wstring& text) {
    ::SetWindowTextW(handle(), text.c_str());
    // The control sends no edit notification for its own text.
    raise(on_text_changed);
}

// The list is emptied first, so the items replace the old ones in vector order; the field's text
// is left as it was.
void ComboBox::set_items(const std::vector<std::wstring>& items) {
    ::SendMessageW(handle(), CB_RESETCONTENT, 0, 0);
    for (const auto& item : items)
        ::SendMessageW(handle(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
}

std::vector<std::wstring> ComboBox::items() const {
    std::vector<std::wstring> result;
    // A count of CB_ERR (negative) runs no iteration and gives an empty list.
    const auto count = static_cast<int>(::SendMessageW(handle(), CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        const auto length = ::SendMessageW(handle(), CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
        std::wstring item(static_cast<size_t>(length) + 1, L'\0');
        ::SendMessageW(handle(), CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item.data()));
        item.resize(static_cast<size_t>(length));
        result.push_back(std::move(item));
    }
    return result;
}

void ComboBox::select_item(int index) {
    ::SendMessageW(handle(), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    // CB_SETCURSEL sends no selection notification, so the handler is raised here.
    raise(on_text_changed);
}

void ComboBox::on_command(WORD code) {
    if (code == CBN_EDITCHANGE)
        raise(on_text_changed);
    else if (code == CBN_SELCHANGE) {
        // The field takes the picked text only after this notification: read the item.
        const auto index = ::SendMessageW(handle(), CB_GETCURSEL, 0, 0);
        // Nothing is selected; the handler is still raised below.
        if (index != CB_ERR) {
            const auto length = ::SendMessageW(handle(), CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
            std::wstring item(static_cast<size_t>(length) + 1, L'\0');
            ::SendMessageW(handle(), CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item.data()));
            item.resize(static_cast<size_t>(length));
            ::SetWindowTextW(handle(), item.c_str());
        }
        raise(on_text_changed);
    }
}

} // namespace zelk::ui
