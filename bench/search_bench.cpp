// How the search engine compares with a bare FindFirstFileW walk of the same tree, and its
// hit counts for comparison with GNU find (search_find.sh). Prints figures, asserts nothing.
//
//   search_bench.exe <root made by make_search_tree.py, as a Windows path> [runs]
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/absolute_path.h"
#include "core/auto_co_initialize.h"
#include "core/bitmap_helper.h"
#include "core/gdiplus_session.h"
#include "core/string_helper.h"
#include "core/system_error.h"
#include "core/ui_strings.h"
#include "search/date_time_parser.h"
#include "search/search_controller.h"
#include "bench/bare_walk.h"
#include "shell/file_icon.h"

using namespace zelk;
using Clock = std::chrono::steady_clock;

// Every measured loop writes here. Because the variable is volatile, each store happens, so the
// values being computed cannot be optimized away.
volatile int benchmark_sink = 0;

namespace {

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time of the whole process (all threads), ms: the machine may be busy with other work.
double process_cpu_ms() {
    // creation and exit are required outputs of GetProcessTimes but are not used.
    FILETIME creation, exit, kernel, user;
    ::GetProcessTimes(::GetCurrentProcess(), &creation, &exit, &kernel, &user);
    const auto ticks = [](const FILETIME& t) {
        // Joins the two 32-bit halves into one 64-bit count of 100 ns ticks.
        return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    // Dividing by 10,000 turns 100 ns ticks into milliseconds: 25,000,000 ticks of kernel plus
    // user time give 2,500 ms.
    return static_cast<double>(ticks(kernel) + ticks(user)) / 10000.0;
}

// Sorts a copy and takes the upper middle element, so {5,1,3,2} gives 3.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

using bench::bare_walk;

// One shared icon: the figures are the engine's, not the shell's 4 ms per file.
SearchPlatform shared_icon_platform() {
    // Starts from the real platform and replaces only the icon hook.
    SearchPlatform platform = SearchPlatform::real();
    // A single 16-pixel directory icon, shared by every hit.
    const SharedBitmap icon = directory_icon(16);
    platform.icon = [icon](const AbsolutePath&, FileAttributes) { return icon; };
    return platform;
}

struct Outcome {
    std::size_t hits = 0;
    double ms = 0;
    // Stays at -1 when no hit is ever announced. The median in wmain then includes that -1.
    double first_hit_ms = -1;
    std::size_t processed_directories = 0;
    std::vector<std::wstring> paths;
};

// One search with a consumer thread that takes the hits as they are announced.
class CountingRun {
public:
    explicit CountingRun(bool keep_paths) : keep_paths_(keep_paths) {}

    Outcome run(const std::vector<SearchLocation>& locations, const SearchFilter& filter,
                const std::function<void(SearchController&)>& while_running = {}) {
        // The controller's callbacks only record signals under the mutex, and the consumer thread
        // does the retrieving. Reported errors and failed locations are ignored.
        SearchController controller([this](std::exception_ptr) { signal(completion); }, [this] { signal(hits); },
                                    [](const SystemError&) {}, [](std::exception_ptr, const AbsolutePath&) {},
                                    [this] { signal(progress); }, shared_icon_platform());
        // Valid only while run executes, because the controller is local. The consumer uses it
        // only before it is joined.
        controller_ = &controller;
        // std::get throws std::bad_variant_access unless the first location holds an AbsolutePath.
        root_ = std::get<AbsolutePath>(locations.front());
        // Set before the consumer and the search start, so first_hit_ms and ms measure from the
        // same instant.
        start_ = Clock::now();
        std::thread consumer([this] { consume(); });
        controller.start_search(locations, true, {}, filter, true);
        // while_running executes on this thread while the search goes on, and the consumer keeps
        // draining meanwhile.
        if (while_running)
            while_running(controller);
        // The join returns only after the consumer has seen completion and taken the remaining
        // hits.
        consumer.join();
        controller.stop_search();
        outcome_.ms = ms_since(start_);
        return outcome_;
    }

private:
    enum Signal { hits, progress, completion };

    // The first hit notice sets first_hit_ms. A hit notice with no batch pending schedules one 100
    // ms later, and later notices leave that time alone: notices at 10 ms and 60 ms are both taken
    // at 110 ms. Progress and completion stay latched until consumed.
    void signal(Signal what) {
        std::lock_guard lock(mutex_);
        if (what == hits && outcome_.first_hit_ms < 0)
            outcome_.first_hit_ms = ms_since(start_);
        if (what == hits && !hits_due_)
            hits_due_ = Clock::now() + std::chrono::milliseconds(100);
        progress_ready_ = progress_ready_ || what == progress;
        completed_ = completed_ || what == completion;
        // Wakes the consumer so it can recheck its conditions and any new deadline.
        changed_.notify_all();
    }

    // What the window does with a hit before it is freed: its row's path text.
    void take_hit(const FoundFile& f) {
        ++outcome_.hits;
        // Uses the path relative to the root when the hit lies under it, otherwise the full path.
        const std::wstring text =
            f.path.is_parent(root_) ? f.path.get_relative_path(root_).get_path() : f.path.get_path();
        if (keep_paths_)
            outcome_.paths.push_back(f.path.get_path());
        // Only the text's length reaches the sink, but that keeps the text from being optimized
        // away.
        benchmark_sink = benchmark_sink + static_cast<int>(text.size());
    }

    // As the search window does: progress is taken as soon as it is announced; the first hit
    // after a batch starts a 100 ms delay, then the whole batch is taken and each hit's row
    // text made. The completion takes the rest at once.
    void consume() {
        for (;;) {
            bool completed, take_progress, take_hits;
            {
                std::unique_lock lock(mutex_);
                const auto woken = [&] {
                    return completed_ || progress_ready_ || (hits_due_ && Clock::now() >= *hits_due_);
                };
                // Waits with a deadline while a batch is due and without one otherwise. The loop
                // rechecks after spurious wakeups.
                while (!woken()) {
                    if (hits_due_)
                        changed_.wait_until(lock, *hits_due_);
                    else
                        changed_.wait(lock);
                }
                // The flags are copied and cleared under the lock, but retrieval happens outside
                // it, so signals that arrive meanwhile wait for the next round.
                completed = completed_;
                take_progress = progress_ready_;
                // Completion takes the hits at once, whatever delay is pending.
                take_hits = completed || (hits_due_ && Clock::now() >= *hits_due_);
                progress_ready_ = false;
                // Clearing the due time lets the next hit notice start a fresh 100 ms delay.
                if (take_hits)
                    hits_due_.reset();
            }
            // Adds the count of processed directories from the progress retrieved now, combined
            // into one.
            if (take_progress || completed)
                outcome_.processed_directories += combine_progress(controller_->retrieve_search_progress())
                                                      .processed_directories.size();
            if (take_hits || completed)
                for (const auto& batch : controller_->retrieve_file_batches())
                    for (const FoundFile& f : batch)
                        take_hit(f);
            // Returns only after a final retrieval, so hits queued before completion are counted.
            if (completed)
                return;
        }
    }

    bool keep_paths_;
    SearchController* controller_ = nullptr;
    AbsolutePath root_{L"c:\\"};
    Clock::time_point start_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Empty while no batch is waiting.
    std::optional<Clock::time_point> hits_due_;
    bool progress_ready_ = false;
    bool completed_ = false;
    Outcome outcome_;
};

// Where a search's time goes, on one thread: the engine's listing of every directory
// (records and the pending set), the mask and filter, making each hit (path, icon, record),
// queueing it, and what the window does with a batch (the row's path text, then freeing).
struct Phases {
    double list_ms = 0, match_ms = 0, hit_ms = 0, queue_ms = 0, text_ms = 0, free_ms = 0;
    std::size_t hits = 0;
};

// Walks the tree on one thread the way the engine does and times each phase separately.
// batch_directories sets how often the queued hits are taken: 1 takes after every directory, 80
// after every 80th, and a final take collects the rest.
Phases measure_phases(const AbsolutePath& tree, const SearchFilter& filter, int batch_directories) {
    Phases p;
    const SharedBitmap icon = directory_icon(16);
    // The notification does nothing, because nothing waits on this queue.
    CompletedTasks<FoundFile> queue([] {});
    // Ordered by CompareAbsolutePath, so a path queued twice is kept once and the smallest pending
    // path is processed next.
    std::set<AbsolutePath, CompareAbsolutePath> pending{tree};
    std::size_t directories = 0;
    // Times making each hit's relative path text, then times freeing the batches separately.
    const auto take = [&] {
        auto start = Clock::now();
        std::vector<std::vector<FoundFile>> batches = queue.retrieve_completed_runs();
        for (const auto& batch : batches)
            for (const FoundFile& f : batch)
                benchmark_sink = benchmark_sink + static_cast<int>(f.path.get_relative_path(tree).get_path().size());
        p.text_ms += ms_since(start);
        start = Clock::now();
        batches.clear();
        p.free_ms += ms_since(start);
    };
    while (!pending.empty()) {
        // extract removes the first node, so the path can be moved out of it.
        const AbsolutePath directory = std::move(pending.extract(pending.begin()).value());
        auto start = Clock::now();
        std::vector<FindFileData> entries = list_directory(directory).take_entries();
        // Queuing subdirectories is counted as listing time, since the engine's listing fills the
        // pending set too.
        for (const FindFileData& data : entries)
            if (data.attributes.is_directory())
                pending.insert(directory.combine(data.name));
        p.list_ms += ms_since(start);
        start = Clock::now();
        std::vector<FindFileData*> matches;
        // Only non-directory entries that the filter accepts become hits.
        for (FindFileData& data : entries)
            if (!data.attributes.is_directory() && filter.match(data))
                matches.push_back(&data);
        p.match_ms += ms_since(start);
        start = Clock::now();
        std::vector<FoundFile> found;
        for (FindFileData* data : matches) {
            AbsolutePath path = directory.combine(data->name);
            // Each matched record is moved into its hit. entries is not read again afterwards.
            found.push_back(FoundFile{std::move(path), icon, std::move(*data), {}});
        }
        p.hit_ms += ms_since(start);
        p.hits += found.size();
        start = Clock::now();
        queue.add_completed_tasks(std::move(found));
        p.queue_ms += ms_since(start);
        // With 80, takes happen after directories 80, 160 and so on.
        if (++directories % batch_directories == 0)
            take();
    }
    take();
    return p;
}

// The engine's listing of every directory against the bare enumeration of the same one,
// alternately, so both see the same load.
void compare_listings(const AbsolutePath& tree) {
    // Collects every directory breadth-first by appending to the vector being walked. Indexing
    // instead of iterators stays valid when push_back reallocates.
    std::vector<AbsolutePath> directories{tree};
    for (std::size_t i = 0; i < directories.size(); ++i) {
        const DirectoryContents contents = list_directory(directories[i]);
        for (const FindFileData& data : contents.entries())
            if (data.attributes.is_directory())
                directories.push_back(directories[i].combine(data.name));
    }
    double bare_ms = 0, records_ms = 0;
    // For each directory, a bare walk and the engine's listing run back to back.
    for (const AbsolutePath& directory : directories) {
        auto start = Clock::now();
        benchmark_sink = benchmark_sink + static_cast<int>(bare_walk(directory.get_path(), false));
        bare_ms += ms_since(start);
        start = Clock::now();
        benchmark_sink = benchmark_sink + static_cast<int>(list_directory(directory).entries().size());
        records_ms += ms_since(start);
    }
    // Engine time over bare time: 300 ms against 120 ms prints 2.50.
    std::printf("listing directories=%zu bare_ms=%.0f records_ms=%.0f ratio=%.2f\n", directories.size(), bare_ms,
                records_ms, records_ms / bare_ms);
}

// Returns the peak working set in KB, not the current one.
std::size_t working_set_kb() {
    PROCESS_MEMORY_COUNTERS counters{};
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters));
    return counters.PeakWorkingSetSize / 1024;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    // Exits with 2 unless the first argument is a valid absolute path.
    if (argc < 2 || !AbsolutePath::is_valid(argv[1])) {
        std::fwprintf(stderr, L"usage: search_bench.exe <root as an absolute Windows path> [runs]\n");
        return 2;
    }
    const AbsolutePath root(argv[1]);
    // The tree and loop subdirectories are expected under the root.
    const AbsolutePath tree = root.combine(FileName(L"tree"));
    const AbsolutePath loop = root.combine(FileName(L"loop"));
    // _wtoi gives 0 for text that is not a number, and the max lifts that to 1. Without the
    // argument there are 5 runs.
    const int runs = argc > 2 ? std::max(1, _wtoi(argv[2])) : 5;
    // Further arguments choose scenarios by name ("phases" included); none runs them all.
    const std::vector<std::wstring> chosen(argv + std::min(argc, 3), argv + argc);
    const auto wanted = [&](const char* name) {
        return chosen.empty() || std::find(chosen.begin(), chosen.end(), from_utf8(name)) != chosen.end();
    };
    // Both stay initialized for all of wmain, before any icon or search is made.
    AutoCoInitialize com;
    GdiplusSession gdiplus;
    const UIStrings strings;

    std::vector<double> walk_times, walk_cpu;
    std::size_t entries = 0;
    // Baseline walks of the whole tree. entries keeps the count from the last run.
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        const double cpu = process_cpu_ms();
        entries = bare_walk(tree.get_path());
        walk_times.push_back(ms_since(start));
        // The process CPU time spent during the walk.
        walk_cpu.push_back(process_cpu_ms() - cpu);
    }
    const double walk_ms = median(walk_times);
    const double walk_cpu_ms = median(walk_cpu);
    // 500,000 entries in 250 ms print 2,000,000 entries per second.
    std::printf("walk entries=%zu ms=%.0f cpu_ms=%.0f entries_per_s=%.0f\n", entries, walk_ms, walk_cpu_ms,
                entries / walk_ms * 1000);

    if (wanted("listing"))
        for (int i = 0; i < 2; ++i)
            compare_listings(tree);
    if (wanted("phases")) {
        const SearchFilter everything(strings, L"", L"Attributes != Directory");
        for (int i = 0; i < 2; ++i) {
            // The first pass takes hits after every directory, the second after every 80.
            const Phases p = measure_phases(tree, everything, i == 0 ? 1 : 80);
            // Time per hit, with the count floored at 1: 50 ms over 100,000 hits is 500 ns.
            const auto per_hit_ns = [&](double ms) { return ms * 1e6 / static_cast<double>(std::max<std::size_t>(p.hits, 1)); };
            std::printf("phases scenario=files hits=%zu list_ms=%.0f match_ms=%.0f hit_ns=%.0f queue_ns=%.0f "
                        "text_ns=%.0f free_ns=%.0f\n",
                        p.hits, p.list_ms, p.match_ms, per_hit_ns(p.hit_ms), per_hit_ns(p.queue_ms),
                        per_hit_ns(p.text_ms), per_hit_ns(p.free_ms));
        }
    }

    // The year bounds are formatted with the locale's date culture, the same way filter text is
    // written.
    const DateCulture culture = DateCulture::from_locale();
    const std::wstring from = format_short_date(LocalDateTime{2023, 1, 1}, culture);
    const std::wstring to = format_short_date(LocalDateTime{2024, 1, 1}, culture);
    struct Scenario {
        const char* name;
        std::wstring mask;
        std::wstring filter;
    };
    const std::wstring files = L"Attributes != Directory";
    // Each scenario pairs a mask with filter text. All but "all" exclude directories.
    const Scenario scenarios[] = {
        {"doc", L"*.doc", files},
        {"doc_over_100k", L"*.doc", files + L" & Size > 100 KB"},
        {"log_tmp_2023", L"*.log | *.tmp", files + L" & Modified > " + from + L" & Modified < " + to},
        {"substring", L"file_12", files},
        {"regex", L"^f.*_1[0-9]{3}\\.txt$", files},
        {"not_tmp_log", L"!*.tmp & !*.log", files},
        {"files", L"", files},
        {"all", L"", L""},
    };
    for (const Scenario& s : scenarios) {
        if (!wanted(s.name))
            continue;
        const SearchFilter filter(strings, s.mask, s.filter);
        std::vector<double> times, first, cpu, walks, walks_cpu;
        std::size_t hits = 0, directories = 0;
        // Each run is paired with a fresh bare walk, and the ratios use the medians of both.
        for (int i = 0; i < runs; ++i) {
            // A bare walk beside each run: the machine's load changes from one minute to the next.
            const auto walk_start = Clock::now();
            const double walk_cpu_start = process_cpu_ms();
            bare_walk(tree.get_path());
            walks.push_back(ms_since(walk_start));
            walks_cpu.push_back(process_cpu_ms() - walk_cpu_start);
            const double cpu_start = process_cpu_ms();
            // A fresh CountingRun per run. hits and directories keep the last run's values.
            const Outcome o = CountingRun(false).run({tree}, filter);
            cpu.push_back(process_cpu_ms() - cpu_start);
            times.push_back(o.ms);
            first.push_back(o.first_hit_ms);
            hits = o.hits;
            directories = o.processed_directories;
        }
        // What the mask and the filter cost per entry, over names like the tree's.
        double match_ns = 0;
        {
            // Five names, each matched 20,000 times, make 100,000 matches.
            std::vector<FindFileData> sample;
            const wchar_t* const names[] = {L"report 12345.doc", L"File_1234.TXT", L"data-77.jpg",
                                            L"\u0434\u0430\u043d\u043d\u044b\u0435_9.Tmp", L"f81.log"};
            for (const wchar_t* n : names)
                sample.emplace_back(FileName(n));
            constexpr int rounds = 20000;
            const auto start = Clock::now();
            for (int r = 0; r < rounds; ++r)
                for (const auto& e : sample)
                    benchmark_sink = benchmark_sink + (filter.match(e) ? 1 : 0);
            // 20 ms over 100,000 matches is 200 ns per match.
            match_ns = ms_since(start) * 1e6 / (rounds * std::size(names));
        }
        const double ms = median(times);
        // The ratios use the median walk beside each run, while entries_per_s uses the baseline
        // walk's entry count.
        std::printf("search scenario=%s hits=%zu directories=%zu ratio=%.2f cpu_ratio=%.2f ms=%.0f entries_per_s=%.0f "
                    "first_hit_ms=%.1f match_ns=%.0f\n",
                    s.name, hits, directories, ms / median(walks), median(cpu) / median(walks_cpu), ms, entries / ms * 1000,
                    median(first),
                    match_ns);
    }

    // Stop latency: a stop 200 ms into a search of every entry.
    {
        double stop_ms = 0;
        // The callback sleeps 200 ms on this thread, then times stop_search alone. The consumer
        // keeps draining until completion.
        const Outcome o = CountingRun(false).run({tree}, SearchFilter(strings, L"", L""), [&](SearchController& c) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const auto start = Clock::now();
            c.stop_search();
            stop_ms = ms_since(start);
        });
        std::printf("search stop_latency_ms=%.1f hits_before_stop=%zu\n", stop_ms, o.hits);
    }

    // The link-loop tree: every entry once, links reported but never followed.
    {
        // Paths are kept so that repeats can be counted.
        const Outcome o = CountingRun(true).run({loop}, SearchFilter(strings, L"", L""));
        std::set<std::wstring> distinct;
        for (const auto& p : o.paths)
            distinct.insert(lower_string(p));
        // Repeats are the total minus the distinct lowercased paths, so paths that differ only in
        // case count as one.
        std::printf("search scenario=link_loop hits=%zu repeated=%zu\n", o.hits, o.paths.size() - distinct.size());
    }
    // Text search through the stand-in component beside the program, when it registers.
    {
        wchar_t module[MAX_PATH] = {};
        ::GetModuleFileNameW(nullptr, module, MAX_PATH);
        // The DLL is looked for one directory up from the executable's folder, then under app.
        std::wstring dll = module;
        dll = dll.substr(0, dll.rfind(L'\\')) + L"\\..\\app\\hux_standin.dll";
        // When loading fails, entry gives null and the section is skipped.
        const HMODULE standin = ::LoadLibraryW(dll.c_str());
        using Entry = HRESULT(STDAPICALLTYPE*)();
        const auto entry = [&](const char* name) {
            return standin ? reinterpret_cast<Entry>(reinterpret_cast<void*>(::GetProcAddress(standin, name))) : nullptr;
        };
        // Runs only when the DLL exports DllRegisterServer and it returns S_OK.
        if (entry("DllRegisterServer") && entry("DllRegisterServer")() == S_OK) {
            const AbsolutePath text_root = root.combine(FileName(L"text"));
            std::atomic<int> failures{0};
            std::size_t hits = 0;
            std::promise<void> done;
            // Completion fulfills the promise, and both failure callbacks count into failures. Hit
            // notices are ignored, since the hits are read once at the end.
            SearchController controller([&](std::exception_ptr) { done.set_value(); }, [] {},
                                        [&](const SystemError&) { ++failures; },
                                        [&](std::exception_ptr, const AbsolutePath&) { ++failures; }, {},
                                        shared_icon_platform());
            const auto start = Clock::now();
            controller.start_search({text_root}, true, L"needle", SearchFilter(strings, L"", L""), false);
            done.get_future().wait();
            controller.stop_search();
            const double ms = ms_since(start);
            // Retrieved after the stop, so every hit found is included.
            hits = controller.retrieve_files().size();
            std::printf("search scenario=text_needle hits=%zu failures=%d ms=%.0f per_file_ms=%.2f\n", hits,
                        failures.load(), ms, ms / 2000);
            // Undoes the registration made above.
            entry("DllUnregisterServer")();
        }
    }
    // The peak working set covers the whole run, every section included.
    std::printf("search peak_working_set_kb=%zu\n", working_set_kb());
    return 0;
}
