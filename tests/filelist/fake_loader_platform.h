/*
 * Stands in for the loader's platform in tests. It holds an in-memory directory tree keyed by
 * lowercased path, per-name hold counts that make probe_open report a file as held, per-name
 * hard-link counts, and a record of every icon request. Tests configure it before or while a
 * loader runs, and hook its std::function members to block or count worker threads at chosen
 * moments. Afterwards they read back the icon calls, probe times and default-icon counts. All maps
 * and counters share one mutex, and every hook runs outside it, so a blocking or throwing hook
 * leaves other threads free. Notifications and Latch are small condition-variable helpers that let
 * a test wait for callbacks and hold a worker at a gate.
 */
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <optional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/absolute_path.h"
#include "core/gdiplus_headers.h"
#include "core/string_helper.h"
#include "core/system_error.h"
#include "filelist/loader_platform.h"

namespace zelk::testing {

// Square 32-bit ARGB bitmap of size by size pixels; default_icon maps a size of 0 to 1 before
// calling this.
inline IconBitmap solid_bitmap(unsigned size) {
    return make_shared_gcroot<Gdiplus::Bitmap>(static_cast<INT>(size), static_cast<INT>(size), PixelFormat32bppARGB);
}

// An in-memory directory tree and a recording icon source. Thread-safe: the loader's four
// threads call it at once.
class FakeLoaderPlatform : public ILoaderPlatform {
public:
    // Which platform call produced an icon: file_icon_with_overlay gives file_icon,
    // picture_thumbnail_with_overlay gives thumbnail.
    enum class IconKind { file_icon, thumbnail };

    // One icon request, appended in call order by icon() before the icon is made or fails.
    struct IconCall {
        std::wstring name;
        IconKind kind;
        unsigned size;
        // What the loader passed on of the probe.
        std::optional<int> other_links;
    };

    // Runs on the loader's thread before the call it names returns; may block.
    std::function<void(const std::wstring& name)> before_icon;
    // Runs on the sizing thread each time on_disk_file_size is asked about a file. It receives the
    // last component of the file's directory and the 1-based count of files sized in that
    // directory so far, e.g. 202 once 201 files there are done. It may block.
    std::function<void(const std::wstring& name, std::uint64_t file_number)> before_file_size;
    // Runs after a probe found the file held.
    std::function<void(const std::wstring& name)> after_held_probe;

    // Replaces any earlier listing for the path; lookups ignore case because the key is
    // lowercased.
    void add_directory(const std::wstring& path, std::vector<FindFileData> entries) {
        std::lock_guard lock(mutex_);
        tree_[lower_string(path)] = std::move(entries);
    }
    // Makes probe_open report the name as held for the next `times` probes. The default -1 never
    // runs out, and 0 means not held; with 2, two probes are held and the third is free.
    void hold(const std::wstring& name, int times = -1) {
        std::lock_guard lock(mutex_);
        held_[lower_string(name)] = times;
    }
    // The probe reads these other hard links of the file (else none).
    void set_other_links(const std::wstring& name, int links) {
        std::lock_guard lock(mutex_);
        links_[lower_string(name)] = links;
    }
    // cluster_size throws for exactly this path; its subdirectories still report 4096.
    void fail_cluster_size(const std::wstring& path) {
        std::lock_guard lock(mutex_);
        failing_clusters_.insert(lower_string(path));
    }

    // Returns a copy so a test can inspect it while workers keep appending.
    std::vector<IconCall> icon_calls() const {
        std::lock_guard lock(mutex_);
        return icon_calls_;
    }
    // Only held probes are timed, so a name that was never held gives an empty vector.
    std::vector<std::chrono::steady_clock::time_point> probe_times(const std::wstring& name) const {
        std::lock_guard lock(mutex_);
        const auto found = probes_.find(lower_string(name));
        return found == probes_.end() ? std::vector<std::chrono::steady_clock::time_point>{} : found->second;
    }
    // Counts calls to both directory_icon and extension_icon, which share default_icon.
    int default_icons_made() const {
        std::lock_guard lock(mutex_);
        return default_icons_made_;
    }
    unsigned last_default_icon_size() const {
        std::lock_guard lock(mutex_);
        return last_default_icon_size_;
    }

    IconBitmap directory_icon(unsigned size) override { return default_icon(size); }
    IconBitmap extension_icon(const std::wstring&, unsigned size) override { return default_icon(size); }
    IconBitmap file_icon_with_overlay(const AbsolutePath& path, unsigned size, FileAttributes,
                                      std::optional<int> other_links) override {
        return icon(path, IconKind::file_icon, size, other_links);
    }
    IconBitmap picture_thumbnail_with_overlay(const AbsolutePath& path, unsigned size) override {
        return icon(path, IconKind::thumbnail, size);
    }

    // A free file returns 0 with its configured link count, or 0 links when none was set. A held
    // file uses up one hold, records the time, and returns 32 with no link count. With hold(name,
    // 2), the first two probes return 32 and the third returns 0.
    ProbedEntry probe_open(const AbsolutePath& path) override {
        const std::wstring name = lower_string(path.get_file_name().get_name());
        {
            std::lock_guard lock(mutex_);
            const auto found = held_.find(name);
            if (found == held_.end() || found->second == 0) {
                const auto links = links_.find(name);
                return ProbedEntry{0, links == links_.end() ? 0 : links->second};
            }
            // A negative count is left as is, so hold(name) with the default holds forever.
            if (found->second > 0)
                --found->second;
            probes_[name].push_back(std::chrono::steady_clock::now());
        }
        // Called after the lock is released, so a hook that blocks or throws does not keep the
        // mutex.
        if (after_held_probe)
            after_held_probe(name);
        return ProbedEntry{32, std::nullopt};
    }

    std::vector<FindFileData> list_directory(const AbsolutePath& path) override {
        std::lock_guard lock(mutex_);
        const auto found = tree_.find(lower_string(path.get_path()));
        return found == tree_.end() ? std::vector<FindFileData>{} : found->second;
    }
    // Every volume reports 4096 bytes, except a path marked by fail_cluster_size.
    std::int64_t cluster_size(const AbsolutePath& path) override {
        std::lock_guard lock(mutex_);
        if (failing_clusters_.count(lower_string(path.get_path())))
            throw SystemError(21);
        return 4096;
    }
    std::uint64_t compressed_file_size(const AbsolutePath&, std::uint64_t size) override { return size; }
    // Rounds size up to a whole number of clusters: 100 with 4096 gives 4096, 4097 gives 8192, and
    // 0 stays 0. The per-directory counter is raised before the hook runs, so the first file is
    // reported as 1.
    std::uint64_t on_disk_file_size(const AbsolutePath& path, std::uint64_t size, std::int64_t cluster) override {
        std::uint64_t number;
        {
            std::lock_guard lock(mutex_);
            number = ++files_sized_[lower_string(path.get_directory().get_path())];
        }
        if (before_file_size)
            before_file_size(path.get_directory().get_file_name().get_name(), number);
        // Records a test failure but goes on; the rounding below needs a positive cluster.
        if (cluster <= 0)
            ADD_FAILURE() << "a disk path was rounded to a cluster of 0";
        const auto c = static_cast<std::uint64_t>(cluster);
        return (size + c - 1) / c * c;
    }

private:
    IconBitmap default_icon(unsigned size) {
        std::lock_guard lock(mutex_);
        ++default_icons_made_;
        last_default_icon_size_ = size;
        return solid_bitmap(size == 0 ? 1 : size);
    }
    // The hook runs before the call is recorded, so a call held at a Latch shows up in icon_calls
    // only once it is released.
    IconBitmap icon(const AbsolutePath& path, IconKind kind, unsigned size,
                    std::optional<int> other_links = std::nullopt) {
        const std::wstring name = path.get_file_name().get_name();
        if (before_icon)
            before_icon(name);
        {
            std::lock_guard lock(mutex_);
            icon_calls_.push_back({name, kind, size, other_links});
        }
        // A name starting with "broken" (case-sensitive) is still recorded and then throws, which
        // stands for a failed extraction.
        if (name.rfind(L"broken", 0) == 0)
            throw std::runtime_error("no icon");
        return solid_bitmap(size);
    }

    mutable std::mutex mutex_;
    std::map<std::wstring, std::vector<FindFileData>> tree_;
    // Remaining held probes per lowercased name; a negative value means unlimited.
    std::map<std::wstring, int> held_;
    std::map<std::wstring, int> links_;
    std::map<std::wstring, std::vector<std::chrono::steady_clock::time_point>> probes_;
    std::set<std::wstring> failing_clusters_;
    // Files sized per lowercased directory path. It is never reset, so a second walk of the same
    // directory continues the numbering of the first.
    std::map<std::wstring, std::uint64_t> files_sized_;
    std::vector<IconCall> icon_calls_;
    int default_icons_made_ = 0;
    unsigned last_default_icon_size_ = 0;
};

// Counts notifications and lets a test wait for the next one.
class Notifications {
public:
    // The returned lambda captures this, so the Notifications object must outlive every holder of
    // the callback.
    std::function<void()> callback() {
        return [this] {
            std::lock_guard lock(mutex_);
            ++count_;
            changed_.notify_all();
        };
    }
    // Waits (generously) until at least `n` notifications came.
    bool wait_for(int n) {
        std::unique_lock lock(mutex_);
        // The count is cumulative. Returns false if fewer than n notifications came within 20
        // seconds, so a test fails instead of hanging.
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return count_ >= n; });
    }
    int count() const {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

// A door a worker waits at until the test opens it.
class Latch {
public:
    // Records the arrival, wakes wait_for_arrival, then blocks until open(). Once it is open,
    // later arrivals pass straight through; the latch is never closed again.
    void arrive_and_wait() {
        std::unique_lock lock(mutex_);
        arrived_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    // Returns false after 20 seconds without an arrival.
    bool wait_for_arrival() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return arrived_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool arrived_ = false;
    bool open_ = false;
};

} // namespace zelk::testing
