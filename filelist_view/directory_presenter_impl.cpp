/*
 * Shows one directory's entries in a list control and keeps the rows in step with a FileListIndex.
 * The rows are the special ".." (omitted at the root) and "." rows, followed by the index's
 * visible entries in main order, so the entry at main position p sits at row first_entry_row_ + p.
 * A fill can be sorted and packed on the listing thread through begin_fill_preparation and
 * StreamedFill, then handed over with use_prepared_fill. The next fill adopts it only while the
 * fill settings' generation and the view still match; otherwise it sorts the entries again.
 * change_order sorts a copy of the entries, at once or on a SortJob thread whose result is posted
 * back to ordering_done. While an ordering is pending, changes queue on it through
 * wait_for_ordering and run once it ends. Selection and focus follow paths across a refill through
 * preserve_selection, and rows in view are reported through on_rows_in_view after the update
 * bracket closes.
 */
#include "filelist_view/directory_presenter_impl.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <map>
#include <unordered_map>
#include <utility>

#include "core/argb_image.h"
#include "core/background_release.h"
#include "core/contract.h"
#include "core/string_helper.h"
#include "filelist/column_text_cache.h"
#include "filesystem/file_helper.h"
#include "toolkit/image_list.h"
#include "toolkit/timer.h"

namespace zelk {

namespace {

// The pictures of the ".." and "." rows as decoded from the resources, kept for every list of the
// process: decoding them cost each new list 20-40 ms under Wine. A few small images; they
// are only read (fitting one to a size makes another). UI thread only. Never destroyed:
// at exit GDI+ is shut down before the statics go.
SharedBitmap decoded_special_image(const std::wstring& name) {
    // Keyed by resource name. A hit returns the stored SharedBitmap without decoding again. Only
    // successful decodes are stored.
    static auto& decoded = *new std::map<std::wstring, SharedBitmap>;
    auto found = decoded.find(name);
    if (found == decoded.end()) {
        SharedBitmap bitmap = make_bitmap_from_resourcex(name);
        // Converted before storing, so every later reader of the map gets the 32-bit ARGB form.
        if (!bitmap.empty() && !is_argb(*bitmap))
            bitmap = convert_bitmap_to_32bpp(*bitmap);
        // A failed decode is reported each time it is asked for, as before.
        if (bitmap.empty())
            return bitmap;
        found = decoded.emplace(name, std::move(bitmap)).first;
    }
    return found->second;
}

// Copies every entry of the main index, in main order, including the invisible ones. Callers pass
// the copy to an index with other groups or another view so that the entries are sorted again.
std::vector<InitialFileInfo> entries_of(const FileListIndex& index) {
    return std::vector<InitialFileInfo>(index.main_index_begin(), index.main_index_end());
}

// Any value other than right or center falls through to left, including one outside the listed
// cases.
ui::ColumnAlignment to_toolkit(ColumnAlignment alignment) {
    switch (alignment) {
    case ColumnAlignment::right:
        return ui::ColumnAlignment::right;
    case ColumnAlignment::center:
        return ui::ColumnAlignment::center;
    case ColumnAlignment::left:
        break;
    }
    return ui::ColumnAlignment::left;
}

// The control learns a selection made row by row once, at the end.
struct UpdateBracket {
    // end_update runs in the destructor, so the bracket closes on every exit path, exceptions
    // included. Copying is deleted so that end_update cannot run twice for one begin_update.
    explicit UpdateBracket(ui::IListView& list) : list(list) { list.begin_update(); }
    ~UpdateBracket() { list.end_update(); }
    UpdateBracket(const UpdateBracket&) = delete;
    UpdateBracket& operator=(const UpdateBracket&) = delete;
    ui::IListView& list;
};

// The "up" and "current" images come in 16, 32, 48 and 64 pixels.
constexpr unsigned largest_special_image = 64;

// Both the constructor and change_view_mode refuse an icon size outside [min_icon_size,
// max_icon_size] as a precondition failure.
bool valid_icon_size(unsigned size) {
    return size >= min_icon_size && size <= max_icon_size;
}

// A Linux name whose bytes are not UTF-8 reads as U+FFFD, so another entry may read as the
// same name, as a case twin does (one row for both, operations on it refused): its row is
// marked in dark red.
Color row_colour(const InitialFileInfo& entry) {
    // Either sign of an ambiguous name wins over the colour that the attributes would give.
    if (entry.case_twin || entry.name.get_name().find(L'\uFFFD') != std::wstring::npos)
        return RGB(192, 0, 0);
    return file_color(entry.attributes);
}

} // namespace

// The result of a fill sorted away from the UI thread: the view it was sorted for, the fill
// settings generation it read, the filled index, and the rows packed from the index's visible
// entries. internal_update_file_list uses the rows as they are only while both the generation and
// the view still match.
struct DirectoryPresenterImpl::Prepared final : PreparedFill {
    Prepared(PresentationParameters view, std::uint64_t generation, FileListIndex index)
        : view(std::move(view)), generation(generation), index(std::move(index)) {}
    PresentationParameters view;
    std::uint64_t generation;
    FileListIndex index;
    PackedRows rows;
};

// The thread of one sort. It copies the entries first: until it has, the index must not change.
struct DirectoryPresenterImpl::SortJob {
    // The thread checks cancelled every 1024 entries in its copy loop, and again before it sorts
    // and before it posts. finished is set last, so change_order can join a finished thread
    // without blocking.
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};
    std::mutex mutex;
    std::condition_variable condition;
    // Guarded by mutex. It is set once the copy loop ends, whether the loop ran to the end or
    // stopped at a cancel, so a waiter never waits past the copy.
    bool entries_read = false;
    std::thread thread;

    // The flag is written under the lock and the waiters are woken after the lock is released.
    void set_entries_read() {
        {
            std::lock_guard lock(mutex);
            entries_read = true;
        }
        condition.notify_all();
    }
    // Stops the job and returns once it no longer reads the entries (a few entries later).
    void cancel_and_wait_for_entries() {
        // Set before waiting, so the copy loop stops at its next check, at most 1024 entries
        // later. After return the caller may change file_index_, whose entries the thread no
        // longer reads.
        cancelled = true;
        std::unique_lock lock(mutex);
        condition.wait(lock, [this] { return entries_read; });
    }
};

// publish_fill_settings runs before any fill can be prepared, so begin_fill_preparation and
// change_order always find fill_settings_ set. view_columns_ is resolved before the image list and
// the columns are set up, which read it.
DirectoryPresenterImpl::DirectoryPresenterImpl(ui::IListView& list_view, AbsolutePath path,
                                               PriorityGroups priority_groups, PresentationParameters view,
                                               const ColumnsManager& columns,
                                               std::unique_ptr<ui::ITimer> highlight_timer)
    : columns_(columns), file_index_(priority_groups, view, columns), large_icons_(is_large(view)),
      list_view_(list_view), current_directory_(std::move(path)), priority_groups_(std::move(priority_groups)),
      presentation_parameters_(std::move(view)),
      highlighted_files_([this](const FileName& name) { on_highlighting_ended(name); }, std::move(highlight_timer)) {
    check_thread();
    ZELK_PRECONDITION(valid_icon_size(presentation_parameters_.icon_size));
    resolve_view_columns();
    publish_fill_settings();
    // The control learns its first rows at once: each count it is told costs a layout.
    const UpdateBracket bracket(list_view_);
    init_image_list(!view_columns_.empty(), large_icons_, presentation_parameters_.icon_size);
    if (!view_columns_.empty())
        add_columns();
    init_current_and_parent_items();
}

// destroying_ is set first so that end_ordering skips the pending ordering's done callback. Every
// sort thread is joined, finished or not, because each one captures this.
DirectoryPresenterImpl::~DirectoryPresenterImpl() {
    destroying_ = true;
    end_ordering(false, false);
    for (const auto& job : sort_jobs_)
        job->thread.join();
    // A closed list's entries go as an emptied index's do.
    release_in_background(std::move(file_index_));
}

// The result is whether the caller is on the list control's owner thread. Methods that change the
// list return early when it is false.
bool DirectoryPresenterImpl::check_thread() const {
    return ZELK_PRECONDITION(list_view_.is_owner_thread());
}

// Columns that the manager does not return are skipped, so the result can be shorter than
// view.columns. Element i of the result is list column i + 1, because list column 0 holds the
// name.
std::vector<ColumnPtr> DirectoryPresenterImpl::resolve_columns(const PresentationParameters& view) const {
    std::vector<ColumnPtr> columns;
    for (const ColumnId id : view.columns)
        if (auto column = columns_.get_column(static_cast<ColumnsManager::Column>(id)))
            columns.push_back(std::move(column));
    return columns;
}

// The generation starts at 1 and grows by one each publish, under the lock that readers take. A
// fill prepared before a publish carries the older number and is sorted again when used. The
// character widths are read here on the UI thread, and the sorting threads use this snapshot.
void DirectoryPresenterImpl::publish_fill_settings() {
    std::lock_guard lock(fill_settings_mutex_);
    const std::uint64_t generation = fill_settings_ ? fill_settings_->generation + 1 : 1;
    fill_settings_ =
        std::make_shared<const FillSettings>(FillSettings{priority_groups_, generation, list_view_.char_widths()});
}

// Collects entries in batches while the listing runs, inserting each one into the prepared index.
// finish packs the rows and gives up the result. After finish, prepared_ is null, so any later add
// or finish fails its precondition.
class DirectoryPresenterImpl::StreamedFill final : public FillPreparation {
public:
    StreamedFill(std::shared_ptr<Prepared> prepared, std::vector<ColumnPtr> columns,
                 std::shared_ptr<const ui::CharWidths> char_widths)
        : prepared_(std::move(prepared)), columns_(std::move(columns)), char_widths_(std::move(char_widths)) {}

    void add(std::vector<InitialFileInfo>& entries) override {
        if (!ZELK_PRECONDITION(prepared_))
            return;
        // One at a time costs more than a sort of all, but the listing is still running.
        for (InitialFileInfo& entry : entries)
            prepared_->index.insert(std::move(entry));
        // The entries were moved into the index, so the caller's vector is emptied for its next
        // batch.
        entries.clear();
    }
    std::shared_ptr<PreparedFill> finish() override {
        if (!ZELK_PRECONDITION(prepared_))
            return nullptr;
        // Passing the snapshot's widths makes the packing also gather each column's widest cells,
        // which the fill uses to size the columns.
        prepared_->rows = pack_visible_rows(prepared_->index, columns_, char_widths_.get());
        return std::exchange(prepared_, nullptr);
    }

private:
    std::shared_ptr<Prepared> prepared_;
    std::vector<ColumnPtr> columns_;
    std::shared_ptr<const ui::CharWidths> char_widths_;
};

// The settings are copied under the lock. The generation stamped on Prepared is what
// internal_update_file_list later compares with the current one.
std::unique_ptr<FillPreparation> DirectoryPresenterImpl::begin_fill_preparation(
    const PresentationParameters& view) const {
    // Sorted and written for the view the entries were made for, which may not be shown
    // yet: the entries of another view lack the parts its columns read.
    std::shared_ptr<const FillSettings> settings;
    {
        std::lock_guard lock(fill_settings_mutex_);
        settings = fill_settings_;
    }
    return std::make_unique<StreamedFill>(
        std::make_shared<Prepared>(view, settings->generation, FileListIndex(settings->priority_groups, view, columns_)),
        resolve_columns(view), settings->char_widths);
}

// A PreparedFill of any other type casts to null, so the next fill sorts the entries it is given.
// Only one prepared fill is held at a time, and a newer one replaces it.
void DirectoryPresenterImpl::use_prepared_fill(std::shared_ptr<PreparedFill> prepared) {
    if (check_thread())
        prepared_ = std::dynamic_pointer_cast<Prepared>(std::move(prepared));
}

// sort_column_ is null when the view names no sort column or the manager has none for it. The
// header code then shows no sort mark.
void DirectoryPresenterImpl::resolve_view_columns() {
    view_columns_ = resolve_columns(presentation_parameters_);
    sort_column_ = presentation_parameters_.sort_column
                       ? columns_.get_column(static_cast<ColumnsManager::Column>(*presentation_parameters_.sort_column))
                       : nullptr;
}

ui::IImageList& DirectoryPresenterImpl::image_list() {
    return list_view_.image_list(large_icons_ ? ui::ImageListKind::large : ui::ImageListKind::small);
}

// image_list() reads large_icons_, not the large argument. Both callers set large_icons_ to match
// before this call.
void DirectoryPresenterImpl::init_image_list(bool has_columns, bool large, unsigned size) {
    list_view_.remove_all_rows();
    list_view_.image_list(large ? ui::ImageListKind::large : ui::ImageListKind::small).configure(size);
    // The toolkit falls back to LargeIcon where the control refuses Tile.
    if (has_columns)
        list_view_.set_view(large ? ui::ListViewMode::tile : ui::ListViewMode::details);
    else
        list_view_.set_view(large ? ui::ListViewMode::large_icon : ui::ListViewMode::list);
    icons_cache_.reset(image_list());
}

// List column 0 holds the names, with no header image. Each view column follows at index i + 1.
// The sort column's header shows image 0 when ascending and image 1 when descending; these are the
// sort marks that init_current_and_parent_items adds first.
void DirectoryPresenterImpl::add_columns() {
    list_view_.add_column(ui::ListColumn{L"", ui::column_fit_content, -1, ui::ColumnAlignment::center});
    for (const auto& column : view_columns_) {
        int image = -1;
        if (sort_column_ && sort_column_ == column)
            image = presentation_parameters_.ascending_column_sorting ? 0 : 1;
        list_view_.add_column(ui::ListColumn{column->get_list_title(), header_width(column), image,
                                             to_toolkit(column->get_alignment())});
    }
}

// Columns that don't use the header width let the control fit the column to its header. Otherwise
// the width is floor(1.2 × title width), plus icon_size + 10 for the sort column. For example, a
// 50-pixel title in a sorted column with 16-pixel icons gives 26 + 60 = 86.
int DirectoryPresenterImpl::header_width(const ColumnPtr& column) const {
    if (!column->is_using_header_width())
        return ui::column_fit_header;
    // The sort column's header shows the mark beside its title.
    const bool sorted = sort_column_ && sort_column_ == column;
    const int extra = sorted ? static_cast<int>(presentation_parameters_.icon_size) + 10 : 0;
    return extra + static_cast<int>(std::floor(1.2 * list_view_.text_width(column->get_list_title())));
}

// Updates the marks and the header-based widths in place, so the columns need not be rebuilt after
// a reorder. It stops at the control's column count, which may be smaller than the number of view
// columns.
void DirectoryPresenterImpl::show_order_in_headers() {
    for (std::size_t i = 0; i < view_columns_.size(); ++i) {
        const int index = static_cast<int>(i) + 1;
        if (index >= list_view_.column_count())
            break;
        const ColumnPtr& column = view_columns_[i];
        const bool sorted = sort_column_ && sort_column_ == column;
        list_view_.set_column_header_image(index,
                                           sorted ? (presentation_parameters_.ascending_column_sorting ? 0 : 1) : -1);
        if (column->is_using_header_width())
            list_view_.set_column_width(index, header_width(column));
    }
}

// widest has one slot per list column: slot 0 for the names and slot k for list column k. An empty
// vector, as from a refill without prepared rows, makes each column a plain fit.
void DirectoryPresenterImpl::autosize_columns(const std::vector<ui::WidestCells>& widest) {
    if (list_view_.column_count() < 1)
        return;
    // The widest cells were found among the entries' rows: the special rows' cells join them.
    // The font's table is read once (a few milliseconds each time under Wine).
    std::shared_ptr<const ui::CharWidths> widths;
    if (!widest.empty())
        widths = list_view_.char_widths();
    // When a column has no gathered cells, or no widths were read, the control sizes it alone.
    // Otherwise the special rows' texts are added to a copy of the gathered cells before the width
    // is set.
    const auto fit = [&](int column, int width) {
        const auto cell = static_cast<std::size_t>(column);
        if (cell >= widest.size()) {
            list_view_.set_column_width(column, width);
            return;
        }
        if (!widths) {
            list_view_.set_column_width(column, width);
            return;
        }
        ui::WidestCells cells = widest[cell];
        for (int row = 0; row < static_cast<int>(first_entry_row_) && row < list_view_.row_count(); ++row) {
            if (column == 0)
                cells.add(list_view_.row_text(row), *widths);
            else if (column < list_view_.subitem_count(row))
                cells.add(list_view_.subitem_text(row, column), *widths);
        }
        list_view_.set_column_width(column, width, cells);
    };
    // The name column fits its content. The other columns fit their header, except those that use
    // the header width, which keep the width set from their title.
    fit(0, ui::column_fit_content);
    for (std::size_t i = 0; i < view_columns_.size(); ++i) {
        const int index = static_cast<int>(i) + 1;
        if (index < list_view_.column_count() && !view_columns_[i]->is_using_header_width())
            fit(index, ui::column_fit_header);
    }
}

// A failure of the image table is thrown as ui::InvalidOperation. Each caller catches it and uses
// -1, meaning no image.
int DirectoryPresenterImpl::add_file_icon_to_list(const SharedBitmap& bitmap) {
    if (!ZELK_PRECONDITION(!bitmap.empty()))
        return -1;
    // Only image lists before Windows 5.1 needed the transparency removed: never here.
    return icons_cache_.add_icon_to_list(bitmap);
}

// Keyed by name and by the icon size for fitted images, or 0 for unfitted ones. The sort marks
// therefore survive a change of size, while change_view_mode drops fitted images of other sizes. A
// failed decode is stored as empty here too, and returns -1 each time it is asked for.
int DirectoryPresenterImpl::add_special_image(const std::wstring& name, bool fit_to_canvas) {
    // Every fill adds these again, and decoding one costs milliseconds: each is made once.
    const auto key = std::make_pair(name, fit_to_canvas ? presentation_parameters_.icon_size : 0u);
    auto made = special_bitmaps_.find(key);
    if (made == special_bitmaps_.end()) {
        SharedBitmap bitmap = decoded_special_image(name);
        // With 96-pixel icons, "up64" is a square 64-pixel image under 96, so it is scaled up to
        // 96. With 48-pixel icons, only its canvas is enlarged if it is smaller than 48.
        const unsigned size = presentation_parameters_.icon_size;
        // The largest drawn image is 64 pixels: above it, scaled to the icons' size.
        if (!bitmap.empty() && fit_to_canvas && bitmap->GetWidth() == bitmap->GetHeight() &&
            bitmap->GetWidth() < size && size > largest_special_image)
            bitmap = expand_bitmap(*bitmap, size);
        else if (!bitmap.empty() && fit_to_canvas)
            bitmap = expand_canvas_if_small(bitmap, size);
        made = special_bitmaps_.emplace(key, std::move(bitmap)).first;
    }
    const SharedBitmap& bitmap = made->second;
    if (bitmap.empty())
        return -1; // reported by the image table
    try {
        return add_file_icon_to_list(bitmap);
    } catch (const ui::InvalidOperation&) {
        return -1;
    }
}

// The empty index is built with the current groups and view, so later inserts sort by them.
void DirectoryPresenterImpl::release_entries() {
    // Freed on another thread: at 100,000 entries their strings take tens of milliseconds.
    release_in_background(
        std::exchange(file_index_, FileListIndex(priority_groups_, presentation_parameters_, columns_)));
}

// Leaves the list with only the special rows. first_entry_row_ ends at 1 at the root, with only
// ".", and at 2 elsewhere. Row 0 is selected and focused. The icon cache is cleared before the
// sort marks are added, so they are the first images of each refill.
void DirectoryPresenterImpl::init_current_and_parent_items() {
    check_thread();
    list_view_.remove_all_rows();
    icons_cache_.clear();
    release_entries();
    first_entry_row_ = 0;

    const unsigned size = presentation_parameters_.icon_size;
    // Images 0 and 1: the column headers' sort marks.
    add_special_image(size > 16 ? L"ascending32" : L"ascending", false);
    add_special_image(size > 16 ? L"descending32" : L"descending", false);

    // For example, with 96-pixel icons the name is "up64"; with 32-pixel icons it is "up32".
    const std::wstring special_size = std::to_wstring(std::min(size, largest_special_image));
    if (!current_directory_.is_root()) {
        const int image = add_special_image(L"up" + special_size, true);
        list_view_.insert_row(list_view_.row_count(),
                              ui::ListRow{parent_directory_row_text, image, default_file_color(), {}});
        ++first_entry_row_;
    }
    const int image = add_special_image(L"current" + special_size, true);
    list_view_.insert_row(list_view_.row_count(),
                          ui::ListRow{current_directory_row_text, image, default_file_color(), {}});
    ++first_entry_row_;

    list_view_.clear_selection();
    list_view_.set_selected(0, true);
    list_view_.set_focused(0);
}

// One text per view column, in their order. Text k becomes the subitem of list column k + 1.
std::vector<std::wstring> DirectoryPresenterImpl::column_texts(const FileParameters& parameters) const {
    std::vector<std::wstring> texts;
    texts.reserve(view_columns_.size());
    for (const auto& column : view_columns_)
        texts.push_back(column->to_string(parameters));
    return texts;
}

// Each non-empty bitmap goes through the icon cache. An empty bitmap fails the precondition and
// gets no image.
int DirectoryPresenterImpl::image_of(const IconBitmap& icon) {
    if (!ZELK_PRECONDITION(!icon.empty()))
        return -1;
    try {
        return add_file_icon_to_list(icon);
    } catch (const ui::InvalidOperation&) {
        return -1;
    }
}

ui::ListRow DirectoryPresenterImpl::create_list_item(const InitialFileInfo& entry) {
    ui::ListRow row;
    row.text = entry.name.get_name();
    row.colour = row_colour(entry);
    row.subitems = column_texts(entry.parameters);
    row.image = image_of(entry);
    return row;
}

void DirectoryPresenterImpl::create_subitems(int row, const FileParameters& parameters) {
    const auto texts = column_texts(parameters);
    for (std::size_t k = 0; k < texts.size(); ++k)
        list_view_.set_subitem_text(row, static_cast<int>(k) + 1, texts[k]);
}

// For example, away from the root (first_entry_row_ 2), the entry at main position 3 is on row 5.
// This holds only for visible entries, which come first in main order.
int DirectoryPresenterImpl::row_of(FileListIndex::MainPosition position) const {
    return static_cast<int>(first_entry_row_ + file_index_.main_index(position));
}

// For example, name "a.txt" with column texts "3 KB" and "file" gives "a.txt\0" "3 KB\0" "file\0".
// pack_visible_rows splits the line on these terminators.
void DirectoryPresenterImpl::pack_row(const InitialFileInfo& entry, const std::vector<ColumnPtr>& columns,
                                      ColumnTextCache& cache, std::wstring& line) {
    // Made in a buffer that serves every row, then added to the rows' one block of texts.
    line.assign(entry.name.get_name()).push_back(L'\0');
    for (const auto& column : columns) {
        column->append_text(line, entry.parameters, cache);
        line.push_back(L'\0');
    }
}

// Packs only the leading run of visible entries and stops at the first invisible one. Icons are
// shared by bitmap pointer: each row holds its icon's place in packed.icons, which append_rows
// later turns into image list indices. When widths are given, widest gets one slot for the names
// and one per column.
DirectoryPresenterImpl::PackedRows DirectoryPresenterImpl::pack_visible_rows(const FileListIndex& index,
                                                                           const std::vector<ColumnPtr>& columns,
                                                                           const ui::CharWidths* widths) {
    PackedRows packed;
    packed.rows.reserve(index.visible_count());
    ColumnTextCache cache;
    std::wstring line;
    // Most entries share the icon of their kind.
    std::unordered_map<const void*, int> places;
    if (widths)
        packed.widest.resize(columns.size() + 1);
    // The visible entries come first.
    for (auto it = index.main_index_begin(); it != index.main_index_end() && index.is_visible(*it); ++it) {
        pack_row(*it, columns, cache, line);
        if (widths) {
            std::size_t start = 0;
            // The line holds exactly one terminator per slot, so each find succeeds and slot k
            // reads text k.
            for (ui::WidestCells& cells : packed.widest) {
                const std::size_t end = line.find(L'\0', start);
                cells.add(std::wstring_view(line).substr(start, end - start), *widths);
                start = end + 1;
            }
        }
        int image = -1;
        if (!it->icon.empty()) {
            // For example, three folders that share one icon pointer add one entry to packed.icons
            // at place 0, and all three rows hold place 0.
            const auto [place, added] = places.try_emplace(it->icon.pointer(), static_cast<int>(packed.icons.size()));
            if (added)
                packed.icons.push_back(it->icon);
            image = place->second;
        }
        packed.rows.add(line, image, row_colour(*it));
    }
    return packed;
}

void DirectoryPresenterImpl::append_visible_rows() {
    append_rows(pack_visible_rows(file_index_, view_columns_));
}

// Each distinct icon is added to the image list once. Every row's place is then replaced by that
// icon's image index, and the rows are inserted after those already present, which are the special
// rows.
void DirectoryPresenterImpl::append_rows(PackedRows packed) {
    std::vector<int> images;
    images.reserve(packed.icons.size());
    for (const IconBitmap& icon : packed.icons)
        images.push_back(image_of(icon));
    for (std::size_t row = 0; row < packed.rows.size(); ++row) {
        const int place = packed.rows.image(row);
        packed.rows.set_image(row, place >= 0 ? images[static_cast<std::size_t>(place)] : image_of(IconBitmap()));
    }
    list_view_.insert_packed_rows(list_view_.row_count(), std::move(packed.rows));
}

// A prepared fill is taken whether or not it is used, so it serves one fill at most. Only the
// fresh case keeps the gathered widest cells; the other cases size the columns without them.
void DirectoryPresenterImpl::internal_update_file_list(const std::vector<InitialFileInfo>& entries) {
    highlighted_files_.clear();
    init_current_and_parent_items();
    auto prepared = std::exchange(prepared_, nullptr);
    bool fresh = false;
    if (prepared) {
        std::lock_guard lock(fill_settings_mutex_);
        fresh = prepared->generation == fill_settings_->generation;
    }
    // A fill sorted for another view lacks the parts its columns read, so a view mismatch counts
    // as stale too.
    fresh = fresh && prepared->view == presentation_parameters_;
    std::vector<ui::WidestCells> widest;
    if (fresh) {
        // Sorted and written on the thread that listed: only the images are left.
        file_index_ = std::move(prepared->index);
        widest = std::move(prepared->rows.widest);
        append_rows(std::move(prepared->rows));
    } else if (prepared) {
        // The file groups changed meanwhile: the prepared entries are sorted again.
        file_index_.insert_all(entries_of(prepared->index));
        append_visible_rows();
    } else {
        // Reached only when nothing was prepared. In the stale case the prepared entries are used
        // and entries is ignored.
        file_index_.insert_all(std::vector<InitialFileInfo>(entries.begin(), entries.end()));
        append_visible_rows();
    }
    if (prepared)
        release_in_background(std::move(prepared));
    autosize_columns(widest);
    report_rows_in_view_later();
}

void DirectoryPresenterImpl::update_file_list(const std::vector<InitialFileInfo>& entries) {
    if (!check_thread())
        return;
    // Adopting a pending order's view first makes the index built during the refill sort by that
    // order.
    end_ordering(true, true);
    internal_update_file_list(entries);
}

void DirectoryPresenterImpl::refresh_file_list(const std::vector<InitialFileInfo>& entries) {
    if (!check_thread())
        return;
    end_ordering(true, true);
    internal_update_file_list(entries);
}

void DirectoryPresenterImpl::change_directory(const AbsolutePath& directory, const AbsolutePath& file_to_select,
                                              const std::vector<InitialFileInfo>& entries) {
    if (!check_thread())
        return;
    end_ordering(true, true);
    // Set before the fill, so the special rows match the new directory: there is no ".." row at
    // the root.
    current_directory_ = directory;
    internal_update_file_list(entries);
    if (is_absolute_path_in_list(file_to_select))
        set_selection_and_focus_to_file(file_to_select);
}

void DirectoryPresenterImpl::change_view_mode(const PresentationParameters& view,
                                              const std::vector<InitialFileInfo>& entries) {
    if (!check_thread() || !ZELK_PRECONDITION(valid_icon_size(view.icon_size)))
        return;
    // The pending order's view is not adopted because the new view replaces it, but the calls
    // waiting on it still run.
    end_ordering(false, true);
    presentation_parameters_ = view;
    // Done after presentation_parameters_ is set, so the emptied index sorts by the new view.
    release_entries();
    resolve_view_columns();
    large_icons_ = is_large(view);
    icons_cache_.clear();
    // Images fitted to a size no longer shown are made again if it comes back.
    std::erase_if(special_bitmaps_,
                  [&](const auto& made) { return made.first.second != 0 && made.first.second != view.icon_size; });
    init_image_list(!view_columns_.empty(), large_icons_, view.icon_size);
    init_current_and_parent_items();
    list_view_.remove_all_columns();
    if (!view_columns_.empty())
        add_columns();
    internal_update_file_list(entries);
}

// Small indexes, or presenters with no post_, are sorted and applied at once through
// ordering_done. Otherwise a SortJob thread sorts a copy and posts the result. done runs when this
// ordering ends, whether it is applied, cancelled or replaced, unless the presenter is being
// destroyed.
void DirectoryPresenterImpl::change_order(const PresentationParameters& view, std::function<void()> done) {
    if (!check_thread())
        return;
    // A sort on its way gives way; what waits for it waits for this one (the index did not
    // change meanwhile).
    std::vector<std::function<void()>> waiting;
    if (ordering_) {
        waiting = std::exchange(ordering_->waiting, {});
        // The ordering being replaced has its waiting list emptied first, so its done callback
        // runs but its queued calls do not run twice.
        end_ordering(false, false);
    }
    // Only finished threads are joined here. Unfinished ones stay in sort_jobs_ until a later call
    // or the destructor joins them.
    std::erase_if(sort_jobs_, [](const std::shared_ptr<SortJob>& job) {
        if (!job->finished)
            return false;
        job->thread.join();
        return true;
    });
    std::shared_ptr<const FillSettings> settings;
    {
        std::lock_guard lock(fill_settings_mutex_);
        settings = fill_settings_;
    }
    // The number identifies this ordering. ordering_done ignores results that carry any other
    // number.
    const std::uint64_t number = ++orderings_;
    ordering_ = std::make_unique<Ordering>(Ordering{number, view, nullptr, std::move(waiting), std::move(done)});
    FileListIndex index(settings->priority_groups, view, columns_);
    auto columns = resolve_columns(view);
    if (!post_ || file_index_.size() < sorted_at_once) {
        auto prepared = std::make_shared<Prepared>(view, settings->generation, std::move(index));
        prepared->index.insert_all(entries_of(file_index_));
        prepared->rows = pack_visible_rows(prepared->index, columns, settings->char_widths.get());
        ordering_done(number, prepared);
        return;
    }
    // The thread reads the entries where they are: nothing changes them until it has copied
    // them (changes wait for the sorted rows; a fill first stops the thread).
    std::vector<const InitialFileInfo*> entries;
    entries.reserve(file_index_.size());
    for (auto it = file_index_.main_index_begin(); it != file_index_.main_index_end(); ++it)
        entries.push_back(&*it);
    auto job = std::make_shared<SortJob>();
    ordering_->job = job;
    // Captures pointers into file_index_, not copies. end_ordering waits for the copy loop before
    // any caller changes the index.
    job->thread = std::thread([this, job, number, view, settings, entries = std::move(entries),
                               index = std::move(index), columns = std::move(columns), post = post_,
                               alive = std::weak_ptr<const int>(alive_)]() mutable {
        std::vector<InitialFileInfo> copies;
        copies.reserve(entries.size());
        constexpr std::size_t checked_every = 1024;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (i % checked_every == 0 && job->cancelled)
                break;
            copies.push_back(*entries[i]);
        }
        job->set_entries_read();
        std::shared_ptr<Prepared> prepared;
        try {
            if (!job->cancelled) {
                prepared = std::make_shared<Prepared>(view, settings->generation, std::move(index));
                prepared->index.insert_all(std::move(copies));
                prepared->rows = pack_visible_rows(prepared->index, columns, settings->char_widths.get());
            }
        } catch (...) {
            // Out of memory: the rows keep their order (null tells it).
            prepared = nullptr;
        }
        // A cancelled job posts nothing. The posted call checks alive, so it does nothing once the
        // presenter has gone.
        if (!job->cancelled)
            post([this, alive, number, prepared = std::move(prepared)]() mutable {
                if (alive.lock())
                    ordering_done(number, std::move(prepared));
            });
        job->finished = true;
    });
    sort_jobs_.push_back(std::move(job));
}

// Returns true and queues the call while an ordering is pending, so the caller returns and runs
// again after it. Both end_ordering and ordering_done clear ordering_ before running the queue, so
// a queued call goes through on its second run.
bool DirectoryPresenterImpl::wait_for_ordering(std::function<void()> call) {
    if (!ordering_)
        return false;
    ordering_->waiting.push_back(std::move(call));
    return true;
}

// ordering_ is moved out first, so calls re-entered from waiting or done see no ordering. With
// adopt, only the view and the headers take the pending order; the rows keep their order until the
// caller's refill.
void DirectoryPresenterImpl::end_ordering(bool adopt, bool run_waiting) {
    if (!ordering_)
        return;
    const auto ordering = std::move(ordering_);
    if (ordering->job)
        ordering->job->cancel_and_wait_for_entries();
    if (adopt && ordering->view != presentation_parameters_) {
        presentation_parameters_ = ordering->view;
        resolve_view_columns();
        show_order_in_headers();
    }
    if (run_waiting)
        for (const auto& call : ordering->waiting)
            call();
    if (ordering->done && !destroying_)
        ordering->done();
}

// Results of an ordering that was replaced or ended are dropped by number. All of the work runs
// inside one update bracket, and preserve_selection carries the selection and focus into the new
// order.
void DirectoryPresenterImpl::ordering_done(std::uint64_t number, std::shared_ptr<Prepared> prepared) {
    if (!ordering_ || ordering_->number != number)
        return;
    if (!prepared) {
        apply_begin_end_update([&] { end_ordering(false, true); });
        return;
    }
    const auto ordering = std::move(ordering_);
    apply_begin_end_update([&] {
        preserve_selection([&] {
            // The special rows keep what they show (the "." row's sums come once a listing).
            std::vector<ui::ListRow> special;
            for (int row = 0; row < static_cast<int>(first_entry_row_) && row < list_view_.row_count(); ++row) {
                ui::ListRow kept{list_view_.row_text(row), list_view_.row_image(row), list_view_.row_colour(row), {}};
                for (int k = 1; k < list_view_.subitem_count(row); ++k)
                    kept.subitems.push_back(list_view_.subitem_text(row, k));
                special.push_back(std::move(kept));
            }
            presentation_parameters_ = ordering->view;
            resolve_view_columns();
            show_order_in_headers();
            list_view_.remove_all_rows();
            for (const auto& row : special)
                list_view_.insert_row(list_view_.row_count(), row);
            release_in_background(std::exchange(file_index_, std::move(prepared->index)));
            auto widest = std::move(prepared->rows.widest);
            append_rows(std::move(prepared->rows));
            // Highlighted files get their colours again, because the rebuilt rows were made with
            // their normal colours.
            highlighted_files_.for_each([&](const FileName& name, bool is_new) {
                if (const auto row = find_file_index_in_list(name))
                    list_view_.set_row_colour(static_cast<int>(*row), is_new ? new_file_colour : changed_file_colour);
            });
            autosize_columns(widest);
        });
        // Run after the rows are replaced, so the queued changes apply to the new order, and still
        // inside the bracket.
        for (const auto& call : ordering->waiting)
            call();
    });
    release_in_background(std::move(prepared));
    report_rows_in_view_later();
    if (ordering->done)
        ordering->done();
}

// publish_fill_settings bumps the generation, so a fill prepared with the old groups is sorted
// again when used.
void DirectoryPresenterImpl::update_priorities(const PriorityGroups& groups) {
    if (!check_thread())
        return;
    end_ordering(true, true);
    priority_groups_ = groups;
    publish_fill_settings();
    FileListIndex index(priority_groups_, presentation_parameters_, columns_);
    // Read before init_current_and_parent_items, which releases file_index_.
    index.insert_all(entries_of(file_index_));
    // No summary follows this fill: the "." row keeps the values it shows.
    std::vector<std::wstring> current_values;
    const int dot = current_directory_row();
    if (dot < list_view_.row_count())
        for (int k = 1; k < list_view_.subitem_count(dot); ++k)
            current_values.push_back(list_view_.subitem_text(dot, k));

    highlighted_files_.clear();
    init_current_and_parent_items();
    for (std::size_t k = 0; k < current_values.size(); ++k)
        list_view_.set_subitem_text(dot, static_cast<int>(k) + 1, current_values[k]);
    // The re-sorted index replaces the emptied one, and its visible entries are appended after the
    // special rows.
    file_index_ = std::move(index);
    append_visible_rows();
    report_rows_in_view_later();
}

// Writes the "." row's column texts only when the view has columns. The columns are re-fitted only
// while the list holds just the special rows.
void DirectoryPresenterImpl::update_current_directory_parameters(const FileParameters& parameters) {
    if (!check_thread())
        return;
    if (!view_columns_.empty())
        create_subitems(current_directory_row(), parameters);
    if (list_view_.row_count() == static_cast<int>(first_entry_row_))
        autosize_columns();
}

// While an ordering is pending, the whole change is queued as one call. Otherwise deletions,
// additions and changes are applied in that order.
void DirectoryPresenterImpl::change_file_list(const std::vector<FileName>& deleted,
                                              const std::vector<InitialFileInfo>& added,
                                              const std::vector<ChangedFileInfo>& changed) {
    if (!check_thread() ||
        wait_for_ordering([this, deleted, added, changed] { change_file_list(deleted, added, changed); }))
        return;
    delete_files_from_list(deleted);
    add_files_to_list(added);
    update_changed_files_in_list(changed);
}

// The row is looked up before the index entry is erased, because find_file_index_in_list reads the
// index.
void DirectoryPresenterImpl::delete_files_from_list(const std::vector<FileName>& names) {
    for (const auto& name : names) {
        if (const auto row = find_file_index_in_list(name)) {
            list_view_.remove_row(static_cast<int>(*row));
            highlighted_files_.erase(name);
        }
        file_index_.erase(name);
    }
}

// An entry whose name is already indexed fails the check and is skipped. An entry that is not
// visible is indexed but gets no row. The icon views are rearranged once for the batch.
void DirectoryPresenterImpl::add_files_to_list(const std::vector<InitialFileInfo>& entries) {
    for (const auto& entry : entries) {
        const auto [position, inserted] = file_index_.insert(entry);
        if (!ZELK_CHECK(inserted))
            continue;
        if (!file_index_.is_visible(*position))
            continue;
        auto row = create_list_item(entry);
        row.colour = new_file_colour;
        highlighted_files_.mark_new(entry.name);
        list_view_.insert_row(row_of(position), row);
    }
    if (!entries.empty())
        update_list_items_for_large_icon_view();
}

// Each changed entry is removed and inserted again, so it moves to its new sorted place. Its
// visibility can change with new attributes: a hidden entry loses its highlight, and an entry that
// becomes visible gets a row.
void DirectoryPresenterImpl::update_changed_files_in_list(const std::vector<ChangedFileInfo>& changes) {
    bool became_visible = false;
    for (const auto& change : changes) {
        if (const auto row = find_file_index_in_list(change.name))
            list_view_.remove_row(static_cast<int>(*row));
        const auto found = file_index_.find_by_name(change.name);
        if (!ZELK_CHECK(found != file_index_.name_index_end()))
            continue;
        // Copied before the erase, which invalidates found.
        InitialFileInfo entry = *found;
        entry.parameters = change.parameters;
        if (change.attributes)
            entry.attributes = *change.attributes;
        const bool was_visible = file_index_.is_visible(*found);
        const bool visible = file_index_.is_visible(entry);
        file_index_.erase(found);
        if (was_visible && !visible)
            highlighted_files_.erase(change.name);
        became_visible = became_visible || (!was_visible && visible);
        const auto [position, inserted] = file_index_.insert(entry);
        if (!ZELK_CHECK(inserted) || !visible)
            continue;
        auto row = create_list_item(entry);
        mark_item_as_changed(entry.name, row);
        list_view_.insert_row(row_of(position), row);
    }
    if (became_visible)
        update_list_items_for_large_icon_view();
}

// A changed file that is still highlighted as new keeps the new colour and is not marked as
// changed.
void DirectoryPresenterImpl::mark_item_as_changed(const FileName& name, ui::ListRow& row) {
    if (highlighted_files_.is_new(name)) {
        // A new file stays new and keeps its remaining time.
        row.colour = new_file_colour;
        return;
    }
    row.colour = changed_file_colour;
    highlighted_files_.mark_changed(name);
}

// Only the icon and tile layouts need this; the other modes lay their rows out in order anyway.
void DirectoryPresenterImpl::update_list_items_for_large_icon_view() {
    const auto mode = list_view_.view();
    // The control lays the icons out in row order again; taking every row out and
    // back in would drop the selection and cancel an in-place edit.
    if (mode == ui::ListViewMode::large_icon || mode == ui::ListViewMode::tile)
        list_view_.rearrange_in_row_order();
}

// Without post_ the report is made at once. Inside a bracket, report_wanted_ makes
// apply_begin_end_update call this again when the outermost bracket ends. report_posted_ keeps at
// most one report posted at a time.
void DirectoryPresenterImpl::report_rows_in_view_later() {
    if (!on_rows_in_view)
        return;
    // Once the fill's bracket has ended: the control lays out the rows then, and asking
    // for their places inside the fill would lay them out in it (tens of milliseconds).
    if (!post_)
        return report_rows_in_view();
    // Posted at the bracket's end, behind what the control posts at its end.
    if (bracket_depth_ > 0) {
        report_wanted_ = true;
        return;
    }
    if (std::exchange(report_posted_, true))
        return;
    post_([this, alive = std::weak_ptr<const int>(alive_)] {
        if (!alive.lock())
            return;
        report_posted_ = false;
        report_rows_in_view();
    });
}

void DirectoryPresenterImpl::report_rows_in_view() {
    if (!on_rows_in_view)
        return;
    // The rows are laid out in their order, so those in view are one stretch: the rows
    // before it lie above or left of the view, those after it below or right of it (list
    // layout fills columns). Both ends are found by halving, a few dozen rows asked for
    // their place whatever the layout (asking row by row costs Wine most of a millisecond
    // a row in list layout). In the icon views the top row is always 0, so a list scrolled
    // far down looks at a bounded stretch of rows before it. A list not laid out yet (a tab
    // still opening) will show its top rows.
    constexpr int most_rows_looked_at = 4096;
    constexpr int rows_of_a_tall_view = 128;
    const RECT client = list_view_.client_rect();
    const bool laid_out = client.right > client.left && client.bottom > client.top;
    const int count = list_view_.row_count();
    // Searching starts no higher than the first entry row, so the special rows are never reported.
    const int first = std::max(list_view_.top_index(), static_cast<int>(first_entry_row_));
    int from = first;
    int to = std::min(count, first + rows_of_a_tall_view);
    if (laid_out) {
        // The first row in [low, high) for which `is` holds; it holds for every row after it.
        const auto first_where = [](int low, int high, const auto& is) {
            while (low < high) {
                const int middle = low + (high - low) / 2;
                if (is(middle))
                    high = middle;
                else
                    low = middle + 1;
            }
            return low;
        };
        // For example, with 1000 rows and first row 2, both searches look at rows [2, 1000). With
        // 100,000 rows they look at rows [2, 4098).
        const int last = std::min(count, first + most_rows_looked_at);
        // from is the first row whose bottom is below the view's top and whose right is past its
        // left. to is the first row from there that starts below or right of the view.
        from = first_where(first, last, [&](int row) {
            const RECT bounds = list_view_.row_bounds(row);
            return bounds.bottom > client.top && bounds.right > client.left;
        });
        to = first_where(from, last, [&](int row) {
            const RECT bounds = list_view_.row_bounds(row);
            return bounds.top >= client.bottom || bounds.left >= client.right;
        });
    }
    std::vector<FileName> names;
    const auto name_of = [&](int row) {
        return file_index_.main_by_index(static_cast<unsigned>(row) - first_entry_row_)->name;
    };
    for (int row = from; row < to; ++row)
        names.push_back(name_of(row));
    // And a few rows below, which a scroll bar or a wider column coming later brings into view.
    const int more = std::min(count, to + std::max(8, static_cast<int>(names.size()) / 4));
    for (int row = to; laid_out && !names.empty() && row < more; ++row)
        names.push_back(name_of(row));
    if (!names.empty())
        on_rows_in_view(std::move(names));
}

// A shown row's selection, focus and colour are read before it is removed and restored at its new
// place. An entry without a row is re-sorted in the index only. If the focus was in view,
// pending_visible_row_ lets the next apply_begin_end_update scroll it back into view.
void DirectoryPresenterImpl::update_file_parameters(const std::vector<ChangedFileInfo>& changes) {
    if (!check_thread() || wait_for_ordering([this, changes] { update_file_parameters(changes); }))
        return;
    const bool focus_was_visible = is_focused_item_visible();
    for (const auto& change : changes) {
        const auto row = find_file_index_in_list(change.name);
        bool selected = false;
        bool focused = false;
        COLORREF colour = 0;
        if (row) {
            const int index = static_cast<int>(*row);
            selected = list_view_.is_selected(index);
            focused = list_view_.focused_row() == index;
            colour = list_view_.row_colour(index);
            list_view_.remove_row(index);
        }
        const auto found = file_index_.find_by_name(change.name);
        if (found == file_index_.name_index_end()) {
            ZELK_CHECK(!row);
            continue;
        }
        InitialFileInfo entry = *found;
        entry.parameters.update(change.parameters);
        file_index_.erase(found);
        const auto [position, inserted] = file_index_.insert(entry);
        if (!ZELK_CHECK(inserted) || !row)
            continue;
        auto item = create_list_item(entry);
        item.colour = colour; // a running highlight keeps its colour
        const int index = row_of(position);
        list_view_.insert_row(index, item);
        list_view_.set_selected(index, selected);
        if (focused)
            list_view_.set_focused(index);
    }
    if (const auto focused = list_view_.focused_row(); focused && focus_was_visible)
        pending_visible_row_ = *focused;
}

void DirectoryPresenterImpl::update_file_icons(const std::vector<FileIcon>& icons) {
    if (!check_thread() || wait_for_ordering([this, icons] { update_file_icons(icons); }))
        return;
    // Erase then insert makes the last icon given for a name the one kept.
    std::set<FileIcon, CompareFileIcon> latest;
    for (const auto& icon : icons) {
        latest.erase(icon);
        latest.insert(icon);
    }
    std::vector<int> rows;
    std::vector<SharedBitmap> bitmaps;
    for (const auto& icon : latest) {
        const auto found = file_index_.find_by_name(icon.name);
        // Unknown names, empty icons and icons equal to the current one are skipped. The index
        // takes the new icon even when the entry has no row.
        if (found == file_index_.name_index_end() || icon.icon.empty())
            continue;
        if (!found->icon.empty() && bitmaps_equal(*found->icon, *icon.icon))
            continue;
        InitialFileInfo entry = *found;
        entry.icon = icon.icon;
        if (!ZELK_CHECK(file_index_.replace_by_name(found, entry)))
            continue;
        if (const auto row = find_file_index_in_list(icon.name)) {
            rows.push_back(static_cast<int>(*row));
            bitmaps.push_back(icon.icon);
        }
    }
    if (!ZELK_CHECK(rows.size() == bitmaps.size()) || bitmaps.empty())
        return;
    std::vector<std::int32_t> indices;
    try {
        // All the new bitmaps are added in one call. Their indices are matched to the rows by
        // position.
        indices = icons_cache_.add_icons_to_list(bitmaps);
    } catch (const ui::InvalidOperation&) {
        return; // the rows keep their old images
    }
    // The control repaints the changed rows in view once, after the batch.
    for (std::size_t i = 0; i < rows.size() && i < indices.size(); ++i)
        list_view_.set_row_image(rows[i], indices[i]);
}

// Called when a highlight's time is up. It restores the row's normal colour and is queued while an
// ordering is pending.
void DirectoryPresenterImpl::on_highlighting_ended(const FileName& name) {
    if (!check_thread() || wait_for_ordering([this, name] { on_highlighting_ended(name); }))
        return;
    const auto row = find_file_index_in_list(name);
    const auto found = file_index_.find_by_name(name);
    if (!ZELK_CHECK(row.has_value()) || !ZELK_CHECK(found != file_index_.name_index_end()))
        return;
    list_view_.set_row_colour(static_cast<int>(*row), row_colour(*found));
}

// Entries that are not visible have no row, so they give nullopt like unknown names.
std::optional<unsigned> DirectoryPresenterImpl::find_file_index_in_list(const FileName& name) const {
    const auto found = file_index_.find_by_name(name);
    if (found == file_index_.name_index_end() || !file_index_.is_visible(*found))
        return std::nullopt;
    return static_cast<unsigned>(row_of(file_index_.project_name_to_main(found)));
}

// Selection, focus and queries.

void DirectoryPresenterImpl::apply_begin_end_update(const std::function<void()>& update) {
    // bracket_depth_ counts nested brackets for report_rows_in_view_later. If update throws, the
    // bracket is closed and the pending scroll dropped before the exception is rethrown. After a
    // normal end, the pending row is scrolled into view if it is still in range, and a deferred
    // report is made once the outermost bracket ends.
    if (!check_thread() || !ZELK_PRECONDITION(static_cast<bool>(update)))
        return;
    list_view_.begin_update();
    ++bracket_depth_;
    try {
        update();
    } catch (...) {
        --bracket_depth_;
        list_view_.end_update();
        pending_visible_row_.reset();
        throw;
    }
    --bracket_depth_;
    list_view_.end_update();
    if (const auto row = std::exchange(pending_visible_row_, std::nullopt); row && *row < list_view_.row_count())
        list_view_.ensure_visible(*row);
    if (bracket_depth_ == 0 && std::exchange(report_wanted_, false))
        report_rows_in_view_later();
}

// Selection and focus are captured as paths, plus a copy of the focused entry, before update runs.
// Afterwards the focus goes to the same path, else to the same name, else to the nearest place in
// the new order. That nearest row is also selected if nothing else is.
void DirectoryPresenterImpl::preserve_selection(const std::function<void()>& update) {
    if (!check_thread())
        return;
    const auto selected = selected_files();
    const auto focused_path = focused_file();
    const bool focus_was_visible = is_focused_item_visible();
    const auto focused_row = list_view_.focused_row();
    bool focus_on_special_row = false;
    std::optional<InitialFileInfo> focused_entry;
    if (focused_row) {
        focus_on_special_row = *focused_row < static_cast<int>(first_entry_row_);
        if (!focus_on_special_row) {
            const auto position = file_index_.main_by_index(static_cast<unsigned>(*focused_row) - first_entry_row_);
            if (position != file_index_.main_index_end())
                focused_entry = *position;
        }
    }

    update();

    list_view_.clear_selection();
    for (const auto& path : selected)
        select_file_if_in_list(path);
    if (!focused_row || !focused_path)
        return;
    std::optional<unsigned> target = find_absolute_path_index_in_list(*focused_path);
    if (!target) {
        if (!ZELK_CHECK(!focus_on_special_row) || !focused_entry)
            return;
        target = find_file_index_in_list(focused_entry->name);
        if (!target) {
            target = find_nearest_index_for_selection(*focused_entry);
            if (list_view_.selected_rows().empty())
                list_view_.set_selected(static_cast<int>(*target), true);
        }
    }
    list_view_.set_focused(static_cast<int>(*target));
    if (focus_was_visible)
        pending_visible_row_ = static_cast<int>(*target);
}

// The first entry at or after entry in the new order. Past the end it gives the last row, or 0 for
// an empty list.
unsigned DirectoryPresenterImpl::find_nearest_index_for_selection(const InitialFileInfo& entry) const {
    const auto position = file_index_.main_lower_bound(entry);
    if (position != file_index_.main_index_end())
        return static_cast<unsigned>(row_of(position));
    return static_cast<unsigned>(std::max(list_view_.row_count() - 1, 0));
}

// The row counts as visible only if it overlaps the client area. A row that merely touches an edge
// does not count.
bool DirectoryPresenterImpl::is_focused_item_visible() const {
    const auto focused = list_view_.focused_row();
    if (!focused)
        return false;
    const RECT bounds = list_view_.row_bounds(*focused);
    const RECT client = list_view_.client_rect();
    return bounds.left < client.right && client.left < bounds.right && bounds.top < client.bottom &&
           client.top < bounds.bottom;
}

// Selects the entry rows only, never the special rows, and focuses the first selected row.
void DirectoryPresenterImpl::select_all() {
    if (!check_thread())
        return;
    const UpdateBracket bracket(list_view_);
    list_view_.clear_selection();
    for (int row = static_cast<int>(first_entry_row_); row < list_view_.row_count(); ++row)
        list_view_.set_selected(row, true);
    if (const auto rows = list_view_.selected_rows(); !rows.empty())
        list_view_.set_focused(rows.front());
}

void DirectoryPresenterImpl::select_all_files() {
    if (!check_thread())
        return;
    const UpdateBracket bracket(list_view_);
    list_view_.clear_selection();
    int row = static_cast<int>(first_entry_row_);
    // Invisible entries come last in main order and have no row, so the counter tracks list rows.
    // Directories are skipped but still counted.
    for (auto it = file_index_.main_index_begin(); it != file_index_.main_index_end(); ++it) {
        if (!file_index_.is_visible(*it))
            continue;
        if (!it->attributes.is_directory())
            list_view_.set_selected(row, true);
        ++row;
    }
    if (const auto rows = list_view_.selected_rows(); !rows.empty())
        list_view_.set_focused(rows.front());
}

// Adds to the current selection without clearing it. Names are read from the rows and their
// extensions lowercased, so the set must hold lowercase extensions. Rows whose text is not a valid
// entry name are skipped.
void DirectoryPresenterImpl::select_by_lowercase_extenison(const std::set<std::wstring>& extensions) {
    if (!check_thread())
        return;
    const UpdateBracket bracket(list_view_);
    for (int row = static_cast<int>(first_entry_row_); row < list_view_.row_count(); ++row) {
        const std::wstring text = list_view_.row_text(row);
        if (FileName::is_valid_entry_name(text) &&
            extensions.contains(lower_string(FileName::entry_name(text).get_extension())))
            list_view_.set_selected(row, true);
    }
}

// Like the extension selection, but it compares the lowercased name without its extension.
void DirectoryPresenterImpl::select_by_lowercase_name_without_extension(const std::set<std::wstring>& names) {
    if (!check_thread())
        return;
    const UpdateBracket bracket(list_view_);
    for (int row = static_cast<int>(first_entry_row_); row < list_view_.row_count(); ++row) {
        const std::wstring text = list_view_.row_text(row);
        if (FileName::is_valid_entry_name(text) &&
            names.contains(lower_string(FileName::entry_name(text).get_name_without_extension())))
            list_view_.set_selected(row, true);
    }
}

void DirectoryPresenterImpl::select_file_if_in_list(const AbsolutePath& path) {
    if (const auto row = find_absolute_path_index_in_list(path))
        list_view_.set_selected(static_cast<int>(*row), true);
}

// Queued during an ordering so that the row is looked up in the new order.
void DirectoryPresenterImpl::set_selection_and_focus_if_in_list(const AbsolutePath& path) {
    // An entry a change adds is selected once it is in.
    if (!check_thread() || wait_for_ordering([this, path] { set_selection_and_focus_if_in_list(path); }))
        return;
    if (is_absolute_path_in_list(path))
        set_selection_and_focus_to_file(path);
}

// The path must have a row. The selection is replaced by that row, which is also focused and
// scrolled into view by the next bracket.
void DirectoryPresenterImpl::set_selection_and_focus_to_file(const AbsolutePath& path) {
    const auto row = find_absolute_path_index_in_list(path);
    if (!ZELK_PRECONDITION(row.has_value()))
        return;
    const int index = static_cast<int>(*row);
    list_view_.clear_selection();
    list_view_.set_selected(index, true);
    list_view_.set_focused(index);
    pending_visible_row_ = index;
}

// For current directory /a/b: /a gives row 0, /a/b gives the "." row, /a/b/c gives c's row, and
// /x/c gives none.
std::optional<unsigned> DirectoryPresenterImpl::find_absolute_path_index_in_list(const AbsolutePath& path) const {
    if (!current_directory_.is_root() && current_directory_.get_directory() == path)
        return 0u;
    if (current_directory_ == path)
        return static_cast<unsigned>(current_directory_row());
    // Only a path inside this directory can have an entry row: a same-named entry
    // elsewhere must not take the cursor.
    if (!path.is_root() && path.get_directory() == current_directory_)
        return find_file_index_in_list(path.get_file_name());
    return std::nullopt;
}

bool DirectoryPresenterImpl::is_absolute_path_in_list(const AbsolutePath& path) const {
    return find_absolute_path_index_in_list(path).has_value();
}

// At the root, row 0 is "." and maps to the current directory. Elsewhere, row 0 ".." maps to the
// parent and row 1 "." to the current directory. Other rows map to the name shown.
AbsolutePath DirectoryPresenterImpl::list_item_to_path(int row) const {
    check_thread();
    if (row == 0)
        return current_directory_.is_root() ? current_directory_ : current_directory_.get_directory();
    if (row == 1 && !current_directory_.is_root())
        return current_directory_;
    // Rows show listed names, which may hold characters a typed name may not.
    return current_directory_.combine(FileName::entry_name(list_view_.row_text(row)));
}

bool DirectoryPresenterImpl::is_list_item_parent_directory(int row) const {
    check_thread();
    return row == 0 && !current_directory_.is_root();
}

bool DirectoryPresenterImpl::is_list_item_current_directory(int row) const {
    check_thread();
    return row == current_directory_row();
}

std::optional<AbsolutePath> DirectoryPresenterImpl::focused_file() const {
    if (!check_thread())
        return std::nullopt;
    const auto row = list_view_.focused_row();
    if (!row)
        return std::nullopt;
    return list_item_to_path(*row);
}

// The leading special rows become full paths, and the remaining rows become names under the
// current directory. The first pass sums name lengths plus one each: for example, "a" and "bc"
// reserve 5 characters.
PathList DirectoryPresenterImpl::selected_paths() const {
    if (!check_thread())
        return {};
    const std::vector<int> rows = list_view_.selected_rows();
    // The rows of the parent and the current directory come first (list_item_to_path).
    std::vector<AbsolutePath> special;
    auto row = rows.begin();
    for (; row != rows.end() && (*row == 0 || (*row == 1 && !current_directory_.is_root())); ++row)
        special.push_back(list_item_to_path(*row));
    PathList paths(std::move(special), current_directory_);
    // Measured first: the buffer grows once, not by doubling (fresh memory is slow under Wine).
    const std::span<const int> named(row, rows.end());
    std::size_t characters = 0;
    list_view_.for_each_row_text(named, [&](std::wstring_view name) { characters += name.size() + 1; });
    paths.reserve_names(characters);
    list_view_.for_each_row_text(named, [&](std::wstring_view name) { paths.add_name(name); });
    return paths;
}

// Unlike selected_paths, this gives one full path per selected row, including the special rows.
std::vector<AbsolutePath> DirectoryPresenterImpl::selected_files() const {
    std::vector<AbsolutePath> paths;
    if (!check_thread())
        return paths;
    for (const int row : list_view_.selected_rows())
        paths.push_back(list_item_to_path(row));
    return paths;
}

} // namespace zelk
