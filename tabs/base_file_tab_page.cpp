/*
 * Hosts one ITabList made by a factory, passes the list's host callbacks on to the TabManager, and
 * caches the title text, fixed flag and title images that the manager reads. Most callbacks are
 * ignored once close() has run, so a list that is still reporting cannot reach the manager.
 * update() recomputes the cache from the list and then raises on_title_changed, which the manager
 * uses to refresh the tab's text and image.
 */
#include "tabs/base_file_tab_page.h"

#include <stdexcept>

#include "core/contract.h"
#include "core/ui_strings.h"
#include "tabs/tab_manager.h"

namespace zelk {

BaseFileTabPage::BaseFileTabPage(TabManager& manager, ui::Window& parent, const RECT& bounds,
                                 const TabListFactory& factory, const TabListArguments& arguments)
    : manager_(manager) {
    // The page passes itself as the list's host. A null result is turned into an exception here,
    // so the manager's catch handles it the same way as a factory that throws.
    list_ = factory(parent, bounds, arguments, *this);
    if (!ZELK_CHECK(list_ != nullptr))
        throw std::runtime_error("The file list was not made.");
    // Fills the cache before the manager first reads it. on_title_changed is still empty at this
    // point, so nothing is raised.
    update();
}

// Closing on destruction closes the list even when the owner never called close(). A close() that
// already ran makes this call do nothing.
BaseFileTabPage::~BaseFileTabPage() { close(); }

void BaseFileTabPage::set_bounds(const RECT& bounds) {
    // A list without a control is left alone. The width and height come from the rect's edges, so
    // {10,20,110,70} gives 100 by 50.
    if (HWND control = list_->handle())
        ::SetWindowPos(control, HWND_TOP, bounds.left, bounds.top, bounds.right - bounds.left,
                       bounds.bottom - bounds.top, SWP_NOACTIVATE);
}

void BaseFileTabPage::set_visible(bool visible) {
    if (HWND control = list_->handle())
        ::ShowWindow(control, visible ? SW_SHOW : SW_HIDE);
}

void BaseFileTabPage::got_selection() {
    if (!closed_)
        list_->got_selection();
}

void BaseFileTabPage::lost_selection() {
    if (!closed_)
        list_->lost_selection();
}

void BaseFileTabPage::close() {
    // close() runs only once, so the list's close() is also called only once.
    if (closed_)
        return;
    closed_ = true;
    list_->close();
}

void BaseFileTabPage::waiting_failed(const std::wstring& message) {
    if (closed_)
        return;
    // The text joins the list's directory and the message, for example "C:\A - Access is denied.".
    manager_.show_warning_tooltip(manager_.strings().new_tab(),
                                  tab_failure_text(list_->get_current_directory(), message));
    // The close is posted rather than done at once, so the page is not destroyed while its list is
    // still calling it.
    manager_.close_tab_later(*this);
}

void BaseFileTabPage::update() {
    if (closed_)
        return;
    title_ = list_->get_current_directory().get_path();
    fixed_ = list_->is_fixed();
    // The images are rebuilt in draw order. A view with a picture and monitoring with
    // subdirectories gives [view_picture, subdirectories_tracked].
    images_.clear();
    if (const ViewPtr view = list_->get_presentation_parameters_ref(); view && view->picture)
        images_.push_back(TitleImage::view_picture);
    if (list_->is_waiting())
        images_.push_back(TitleImage::waiting);
    if (!list_->get_monitoring())
        images_.push_back(TitleImage::monitoring_off);
    else if (list_->get_monitoring_subdirectories())
        images_.push_back(TitleImage::subdirectories_tracked);
    if (on_title_changed)
        on_title_changed();
}

void BaseFileTabPage::show_warning_tooltip(const std::wstring& title, const std::wstring& text) {
    manager_.show_warning_tooltip(title, text);
}

void BaseFileTabPage::show_info_tooltip(const std::wstring& title, const std::wstring& text) {
    manager_.show_info_tooltip(title, text);
}

void BaseFileTabPage::create_tab(const ViewPtr& view, const PresentationParameters& values, const AbsolutePath& path,
                                 bool fixed, const std::optional<AbsolutePath>& file_to_select) {
    manager_.create_tab(view, values, path, fixed, file_to_select);
}

void BaseFileTabPage::key_down(ListCommand command) {
    if (!closed_)
        manager_.key_down(*this, command);
}

void BaseFileTabPage::browse(const AbsolutePath& path) {
    if (closed_)
        return;
    // The title is refreshed before the path enters the shared history.
    update();
    manager_.browse_history().add(path);
}

void BaseFileTabPage::indicate_operation() {
    if (!closed_)
        manager_.blink_title(*this);
}

} // namespace zelk
