// Measures what open tabs cost in the real program: starts zelk.exe with N directories on
// its command line and prints, once it has settled, its threads, its memory, how long its
// window took to appear and how many tabs it shows. Asserts nothing.
#include <windows.h>
#include <commctrl.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bench/process_figures.h"
#include "bench/process_windows.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double milliseconds_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

std::uint64_t file_time_ticks(const FILETIME& t) {
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

double cpu_ms(HANDLE process) {
    FILETIME created, ended, kernel, user;
    if (!::GetProcessTimes(process, &created, &ended, &kernel, &user))
        return 0;
    return static_cast<double>(file_time_ticks(kernel) + file_time_ticks(user)) / 10000.0;
}

struct Memory {
    double private_mb = 0; // the commit charge (Wine: resident anonymous pages and swap)
    double working_mb = 0; // resident pages
};

Memory memory_of(HANDLE process) {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    Memory memory;
    if (!::GetProcessMemoryInfo(process, &counters, sizeof counters))
        return memory;
    constexpr double mb = 1024.0 * 1024.0;
    memory.private_mb = static_cast<double>(counters.PagefileUsage) / mb;
    memory.working_mb = static_cast<double>(counters.WorkingSetSize) / mb;
    return memory;
}

// Every window of the process: its top-level windows with their descendants, and its
// message-only windows (each one of the 10,000 window objects Windows gives a process).
bool owned_by(HWND window, DWORD process) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    return owner == process;
}

int window_count(DWORD process) {
    struct Count {
        DWORD process;
        int windows;
    } count{process, 0};
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto& count = *reinterpret_cast<Count*>(data);
            if (!owned_by(window, count.process))
                return TRUE;
            ++count.windows;
            ::EnumChildWindows(
                window, [](HWND, LPARAM data) -> BOOL { return ++*reinterpret_cast<int*>(data), TRUE; },
                reinterpret_cast<LPARAM>(&count.windows));
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&count));
    for (HWND window = ::FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr); window;
         window = ::FindWindowExW(HWND_MESSAGE, window, nullptr, nullptr))
        if (owned_by(window, process))
            ++count.windows;
    return count.windows;
}

int tab_count(HWND main_window) {
    const HWND tabs = ::FindWindowExW(main_window, nullptr, WC_TABCONTROLW, nullptr);
    if (!tabs)
        return 0;
    DWORD_PTR count = 0;
    if (!::SendMessageTimeoutW(tabs, TCM_GETITEMCOUNT, 0, 0, SMTO_ABORTIFHUNG, 5000, &count))
        return -1;
    return static_cast<int>(count);
}

// Small directories `parent`\1 … `parent`\n, each with three files, made where missing.
std::vector<std::wstring> make_directories(const std::wstring& parent, int n) {
    ::CreateDirectoryW(parent.c_str(), nullptr);
    std::vector<std::wstring> paths;
    for (int i = 1; i <= n; ++i) {
        const std::wstring path = parent + L"\\" + std::to_wstring(i);
        if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
            ::CreateDirectoryW(path.c_str(), nullptr);
            for (const wchar_t* name : {L"a.txt", L"b.doc", L"c.png"}) {
                const HANDLE file = ::CreateFileW((path + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr,
                                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
                if (file != INVALID_HANDLE_VALUE)
                    ::CloseHandle(file);
            }
        }
        paths.push_back(path);
    }
    return paths;
}

struct Figures {
    bool started = false;
    double window_ms = -1;  // until the main window is visible (every tab made)
    double settled_ms = -1; // until the process used under 5% of one core over a second
    int tabs = 0;
    int threads = 0;
    int windows = 0;
    Memory memory;
    int peak_threads = 0;
    double close_ms = -1;   // from WM_CLOSE until the process ended
    DWORD exit_code = 0;
    bool refused = false;   // a message box of the program appeared instead of the window
};

Figures run(const std::wstring& program, const std::vector<std::wstring>& paths) {
    std::wstring command = L"\"" + program + L"\"";
    for (const auto& path : paths)
        command += L" " + path;
    Figures figures;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const auto start = Clock::now();
    if (!::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process)) {
        std::fprintf(stderr, "cannot start the program (error %lu)\n", ::GetLastError());
        return figures;
    }
    figures.started = true;
    HWND window = nullptr;
    while (!window && Clock::now() < start + 600s) {
        if (::WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0)
            break;
        figures.peak_threads = std::max(figures.peak_threads, zelk::bench::thread_count(process.dwProcessId));
        if (const HWND dialog = zelk::bench::top_level_window(process.dwProcessId, L"#32770")) {
            // The program refused the paths with a message: answer it and go on.
            figures.refused = true;
            ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        }
        window = zelk::bench::top_level_window(process.dwProcessId);
    }
    if (window) {
        figures.window_ms = milliseconds_between(start, Clock::now());
        // Settled: under 5% of one core over a second, at most two minutes on.
        double last_cpu = cpu_ms(process.hProcess);
        auto last = Clock::now();
        while (Clock::now() < start + 120s + std::chrono::milliseconds(static_cast<long>(figures.window_ms))) {
            ::Sleep(1000);
            figures.peak_threads = std::max(figures.peak_threads, zelk::bench::thread_count(process.dwProcessId));
            const double cpu = cpu_ms(process.hProcess);
            const auto now = Clock::now();
            const bool quiet = cpu - last_cpu < 0.05 * milliseconds_between(last, now);
            last_cpu = cpu;
            last = now;
            if (quiet)
                break;
        }
        figures.settled_ms = milliseconds_between(start, Clock::now());
        figures.tabs = tab_count(window);
        figures.threads = zelk::bench::thread_count(process.dwProcessId);
        figures.windows = window_count(process.dwProcessId);
        figures.memory = memory_of(process.hProcess);
        const auto closing = Clock::now();
        ::PostMessageW(window, WM_CLOSE, 0, 0);
        if (::WaitForSingleObject(process.hProcess, 300000) == WAIT_OBJECT_0)
            figures.close_ms = milliseconds_between(closing, Clock::now());
    }
    if (::WaitForSingleObject(process.hProcess, 0) != WAIT_OBJECT_0)
        ::TerminateProcess(process.hProcess, 1);
    ::GetExitCodeProcess(process.hProcess, &figures.exit_code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return figures;
}

} // namespace

// Arguments: the program, a parent folder for the directories, then the tab counts
// (default 0 100 500 1000 2000). The count 0 is the program with no tab, the baseline of
// the per-tab figures.
int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: tab_bench.exe PROGRAM PARENT [COUNT...]\n");
        return 2;
    }
    const std::wstring program = argv[1];
    const std::wstring parent = argv[2];
    std::vector<int> counts;
    for (int i = 3; i < argc; ++i)
        counts.push_back(static_cast<int>(std::wcstol(argv[i], nullptr, 10)));
    if (counts.empty())
        counts = {100, 500, 1000, 2000};
    int largest = 0;
    for (int count : counts)
        largest = std::max(largest, count);
    const std::vector<std::wstring> all = make_directories(parent, largest);

    const Figures base = run(program, {});
    std::printf("tabs requested=0 window_ms=%.0f threads=%d windows=%d private_mb=%.1f working_mb=%.1f\n",
                base.window_ms, base.threads, base.windows, base.memory.private_mb, base.memory.working_mb);
    std::fflush(stdout);
    for (int count : counts) {
        const std::vector<std::wstring> paths(all.begin(), all.begin() + count);
        const Figures f = run(program, paths);
        const double per_tab_threads = count > 0 ? static_cast<double>(f.threads - base.threads) / count : 0;
        const double per_tab_mb = count > 0 ? (f.memory.private_mb - base.memory.private_mb) / count : 0;
        const double per_tab_windows = count > 0 ? static_cast<double>(f.windows - base.windows) / count : 0;
        std::printf("tabs requested=%d shown=%d window_ms=%.0f settled_ms=%.0f threads=%d peak_threads=%d "
                    "threads_per_tab=%.2f windows=%d windows_per_tab=%.2f private_mb=%.1f working_mb=%.1f "
                    "private_mb_per_tab=%.3f close_ms=%.0f exit_code=%lu refused=%s\n",
                    count, f.tabs, f.window_ms, f.settled_ms, f.threads, f.peak_threads, per_tab_threads, f.windows,
                    per_tab_windows, f.memory.private_mb, f.memory.working_mb, per_tab_mb, f.close_ms, f.exit_code,
                    f.refused ? "yes" : "no");
        std::fflush(stdout);
    }
    return 0;
}
