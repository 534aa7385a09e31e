// A busy directory in the real window: two lists of one directory as tabs show them (the
// real list controls, directory managers, row models and shell icons), the first selected,
// the second tracking subdirectories and not selected, while another process
// (storm_writer.py) runs a storm in the directory. Prints, every second, the selected list's
// rows that are not in the directory and the directory's entries missing from its rows;
// after the storm, how long each list takes to equal the directory (the second once it is
// selected) and the processor time the process uses once they do, against the time it
// uses idle before the storm; and what the lists' loaders did with their jobs. Writes its
// phase to DIRECTORY.bench-phase for thread_sampler.py. Asserts nothing.
//   storm_window_bench.exe DIRECTORY SECONDS [writer options...]
// DIRECTORY is a Unix path; storm_window_bench.sh runs it under an Xvfb of its own.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/absolute_path.h"
#include "core/gdiplus_session.h"
#include "core/ui_strings.h"
#include "filelist/columns_manager.h"
#include "filelist/file_info_loader.h"
#include "filelist/row_model.h"
#include "filelist_view/directory_manager_adapter.h"
#include "filelist_view/file_list_tab.h"
#include "filelist_view/list_commands.h"
#include "toolkit/form.h"
#include "toolkit/message_loop.h"
#include "toolkit/win32_list_view.h"
#include "bench/bare_walk.h"
#include "bench/window_bench_support.h"

namespace zelk {
namespace {

using namespace bench;
using namespace std::chrono_literals;
using Names = std::set<std::wstring>;

// What a list shows by default: no "." or "..", no hidden entries.
Names directory_names(const std::wstring& directory) {
    Names names;
    bench::for_each_entry(directory, [&](const WIN32_FIND_DATAW& record) {
        if (!(record.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN))
            names.insert(record.cFileName);
    });
    return names;
}

Names row_names(ui::ListView& list) {
    Names names;
    const int rows = list.row_count();
    for (int row = 0; row < rows; ++row) {
        std::wstring text = list.row_text(row);
        if (text != current_directory_row_text && text != parent_directory_row_text)
            names.insert(std::move(text));
    }
    return names;
}

std::size_t missing_from(const Names& some, const Names& others) {
    std::size_t count = 0;
    for (const auto& name : some)
        count += others.count(name) == 0 ? 1 : 0;
    return count;
}

// The number in a writer's name ("storm 0001234.txt"); 0 for other names.
unsigned long serial(const std::wstring& name) {
    if (name.size() != 17 || name.compare(0, 6, L"storm ") != 0)
        return 0;
    return std::wcstoul(name.c_str() + 6, nullptr, 10);
}

unsigned long newest_serial(const Names& names) {
    unsigned long newest = 0;
    for (const auto& name : names)
        newest = std::max(newest, serial(name));
    return newest;
}

std::string read_phase(const std::wstring& file) {
    const HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return "?";
    char text[32]{};
    DWORD read = 0;
    ::ReadFile(handle, text, sizeof text - 1, &read, nullptr);
    ::CloseHandle(handle);
    return std::string(text, read);
}

std::wstring windows_path(const std::wstring& unix_path) {
    std::wstring path = L"Z:" + unix_path;
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

// Starts a Unix command line; Wine does not wait for it.
bool start_unix(const std::wstring& command_line) {
    std::wstring command = L"Z:\\bin\\sh -c \"" + command_line + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return true;
}

class Bench {
public:
    Bench() : form_(L"storm bench", SIZE{1000, 700}) { form_.show(); }

    std::unique_ptr<FileListTab> open(const std::wstring& path, const RECT& bounds) {
        auto view = std::make_shared<PresentationParameters>(*PresentationParametersList::built_in().get_default());
        TabListArguments arguments{view, *view, AbsolutePath(path), true, false, std::nullopt};
        return std::make_unique<FileListTab>(
            form_, bounds, arguments, host_, strings_,
            ListSettingsSource{[] { return PriorityGroups(); }, [] { return PicturesToIconInfo(); }},
            directory_manager_factory(columns_), FileCommandServices{});
    }

private:
    UIStrings strings_;
    ColumnsManager columns_{strings_};
    ui::Form form_;
    QuietHost host_;
};

bool write_phase(const std::wstring& file, const char* phase) {
    const HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, CREATE_ALWAYS, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const BOOL wrote = ::WriteFile(handle, phase, static_cast<DWORD>(std::strlen(phase)), &written, nullptr);
    ::CloseHandle(handle);
    return wrote != FALSE;
}

// Pumps without waking between messages: ui::pump_messages_until looks every 20 ms, which
// would show in the idle figures.
void quiet_pump_for(std::chrono::milliseconds time) {
    const auto until = Clock::now() + time;
    for (;;) {
        MSG message{};
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            ui::dispatch_message(message);
        const auto now = Clock::now();
        if (now >= until)
            return;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
        ::MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}

// The share of a core the process used in each of `seconds` seconds, as long as `go_on`
// holds after each.
std::vector<double> cpu_per_second(int seconds, const std::function<bool(const std::vector<double>&)>& go_on) {
    std::vector<double> shares;
    double last = process_cpu_ms();
    for (int second = 0; second < seconds; ++second) {
        quiet_pump_for(1s);
        const double cpu = process_cpu_ms();
        shares.push_back((cpu - last) / 10.0);
        last = cpu;
        if (!go_on(shares))
            break;
    }
    return shares;
}

std::string shares_text(const std::vector<double>& shares, std::size_t most = 40) {
    std::string text;
    for (std::size_t i = 0; i < shares.size() && i < most; ++i)
        text += (i ? "," : "") + std::to_string(static_cast<int>(shares[i] + 0.5));
    return text;
}

// The loaders' work since the last call.
void print_loader_work(const char* during) {
    static LoaderTotals last;
    const LoaderTotals now = FileInfoLoader::process_totals();
    std::printf("storm_window_loader during=%s icon_jobs_queued=%llu replaced=%llu dropped=%llu run=%llu"
                " icon_threads_ms=%.0f size_jobs_queued=%llu replaced=%llu dropped=%llu run=%llu size_threads_ms=%.0f\n",
                during, static_cast<unsigned long long>(now.icon_jobs_queued - last.icon_jobs_queued),
                static_cast<unsigned long long>(now.icon_jobs_replaced - last.icon_jobs_replaced),
                static_cast<unsigned long long>(now.icon_jobs_dropped - last.icon_jobs_dropped),
                static_cast<unsigned long long>(now.icon_jobs_run - last.icon_jobs_run),
                now.icon_threads_ms - last.icon_threads_ms,
                static_cast<unsigned long long>(now.size_jobs_queued - last.size_jobs_queued),
                static_cast<unsigned long long>(now.size_jobs_replaced - last.size_jobs_replaced),
                static_cast<unsigned long long>(now.size_jobs_dropped - last.size_jobs_dropped),
                static_cast<unsigned long long>(now.size_jobs_run - last.size_jobs_run),
                now.size_threads_ms - last.size_threads_ms);
    std::fflush(stdout);
    last = now;
}

// Pumps until the rows equal the directory; the milliseconds it took, or none after `limit`.
std::optional<double> until_equal(ui::ListView& list, const std::wstring& directory, std::chrono::seconds limit) {
    const auto start = Clock::now();
    while (Clock::now() - start < limit) {
        if (row_names(list) == directory_names(directory))
            return milliseconds_between(start, Clock::now());
        pump_for(50ms);
    }
    return std::nullopt;
}

int run(const std::wstring& unix_directory, const std::wstring& seconds, const std::wstring& writer_options,
        const std::wstring& writer) {
    const std::wstring directory = windows_path(unix_directory);
    const std::wstring phase_file = directory + L".phase";
    const std::wstring bench_phase_file = directory + L".bench-phase";
    write_phase(bench_phase_file, "make");
    ::DeleteFileW(phase_file.c_str());
    start_unix(L"python3 " + writer + L" '" + unix_directory + L"' 0 --make-only " + writer_options);
    for (int i = 0; i < 1200 && read_phase(phase_file) != "ready"; ++i)
        ::Sleep(100);
    const std::size_t entries = directory_names(directory).size();

    write_phase(bench_phase_file, "load");
    Bench bench;
    auto selected = bench.open(directory, RECT{0, 0, 500, 700});
    auto other = bench.open(directory, RECT{500, 0, 1000, 700});
    other->run_command(ListCommand::monitoring_subdirectories);
    other->lost_selection();
    selected->got_selection();
    auto& list = selected->control();
    auto& other_list = other->control();
    ui::pump_messages_until([&] { return static_cast<std::size_t>(list.row_count()) >= entries &&
                                         static_cast<std::size_t>(other_list.row_count()) >= entries; },
                            120s);
    pump_for(3s);
    std::printf("storm_window entries=%zu rows=%d other_rows=%d\n", entries, list.row_count(), other_list.row_count());
    std::fflush(stdout);

    // The program's own idle use, once the first listings' icons and sizes are done: the
    // mark the use after the storm is held to.
    write_phase(bench_phase_file, "settle");
    const auto settling = cpu_per_second(120, [](const std::vector<double>& shares) {
        return shares.size() < 3 || !std::all_of(shares.end() - 3, shares.end(), [](double s) { return s < 5.0; });
    });
    print_loader_work("load");
    write_phase(bench_phase_file, "baseline");
    const auto baseline = cpu_per_second(15, [](const std::vector<double>&) { return true; });
    double baseline_mean = 0;
    for (double share : baseline)
        baseline_mean += share / static_cast<double>(baseline.size());
    // Idle: no second above the busiest idle second, give or take the 10 ms Wine counts in.
    const double idle_mark = *std::max_element(baseline.begin(), baseline.end()) + 1.0;
    std::printf("storm_window_baseline settle_s=%zu cpu_percent_per_s=%s mean=%.1f idle_mark=%.1f\n", settling.size(),
                shares_text(baseline).c_str(), baseline_mean, idle_mark);
    print_loader_work("baseline");
    write_phase(bench_phase_file, "storm");

    start_unix(L"python3 " + writer + L" '" + unix_directory + L"' " + seconds + L" " + writer_options);
    for (int i = 0; i < 100 && read_phase(phase_file) == "ready"; ++i)
        pump_for(50ms);

    // The directory's listings of the last 2 s: a row is older than 2 s when none of them
    // holds it, an entry is missing for longer when all of them do and the rows lack it.
    std::deque<Names> recent;
    const auto storm_start = Clock::now();
    const double cpu_at_start = process_cpu_ms();
    std::size_t worst_old_rows = 0, worst_missing = 0, seconds_behind = 0, samples = 0;
    for (;;) {
        const std::string phase = read_phase(phase_file);
        if (phase == "done")
            break;
        const auto sample_start = Clock::now();
        const Names now = directory_names(directory);
        const Names rows = row_names(list);
        recent.push_back(now);
        if (recent.size() > 3)
            recent.pop_front();
        // The writer numbers its names in order: a row of a name newer than the oldest
        // listing's newest was made after that listing, so it was there within the last 2 s
        // even when it came and went between two listings.
        const unsigned long oldest_serial = newest_serial(recent.front());
        std::size_t old_rows = 0, old_missing = 0, made_between = 0;
        // Judged once the listings span 2 s.
        for (const auto& row : recent.size() == 3 ? rows : Names())
            if (std::none_of(recent.begin(), recent.end(), [&](const Names& listed) { return listed.count(row) != 0; }))
                ++(serial(row) > oldest_serial ? made_between : old_rows);
        for (const auto& entry : recent.size() == 3 ? recent.front() : Names())
            if (rows.count(entry) == 0 &&
                std::all_of(recent.begin(), recent.end(), [&](const Names& listed) { return listed.count(entry) != 0; }))
                ++old_missing;
        ++samples;
        worst_old_rows = std::max(worst_old_rows, old_rows);
        worst_missing = std::max(worst_missing, old_missing);
        seconds_behind += (old_rows + old_missing) > 0 ? 1 : 0;
        std::printf("t=%.0f phase=%s entries=%zu rows=%zu rows_not_in_directory=%zu entries_not_in_rows=%zu"
                    " rows_older_than_2s=%zu entries_missing_over_2s=%zu rows_made_between_listings=%zu"
                    " sample_ms=%.0f\n",
                    milliseconds_between(storm_start, Clock::now()) / 1000.0, phase.c_str(), now.size(), rows.size(),
                    missing_from(rows, now), missing_from(now, rows), old_rows, old_missing, made_between,
                    milliseconds_between(sample_start, Clock::now()));
        std::fflush(stdout);
        const auto next = sample_start + 1s;
        if (Clock::now() < next)
            pump_for(std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()));
    }
    const auto storm_end = Clock::now();
    const double cpu_at_end = process_cpu_ms();
    std::printf("storm_window_storm_cpu_ms=%.0f\n", cpu_at_end - cpu_at_start);
    std::fflush(stdout);
    print_loader_work("storm");
    write_phase(bench_phase_file, "converging");
    const auto selected_equal = until_equal(list, directory, 120s);
    other->got_selection();
    selected->lost_selection();
    const auto other_equal = until_equal(other_list, directory, 120s);
    print_loader_work("converging");
    write_phase(bench_phase_file, "after");

    // Idle: three seconds in a row at the baseline's mark (and, as before, under 2 %).
    const auto idle_from = [](const std::vector<double>& shares, double mark) -> std::optional<double> {
        for (std::size_t i = 0; i + 3 <= shares.size(); ++i)
            if (std::all_of(shares.begin() + i, shares.begin() + i + 3, [mark](double s) { return s <= mark; }))
                return static_cast<double>(i);
        return std::nullopt;
    };
    const auto after = cpu_per_second(600, [&](const std::vector<double>& shares) {
        return !idle_from(shares, idle_mark) || !idle_from(shares, 2.0);
    });
    const auto idle_seconds = idle_from(after, idle_mark);
    const auto idle_2pc_seconds = idle_from(after, 2.0);
    const double cpu_to_idle = process_cpu_ms() - cpu_at_end;
    print_loader_work("after");
    write_phase(bench_phase_file, "idle");
    const auto idle = cpu_per_second(10, [](const std::vector<double>&) { return true; });
    print_loader_work("idle");
    write_phase(bench_phase_file, "end");
    // Whole seconds: the shares are read once a second.
    const auto text = [](const std::optional<double>& value, double scale) {
        return value ? std::to_string(static_cast<long long>(*value * scale)) : std::string("n/a");
    };
    std::printf("storm_window_done storm_s=%.0f samples=%zu seconds_with_rows_behind_over_2s=%zu"
                " worst_rows_older_than_2s=%zu worst_entries_missing_over_2s=%zu selected_equal_ms=%s"
                " other_equal_after_selected_ms=%s idle_after_converged_ms=%s idle_under_2pc_after_converged_ms=%s"
                " idle_mark=%.1f cpu_percent_per_s_after=%s cpu_ms_storm_end_to_idle=%.0f"
                " cpu_percent_per_s_idle=%s\n",
                milliseconds_between(storm_start, storm_end) / 1000.0, samples, seconds_behind, worst_old_rows,
                worst_missing, text(selected_equal, 1).c_str(), text(other_equal, 1).c_str(),
                text(idle_seconds, 1000).c_str(), text(idle_2pc_seconds, 1000).c_str(), idle_mark,
                shares_text(after).c_str(), cpu_to_idle, shares_text(idle).c_str());
    std::fflush(stdout);
    other->close();
    selected->close();
    return 0;
}

} // namespace
} // namespace zelk

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: storm_window_bench.exe DIRECTORY SECONDS WRITER [writer options]\n");
        return 2;
    }
    std::wstring options;
    for (int i = 4; i < argc; ++i)
        options += std::wstring(i > 4 ? L" " : L"") + argv[i];
    zelk::bench::start_window_bench();
    zelk::GdiplusSession gdiplus;
    const int result = zelk::run(argv[1], argv[2], options, argv[3]);
    ::OleUninitialize();
    return result;
}
