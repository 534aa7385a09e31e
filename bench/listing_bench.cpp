// Measures how close a file list's listing comes to a bare enumeration of the same
// directory, what one listed entry costs in memory, and how long a 1,000-entry change
// batch and a full icon load take. Prints one line per directory size; asserts nothing.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/absolute_path.h"
#include "core/gdiplus_headers.h"
#include "core/gdiplus_session.h"
#include "core/string_helper.h"
#include "filelist/directory_manager.h"
#include "filelist/loader_platform.h"
#include "toolkit/message_loop.h"
#include "toolkit/window.h"

namespace zelk {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Elapsed time from start to now in fractional milliseconds, read from the steady clock so
// wall-clock adjustments cannot skew a run.
double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes the samples by value so sorting leaves the caller's vector untouched, and returns the
// upper middle element for an even count: {3,1,4,2} sorts to {1,2,3,4} and gives 3. Every caller
// here passes at least one run.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Reads the commit charge in bytes. It is used only as a difference between a sample before and a
// later peak, so only growth counts.
std::uint64_t private_bytes() {
    // The commit charge: Wine leaves PrivateUsage at 0.
    PROCESS_MEMORY_COUNTERS counters{};
    // GetProcessMemoryInfo expects cb to hold the structure size before the call.
    counters.cb = sizeof counters;
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters);
    return counters.PagefileUsage;
}

// Cheap icons, so that the figures are the engine's and not the shell's.
class BenchLoaderPlatform final : public ILoaderPlatform {
public:
    // One 16×16 ARGB bitmap is made once here and handed out for every icon request, so each row
    // holds a reference to the same image rather than one of its own.
    BenchLoaderPlatform()
        : icon_(make_shared_gcroot<Gdiplus::Bitmap>(16, 16, PixelFormat32bppARGB)) {}
    IconBitmap directory_icon(unsigned) override { return icon_; }
    IconBitmap extension_icon(const std::wstring&, unsigned) override { return icon_; }
    IconBitmap file_icon_with_overlay(const AbsolutePath&, unsigned, FileAttributes, std::optional<int>) override { return icon_; }
    IconBitmap picture_thumbnail_with_overlay(const AbsolutePath&, unsigned) override { return icon_; }
    // Probing and listing give empty results, the cluster size is a fixed 4096, and the compressed
    // and on-disk sizes equal the logical size passed in.
    ProbedEntry probe_open(const AbsolutePath&) override { return {}; }
    std::vector<FindFileData> list_directory(const AbsolutePath&) override { return {}; }
    std::int64_t cluster_size(const AbsolutePath&) override { return 4096; }
    std::uint64_t compressed_file_size(const AbsolutePath&, std::uint64_t size) override { return size; }
    std::uint64_t on_disk_file_size(const AbsolutePath&, std::uint64_t size, std::int64_t) override { return size; }

private:
    // The single bitmap returned by all four icon methods.
    IconBitmap icon_;
};

// Holds the rows as a list would (a copy of every record, found by name) and counts
// what arrives. UI thread only.
struct BenchRowsState {
    // When the last whole list reached the rows (before they copy it).
    Clock::time_point handed_over;
    // Record count of the last whole list handed over; measure waits until it equals the
    // directory's entry count.
    std::size_t listed = 0;
    // Running total of records added by change batches; measure zeroes it just before the timed
    // batch.
    std::size_t added = 0;
    // Icons received since the last whole list; fill zeroes it, so a fresh listing's icons are
    // counted from nothing.
    std::size_t icons = 0;
    // Path given to the latest change_directory, which lets a wait tell the new listing apart from
    // one for the other directory.
    std::wstring last_directory;
};

class BenchRows final : public RowModelWithoutSelection {
public:
    // The state is shared with measure, which reads it on this same thread between pumped
    // messages.
    explicit BenchRows(std::shared_ptr<BenchRowsState> state) : state_(std::move(state)) {}

    // Both wrappers run the update at once: there is no view to freeze and no selection to keep.
    void apply_begin_end_update(const std::function<void()>& update) override { update(); }
    void preserve_selection(const std::function<void()>& update) override { update(); }
    // All four whole-list callbacks go through fill, so each one replaces the rows and stamps
    // handed_over.
    void update_file_list(const std::vector<InitialFileInfo>& entries) override { fill(entries); }
    void refresh_file_list(const std::vector<InitialFileInfo>& entries) override { fill(entries); }
    void change_directory(const AbsolutePath& directory, const AbsolutePath&,
                          const std::vector<InitialFileInfo>& entries) override {
        // The path is stored before filling, so a wait on both the path and the count sees them
        // change together.
        state_->last_directory = directory.get_path();
        fill(entries);
    }
    void change_view_mode(const PresentationParameters&, const std::vector<InitialFileInfo>& entries) override {
        fill(entries);
    }
    // Priority and parameter updates carry nothing the figures use.
    void update_priorities(const PriorityGroups&) override {}
    void update_current_directory_parameters(const FileParameters&) override {}
    // Applies a change batch to the map keyed by lowercased name, so deletions and additions match
    // case-insensitively. An added name already present overwrites its record instead of adding a
    // second one. Changed entries are ignored.
    void change_file_list(const std::vector<FileName>& deleted, const std::vector<InitialFileInfo>& added,
                          const std::vector<ChangedFileInfo>&) override {
        for (const auto& name : deleted)
            rows_.erase(lower_string(name.get_name()));
        for (const auto& entry : added)
            rows_.insert_or_assign(lower_string(entry.name.get_name()), entry);
        // Every added record is counted, overwrites included, since measure only checks that the
        // total reaches 1,000.
        state_->added += added.size();
    }
    // Sets the icon on the row with the same lowercased name. An icon for a name no longer held is
    // skipped but still counted.
    void update_file_icons(const std::vector<FileIcon>& icons) override {
        for (const auto& icon : icons) {
            const auto found = rows_.find(lower_string(icon.name.get_name()));
            if (found != rows_.end())
                found->second.icon = icon.icon;
        }
        state_->icons += icons.size();
    }
    void update_file_parameters(const std::vector<ChangedFileInfo>&) override {}

private:
    // Replaces all rows with a copy of the list. handed_over is stamped before the copy, so the
    // engine figure leaves this copying out. Two names that differ only in case keep the first
    // record, while listed still counts every entry.
    void fill(const std::vector<InitialFileInfo>& entries) {
        state_->handed_over = Clock::now();
        rows_.clear();
        // Reserving first avoids rehashing while a large list, such as 100,000 entries, is
        // inserted.
        rows_.reserve(entries.size());
        for (const auto& entry : entries)
            rows_.emplace(lower_string(entry.name.get_name()), entry);
        state_->listed = entries.size();
        state_->icons = 0;
    }

    std::shared_ptr<BenchRowsState> state_;
    // The rows as a list would hold them, a copy of each record, so the memory figure includes
    // that copy.
    std::unordered_map<std::wstring, InitialFileInfo> rows_;
};

// Creates a zero-length file with the given attributes. CREATE_NEW fails on an existing name, and
// failures are ignored, so a rerun leaves existing files as they are.
void create_empty_file(const std::wstring& path, DWORD attributes) {
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr);
    if (file != INVALID_HANDLE_VALUE)
        ::CloseHandle(file);
}

// Declared ahead because generate counts the directory before creating anything.
std::size_t bare_enumeration(const std::wstring& directory);

// Mixed extensions, 5% hidden, up to 500 subdirectories. Kept between runs: under Wine
// every new name in a large directory costs a scan of it, so 100,000 take long to make.
void generate(const std::wstring& directory, std::size_t entries) {
    std::filesystem::create_directories(directory);
    // A directory completed by an earlier run enumerates its entries plus "." and "..": 1,000
    // entries show as 1,002, and generation is skipped.
    if (bare_enumeration(directory) == entries + 2)
        return;
    static const wchar_t* const extensions[] = {L".txt", L".jpg", L".cpp", L".h", L".exe", L".doc", L""};
    // One subdirectory per 20 entries, capped at 500. The first that many indices become
    // directories: 1,000 entries give 50, and both 10,000 and 100,000 give 500.
    const std::size_t directories = std::min<std::size_t>(500, entries / 20);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::wstring name = directory + L"\\entry" + std::to_wstring(i);
        if (i < directories) {
            ::CreateDirectoryW(name.c_str(), nullptr);
            continue;
        }
        // Every twentieth index is hidden. With 1,000 entries, indices 0 to 49 are directories, so
        // the hidden files are entry60, entry80 and so on up to entry980.
        const DWORD attributes = i % 20 == 0 ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL;
        // The extension cycles with the index modulo 7, and the last choice adds none: index 57
        // gives 57 % 7 = 1, so entry57.jpg.
        create_empty_file(name + extensions[i % 7], attributes);
    }
}

// Counts every name FindFirstFileW and FindNextFileW return, "." and ".." included, and returns 0
// when the directory cannot be opened. It is also the timed baseline, doing nothing per entry
// beyond counting.
std::size_t bare_enumeration(const std::wstring& directory) {
    WIN32_FIND_DATAW data;
    const HANDLE find = ::FindFirstFileW((directory + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    std::size_t count = 0;
    do
        ++count;
    while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return count;
}

// Pumps UI messages until done holds or 600 seconds pass, and returns whether done held. When peak
// is given, the commit charge is sampled at each check, so the peak is only as fine-grained as the
// checks.
bool pump_until(const std::function<bool()>& done, std::uint64_t* peak = nullptr) {
    return ui::pump_messages_until(
        [&] {
            if (peak)
                *peak = std::max(*peak, private_bytes());
            return done();
        },
        600s);
}

struct Figures {
    // Median engine listing time divided by median bare enumeration time.
    double ratio = 0;
    // Commit-charge growth divided by the number of listed entries.
    double per_entry_bytes = 0;
    double changes_ms = 0;
    double icons_ms = 0;
};

// Builds or reuses the test directory, measures memory with one manager, then on a second manager
// alternates the big and empty directories for the given number of runs, and finally times a
// 1,000-file change batch. Every wait pumps the calling thread's messages, so this must run on the
// thread that owns list.
Figures measure(const ui::Window& list, const std::wstring& root, std::size_t entries, int runs) {
    const std::wstring big = root + L"\\n" + std::to_wstring(entries);
    const std::wstring empty = root + L"\\empty";
    std::filesystem::create_directories(empty);
    generate(big, entries);
    // Drops "." and ".." so the target matches the rows: 1,002 enumerated names mean 1,000
    // expected rows.
    const std::size_t listed = bare_enumeration(big) - 2; // "." and ".."

    // Every manager made here shares one state and one platform, so counts left by one manager
    // stay until the next whole list resets them.
    auto state = std::make_shared<BenchRowsState>();
    auto platform = std::make_shared<BenchLoaderPlatform>();
    const auto make_manager = [&](const std::wstring& path) {
        DirectoryManagerPlatform seams;
        seams.loader_platform = platform;
        // Each manager gets its own BenchRows over the shared state, the bench platform, default
        // presentation and picture settings, and an error handler that drops exceptions.
        return std::make_unique<DirectoryManager>(AbsolutePath(path), false, true, list,
                                                  std::make_unique<BenchRows>(state), PresentationParameters(),
                                                  PicturesToIconInfo(), [](std::exception_ptr) {}, std::move(seams));
    };

    Figures figures;

    // Memory: from before the manager exists to the highest point while it lists.
    {
        // Sampled before the manager exists, so its construction, listing, rows and icons all
        // count toward the growth.
        const std::uint64_t before = private_bytes();
        std::uint64_t peak = before;
        auto manager = make_manager(big);
        // Waits for the whole list and an icon for each entry. The peak is sampled at every check.
        pump_until([&] { return state->listed == listed && state->icons >= listed; }, &peak);
        // A rise of 40,000,000 bytes over 100,000 entries reports 400 bytes per entry. The manager
        // is destroyed as this block ends.
        figures.per_entry_bytes = static_cast<double>(peak - before) / static_cast<double>(listed);
    }

    std::vector<double> bare;
    std::vector<double> engine;
    std::vector<double> icons;
    // The timed runs start from the empty directory, so each change to the big one lists it from
    // scratch.
    auto manager = make_manager(empty);
    // The state still holds the big count from the memory block, so this wait ends only when the
    // empty listing has arrived.
    pump_until([&] { return state->listed == 0; });
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        bare_enumeration(big);
        bare.push_back(milliseconds_since(start));

        start = Clock::now();
        // The clock starts before the request. The engine time ends at handed_over, when the list
        // reaches the rows, before they copy it.
        manager->change_directory(AbsolutePath(big), [](std::exception_ptr, const AbsolutePath&) {});
        // Requiring the big path keeps a late list for the empty directory from satisfying the
        // wait.
        pump_until([&] { return state->last_directory == big && state->listed == listed; });
        engine.push_back(std::chrono::duration<double, std::milli>(state->handed_over - start).count());
        pump_until([&] { return state->icons >= listed; });
        // The icon time runs from the same start, so it includes the listing before the last icon.
        icons.push_back(milliseconds_since(start));

        // Switching back to the empty directory readies the next run.
        manager->change_directory(AbsolutePath(empty), [](std::exception_ptr, const AbsolutePath&) {});
        pump_until([&] { return state->last_directory == empty && state->listed == 0; });
    }
    // The bare time is floored at 0.001 ms so a near-zero baseline cannot divide by zero: 12 ms
    // over 4 ms gives 3.00.
    figures.ratio = median(engine) / std::max(median(bare), 0.001);
    figures.icons_ms = median(icons);

    // 1,000 new files collected while monitoring is off, then applied in one step.
    manager->change_directory(AbsolutePath(big), [](std::exception_ptr, const AbsolutePath&) {});
    // Also waits for every icon, so no icon work overlaps the batch timing.
    pump_until([&] { return state->last_directory == big && state->listed == listed && state->icons >= listed; });
    // With monitoring off, the new files' events are collected but not applied until it is
    // switched back on.
    manager->set_file_changes_monitoring_mode(false);
    for (int i = 0; i < 1000; ++i)
        create_empty_file(big + L"\\new" + std::to_wstring(i) + L".txt", FILE_ATTRIBUTE_NORMAL);
    ::Sleep(500); // let the monitor collect the events before the gate opens
    // Zeroed so that only this batch is counted.
    state->added = 0;
    // Kept so that a full relisting with the 1,000 new files also ends the wait.
    const std::size_t listed_before = state->listed;
    const auto start = Clock::now();
    manager->set_file_changes_monitoring_mode(true);
    // A lost-events relisting counts as applying them too.
    pump_until([&] { return state->added >= 1000 || state->listed >= listed_before + 1000; });
    figures.changes_ms = milliseconds_since(start);

    // The manager goes first. The new files are then deleted, so the directory again holds exactly
    // the generated entries and the count check in generate skips rebuilding next time.
    manager.reset();
    for (int i = 0; i < 1000; ++i)
        ::DeleteFileW((big + L"\\new" + std::to_wstring(i) + L".txt").c_str());
    return figures;
}

} // namespace
} // namespace zelk

// Arguments: the directory sizes to measure (default 1000 10000 100000).
int wmain(int argc, wchar_t** argv) {
    using namespace zelk;
    // GDI+ has to be running before measure creates the bench platform's bitmap.
    GdiplusSession gdiplus;
    ui::Window list;
    // The managers receive this window, so its handle is created before any of them.
    list.ensure_handle();
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
    // GetTempPathW returns the length without the terminating null, and the path ends in a
    // backslash, so the name is appended directly.
    const std::wstring root = std::wstring(buffer, length) + L"zelk-listing-bench";
    std::filesystem::create_directories(root);

    std::vector<std::size_t> sizes;
    // Each argument is parsed as base 10. An argument that cannot be parsed becomes 0.
    for (int i = 1; i < argc; ++i)
        sizes.push_back(static_cast<std::size_t>(std::wcstoull(argv[i], nullptr, 10)));
    if (sizes.empty())
        sizes = {1000, 10000, 100000};
    for (const std::size_t entries : sizes) {
        // Larger directories get fewer runs: 3 from 100,000, 5 from 10,000, otherwise 7.
        const int runs = entries >= 100000 ? 3 : entries >= 10000 ? 5 : 7;
        const auto figures = measure(list, root, entries, runs);
        std::printf("listing entries=%zu ratio=%.2f per_entry_bytes=%.0f changes_ms=%.0f icons_ms=%.0f\n", entries,
                    figures.ratio, figures.per_entry_bytes, figures.changes_ms, figures.icons_ms);
        // Flushed so each line appears as soon as its size finishes.
        std::fflush(stdout);
    }
    return 0;
}
