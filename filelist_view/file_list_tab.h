#pragma once

// Lives on the UI thread.

#include <memory>

#include "filelist_view/base_file_list_view.h"
#include "tabs/tab_list.h"

namespace zelk {

class ColumnsManager;
class TabManager;

// A tab creator once the tab manager is bound: a new tab (not fixed) with the
// program's default view.
void tab_manager_list_tab_creator(TabManager& manager, const AbsolutePath& path,
                                  const std::optional<AbsolutePath>& file_to_select);

namespace ui {
class ListView;
} // namespace ui

// The file list of one tab page: the list control with its BaseFileListView and
// directory manager, telling the page what the list tells its host.
class FileListTab final : public ITabList, private IBaseFileListViewHost {
public:
    // Throws ApplicationFailure when the first listing fails within its wait.
    FileListTab(ui::Window& parent, const RECT& bounds, const TabListArguments& arguments, ITabListHost& host,
                const UIStrings& strings, ListSettingsSource settings, const ListDirectoryManagerFactory& managers,
                FileCommandServices services);
    ~FileListTab() override;

    // A factory for TabManager; everything bound must outlive every list it makes.
    static TabListFactory factory(const ColumnsManager& columns, const UIStrings& strings,
                                  ListSettingsSource settings, FileCommandServices services);

    HWND handle() const override;
    AbsolutePath get_current_directory() const override { return list_->get_current_directory(); }
    bool is_fixed() const override { return list_->is_fixed(); }
    bool is_waiting() const override { return list_->is_waiting(); }
    bool get_monitoring() const override { return list_->get_monitoring(); }
    bool get_monitoring_subdirectories() const override { return list_->get_monitoring_subdirectories(); }
    ViewPtr get_presentation_parameters_ref() const override { return list_->get_presentation_parameters_ref(); }
    PresentationParameters get_presentation_parameters() const override { return list_->get_presentation_parameters(); }
    bool run_command(ListCommand command) override { return list_->run_command(command); }
    void change_view_mode(const ViewPtr& view) override { list_->change_view_mode(view); }
    void got_selection() override;
    void lost_selection() override;
    void close() override;

    BaseFileListView& list() { return *list_; }
    ui::ListView& control() { return *control_; }

private:
    // IBaseFileListViewHost
    void waiting_failed(std::exception_ptr failure) override;
    void set_selection_handlers(std::function<void()> got, std::function<void()> lost) override;
    void update() override;
    void key_down(ListCommand command) override;
    void indicate_operation() override;
    void show_warning_tooltip(const std::wstring& title, const std::wstring& text) override;
    void show_info_tooltip(const std::wstring& title, const std::wstring& text) override;
    void create_tab(std::shared_ptr<PresentationParameters> view_ref, const PresentationParameters& view,
                    const AbsolutePath& path, bool fixed, const std::optional<AbsolutePath>& file_to_select) override;

    ITabListHost& host_;
    const UIStrings& strings_;
    std::function<void()> got_selection_;
    std::function<void()> lost_selection_;
    std::unique_ptr<ui::ListView> control_;
    std::unique_ptr<BaseFileListView> list_;
};

} // namespace zelk
