#pragma once

// Lives on the UI thread; the engine's callbacks come from the search thread and only
// post or start the delay.

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/absolute_path.h"
#include "core/invoke_dispatcher.h"
#include "core/timer_delay.h"
#include "filelist_view/file_context_menu_list_view.h"
#include "filelist_view/file_list_helper.h"
#include "navigation/dialog_controls.h"
#include "search/search_feed_model.h"
#include "search/search_progress_control.h"
#include "toolkit/button.h"
#include "toolkit/check_box.h"
#include "toolkit/form.h"
#include "toolkit/timer.h"
#include "toolkit/win32_list_view.h"

namespace zelk {

class TabManager;
class UIStrings;

// The modeless search window: the locations, masks, filter and text of a search, its
// start/stop button, the progress animation and the result list with its commands.
// It registers itself with the tab manager, which closes it with all tabs.
class SearchDialog final : public ui::Form {
public:
    SearchDialog(const UIStrings& strings, const std::optional<AbsolutePath>& start_directory, TabManager& tabs,
                 FileCommandServices services);
    ~SearchDialog() override;

    // The start/stop button's click.
    void on_start_stop();
    // Waits (with the wait cursor) until the search thread has ended.
    void stop_search();
    bool search_started() const { return feed_->search_started(); }

    // A warning below the window for 4000 ms.
    void bottom_warning(const std::wstring& title, const std::wstring& text);

    void on_add_location();
    void on_add_filter();
    // Appends a condition to the filter box with "&" or "|"; returns what it appended.
    std::wstring on_filter(const std::wstring& condition, wchar_t connector);

    // Commands on the results.
    void new_from_selection();
    void focused_file_ntfs_properties();
    void open_selected_items(bool ctrl, bool shift);
    void transfer_selected_files_to_directory(std::uint8_t effect);
    // 1 copy, 2 cut: the selected files on the clipboard.
    void copy_selected_files(std::uint8_t effect);
    // The rows stay in the list.
    void delete_selected_files(bool to_recycle_bin);
    void selected_files_properties();
    // The window's own menu of result commands at a point of the result list's client area
    // (none: at the focused row). A right click on selected results shows the shell's menu.
    void show_result_menu(std::optional<POINT> client);
    // Drags the selected files out (left button): the files of one directory as the
    // shell's items, else as plain files.
    void on_result_list_drag_start();

    // The parts, for tests.
    SearchFeedModel& feed() { return *feed_; }
    ui::TextBox& locations_box() { return locations_; }
    ui::TextBox& masks_box() { return masks_; }
    ui::TextBox& filter_box() { return filter_; }
    ui::TextBox& text_box() { return text_; }
    ui::CheckBox& subdirectories_box() { return recursive_; }
    ui::Button& start_stop_button() { return start_stop_; }
    ui::Button& add_location_button() { return add_location_; }
    ui::Button& add_filter_button() { return add_filter_; }
    ui::ListView& result_list() { return result_list_->list(); }
    SearchProgressControl& progress() { return progress_; }
    SearchIconLoader& icon_loader() { return *icons_; }
    std::wstring start_stop_text() const;

    // The NTFS properties dialog; tests replace it.
    std::function<void(const AbsolutePath& path, HWND owner)> show_ntfs_properties;
    // The filter dialog; tests replace it.
    std::function<void(HWND owner)> show_filter_dialog;

protected:
    std::optional<LRESULT> on_message(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    class ControllerEngine;

    void layout();
    void on_search_completed(std::exception_ptr failure);
    void on_search_progress();
    void feed_rows();
    void schedule_later_rows();
    void make_rows_ahead();
    void result_focus_changed(bool focused);
    bool run_shell_menu_verb(const std::wstring& verb);
    bool preview_key(const MSG& message);
    bool on_result_key(WORD key, bool ctrl, bool shift, bool alt);
    void closed();

    const UIStrings& strings_;
    TabManager& tabs_;
    FileCommandServices services_;
    ui::Label locations_label_;
    ui::TextBox locations_;
    ui::Button add_location_;
    ui::Label masks_label_;
    ui::TextBox masks_;
    ui::CheckBox recursive_;
    ui::Label filter_label_;
    ui::TextBox filter_;
    ui::Button add_filter_;
    ui::Label text_label_;
    ui::TextBox text_;
    ui::Button start_stop_;
    ui::Button close_;
    SearchProgressControl progress_;
    std::unique_ptr<FileContextMenuListView> result_list_;
    // Posts from the search thread; dropped once the window is gone.
    InvokeDispatcher dispatcher_;
    // The first rows of a search follow its first hit closely; later ones wait a few
    // times as long as the list's last growth took (at least later_rows_min): each
    // growth and scroll draws the control's themed scroll bar again, tens of
    // milliseconds under Wine, taken from the search too.
    TimerDelay timer_delayed_file_ready_;
    ui::Timer later_rows_timer_;
    std::atomic<bool> first_rows_shown_{false};
    std::chrono::steady_clock::duration rows_busy_{};
    // The progress shrinks once an ended search's last rows are in.
    bool shrink_pending_ = false;
    // While a search runs, the rows then in view get their icons once a second: rows the
    // list follows past need none.
    ui::Timer view_icons_timer_;
    // The rest of a large batch.
    TimerDelay timer_more_rows_;
    // While the list waits for its next growth, the hits come are made into rows in short
    // slices, so that few are left to make when the search ends.
    TimerDelay timer_rows_ahead_;
    TimerDelay timer_delayed_icons_ready_;
    // After the delays it calls on (destroyed before them).
    std::unique_ptr<SearchIconLoader> icons_;
    // Last, so it is destroyed first: its destructor joins the search thread while
    // everything the callbacks reach still exists.
    std::unique_ptr<ControllerEngine> engine_;
    std::unique_ptr<SearchFeedModel> feed_;
    bool registered_ = false;
};

// Opens a search window (modeless), starting in the directory when one is given. The
// window lives until it is closed.
SearchDialog& show_search_dialog(const UIStrings& strings, const std::optional<AbsolutePath>& start_directory,
                                 TabManager& tabs, FileCommandServices services);

} // namespace zelk
