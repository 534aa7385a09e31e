/*
 * RecordingRows writes each row-model call into a Rows record it shares with the test: a log line
 * plus the entries, "." parameters and icon counts. WatchControl is the other shared record.
 * FakePlatformWatcher stores its handlers and started directory there, and controlled_lister notes
 * each listed path there. The test reads both and fires watcher events through them. Hooks on
 * WatchControl let a test block or throw inside start, a listing or a chunk. FakeShellRegistrar
 * passes the window it is given to the test through a shared atomic.
 */
#pragma once

// Fakes and helpers for driving DirectoryManager: a row model that keeps the rows it was
// given, a platform watcher the test fires events through, a shell registrar that hands
// out the notification window, and real temporary directories.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/absolute_path.h"
#include "core/string_helper.h"
#include "core/system_error.h"
#include "filelist/columns_manager.h"
#include "filelist/row_model.h"
#include "filesystem/directory_watcher.h"
#include "filesystem/platform_directory_watcher.h"
#include "filesystem/shell_directory_watcher.h"
#include "tests/filelist/fake_loader_platform.h"
#include "tests/filesystem/temp_directory.h"

namespace zelk::testing {

// Log lines are narrow strings, so every wide name passes through here.
inline std::string narrow(const std::wstring& text) {
    return wstring_to_string(text);
}

// What the rows show; UI thread only.
struct Rows {
    // One line per row-model call, such as "fill(a,b)", "cd d(x)" or "change -a +b"; tests look
    // them up by prefix.
    std::vector<std::string> log;
    AbsolutePath directory{L"c:\\"};
    std::optional<AbsolutePath> selected;
    // Lower-cased keys make lookups ignore case as the program's own records do; the value keeps
    // the name as given.
    std::map<std::wstring, InitialFileInfo> entries; // by lower-cased name
    // The last "." parameters; empty after a directory change until new ones arrive.
    std::optional<FileParameters> dot;
    bool shows_time = false;
    bool shows_size = false;
    // "." values whose parts do not fit the columns shown (the real rows fail a check).
    int misfit_dots = 0;
    std::map<std::wstring, int> icon_updates; // by lower-cased name

    bool logged(const std::string& prefix) const {
        // rfind from position 0 can only match at the start, so this is a prefix test: "fill"
        // matches "fill(a)" but not "refill".
        return std::any_of(log.begin(), log.end(), [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    }
    std::vector<std::string> lines(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const auto& line : log)
            if (line.rfind(prefix, 0) == 0)
                found.push_back(line);
        return found;
    }
    std::vector<std::wstring> names() const {
        // Names in their own case, ordered by the lower-cased keys.
        std::vector<std::wstring> result;
        for (const auto& [key, entry] : entries)
            result.push_back(entry.name.get_name());
        return result;
    }
    const InitialFileInfo* find(const std::wstring& name) const {
        // The query is lower-cased to match the keys, so "A.TXT" finds "a.txt".
        const auto found = entries.find(lower_string(name));
        return found == entries.end() ? nullptr : &found->second;
    }
};

// The last component of a path as the rows' log shows it.
inline std::string last_component(const AbsolutePath& path) {
    // A root has no file name part, so it shows whole, as c:\; any other path shows only its last
    // name.
    return path.is_root() ? narrow(path.get_path()) : narrow(path.get_file_name().get_name());
}

// "(a,b,c)": the names sorted, as the rows' log shows a fill.
inline std::string sorted_names(const std::vector<InitialFileInfo>& entries) {
    // Sorting makes the line independent of listing order: b then a gives "(a,b)", and no entries
    // give "()".
    std::vector<std::string> sorted;
    for (const auto& record : entries)
        sorted.push_back(narrow(record.name.get_name()));
    std::sort(sorted.begin(), sorted.end());
    std::string text = "(";
    for (const auto& name : sorted)
        text += (text.size() > 1 ? "," : "") + name;
    return text + ")";
}

// "change -gone +new ~changed": one change batch as the rows' log shows it.
inline std::string change_line(const std::vector<FileName>& deleted, const std::vector<InitialFileInfo>& added,
                               const std::vector<ChangedFileInfo>& changed) {
    // Deletions, then additions, then changes, each in the order given.
    std::string text = "change";
    for (const auto& name : deleted)
        text += " -" + narrow(name.get_name());
    for (const auto& record : added)
        text += " +" + narrow(record.name.get_name());
    for (const auto& record : changed)
        text += " ~" + narrow(record.name.get_name());
    return text;
}

class RecordingRows final : public RowModelWithoutSelection {
public:
    // The view decides which "." parts fit; update_current_directory_parameters checks against
    // these flags.
    RecordingRows(std::shared_ptr<Rows> rows, const PresentationParameters& view) : rows_(std::move(rows)) {
        rows_->shows_time = contains_time(view);
        rows_->shows_size = contains_size(view);
    }

    // Both wrappers run the update at once; there is no batching or selection to keep here.
    void apply_begin_end_update(const std::function<void()>& update) override { update(); }
    void preserve_selection(const std::function<void()>& update) override { update(); }
    void update_file_list(const std::vector<InitialFileInfo>& entries) override {
        fill(entries);
        rows_->log.push_back("fill" + names(entries));
    }
    void refresh_file_list(const std::vector<InitialFileInfo>& entries) override {
        fill(entries);
        rows_->log.push_back("refresh" + names(entries));
    }
    void change_directory(const AbsolutePath& directory, const AbsolutePath& file_to_select,
                          const std::vector<InitialFileInfo>& entries) override {
        fill(entries);
        rows_->directory = directory;
        rows_->selected = file_to_select;
        // A new directory's "." parameters have not come yet, so the old ones are dropped.
        rows_->dot.reset();
        rows_->log.push_back("cd " + last(directory) + names(entries));
    }
    void change_view_mode(const PresentationParameters& view, const std::vector<InitialFileInfo>& entries) override {
        fill(entries);
        rows_->shows_time = contains_time(view);
        rows_->shows_size = contains_size(view);
        rows_->log.push_back("view" + names(entries));
    }
    void update_priorities(const PriorityGroups&) override { rows_->log.push_back("priorities"); }
    void update_current_directory_parameters(const FileParameters& parameters) override {
        // Counts instead of failing, so a test can assert how many "." values carried a part the
        // columns do not show, or lacked one they do.
        if (parameters.time.has_value() != rows_->shows_time || parameters.size.has_value() != rows_->shows_size)
            ++rows_->misfit_dots;
        rows_->dot = parameters;
    }
    void change_file_list(const std::vector<FileName>& deleted, const std::vector<InitialFileInfo>& added,
                          const std::vector<ChangedFileInfo>& changed) override {
        std::string text = "change";
        // Deletions are applied before additions, so a name deleted and added again in one batch
        // ends up listed once.
        for (const auto& name : deleted) {
            rows_->entries.erase(lower_string(name.get_name()));
            text += " -" + narrow(name.get_name());
        }
        for (const auto& record : added) {
            // Adding a name already listed, in any case, fails the test.
            EXPECT_TRUE(rows_->entries.emplace(lower_string(record.name.get_name()), record).second)
                << "added twice: " << narrow(record.name.get_name());
            text += " +" + narrow(record.name.get_name());
        }
        for (const auto& record : changed) {
            const auto found = rows_->entries.find(lower_string(record.name.get_name()));
            text += " ~" + narrow(record.name.get_name());
            if (found == rows_->entries.end()) {
                ADD_FAILURE() << "changed but not listed: " << narrow(record.name.get_name());
                continue;
            }
            // A change replaces the whole parameters, but the attributes change only when the
            // record carries them.
            found->second.parameters = record.parameters;
            if (record.attributes)
                found->second.attributes = *record.attributes;
        }
        rows_->log.push_back(text);
    }
    void update_file_icons(const std::vector<FileIcon>& icons) override {
        for (const auto& record : icons) {
            // Counted even for names not listed, so a test can see icons sent for entries that are
            // gone.
            ++rows_->icon_updates[lower_string(record.name.get_name())];
            const auto found = rows_->entries.find(lower_string(record.name.get_name()));
            if (found != rows_->entries.end())
                found->second.icon = record.icon;
        }
        rows_->log.push_back("icons");
    }
    void update_file_parameters(const std::vector<ChangedFileInfo>& changes) override {
        for (const auto& record : changes) {
            const auto found = rows_->entries.find(lower_string(record.name.get_name()));
            if (found != rows_->entries.end())
                found->second.parameters.update(record.parameters);
        }
        rows_->log.push_back("sizes");
    }
    void set_selection_and_focus_if_in_list(const AbsolutePath& path) override {
        rows_->log.push_back("select " + last(path));
    }
    // Every row maps to the current directory.
    AbsolutePath list_item_to_path(int) const override { return rows_->directory; }

private:
    void fill(const std::vector<InitialFileInfo>& entries) {
        // A fill replaces every entry; of names differing only in case the first is kept, since
        // emplace does not overwrite.
        rows_->entries.clear();
        for (const auto& entry : entries)
            rows_->entries.emplace(lower_string(entry.name.get_name()), entry);
    }
    static std::string last(const AbsolutePath& path) { return last_component(path); }
    static std::string names(const std::vector<InitialFileInfo>& entries) { return sorted_names(entries); }

    std::shared_ptr<Rows> rows_;
};


// Shared between the test and the fake platform watcher and lister it makes.
struct WatchControl {
    // Guards every field; handlers and hooks are copied under it and called after it is released,
    // so they may call back into this record without deadlocking.
    std::mutex mutex;
    PlatformWatcherHandlers handlers;
    std::wstring directory;
    // Run inside start() and the lister, outside the lock; may block or throw.
    std::function<void(const std::wstring& directory)> on_start;
    std::function<void(const std::wstring& directory)> on_list;
    // Run before each chunk (of one entry) of a listing reaches the watcher; may throw.
    std::function<void(const std::wstring& directory, const FindFileData& entry)> on_chunk;
    // Every directory the lister was asked for, in order, including listings that then threw.
    std::vector<std::wstring> listed;
    // Thread id of the latest stop call; stops counts every call.
    DWORD stop_thread = 0;
    int stops = 0;

    void set_on_start(std::function<void(const std::wstring&)> f) {
        std::lock_guard lock(mutex);
        on_start = std::move(f);
    }
    void set_on_list(std::function<void(const std::wstring&)> f) {
        std::lock_guard lock(mutex);
        on_list = std::move(f);
    }
    void set_on_chunk(std::function<void(const std::wstring&, const FindFileData&)> f) {
        std::lock_guard lock(mutex);
        on_chunk = std::move(f);
    }
    void fire_created(const std::wstring& name) { fire(&PlatformWatcherHandlers::created, name); }
    void fire_changed(const std::wstring& name) { fire(&PlatformWatcherHandlers::changed, name); }
    void fire_deleted(const std::wstring& name) { fire(&PlatformWatcherHandlers::deleted, name); }
    void fire_overflow() {
        std::function<void()> handler;
        {
            std::lock_guard lock(mutex);
            handler = handlers.overflow;
        }
        // Firing before set_handlers calls an empty std::function, which throws
        // std::bad_function_call.
        handler();
    }
    void fire_failed(unsigned long error) {
        std::function<void(unsigned long)> handler;
        {
            std::lock_guard lock(mutex);
            handler = handlers.failed;
        }
        handler(error);
    }
    std::vector<std::wstring> listed_paths() {
        std::lock_guard lock(mutex);
        return listed;
    }

private:
    using Handler = std::function<void(const std::wstring&, const std::wstring&)>;
    // which picks the created, changed or deleted handler; path joins the directory of the last
    // successful start with name.
    void fire(Handler PlatformWatcherHandlers::*which, const std::wstring& name) {
        Handler handler;
        std::wstring path;
        {
            std::lock_guard lock(mutex);
            handler = handlers.*which;
            path = join_watch_path(directory, name);
        }
        handler(name, path);
    }
};

class FakePlatformWatcher final : public IPlatformDirectoryWatcher {
public:
    explicit FakePlatformWatcher(std::shared_ptr<WatchControl> control) : control_(std::move(control)) {}

    void set_handlers(PlatformWatcherHandlers handlers) override {
        std::lock_guard lock(control_->mutex);
        control_->handlers = std::move(handlers);
    }
    // Fails like the system for a directory that does not exist.
    void start(const std::wstring& directory, bool) override {
        // The hook runs before the existence check, so it can create or remove the directory, or
        // throw itself, to decide how start ends.
        std::function<void(const std::wstring&)> hook;
        {
            std::lock_guard lock(control_->mutex);
            hook = control_->on_start;
        }
        if (hook)
            hook(directory);
        const DWORD attributes = ::GetFileAttributesW(directory.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            throw SystemError(ERROR_PATH_NOT_FOUND);
        // The directory is recorded only when start gets this far.
        std::lock_guard lock(control_->mutex);
        control_->directory = directory;
    }
    void set_include_subdirectories(bool) override {}
    void stop() noexcept override {
        std::lock_guard lock(control_->mutex);
        // Records which thread stopped the watcher, so a test can check where stop ran.
        control_->stop_thread = ::GetCurrentThreadId();
        ++control_->stops;
    }

private:
    std::shared_ptr<WatchControl> control_;
};

// Lists as the program does, with list_directory_in_chunks: a directory that cannot be
// listed throws, and so does a hook.
inline DirectoryWatcher::Lister controlled_lister(std::shared_ptr<WatchControl> control) {
    // The lambda holds its own shared_ptr, keeping the WatchControl alive as long as the lister.
    return [control](const AbsolutePath& directory, const ListingChunks& take) {
        std::function<void(const std::wstring&)> hook;
        std::function<void(const std::wstring&, const FindFileData&)> chunk_hook;
        {
            std::lock_guard lock(control->mutex);
            hook = control->on_list;
            chunk_hook = control->on_chunk;
            // Recorded before any hook runs, so a listing that throws still shows in listed.
            control->listed.push_back(directory.get_path());
        }
        if (hook)
            hook(directory.get_path());
        // Without a chunk hook the listing uses list_directory_in_chunks's own chunking.
        if (!chunk_hook) {
            list_directory_in_chunks(directory, take);
            return;
        }
        // A chunk size of 1 puts each entry in its own chunk. The hook sees each entry before the
        // watcher takes it. A throw stops the listing between entries, after earlier chunks were
        // taken.
        list_directory_in_chunks(
            directory,
            [&](ListingChunk& chunk) {
                for (const auto& entry : chunk)
                    chunk_hook(directory.get_path(), entry);
                take(chunk);
            },
            1);
    };
}

// Hands out ids and remembers the latest notification window.
class FakeShellRegistrar final : public IShellChangeRegistrar {
public:
    explicit FakeShellRegistrar(std::shared_ptr<std::atomic<HWND>> window) : window_(std::move(window)) {}
    // Every registration gets id 1; only the latest window is kept, for the test to read.
    ULONG register_directory(HWND window, const AbsolutePath&) override {
        window_->store(window);
        return 1;
    }
    void deregister(ULONG) noexcept override {}

private:
    std::shared_ptr<std::atomic<HWND>> window_;
};

} // namespace zelk::testing
