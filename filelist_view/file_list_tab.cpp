/*
 * Wraps one tab page's list control and the BaseFileListView that fills it, passing the tab
 * manager's ITabList calls down to the view and the view's host calls up to ITabListHost. The
 * constructor makes the control first, routes its keys, then builds the view with this object as
 * its host, and posts file-drop registration to run at a later message. Selection handlers given
 * by the view are kept here and run when the manager reports a selection change. The view is
 * destroyed before the control because it was built on references to it.
 */
#include "filelist_view/file_list_tab.h"

#include "filelist_view/directory_manager_adapter.h"
#include "filelist_view/list_failure.h"
#include "tabs/tab_manager.h"
#include "toolkit/list_keys.h"
#include "toolkit/win32_list_view.h"

namespace zelk {

void tab_manager_list_tab_creator(TabManager& manager, const AbsolutePath& path,
                                  const std::optional<AbsolutePath>& file_to_select) {
    // The false argument is the fixed flag of the new tab.
    manager.create_list_tab(path, false, file_to_select);
}

FileListTab::FileListTab(ui::Window& parent, const RECT& bounds, const TabListArguments& arguments,
                         ITabListHost& host, const UIStrings& strings, ListSettingsSource settings,
                         const ListDirectoryManagerFactory& managers, FileCommandServices services)
    : host_(host), strings_(strings), control_(std::make_unique<ui::ListView>(parent, bounds)) {
    ui::route_list_keys(control_->handle(), *control_);
    // The cast selects the privately inherited host interface, which is accessible here inside the
    // class; the same control object is passed for two parameters of the view.
    list_ = std::make_unique<BaseFileListView>(
        arguments.view, arguments.values, arguments.path, static_cast<IBaseFileListViewHost&>(*this), strings,
        std::move(settings), *control_, *control_, managers, std::move(services),
        BaseFileListView::Options{arguments.monitoring, arguments.fixed, arguments.file_to_select});
    // The string the view passes is ignored: the host is sent the view's current directory, read
    // when the callback runs.
    list_->browse = [this](const std::wstring&) { host_.browse(list_->get_current_directory()); };
    // Registering for drops costs Wine tens of milliseconds: at the next message, once the
    // tab is shown (nothing can be dropped while this thread is busy anyway). The control
    // goes after the list, dropping the call.
    control_->post([this] {
        // Only SystemError is swallowed; any other exception from enable_file_drops leaves the
        // posted call.
        try {
            if (list_)
                list_->enable_file_drops();
        } catch (const SystemError&) {
            // A thread without OLE (a list tested alone) takes no drops.
        }
    });
}

// The view goes before the control, since it holds references to the control taken in the
// constructor.
FileListTab::~FileListTab() {
    list_.reset();
    control_.reset();
}

// columns and strings are captured by reference and settings and services by value; each created
// list gets a fresh directory manager factory built from columns.
TabListFactory FileListTab::factory(const ColumnsManager& columns, const UIStrings& strings,
                                    ListSettingsSource settings, FileCommandServices services) {
    return [&columns, &strings, settings, services](ui::Window& parent, const RECT& bounds,
                                                    const TabListArguments& arguments,
                                                    ITabListHost& host) -> std::unique_ptr<ITabList> {
        return std::make_unique<FileListTab>(parent, bounds, arguments, host, strings, settings,
                                             directory_manager_factory(columns), services);
    };
}

HWND FileListTab::handle() const { return control_->handle(); }

// Empty handlers, as set_selection_handlers allows, make these calls do nothing.
void FileListTab::got_selection() {
    if (got_selection_)
        got_selection_();
}

void FileListTab::lost_selection() {
    if (lost_selection_)
        lost_selection_();
}

void FileListTab::close() { list_->close(); }

// The failure is turned into display text here, so the tab host receives a message rather than an
// exception.
void FileListTab::waiting_failed(std::exception_ptr failure) {
    host_.waiting_failed(failure_message(failure, strings_));
}

void FileListTab::set_selection_handlers(std::function<void()> got, std::function<void()> lost) {
    got_selection_ = std::move(got);
    lost_selection_ = std::move(lost);
}

// This and the host calls below pass straight through to the tab page's host.
void FileListTab::update() { host_.update(); }

void FileListTab::key_down(ListCommand command) { host_.key_down(command); }

void FileListTab::indicate_operation() { host_.indicate_operation(); }

void FileListTab::show_warning_tooltip(const std::wstring& title, const std::wstring& text) {
    host_.show_warning_tooltip(title, text);
}

void FileListTab::show_info_tooltip(const std::wstring& title, const std::wstring& text) {
    host_.show_info_tooltip(title, text);
}

void FileListTab::create_tab(std::shared_ptr<PresentationParameters> view_ref, const PresentationParameters& view,
                             const AbsolutePath& path, bool fixed, const std::optional<AbsolutePath>& file_to_select) {
    host_.create_tab(view_ref, view, path, fixed, file_to_select);
}

} // namespace zelk
