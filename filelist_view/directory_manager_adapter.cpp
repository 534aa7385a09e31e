/*
 * Adapts a DirectoryManager and its row model to the interface the file list drives. Most calls go
 * straight to the manager. A sort-order change also re-sorts the rows, and its completion runs
 * once that sort is over. The factory builds the row model and the manager's platform hooks, then
 * creates the manager, which takes ownership of the rows. It buffers the rows-in-view names until
 * the manager exists, then hands them over.
 */
#include "filelist_view/directory_manager_adapter.h"

#include <utility>
#include <vector>

#include "core/begin_invoke.h"
#include "filelist/directory_manager.h"
#include "filelist_view/directory_presenter_impl.h"
#include "toolkit/window.h"

namespace zelk {
namespace {

class DirectoryManagerAdapter final : public IListDirectoryManager {
public:
    // `rows`: the manager's row model.
    DirectoryManagerAdapter(std::unique_ptr<DirectoryManager> manager, DirectoryPresenterImpl& rows)
        : manager_(std::move(manager)), rows_(rows) {}

    void change_directory(const AbsolutePath& path, ChangeDirectoryCompletion completion) override {
        manager_->change_directory(path, std::move(completion));
    }
    void refresh(Completion completion) override { manager_->refresh(std::move(completion)); }
    void change_view_mode(const PresentationParameters& view, ViewCompletion completion) override {
        manager_->change_view_mode(view, std::move(completion));
    }
    // The manager takes the new view first, then the rows re-sort. The completion gets a null
    // exception pointer, because this path reports no failure. An empty completion is skipped.
    void change_order(const PresentationParameters& view, ViewCompletion completion) override {
        // The rows sort on a thread of their own; nothing to fail. The completion tells the
        // list the sort is over.
        manager_->change_order(view);
        rows_.change_order(view, [completion = std::move(completion)] {
            if (completion)
                completion(nullptr);
        });
    }
    void update_priorities(const PriorityGroups& groups) override { manager_->update_priorities(groups); }
    void update_pictures_info(const PicturesToIconInfo& pictures) override {
        manager_->update_pictures_info(pictures);
    }
    void set_selection_and_focus_if_in_list(const AbsolutePath& path) override {
        manager_->set_selection_and_focus_if_in_list(path);
    }
    void set_subdirectories_tracking_mode(bool on) override { manager_->set_subdirectories_tracking_mode(on); }
    void set_file_changes_monitoring_mode(bool on) override { manager_->set_file_changes_monitoring_mode(on); }
    void set_directory_updates_mode(bool on) override { manager_->set_directory_updates_mode(on); }
    // The list counts as busy while either the manager has a job in progress or the rows are still
    // sorting.
    bool is_waiting() const override { return manager_->is_waiting() || rows_.is_ordering(); }
    bool rows_current() override { return manager_->rows_current(); }

    std::vector<AbsolutePath> selected_files() const override { return presenter().selected_files(); }
    // Unlike selected_files, the paths come straight from the row model rather than through the
    // manager's presenter.
    PathList selected_paths() const override { return rows_.selected_paths(); }
    std::optional<AbsolutePath> focused_file() const override { return presenter().focused_file(); }
    AbsolutePath list_item_to_path(int row) const override { return presenter().list_item_to_path(row); }
    bool is_list_item_parent_directory(int row) const override {
        return presenter().is_list_item_parent_directory(row);
    }
    bool is_list_item_current_directory(int row) const override {
        return presenter().is_list_item_current_directory(row);
    }
    // Selection goes through the presenter the manager exposes, not the row-model reference.
    void select_all() override { manager_->get_directory_presenter().select_all(); }
    void select_all_files() override { manager_->get_directory_presenter().select_all_files(); }

private:
    const DirectoryPresenter& presenter() const { return manager_->get_directory_presenter(); }

    std::unique_ptr<DirectoryManager> manager_;
    // The manager owns this row model, so the reference stays valid for as long as manager_ does.
    DirectoryPresenterImpl& rows_;
};

} // namespace

ListDirectoryManagerFactory directory_manager_factory(const ColumnsManager& columns,
                                                      std::shared_ptr<ILoaderPlatform> loader_platform,
                                                      DirectoryManagerPlatform::MakeDirectoryWatcher make_directory_watcher) {
    // columns is captured by reference: it must outlive this factory and every manager the factory
    // makes. The loader platform and watcher maker are copied into each manager's platform.
    return [&columns, loader_platform, make_directory_watcher](
               const ListDirectoryManagerArgs& args) -> std::unique_ptr<IListDirectoryManager> {
        auto rows = std::make_unique<DirectoryPresenterImpl>(*args.list, args.path, args.groups, args.view, columns);
        DirectoryManagerPlatform platform;
        platform.loader_platform = loader_platform;
        platform.make_directory_watcher = make_directory_watcher;
        platform.watch_failed = args.watch_failed;
        platform.directory_removed = args.directory_removed;
        // The manager owns the rows, so the call never outlives it. Rows shown while it
        // is being made wait for it.
        struct IconsFirst {
            DirectoryManager* manager = nullptr;
            std::vector<FileName> waiting;
        };
        // The shared state lets the callback work both before and after the manager exists. The
        // row model can report rows in view while the DirectoryManager constructor is still
        // running, before its pointer is known. Until then, each call replaces the buffered names,
        // so only the latest batch is kept.
        auto icons_first = std::make_shared<IconsFirst>();
        rows->on_rows_in_view = [icons_first](std::vector<FileName> names) {
            if (icons_first->manager)
                icons_first->manager->prioritize_icons(std::move(names));
            else
                icons_first->waiting = std::move(names);
        };
        // A sort runs beside the UI thread and brings its rows back through the control; on
        // the UI thread too a call waits for the next message.
        rows->set_background_post(
            [poster = args.control->poster()](std::function<void()> call) { poster.post(std::move(call)); });
        // The reference is taken before the rows are moved into the manager, so the adapter can
        // still reach them.
        DirectoryPresenterImpl& rows_ref = *rows;
        auto manager = std::make_unique<DirectoryManager>(args.path, args.track_subdirectories, args.monitor_changes,
                                                          *args.control, std::move(rows), args.view, args.pictures,
                                                          args.init_completed, std::move(platform));
        // From here on, reports go straight to the manager. Any batch buffered during construction
        // is sent once, and std::exchange leaves the buffer empty.
        icons_first->manager = manager.get();
        if (!icons_first->waiting.empty())
            manager->prioritize_icons(std::exchange(icons_first->waiting, {}));
        return std::make_unique<DirectoryManagerAdapter>(std::move(manager), rows_ref);
    };
}

} // namespace zelk
