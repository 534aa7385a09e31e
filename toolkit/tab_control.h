#pragma once

// Lives on the UI thread.

#include <optional>
#include <string>

#include "toolkit/image_list.h"
#include "toolkit/window.h"

namespace zelk::ui {

// The comctl32 tab control holding the main window's pages; the pages themselves are
// sibling windows placed in display_rect(). Its parent must be a toolkit Window.
class TabControl final : public Window {
public:
    TabControl(const Window& parent, const RECT& bounds, UINT_PTR id = 0);
    ~TabControl() override;

    int count() const;
    // index == count() appends. Returns the index.
    int insert_tab(int index, const std::wstring& text, int image = -1);
    int add_tab(const std::wstring& text, int image = -1) { return insert_tab(count(), text, image); }
    void remove_tab(int index);
    void remove_all_tabs();
    std::wstring tab_text(int index) const;
    void set_tab_text(int index, const std::wstring& text);
    void set_tab_image(int index, int image);
    // The header drawn highlighted (TCIS_HIGHLIGHTED), as for a blink.
    void set_tab_highlighted(int index, bool on);
    bool is_tab_highlighted(int index) const;

    std::optional<int> selected() const;
    // Selects the tab and raises on_selection_changed when the selection moved.
    void select(int index);
    // The area for the pages, in the parent's client coordinates.
    RECT display_rect() const;
    // The tab's header rectangle in the control's client coordinates.
    RECT tab_rect(int index) const;

    ImageList& image_list() { return images_; }

    // Raised when the user or select() changed the selected tab.
    std::function<void()> on_selection_changed;
    // Raised before the user changes tabs; return false to keep the current one.
    std::function<bool()> on_selection_changing;

protected:
    std::optional<LRESULT> on_message(UINT message, WPARAM wparam, LPARAM lparam) override;
    std::optional<LRESULT> on_notify(NMHDR& header) override;

private:
    bool valid_tab(int index) const;
    // The header strip, for repainting after a header changed.
    void invalidate_headers();
    void clicked(POINT at);

    ImageList images_{16};
};

} // namespace zelk::ui
