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
#include "shell/file_icon.h"

using namespace zelk;
using Clock = std::chrono::steady_clock;

volatile int benchmark_sink = 0;

namespace {

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time of the whole process (all threads), ms: the machine may be busy with other work.
double process_cpu_ms() {
    FILETIME creation, exit, kernel, user;
    ::GetProcessTimes(::GetCurrentProcess(), &creation, &exit, &kernel, &user);
    const auto ticks = [](const FILETIME& t) {
        return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 10000.0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The walk without the engine: every entry of every directory, links not followed.
std::size_t bare_walk(const std::wstring& directory) {
    std::size_t entries = 0;
    WIN32_FIND_DATAW record;
    HANDLE find = ::FindFirstFileW((directory + L"\\*").c_str(), &record);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    do {
        if (record.cFileName[0] == L'.' &&
            (record.cFileName[1] == 0 || (record.cFileName[1] == L'.' && record.cFileName[2] == 0)))
            continue;
        ++entries;
        if ((record.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !(record.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            entries += bare_walk(directory + L"\\" + record.cFileName);
    } while (::FindNextFileW(find, &record));
    ::FindClose(find);
    return entries;
}

// One shared icon: the figures are the engine's, not the shell's 4 ms per file.
SearchPlatform shared_icon_platform() {
    SearchPlatform platform = SearchPlatform::real();
    const SharedBitmap icon = directory_icon(16);
    platform.icon = [icon](const AbsolutePath&, FileAttributes) { return icon; };
    return platform;
}

struct Outcome {
    std::size_t hits = 0;
    double ms = 0;
    double first_hit_ms = -1;
    std::vector<std::wstring> paths;
};

// One search with a consumer thread that takes the hits as they are announced.
class CountingRun {
public:
    explicit CountingRun(bool keep_paths) : keep_paths_(keep_paths) {}

    Outcome run(const std::vector<SearchLocation>& locations, const SearchFilter& filter,
                const std::function<void(SearchController&)>& while_running = {}) {
        SearchController controller([this](std::exception_ptr) { signal(true); }, [this] { signal(false); },
                                    [](const SystemError&) {}, [](std::exception_ptr, const AbsolutePath&) {}, {},
                                    shared_icon_platform());
        controller_ = &controller;
        start_ = Clock::now();
        std::thread consumer([this] { consume(); });
        controller.start_search(locations, true, {}, filter, false);
        if (while_running)
            while_running(controller);
        consumer.join();
        controller.stop_search();
        outcome_.ms = ms_since(start_);
        return outcome_;
    }

private:
    void signal(bool completed) {
        std::lock_guard lock(mutex_);
        if (!completed && outcome_.first_hit_ms < 0)
            outcome_.first_hit_ms = ms_since(start_);
        ready_ = true;
        completed_ = completed_ || completed;
        changed_.notify_all();
    }

    void consume() {
        for (;;) {
            bool completed;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return ready_; });
                ready_ = false;
                completed = completed_;
            }
            for (const FoundFile& f : controller_->retrieve_files()) {
                ++outcome_.hits;
                if (keep_paths_)
                    outcome_.paths.push_back(f.path.get_path());
            }
            if (completed)
                return;
        }
    }

    bool keep_paths_;
    SearchController* controller_ = nullptr;
    Clock::time_point start_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ready_ = false;
    bool completed_ = false;
    Outcome outcome_;
};

std::size_t working_set_kb() {
    PROCESS_MEMORY_COUNTERS counters{};
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters));
    return counters.PeakWorkingSetSize / 1024;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2 || !AbsolutePath::is_valid(argv[1])) {
        std::fwprintf(stderr, L"usage: search_bench.exe <root as an absolute Windows path> [runs]\n");
        return 2;
    }
    const AbsolutePath root(argv[1]);
    const AbsolutePath tree = root.combine(FileName(L"tree"));
    const AbsolutePath loop = root.combine(FileName(L"loop"));
    const int runs = argc > 2 ? std::max(1, _wtoi(argv[2])) : 5;
    AutoCoInitialize com;
    GdiplusSession gdiplus;
    const UIStrings strings;

    std::vector<double> walk_times, walk_cpu;
    std::size_t entries = 0;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        const double cpu = process_cpu_ms();
        entries = bare_walk(tree.get_path());
        walk_times.push_back(ms_since(start));
        walk_cpu.push_back(process_cpu_ms() - cpu);
    }
    const double walk_ms = median(walk_times);
    const double walk_cpu_ms = median(walk_cpu);
    std::printf("walk entries=%zu ms=%.0f cpu_ms=%.0f entries_per_s=%.0f\n", entries, walk_ms, walk_cpu_ms,
                entries / walk_ms * 1000);

    // What one hit costs the engine before it reaches the queue: its path, the record, the queue.
    {
        const AbsolutePath directory = tree.combine(RelativePath(L"a0\\b0\\c0\\leaf 0"));
        FindFileData data(FileName(L"report 123456.doc"));
        const SharedBitmap icon = directory_icon(16);
        CompletedTasks<FoundFile> queue([] {});
        constexpr int n = 200000;
        auto start = Clock::now();
        for (int i = 0; i < n; ++i) {
            AbsolutePath path = directory.combine(data.name);
            benchmark_sink = benchmark_sink + (path.is_root() ? 0 : 1);
        }
        const double combine_ns = ms_since(start) * 1e6 / n;
        // Taken in batches of 256, as a consumer that keeps up would.
        double queue_ms = 0, free_ms = 0;
        for (int i = 0; i < n; i += 256) {
            start = Clock::now();
            for (int k = 0; k < 256; ++k)
                queue.add_completed_task(FoundFile{directory.combine(data.name), icon, data, {}});
            queue_ms += ms_since(start);
            start = Clock::now();
            queue.retrieve_completed_tasks();
            free_ms += ms_since(start);
        }
        std::printf("hit combine_ns=%.0f queued_ns=%.0f freed_ns=%.0f\n", combine_ns, queue_ms * 1e6 / n,
                    free_ms * 1e6 / n);
    }

    const DateCulture culture = DateCulture::from_locale();
    const std::wstring from = format_short_date(LocalDateTime{2023, 1, 1}, culture);
    const std::wstring to = format_short_date(LocalDateTime{2024, 1, 1}, culture);
    struct Scenario {
        const char* name;
        std::wstring mask;
        std::wstring filter;
    };
    const std::wstring files = L"Attributes != Directory";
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
        const SearchFilter filter(strings, s.mask, s.filter);
        std::vector<double> times, first, cpu;
        std::size_t hits = 0;
        for (int i = 0; i < runs; ++i) {
            const double cpu_start = process_cpu_ms();
            const Outcome o = CountingRun(false).run({tree}, filter);
            cpu.push_back(process_cpu_ms() - cpu_start);
            times.push_back(o.ms);
            first.push_back(o.first_hit_ms);
            hits = o.hits;
        }
        // What the mask and the filter cost per entry, over names like the tree's.
        double match_ns = 0;
        {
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
            match_ns = ms_since(start) * 1e6 / (rounds * std::size(names));
        }
        const double ms = median(times);
        std::printf("search scenario=%s hits=%zu ratio=%.2f cpu_ratio=%.2f ms=%.0f entries_per_s=%.0f "
                    "first_hit_ms=%.1f match_ns=%.0f\n",
                    s.name, hits, ms / walk_ms, median(cpu) / walk_cpu_ms, ms, entries / ms * 1000, median(first),
                    match_ns);
    }

    // Stop latency: a stop 200 ms into a search of every entry.
    {
        double stop_ms = 0;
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
        const Outcome o = CountingRun(true).run({loop}, SearchFilter(strings, L"", L""));
        std::set<std::wstring> distinct;
        for (const auto& p : o.paths)
            distinct.insert(lower_string(p));
        std::printf("search scenario=link_loop hits=%zu repeated=%zu\n", o.hits, o.paths.size() - distinct.size());
    }
    // Text search through the stand-in component beside the program, when it registers.
    {
        wchar_t module[MAX_PATH] = {};
        ::GetModuleFileNameW(nullptr, module, MAX_PATH);
        std::wstring dll = module;
        dll = dll.substr(0, dll.rfind(L'\\')) + L"\\..\\app\\hux_standin.dll";
        const HMODULE standin = ::LoadLibraryW(dll.c_str());
        using Entry = HRESULT(STDAPICALLTYPE*)();
        const auto entry = [&](const char* name) {
            return standin ? reinterpret_cast<Entry>(reinterpret_cast<void*>(::GetProcAddress(standin, name))) : nullptr;
        };
        if (entry("DllRegisterServer") && entry("DllRegisterServer")() == S_OK) {
            const AbsolutePath text_root = root.combine(FileName(L"text"));
            std::atomic<int> failures{0};
            std::size_t hits = 0;
            std::promise<void> done;
            SearchController controller([&](std::exception_ptr) { done.set_value(); }, [] {},
                                        [&](const SystemError&) { ++failures; },
                                        [&](std::exception_ptr, const AbsolutePath&) { ++failures; }, {},
                                        shared_icon_platform());
            const auto start = Clock::now();
            controller.start_search({text_root}, true, L"needle", SearchFilter(strings, L"", L""), false);
            done.get_future().wait();
            controller.stop_search();
            const double ms = ms_since(start);
            hits = controller.retrieve_files().size();
            std::printf("search scenario=text_needle hits=%zu failures=%d ms=%.0f per_file_ms=%.2f\n", hits,
                        failures.load(), ms, ms / 2000);
            entry("DllUnregisterServer")();
        }
    }
    std::printf("search peak_working_set_kb=%zu\n", working_set_kb());
    return 0;
}
