#include "search/search_feed_model.h"

#include "core/ui_strings.h"
#include "filelist/locale_format.h"
#include "filelist/local_date_time.h"
#include "filelist/time_formatter.h"
#include "filesystem/file_helper.h"
#include "search/file_name_mask.h"
#include "search/find_file_data_filter.h"
#include "toolkit/image_list.h"

namespace zelk {

SearchFeedModel::SearchFeedModel(ISearchEngine& engine, ui::IListView& list, const UIStrings& strings,
                                 IResultIcons* icons)
    : engine_(engine),
      list_(list),
      icons_(icons),
      strings_(strings),
      columns_(list),
      images_cache_(list.image_list(ui::ImageListKind::small)),
      attributes_names_(strings) {}

std::optional<SearchField> SearchFeedModel::start_stop(const SearchInput& input) {
    if (search_started_) {
        stop_search();
        return std::nullopt;
    }
    const auto locations = parse_search_locations(input.locations);
    if (!locations || locations->empty())
        return SearchField::locations;
    if (!FileNameMask::is_valid(input.masks))
        return SearchField::masks;
    if (!FindFileDataFilter(strings_, input.filter).is_valid())
        return SearchField::filter;

    // The previous search has ended (its completion was handled), but hits it queued
    // may still wait for the delayed retrieval: drop them before the list is cleared,
    // so none of them is shown under the new search's directory.
    engine_.stop_search();
    engine_.discard_results();
    waiting_.clear();
    waiting_first_ = 0;
    made_ = {};
    made_icons_.clear();
    scroll_pending_ = false;

    clear_results_list();
    // Until the search ends only the rows in view get their icons.
    if (icons_)
        icons_->hold_rows_out_of_view(true);
    if (locations->size() == 1 && locations->front().index() == 0)
        active_search_directory_ = std::get<0>(locations->front());

    const auto contains = [&](const std::wstring& word) { return input.filter.find(word) != std::wstring::npos; };
    columns_.add_column(name_column, L"", true);
    columns_.add_column(size_column, strings_.size(), contains(strings_.size()));
    columns_.add_column(attributes_column, strings_.attributes(), contains(strings_.attributes()));
    columns_.add_column(modified_column, strings_.modified(), contains(strings_.modified()));
    columns_.add_column(accessed_column, strings_.accessed(), contains(strings_.accessed()));
    columns_.add_column(created_column, strings_.created(), contains(strings_.created()));
    columns_.add_column(context_column, strings_.context(), !input.text.empty());

    search_started_ = true;
    engine_.start_search(*locations, input.recursive, input.text, SearchFilter(strings_, input.masks, input.filter));
    return std::nullopt;
}

void SearchFeedModel::stop_search() { engine_.stop_search(); }

bool SearchFeedModel::on_file_ready() {
    const bool quick = make_rows();
    if (made_.empty())
        return !waiting_.empty();
    // The list grows once the hits taken are all made, or when many wait made: each
    // growth draws the control's scroll bars again (tens of milliseconds under Wine)
    // whatever the number of rows. A long making leaves the growth to the next call.
    if (!waiting_.empty() && made_.size() < rows_per_growth)
        return true;
    if (!quick)
        return true;
    grow();
    return !waiting_.empty();
}

bool SearchFeedModel::make_rows_ahead() {
    if (made_.size() >= rows_per_growth)
        return false;
    make_rows();
    return !waiting_.empty() && made_.size() < rows_per_growth;
}

bool SearchFeedModel::make_rows() {
    // Whole batches are kept as they came: moving each hit once more would cost a
    // few milliseconds per thousand under Wine.
    for (auto& files : engine_.retrieve_file_batches())
        if (!files.empty())
            waiting_.push_back(std::move(files));
    if (waiting_.empty())
        return true;
    const std::size_t most = std::max<std::size_t>(search_started_ ? rows_per_batch : rows_per_batch_after_end, 1);
    const auto budget = search_started_ ? row_time_budget : row_time_budget_after_end;
    const auto start = std::chrono::steady_clock::now();
    // The rows' texts cost a few microseconds each, many more on a busy machine: the
    // budget keeps the call short then.
    const auto deadline = start + budget;
    const int first_row = list_.row_count() + static_cast<int>(made_.size());
    std::size_t made = 0;
    bool in_time = true;
    while (made < most && !waiting_.empty() && in_time) {
        auto& batch = waiting_.front();
        const std::size_t end = std::min(batch.size(), waiting_first_ + (most - made));
        for (; waiting_first_ < end && in_time; ++waiting_first_, ++made) {
            if (made % 256 == 255)
                in_time = std::chrono::steady_clock::now() < deadline;
            auto& file = batch[waiting_first_];
            fill_row(file, row_);
            // The row's cells into one buffer used again: a string less a row.
            cells_.assign(row_.text).push_back(L'\0');
            for (const auto& subitem : row_.subitems)
                cells_.append(subitem).push_back(L'\0');
            made_.add(cells_, row_.image, row_.colour);
            // The path goes on to the icon thread, which frees it there.
            if (file.icon.empty() && icons_)
                made_icons_.push_back(ResultIconRequest{first_row + static_cast<int>(made), std::move(file.path),
                                                        file.data.attributes});
        }
        if (waiting_first_ == batch.size()) {
            waiting_.pop_front();
            waiting_first_ = 0;
        }
    }
    return std::chrono::steady_clock::now() - start <= budget / 2;
}

void SearchFeedModel::grow() {
    const int first_row = list_.row_count();
    // Widths first: a column change repaints the rows in view at once, before the new
    // ones are there (an empty view on the first batch). Later the scroll after the
    // batch repaints the whole view anyway: no paint of its own then.
    if (columns_.grown()) {
        if (first_row > 0)
            list_.begin_update();
        columns_.force_auto_resize();
        if (first_row > 0)
            list_.end_update();
    }
    // One count change of the owner-data control, which repaints only new rows in
    // view: no bracket (ending one costs the scroll bars again and a whole repaint).
    list_.insert_packed_rows(first_row, std::exchange(made_, {}));
    if (icons_)
        icons_->request(std::exchange(made_icons_, {}));
    // The first rows stand at the top and are painted on their own; from the next
    // batch on the list scrolls (a scroll repaints the view at once, under Wine the
    // first time at several times the cost of a later one).
    scroll_pending_ = scroll_pending_ || first_row > 0;
}

void SearchFeedModel::follow_last_row() {
    // A selection made by the user stops the following.
    if (std::exchange(scroll_pending_, false) && list_.selected_rows().empty() && list_.row_count() > 0)
        list_.ensure_visible(list_.row_count() - 1);
    // While a search runs the window asks on its own clock: the view moves on at every
    // growth, and icons made for rows that scroll past are work for nothing.
    if (!search_started_)
        prefer_rows_in_view();
}

void SearchFeedModel::on_icons_ready() {
    if (!icons_)
        return;
    for (const auto& [row, icon] : icons_->retrieve()) {
        if (row >= list_.row_count())
            continue;
        try {
            list_.set_row_image(row, images_cache_.add_icon_to_list(icon));
        } catch (const ui::InvalidOperation&) {
        }
    }
    if (!search_started_)
        prefer_rows_in_view();
}

void SearchFeedModel::prefer_rows_in_view() {
    if (!icons_ || list_.row_count() == 0)
        return;
    const int top = list_.top_index();
    const RECT client = list_.client_rect();
    const RECT first = list_.row_bounds(top);
    const int row_height = std::max(1, static_cast<int>(first.bottom - first.top));
    icons_->prefer(top, (client.bottom - client.top) / row_height + 1);
}

SearchProgress SearchFeedModel::take_progress() { return combine_progress(engine_.retrieve_search_progress()); }

bool SearchFeedModel::on_search_completed() {
    if (!search_started_)
        return false;
    columns_.force_auto_resize();
    search_started_ = false;
    if (icons_)
        icons_->hold_rows_out_of_view(false);
    return true;
}

void SearchFeedModel::clear_results_list() {
    list_.begin_update();
    list_.remove_all_rows();
    columns_.clear();
    list_.end_update();
    images_cache_.clear();
    if (icons_)
        icons_->clear();
    active_search_directory_.reset();
}

void SearchFeedModel::name_text(const AbsolutePath& path, std::wstring& text) const {
    // A hit outside the directory (reached through a link, say) keeps its full path.
    if (!active_search_directory_ || !path.is_parent(*active_search_directory_)) {
        text = path.get_path();
        return;
    }
    if (active_search_directory_->is_root()) {
        text = path.get_relative_path(*active_search_directory_).get_path();
        return;
    }
    // Below a directory: what follows its text and a backslash.
    text.assign(path.get_path(), active_search_directory_->get_path().size() + 1);
}

void SearchFeedModel::add_found_file(const FoundFile& file) { list_.insert_row(list_.row_count(), make_row(file)); }

ui::ListRow SearchFeedModel::make_row(const FoundFile& file) {
    ui::ListRow row;
    fill_row(file, row);
    return row;
}

void SearchFeedModel::fill_row(const FoundFile& file, ui::ListRow& row) {
    row.image = -1;
    row.subitems.clear();
    if (file.icon) {
        try {
            row.image = images_cache_.add_icon_to_list(file.icon);
        } catch (const ui::InvalidOperation&) {
            row.image = -1;
        }
    }
    row.colour = file_color(file.data.attributes);
    // The name column shows first in every search: its text is made in place.
    row.text.clear();
    if (columns_.is_enabled(name_column)) {
        name_text(file.path, row.text);
        columns_.add_to_item(row, name_column, row.text);
    }
    if (columns_.is_enabled(size_column))
        columns_.add_to_item(row, size_column, format_number_n0(file.data.size));
    if (columns_.is_enabled(attributes_column))
        columns_.add_to_item(row, attributes_column, attributes_names_.names_list(file.data.attributes));
    if (columns_.is_enabled(modified_column))
        columns_.add_to_item(row, modified_column, format_time(file.data.last_write_time));
    if (columns_.is_enabled(accessed_column))
        columns_.add_to_item(row, accessed_column, format_time(file.data.last_access_time));
    if (columns_.is_enabled(created_column))
        columns_.add_to_item(row, created_column, format_time(file.data.creation_time));
    if (columns_.is_enabled(context_column))
        columns_.add_to_item(row, context_column, file.context);
}

std::optional<AbsolutePath> SearchFeedModel::row_path(int row) const {
    const std::wstring text = list_.row_text(row);
    // A full path stands for itself; anything else lies below the active directory.
    if (AbsolutePath::is_valid(text))
        return AbsolutePath(text);
    if (active_search_directory_ && RelativePath::is_valid(text))
        return active_search_directory_->combine(RelativePath(text));
    return std::nullopt;
}

std::vector<AbsolutePath> SearchFeedModel::selected_files() const {
    std::vector<AbsolutePath> paths;
    for (const int row : list_.selected_rows())
        if (auto path = row_path(row))
            paths.push_back(std::move(*path));
    return paths;
}

std::optional<AbsolutePath> SearchFeedModel::focused_file() const {
    const auto row = list_.focused_row();
    return row ? row_path(*row) : std::nullopt;
}

std::wstring SearchFeedModel::format_time(std::uint64_t file_time) const {
    const auto local = try_local_time_from_file_time(file_time);
    if (!local)
        return {};
    return time_to_string(local, true, strings_.today(), strings_.yesterday());
}

std::wstring SearchFeedModel::append_filter(std::wstring& filter, const std::wstring& condition, wchar_t connector) {
    const std::wstring appended =
        filter.empty() ? condition : std::wstring(L" ") + connector + L" " + condition;
    filter += appended;
    return appended;
}

} // namespace zelk
