#pragma once

#include <atomic>
#include <compare>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "core/absolute_path.h"
#include "core/bitmap_helper.h"
#include "filelist/completed_tasks.h"
#include "filesystem/find_file_data.h"
#include "search/file_name_mask.h"
#include "search/find_file_data_filter.h"
#include "shell/item_id_list.h"

namespace zelk {

class SystemError;
class UIStrings;

// One place to search: a file-system path (index 0) or a shell folder's absolute list (1).
using SearchLocation = std::variant<AbsolutePath, ItemIdList>;

// The name mask and the filter expression an entry must pass. Copyable; copies share
// the compiled forms.
struct SearchFilter {
    FileNameMask mask;
    FindFileDataFilter filter;

    SearchFilter(const UIStrings& strings, std::wstring mask_text, std::wstring filter_text)
        : mask(std::move(mask_text)), filter(strings, std::move(filter_text)) {}
    SearchFilter(FileNameMask m, FindFileDataFilter f) : mask(std::move(m)), filter(std::move(f)) {}

    // The mask on the entry's name, then (only if that holds) the filter on the entry.
    bool match(const FindFileData& data) const { return mask.match(data.name) && filter.match(data); }
};

// One hit, its 16-pixel icon with overlays already made on the search thread.
struct FoundFile {
    AbsolutePath path;
    SharedBitmap icon;
    FindFileData data;
    std::wstring context;   // the text-search hit context; empty without a text sample
};

// One differential progress record: what became known or done since the previous one (the
// engine sends at most one every 50 ms). The consumer merges them with combine_progress.
struct SearchProgress {
    std::vector<AbsolutePath> new_directories;         // became known, will or could be visited
    std::vector<AbsolutePath> new_files;               // queued for a text check
    std::vector<AbsolutePath> processed_directories;   // taken off the pending set
    std::vector<AbsolutePath> processed_files;         // text check ended (hit, miss or failure)
};

// Each list is the concatenation of that list of every record, in the given order.
SearchProgress combine_progress(const std::vector<SearchProgress>& records);

// Locations separated by "|", each trimmed: an absolute path, else a shell path
// ("My Computer\ (C:)"). Empty text gives an empty list; an empty part or a part that is
// neither gives nothing. Needs COM on the calling thread.
std::optional<std::vector<SearchLocation>> parse_search_locations(const std::wstring& text);

// The user text of a failure handed out by the controller (ShellException, SystemError,
// text-search errors, anything else).
std::wstring search_failure_message(std::exception_ptr failure, const UIStrings& strings);

// Asks whether one file holds the text sample. Lives on the search thread, except
// stop_search, which any thread may call while the client exists.
class TextSearchClient {
public:
    virtual ~TextSearchClient() = default;
    // The hit context, or nothing (no hit, or stopped). Raises when the check failed.
    virtual std::optional<std::wstring> find(const AbsolutePath& path, const std::wstring& text) = 0;
    virtual void stop_search() = 0;
};

// One level of a walk: the listed entries (with their data where known) and the shell
// items below a shell folder that have no file-system path.
struct SearchContents {
    struct ShellItem {
        ItemIdList item;
        std::wstring display_path;
    };
    std::vector<std::pair<std::optional<FindFileData>, AbsolutePath>> entries;
    std::vector<ShellItem> shell_items;
};

// Which directory a path leads to, links followed: its volume's serial number and its
// file index there.
struct DirectoryIdentity {
    std::uint32_t volume = 0;
    std::uint64_t index = 0;
    auto operator<=>(const DirectoryIdentity&) const = default;
};

// What the walk asks of the system; tests replace parts of it.
struct SearchPlatform {
    std::function<DirectoryContents(const AbsolutePath&)> list_directory;
    std::function<SearchContents(const ItemIdList&)> shell_contents;
    // None when the directory cannot be opened.
    std::function<std::optional<DirectoryIdentity>(const AbsolutePath&)> directory_identity;
    std::function<SharedBitmap(const AbsolutePath&, FileAttributes)> icon;   // may be empty: hits without icons
    // Raises SystemError when the text search component cannot be created. The client
    // also honours `stop`, the controller's own flag, before each request.
    std::function<std::unique_ptr<TextSearchClient>(const std::atomic<bool>& stop)> make_text_client;

    // The real file system and shell, 16-pixel icons with overlays, the COM text client.
    static SearchPlatform real();
};

// The children of a shell folder: drives and other entries with paths as entries,
// virtual folders as shell items. Stops at a shell failure with what it gathered.
SearchContents shell_folder_contents(const ItemIdList& folder);

// Runs one file search at a time on a thread of its own and hands hits and progress to
// the window through two result queues. Lives on the UI thread, except the callbacks,
// which all run on the search thread (on_search_progress also on the thread that sends
// merged progress while a listing is slow) and must only post (stop_search joins both).
class SearchController {
public:
    // `failure` is null after a search that ended normally or was stopped; otherwise
    // what ended it early (search_failure_message gives its text).
    using Completed = std::function<void(std::exception_ptr failure)>;
    using ClientCreationFailure = std::function<void(const SystemError& error)>;
    using FileFailure = std::function<void(std::exception_ptr error, const AbsolutePath& path)>;

    // One pending item of the walk, in walk order: shell items first (by display path,
    // case-sensitive), then paths (by full path text, case-insensitive).
    struct AbsolutePathData {
        SearchLocation location;
        std::optional<FindFileData> data;          // absent for roots, shell items and the start
        std::optional<std::wstring> display_path;  // shell items only
        bool operator<(const AbsolutePathData& other) const;
    };

    // Preconditions: the first four callbacks are not empty. `on_search_progress` may be.
    SearchController(Completed on_search_completed, std::function<void()> on_file_ready,
                     ClientCreationFailure on_text_search_client_creation_failure,
                     FileFailure on_text_search_in_file_failure, std::function<void()> on_search_progress,
                     SearchPlatform platform = SearchPlatform::real());
    ~SearchController();
    SearchController(const SearchController&) = delete;
    SearchController& operator=(const SearchController&) = delete;

    // Stops a running search, then starts a new one and returns at once. `text` empty:
    // no text search. Precondition: `locations` is not empty.
    void start_search(std::vector<SearchLocation> locations, bool recursive, std::wstring text,
                      SearchFilter filter, bool report_progress);
    // Returns after the search thread has ended, its on_search_completed included.
    // Nothing to do when no search was started.
    void stop_search();
    // Drops every hit and progress record still queued. The window calls it on the UI
    // thread after stop_search and before the next start, so no late hit of an old search
    // can arrive under the new one.
    void discard_results();

    // Every hit queued since the previous call, in the order found; re-arms on_file_ready.
    std::vector<FoundFile> retrieve_files() { return found_files_.retrieve_completed_tasks(); }
    // The same in the batches they were queued in, each hit moved no more: a big batch joined
    // into one vector is a fresh block, whose pages are dear under Wine.
    std::vector<std::vector<FoundFile>> retrieve_file_batches() { return found_files_.retrieve_completed_runs(); }
    // The same for progress records.
    std::vector<SearchProgress> retrieve_search_progress() { return progress_.retrieve_completed_tasks(); }

private:
    struct Run;
    void search(std::vector<SearchLocation> locations, bool recursive, std::wstring text, SearchFilter filter,
                bool report_progress);

    Completed on_search_completed_;
    ClientCreationFailure on_text_search_client_creation_failure_;
    FileFailure on_text_search_in_file_failure_;
    SearchPlatform platform_;
    CompletedTasks<FoundFile> found_files_;
    CompletedTasks<SearchProgress> progress_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;   // guards text_client_ only
    std::unique_ptr<TextSearchClient> text_client_;
};

} // namespace zelk
