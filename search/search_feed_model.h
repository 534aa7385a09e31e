#pragma once

// Lives on the UI thread.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/absolute_path.h"
#include "filelist_view/list_icons_cache.h"
#include "filesystem/file_attributes_names.h"
#include "search/search_controller.h"
#include "search/search_icon_loader.h"
#include "toolkit/dynamic_columns.h"
#include "toolkit/list_view.h"

namespace zelk {

class UIStrings;

// What the search window asks of the search engine: the controller in the program, a
// script in tests. Every call comes from the UI thread.
class ISearchEngine {
public:
    virtual ~ISearchEngine() = default;
    virtual void start_search(const std::vector<SearchLocation>& locations, bool recursive, const std::wstring& text,
                              const SearchFilter& filter) = 0;
    // Returns once the search thread has ended.
    virtual void stop_search() = 0;
    // Drops every hit and progress record still queued.
    virtual void discard_results() = 0;
    virtual std::vector<FoundFile> retrieve_files() = 0;
    // The same in the batches they were queued in; by default one batch.
    virtual std::vector<std::vector<FoundFile>> retrieve_file_batches() {
        std::vector<std::vector<FoundFile>> batches;
        if (auto files = retrieve_files(); !files.empty())
            batches.push_back(std::move(files));
        return batches;
    }
    virtual std::vector<SearchProgress> retrieve_search_progress() = 0;
};

// The search window's fields as the user typed them.
struct SearchInput {
    std::wstring locations;
    std::wstring masks;
    bool recursive = true;
    std::wstring filter;
    std::wstring text;
};

// The field that kept a search from starting.
enum class SearchField { locations, masks, filter };

// Ids of the result columns.
enum ResultColumn : int {
    name_column = 0,
    size_column,
    attributes_column,
    modified_column,
    accessed_column,
    created_column,
    context_column,
};

// The search window without the window: starts and stops searches, turns found files
// into result rows and reads paths back from them.
class SearchFeedModel {
public:
    // `icons`: where hits without an icon get theirs, after their rows went in.
    SearchFeedModel(ISearchEngine& engine, ui::IListView& list, const UIStrings& strings,
                    IResultIcons* icons = nullptr);
    SearchFeedModel(const SearchFeedModel&) = delete;
    SearchFeedModel& operator=(const SearchFeedModel&) = delete;

    // Stops a running search (the completion then ends it), or checks the input and
    // starts a new one. Returns the field that is not valid (nothing starts then).
    std::optional<SearchField> start_stop(const SearchInput& input);
    // A search was started and its completion has not been handled yet.
    bool search_started() const { return search_started_; }
    // Waits until the search thread has ended.
    void stop_search();

    // Hits queued since the last call are made into rows, at most rows_per_batch of
    // them at once, which go into the list together once every hit taken is made (or
    // rows_per_growth wait made); returns true when some are still waiting (call again
    // after a pause, so that the window never stays busy for long).
    bool on_file_ready();
    // The most rows one on_file_ready makes, and about the longest it spends making
    // them (the first rows always go in).
    std::size_t rows_per_batch = 6000;
    std::chrono::milliseconds row_time_budget{20};
    // The same once the search has ended: the user waits for the last rows then.
    std::size_t rows_per_batch_after_end = 50000;
    std::chrono::milliseconds row_time_budget_after_end{40};
    // The most rows made ahead of the list.
    std::size_t rows_per_growth = 50000;
    // Makes rows of the hits queued as on_file_ready does, within its budget, but leaves
    // them out of the list until the next on_file_ready; returns true when hits still
    // wait to be made and fewer than rows_per_growth rows wait made.
    bool make_rows_ahead();
    // Shows the last row after rows went in, unless the user selected something, and
    // once the search has ended asks for the icons of the rows then in view. Apart from
    // on_file_ready: the scroll repaints the view at once (and the window may take input
    // between the two).
    void follow_last_row();
    // The icons made since the last call go into their rows; once the search has ended
    // the rows in view are served first from now on.
    void on_icons_ready();
    // The icons of the rows now in view are made first (and alone while a search runs):
    // called by the window on a clock while a search runs (a scroll by the user is followed
    // too), after each growth and icon batch once it has ended.
    void prefer_rows_in_view();
    // Every progress record queued since the last call, merged.
    SearchProgress take_progress();
    // True when this ended a started search.
    bool on_search_completed();

    void clear_results_list();
    void add_found_file(const FoundFile& file);
    // The row of one hit, with its image added to the list's images.
    ui::ListRow make_row(const FoundFile& file);

    // The paths of the selected rows, in list order.
    std::vector<AbsolutePath> selected_files() const;
    std::optional<AbsolutePath> focused_file() const;
    const std::optional<AbsolutePath>& active_search_directory() const { return active_search_directory_; }

    // A local date and time with "Today" and "Yesterday"; empty for a time that cannot
    // be shown.
    std::wstring format_time(std::uint64_t file_time) const;
    // Appends the condition to the filter text, after " & " or " | " when the text is
    // not empty; returns what it appended.
    static std::wstring append_filter(std::wstring& filter, const std::wstring& condition, wchar_t connector);

private:
    std::optional<AbsolutePath> row_path(int row) const;
    void name_text(const AbsolutePath& path, std::wstring& text) const;
    // The row of one hit into `row`, whose buffers are used again.
    void fill_row(const FoundFile& file, ui::ListRow& row);
    // Takes the hits queued and makes rows of them within the budget: true when done
    // within half of it.
    bool make_rows();
    // The rows made go into the list as one growth.
    void grow();

    ISearchEngine& engine_;
    ui::IListView& list_;
    IResultIcons* icons_;
    const UIStrings& strings_;
    ui::DynamicColumns columns_;
    ListIconsCache images_cache_;
    FileAttributesNames attributes_names_;
    std::optional<AbsolutePath> active_search_directory_;
    // Hits taken from the engine but not shown yet: whole retrievals, the first one
    // shown up to waiting_first_.
    std::deque<std::vector<FoundFile>> waiting_;
    std::size_t waiting_first_ = 0;
    // Rows made but not yet in the list, and their icon requests.
    ui::PackedListRows made_;
    std::vector<ResultIconRequest> made_icons_;
    ui::ListRow row_;
    std::wstring cells_;
    bool scroll_pending_ = false;
    bool search_started_ = false;
};

} // namespace zelk
