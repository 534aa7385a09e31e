#pragma once

// Lives on the UI thread.

#include <string>

#include "toolkit/window.h"

namespace zelk::ui {

// A push button. Its parent must be a toolkit Window (it reflects the click back).
class Button final : public Window {
public:
    Button(const Window& parent, const std::wstring& text, const RECT& bounds);
    ~Button() override;

    // Clicks it as the user would (raises on_click).
    void perform_click();
    int id() const noexcept { return id_; }
    void set_default(bool on);

    std::function<void()> on_click;

protected:
    void on_command(WORD code) override;

private:
    int id_;
};

} // namespace zelk::ui
