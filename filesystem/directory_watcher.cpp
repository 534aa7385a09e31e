#include "filesystem/directory_watcher.h"

#include <windows.h>

#include <boost/multi_index/member.hpp>
#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index_container.hpp>

#include "core/system_error.h"
#include "core/unique_handle.h"

namespace zelk {

namespace {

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

class DirectoryWatcher::NameIndex {
public:
    NameIndex() = default;
    explicit NameIndex(const DirectoryContents& contents) {
        // Records colliding with one already present, by either name, are left out.
        for (const auto& entry : contents.entries())
            insert(entry);
    }

    void insert(const FindFileData& entry) { pairs_.insert(LongShortNamePair(entry)); }

    bool has_long_name(const FileName& name) const {
        return pairs_.get<ByLong>().find(name) != pairs_.get<ByLong>().end();
    }

    // The listed long name of an entry known by its long or its short name.
    std::optional<FileName> find(const FileName& name) const {
        const auto& by_long = pairs_.get<ByLong>();
        if (const auto it = by_long.find(name); it != by_long.end())
            return it->long_name;
        const auto& by_short = pairs_.get<ByShort>();
        if (const auto it = by_short.find(name); it != by_short.end())
            return it->long_name;
        return std::nullopt;
    }

    void erase_long_name(const FileName& name) { pairs_.get<ByLong>().erase(name); }

private:
    struct ByLong {};
    struct ByShort {};
    using Pairs = boost::multi_index_container<
        LongShortNamePair,
        boost::multi_index::indexed_by<
            boost::multi_index::ordered_unique<
                boost::multi_index::tag<ByLong>,
                boost::multi_index::member<LongShortNamePair, FileName, &LongShortNamePair::long_name>,
                CompareFileName>,
            boost::multi_index::ordered_unique<
                boost::multi_index::tag<ByShort>,
                boost::multi_index::member<LongShortNamePair, FileName, &LongShortNamePair::short_name>,
                CompareFileName>>>;
    Pairs pairs_;
};

std::optional<EventFileInfo> analyse_event_name(const std::optional<std::wstring>& name,
                                                const std::optional<std::wstring>& full_path) {
    if (!name || !full_path || !RelativePath::is_valid(*name) || !AbsolutePath::is_valid(*full_path))
        return std::nullopt;
    const RelativePath relative(*name);
    const std::vector<FileName> components = relative.split();
    return EventFileInfo{components.size() > 1, components.front(), relative, AbsolutePath(*full_path)};
}

DirectoryWatcher::DirectoryWatcher(const AbsolutePath& directory, Observer observer, bool include_subdirectories,
                                   DirectoryContents& contents, std::unique_ptr<IPlatformDirectoryWatcher> platform,
                                   Lister lister)
    : name_index_(std::make_unique<NameIndex>()), directory_(directory), observer_(std::move(observer)),
      track_subdirectories_(include_subdirectories), lister_(std::move(lister)), platform_(std::move(platform)) {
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
    platform_->set_handlers(std::move(handlers));
    platform_->start(directory.get_path(), include_subdirectories);
    // Listed only once delivery is on, so that nothing falls between the listing and the events.
    contents = make_listing();
}

DirectoryWatcher::~DirectoryWatcher() {
    // Returns after the last running handler; nothing touches this object afterwards.
    platform_->stop();
}

DirectoryContents DirectoryWatcher::change_directory(const AbsolutePath& directory) {
    bool track = false;
    {
        const std::lock_guard lock(change_mutex_);
        track = track_subdirectories_;
    }
    // On failure the platform keeps watching the old directory, and nothing here has changed.
    platform_->start(directory.get_path(), track);
    {
        const std::lock_guard lock(path_mutex_);
        directory_ = directory;
    }
    return make_listing();
}

DirectoryContents DirectoryWatcher::get_directory_contents() {
    return make_listing();
}

ChangedFiles DirectoryWatcher::retrieve_and_clear_changes() {
    const std::lock_guard lock(change_mutex_);
    ChangedFiles batch = changes_;
    changes_.clear();
    signalled_ = false;
    return batch;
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
    }
}

DirectoryContents DirectoryWatcher::make_listing() {
    {
        const std::lock_guard lock(change_mutex_);
        ++listings_running_;
    }
    // Events keep arriving meanwhile: they are held, and applied to the new index afterwards.
    DirectoryContents contents;
    std::unique_ptr<NameIndex> index;
    try {
        contents = lister_(current_directory());
        index = std::make_unique<NameIndex>(contents);
    } catch (...) {
        finish_listing(nullptr);
        throw;
    }
    finish_listing(std::move(index));
    return contents;
}

void DirectoryWatcher::finish_listing(std::unique_ptr<NameIndex> index) {
    const std::lock_guard lock(change_mutex_);
    if (index) {
        name_index_ = std::move(index);
        changes_.clear();
        signalled_ = false;
    }
    if (--listings_running_ > 0)
        return;
    std::vector<HeldEvent> held;
    held.swap(held_events_);
    for (const auto& event : held)
        apply(event);
    if (!held.empty())
        notify();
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
    const auto old_info = analyse_event_name(old_name, old_full_path);
    const auto new_info = analyse_event_name(new_name, new_full_path);
    if (!old_info || !new_info)
        return;
    const std::lock_guard lock(change_mutex_);
    if (!passes_stale_guard(*new_info) || !passes_stale_guard(*old_info))
        return;
    // Each side on its own, so that a move between a subdirectory and the top level shows both
    // the entry that left and the one that arrived.
    take(Action::deleted, *old_info);
    take(Action::created, *new_info);
}

void DirectoryWatcher::on_overflow() {
    const std::lock_guard lock(change_mutex_);
    if (listings_running_ > 0) {
        held_events_.push_back(HeldEvent{Action::changed, std::nullopt});
        return;
    }
    apply(HeldEvent{Action::changed, std::nullopt});
    notify();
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
    if (listings_running_ > 0) {
        held_events_.push_back(std::move(event));
        return;
    }
    apply(event);
    notify();
}

void DirectoryWatcher::apply(const HeldEvent& event) {
    if (!event.name) {
        changes_.set_needs_relisting();
        return;
    }
    switch (event.action) {
    case Action::created:
        apply_new(*event.name);
        break;
    case Action::changed:
        apply_changed(*event.name);
        break;
    case Action::deleted:
        apply_deleted(*event.name);
        break;
    }
}

void DirectoryWatcher::apply_new(const FileName& name) {
    if (name_index_->has_long_name(name))
        return;
    try {
        const std::lock_guard lock(path_mutex_);
        const FindFileData entry = find_file_data(directory_.combine(name));
        changes_.insert_new_file(entry);
        name_index_->insert(entry);
    } catch (const SystemError&) {
        // Gone again before we looked: nothing to report.
    }
}

void DirectoryWatcher::apply_changed(const FileName& name) {
    const std::optional<FileName> listed = name_index_->find(name);
    if (!listed) {
        apply_new(name);
        return;
    }
    try {
        const std::lock_guard lock(path_mutex_);
        changes_.insert_changed_file(find_file_data(directory_.combine(*listed)));
    } catch (const SystemError&) {
    }
}

void DirectoryWatcher::apply_deleted(const FileName& name) {
    const std::optional<FileName> listed = name_index_->find(name);
    if (!listed)
        return;
    changes_.insert_deleted_file(*listed);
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
