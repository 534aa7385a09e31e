// Keys and clicks on the owner-data list through real input: the list takes the
// selection away itself before the control selects the one row an input reaches, so
// every input must leave what the bare control leaves (focus, selection, selection
// mark, top row), in details and in list layout. Clicks are on rows counted from the
// top one.
#include "toolkit/form.h"
#include "toolkit/win32_list_view.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/string_helper.h"
#include "toolkit/message_loop.h"

namespace zelk::ui {
namespace {

using namespace std::chrono_literals;

constexpr int row_count = 300;

// Rows cycle through four words, numbered from 1000: row 6 is "cherry 1006" and row 3 is "date
// 1003", so type-ahead "c" first meets row 2, "da" row 3, and "q" no row at all.
std::wstring name_of(int row) {
    static const wchar_t* const words[] = {L"apple", L"banana", L"cherry", L"date"};
    return std::wstring(words[row % 4]) + L" " + std::to_wstring(1000 + row);
}

// The bare control with the same style, font, columns and image list as the list it
// is compared with; it answers the control's questions as an owner of the rows would.
class BareList final : public Window {
public:
    // The plain window is the control's parent, so the control's WM_NOTIFY questions reach
    // on_message below; the control fills the parent's client area.
    BareList(const Window& parent, const RECT& bounds) {
        create_window(0, plain_window_class(), L"", WS_CHILD | WS_VISIBLE, bounds, parent.handle());
        control_ = ::CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                                     WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA, 0, 0,
                                     bounds.right - bounds.left, bounds.bottom - bounds.top, handle(), nullptr,
                                     nullptr, nullptr);
    }
    ~BareList() override { destroy(); }

    HWND control() const { return control_; }

    // Takes the other list's look: style, extended style, font, image list, columns.
    void copy_look(HWND from) {
        ::SendMessageW(control_, WM_SETFONT, ::SendMessageW(from, WM_GETFONT, 0, 0), FALSE);
        ::SendMessageW(control_, LVM_SETIMAGELIST, LVSIL_SMALL, ::SendMessageW(from, LVM_GETIMAGELIST, LVSIL_SMALL, 0));
        // The mask ~0u replaces every extended style bit, so bits the other list lacks are cleared
        // rather than kept.
        const DWORD extended = static_cast<DWORD>(::SendMessageW(from, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
        ::SendMessageW(control_, LVM_SETEXTENDEDLISTVIEWSTYLE, ~0u, extended);
        // LVM_DELETECOLUMN returns FALSE once no column 0 is left, so this empties the columns
        // left by an earlier call.
        while (::SendMessageW(control_, LVM_DELETECOLUMN, 0, 0)) {
        }
        const auto header = reinterpret_cast<HWND>(::SendMessageW(from, LVM_GETHEADER, 0, 0));
        // The count comes from the header because the list view has no message of its own that
        // returns its column count.
        const int columns = static_cast<int>(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
        for (int k = 0; k < columns; ++k) {
            LVCOLUMNW column{};
            column.mask = LVCF_WIDTH;
            column.cx = static_cast<int>(::SendMessageW(from, LVM_GETCOLUMNWIDTH, k, 0));
            ::SendMessageW(control_, LVM_INSERTCOLUMNW, k, reinterpret_cast<LPARAM>(&column));
        }
        // The whole style is copied, view bits included, before the view is set again; column 0's
        // width is then copied once more because in list layout it is the width of the layout's
        // columns.
        const LONG_PTR style = ::GetWindowLongPtrW(from, GWL_STYLE);
        ::SetWindowLongPtrW(control_, GWL_STYLE, style);
        ::SendMessageW(control_, LVM_SETVIEW, ::SendMessageW(from, LVM_GETVIEW, 0, 0), 0);
        ::SendMessageW(control_, LVM_SETCOLUMNWIDTH, 0, ::SendMessageW(from, LVM_GETCOLUMNWIDTH, 0, 0));
        ::SendMessageW(control_, LVM_SETITEMCOUNT, row_count, 0);
    }

protected:
    // Answers only the two owner-data questions; anything else returns nullopt and is left to the
    // default handling.
    std::optional<LRESULT> on_message(UINT message, WPARAM wparam, LPARAM lparam) override {
        if (message != WM_NOTIFY)
            return std::nullopt;
        auto& header = *reinterpret_cast<NMHDR*>(lparam);
        if (header.code == LVN_GETDISPINFOW) {
            auto& item = reinterpret_cast<NMLVDISPINFOW&>(header).item;
            // Only sub-item 0 has text, so the bare control shows an empty Size column where the
            // list shows "1 KB"; the image is always none.
            if ((item.mask & LVIF_TEXT) && item.cchTextMax > 0) {
                const std::wstring text = item.iSubItem == 0 ? name_of(item.iItem) : L"";
                lstrcpynW(item.pszText, text.c_str(), item.cchTextMax);
            }
            if (item.mask & LVIF_IMAGE)
                item.iImage = I_IMAGENONE;
            return 0;
        }
        if (header.code == LVN_ODFINDITEMW) {
            // As the list answers type-ahead: the next row from the start that begins
            // with the text, wrapping.
            const auto& find = reinterpret_cast<NMLVFINDITEMW&>(header);
            const std::wstring_view wanted(find.lvfi.psz);
            for (int k = 0; k < row_count; ++k) {
                // A negative start counts from row 0, and the modulo wraps. Example: "da" from
                // start 4 checks rows 4 (apple), 5 (banana), 6 (cherry), then 7 (date), and
                // returns 7.
                const int row = (std::max(find.iStart, 0) + k) % row_count;
                const std::wstring text = name_of(row);
                // The comparison covers only the wanted text's length and ignores case, so any row
                // whose name begins with it matches; the request's flags are not read.
                if (text.size() >= wanted.size() &&
                    ::CompareStringOrdinal(text.data(), static_cast<int>(wanted.size()), wanted.data(),
                                           static_cast<int>(wanted.size()), TRUE) == CSTR_EQUAL)
                    return row;
            }
            return -1;
        }
        return std::nullopt;
    }

private:
    HWND control_ = nullptr;
};

// Each field is -1 when the control reports none; the defaulted == compares all four, so a
// difference in top row alone fails the test.
struct State {
    int focus = -1;
    std::vector<int> selected;
    int mark = -1;
    int top = -1;
    bool operator==(const State&) const = default;
};

// Lets gtest print both states when EXPECT_EQ on State fails.
std::ostream& operator<<(std::ostream& out, const State& s) {
    out << "focus " << s.focus << ", mark " << s.mark << ", top " << s.top << ", selected";
    for (const int row : s.selected)
        out << ' ' << row;
    return out;
}

State state_of(HWND list) {
    State state;
    state.focus = static_cast<int>(::SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
    int row = -1;
    // Each search starts after the row found before, so the rows come in ascending order and the
    // loop ends at the -1 after the last one.
    while ((row = static_cast<int>(::SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(row), LVNI_SELECTED))) >= 0)
        state.selected.push_back(row);
    state.mark = static_cast<int>(::SendMessageW(list, LVM_GETSELECTIONMARK, 0, 0));
    state.top = static_cast<int>(::SendMessageW(list, LVM_GETTOPINDEX, 0, 0));
    return state;
}

// Real input, then a key nobody handles: once the thread has taken that, everything
// before it was handled.
class InputQueue {
public:
    // A WH_GETMESSAGE hook on this thread sees each message as the thread's loop takes it; the
    // static self_ lets the hook reach this object, so only one queue may exist at a time.
    InputQueue() : hook_(::SetWindowsHookExW(WH_GETMESSAGE, &InputQueue::hook, nullptr, ::GetCurrentThreadId())) {
        self_ = this;
    }
    ~InputQueue() {
        ::UnhookWindowsHookEx(hook_);
        self_ = nullptr;
    }

    // key and mouse only collect events; nothing reaches the system until deliver.
    void key(WORD code, bool up) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = code;
        input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        inputs_.push_back(input);
    }
    void mouse(POINT screen, DWORD flags) {
        INPUT input{};
        input.type = INPUT_MOUSE;
        // Absolute coordinates run from 0 to 65535 across the primary screen, so the screen's last
        // pixel, width minus one, maps to 65535.
        input.mi.dx = screen.x * 65535 / (::GetSystemMetrics(SM_CXSCREEN) - 1);
        input.mi.dy = screen.y * 65535 / (::GetSystemMetrics(SM_CYSCREEN) - 1);
        input.mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE | flags;
        inputs_.push_back(input);
    }
    // The F24 pair goes last, and SendInput keeps its events in order, so when the hook sees F24
    // come up every event before it has been taken. Returns false if that takes longer than 5
    // seconds.
    bool deliver() {
        key(VK_F24, false);
        key(VK_F24, true);
        arrived_ = false;
        ::SendInput(static_cast<UINT>(inputs_.size()), inputs_.data(), sizeof(INPUT));
        inputs_.clear();
        return pump_messages_until([this] { return arrived_; }, 5s);
    }

private:
    static LRESULT CALLBACK hook(int code, WPARAM wparam, LPARAM lparam) {
        const auto& message = *reinterpret_cast<const MSG*>(lparam);
        // PM_REMOVE limits this to messages actually taken off the queue; a peek that leaves F24
        // in place does not count.
        if (code == HC_ACTION && wparam == PM_REMOVE && message.message == WM_KEYUP && message.wParam == VK_F24 && self_)
            self_->arrived_ = true;
        return ::CallNextHookEx(nullptr, code, wparam, lparam);
    }

    static inline InputQueue* self_ = nullptr;
    HHOOK hook_;
    std::vector<INPUT> inputs_;
    bool arrived_ = false;
};

// On the row's label, or at the right edge of the list at the row's height (the
// background in details, whose columns are narrower than the list).
POINT row_point(HWND list, int row, bool beside = false) {
    // LVM_GETITEMRECT reads which part to measure from the rectangle's left field; LVIR_LABEL asks
    // for the label.
    RECT bounds{};
    bounds.left = LVIR_LABEL;
    ::SendMessageW(list, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&bounds));
    RECT client{};
    ::GetClientRect(list, &client);
    // The point is 8 pixels inside the label's left edge, or 12 pixels inside the client's right
    // edge, at the row's vertical middle.
    POINT point{beside ? client.right - 12 : bounds.left + 8, (bounds.top + bounds.bottom) / 2};
    ::ClientToScreen(list, &point);
    return point;
}

// Row -1 applies the state to every row; the mask limits the change to the named bits and leaves
// the other state bits alone.
void set_state(HWND list, int row, UINT state, UINT mask) {
    LVITEMW item{};
    item.state = state;
    item.stateMask = mask;
    ::SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// The four starts are set the same way in both controls before each input.
struct Start {
    const char* name;
    std::vector<int> selected; // empty: every row
    int focus;
    int mark;
    // Scrolled into view from the top.
    int shown = 0;
};

struct Input {
    const char* name;
    // Adds the input for the list to the queue.
    std::function<void(InputQueue&, HWND)> add;
    // Characters: the control adds them to those it was given less than half a second
    // before (typing "da" looks for "da"), so each list gets them after a pause.
    bool typed = false;
};

// Modifiers go down first and come up last, so each code is pressed and released while they are
// held.
Input keys(const char* name, std::initializer_list<WORD> codes, std::initializer_list<WORD> held = {}) {
    return {name, [codes = std::vector<WORD>(codes), held = std::vector<WORD>(held)](InputQueue& queue, HWND) {
                for (const WORD modifier : held)
                    queue.key(modifier, false);
                for (const WORD code : codes) {
                    queue.key(code, false);
                    queue.key(code, true);
                }
                for (const WORD modifier : held)
                    queue.key(modifier, true);
            }};
}

// On the row `row` below the top one.
Input click(const char* name, int row, bool right, std::initializer_list<WORD> held = {}, bool beside = false) {
    // The top row is read when the input is added, just before delivery to that control, so row
    // counts from whatever top that control has then.
    return {name, [row, right, beside, held = std::vector<WORD>(held)](InputQueue& queue, HWND list) {
                for (const WORD modifier : held)
                    queue.key(modifier, false);
                const auto top = static_cast<int>(::SendMessageW(list, LVM_GETTOPINDEX, 0, 0));
                const POINT at = row_point(list, top + row, beside);
                queue.mouse(at, 0);
                queue.mouse(at, right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN);
                queue.mouse(at, right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP);
                for (const WORD modifier : held)
                    queue.key(modifier, true);
            }};
}

Input typed(Input input) {
    input.typed = true;
    return input;
}

TEST(OwnerDataListViewInput, KeysAndClicksLeaveWhatTheBareControlLeaves) {
    // The list and the bare control share one form and are the same size, so both lay out the same
    // number of rows per page.
    Form form{L"[Zelk] List input test", SIZE{760, 380}};
    form.show();
    ::SetForegroundWindow(form.handle());
    ListView list(form, RECT{10, 10, 370, 330});
    BareList bare(form, RECT{380, 10, 740, 330});
    list.add_column({L"Name", 160});
    list.add_column({L"Size", 80});
    std::vector<ListRow> rows;
    for (int row = 0; row < row_count; ++row)
        rows.push_back(ListRow{name_of(row), -1, RGB(0, 0, 0), {L"1 KB"}});
    list.insert_rows(0, std::move(rows));

    const std::vector<Start> starts = {
        {"one row", {5}, 5, 5},
        {"a range", {3, 4, 5, 6, 7}, 7, 3},
        {"every row", {}, 0, 0},
        {"every row, scrolled down", {}, 150, 140, 200},
    };
    // Characters apart from each other: see Input::typed.
    const std::vector<Input> inputs = {
        typed(keys("type-ahead: c", {'C'})),
        keys("Down", {VK_DOWN}),
        keys("Up", {VK_UP}),
        keys("End", {VK_END}),
        keys("Home", {VK_HOME}),
        keys("Page Down", {VK_NEXT}),
        keys("Page Up", {VK_PRIOR}),
        typed(keys("type-ahead: da", {'D', 'A'})),
        keys("Right", {VK_RIGHT}),
        keys("Left", {VK_LEFT}),
        keys("Space", {VK_SPACE}),
        keys("Shift+Down", {VK_DOWN}, {VK_SHIFT}),
        keys("Shift+End", {VK_END}, {VK_SHIFT}),
        keys("Ctrl+Down", {VK_DOWN}, {VK_CONTROL}),
        keys("Ctrl+Page Down", {VK_NEXT}, {VK_CONTROL}),
        typed(keys("type-ahead: no match", {'Q'})),
        click("a click on row top+9", 9, false),
        click("a click on row top+4", 4, false),
        click("Shift+click on row top+12", 12, false, {VK_SHIFT}),
        click("Ctrl+click on row top+6", 6, false, {VK_CONTROL}),
        click("Ctrl+click on row top+10", 10, false, {VK_CONTROL}),
        click("a right click on row top+11", 11, true),
        click("a right click on row top+5", 5, true),
        click("a click beside row top+9", 9, false, {}, true),
        click("a right click beside row top+9", 9, true, {}, true),
    };
    InputQueue queue;
    // Per control, the time its last typed input was sent; a default time point is long past, so
    // the first typed input does not wait.
    std::map<HWND, std::chrono::steady_clock::time_point> typed_at;
    for (const bool details : {true, false}) {
        list.set_view(details ? ListViewMode::details : ListViewMode::list);
        // Run after each view change so the bare control matches the list's layout and column
        // widths.
        bare.copy_look(list.handle());
        for (const auto& start : starts) {
            for (const auto& input : inputs) {
                SCOPED_TRACE(std::string(details ? "details, " : "list layout, ") + start.name + ", " + input.name);
                // The same state in both, shown from the top.
                list.clear_selection();
                // Clears every row of the bare control, as clear_selection does for the list.
                set_state(bare.control(), -1, 0, LVIS_SELECTED);
                if (start.selected.empty()) {
                    list.select_all();
                    set_state(bare.control(), -1, LVIS_SELECTED, LVIS_SELECTED);
                }
                for (const int row : start.selected) {
                    list.set_selected(row, true);
                    set_state(bare.control(), row, LVIS_SELECTED, LVIS_SELECTED);
                }
                list.set_focused(start.focus);
                set_state(bare.control(), start.focus, LVIS_FOCUSED, LVIS_FOCUSED);
                // Scrolling to row 0 first and then to the shown row gives both controls the same
                // top row: the least scroll from the top that brings that row into view.
                for (const HWND control : {list.handle(), bare.control()}) {
                    ::SendMessageW(control, LVM_SETSELECTIONMARK, 0, start.mark);
                    ::SendMessageW(control, LVM_ENSUREVISIBLE, 0, FALSE);
                    ::SendMessageW(control, LVM_ENSUREVISIBLE, start.shown, FALSE);
                }
                const State before = state_of(list.handle());
                // An unequal start would make the comparison below meaningless, so the case stops
                // here.
                ASSERT_EQ(before, state_of(bare.control()));
                int events = 0;
                list.on_selection_changed = [&] { ++events; };

                // The bare control goes first and each control takes focus before its input, so
                // each keystroke or click reaches only the control it is meant for.
                for (const HWND control : {bare.control(), list.handle()}) {
                    ::SetFocus(control);
                    if (input.typed) {
                        auto& last = typed_at[control];
                        // Waits until more than 600 ms have passed since this control's last typed
                        // input, so its type-ahead buffer has timed out and starts again.
                        pump_messages_until([&] { return std::chrono::steady_clock::now() - last > 600ms; }, 5s);
                        last = std::chrono::steady_clock::now();
                    }
                    input.add(queue, control);
                    ASSERT_TRUE(queue.deliver());
                }
                const State expected = state_of(bare.control());
                EXPECT_EQ(state_of(list.handle()), expected);
                EXPECT_EQ(list.selected_rows(), expected.selected);
                EXPECT_EQ(list.focused_row().value_or(-1), expected.focus);
                // An event is required only when the bare control's selection or focus differs
                // from the start; an unchanged state places no demand on the event count.
                if (expected.selected != before.selected || expected.focus != before.focus) {
                    EXPECT_GT(events, 0) << "the list tells of a changed selection";
                }
                // The handler captures this iteration's local counter, so it is dropped before
                // that counter goes out of scope.
                list.on_selection_changed = nullptr;
            }
        }
    }
}

// A double click opens the row its first click chose. When that row goes between the two
// clicks and the program passes the selection to the row that slides under the mouse, or rows
// come above it, the second click is on a row the user did not choose: no activation.
TEST(OwnerDataListViewInput, ADoubleClickActivatesOnlyTheRowItsFirstClickChose) {
    Form form{L"[Zelk] Double click test", SIZE{420, 380}};
    form.show();
    ::SetForegroundWindow(form.handle());
    ListView list(form, RECT{10, 10, 370, 330});
    list.add_column({L"Name", 160});
    // Forty rows from the top, so row 5 is in view and row_point finds it without scrolling.
    const auto fill = [&] {
        list.remove_all_rows();
        std::vector<ListRow> rows;
        for (int row = 0; row < 40; ++row)
            rows.push_back(ListRow{name_of(row), -1, RGB(0, 0, 0), {}});
        list.insert_rows(0, std::move(rows));
    };
    std::vector<std::wstring> activated;
    list.on_item_activate = [&](int row) { activated.push_back(list.row_text(row)); };
    InputQueue queue;
    // Row 5 is counted from row 0, not from the top row; a second call within the double-click
    // time makes the pair a double click.
    const auto click_on_row_5 = [&] {
        const POINT at = row_point(list.handle(), 5);
        queue.mouse(at, 0);
        queue.mouse(at, MOUSEEVENTF_LEFTDOWN);
        queue.mouse(at, MOUSEEVENTF_LEFTUP);
        return queue.deliver();
    };

    struct Case {
        const char* name;
        // Between the two clicks.
        std::function<void()> meanwhile;
        bool activates;
    };
    const std::vector<Case> cases = {
        {"nothing between the clicks", [] {}, true},
        {"the row went and its neighbour took its place and the selection",
         [&] {
             // After the removal, index 5 holds the former row 6, "cherry 1006", which the program
             // then selects and focuses.
             list.remove_row(5);
             list.set_selected(5, true);
             list.set_focused(5);
         },
         false},
        {"two rows came above", [&] {
             // Two rows above push the chosen row down to 7, so the second click lands on the
             // former row 3.
             list.insert_row(0, ListRow{L"new 1", -1, RGB(0, 0, 0), {}});
             list.insert_row(0, ListRow{L"new 2", -1, RGB(0, 0, 0), {}});
         },
         false},
        // A batch of another program's changes keeps what the user chose.
        {"an update cleared the selection and selected the row again",
         [&] {
             list.begin_update();
             list.clear_selection();
             list.set_selected(5, true);
             list.set_focused(5);
             list.end_update();
         },
         true},
        {"an update changed the row: removed and put back",
         [&] {
             list.begin_update();
             list.remove_row(5);
             list.insert_row(5, ListRow{name_of(5), -1, RGB(0, 0, 0), {}});
             list.set_selected(5, true);
             list.set_focused(5);
             list.end_update();
         },
         true},
        {"a row below changed", [&] {
             list.begin_update();
             list.remove_row(9);
             list.insert_row(9, ListRow{name_of(9), -1, RGB(0, 0, 0), {}});
             list.end_update();
         },
         true},
        {"the program selected another row as well", [&] { list.set_selected(8, true); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fill();
        list.clear_selection();
        activated.clear();
        ::SetFocus(list.handle());
        ASSERT_TRUE(click_on_row_5());
        // The first click alone must leave exactly row 5 selected; otherwise the case tests
        // nothing.
        ASSERT_EQ(list.selected_rows(), std::vector<int>{5});
        c.meanwhile();
        ASSERT_TRUE(click_on_row_5());
        if (c.activates)
            EXPECT_EQ(activated, std::vector<std::wstring>{name_of(5)});
        else
            EXPECT_TRUE(activated.empty()) << to_utf8(activated.front());
        // The clicks after are no double click.
        pump_messages_until([] { return false; }, std::chrono::milliseconds(::GetDoubleClickTime() + 100));
    }
}

} // namespace
} // namespace zelk::ui
