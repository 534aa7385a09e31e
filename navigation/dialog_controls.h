#pragma once

// Lives on the UI thread.

#include <functional>
#include <string>
#include <vector>

#include "toolkit/window.h"

namespace zelk::ui {

// The small text controls of the program's dialogs. Each needs a toolkit Window as
// its parent (which reflects the control's notifications back to it).

// A line of static text.
class Label final : public Window {
public:
    Label(const Window& parent, const std::wstring& text, const RECT& bounds);
    ~Label() override;
};

// A one-line text field.
class TextBox final : public Window {
public:
    TextBox(const Window& parent, const std::wstring& text, const RECT& bounds);
    ~TextBox() override;

    std::wstring text() const;
    void set_text(const std::wstring& text);

    // The text changed (by the user or set_text).
    std::function<void()> on_text_changed;

protected:
    void on_command(WORD code) override;
};

// A text field with a drop-down list of earlier entries to pick from.
class ComboBox final : public Window {
public:
    ComboBox(const Window& parent, const RECT& bounds);
    ~ComboBox() override;

    std::wstring text() const;
    void set_text(const std::wstring& text);
    void set_items(const std::vector<std::wstring>& items);
    std::vector<std::wstring> items() const;
    // Picks an item as the user would (its text becomes the field's).
    void select_item(int index);

    // The field's text changed by typing or by picking an item.
    std::function<void()> on_text_changed;

protected:
    void on_command(WORD code) override;
};

// Sets the dialog font on a control.
void set_dialog_font(HWND control);

} // namespace zelk::ui
