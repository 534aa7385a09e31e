/*
 * Runs one file search at a time on a thread of its own. start_search stops any running search and
 * starts search(). search() may create a text client, then walks each location with a Run. A Run
 * takes pending items in sorted order, lists directories and shell folders, filters their entries,
 * checks text and queues hits and progress into the controller's two result queues. stop_search
 * sets the shared stop flag, tells the text client to stop under mutex_, and joins the thread.
 * Each search thread ends with exactly one on_search_completed call.
 */
#include "search/search_controller.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <iterator>

#include <windows.h>

#include "core/auto_co_initialize.h"
#include "core/contract.h"
#include "core/shell_exception.h"
#include "core/string_helper.h"
#include "core/system_error.h"
#include "core/thread_report.h"
#include "core/ui_strings.h"
#include "search/boolean_parser.h"
#include "search/text_search_error.h"
#include "shell/shell_id_list.h"
#include "toolkit/thread_name.h"

namespace zelk {

namespace {

// When `to` is empty it takes over the whole of `from`, buffer included, and no element is moved
// one by one; otherwise the elements of `from` are moved onto its end.
template <class T>
void append_all(std::vector<T>& to, std::vector<T>&& from) {
    if (to.empty())
        to = std::move(from);
    else
        to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// Appends each list of `record` to that of `all`.
void append_progress(SearchProgress& all, SearchProgress record) {
    append_all(all.new_directories, std::move(record.new_directories));
    append_all(all.new_files, std::move(record.new_files));
    append_all(all.processed_directories, std::move(record.processed_directories));
    append_all(all.processed_files, std::move(record.processed_files));
}

} // namespace

// Records are joined in the order given, each list on its own. Each record is copied into
// append_progress's parameter and then moved in. An empty input gives four empty lists.
SearchProgress combine_progress(const std::vector<SearchProgress>& records) {
    SearchProgress all;
    for (const SearchProgress& r : records)
        append_progress(all, r);
    return all;
}

// Splits at each '|' and trims each part. For example "C:\a | C:\b" gives two paths. "C:\a|" ends
// in an empty part and gives nothing, and so does text of spaces only. Empty text gives an empty
// list, not nothing.
std::optional<std::vector<SearchLocation>> parse_search_locations(const std::wstring& text) {
    std::vector<SearchLocation> locations;
    if (text.empty())
        return locations;
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = text.find(L'|', start);
        // Without a further bar the part runs to the end of the text; otherwise it stops just
        // before the bar.
        const std::wstring part(BooleanParser::trim(
            std::wstring_view(text).substr(start, bar == std::wstring::npos ? std::wstring::npos : bar - start)));
        if (part.empty())
            return std::nullopt;
        // An absolute path is tried first; only a part that is not one is read as a shell path.
        if (AbsolutePath::is_valid(part)) {
            locations.emplace_back(AbsolutePath(part));
        } else {
            // One part that cannot be converted fails the whole text, whichever of the two errors
            // is raised.
            try {
                locations.emplace_back(shell_path_to_pidl(part));
            } catch (const ShellException&) {
                return std::nullopt;
            } catch (const SystemError&) {
                return std::nullopt;
            }
        }
        if (bar == std::wstring::npos)
            return locations;
        start = bar + 1;
    }
}

// Rethrows the failure so that the catch clauses pick its type. The specific types come before
// std::exception, which would otherwise take them first. A type not caught by name gives the
// generic text-search failure text.
std::wstring search_failure_message(std::exception_ptr failure, const UIStrings& strings) {
    try {
        std::rethrow_exception(failure);
    } catch (const ShellException& e) {
        return shell_exception_message(e, strings);
    } catch (const SystemError& e) {
        return e.message();
    } catch (const TextSearchError& e) {
        // When every request failed, the generic failure text leads and the error's own message
        // follows in parentheses; otherwise the message stands alone.
        return e.every_request_failed() ? strings.text_search_failed() + L" (" + e.message() + L")" : e.message();
    } catch (const std::exception& e) {
        return from_utf8(e.what());
    } catch (...) {
    }
    return strings.text_search_failed();
}

// A child that has a file-system path becomes an entry, and a root entry gets no find data. A
// child without a path becomes a shell item with its display path. A SystemError skips only that
// child. A ShellException, whether raised by the enumeration or by one child's shell path, ends
// the loop with what was gathered so far.
SearchContents shell_folder_contents(const ItemIdList& folder) {
    SearchContents contents;
    try {
        for (ItemIdList& child : absolute_pidl_subitems(folder)) {
            try {
                if (const auto path = pidl_to_path(child)) {
                    if (path->is_root())
                        contents.entries.emplace_back(std::nullopt, *path);
                    else
                        contents.entries.emplace_back(find_file_data(*path), *path);
                } else {
                    std::wstring display_path = pidl_to_shell_path(child);
                    contents.shell_items.push_back({std::move(child), std::move(display_path)});
                }
            } catch (const SystemError&) {
                // A child that cannot be resolved is skipped.
            }
        }
    } catch (const ShellException&) {
        // A folder that fails to enumerate gives what it gave before the failure.
    }
    return contents;
}

// For example, a path against a shell item returns false and a shell item against a path returns
// true, so shell items sort first. Two shell items compare by display path, and a missing one
// counts as empty. Two paths compare with CompareAbsolutePath.
bool SearchController::AbsolutePathData::operator<(const AbsolutePathData& other) const {
    const bool is_path = location.index() == 0;
    const bool other_is_path = other.location.index() == 0;
    if (is_path && other_is_path)
        return CompareAbsolutePath()(std::get<AbsolutePath>(location), std::get<AbsolutePath>(other.location));
    if (is_path != other_is_path)
        return !is_path;
    return display_path.value_or(std::wstring()) < other.display_path.value_or(std::wstring());
}

// on_file_ready is checked inside its initializer because it is moved into found_files_ there and
// cannot be checked after the move. on_search_progress is not checked.
SearchController::SearchController(Completed on_search_completed, std::function<void()> on_file_ready,
                                   ClientCreationFailure on_text_search_client_creation_failure,
                                   FileFailure on_text_search_in_file_failure,
                                   std::function<void()> on_search_progress, SearchPlatform platform)
    : on_search_completed_(std::move(on_search_completed)),
      on_text_search_client_creation_failure_(std::move(on_text_search_client_creation_failure)),
      on_text_search_in_file_failure_(std::move(on_text_search_in_file_failure)),
      platform_(std::move(platform)),
      found_files_(((void)ZELK_PRECONDITION(on_file_ready), std::move(on_file_ready))),
      progress_(std::move(on_search_progress)) {
    ZELK_PRECONDITION(on_search_completed_);
    ZELK_PRECONDITION(on_text_search_client_creation_failure_);
    ZELK_PRECONDITION(on_text_search_in_file_failure_);
}

// The search thread's lambda holds `this`, so the thread is joined before any member goes.
SearchController::~SearchController() { stop_search(); }

// Empty locations start nothing, and then no completion follows. The earlier search is joined
// first: assigning a new thread to a still joinable std::thread would terminate the program.
void SearchController::start_search(std::vector<SearchLocation> locations, bool recursive, std::wstring text,
                                    SearchFilter filter, bool report_progress) {
    if (!ZELK_PRECONDITION(!locations.empty()))
        return;
    stop_search();
    thread_ = std::thread([this, locations = std::move(locations), recursive, text = std::move(text),
                          filter = std::move(filter), report_progress]() mutable {
        search(std::move(locations), recursive, std::move(text), std::move(filter), report_progress);
    });
}

// stop_ is set before the client is told, so the walk sees it at its next check. text_client_ is
// reached under mutex_ because the search thread creates and releases it under the same lock. The
// join also waits for on_search_completed. stop_ is cleared afterwards so the next search does not
// start stopped.
void SearchController::stop_search() {
    if (!thread_.joinable())
        return;
    stop_ = true;
    {
        std::lock_guard lock(mutex_);
        if (text_client_)
            text_client_->stop_search();
    }
    thread_.join();
    stop_ = false;
}

// Takes everything still in both queues and drops it.
void SearchController::discard_results() {
    found_files_.retrieve_completed_tasks();
    progress_.retrieve_completed_tasks();
}

// One search's walk on the search thread.
struct SearchController::Run {
    // The references below point into search()'s parameters, which outlive the Run.
    SearchController& controller;
    const bool recursive;
    const std::wstring& text;
    const SearchFilter& filter;
    const bool report_progress;
    // Points to the controller's text_client_; null when there is no text sample.
    TextSearchClient* const client;

    // Without a text client progress goes out merged, at most one record per interval: every
    // record may cost the window a post and a wake-up, and one per listing cost a big walk a
    // tenth of its time. A text check may take seconds: then each record goes out at once.
    // What waits is sent by the flusher once the interval has passed, also while one slow
    // listing (a network directory) holds the walk.
    static constexpr std::chrono::milliseconds progress_interval{50};
    // Guards the four fields after it and is shared by the walk and the flusher.
    std::mutex progress_mutex;
    std::condition_variable progress_waiting;
    SearchProgress unsent_progress;
    bool has_unsent_progress = false;
    bool finished = false;
    // The time of the last send; the interval is counted from it.
    std::chrono::steady_clock::time_point progress_sent = std::chrono::steady_clock::now();
    std::thread flusher;

    // A flusher starts only when progress is reported without a text client, because with a client
    // every record is sent at once.
    Run(SearchController& c, bool r, const std::wstring& t, const SearchFilter& f, bool report, TextSearchClient* tc)
        : controller(c), recursive(r), text(t), filter(f), report_progress(report), client(tc) {
        if (report_progress && !client)
            flusher = std::thread([this] {
                ui::set_thread_name(L"Search progress");
                flush_progress();
            });
    }

    // Joins the flusher also when the walk throws; destroying a joinable thread would terminate
    // the program.
    ~Run() { stop_flusher(); }

    // finished is set under the lock so the flusher cannot miss it between its check and its wait.
    // A second call finds the flusher already joined.
    void stop_flusher() noexcept {
        {
            std::lock_guard lock(progress_mutex);
            finished = true;
        }
        progress_waiting.notify_all();
        if (flusher.joinable())
            flusher.join();
    }

    // Stops the flusher and sends what is still merged.
    void finish_progress() {
        // The flusher is stopped first, so only this call sends the records still merged.
        stop_flusher();
        std::lock_guard lock(progress_mutex);
        send_progress();
    }

    // Waits while nothing waits to be sent, then until the interval has passed since the last
    // send. Every wake-up, early or not, re-checks from the top. For example, with a send at 0 ms
    // and a record at 10 ms, it sleeps until 50 ms and then sends.
    void flush_progress() {
        std::unique_lock lock(progress_mutex);
        while (!finished) {
            if (!has_unsent_progress) {
                progress_waiting.wait(lock);
                continue;
            }
            const auto due = progress_sent + progress_interval;
            if (std::chrono::steady_clock::now() < due) {
                progress_waiting.wait_until(lock, due);
                continue;
            }
            progress_sent = std::chrono::steady_clock::now();
            send_progress();
        }
    }

    // For example, with the last send at 0 ms and a record at 20 ms, nothing is sent, and the
    // flusher is woken to wait until 50 ms. A record at 30 ms is only merged, since the flusher
    // already waits. At 50 ms both go out as one record.
    void queue_progress(SearchProgress record) {
        std::lock_guard lock(progress_mutex);
        const bool was_waiting = has_unsent_progress;
        append_progress(unsent_progress, std::move(record));
        has_unsent_progress = true;
        const auto now = std::chrono::steady_clock::now();
        if (client || now - progress_sent >= progress_interval) {
            progress_sent = now;
            send_progress();
        } else if (!was_waiting) {
            progress_waiting.notify_all();
        }
    }

    // Under progress_mutex.
    void send_progress() {
        // Queues nothing when nothing waits, and leaves the merged record empty for the next
        // round.
        if (!std::exchange(has_unsent_progress, false))
            return;
        controller.progress_.add_completed_task(std::exchange(unsent_progress, SearchProgress{}));
    }

    FoundFile found_file(AbsolutePath path, FindFileData data, std::wstring context) {
        // Without an icon function the window makes the icons itself, after the rows.
        SharedBitmap icon = controller.platform_.icon ? controller.platform_.icon(path, data.attributes) : SharedBitmap();
        return FoundFile{std::move(path), std::move(icon), std::move(data), std::move(context)};
    }

    void add_found_file(AbsolutePath path, FindFileData data, std::wstring context) {
        controller.found_files_.add_completed_task(found_file(std::move(path), std::move(data), std::move(context)));
    }

    // One listing. Paths of a directory's entries are made only where they are needed
    // (hits, directories, progress): most entries of a big tree are neither. Records are
    // moved on into hits and pending items: the listing is dropped after.
    struct Listing {
        // Null for a shell folder's listing, which keeps its paths in `shell` instead.
        const AbsolutePath* directory = nullptr;
        std::vector<FindFileData> entries;   // of a directory
        SearchContents shell;                // of a shell folder
        // One slot per directory entry, filled by path() only when needed; unused for shell
        // listings.
        std::vector<std::optional<AbsolutePath>> paths;

        std::size_t size() const { return directory ? entries.size() : shell.entries.size(); }
        // Null for a shell entry without find data, such as a root.
        FindFileData* data(std::size_t i) {
            if (directory)
                return &entries[i];
            return shell.entries[i].first ? &*shell.entries[i].first : nullptr;
        }
        const AbsolutePath& path(std::size_t i) {
            if (!directory)
                return shell.entries[i].second;
            if (!paths[i])
                paths[i] = directory->combine(entries[i].name);
            return *paths[i];
        }
        // Moves the path out, cached or not. That entry's path is not to be read again afterwards.
        AbsolutePath take_path(std::size_t i) {
            if (!directory)
                return std::move(shell.entries[i].second);
            if (paths[i])
                return std::move(*paths[i]);
            return directory->combine(entries[i].name);
        }
    };

    // `directory` points into `location`, so the location has to outlive the listing.
    Listing get_contents(const SearchLocation& location) {
        Listing listing;
        if (const auto* item = std::get_if<ItemIdList>(&location)) {
            listing.shell = controller.platform_.shell_contents(*item);
        } else {
            listing.directory = &std::get<AbsolutePath>(location);
            listing.entries = controller.platform_.list_directory(*listing.directory).take_entries();
            listing.paths.resize(listing.entries.size());
        }
        return listing;
    }

    // An entry without data counts as no file, so it is handled like a directory.
    static bool is_file(const FindFileData* data) { return data && !data->attributes.is_directory(); }

    // Lists one item: hits among its files, its directories into `pending`. Without a text
    // client the listing's progress, the item itself as processed included, goes out as one
    // record after its hits (each record may cost the window a post); true when it did.
    bool list(const AbsolutePathData& current, std::set<AbsolutePathData>& pending) {
        Listing listing = get_contents(current.location);
        for (auto& shell_item : listing.shell.shell_items)
            pending.insert(AbsolutePathData{std::move(shell_item.item), std::nullopt,
                                            std::move(shell_item.display_path)});

        const std::size_t count = listing.size();
        // Only files are filtered here; a directory is matched in walk() once it is taken from
        // pending.
        std::vector<char> matches(count, 0);
        for (std::size_t i = 0; i < count; ++i)
            if (is_file(listing.data(i)))
                matches[i] = filter.match(*listing.data(i));
        SearchProgress record;
        // Entries without file data are announced as new directories. Files are announced only
        // with a text client, as each one waits for a text check.
        if (report_progress) {
            for (std::size_t i = 0; i < count; ++i) {
                if (!is_file(listing.data(i)))
                    record.new_directories.push_back(listing.path(i));
                else if (matches[i] && client)
                    record.new_files.push_back(listing.path(i));
            }
            // With a client, files become known before their checks end one by one.
            if (client && (!record.new_directories.empty() || !record.new_files.empty()))
                queue_progress(std::exchange(record, SearchProgress{}));
        }

        // Without a text client a listing's hits are queued together, after it.
        std::vector<FoundFile> found;
        if (!client)
            found.reserve(static_cast<std::size_t>(std::count(matches.begin(), matches.end(), 1)));
        for (std::size_t i = 0; i < count; ++i) {
            FindFileData* data = listing.data(i);
            // Non-files go to pending with their data moved along; entries without data carry
            // none.
            if (!is_file(data)) {
                AbsolutePath path = listing.take_path(i);
                pending.insert(AbsolutePathData{std::move(path),
                                                data ? std::optional<FindFileData>(std::move(*data)) : std::nullopt,
                                                std::nullopt});
                continue;
            }
            if (!matches[i])
                continue;
            // The stop check lies past the directory branch, so the directories still reach
            // pending; walk() returns at its own check.
            if (controller.stop_)
                break;
            if (!client) {
                AbsolutePath path = listing.take_path(i);   // before the record's name moves away
                found.push_back(found_file(std::move(path), std::move(*data), {}));
                continue;
            }
            // The path stays in the listing, since it is still needed for the failure report and
            // the progress record.
            const AbsolutePath& path = listing.path(i);
            try {
                if (auto context = client->find(path, text))
                    add_found_file(path, *data, std::move(*context));
            } catch (const std::bad_alloc&) {
                // Running out of memory ends the whole search; any other failure is reported for
                // this file, and the walk goes on.
                throw;
            } catch (...) {
                controller.on_text_search_in_file_failure_(std::current_exception(), path);
            }
            // Each checked file is marked processed, whether it was a hit, a miss or a failure.
            if (report_progress)
                queue_progress(SearchProgress{{}, {}, {}, {path}});
        }
        controller.found_files_.add_completed_tasks(std::move(found));
        // Returning false leaves the processed record of a path location to walk().
        if (!report_progress || client)
            return false;
        // A shell folder is never marked processed, though the directories found in it still are
        // announced.
        if (const auto* path = std::get_if<AbsolutePath>(&current.location))
            record.processed_directories.push_back(*path);
        if (!record.new_directories.empty() || !record.processed_directories.empty())
            queue_progress(std::move(record));
        return true;
    }

    // Links are listed like directories, but no directory is listed twice in one walk: one
    // whose identity was already listed (through a link or not) is skipped, so a link back to
    // an ancestor ends. Identities cost an open each: they are asked only once a link was met,
    // then for the directories listed before it too.
    struct ListedDirectories {
        // Holds the paths listed before the first link, the identities once they are asked, and
        // whether asking has begun.
        SearchPlatform& platform;
        std::vector<AbsolutePath> unidentified;
        std::set<DirectoryIdentity> identities;
        bool identifying = false;

        // Whether the directory is to be listed; it counts as listed from now on.
        bool enter(const AbsolutePath& path, bool is_link) {
            // For example, after plain A and B are listed, link L is met. A and B get identified,
            // then L is. If L leads to A, the insert fails and L is not listed.
            if (is_link && !identifying) {
                identifying = true;
                for (const auto& listed : std::exchange(unidentified, {}))
                    if (const auto identity = identify(listed))
                        identities.insert(*identity);
            }
            if (!identifying) {
                unidentified.push_back(path);
                return true;
            }
            const auto identity = identify(path);
            // A link whose target cannot be told is left alone: it might lead back.
            if (!identity)
                return !is_link;
            // A repeated identity gives false, and the directory is skipped.
            return identities.insert(*identity).second;
        }

        // Without a directory_identity function no identity is known, so once a link is met every
        // link is skipped.
        std::optional<DirectoryIdentity> identify(const AbsolutePath& path) const {
            return platform.directory_identity ? platform.directory_identity(path) : std::nullopt;
        }
    };

    // Each location gets its own pending set and its own listed directories. The smallest pending
    // item, by AbsolutePathData's order, is always taken next.
    void walk(const SearchLocation& location) {
        std::set<AbsolutePathData> pending;
        ListedDirectories listed{controller.platform_};
        AbsolutePathData current{location, std::nullopt, std::nullopt};
        bool first = true;
        for (;;) {
            const auto* path = std::get_if<AbsolutePath>(&current.location);
            bool reported = false;
            // A directory taken from pending is a hit when its data passes the filter. That holds
            // only without a text client. The start location and roots are never hits.
            if (!first && path && !path->is_root() && current.data && !client && filter.match(*current.data))
                add_found_file(*path, *current.data, {});
            // Without recursion only the start is listed. Its subdirectories still pass through
            // pending, for the hit check and progress, but are not listed.
            if (recursive || first) {
                const bool is_link = current.data && current.data->attributes.has(FILE_ATTRIBUTE_REPARSE_POINT);
                // Shell folders have no path and are always listed, without the repeat check.
                if (!path || listed.enter(*path, is_link))
                    reported = list(current, pending);
                first = false;
            }
            // Marks the path processed when list() did not, or when it was not listed at all.
            if (report_progress && path && !reported)
                queue_progress(SearchProgress{{}, {}, {*path}, {}});
            if (pending.empty() || controller.stop_)
                return;
            // extract takes the node out of the set, so its value can be moved instead of copied.
            current = std::move(pending.extract(pending.begin()).value());
        }
    }
};

void SearchController::search(std::vector<SearchLocation> locations, bool recursive, std::wstring text,
                              SearchFilter filter, bool report_progress) {
    std::exception_ptr failure;
    // COM is initialized on this thread for the shell calls and the text client.
    ui::set_thread_name(L"Search");
    AutoCoInitialize com;
    try {
        ZELK_PRECONDITION(!locations.empty());
        discard_results();
        // The first record names the path locations as new directories; shell locations are not
        // listed in it.
        if (report_progress) {
            SearchProgress start;
            for (const auto& location : locations)
                if (const auto* path = std::get_if<AbsolutePath>(&location))
                    start.new_directories.push_back(*path);
            progress_.add_completed_task(std::move(start));
        }
        std::optional<SystemError> client_failure;
        // Made under mutex_ so stop_search finds either no client or a complete one.
        if (!text.empty()) {
            std::lock_guard lock(mutex_);
            try {
                text_client_ = platform_.make_text_client(stop_);
            } catch (const SystemError& error) {
                client_failure = error;
            }
        }
        if (client_failure) {
            // A client that cannot be made ends the search without a walk, and the completion then
            // carries no failure.
            on_text_search_client_creation_failure_(*client_failure);
        } else {
            // The Run ends before the client is released below, so its flusher is joined first.
            Run run(*this, recursive, text, filter, report_progress, text_client_.get());
            for (const auto& location : locations) {
                if (stop_)
                    break;
                run.walk(location);
            }
            // Reached only on the normal path. After an exception, ~Run stops the flusher, and the
            // merged records are not sent.
            run.finish_progress();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Exactly one completion per start, whatever happened above.
    try {
        // Taken out under the lock and destroyed outside it, so stop_search never reaches a client
        // being destroyed, and the lock is not held during its destruction.
        std::unique_ptr<TextSearchClient> client;
        {
            std::lock_guard lock(mutex_);
            client = std::move(text_client_);
        }
        client.reset();
    } catch (...) {
        // A failure from releasing the client is kept only when nothing failed before.
        if (!failure)
            failure = std::current_exception();
    }
    try {
        on_search_completed_(failure);
    } catch (...) {
        // An exception from the callback is reported here rather than left to escape the thread
        // function, where it would terminate the program.
        report_thread_exception(std::current_exception());
    }
}

} // namespace zelk
