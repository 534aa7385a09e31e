#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// Started and stopped on the owner's thread; handlers run on delivery threads.

namespace zelk {

class HeldDirectory;

// Handlers for what the platform reports about one watched directory. Names are relative to
// the watched directory; full paths are that directory's text joined with the name.
struct PlatformWatcherHandlers {
    std::function<void(const std::wstring& name, const std::wstring& full_path)> created;
    std::function<void(const std::wstring& name, const std::wstring& full_path)> changed;
    std::function<void(const std::wstring& name, const std::wstring& full_path)> deleted;
    // A side that the platform did not report is absent.
    std::function<void(const std::optional<std::wstring>& old_name, const std::optional<std::wstring>& old_full_path,
                       const std::optional<std::wstring>& new_name, const std::optional<std::wstring>& new_full_path)>
        renamed;
    // Events were lost (the platform's buffer overflowed); the directory must be listed again.
    std::function<void()> overflow;
    // The watch ended by itself with this error (the directory deleted or renamed, a
    // share gone): nothing more comes until the next start().
    std::function<void(unsigned long error)> failed;
};

// The platform's directory change watcher.
class IPlatformDirectoryWatcher {
public:
    virtual ~IPlatformDirectoryWatcher() = default;

    // Handlers are set once, before the first start().
    virtual void set_handlers(PlatformWatcherHandlers handlers) = 0;
    // Starts watching `directory`, replacing the directory watched so far only once the new one
    // is watched: on failure throws SystemError and the previous watch goes on unchanged.
    virtual void start(const std::wstring& directory, bool include_subdirectories) = 0;
    // Restarts the current watch with the new subdirectory option; throws as start() does.
    // The watch replaced, by either, is stopped as stop() stops it.
    virtual void set_include_subdirectories(bool include_subdirectories) = 0;
    // Delivery off. Returns after every running handler of this watcher has returned, and
    // waits for nothing else (another watcher's handlers on the shared thread go on).
    virtual void stop() noexcept = 0;
    // The directory object the running watch follows (its path may name another one by
    // now), held by a handle of its own; null when none runs or it cannot be held.
    virtual std::shared_ptr<const HeldDirectory> watched_directory() const { return nullptr; }
};

// Overlapped ReadDirectoryChangesW with a 65536-byte buffer; names, directory names and
// attributes only (filter 7). Every watch of the process delivers on one shared thread,
// which runs while any watch does; it issues each watch's next read as soon as the last one
// completes and hands the records out in short slices in between, so that handing out one
// buffer does not hold up the next read. Handlers must be quick (no file-system work): every
// other watch waits for them. A watch that holds more records waiting than the port's
// queue takes (`most_waiting_records`) gets one overflow instead.
std::unique_ptr<IPlatformDirectoryWatcher> make_platform_directory_watcher();

// The most records of one watch that wait to be handed out; beyond it they are lost and
// reported as one overflow. Consumers that keep events hold no more than this either.
inline constexpr std::size_t most_waiting_records = 65536;

// The directory text joined with a name, without doubling the separator of a drive root.
std::wstring join_watch_path(const std::wstring& directory, const std::wstring& name);

} // namespace zelk
