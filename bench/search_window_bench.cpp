// The search window over a big tree: a search with an empty mask fills the real
// result list through the real engine (real icons) while a probe measures how long
// the UI thread is ever busy; then a search is closed while it runs; then, with a mask,
// the window against the engine alone and a bare walk of the tree. Prints figures,
// asserts nothing.
//
//   search_window_bench.exe <root, as a Windows path> [close_after_ms] [icons_wait_s] [--mask M] [--runs N]
//                           [--masked-only | --full-only]
// With ZELK_BENCH_PHASE naming a file, the bench writes its phase there for thread_sampler.py.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench/bare_walk.h"
#include "bench/responsiveness_probe.h"
#include "core/gdiplus_session.h"
#include "core/ui_strings.h"
#include "search/search_dialog.h"
#include "tabs/tab_manager.h"
#include "toolkit/form.h"
#include "toolkit/message_loop.h"
#include "toolkit/tab_control.h"

using namespace zelk;
using bench::Clock;
using bench::milliseconds_between;

namespace {

double filetime_ms(const FILETIME& t) { return double((std::uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e4; }

// CPU time of the whole process (every thread) and of the calling thread, in ms.
double process_cpu_ms() {
    FILETIME created, exited, kernel, user;
    ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
    return filetime_ms(kernel) + filetime_ms(user);
}

double thread_cpu_ms() {
    FILETIME created, exited, kernel, user;
    ::GetThreadTimes(::GetCurrentThread(), &created, &exited, &kernel, &user);
    return filetime_ms(kernel) + filetime_ms(user);
}

// The bench's phase for thread_sampler.py, when asked for.
void write_phase(const std::string& phase) {
    static const std::wstring file = [] {
        wchar_t path[MAX_PATH] = L"";
        const DWORD length = ::GetEnvironmentVariableW(L"ZELK_BENCH_PHASE", path, MAX_PATH);
        return length > 0 && length < MAX_PATH ? std::wstring(path, length) : std::wstring();
    }();
    if (file.empty())
        return;
    const HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        CREATE_ALWAYS, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    ::WriteFile(handle, phase.data(), static_cast<DWORD>(phase.size()), &written, nullptr);
    ::CloseHandle(handle);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The engine as the window runs it (no icons on the search thread), its hits taken as
// they are announced: the time until it completed with every hit taken.
struct EngineRun {
    double ms;
    double cpu_ms;
    std::size_t found;
};

EngineRun engine_alone(const std::wstring& root, const UIStrings& strings,
                                            const std::wstring& mask) {
    std::mutex mutex;
    std::condition_variable changed;
    bool hits = false, completed = false;
    const auto signal = [&](bool& flag) {
        std::lock_guard lock(mutex);
        flag = true;
        changed.notify_all();
    };
    SearchPlatform platform = SearchPlatform::real();
    platform.icon = nullptr;
    SearchController controller([&](std::exception_ptr) { signal(completed); }, [&] { signal(hits); },
                                [](const SystemError&) {}, [](std::exception_ptr, const AbsolutePath&) {}, [] {},
                                std::move(platform));
    std::size_t found = 0;
    const double cpu_start = process_cpu_ms();
    const auto start = Clock::now();
    controller.start_search({AbsolutePath(root)}, true, {}, SearchFilter(strings, mask, L""), true);
    for (bool done = false; !done;) {
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return hits || completed; });
            hits = false;
            done = completed;
        }
        for (const auto& batch : controller.retrieve_file_batches())
            found += batch.size();
        controller.retrieve_search_progress();
    }
    const double ms = milliseconds_between(start, Clock::now());
    const double cpu_ms = process_cpu_ms() - cpu_start;
    controller.stop_search();
    return {ms, cpu_ms, found};
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2 || !AbsolutePath::is_valid(argv[1])) {
        std::fprintf(stderr, "usage: search_window_bench.exe <root as a Windows path> [close_after_ms] [icons_wait_s]\n");
        return 2;
    }
    const std::wstring root = argv[1];
    std::vector<std::wstring> numbers;
    std::wstring mask = L"*.doc";
    int runs = 3;
    bool masked_only = false;
    bool full_only = false;
    for (int i = 2; i < argc; ++i) {
        const std::wstring argument = argv[i];
        if (argument == L"--mask" && i + 1 < argc)
            mask = argv[++i];
        else if (argument == L"--masked-only")
            masked_only = true;
        else if (argument == L"--full-only")
            full_only = true;
        else if (argument == L"--runs" && i + 1 < argc)
            runs = std::max(1, std::stoi(argv[++i]));
        else
            numbers.push_back(argument);
    }
    const int close_after_ms = numbers.size() > 0 ? std::stoi(numbers[0]) : 3000;
    const int icons_wait_s = numbers.size() > 1 ? std::stoi(numbers[1]) : 0;
    ::OleInitialize(nullptr);
    GdiplusSession gdiplus;
    ::InitCommonControls();
    UIStrings strings;
    ui::Form host(L"host", SIZE{600, 400});
    ui::TabControl tabs(host, RECT{0, 0, 600, 400});
    TabManager manager(host, tabs, strings, [] { return ViewPtr(); },
                       [](ui::Window&, const RECT&, const TabListArguments&, ITabListHost&) -> std::unique_ptr<ITabList> {
                           throw std::runtime_error("no tabs here");
                       });
    bench::ResponsivenessProbe probe;
    bench::SlowMessageLog slow;

    // A whole search. The first window of a process pays Wine's first-time costs
    // (window classes, the font's glyphs): the program's main window has paid them
    // before a search window opens, so a first run warms up and the second is the one.
    struct Rows {
        int rows;
        double ms;
        double cpu_ms;   // the process until the last row
        double ui_cpu_ms;
        double busy_max_ms;
    };
    // The phase runs until the search's completion; "PHASE_rest" until the window is gone.
    const auto measured_search = [&](const char* label, const std::string& phase, const std::wstring& masks = L"") {
        SearchDialog dialog(strings, AbsolutePath(root), manager, FileCommandServices{});
        dialog.masks_box().set_text(masks);
        probe.start();
        slow.clear();
        slow.timed(L"show", [&] { dialog.show(); });
        slow.pump_until([] { return false; }, std::chrono::milliseconds(300));
        const double cpu_start = process_cpu_ms(), ui_cpu_start = thread_cpu_ms();
        double cpu_at_rows = 0, ui_cpu_at_rows = 0;
        const auto start = Clock::now();
        write_phase(phase);
        slow.timed(L"start", [&] { dialog.start_stop_button().perform_click(); });
        double first_row_ms = -1;
        slow.pump_until(
            [&] {
                if (first_row_ms < 0 && dialog.result_list().row_count() > 0) {
                    first_row_ms = milliseconds_between(start, Clock::now());
                    probe.mark();
                }
                return !dialog.search_started();
            },
            std::chrono::hours(2));
        const double search_ms = milliseconds_between(start, Clock::now());
        write_phase(phase + "_rest");
        // The last rows follow the completion.
        int rows = -1;
        auto rows_at = Clock::now();
        slow.pump_until(
            [&] {
                const int now = dialog.result_list().row_count();
                if (first_row_ms < 0 && now > 0)
                    first_row_ms = milliseconds_between(start, Clock::now());
                if (now != rows) {
                    rows_at = Clock::now();
                    cpu_at_rows = process_cpu_ms() - cpu_start;
                    ui_cpu_at_rows = thread_cpu_ms() - ui_cpu_start;
                }
                const bool settled = now == rows && milliseconds_between(rows_at, Clock::now()) > 300;
                rows = now;
                return settled;
            },
            std::chrono::seconds(60));
        const double rows_ms = milliseconds_between(start, rows_at);
        const std::size_t icons_waiting = dialog.icon_loader().pending();
        // The icons go on after the rows; wait for them only as long as asked.
        slow.pump_until([&] { return dialog.icon_loader().pending() == 0; }, std::chrono::seconds(icons_wait_s));
        const std::size_t icons_left = dialog.icon_loader().pending();
        const double icons_ms = milliseconds_between(start, Clock::now());
        const double busy = probe.stop();
        std::printf("%s rows=%d search_ms=%.0f rows_ms=%.0f first_row_ms=%.0f ui_busy_max_ms=%.0f"
                    " ui_busy_after_first_row_ms=%.0f icons_waiting_at_rows=%zu icons_left=%zu icons_ms=%.0f"
                    " cpu_ms=%.0f ui_cpu_ms=%.0f\n",
                    label, rows, search_ms, rows_ms, first_row_ms, busy, probe.longest_after_mark(), icons_waiting,
                    icons_left, icons_ms, cpu_at_rows, ui_cpu_at_rows);
        slow.print(label);
        return Rows{rows, rows_ms, cpu_at_rows, ui_cpu_at_rows, busy};
    };
    if (masked_only) {
        measured_search("search_window_cold", "masked_cold", mask);
    } else {
        measured_search("search_window_cold", "full_cold");
        // --full-only: the full search `runs` times, for medians of its stalls.
        std::vector<double> stalls, cpus, ui_cpus, times;
        for (int run = 0; run < (full_only ? runs : 1); ++run) {
            const Rows shown = measured_search("search_window", "full");
            times.push_back(shown.ms);
            cpus.push_back(shown.cpu_ms);
            ui_cpus.push_back(shown.ui_cpu_ms);
            stalls.push_back(shown.busy_max_ms);
        }
        if (full_only) {
            std::printf("search_window_full runs=%d rows_ms=%.0f ui_busy_max_ms=%.0f cpu_ms=%.0f ui_cpu_ms=%.0f\n",
                        runs, median(times), median(stalls), median(cpus), median(ui_cpus));
            write_phase("end");
            ::OleUninitialize();
            return 0;
        }
    }

    // Closing the window while it searches.
    if (!masked_only) {
        write_phase("close");
        auto dialog = std::make_unique<SearchDialog>(strings, AbsolutePath(root), manager, FileCommandServices{});
        dialog->show();
        dialog->start_stop_button().perform_click();
        ui::pump_messages_until([] { return false; }, std::chrono::milliseconds(close_after_ms));
        const int rows = dialog->result_list().row_count();
        auto stopped = Clock::time_point::max();
        const auto closing_handler = dialog->on_closing;
        dialog->on_closing = [&] {
            const bool close = closing_handler(); // returns once the search thread has ended
            stopped = Clock::now();
            return close;
        };
        const auto closing = Clock::now();
        dialog->close();
        const double close_ms = milliseconds_between(closing, Clock::now());
        const double stop_ms = milliseconds_between(closing, stopped);
        std::printf("search_window_close rows_before=%d search_stopped_ms=%.0f close_ms=%.0f\n", rows, stop_ms,
                    close_ms);
    }

    // The window, the engine alone and a bare walk, one after the other in each run (the
    // load of a shared machine changes by the minute).
    std::vector<double> walks, engines, windows, run_ratios, walk_cpus, engine_cpus, window_cpus, ui_cpus;
    std::size_t hits = 0;
    int rows = 0;
    for (int run = 0; run < runs; ++run) {
        write_phase("walk");
        const double walk_cpu_start = process_cpu_ms();
        auto start = Clock::now();
        bench::bare_walk(root);
        walks.push_back(milliseconds_between(start, Clock::now()));
        walk_cpus.push_back(process_cpu_ms() - walk_cpu_start);
        write_phase("engine");
        const EngineRun engine_run = engine_alone(root, strings, mask);
        engines.push_back(engine_run.ms);
        engine_cpus.push_back(engine_run.cpu_ms);
        hits = engine_run.found;
        const Rows shown = measured_search("search_window_masked", "window", mask);
        windows.push_back(shown.ms);
        window_cpus.push_back(shown.cpu_ms);
        ui_cpus.push_back(shown.ui_cpu_ms);
        run_ratios.push_back(shown.ms / engine_run.ms);
        rows = shown.rows;
        std::printf("search_window_run run=%d window_ms=%.0f engine_ms=%.0f walk_ms=%.0f window_over_engine=%.2f\n",
                    run + 1, shown.ms, engine_run.ms, walks.back(), run_ratios.back());
    }
    const double walk = median(walks), engine = median(engines), window = median(windows);
    std::printf("search_window_vs_engine mask=%ls rows=%d hits=%zu window_ms=%.0f engine_ms=%.0f walk_ms=%.0f"
                " window_over_engine=%.2f engine_over_walk=%.2f window_over_walk=%.2f runs=%d"
                " median_run_window_over_engine=%.2f cpu_ms_window=%.0f cpu_ms_ui=%.0f cpu_ms_engine=%.0f"
                " cpu_ms_walk=%.0f\n",
                mask.c_str(), rows, hits, window, engine, walk, window / engine, engine / walk, window / walk, runs,
                median(run_ratios), median(window_cpus), median(ui_cpus), median(engine_cpus), median(walk_cpus));
    write_phase("end");
    ::OleUninitialize();
    return 0;
}
