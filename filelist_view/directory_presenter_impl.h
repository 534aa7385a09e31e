#pragma once

// Lives on the UI thread of its list control: every operation checks it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "core/absolute_path.h"
#include "core/bitmap_helper.h"
#include "core/path_list.h"
#include "filelist/columns_manager.h"
#include "filelist/file_list_index.h"
#include "filelist/row_model.h"
#include "filelist_view/highlighted_files_timer.h"
#include "filelist_view/list_icons_cache.h"
#include "settings/presentation_parameters.h"
#include "settings/priority_groups.h"
#include "toolkit/list_view.h"

namespace zelk::ui {
class ITimer;
}

namespace zelk {

class ColumnTextCache;

// The rows of one file list, kept equal to the sorted index of the listed directory:
// ".." (below a root) and "." on top, then one row per visible entry in display
// order with its icon, text colour and column texts. It also keeps the selection,
// the focus and the scroll position across updates, and maps rows to paths.
class DirectoryPresenterImpl final : public IRowModel {
public:
    static constexpr COLORREF new_file_colour = RGB(255, 0, 0);
    static constexpr COLORREF changed_file_colour = RGB(255, 70, 255);

    // Preconditions: on the control's thread; icon size 16 to 256. The catalogue
    // outlives this object. `highlight_timer` replaces the system timer in tests.
    DirectoryPresenterImpl(ui::IListView& list_view, AbsolutePath path, PriorityGroups priority_groups,
                           PresentationParameters view, const ColumnsManager& columns,
                           std::unique_ptr<ui::ITimer> highlight_timer = nullptr);
    ~DirectoryPresenterImpl() override;
    DirectoryPresenterImpl(const DirectoryPresenterImpl&) = delete;
    DirectoryPresenterImpl& operator=(const DirectoryPresenterImpl&) = delete;

    // Any thread: sorts the entries and makes their rows' texts for `view`.
    std::unique_ptr<FillPreparation> begin_fill_preparation(const PresentationParameters& view) const override;
    void use_prepared_fill(std::shared_ptr<PreparedFill> prepared) override;

    // Fills and batches.
    void update_file_list(const std::vector<InitialFileInfo>& entries) override;
    void refresh_file_list(const std::vector<InitialFileInfo>& entries) override;
    void change_directory(const AbsolutePath& directory, const AbsolutePath& file_to_select,
                          const std::vector<InitialFileInfo>& entries) override;
    void change_view_mode(const PresentationParameters& view, const std::vector<InitialFileInfo>& entries) override;
    // Re-sorts with new file groups; the "." row keeps its column values.
    void update_priorities(const PriorityGroups& groups) override;
    // Posts a call to the control's thread from any thread (from that thread too, it runs
    // at a later message). Once given, a big list sorts on a thread of its own and a fill
    // reports its rows in view after its message; without it, at once.
    using Post = std::function<void(std::function<void()>)>;
    void set_background_post(Post post) { post_ = std::move(post); }
    // Fewer entries sort at once, on the UI thread (a few milliseconds).
    std::size_t sorted_at_once = 4096;
    // A view that differs from the one shown only in the sort column or direction: the
    // entries held are sorted again and written, with no listing. Changes that come
    // meanwhile go to the rows once the sorted ones are in; the rows keep the selection,
    // the focus and the "." row's values. `done` runs once the sorted rows are in, or the sort
    // gave way to a fill or another sort.
    void change_order(const PresentationParameters& view, std::function<void()> done = {});
    // A sort has not reached the rows yet.
    bool is_ordering() const { return ordering_ != nullptr; }
    void update_current_directory_parameters(const FileParameters& parameters) override;
    void change_file_list(const std::vector<FileName>& deleted, const std::vector<InitialFileInfo>& added,
                          const std::vector<ChangedFileInfo>& changed) override;
    void update_file_icons(const std::vector<FileIcon>& icons) override;
    void update_file_parameters(const std::vector<ChangedFileInfo>& changes) override;
    // The highlight timer's callback: the row gets its normal colour again.
    void on_highlighting_ended(const FileName& name);

    // Brackets.
    void apply_begin_end_update(const std::function<void()>& update) override;
    void preserve_selection(const std::function<void()>& update) override;

    // Selection commands.
    void select_all() override;
    void select_all_files() override;
    void select_by_lowercase_extenison(const std::set<std::wstring>& extensions) override;
    void select_by_lowercase_name_without_extension(const std::set<std::wstring>& names) override;
    void select_file_if_in_list(const AbsolutePath& path);
    void set_selection_and_focus_if_in_list(const AbsolutePath& path) override;
    // Precondition: the path has a row.
    void set_selection_and_focus_to_file(const AbsolutePath& path);

    // Queries.
    std::vector<AbsolutePath> selected_files() const override;
    // The same, the entries' paths left to whoever uses them.
    PathList selected_paths() const;
    std::optional<AbsolutePath> focused_file() const override;
    AbsolutePath list_item_to_path(int row) const override;
    bool is_list_item_parent_directory(int row) const override;
    bool is_list_item_current_directory(int row) const override;
    bool is_absolute_path_in_list(const AbsolutePath& path) const;
    // The special rows for the parent and the current directory; an entry's row only
    // for a path inside the current directory.
    std::optional<unsigned> find_absolute_path_index_in_list(const AbsolutePath& path) const;
    std::optional<unsigned> find_file_index_in_list(const FileName& name) const;
    unsigned find_nearest_index_for_selection(const InitialFileInfo& entry) const;
    bool is_focused_item_visible() const;

    ui::IImageList& image_list();
    // After a fill: the entries of the rows in view, top first, whose icons the user
    // waits for before the others.
    std::function<void(std::vector<FileName>)> on_rows_in_view;
    void init_current_and_parent_items();
    unsigned first_entry_row() const { return first_entry_row_; }
    const FileListIndex& file_index() const { return file_index_; }

private:
    // The file groups a fill prepared on another thread is sorted by; the view comes
    // with each preparation.
    struct FillSettings {
        PriorityGroups priority_groups;
        std::uint64_t generation = 0;
        // The list's font, for the columns' widest cells; null: the list measures them.
        std::shared_ptr<const ui::CharWidths> char_widths;
    };
    struct Prepared;
    class StreamedFill;
    struct SortJob;
    // A sort on its way: the calls that would change the entries wait for it, in order.
    struct Ordering {
        std::uint64_t number;
        PresentationParameters view;
        std::shared_ptr<SortJob> job;
        std::vector<std::function<void()>> waiting;
        std::function<void()> done;
    };

    bool check_thread() const;
    // After the file groups changed (UI thread).
    void publish_fill_settings();
    std::vector<ColumnPtr> resolve_columns(const PresentationParameters& view) const;
    // The row's texts, each ended by a null, into `line`.
    static void pack_row(const InitialFileInfo& entry, const std::vector<ColumnPtr>& columns, ColumnTextCache& cache,
                         std::wstring& line);
    // The rows of the visible entries in display order. Each row's image is the place of
    // its entry's icon in `icons` (one place per bitmap), -1 without an icon: the image
    // list is the UI thread's.
    struct PackedRows {
        ui::PackedListRows rows;
        std::vector<IconBitmap> icons;
        // Per cell (the name, then each column), with `widths`; else empty.
        std::vector<ui::WidestCells> widest;
    };
    static PackedRows pack_visible_rows(const FileListIndex& index, const std::vector<ColumnPtr>& columns,
                                        const ui::CharWidths* widths = nullptr);
    int image_of(const InitialFileInfo& entry) { return image_of(entry.icon); }
    int image_of(const IconBitmap& icon);
    static bool is_large(const PresentationParameters& view) { return view.icon_size > 32; }
    void resolve_view_columns();
    void init_image_list(bool has_columns, bool large, unsigned size);
    void add_columns();
    // With the widest cells found while the rows were packed, else over every row.
    void autosize_columns(const std::vector<ui::WidestCells>& widest = {});
    int add_file_icon_to_list(const SharedBitmap& bitmap);
    // A named image of the embedded table in the image list; -1 when refused.
    int add_special_image(const std::wstring& name, bool fit_to_canvas);
    ui::ListRow create_list_item(const InitialFileInfo& entry);
    std::vector<std::wstring> column_texts(const FileParameters& parameters) const;
    void create_subitems(int row, const FileParameters& parameters);
    // Empties the index for the present view and file groups.
    void release_entries();
    void internal_update_file_list(const std::vector<InitialFileInfo>& entries);
    void append_visible_rows();
    // Rows of the visible entries in display order: each takes its icon's image.
    void append_rows(PackedRows packed);
    void delete_files_from_list(const std::vector<FileName>& names);
    void add_files_to_list(const std::vector<InitialFileInfo>& entries);
    void update_changed_files_in_list(const std::vector<ChangedFileInfo>& changes);
    void mark_item_as_changed(const FileName& name, ui::ListRow& row);
    void update_list_items_for_large_icon_view();
    void report_rows_in_view();
    // After the current message when a post is given (a fill's end), else now.
    void report_rows_in_view_later();
    // While a sort is on its way, keeps the call for after it (true).
    bool wait_for_ordering(std::function<void()> call);
    // Drops the sort on its way once its thread no longer reads the entries. `adopt`: its
    // order becomes the view's (a fill follows); `run_waiting`: the calls kept run now.
    void end_ordering(bool adopt, bool run_waiting);
    void ordering_done(std::uint64_t number, std::shared_ptr<Prepared> prepared);
    // The sort marks and widths of the column headers for the view's order.
    void show_order_in_headers();
    int header_width(const ColumnPtr& column) const;
    int current_directory_row() const { return current_directory_.is_root() ? 0 : 1; }
    int row_of(FileListIndex::MainPosition position) const;

    const ColumnsManager& columns_;
    FileListIndex file_index_;
    unsigned first_entry_row_ = 0;
    bool large_icons_;
    ui::IListView& list_view_;
    AbsolutePath current_directory_;
    PriorityGroups priority_groups_;
    PresentationParameters presentation_parameters_;
    // The view's columns resolved through the catalogue, in order, and its sort column.
    std::vector<ColumnPtr> view_columns_;
    ColumnPtr sort_column_;
    std::optional<int> pending_visible_row_;
    ListIconsCache icons_cache_;
    // The images of the embedded table, by name and the icon size they were fitted to
    // (0: not fitted).
    std::map<std::pair<std::wstring, unsigned>, SharedBitmap> special_bitmaps_;
    HighlightedFilesTimer highlighted_files_;
    mutable std::mutex fill_settings_mutex_;
    std::shared_ptr<const FillSettings> fill_settings_;
    std::shared_ptr<Prepared> prepared_;
    Post post_;
    std::unique_ptr<Ordering> ordering_;
    std::uint64_t orderings_ = 0;
    bool destroying_ = false;
    bool report_posted_ = false;
    bool report_wanted_ = false;
    int bracket_depth_ = 0;
    // The sorts' threads, joined once done (all of them by the destructor).
    std::vector<std::shared_ptr<SortJob>> sort_jobs_;
    // Expires with this object: calls posted from a sort's thread check it.
    std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
};

} // namespace zelk
