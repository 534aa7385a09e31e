/*
 * The search window: location, mask, filter and text fields, a start/stop button, a progress panel
 * and a result list. The list is fed by a SearchFeedModel that reads from a ControllerEngine. The
 * engine's callbacks run on the search thread and only post to the window through dispatcher_ or
 * start a delay. On the UI thread, feed_rows pulls hits in paced batches, with the pause after
 * each growth scaled to the time the rows took. Commands on the results act on the feed's
 * selection through FileCommandServices. show_search_dialog keeps the windows in a thread-local
 * list and deletes each one through a reaper window after it is destroyed.
 */
#include "search/search_dialog.h"

#include <commctrl.h>

#include <algorithm>

#include "app/ntfs_properties_dialog.h"
#include "core/auto_wait_cursor.h"
#include "core/shell_exception.h"
#include "core/ui_strings.h"
#include "filelist_view/file_list_tab.h"
#include "filelist_view/operation_reply.h"
#include "filelist_view/shortcut_target.h"
#include "filesystem/file_helper.h"
#include "search/search_filter_dialog.h"
#include "shell/item_id_list.h"
#include "shell/shell_id_list.h"
#include "tabs/tab_manager.h"
#include "toolkit/drag_drop.h"
#include "toolkit/folder_browser.h"
#include "toolkit/popup_menu.h"
#include "toolkit/tooltip_helper.h"

namespace zelk {

// The search engine with its callbacks bound to the window: they run on the search
// thread and only post to the window or start the delay, never waiting for it.
class SearchDialog::ControllerEngine final : public ISearchEngine {
public:
    // Every callback captures the dialog by reference. The dialog's destructor stops the search
    // before its members go, so no callback runs after that.
    explicit ControllerEngine(SearchDialog& dialog)
        : controller_(
              [&dialog](std::exception_ptr failure) {
                  dialog.dispatcher_.begin_invoke([&dialog, failure] { dialog.on_search_completed(failure); });
              },
              [&dialog] {
                  // Before the first rows show, hits wait for the delayed feed. After that, each
                  // later growth is scheduled from the UI thread, and rows are made ahead in the
                  // meantime.
                  if (dialog.first_rows_shown_) {
                      dialog.dispatcher_.begin_invoke([&dialog] { dialog.schedule_later_rows(); });
                      dialog.timer_rows_ahead_.execute_with_delay();
                  } else
                      dialog.timer_delayed_file_ready_.execute_with_delay();
              },
              [&dialog](const SystemError& error) {
                  // The text is built on the search thread, and the posted call gets its own copy.
                  const std::wstring text = dialog.strings_.error_connecting_to_text_search_engine() + L" - " +
                                            error.message() + L".";
                  dialog.dispatcher_.begin_invoke(
                      [&dialog, text] { dialog.bottom_warning(dialog.strings_.text_search(), text); });
              },
              [&dialog](std::exception_ptr error, const AbsolutePath& path) {
                  // The message is read while the exception is still at hand; only the finished
                  // text is posted.
                  const std::wstring text = path.get_path() + L" - " + search_failure_message(error, dialog.strings_);
                  dialog.dispatcher_.begin_invoke(
                      [&dialog, text] { dialog.bottom_warning(dialog.strings_.text_search(), text); });
              },
              [&dialog] { dialog.dispatcher_.begin_invoke([&dialog] { dialog.on_search_progress(); }); },
              without_icons(SearchPlatform::real())) {}

    void start_search(const std::vector<SearchLocation>& locations, bool recursive, const std::wstring& text,
                      const SearchFilter& filter) override {
        // Progress is always reported to this window.
        controller_.start_search(locations, recursive, text, filter, true);
    }
    void stop_search() override { controller_.stop_search(); }
    void discard_results() override { controller_.discard_results(); }
    std::vector<FoundFile> retrieve_files() override { return controller_.retrieve_files(); }
    std::vector<std::vector<FoundFile>> retrieve_file_batches() override { return controller_.retrieve_file_batches(); }
    std::vector<SearchProgress> retrieve_search_progress() override { return controller_.retrieve_search_progress(); }

private:
    // The window makes the icons after the rows are in (SearchIconLoader).
    static SearchPlatform without_icons(SearchPlatform platform) {
        // Hits then carry no icon, and SearchIconLoader makes the icons after the rows are in.
        platform.icon = nullptr;
        return platform;
    }

    SearchController controller_;
};

namespace {

// How a copy, move or delete started here asks and reports: below the window, with
// what comes back after the window is gone dropped with its queue.
PasteReply operation_reply_of(SearchDialog& dialog, const std::wstring& title, const UIStrings& strings) {
    // The warning and handle callbacks capture the dialog by reference. The poster is held by
    // value, so replies can still be posted to it.
    return operation_reply(
        title, [&dialog](const std::wstring& t, const std::wstring& text) { dialog.bottom_warning(t, text); },
        strings, [&dialog] { return dialog.handle(); },
        [poster = dialog.poster()](std::function<void()> call) { poster.post(std::move(call)); });
}

// Layout sizes in pixels.
constexpr int margin = 8;
constexpr int label_width = 110;
constexpr int row_height = 22;
constexpr int row_step = 28;
constexpr int side_button_width = 160;
constexpr int button_width = 110;

std::wstring with_dots(const std::wstring& text) { return text + L"..."; }

// The high bit of GetKeyState marks a key that is down.
bool key_down(int key) { return (::GetKeyState(key) & 0x8000) != 0; }

} // namespace

SearchDialog::SearchDialog(const UIStrings& strings, const std::optional<AbsolutePath>& start_directory,
                           TabManager& tabs, FileCommandServices services)
    : ui::Form(UIStrings::make_title(strings.search_noun()), SIZE{640, 480}),
      strings_(strings),
      tabs_(tabs),
      services_(std::move(services)),
      locations_label_(*this, strings.search_locations(), RECT{}),
      locations_(*this, start_directory ? start_directory->get_path() : L"", RECT{}),
      add_location_(*this, with_dots(strings.add_location()), RECT{}),
      masks_label_(*this, strings.file_name_masks(), RECT{}),
      masks_(*this, L"", RECT{}),
      recursive_(*this, strings.search_in_subdirectories(), RECT{}, true),
      filter_label_(*this, strings.file_filters(), RECT{}),
      filter_(*this, L"", RECT{}),
      add_filter_(*this, with_dots(strings.add_filter()), RECT{}),
      text_label_(*this, strings.text_content_sample(), RECT{}),
      text_(*this, L"", RECT{}),
      start_stop_(*this, strings.start_search(), RECT{}),
      close_(*this, strings.close(), RECT{}),
      progress_(*this, RECT{}),
      result_list_(std::make_unique<FileContextMenuListView>(
          *this, strings, [this] { return feed_->selected_files(); }, services_.show_context_menu)),
      dispatcher_(*this),
      timer_delayed_file_ready_(100, *this, [this] { feed_rows(); }),
      timer_more_rows_(10, *this, [this] { feed_rows(); }),
      timer_rows_ahead_(100, *this, [this] { make_rows_ahead(); }),
      timer_delayed_icons_ready_(50, *this, [this] { feed_->on_icons_ready(); }) {
    // Icon readiness is routed through the delayed icons timer.
    icons_ = std::make_unique<SearchIconLoader>([this] { timer_delayed_icons_ready_.execute_with_delay(); });
    // Used as a one-shot: it stops itself before feeding rows, so schedule_later_rows sees it
    // disabled again.
    later_rows_timer_.on_tick = [this] {
        later_rows_timer_.stop();
        feed_rows();
    };
    // View-icons ticks ask the feed to favour the rows in view, once a second while a search runs.
    view_icons_timer_.set_interval(1000);
    view_icons_timer_.on_tick = [this] { feed_->prefer_rows_in_view(); };
    // The engine comes before the feed, which holds a reference to it.
    engine_ = std::make_unique<ControllerEngine>(*this);
    feed_ = std::make_unique<SearchFeedModel>(*engine_, result_list(), strings_, icons_.get());

    ::SendMessageW(result_list().handle(), LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_HEADERDRAGDROP,
                   LVS_EX_HEADERDRAGDROP);
    start_stop_.on_click = [this] { on_start_stop(); };
    close_.on_click = [this] { close(); };
    add_location_.on_click = [this] { on_add_location(); };
    add_filter_.on_click = [this] { on_add_filter(); };
    set_default_button(&start_stop_);
    set_cancel_button(&close_);
    progress_.on_height_changed = [this] { layout(); };
    // The modifier keys are read when the item is activated and are passed to open_selected_items.
    result_list().on_item_activate = [this](int) { open_selected_items(key_down(VK_CONTROL), key_down(VK_SHIFT)); };
    result_list().on_begin_drag = [this](int) { on_result_list_drag_start(); };
    // A right click on selected results: the shell's menu; the menu key, the background and
    // results of several directories: the window's own commands.
    result_list_->on_own_menu = [this](std::optional<POINT> client) { show_result_menu(client); };
    result_list_->own_verb = [this](const std::wstring& verb) { return run_shell_menu_verb(verb); };
    result_list_->on_warning = [this](const std::wstring& title, const std::wstring& text) {
        bottom_warning(title, text);
    };
    on_preview_key = [this](const MSG& message) { return preview_key(message); };
    // The search ends before the window goes: tearing a window down can take long
    // (Wine waits up to 2 s for a window manager that may not answer).
    on_closing = [this] {
        stop_search();
        icons_->clear();
        return true;
    };
    on_closed = [this] { closed(); };

    show_ntfs_properties = [this](const AbsolutePath& path, HWND owner) {
        NTFSPropertiesDialog dialog(path, strings_, owner);
        dialog.show_modal();
    };
    show_filter_dialog = [this](HWND owner) {
        // Conditions from the filter dialog are appended with '&' or with '|'.
        SearchFilterDialog dialog([this](const std::wstring& c) { return on_filter(c, L'&'); },
                                  [this](const std::wstring& c) { return on_filter(c, L'|'); }, strings_, owner);
        dialog.show_modal();
    };

    layout();
    tabs_.register_search_dialog(*this);
    // registered_ lets closed() and the destructor unregister only once between them.
    registered_ = true;
}

// Timers and list callbacks are cleared first, so none fires while the window comes down. Stopping
// the engine then joins the search thread.
SearchDialog::~SearchDialog() {
    view_icons_timer_.stop();
    later_rows_timer_.stop();
    result_list().on_begin_drag = nullptr;
    result_list().on_item_activate = nullptr;
    result_list_->on_own_menu = nullptr;
    result_list_->own_verb = nullptr;
    result_list_->on_warning = nullptr;
    engine_->stop_search();
    if (registered_)
        tabs_.unregister_search_dialog(*this);
    on_preview_key = nullptr;
    destroy();
}

// One more character is kept for the terminating null, and the string is cut to the count
// GetWindowTextW copied.
std::wstring SearchDialog::start_stop_text() const {
    const int length = ::GetWindowTextLengthW(start_stop_.handle());
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(::GetWindowTextW(start_stop_.handle(), text.data(), length + 1)));
    return text;
}

// Four field rows, then the buttons, the progress panel and the list. For example, at a width of
// 640: field_left = 8 + 110 = 118 and field_right = 640 - 8 - 160 - 8 = 464, so fields are 346
// wide and side buttons start at 472. A panel of height zero adds no margin, and the list takes
// the rest. std::max keeps sizes at zero or more in a small window.
void SearchDialog::layout() {
    RECT client{};
    ::GetClientRect(handle(), &client);
    const int width = client.right;
    const int field_left = margin + label_width;
    const int field_right = width - margin - side_button_width - margin;
    const auto place = [](const ui::Window& control, int x, int y, int w, int h) {
        ::SetWindowPos(control.handle(), nullptr, x, y, std::max(0, w), std::max(0, h), SWP_NOZORDER | SWP_NOACTIVATE);
    };
    int y = margin;
    place(locations_label_, margin, y + 3, label_width, row_height);
    place(locations_, field_left, y, field_right - field_left, row_height);
    place(add_location_, width - margin - side_button_width, y - 1, side_button_width, row_height + 2);
    y += row_step;
    place(masks_label_, margin, y + 3, label_width, row_height);
    place(masks_, field_left, y, field_right - field_left, row_height);
    place(recursive_, width - margin - side_button_width, y, side_button_width, row_height);
    y += row_step;
    place(filter_label_, margin, y + 3, label_width, row_height);
    place(filter_, field_left, y, field_right - field_left, row_height);
    place(add_filter_, width - margin - side_button_width, y - 1, side_button_width, row_height + 2);
    y += row_step;
    place(text_label_, margin, y + 3, label_width, row_height);
    place(text_, field_left, y, field_right - field_left, row_height);
    y += row_step;
    place(start_stop_, field_left, y, button_width, row_height + 4);
    place(close_, field_left + button_width + margin, y, button_width, row_height + 4);
    y += row_step + 6;
    progress_.set_position(margin, y, width - 2 * margin);
    y += progress_.height() + (progress_.height() ? margin : 0);
    place(result_list(), margin, y, width - 2 * margin, client.bottom - margin - y);
}

// Only the result list's focus changes are acted on; every message still goes on to ui::Form.
std::optional<LRESULT> SearchDialog::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_SIZE:
        layout();
        break;
    case WM_NOTIFY: {
        const auto& header = *reinterpret_cast<const NMHDR*>(lparam);
        if (header.hwndFrom == result_list().handle()) {
            if (header.code == NM_SETFOCUS)
                result_focus_changed(true);
            else if (header.code == NM_KILLFOCUS)
                result_focus_changed(false);
        }
        break;
    }
    default:
        break;
    }
    return ui::Form::on_message(message, wparam, lparam);
}

void SearchDialog::result_focus_changed(bool focused) {
    // Enter in the result list opens the results; elsewhere it presses start/stop.
    set_default_button(focused ? nullptr : &start_stop_);
}

void SearchDialog::bottom_warning(const std::wstring& title, const std::wstring& text) {
    ui::ToolTipHelper::show_warning_tooltip_at_bottom(title, text, *this);
}

// A running search is stopped; otherwise a new one starts. Row pacing is reset first. An invalid
// field shows a warning tooltip and leaves the button as it was. A valid start turns the button
// into Stop, expands the progress panel and starts the view-icons timer.
void SearchDialog::on_start_stop() {
    const bool was_started = feed_->search_started();
    if (was_started) {
        stop_search();
        return;
    }
    SearchInput input{locations_.text(), masks_.text(), recursive_.checked(), filter_.text(), text_.text()};
    first_rows_shown_ = false;
    rows_busy_ = {};
    shrink_pending_ = false;
    const auto invalid = feed_->start_stop(input);
    if (invalid) {
        switch (*invalid) {
        case SearchField::locations:
            ui::ToolTipHelper::show_warning_tooltip(strings_.absolute_or_shell_path_required(), locations_);
            break;
        case SearchField::masks:
            ui::ToolTipHelper::show_warning_tooltip(strings_.invalid_masks_expression(), masks_);
            break;
        case SearchField::filter:
            ui::ToolTipHelper::show_warning_tooltip(strings_.invalid_filter_expression(), filter_);
            break;
        }
        return;
    }
    ::SetWindowTextW(start_stop_.handle(), strings_.stop_search().c_str());
    progress_.expand();
    view_icons_timer_.start();
}

void SearchDialog::stop_search() {
    // A wait cursor is shown because stopping joins the search thread.
    AutoWaitCursor wait;
    feed_->stop_search();
}

void SearchDialog::on_search_completed(std::exception_ptr failure) {
    // A search that failed on its own says why; the completion still ends it.
    if (failure)
        bottom_warning(strings_.search_noun(), search_failure_message(failure, strings_));
    // A search no longer running, for example one the user stopped, is past this point.
    if (!feed_->search_started())
        return;
    // The last hits were queued before the completion: in without the delay, in the
    // larger batches of an ended search, each in a message of its own.
    feed_->on_search_completed();
    view_icons_timer_.stop();
    post([this] { feed_rows(); });
    ::SetWindowTextW(start_stop_.handle(), strings_.start_search().c_str());
    // The new layout repaints most of the window: once the last rows are in, in a
    // message of its own.
    shrink_pending_ = true;
}

namespace {
// The pause before the list's next growth is six times the time spent making rows since the last
// growth, kept between 400 and 1000 ms.
constexpr std::chrono::milliseconds later_rows_min{400};
constexpr std::chrono::milliseconds later_rows_max{1000};
constexpr int later_rows_pause_factor = 6;
} // namespace

// For example, 50 ms of row work gives 300 ms, raised to 400; 100 ms gives 600; 250 ms gives 1500,
// lowered to 1000. An already running timer keeps its pause. The busy time is reset in either
// case.
void SearchDialog::schedule_later_rows() {
    if (later_rows_timer_.enabled())
        return;
    const auto pause = std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      later_rows_pause_factor * std::exchange(rows_busy_, {})),
                                  later_rows_min, later_rows_max);
    later_rows_timer_.set_interval(static_cast<unsigned>(pause.count()));
    later_rows_timer_.start();
}

// on_file_ready reports whether hits still wait. While they do, the more-rows timer brings the
// next batch. The time spent is added to rows_busy_, which sets the next pause.
void SearchDialog::feed_rows() {
    // A large batch goes in over several short ticks; input and painting come first
    // between them (timer messages wait for both). The list follows once all are in.
    const auto start = std::chrono::steady_clock::now();
    const bool more = feed_->on_file_ready();
    if (more)
        timer_more_rows_.execute_with_delay();
    if (result_list().row_count() > 0)
        first_rows_shown_ = true;
    rows_busy_ += std::chrono::steady_clock::now() - start;
    if (!more)
        post([this] {
            const auto follow_start = std::chrono::steady_clock::now();
            feed_->follow_last_row();
            rows_busy_ += std::chrono::steady_clock::now() - follow_start;
            // Posted while the queue is drained: a message of its own.
            if (std::exchange(shrink_pending_, false) && !feed_->search_started())
                post([this] {
                    if (!feed_->search_started())
                        progress_.shrink();
                });
        });
}

void SearchDialog::make_rows_ahead() {
    // Only while the list waits for its next growth: a growth makes what is left itself.
    if (!feed_->search_started() || !later_rows_timer_.enabled())
        return;
    if (feed_->make_rows_ahead())
        timer_rows_ahead_.execute_with_delay();
}

// The progress records are merged by the feed and shown in one update.
void SearchDialog::on_search_progress() {
    const auto merged = feed_->take_progress();
    progress_.update(merged.new_directories, merged.new_files, merged.processed_directories, merged.processed_files);
}

void SearchDialog::closed() {
    if (registered_) {
        tabs_.unregister_search_dialog(*this);
        registered_ = false;
    }
}

// The filter field is set to the text after append_filter has run on it. The appended part goes
// back to the filter dialog.
std::wstring SearchDialog::on_filter(const std::wstring& condition, wchar_t connector) {
    std::wstring text = filter_.text();
    const std::wstring appended = SearchFeedModel::append_filter(text, condition, connector);
    filter_.set_text(text);
    return appended;
}

void SearchDialog::on_add_filter() {
    if (show_filter_dialog)
        show_filter_dialog(handle());
}

// A chosen folder is added by its file-system path when it has one, else by its shell path. Parts
// are joined with " | ", which parse_search_locations splits and trims.
void SearchDialog::on_add_location() {
    const auto title = strings_.add_location();
    try {
        ui::FolderBrowserRequest request;
        request.owner = handle();
        auto chosen = ui::browse_for_folder(request);
        if (!chosen)
            return;
        const ItemIdList item(chosen.release());
        const auto path = pidl_to_path(item);
        const std::wstring location = path ? path->get_path() : pidl_to_shell_path(item);
        std::wstring text = locations_.text();
        if (!text.empty())
            text += L" | ";
        locations_.set_text(text + location);
    } catch (const ShellException& error) {
        bottom_warning(title, shell_exception_message(error, strings_));
    } catch (const SystemError& error) {
        bottom_warning(title, error.message());
    }
}

// Opens one tab per file; a file whose tab fails gets its own warning.
void SearchDialog::new_from_selection() {
    const auto title = strings_.new_from_selection();
    const auto files = feed_->selected_files();
    if (files.empty()) {
        bottom_warning(title, strings_.no_files_selected());
        return;
    }
    create_tabs(
        files,
        [this](const AbsolutePath& path, const std::optional<AbsolutePath>& file) {
            tab_manager_list_tab_creator(tabs_, path, file);
        },
        [this, title](const AbsolutePath& path, const SystemError& error) {
            ui::ToolTipHelper::show_warning_tooltip_at_bottom(title, path.get_path() + L" - " + error.message() + L".",
                                                              *this);
        });
}

// The NTFS check runs only for local disk paths; remote drives and other paths go straight to the
// dialog.
void SearchDialog::focused_file_ntfs_properties() {
    const auto title = strings_.ntfs_properties();
    const auto file = feed_->focused_file();
    if (!file) {
        bottom_warning(title, strings_.no_files_selected());
        return;
    }
    try {
        if (file->is_disk_path() && ::GetDriveTypeW(file->get_root().get_path().c_str()) != DRIVE_REMOTE &&
            !is_ntfs(*file)) {
            bottom_warning(title, strings_.ntfs_file_system_required());
            return;
        }
    } catch (const SystemError& error) {
        bottom_warning(title, error.message());
        return;
    }
    if (show_ntfs_properties)
        show_ntfs_properties(*file, handle());
}

void SearchDialog::transfer_selected_files_to_directory(std::uint8_t effect) {
    if (!ZELK_PRECONDITION(effect == transfer_copy || effect == transfer_move))
        return;
    // The copy or move goes by default into the active search directory.
    const auto title = effect == transfer_copy ? strings_.copy_to_directory() : strings_.move_to_directory();
    const auto files = feed_->selected_files();
    if (files.empty()) {
        bottom_warning(title, strings_.no_files_selected());
        return;
    }
    try {
        transfer_files_to_directory(files, effect, feed_->active_search_directory(), strings_, handle(), services_,
                                    operation_reply_of(*this, title, strings_));
    } catch (const ShellException& error) {
        bottom_warning(title, shell_exception_message(error, strings_));
    } catch (const SystemError& error) {
        bottom_warning(title, error.message());
    }
}

// A single directory, root or shortcut to a directory opens as a tab; with Ctrl or Shift held it
// does nothing. A single other file runs. Several files go to open_group_of_files, when that
// service is set.
void SearchDialog::open_selected_items(bool ctrl, bool shift) {
    const auto title = strings_.run();
    const auto files = feed_->selected_files();
    if (files.empty()) {
        bottom_warning(title, strings_.no_files_selected());
        return;
    }
    try {
        if (files.size() == 1) {
            const auto& file = files.front();
            std::optional<AbsolutePath> directory;
            if (file.is_root() || is_directory(file))
                directory = file;
            else
                directory = shortcut_directory_target(file);
            if (directory) {
                if (!ctrl && !shift)
                    tab_manager_list_tab_creator(tabs_, *directory, std::nullopt);
                return;
            }
            try {
                run_file(file, ctrl, shift, strings_, handle(), services_);
            } catch (const SystemError& error) {
                bottom_warning(title, run_failure_text(file, error));
            }
            return;
        }
        if (services_.open_group_of_files)
            services_.open_group_of_files(files);
    } catch (const ShellException& error) {
        bottom_warning(title, shell_exception_message(error, strings_));
    } catch (const SystemError& error) {
        bottom_warning(title, error.message());
    }
}

void SearchDialog::copy_selected_files(std::uint8_t effect) {
    if (!ZELK_PRECONDITION(effect == transfer_copy || effect == transfer_move))
        return;
    const auto title = effect == transfer_copy ? strings_.copy() : strings_.cut();
    const auto files = feed_->selected_files();
    if (files.empty()) {
        bottom_warning(title, strings_.no_files_selected());
        return;
    }
    // Without the service the command does nothing, and no warning is shown.
    if (!services_.copy_different_files_to_clipboard)
        return;
    try {
        services_.copy_different_files_to_clipboard(files, effect);
    } catch (const ShellException& error) {
        bottom_warning(title, shell_exception_message(error, strings_));
    }
}

void SearchDialog::delete_selected_files(bool to_recycle_bin) {
    const auto title = to_recycle_bin ? strings_.delete_to_recycle_bin() : strings_.delete_();
    const auto files = feed_->selected_files();
    if (files.empty()) {
        bottom_warning(title, strings_.no_files_selected());
        return;
    }
    if (services_.delete_files_threaded)
        services_.delete_files_threaded(files, to_recycle_bin, operation_reply_of(*this, title, strings_));
}

void SearchDialog::selected_files_properties() {
    const auto title = strings_.properties();
    const auto files = feed_->selected_files();
    if (files.empty()) {
        bottom_warning(title, strings_.no_files_selected());
        return;
    }
    if (!services_.invoke_files_properties)
        return;
    try {
        services_.invoke_files_properties(files);
    } catch (const ShellException& error) {
        bottom_warning(title, shell_exception_message(error, strings_));
    }
}

// The menu opens at the click. From the keyboard it opens below the focused row, or at the list's
// corner when no row has focus. Every item is disabled when nothing is selected. The keys after
// the tab are the ones on_result_key handles.
void SearchDialog::show_result_menu(std::optional<POINT> client) {
    POINT at{};
    if (client) {
        at = *client;
    } else if (const auto row = result_list().focused_row()) {
        const RECT bounds = result_list().row_bounds(*row);
        at = POINT{bounds.left + 16, bounds.bottom};
    }
    ::ClientToScreen(result_list().handle(), &at);
    const bool any = !feed_->selected_files().empty();
    const auto item = [&](std::wstring text, const wchar_t* keys, std::function<void()> command) {
        return ui::MenuItem{std::move(text) + L"\t" + keys, std::move(command), any};
    };
    const ui::MenuItem separator;
    ui::PopupMenu menu;
    menu.items = [&] {
        return std::vector<ui::MenuItem>{
            item(strings_.menu_open(), L"Enter", [this] { open_selected_items(false, false); }),
            item(strings_.new_from_selection(), L"Ctrl+D", [this] { new_from_selection(); }),
            separator,
            item(strings_.copy(), L"Ctrl+C", [this] { copy_selected_files(transfer_copy); }),
            item(strings_.cut(), L"Ctrl+X", [this] { copy_selected_files(transfer_move); }),
            item(strings_.copy_to_directory() + L"...", L"Ctrl+Shift+C",
                 [this] { transfer_selected_files_to_directory(transfer_copy); }),
            item(strings_.move_to_directory() + L"...", L"Ctrl+Shift+X",
                 [this] { transfer_selected_files_to_directory(transfer_move); }),
            separator,
            item(strings_.delete_to_recycle_bin(), L"Del", [this] { delete_selected_files(true); }),
            item(strings_.delete_(), L"Shift+Del", [this] { delete_selected_files(false); }),
            separator,
            item(strings_.properties(), L"Alt+Enter", [this] { selected_files_properties(); }),
            item(strings_.ntfs_properties(), L"Ctrl+Alt+Enter", [this] { focused_file_ntfs_properties(); }),
        };
    };
    menu.show(handle(), at);
}

// Verbs of the shell's menu that the shell cannot run for a list that is not its own view:
// its cut marks no move, and its open of a folder opens no tab.
bool SearchDialog::run_shell_menu_verb(const std::wstring& verb) {
    const auto is = [&](const wchar_t* name) {
        // An ordinal, case-insensitive comparison of the whole verb.
        return ::CompareStringOrdinal(verb.c_str(), -1, name, -1, TRUE) == CSTR_EQUAL;
    };
    if (is(L"cut"))
        copy_selected_files(transfer_move);
    else if ((is(L"open") || is(L"explore")) && feed_->selected_files().size() == 1)
        open_selected_items(false, false);   // as Enter: a folder opens as a tab
    else
        return false;
    return true;
}

void SearchDialog::on_result_list_drag_start() {
    const auto files = feed_->selected_files();
    // Nothing is dragged without a selection or without the data-object service.
    if (files.empty() || !services_.files_to_data_object)
        return;
    ComPtr<IDataObject> data;
    try {
        data = files_drag_data(files, services_);
    } catch (const ShellException& error) {
        bottom_warning(strings_.error_creating_file_list_to_drag(), shell_exception_message(error, strings_));
        return;
    }
    if (data)
        ui::do_drag_drop(*data.get(), DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK);
}

// Alt+Enter arrives as WM_SYSKEYDOWN and works anywhere in the window; the other keys count only
// in the result list. True means the key was handled.
bool SearchDialog::preview_key(const MSG& message) {
    const bool alt = key_down(VK_MENU);
    const bool ctrl = key_down(VK_CONTROL);
    const bool shift = key_down(VK_SHIFT);
    const auto key = static_cast<WORD>(message.wParam);
    // Alt+Enter anywhere in the window: the properties of the selection.
    if (message.message == WM_SYSKEYDOWN && key == VK_RETURN && alt && !ctrl) {
        selected_files_properties();
        return true;
    }
    if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN)
        return false;
    if (message.hwnd != result_list().handle())
        return false;
    return on_result_key(key, ctrl, shift, alt);
}

bool SearchDialog::on_result_key(WORD key, bool ctrl, bool shift, bool alt) {
    // Ctrl+Alt+Enter is tested before plain Enter, which allows Ctrl but no Alt.
    if (key == VK_RETURN && ctrl && alt) {
        focused_file_ntfs_properties();
        return true;
    }
    if (key == VK_RETURN && !alt) {
        open_selected_items(ctrl, shift);
        return true;
    }
    if (ctrl && !shift && !alt && (key == 'C' || key == VK_INSERT)) {
        copy_selected_files(transfer_copy);
        return true;
    }
    if (ctrl && !shift && !alt && key == 'X') {
        copy_selected_files(transfer_move);
        return true;
    }
    // Del sends to the recycle bin, Shift+Del deletes.
    if (key == VK_DELETE && !ctrl && !alt) {
        delete_selected_files(!shift);
        return true;
    }
    // Ctrl+D is taken with or without Shift.
    if (ctrl && !alt && key == 'D') {
        new_from_selection();
        return true;
    }
    if (ctrl && shift && !alt && key == 'C') {
        transfer_selected_files_to_directory(transfer_copy);
        return true;
    }
    if (ctrl && shift && !alt && key == 'X') {
        transfer_selected_files_to_directory(transfer_move);
        return true;
    }
    return false;
}

namespace {

// The open search windows of this thread, and the window that deletes a closed one
// once its own message has been handled.
struct OpenSearchDialogs {
    // Owns every open search window of the thread.
    std::vector<std::unique_ptr<SearchDialog>> dialogs;
    ui::Window reaper;

    void remove(SearchDialog* dialog) {
        const auto found = std::find_if(dialogs.begin(), dialogs.end(),
                                        [dialog](const auto& owned) { return owned.get() == dialog; });
        if (found == dialogs.end())
            return;
        // The dialog is deleted only after it has left the vector, when `owned` goes out of scope.
        auto owned = std::move(*found);
        dialogs.erase(found);
    }
};

OpenSearchDialogs& open_search_dialogs() {
    // One list per thread; the reaper gets its window handle on first use.
    thread_local OpenSearchDialogs open;
    open.reaper.ensure_handle();
    return open;
}

} // namespace

SearchDialog& show_search_dialog(const UIStrings& strings, const std::optional<AbsolutePath>& start_directory,
                                 TabManager& tabs, FileCommandServices services) {
    auto& open = open_search_dialogs();
    auto dialog = std::make_unique<SearchDialog>(strings, start_directory, tabs, std::move(services));
    SearchDialog* raw = dialog.get();
    open.dialogs.push_back(std::move(dialog));
    // Removal is posted through the reaper, so the dialog is deleted only after its destroy
    // handling has returned. The returned reference holds until then.
    raw->on_destroyed = [raw] {
        auto& list = open_search_dialogs();
        list.reaper.post([raw] { open_search_dialogs().remove(raw); });
    };
    raw->show();
    return *raw;
}

} // namespace zelk
