#pragma once

// Lives on the owner's worker thread; events arrive on the platform watcher's delivery threads,
// which only note them: entries are looked up on the owner's thread, when the batch is taken.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/absolute_path.h"
#include "core/file_name.h"
#include "core/relative_path.h"
#include "filesystem/changed_files.h"
#include "filesystem/find_file_data.h"
#include "filesystem/platform_directory_watcher.h"

namespace zelk {

// A listed entry under its long name and its 8.3 name (the long name again when it has none).
struct LongShortNamePair {
    FileName long_name;
    FileName short_name;

    explicit LongShortNamePair(const FindFileData& entry)
        : long_name(entry.name), short_name(entry.short_name ? *entry.short_name : entry.name) {}
};

// One analysed event name.
struct EventFileInfo {
    bool in_subdirectory;
    FileName first_component;
    RelativePath relative;
    AbsolutePath full_path;
};

// When a run of events asks for the directory to be listed again: the platform loses a few
// events of a storm without a word (measured under Wine: none in runs of up to 500
// deletions, 1-4 in runs of 1,000 to 20,000), and an overflow of its buffer loses many.
struct ResyncRule {
    // Events, each within `quiet` of the one before, that make a storm.
    std::size_t storm_events = 256;
    // A storm or an overflow asks for the listing once no event has come for this long...
    std::chrono::milliseconds quiet{400};
    // ...or at the latest this long after the run began (an overflow: after it came). While
    // the storm goes on, every event asks again, as late as this after the first since the
    // last listing: rows stay at most this and a listing behind the directory.
    std::chrono::milliseconds longest{1000};
    // A batch of more events than this is listed again instead of looked up entry by entry.
    // Measured under Wine in a directory of 5,000 files (storm_bench --lookups): a lookup
    // costs 0.3 ms for a name that is there and 4.3 ms for one gone (Wine scans the
    // directory for it), a listing 190 ms on a loaded machine: a storm's mix of both costs
    // as much as a listing somewhere between 50 and 600 lookups.
    std::size_t most_lookups = 256;
    // A storm goes on until no event has come, and no listing has found names the events had
    // not told of, for this long. Wine hands a storm's events out in clumps seconds late:
    // meanwhile the directory is listed again every `longest`.
    std::chrono::milliseconds linger{2000};
};

// Keeps one directory's pending events and tells the observer, at most once per batch, that
// one is waiting. The observer runs on a delivery thread with the change lock held: it must
// only post work, never call back into the watcher. No lock the delivery thread takes is held
// across file-system work.
class DirectoryWatcher {
public:
    using Observer = std::function<void()>;
    // Hands a directory's listing to its second argument chunk by chunk, as
    // list_directory_in_chunks does.
    using Lister = std::function<void(const AbsolutePath&, const ListingChunks&)>;
    static void list_in_chunks(const AbsolutePath& directory, const ListingChunks& take) {
        list_directory_in_chunks(directory, take);
    }

    // Starts watching and hands the first listing to `take`, chunk by chunk, on this
    // thread. Throws SystemError when the directory cannot be watched. `watching` runs once
    // it is watched, before it is listed.
    DirectoryWatcher(const AbsolutePath& directory, Observer observer, bool include_subdirectories,
                     const ListingChunks& take,
                     std::unique_ptr<IPlatformDirectoryWatcher> platform = make_platform_directory_watcher(),
                     Lister lister = list_in_chunks, const std::function<void()>& watching = {});
    ~DirectoryWatcher();

    DirectoryWatcher(const DirectoryWatcher&) = delete;
    DirectoryWatcher& operator=(const DirectoryWatcher&) = delete;

    // Watches another directory and hands its listing to `take`. When the new directory
    // cannot be watched, throws before `take` sees anything and goes on watching the old one
    // with its pending batch. When its listing fails, throws that failure after watching
    // the old directory again with its name index; the batch then asks for a new listing
    // of it. `watching` runs once the new directory is watched, before it is listed.
    void change_directory(const AbsolutePath& directory, const ListingChunks& take,
                          const std::function<void()>& watching = {});
    // The directory watched now.
    AbsolutePath get_directory() { return current_directory(); }
    // The directory object the watch follows, held open; null when it cannot be held.
    std::shared_ptr<const HeldDirectory> watched_directory() const { return platform_->watched_directory(); }
    // A fresh listing, handed to `take`; the pending batch is dropped with the old index.
    // The watch is started again first; when that fails a working watch goes on, a failed
    // one throws SystemError. `watching` runs once the watch has started again, before the
    // listing.
    void get_directory_contents(const ListingChunks& take, const std::function<void()>& watching = {});
    // The pending batch; the batch is emptied and the observer re-armed.
    ChangedFiles retrieve_and_clear_changes();
    // Records the name index holds, removed names not yet reclaimed included: stays
    // within about twice the listed entries however long the directory is watched.
    std::size_t name_index_entries();
    // Events noted and not yet taken: never more than the platform's queue holds.
    std::size_t pending_events();
    // For tests; takes effect with the next event.
    void set_resync_rule(const ResyncRule& rule);
    // Whether a storm is going on: its listings come every `longest` until it lingers out.
    bool storm_going_on();
    // Takes effect at once. When the platform cannot restart its watch with the new option
    // (the directory went away), the previous watch goes on.
    void set_subdirectories_tracking_mode(bool on);

private:
    class NameIndex;
    class ResyncTimer;
    enum class Action { created, changed, deleted };
    // An event that passed analysis and the stale guard, kept until the batch is taken.
    struct HeldEvent {
        Action action;
        FileName name;
    };

    // A creation, change or deletion from the platform watcher.
    void on_event(Action action, const std::wstring& name, const std::wstring& full_path);
    void on_renamed(const std::optional<std::wstring>& old_name, const std::optional<std::wstring>& old_full_path,
                    const std::optional<std::wstring>& new_name, const std::optional<std::wstring>& new_full_path);
    void on_overflow();
    void on_watch_failed(unsigned long error);
    // True when the watch started again (the directory opened).
    bool restart_watch();

    // With the change lock held.
    bool passes_stale_guard(const EventFileInfo& info);
    void take(Action top_level_action, const EventFileInfo& info);
    void hold(HeldEvent event);
    // Drops the pending events: a listing covers them.
    void want_relisting();

    // On the owner's thread, without the change lock.
    void apply(const HeldEvent& event, ChangedFiles& batch);
    void apply_new(const FileName& name, ChangedFiles& batch);
    void apply_changed(const FileName& name, ChangedFiles& batch);
    void apply_deleted(const FileName& name, ChangedFiles& batch);
    // The entry of that name in the watched directory; throws SystemError.
    FindFileData look_up(const FileName& name);
    ResyncRule resync_rule();
    void notify();
    // A counted event or an overflow; `lost` when the platform said events were lost.
    void count_event(bool lost);
    void arm_resync(std::uint64_t now);
    void on_resync_due();
    // With the change lock: asks for a listing and marks the storm as going on.
    void list_again_in_storm(std::uint64_t now);

    // `on_failure` runs before the events pending when the failed listing started are
    // pending again.
    void make_listing(const ListingChunks& take, const std::function<void()>& on_failure = {});
    void restore_pending(std::vector<HeldEvent> before, const ChangedFiles& before_flags);
    // After a failed listing of a new directory: the old one, watched again.
    void return_to(const AbsolutePath& previous, bool track, std::optional<unsigned long> previous_failure) noexcept;
    void finish_listing(std::unique_ptr<NameIndex> index);
    AbsolutePath current_directory();

    // The owner's thread's own.
    std::unique_ptr<NameIndex> name_index_;
    // Listed entries changed in place by the events of a batch: looked up once, however
    // many writes came.
    std::set<FileName, CompareFileName> changed_in_place_;

    // With the change lock. Only the relisting and the watch failure: entries are looked up
    // when the batch is taken.
    ChangedFiles changes_;
    AbsolutePath directory_;
    Observer observer_;
    bool signalled_ = false;
    bool track_subdirectories_;
    // The error the platform's watch ended with by itself; with the change lock.
    std::optional<unsigned long> watch_failure_;
    ResyncRule resync_rule_;
    std::uint64_t last_event_tick_ = 0;
    std::size_t run_events_ = 0;
    std::uint64_t run_started_tick_ = 0;
    // The entry of the last event taken: writes to one file in a row count once towards a storm.
    std::optional<FileName> last_event_name_;
    // Set from the event that made the batch ask for a new listing until it is asked.
    std::optional<std::uint64_t> resync_wanted_since_;
    // While a storm goes on: when its last listing was asked.
    std::optional<std::uint64_t> storm_listed_at_;
    // When a listing in a storm last found names no event had told of.
    std::uint64_t unreported_at_ = 0;
    // In the order they came; at most most_waiting_records, beyond which a relisting is wanted.
    std::vector<HeldEvent> pending_events_;
    // Change lock before path lock, never the other way round.
    std::mutex change_mutex_;
    std::mutex path_mutex_;
    Lister lister_;
    std::unique_ptr<ResyncTimer> resync_timer_;
    std::unique_ptr<IPlatformDirectoryWatcher> platform_;
};

// Analyses a name the platform reported relative to the watched directory and the full path it
// reported; none when either is missing or invalid.
std::optional<EventFileInfo> analyse_event_name(const std::optional<std::wstring>& name,
                                                const std::optional<std::wstring>& full_path);

} // namespace zelk
