#include "filesystem/directory_watcher.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

#include <boost/unordered/unordered_flat_set.hpp>

#include "core/string_helper.h"
#include "core/system_error.h"
#include "core/thread_report.h"
#include "core/unique_handle.h"
#include "filesystem/exact_path.h"

namespace zelk {

namespace {

// Under its plain path a directory whose name ends in a dot or a blank is another one (the
// ending is dropped): watched and listed so, the list would show that one's entries under
// this one's name. Refused as an invalid name, before anything is opened.
void refuse_other_directory(const AbsolutePath& directory) {
    if (plain_form_changes_name(directory))
        throw SystemError(ERROR_INVALID_NAME);
}

using GetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PWSTR*);
using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);

// Names the delivery thread once: a thread that already has a name keeps it.
void name_thread_if_unnamed(const std::wstring& name) {
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr)
        return;
    const auto get = reinterpret_cast<GetThreadDescriptionFunction>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "GetThreadDescription")));
    const auto set = reinterpret_cast<SetThreadDescriptionFunction>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "SetThreadDescription")));
    if (get == nullptr || set == nullptr)
        return;
    UniqueLocalMemory<wchar_t> current;
    const bool has_name =
        SUCCEEDED(get(::GetCurrentThread(), current.put())) && current && current.get()[0] != L'\0';
    if (!has_name)
        set(::GetCurrentThread(), name.c_str());
}

} // namespace

// One callback on a pool thread at a time set; destroyed, it waits for a running callback.
class DirectoryWatcher::ResyncTimer {
public:
    explicit ResyncTimer(std::function<void()> due)
        : due_(std::move(due)), timer_(::CreateThreadpoolTimer(&ResyncTimer::callback, this, nullptr)) {
        if (timer_ == nullptr)
            throw_last_error();
    }
    ~ResyncTimer() {
        ::SetThreadpoolTimer(timer_, nullptr, 0, 0);
        ::WaitForThreadpoolTimerCallbacks(timer_, TRUE);
        ::CloseThreadpoolTimer(timer_);
    }
    ResyncTimer(const ResyncTimer&) = delete;
    ResyncTimer& operator=(const ResyncTimer&) = delete;

    // Replaces any time set before.
    void set(std::chrono::milliseconds after) {
        // Negative: relative, in 100 ns units.
        const std::int64_t relative = -static_cast<std::int64_t>(std::max<std::int64_t>(after.count(), 1)) * 10000;
        FILETIME due{};
        due.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(relative) & 0xFFFFFFFFu);
        due.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(relative) >> 32);
        ::SetThreadpoolTimer(timer_, &due, 0, 0);
    }

private:
    static void CALLBACK callback(PTP_CALLBACK_INSTANCE, void* context, PTP_TIMER) {
        try {
            static_cast<ResyncTimer*>(context)->due_();
        } catch (...) {
            report_thread_exception(std::current_exception());
        }
    }

    std::function<void()> due_;
    PTP_TIMER timer_;
};

// Names compared and hashed as lowercase_equal compares them.
struct LowercaseHash {
    using is_transparent = void;
    std::size_t operator()(std::wstring_view name) const { return lowercase_hash(name); }
};
struct LowercaseEqual {
    using is_transparent = void;
    bool operator()(std::wstring_view a, std::wstring_view b) const { return lowercase_equal(a, b); }
};
using LowercaseNames = boost::unordered_flat_set<std::wstring, LowercaseHash, LowercaseEqual>;

// The long and short names of every listed entry, found case-insensitively. A large directory
// has one of these per listing, so the names live back to back in one text and the two
// orders are hash sets of entry numbers whose keys are views into that text.
// Every entry is kept by its long name. Its 8.3 name finds it only while no other entry of
// the directory has that 8.3 name: this platform hashes short names, and they collide.
// Entries whose long names differ only in case (possible on case-sensitive directories)
// are kept once, and the name is marked as having twins.
class DirectoryWatcher::NameIndex {
public:
    NameIndex() : by_long_(0, Hash{this, false}, Equal{this, false}), by_short_(0, Hash{this, true}, Equal{this, true}) {}
    void insert_all(const ListingChunk& chunk) {
        for (const auto& entry : chunk)
            insert(entry);
    }
    // Once listed: the text grew by doubling, and a big listing keeps it for its life.
    void shrink_to_fit() {
        text_.shrink_to_fit();
        entries_.shrink_to_fit();
    }
    NameIndex(const NameIndex&) = delete;
    NameIndex& operator=(const NameIndex&) = delete;

    void insert(const FindFileData& entry) {
        // The names a LongShortNamePair of the entry holds, without copying them twice.
        const auto number = static_cast<std::uint32_t>(entries_.size());
        const std::size_t text_size = text_.size();
        Entry added;
        added.long_name = append(entry.name.get_name());
        added.short_name = has_own_short_name(entry) ? append(entry.short_name->get_name()) : added.long_name;
        entries_.push_back(added);
        if (!by_long_.insert(number).second) {
            twins_.insert(entry.name.get_name());
            entries_.pop_back();
            text_.resize(text_size);
            return;
        }
        if (added.short_name.offset != added.long_name.offset)
            index_short_name(number);
    }

    bool has_long_name(const FileName& name) const { return by_long_.contains(std::wstring_view(name.get_name())); }
    bool same_long_names(const NameIndex& other) const {
        return by_long_.size() == other.by_long_.size() &&
               std::all_of(by_long_.begin(), by_long_.end(),
                           [&](std::uint32_t number) { return other.by_long_.contains(long_name(number)); });
    }
    // The listed long name in the case it was listed.
    std::optional<FileName> find_long_name(const FileName& name) const {
        if (const auto it = by_long_.find(std::wstring_view(name.get_name())); it != by_long_.end())
            return FileName::entry_name(std::wstring(long_name(*it)));
        return std::nullopt;
    }

    // The listed long name of an entry known by its long or its short name.
    std::optional<FileName> find(const FileName& name) const {
        const std::wstring_view key(name.get_name());
        if (const auto it = by_long_.find(key); it != by_long_.end())
            return FileName::entry_name(std::wstring(long_name(*it)));
        if (const auto it = by_short_.find(key); it != by_short_.end())
            return FileName::entry_name(std::wstring(long_name(*it)));
        return std::nullopt;
    }

    // Another entry whose name differs only in case may exist beside the listed one.
    bool has_twins(const FileName& name) const { return twins_.contains(std::wstring_view(name.get_name())); }
    void add_twin(const FileName& name) { twins_.insert(name.get_name()); }

    void erase_long_name(const FileName& name) {
        const auto it = by_long_.find(std::wstring_view(name.get_name()));
        if (it == by_long_.end())
            return;
        const std::uint32_t number = *it;
        by_long_.erase(it);
        if (const auto in_short = by_short_.find(number); in_short != by_short_.end() && *in_short == number)
            by_short_.erase(in_short);
        // A list left open on a busy directory adds and removes names for ever: the
        // text and records of removed names are reclaimed once they outweigh the rest.
        if (entries_.size() - by_long_.size() > std::max<std::size_t>(by_long_.size(), 64))
            compact();
    }

    // Records held, those of removed names not yet reclaimed included.
    std::size_t stored_entries() const { return entries_.size(); }

private:
    struct Span {
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
    };
    struct Entry {
        Span long_name;
        // The long name's span when the entry has no 8.3 name of its own.
        Span short_name;
    };

    static bool has_own_short_name(const FindFileData& entry) {
        return entry.short_name && !lowercase_equal(entry.short_name->get_name(), entry.name.get_name());
    }

    // A short name shared by two entries finds neither, now or later.
    void index_short_name(std::uint32_t number) {
        const std::wstring_view key = view(entries_[number].short_name);
        if (shared_short_names_.contains(key))
            return;
        if (const auto it = by_short_.find(key); it != by_short_.end()) {
            by_short_.erase(it);
            shared_short_names_.insert(std::wstring(key));
            return;
        }
        by_short_.insert(number);
    }

    // Keeps only the listed entries, in their order, renumbered from 0.
    void compact() {
        std::vector<std::uint32_t> live(by_long_.begin(), by_long_.end());
        std::sort(live.begin(), live.end());
        std::wstring text;
        std::vector<Entry> entries;
        entries.reserve(live.size());
        const auto copy = [&](Span span) {
            const Span moved{static_cast<std::uint32_t>(text.size()), span.length};
            text += view(span);
            return moved;
        };
        for (const std::uint32_t number : live) {
            const Entry& old = entries_[number];
            Entry kept;
            kept.long_name = copy(old.long_name);
            kept.short_name = old.short_name.offset == old.long_name.offset ? kept.long_name : copy(old.short_name);
            entries.push_back(kept);
        }
        by_long_.clear();
        by_short_.clear();
        text_ = std::move(text);
        entries_ = std::move(entries);
        for (std::uint32_t number = 0; number < entries_.size(); ++number) {
            by_long_.insert(number);
            if (entries_[number].short_name.offset != entries_[number].long_name.offset)
                index_short_name(number);
        }
    }

    Span append(const std::wstring& name) {
        const Span span{static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(name.size())};
        text_ += name;
        return span;
    }
    std::wstring_view view(Span span) const { return std::wstring_view(text_).substr(span.offset, span.length); }
    std::wstring_view long_name(std::uint32_t number) const { return view(entries_[number].long_name); }
    std::wstring_view key(std::uint32_t number, bool short_key) const {
        return view(short_key ? entries_[number].short_name : entries_[number].long_name);
    }

    // Hashes the names as lowercase_equal compares them: each unit lowered on its own.
    struct Hash {
        using is_transparent = void;
        const NameIndex* index;
        bool short_key;
        std::size_t operator()(std::uint32_t number) const { return lowercase_hash(index->key(number, short_key)); }
        std::size_t operator()(std::wstring_view name) const { return lowercase_hash(name); }
    };
    struct Equal {
        using is_transparent = void;
        const NameIndex* index;
        bool short_key;
        bool operator()(std::uint32_t a, std::uint32_t b) const {
            return a == b || lowercase_equal(index->key(a, short_key), index->key(b, short_key));
        }
        bool operator()(std::wstring_view a, std::uint32_t b) const {
            return lowercase_equal(a, index->key(b, short_key));
        }
        bool operator()(std::uint32_t a, std::wstring_view b) const {
            return lowercase_equal(index->key(a, short_key), b);
        }
    };
    using Numbers = boost::unordered_flat_set<std::uint32_t, Hash, Equal>;

    std::wstring text_;
    std::vector<Entry> entries_;
    Numbers by_long_;
    Numbers by_short_;
    LowercaseNames shared_short_names_;
    LowercaseNames twins_;
};

std::optional<EventFileInfo> analyse_event_name(const std::optional<std::wstring>& name,
                                                const std::optional<std::wstring>& full_path) {
    if (!name || !full_path || name->empty() || !full_path->ends_with(*name))
        return std::nullopt;
    // Names as listings give them, so that an entry whose Linux name holds characters
    // Windows names cannot is followed too.
    std::vector<FileName> components;
    for (std::size_t start = 0;;) {
        const std::size_t end = name->find(L'\\', start);
        const std::wstring piece = name->substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        if (!FileName::is_valid_entry_name(piece))
            return std::nullopt;
        components.push_back(FileName::entry_name(piece));
        if (end == std::wstring::npos)
            break;
        start = end + 1;
    }
    // The watched directory's text, joined with the name as join_watch_path joins it.
    std::wstring directory = full_path->substr(0, full_path->size() - name->size());
    if (directory.ends_with(L'\\') && !AbsolutePath::is_valid(directory))
        directory.pop_back();
    if (!AbsolutePath::is_valid(directory) || join_watch_path(directory, *name) != *full_path)
        return std::nullopt;
    const RelativePath relative(components);
    return EventFileInfo{components.size() > 1, components.front(), relative, AbsolutePath(directory).combine(relative)};
}

DirectoryWatcher::DirectoryWatcher(const AbsolutePath& directory, Observer observer, bool include_subdirectories,
                                   const ListingChunks& take, std::unique_ptr<IPlatformDirectoryWatcher> platform,
                                   Lister lister, const std::function<void()>& watching)
    : name_index_(std::make_unique<NameIndex>()), directory_(directory), observer_(std::move(observer)),
      track_subdirectories_(include_subdirectories), lister_(std::move(lister)),
      resync_timer_(std::make_unique<ResyncTimer>([this] { on_resync_due(); })), platform_(std::move(platform)) {
    PlatformWatcherHandlers handlers;
    handlers.created = [this](const std::wstring& name, const std::wstring& path) {
        on_event(Action::created, name, path);
    };
    handlers.changed = [this](const std::wstring& name, const std::wstring& path) {
        on_event(Action::changed, name, path);
    };
    handlers.deleted = [this](const std::wstring& name, const std::wstring& path) {
        on_event(Action::deleted, name, path);
    };
    handlers.renamed = [this](const auto& old_name, const auto& old_path, const auto& new_name, const auto& new_path) {
        on_renamed(old_name, old_path, new_name, new_path);
    };
    handlers.overflow = [this] { on_overflow(); };
    handlers.failed = [this](unsigned long error) { on_watch_failed(error); };
    platform_->set_handlers(std::move(handlers));
    refuse_other_directory(directory);
    platform_->start(directory.get_path(), include_subdirectories);
    if (watching)
        watching();
    // Listed only once delivery is on, so that nothing falls between the listing and the events.
    make_listing(take);
}

DirectoryWatcher::~DirectoryWatcher() {
    // Returns after the last running handler; nothing touches this object afterwards.
    platform_->stop();
    {
        // A timer callback running now would set the timer again while it is closed (and
        // through a null owner while it is destroyed); with nothing wanted it returns.
        const std::lock_guard lock(change_mutex_);
        resync_wanted_since_.reset();
        storm_listed_at_.reset();
    }
    resync_timer_.reset();
}

void DirectoryWatcher::change_directory(const AbsolutePath& directory, const ListingChunks& take,
                                        const std::function<void()>& watching) {
    bool track = false;
    {
        const std::lock_guard lock(change_mutex_);
        track = track_subdirectories_;
    }
    // On failure the platform keeps watching the old directory, and nothing here has changed.
    refuse_other_directory(directory);
    platform_->start(directory.get_path(), track);
    std::optional<unsigned long> previous_failure;
    {
        const std::lock_guard lock(change_mutex_);
        previous_failure = std::exchange(watch_failure_, std::nullopt);
        // Another directory's storm.
        storm_listed_at_.reset();
    }
    const AbsolutePath previous = [&] {
        const std::lock_guard lock(path_mutex_);
        return std::exchange(directory_, directory);
    }();
    if (watching)
        watching();
    // A listing that fails (the directory went away once opened, a network error) leaves
    // everything on the old directory: a monitor on the new one would put its names under
    // the old one's rows.
    make_listing(take, [&] { return_to(previous, track, previous_failure); });
}

void DirectoryWatcher::return_to(const AbsolutePath& previous, bool track,
                                 std::optional<unsigned long> previous_failure) noexcept {
    {
        const std::lock_guard lock(path_mutex_);
        directory_ = previous;
    }
    std::optional<unsigned long> failure = previous_failure;
    try {
        platform_->start(previous.get_path(), track);
    } catch (const SystemError& error) {
        // Its events fail the stale guard now; the owner hears that the watch ended.
        failure = error.error_code();
    } catch (...) {
        failure = ERROR_GEN_FAILURE;
    }
    const std::lock_guard lock(change_mutex_);
    // What was held came from the new directory; what the old one did meanwhile went
    // unseen, so the owner lists it again.
    want_relisting();
    watch_failure_ = failure;
    if (failure)
        changes_.set_watch_failure(*failure);
    notify();
}

void DirectoryWatcher::get_directory_contents(const ListingChunks& take, const std::function<void()>& watching) {
    if (restart_watch() && watching)
        watching();
    make_listing(take);
}

bool DirectoryWatcher::restart_watch() {
    // Started again by path every time: a watch may have ended without a word (Wine says
    // nothing when the directory is deleted), or follow the directory under a new name.
    bool track = false;
    std::optional<unsigned long> failure;
    {
        const std::lock_guard lock(change_mutex_);
        track = track_subdirectories_;
        failure = watch_failure_;
    }
    try {
        platform_->start(current_directory().get_path(), track);
    } catch (const SystemError&) {
        if (failure)
            throw;
        return false; // the watch that worked goes on
    }
    const std::lock_guard lock(change_mutex_);
    watch_failure_.reset();
    return true;
}

void DirectoryWatcher::on_watch_failed(unsigned long error) {
    const std::lock_guard lock(change_mutex_);
    watch_failure_ = error;
    changes_.set_watch_failure(error);
    notify();
}

std::size_t DirectoryWatcher::name_index_entries() { return name_index_->stored_entries(); }

std::size_t DirectoryWatcher::pending_events() {
    const std::lock_guard lock(change_mutex_);
    return pending_events_.size();
}

ChangedFiles DirectoryWatcher::retrieve_and_clear_changes() {
    // Taken under the lock, looked up without it: the delivery thread, which every watch of
    // the process shares, never waits for this directory's file system.
    std::vector<HeldEvent> events;
    ChangedFiles batch;
    {
        const std::lock_guard lock(change_mutex_);
        events.swap(pending_events_);
        batch = changes_;
        changes_.clear();
        signalled_ = false;
    }
    changed_in_place_.clear();
    if (batch.needs_relisting())
        return batch;
    if (events.size() > resync_rule().most_lookups) {
        // A listing costs less than looking up this many entries one by one.
        batch.set_needs_relisting();
        return batch;
    }
    for (const auto& event : events)
        apply(event, batch);
    for (const FileName& name : changed_in_place_) {
        try {
            batch.insert_changed_file(look_up(name));
        } catch (const SystemError&) {
            // Gone since: its deletion is reported on its own.
        }
    }
    changed_in_place_.clear();
    return batch;
}

ResyncRule DirectoryWatcher::resync_rule() {
    const std::lock_guard lock(change_mutex_);
    return resync_rule_;
}

void DirectoryWatcher::set_subdirectories_tracking_mode(bool on) {
    {
        const std::lock_guard lock(change_mutex_);
        track_subdirectories_ = on;
    }
    try {
        platform_->set_include_subdirectories(on);
    } catch (const SystemError&) {
        // The previous watch goes on; events below subdirectories are filtered here meanwhile.
        return;
    }
    // The switch starts a new watch, and what the old one had not handed out yet went with it.
    const std::lock_guard lock(change_mutex_);
    want_relisting();
    notify();
}

void DirectoryWatcher::make_listing(const ListingChunks& take, const std::function<void()>& on_failure) {
    // What came before the listing starts is in it. What comes while it runs waits, and is
    // looked up in the new index when the batch is taken.
    std::vector<HeldEvent> before;
    ChangedFiles before_flags;
    {
        const std::lock_guard lock(change_mutex_);
        before.swap(pending_events_);
        before_flags = changes_;
        changes_.clear();
        signalled_ = false;
    }
    auto index = std::make_unique<NameIndex>();
    try {
        lister_(current_directory(), [&](ListingChunk& chunk) {
            index->insert_all(chunk);
            take(chunk);
        });
        index->shrink_to_fit();
    } catch (...) {
        if (on_failure)
            on_failure();
        restore_pending(std::move(before), before_flags);
        throw;
    }
    finish_listing(std::move(index));
}

void DirectoryWatcher::restore_pending(std::vector<HeldEvent> before, const ChangedFiles& before_flags) {
    // The old index stays: what it had not taken yet is still news, in front of what came since.
    const std::lock_guard lock(change_mutex_);
    if (before_flags.watch_failure() && !changes_.watch_failure())
        changes_.set_watch_failure(*before_flags.watch_failure());
    if (before_flags.needs_relisting() || before.size() + pending_events_.size() > most_waiting_records)
        want_relisting();
    else if (!changes_.needs_relisting())
        pending_events_.insert(pending_events_.begin(), std::make_move_iterator(before.begin()),
                               std::make_move_iterator(before.end()));
    if (!pending_events_.empty() || !changes_.empty())
        notify();
}

void DirectoryWatcher::finish_listing(std::unique_ptr<NameIndex> index) {
    bool in_storm = false;
    {
        const std::lock_guard lock(change_mutex_);
        in_storm = storm_listed_at_.has_value();
    }
    // Names the events had not told of: Wine is holding a storm's events back, and the
    // storm goes on as if they had come.
    const bool unreported = in_storm && !index->same_long_names(*name_index_);
    name_index_ = std::move(index);
    changed_in_place_.clear();
    const std::lock_guard lock(change_mutex_);
    if (unreported && storm_listed_at_)
        unreported_at_ = ::GetTickCount64();
    // A failure that came before or during the listing is still news.
    if (watch_failure_) {
        changes_.set_watch_failure(*watch_failure_);
        notify();
    }
}

AbsolutePath DirectoryWatcher::current_directory() {
    const std::lock_guard lock(path_mutex_);
    return directory_;
}

void DirectoryWatcher::on_event(Action action, const std::wstring& name, const std::wstring& full_path) {
    const auto info = analyse_event_name(name, full_path);
    if (!info)
        return;
    const std::lock_guard lock(change_mutex_);
    if (passes_stale_guard(*info))
        take(action, *info);
}

void DirectoryWatcher::on_renamed(const std::optional<std::wstring>& old_name,
                                  const std::optional<std::wstring>& old_full_path,
                                  const std::optional<std::wstring>& new_name,
                                  const std::optional<std::wstring>& new_full_path) {
    // A half may come alone (its pair split across buffers, or never reported); the side that
    // is present still applies. A present side that is unusable drops the whole event.
    const auto old_info = analyse_event_name(old_name, old_full_path);
    const auto new_info = analyse_event_name(new_name, new_full_path);
    if ((old_name && !old_info) || (new_name && !new_info) || (!old_info && !new_info))
        return;
    const std::lock_guard lock(change_mutex_);
    if ((new_info && !passes_stale_guard(*new_info)) || (old_info && !passes_stale_guard(*old_info)))
        return;
    // Each side on its own, so that a move between a subdirectory and the top level shows both
    // the entry that left and the one that arrived.
    if (old_info)
        take(Action::deleted, *old_info);
    if (new_info)
        take(Action::created, *new_info);
}

void DirectoryWatcher::on_overflow() {
    const std::lock_guard lock(change_mutex_);
    count_event(true);
}

void DirectoryWatcher::set_resync_rule(const ResyncRule& rule) {
    const std::lock_guard lock(change_mutex_);
    resync_rule_ = rule;
}

bool DirectoryWatcher::storm_going_on() {
    const std::lock_guard lock(change_mutex_);
    return storm_listed_at_.has_value();
}

void DirectoryWatcher::count_event(bool lost) {
    const std::uint64_t now = ::GetTickCount64();
    if (now - last_event_tick_ > static_cast<std::uint64_t>(resync_rule_.quiet.count()))
        run_events_ = 0;
    last_event_tick_ = now;
    if (run_events_++ == 0)
        run_started_tick_ = now;
    if (!resync_wanted_since_) {
        // Counted from the run's start: in a storm that goes on, the rows are never more than
        // `longest` behind a listing. Once it is one, any event asks for the next listing.
        if (storm_listed_at_ || lost)
            resync_wanted_since_ = now;
        else if (run_events_ >= resync_rule_.storm_events)
            resync_wanted_since_ = run_started_tick_;
    }
    if (resync_wanted_since_)
        arm_resync(now);
}

void DirectoryWatcher::arm_resync(std::uint64_t now) {
    const std::uint64_t quiet_end = last_event_tick_ + static_cast<std::uint64_t>(resync_rule_.quiet.count());
    const std::uint64_t latest = *resync_wanted_since_ + static_cast<std::uint64_t>(resync_rule_.longest.count());
    const std::uint64_t due = std::min(quiet_end, latest);
    resync_timer_->set(std::chrono::milliseconds(due > now ? due - now : 0));
}

void DirectoryWatcher::on_resync_due() {
    const std::lock_guard lock(change_mutex_);
    const std::uint64_t now = ::GetTickCount64();
    if (!resync_wanted_since_) {
        if (!storm_listed_at_)
            return;
        // No event since the last listing of a storm: Wine may be holding them back while
        // the directory goes on changing, so it is listed again until the storm has lingered out.
        const std::uint64_t last_change = std::max(last_event_tick_, unreported_at_);
        if (now - last_change > static_cast<std::uint64_t>(resync_rule_.linger.count())) {
            storm_listed_at_.reset();
            return;
        }
        list_again_in_storm(now);
        return;
    }
    const bool quiet = now - last_event_tick_ >= static_cast<std::uint64_t>(resync_rule_.quiet.count());
    const bool overdue = now - *resync_wanted_since_ >= static_cast<std::uint64_t>(resync_rule_.longest.count());
    if (!quiet && !overdue) {
        arm_resync(now);
        return;
    }
    resync_wanted_since_.reset();
    list_again_in_storm(now);
}

void DirectoryWatcher::list_again_in_storm(std::uint64_t now) {
    run_events_ = 0;
    storm_listed_at_ = now;
    // The storm is checked again even when no event comes.
    resync_timer_->set(resync_rule_.longest);
    want_relisting();
    notify();
}

void DirectoryWatcher::want_relisting() {
    // The listing covers every event before it: none is kept.
    std::vector<HeldEvent>().swap(pending_events_);
    changes_.set_needs_relisting();
}

void DirectoryWatcher::hold(HeldEvent event) {
    if (changes_.needs_relisting())
        return;
    // A run of writes to one file waits as one.
    if (!pending_events_.empty() && pending_events_.back().action == event.action &&
        pending_events_.back().name.get_name() == event.name.get_name())
        return;
    if (pending_events_.size() >= most_waiting_records) {
        // As the platform's own queue does: beyond it, the directory is listed again.
        want_relisting();
        return;
    }
    pending_events_.push_back(std::move(event));
}

bool DirectoryWatcher::passes_stale_guard(const EventFileInfo& info) {
    const std::lock_guard lock(path_mutex_);
    return directory_.combine(info.relative) == info.full_path;
}

void DirectoryWatcher::take(Action top_level_action, const EventFileInfo& info) {
    HeldEvent event{top_level_action, info.first_component};
    if (info.in_subdirectory) {
        // A change below a subdirectory is a change of that subdirectory's own entry.
        if (!track_subdirectories_)
            return;
        event.action = Action::changed;
    }
    // A program writing one file (a copy, a download, a log) reports every write: one the
    // platform loses is repeated by the next, so a run of them is no storm to list again for.
    const bool repeated = event.action == Action::changed && last_event_name_ && *last_event_name_ == event.name;
    last_event_name_ = event.name;
    if (!repeated)
        count_event(false);
    hold(std::move(event));
    notify();
}

void DirectoryWatcher::apply(const HeldEvent& event, ChangedFiles& batch) {
    switch (event.action) {
    case Action::created:
        apply_new(event.name, batch);
        break;
    case Action::changed:
        apply_changed(event.name, batch);
        break;
    case Action::deleted:
        apply_deleted(event.name, batch);
        break;
    }
}

FindFileData DirectoryWatcher::look_up(const FileName& name) {
    // The path is copied out: the delivery thread takes this lock for its stale guard.
    return find_file_data(current_directory().combine(name));
}

void DirectoryWatcher::apply_new(const FileName& name, ChangedFiles& batch) {
    if (const std::optional<FileName> listed = name_index_->find_long_name(name)) {
        // A name listed already: an editor's save renamed a new file over it, or (where
        // case matters) an entry differing only in case came beside it.
        if (listed->get_name() != name.get_name())
            name_index_->add_twin(name);
        apply_changed(*listed, batch);
        return;
    }
    try {
        const FindFileData entry = look_up(name);
        // Reported by its 8.3 name, the entry may be a listed one after all.
        if (const std::optional<FileName> listed = name_index_->find_long_name(entry.name)) {
            if (listed->get_name() == entry.name.get_name())
                batch.insert_changed_file(entry);
            else
                name_index_->add_twin(entry.name);
            return;
        }
        batch.insert_new_file(entry);
        name_index_->insert(entry);
    } catch (const SystemError&) {
        // Gone again before we looked: nothing to report.
    }
}

void DirectoryWatcher::apply_changed(const FileName& name, ChangedFiles& batch) {
    const std::optional<FileName> listed = name_index_->find(name);
    if (!listed) {
        apply_new(name, batch);
        return;
    }
    changed_in_place_.insert(*listed);
}

void DirectoryWatcher::apply_deleted(const FileName& name, ChangedFiles& batch) {
    const std::optional<FileName> listed = name_index_->find(name);
    if (!listed)
        return;
    changed_in_place_.erase(*listed);
    if (name_index_->has_twins(*listed)) {
        // The row stays while an entry of that name is left in any case; it shows the one left.
        try {
            const FindFileData left = look_up(*listed);
            if (left.name.get_name() == listed->get_name()) {
                batch.insert_changed_file(left);
                return;
            }
            batch.insert_deleted_file(*listed);
            name_index_->erase_long_name(*listed);
            batch.insert_new_file(left);
            name_index_->insert(left);
            return;
        } catch (const SystemError&) {
            // None left.
        }
    }
    batch.insert_deleted_file(*listed);
    name_index_->erase_long_name(*listed);
}

void DirectoryWatcher::notify() {
    if (signalled_ || !observer_)
        return;
    name_thread_if_unnamed(L"DirectoryWatcher " + current_directory().get_path() + L" notifications");
    signalled_ = true;
    observer_();
}

} // namespace zelk
