#pragma once

// Lives on the UI thread.

#include "toolkit/window.h"

namespace zelk::ui {

// A plain child window that holds other controls (a tab's page) and reflects their
// notifications to them.
class Panel final : public Window {
public:
    Panel(const Window& parent, const RECT& bounds);
    ~Panel() override;

    void set_bounds(const RECT& bounds);
    void set_visible(bool visible);

    // Raised with the new client size.
    std::function<void(SIZE)> on_resize;

protected:
    std::optional<LRESULT> on_message(UINT message, WPARAM wparam, LPARAM lparam) override;
};

} // namespace zelk::ui
