/*
 * Puts one tab list in a window of its own and acts as that list's host. The list is made by the
 * factory over the whole client area and is resized on each WM_SIZE. Most host calls go on to the
 * tab manager: new tabs, commands and browse history. A failed first listing moves the list back
 * into a tab and then closes this window later. Closing the window first closes the list, and the
 * manager then forgets the window.
 */
#include "filelist_view/detached_file_list.h"

#include "core/ui_strings.h"
#include "tabs/tab_manager.h"
#include "toolkit/tooltip_helper.h"

namespace zelk {

DetachedFileList::DetachedFileList(TabManager& manager, const TabListFactory& factory,
                                   const TabListArguments& arguments, const UIStrings& strings)
    : ui::Form(UIStrings::make_title(arguments.path.get_path()), SIZE{800, 600}), manager_(manager),
      strings_(strings) {
    close_on_escape = false;
    RECT area{};
    ::GetClientRect(handle(), &area);
    // The form is passed both as the list's parent window and as its host.
    list_ = factory(*this, area, arguments, *this);
    update();
    // Returning true lets the close go ahead once the list has ended its manager.
    on_closing = [this] {
        list_->close();
        return true;
    };
    on_closed = [this] { manager_.forget_detached_list(*this); };
}

DetachedFileList::~DetachedFileList() {
    // The handlers are cleared first so that destroy() neither closes the list a second time nor
    // asks the manager to forget a window that is being torn down.
    on_closing = nullptr;
    on_closed = nullptr;
    if (list_)
        list_->close();
    // The list is released before the form's window is destroyed.
    list_.reset();
    destroy();
}

void DetachedFileList::layout() {
    // WM_SIZE can arrive before the factory has returned the list.
    if (!list_)
        return;
    RECT area{};
    ::GetClientRect(handle(), &area);
    ::SetWindowPos(list_->handle(), nullptr, 0, 0, area.right, area.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
}

void DetachedFileList::close_later() {
    // Posting lets the list finish the call that asked for the close before close() runs
    // on_closing and closes that list.
    post([this] { close(); });
}

void DetachedFileList::waiting_failed(const std::wstring& message) {
    // The list goes back into a tab, where the failure is shown.
    if (const ViewPtr view = list_->get_presentation_parameters_ref())
        manager_.create_tab(view, list_->get_presentation_parameters(), list_->get_current_directory(),
                            list_->is_fixed(), std::nullopt);
    manager_.show_warning_tooltip(strings_.detach(), message);
    close_later();
}

void DetachedFileList::update() {
    if (list_)
        set_title(UIStrings::make_title(list_->get_current_directory().get_path()));
}

void DetachedFileList::show_warning_tooltip(const std::wstring& title, const std::wstring& text) {
    ui::ToolTipHelper::show_warning_tooltip_at_bottom(title, text, handle());
}

void DetachedFileList::show_info_tooltip(const std::wstring& title, const std::wstring& text) {
    ui::ToolTipHelper::show_info_tooltip_at_top(title, text, handle());
}

void DetachedFileList::create_tab(const ViewPtr& view, const PresentationParameters& values, const AbsolutePath& path,
                                  bool fixed, const std::optional<AbsolutePath>& file_to_select) {
    manager_.create_tab(view, values, path, fixed, file_to_select);
}

void DetachedFileList::key_down(ListCommand command) {
    // Close-tab closes the window, and tab switching is ignored. Every other command goes to the
    // manager, if it has a handler.
    switch (command) {
    case ListCommand::close_tab: close_later(); return;
    // Switching tabs means nothing here.
    case ListCommand::next_tab:
    case ListCommand::previous_tab: return;
    default:
        if (manager_.on_command)
            manager_.on_command(command);
        return;
    }
}

void DetachedFileList::browse(const AbsolutePath& path) {
    update();
    // The caption follows the new directory, and the path joins the shared browse history.
    manager_.browse_history().add(path);
}

void DetachedFileList::indicate_operation() {
    // The caption flashes blink_ticks / 2 times, blink_interval_ms apart.
    FLASHWINFO flash{sizeof flash, handle(), FLASHW_CAPTION, TabManager::blink_ticks / 2, TabManager::blink_interval_ms};
    ::FlashWindowEx(&flash);
}

std::optional<LRESULT> DetachedFileList::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
    // Layout runs before the form's own handling, which still gets the message.
    if (message == WM_SIZE)
        layout();
    return ui::Form::on_message(message, wparam, lparam);
}

} // namespace zelk
