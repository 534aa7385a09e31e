/*
 * Owns the tab pages in pages_, kept in the same order as the tab control's tabs, and keeps the
 * control, the shown list and the keyboard focus in step. Pages are made through the
 * TabListFactory, and a factory that fails becomes a "New tab" warning tooltip. A close can run at
 * once or be posted by page id, so a list that asks to close its own tab is not destroyed while it
 * is on the call stack or inside a DirectoryPresenter batch. The manager also holds the browse
 * history, the search dialogs and detached list windows that it closes with the tabs, a timer that
 * blinks one tab title, and caches of tab images.
 */
#include "tabs/tab_manager.h"

#include <algorithm>
#include <exception>

#include <shlwapi.h>

#include "core/bitmap_helper.h"
#include "core/com_ptr.h"
#include "core/contract.h"
#include "core/shell_exception.h"
#include "core/system_error.h"
#include "core/string_helper.h"
#include "core/ui_strings.h"
#include "filelist/directory_presenter.h"
#include "toolkit/form.h"
#include "toolkit/tab_control.h"
#include "toolkit/timer.h"
#include "toolkit/tooltip_helper.h"

namespace zelk {

namespace {

enum class Kind { missing, file, directory };

// Any failure of GetFileAttributesW counts as missing.
Kind entry_kind(const AbsolutePath& path) {
    const DWORD attributes = ::GetFileAttributesW(path.get_path().c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return Kind::missing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::directory : Kind::file;
}

// The message text is chosen by exception type. A standard exception's what() is converted from
// UTF-8, and any other exception gives the fixed "Unknown error".
std::wstring failure_message(std::exception_ptr error, const UIStrings& strings) {
    try {
        std::rethrow_exception(error);
    } catch (const ShellException& e) {
        return shell_exception_message(e, strings);
    } catch (const SystemError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return from_utf8(e.what());
    } catch (...) {
    }
    return L"Unknown error";
}

} // namespace

std::wstring tab_failure_text(const AbsolutePath& path, const std::wstring& message) {
    // " - " is always added, so back() below never reads an empty string. "C:\T" with "Not found"
    // gives "C:\T - Not found.", while a message already ending in '.' is left as it is.
    std::wstring text = path.get_path() + L" - " + message;
    if (text.back() != L'.')
        text += L'.';
    return text;
}

TabManager::TabManager(ui::Window& parent, ui::TabControl& tabs, const UIStrings& strings,
                       std::function<ViewPtr()> default_view, TabListFactory factory)
    : parent_(parent), tabs_(tabs), strings_(strings), default_view_(std::move(default_view)),
      factory_(std::move(factory)) {
    // Both callables are needed: create_list_tab calls default_view_, and each page calls
    // factory_.
    ZELK_PRECONDITION(default_view_ && factory_);
    load_title_images();
    tabs_.on_selection_changed = [this] { selection_changed(); };
    // set_blink_timer also sets the interval and connects the tick.
    set_blink_timer(std::make_unique<ui::Timer>());
}

TabManager::~TabManager() {
    // The selection callback is unhooked and the timer dropped first, so neither can call into the
    // manager while it is torn down. Destroying the detached windows closes their lists, and the
    // pages are closed before pages_ destroys them.
    tabs_.on_selection_changed = nullptr;
    blink_timer_.reset();
    detached_lists_.clear();
    for (auto& entry : pages_)
        entry.page->close();
}

void TabManager::load_title_images() {
    const auto add = [this](const wchar_t* name) {
        const SharedBitmap bitmap = make_bitmap_from_resourcex(name);
        // A bitmap that cannot be loaded leaves -1 for that image.
        return bitmap ? tabs_.image_list().add(bitmap.get()) : -1;
    };
    waiting_image_ = add(L"waiting");
    monitoring_off_image_ = add(L"monitoring_off");
    subdirectories_image_ = add(L"subdirectories_tracked");
}

bool TabManager::create_tab(const ViewPtr& view, const PresentationParameters& values, const AbsolutePath& path,
                            bool fixed, const std::optional<AbsolutePath>& file_to_select) {
    if (!ZELK_PRECONDITION(view != nullptr))
        return false;
    if (!has_room()) {
        warn_no_room();
        return false;
    }
    std::unique_ptr<BaseFileTabPage> page;
    try {
        // New tabs always start with monitoring on.
        TabListArguments arguments{view, values, path, true, fixed, file_to_select};
        // The page is built before anything else changes, so a failure leaves tabs, history and
        // pages as they were.
        page = std::make_unique<BaseFileTabPage>(*this, parent_, tabs_.display_rect(), factory_, arguments);
    } catch (...) {
        show_warning_tooltip(strings_.new_tab(), tab_failure_text(path, failure_message(std::current_exception(), strings_)));
        return false;
    }
    BaseFileTabPage& added = *page;
    browse_history_.add(path);
    // The page stays hidden until selection_changed shows it, so only the selected page's list is
    // visible.
    added.set_visible(false);
    // The captured reference stays valid because the page lives behind a unique_ptr. close_tab
    // clears this callback before it destroys the page.
    added.on_title_changed = [this, &added] { title_changed(added); };
    // Ids only grow, so a posted close cannot hit a later page that happens to sit at the same
    // index.
    pages_.push_back(Entry{next_id_++, std::move(page)});
    const int index = tabs_.add_tab(added.get_title(), image_of(added));
    tabs_.select(index);
    // The control raises nothing when its first tab is selected by adding it.
    if (selected_page_ != &added)
        selection_changed();
    return true;
}

void TabManager::warn_no_room() { show_warning_tooltip(strings_.new_tab(), strings_.too_many_tabs(max_tabs_)); }

bool TabManager::create_list_tab(const AbsolutePath& path, bool fixed,
                                 const std::optional<AbsolutePath>& file_to_select) {
    const ViewPtr view = default_view_();
    if (!ZELK_CHECK(view != nullptr))
        return false;
    // The tab takes the default view's own values.
    return create_tab(view, *view, path, fixed, file_to_select);
}

bool TabManager::create_list_tab_from_path(const AbsolutePath& path) {
    // An existing "C:\Docs\a.txt" opens C:\Docs with a.txt selected. A missing path also opens its
    // parent if the parent is a directory.
    if (entry_kind(path) == Kind::directory)
        return create_list_tab(path, false, std::nullopt);
    // A root that is not a directory has no parent to fall back to.
    if (path.is_root())
        return false;
    const AbsolutePath directory = path.get_directory();
    if (entry_kind(directory) != Kind::directory)
        return false;
    return create_list_tab(directory, false, path);
}

void TabManager::register_search_dialog(ui::Form& dialog) {
    // Registering the same dialog twice keeps it once.
    if (std::find(search_dialogs_.begin(), search_dialogs_.end(), &dialog) == search_dialogs_.end())
        search_dialogs_.push_back(&dialog);
}

void TabManager::unregister_search_dialog(ui::Form& dialog) {
    search_dialogs_.erase(std::remove(search_dialogs_.begin(), search_dialogs_.end(), &dialog),
                          search_dialogs_.end());
}

void TabManager::adopt_detached_list(std::unique_ptr<ui::Form> window) {
    if (window)
        detached_lists_.push_back(std::move(window));
}

void TabManager::forget_detached_list(const ui::Form& window) {
    // Called while the window closes: it is destroyed after that message.
    tabs_.post([this, gone = &window] {
        std::erase_if(detached_lists_, [gone](const std::unique_ptr<ui::Form>& w) { return w.get() == gone; });
    });
}

void TabManager::close_all_tabs() {
    // Destroying them closes their lists.
    std::vector<std::unique_ptr<ui::Form>> detached = std::move(detached_lists_);
    // detached_lists_ is already emptied by the move; clear() leaves it in a known state. The
    // windows are destroyed from the local vector.
    detached_lists_.clear();
    detached.clear();
    // A search window unregisters itself while it closes.
    const std::vector<ui::Form*> dialogs = search_dialogs_;
    // The loop runs over a copy because each close may remove a dialog from search_dialogs_.
    for (ui::Form* dialog : dialogs)
        dialog->close();
    search_dialogs_.clear();
    // Closing from the last index means the remaining indices never shift.
    while (!pages_.empty())
        close_tab(count() - 1);
}

void TabManager::close_tab(int index) {
    if (!ZELK_PRECONDITION(index >= 0 && index < count()))
        return;
    // pages_ is erased before remove_tab, so when the control raises the selection change, its
    // indices and pages_ agree. selected_page_ is cleared so selection_changed neither hides nor
    // deselects the closing page.
    std::unique_ptr<BaseFileTabPage> page = std::move(pages_[static_cast<std::size_t>(index)].page);
    pages_.erase(pages_.begin() + index);
    page->on_title_changed = nullptr;
    if (blinking_ == page.get())
        blinking_ = nullptr;
    if (selected_page_ == page.get())
        selected_page_ = nullptr;
    const HWND list = page->list().handle();
    const HWND focus = ::GetFocus();
    // The focus counts when it is on the list's control or inside it. It is read before close()
    // and destruction can move it.
    const bool had_focus = list && focus && (focus == list || ::IsChild(list, focus));
    page->close();
    // Raises the selection change for the neighbour that takes over.
    tabs_.remove_tab(index);
    page.reset();
    // The keys go on to the list now shown.
    if (had_focus && selected_page_)
        ::SetFocus(selected_page_->list().handle());
}

void TabManager::close_tab_later(const BaseFileTabPage& page) {
    // A page that is not found, for example one already closed, is ignored.
    const int index = index_of(page);
    if (index < 0)
        return;
    post_close(pages_[static_cast<std::size_t>(index)].id);
}

void TabManager::post_close(std::uint64_t id) {
    // The page is found by id when the task runs, so a page closed in the meantime is skipped.
    tabs_.post([this, id] {
        if (DirectoryPresenter::batch_running_on_this_thread()) {
            // Pumped inside a list's batch: the rows are still working on a list control
            // this close could destroy. Posted again once the batch is over; waiting by
            // posting at once would keep the queue busy and starve the dialog's input.
            DirectoryPresenter::after_batches_on_this_thread(
                [this, id, poster = tabs_.poster()] { poster.post([this, id] { post_close(id); }); });
            return;
        }
        // The index is looked up afresh, because other tabs may have closed since the post.
        const auto found = std::find_if(pages_.begin(), pages_.end(), [id](const Entry& e) { return e.id == id; });
        if (found != pages_.end())
            close_tab(static_cast<int>(found - pages_.begin()));
    });
}

void TabManager::set_blink_timer(std::unique_ptr<ui::ITimer> timer) {
    blink_timer_ = std::move(timer);
    // The interval and tick are set here so that a replacement timer works the same way.
    blink_timer_->set_interval(blink_interval_ms);
    blink_timer_->on_tick = [this] { blink_tick(); };
}

void TabManager::blink_title(const BaseFileTabPage& page) {
    const int index = index_of(page);
    if (index < 0)
        return;
    // Only one title blinks at a time. The previous one is unhighlighted, and the count restarts
    // for the new page.
    if (blinking_ && blinking_ != &page) {
        if (const int previous = index_of(*blinking_); previous >= 0)
            tabs_.set_tab_highlighted(previous, false);
    }
    blinking_ = &page;
    blinks_left_ = blink_ticks;
    tabs_.set_tab_highlighted(index, true);
    blink_timer_->start();
}

void TabManager::blink_tick() {
    const int index = blinking_ ? index_of(*blinking_) : -1;
    // The blink stops once the page is gone or the count runs out. Starting from 3, the ticks
    // leave the title off, then on, then stop with it off.
    if (index < 0 || --blinks_left_ <= 0) {
        if (index >= 0)
            tabs_.set_tab_highlighted(index, false);
        blink_timer_->stop();
        blinking_ = nullptr;
        return;
    }
    tabs_.set_tab_highlighted(index, !tabs_.is_tab_highlighted(index));
}

void TabManager::show_warning_tooltip(const std::wstring& title, const std::wstring& text) {
    // Warnings appear at the bottom of the tab control, info tips at the top.
    ui::ToolTipHelper::show_warning_tooltip_at_bottom(title, text, tabs_);
}

void TabManager::show_info_tooltip(const std::wstring& title, const std::wstring& text) {
    ui::ToolTipHelper::show_info_tooltip_at_top(title, text, tabs_);
}

std::optional<int> TabManager::selected() const { return tabs_.selected(); }

void TabManager::select(int index) {
    if (ZELK_PRECONDITION(index >= 0 && index < count()))
        tabs_.select(index);
}

void TabManager::select_next(int step) {
    const int total = count();
    if (total == 0)
        return;
    const int current = selected().value_or(0);
    // With 4 tabs, tab 0 and a step of -1 give ((-1)%4+4)%4 = 3. With no selection, 0 is used as
    // the current tab.
    select(((current + step) % total + total) % total);
}

ITabList* TabManager::selected_list() const {
    const std::optional<int> index = selected();
    // The index is checked against count() so a control and pages_ that differ give null.
    return index && *index < count() ? &page(*index).list() : nullptr;
}

void TabManager::key_down(const BaseFileTabPage& page, ListCommand command) {
    switch (command) {
    case ListCommand::close_tab:
        // The key is still being handled by the list this closes.
        close_tab_later(page);
        return;
    case ListCommand::next_tab: select_next(1); return;
    case ListCommand::previous_tab: select_next(-1); return;
    default:
        // Other commands go to on_command when it is set and are dropped otherwise.
        if (on_command)
            on_command(command);
        return;
    }
}

void TabManager::layout() {
    const RECT area = tabs_.display_rect();
    // Hidden pages are resized too, so each one is already the right size when shown.
    for (auto& entry : pages_)
        entry.page->set_bounds(area);
}

void TabManager::selection_changed() {
    const std::optional<int> index = tabs_.selected();
    BaseFileTabPage* now =
        index && *index < count() ? pages_[static_cast<std::size_t>(*index)].page.get() : nullptr;
    // A repeated notification for the same page leaves visibility and focus untouched.
    if (now == selected_page_)
        return;
    // The keyboard follows the shown list unless it is in another window.
    const HWND focus = ::GetFocus();
    // A window that is not active is never activated by taking the focus.
    const bool active = ::GetActiveWindow() == ::GetAncestor(tabs_.handle(), GA_ROOT);
    // The focus moves only when the window is active and the focus was nowhere, on the tab
    // control, on the parent, or inside the old list. A focus in a search dialog or a detached
    // window stays where it is.
    const bool take_focus = active && (!focus || focus == tabs_.handle() || focus == parent_.handle() ||
                            (selected_page_ && (focus == selected_page_->list().handle() ||
                                                ::IsChild(selected_page_->list().handle(), focus))));
    if (selected_page_) {
        selected_page_->set_visible(false);
        selected_page_->lost_selection();
    }
    selected_page_ = now;
    if (now) {
        // The bounds are refreshed before the page is shown.
        now->set_bounds(tabs_.display_rect());
        now->set_visible(true);
        // The focus is set before got_selection, so the list already has the keyboard when it is
        // told.
        if (take_focus)
            ::SetFocus(now->list().handle());
        now->got_selection();
    }
}

void TabManager::title_changed(const BaseFileTabPage& page) {
    const int index = index_of(page);
    // Pages not in pages_, including a closing page whose callback has not yet been cleared, are
    // ignored.
    if (index < 0)
        return;
    tabs_.set_tab_text(index, page.get_title());
    tabs_.set_tab_image(index, image_of(page));
}

int TabManager::index_of(const BaseFileTabPage& page) const {
    // A linear search by address that returns -1 when the page is absent.
    for (std::size_t i = 0; i < pages_.size(); ++i)
        if (pages_[i].page.get() == &page)
            return static_cast<int>(i);
    return -1;
}

void TabManager::set_view_picture_source(ViewPictureSource source) {
    view_pictures_ = std::move(source);
    // The cached indices belong to the old source's pictures, so the cache is emptied.
    view_picture_images_.clear();
}

int TabManager::view_picture_image(ViewPictureId id) {
    if (const auto found = view_picture_images_.find(id); found != view_picture_images_.end())
        return found->second;
    int index = -1;
    // The source returns PNG bytes, which GDI+ decodes through a memory stream.
    if (const std::optional<std::string> png = view_pictures_ ? view_pictures_(id) : std::nullopt) {
        const ComPtr<IStream> stream(
            ::SHCreateMemStream(reinterpret_cast<const BYTE*>(png->data()), static_cast<UINT>(png->size())));
        if (stream) {
            const std::unique_ptr<Gdiplus::Bitmap> picture(Gdiplus::Bitmap::FromStream(stream.get()));
            try {
                if (picture && picture->GetLastStatus() == Gdiplus::Ok)
                    index = tabs_.image_list().add(*picture);
            } catch (const ui::InvalidOperation&) {
                // The tab shows the next image.
            }
        }
    }
    // Failures are cached as -1, so the source is not asked again for that id.
    view_picture_images_.emplace(id, index);
    return index;
}

// A plain tab shows one image: the first of the title's that it can show.
int TabManager::image_of(const BaseFileTabPage& page) {
    // A view picture that cannot be made falls through to the next image. [view_picture,
    // monitoring_off] with a failed picture gives monitoring_off_image_, and an empty list gives
    // -1.
    for (TitleImage image : page.get_title_images()) {
        switch (image) {
        case TitleImage::view_picture:
            if (const ViewPtr view = page.list().get_presentation_parameters_ref(); view && view->picture) {
                if (const int index = view_picture_image(*view->picture); index >= 0)
                    return index;
            }
            break;
        case TitleImage::waiting:
            return waiting_image_;
        case TitleImage::monitoring_off:
            return monitoring_off_image_;
        case TitleImage::subdirectories_tracked:
            return subdirectories_image_;
        }
    }
    return -1;
}

} // namespace zelk
