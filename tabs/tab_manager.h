#pragma once

// Lives on the UI thread.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tabs/base_file_tab_page.h"
#include "tabs/bounded_browse_history.h"
#include "tabs/tab_list.h"

namespace zelk {

class UIStrings;

namespace ui {
class Form;
class ITimer;
class TabControl;
class Window;
} // namespace ui

// The warning text of a list that could not open `path`: "path - message.", one full
// stop at the end.
std::wstring tab_failure_text(const AbsolutePath& path, const std::wstring& message);

// The tabs of the main window: one page with one file list per tab, over the
// toolkit's tab control. The pages' lists are children of `parent` (the window
// holding the tab control), placed in the control's display area.
class TabManager {
public:
    // `default_view` gives the program's default saved view for new list tabs.
    TabManager(ui::Window& parent, ui::TabControl& tabs, const UIStrings& strings,
               std::function<ViewPtr()> default_view, TabListFactory factory);
    ~TabManager();
    TabManager(const TabManager&) = delete;
    TabManager& operator=(const TabManager&) = delete;

    // Opens and selects a tab on the path (monitoring on). A list that cannot be made
    // leaves no tab and shows the warning "New tab" with the failure's message;
    // returns whether a tab opened. With max_tabs() tabs open it refuses before making
    // anything, with the same warning saying so.
    bool create_tab(const ViewPtr& view, const PresentationParameters& values, const AbsolutePath& path, bool fixed,
                    const std::optional<AbsolutePath>& file_to_select);
    // create_tab with the default view.
    bool create_list_tab(const AbsolutePath& path, bool fixed, const std::optional<AbsolutePath>& file_to_select);
    // A directory opens as a tab, a file opens its directory with the file selected.
    // A root that is not a directory, or a path whose directory does not exist, opens
    // nothing: false.
    bool create_list_tab_from_path(const AbsolutePath& path);

    // The open search windows, closed by close_all_tabs.
    void register_search_dialog(ui::Form& dialog);
    void unregister_search_dialog(ui::Form& dialog);

    // The open detached lists: owned here from when they are shown; a closed one asks
    // to be forgotten and is destroyed once its close is over.
    void adopt_detached_list(std::unique_ptr<ui::Form> window);
    void forget_detached_list(const ui::Form& window);
    int detached_list_count() const { return static_cast<int>(detached_lists_.size()); }
    // What makes the lists of new pages (also those of detached windows).
    const TabListFactory& list_factory() const { return factory_; }

    // Closes every tab, every detached list and every registered search window.
    void close_all_tabs();
    void close_tab(int index);
    // Closes the page's tab once the current message is done (a page may ask this
    // from inside its own list's call), and not before every list batch running on
    // this thread has ended (a dialog shown inside one pumps the close).
    void close_tab_later(const BaseFileTabPage& page);

    // The page's title blinks a few times (a copy from its list has started).
    void blink_title(const BaseFileTabPage& page);
    // Replaces the blinking's timer (tests tick it by hand).
    void set_blink_timer(std::unique_ptr<ui::ITimer> timer);
    static constexpr unsigned blink_interval_ms = 250;
    static constexpr int blink_ticks = 6;

    // Below the tab control, for 4000 ms.
    void show_warning_tooltip(const std::wstring& title, const std::wstring& text);
    // At the top of the tab control, for 2000 ms.
    void show_info_tooltip(const std::wstring& title, const std::wstring& text);

    int count() const { return static_cast<int>(pages_.size()); }
    // An open list keeps a thread, three windows and its image lists; Windows gives a
    // process 10,000 window and 10,000 GDI objects by default, shared with all else the
    // program shows. Refusing a tab beyond this many is kinder than a list that fails
    // part-way through being made.
    static constexpr int default_max_tabs = 2500;
    int max_tabs() const { return max_tabs_; }
    bool has_room() const { return count() < max_tabs_; }
    // The warning "New tab" that no more tabs can open.
    void warn_no_room();
    // For tests.
    void set_max_tabs(int most) { max_tabs_ = most; }
    BaseFileTabPage& page(int index) const { return *pages_.at(static_cast<std::size_t>(index)).page; }
    std::optional<int> selected() const;
    void select(int index);
    // Selects the tab `step` places on (wrapping round); nothing without tabs.
    void select_next(int step);
    // The selected tab's list, or null.
    ITabList* selected_list() const;

    // A page's list got a key of the key map for a command of the window: closing
    // the tab and switching tabs run here, the others go to on_command.
    void key_down(const BaseFileTabPage& page, ListCommand command);
    std::function<void(ListCommand)> on_command;

    // Places every page in the tab control's display area (after a resize).
    void layout();

    // The PNG image of a view picture, or nullopt when there is none.
    using ViewPictureSource = std::function<std::optional<std::string>(ViewPictureId)>;
    // Where the tabs of views with a picture take it from; without one they show none.
    void set_view_picture_source(ViewPictureSource source);

    const UIStrings& strings() const { return strings_; }
    // Every directory a tab opened on or browsed to.
    BoundedBrowseHistory& browse_history() { return browse_history_; }

private:
    struct Entry {
        std::uint64_t id;
        std::unique_ptr<BaseFileTabPage> page;
    };

    int max_tabs_ = default_max_tabs;

    void post_close(std::uint64_t id);
    void blink_tick();
    void selection_changed();
    void title_changed(const BaseFileTabPage& page);
    int index_of(const BaseFileTabPage& page) const;
    int image_of(const BaseFileTabPage& page);
    int view_picture_image(ViewPictureId id);
    void load_title_images();

    ui::Window& parent_;
    ui::TabControl& tabs_;
    const UIStrings& strings_;
    std::function<ViewPtr()> default_view_;
    TabListFactory factory_;
    std::vector<Entry> pages_;
    std::vector<ui::Form*> search_dialogs_;
    std::vector<std::unique_ptr<ui::Form>> detached_lists_;
    std::uint64_t next_id_ = 1;
    BaseFileTabPage* selected_page_ = nullptr;
    // Image-list indices of the title images, or -1.
    int waiting_image_ = -1;
    int monitoring_off_image_ = -1;
    int subdirectories_image_ = -1;
    ViewPictureSource view_pictures_;
    BoundedBrowseHistory browse_history_;
    std::unique_ptr<ui::ITimer> blink_timer_;
    const BaseFileTabPage* blinking_ = nullptr;
    int blinks_left_ = 0;
    // Image-list index of each view picture shown so far (-1: cannot be shown).
    std::map<ViewPictureId, int> view_picture_images_;
};

} // namespace zelk
