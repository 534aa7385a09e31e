#pragma once

// Lives on the UI thread.

#include <functional>
#include <string>

#include "toolkit/window.h"

namespace zelk::ui {

// A two-state check box. Its parent must be a toolkit Window (it reflects the click
// back).
class CheckBox final : public Window {
public:
    CheckBox(const Window& parent, const std::wstring& text, const RECT& bounds, bool checked = false);
    ~CheckBox() override;

    bool checked() const;
    // Sets the state without raising on_changed.
    void set_checked(bool on);
    // Toggles it as the user's click would (raises on_changed).
    void perform_click();

    std::function<void()> on_changed;

protected:
    void on_command(WORD code) override;
};

} // namespace zelk::ui
