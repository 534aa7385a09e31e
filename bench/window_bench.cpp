// Measures a big directory in the real window: the real list control with its
// BaseFileListView, directory manager, row model and shell icons, as a tab shows it.
// Prints one line per directory size; asserts nothing.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <psapi.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/absolute_path.h"
#include "core/gdiplus_headers.h"
#include "core/gdiplus_session.h"
#include "core/ui_strings.h"
#include "filelist/columns_manager.h"
#include "filelist/loader_platform_impl.h"
#include "filelist_view/directory_manager_adapter.h"
#include "filelist_view/file_list_tab.h"
#include "toolkit/form.h"
#include "toolkit/message_loop.h"
#include "toolkit/win32_list_view.h"
#include "bench/process_windows.h"
#include "bench/responsiveness_probe.h"
#include "bench/bare_walk.h"
#include "bench/window_bench_support.h"

namespace zelk {
namespace {

using bench::Clock;
using bench::milliseconds_between;
using bench::ResponsivenessProbe;
using namespace bench;
using namespace std::chrono_literals;

double thread_cpu_ms(HANDLE thread) {
    FILETIME created, ended, kernel, user;
    if (!thread || !::GetThreadTimes(thread, &created, &ended, &kernel, &user))
        return 0;
    const auto ticks = [](const FILETIME& t) {
        return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 10000.0;
}

// The names of a directory, "." and ".." left out.
std::vector<std::wstring> bare_enumeration(const std::wstring& directory) {
    std::vector<std::wstring> names;
    bench::for_each_entry(directory, [&](const WIN32_FIND_DATAW& record) { names.emplace_back(record.cFileName); });
    return names;
}

// The real shell icons, counted as the icon thread finishes each.
class CountingLoaderPlatform final : public ListingLoaderPlatform {
public:
    IconBitmap directory_icon(unsigned size) override { return real_.directory_icon(size); }
    IconBitmap extension_icon(const std::wstring& extension, unsigned size) override {
        return real_.extension_icon(extension, size);
    }
    IconBitmap file_icon_with_overlay(const AbsolutePath& path, unsigned size, FileAttributes attributes,
                                      std::optional<int> other_links) override {
        const Counted counted(*this);
        return real_.file_icon_with_overlay(path, size, attributes, other_links);
    }
    IconBitmap picture_thumbnail_with_overlay(const AbsolutePath& path, unsigned size) override {
        const Counted counted(*this);
        return real_.picture_thumbnail_with_overlay(path, size);
    }

    void reset() {
        std::lock_guard lock(mutex_);
        icons_ = 0;
    }
    std::size_t icons() const {
        std::lock_guard lock(mutex_);
        return icons_;
    }
    Clock::time_point last_icon() const {
        std::lock_guard lock(mutex_);
        return last_;
    }
    // The thread that made the last icon (owned here), or null.
    HANDLE icon_thread() const {
        std::lock_guard lock(mutex_);
        return thread_;
    }

private:
    struct Counted {
        explicit Counted(CountingLoaderPlatform& owner) : owner(owner) {}
        ~Counted() { owner.counted(); }
        CountingLoaderPlatform& owner;
    };
    void counted() {
        std::lock_guard lock(mutex_);
        ++icons_;
        last_ = Clock::now();
        const DWORD id = ::GetCurrentThreadId();
        if (id != thread_id_) {
            if (thread_)
                ::CloseHandle(thread_);
            thread_ = ::OpenThread(THREAD_QUERY_INFORMATION, FALSE, id);
            thread_id_ = id;
        }
    }

    mutable std::mutex mutex_;
    std::size_t icons_ = 0;
    Clock::time_point last_;
    HANDLE thread_ = nullptr;
    DWORD thread_id_ = 0;
};

struct Figures {
    double rows_ratio = 0;
    double rows_ms = 0;
    double bare_ms = 0;
    std::optional<double> icons_ratio;
    double icon_ms_per_file = 0;
    double bare_icon_ms_per_file = 0;
    double ui_share = 0;
    double ui_busy_max_ms = 0;
    double ui_busy_after_change_ms = 0; // after change_directory returned
    double per_entry_bytes = 0;
    double close_ms = 0;
    // From the last icon until the process used under 5% of one core for half a second.
    std::optional<double> quiet_ms;
};

class Bench {
public:
    Bench() : form_(L"window bench", SIZE{900, 700}) {
        form_.show();
        ui_thread_ = ::OpenThread(THREAD_QUERY_INFORMATION, FALSE, ::GetCurrentThreadId());
    }

    std::unique_ptr<FileListTab> open(const std::wstring& path) {
        // The program's first view: the details with the size and time columns.
        auto view = std::make_shared<PresentationParameters>(*PresentationParametersList::built_in().get_default());
        TabListArguments arguments{view, *view, AbsolutePath(path), true, false, std::nullopt};
        return std::make_unique<FileListTab>(
            form_, RECT{0, 0, 900, 700}, arguments, host_, strings_,
            ListSettingsSource{[] { return PriorityGroups(); }, [] { return PicturesToIconInfo(); }},
            directory_manager_factory(columns_, platform_), FileCommandServices{});
    }

    Figures measure(const std::wstring& directory, const std::wstring& empty, bool with_icons) {
        Figures figures;
        const std::size_t rows = visible_count(directory) + 2; // ".." and "."
        const std::vector<std::wstring> names = bare_enumeration(directory);

        std::vector<double> bare;
        for (int run = 0; run < 3; ++run) {
            const auto start = Clock::now();
            bare_enumeration(directory);
            bare.push_back(milliseconds_between(start, Clock::now()));
        }
        figures.bare_ms = median(bare);

        auto tab = open(empty);
        auto& list = tab->control();
        ui::pump_messages_until([&] { return list.row_count() >= 2; }, 10s);
        pump_for(300ms);

        const std::uint64_t before = commit_bytes();
        std::uint64_t peak = before;
        platform_->reset();
        probe_.start();
        const auto start = Clock::now();
        tab->list().change_directory(AbsolutePath(directory));
        probe_.mark();
        // Every row counted and painted: asked after each message, so that later work
        // (directory sizes, icons) queued behind the rows does not count.
        const auto rows_shown = [&] {
            peak = std::max(peak, commit_bytes());
            return static_cast<std::size_t>(::SendMessageW(list.handle(), LVM_GETITEMCOUNT, 0, 0)) >= rows &&
                   !::GetUpdateRect(list.handle(), nullptr, FALSE);
        };
        pump_each_until(rows_shown, 600s);
        figures.rows_ms = milliseconds_between(start, Clock::now());
        figures.rows_ratio = figures.rows_ms / std::max(figures.bare_ms, 0.001);

        if (with_icons) {
            const double ui_cpu_before = thread_cpu_ms(ui_thread_);
            ui::pump_messages_until(
                [&] {
                    peak = std::max(peak, commit_bytes());
                    return platform_->icons() >= names.size();
                },
                3600s);
            const auto last_icon = platform_->last_icon();
            const double icons_ms = milliseconds_between(start, last_icon);
            const double ui_cpu = thread_cpu_ms(ui_thread_) - ui_cpu_before;
            const double icon_cpu = thread_cpu_ms(platform_->icon_thread());
            figures.ui_share = ui_cpu / std::max(ui_cpu + icon_cpu, 0.001);
            figures.icon_ms_per_file = icons_ms / static_cast<double>(names.size());
            figures.ui_busy_max_ms = probe_.stop();
            figures.quiet_ms = quiet_after(last_icon); // the last batch reaches the rows meanwhile
        } else {
            pump_for(3s); // a part of the icon load
            figures.ui_busy_max_ms = probe_.stop();
        }
        peak = std::max(peak, commit_bytes());
        figures.ui_busy_after_change_ms = probe_.longest_after_mark();
        if (with_icons) {
            // After the probe: the UI thread waits for this loop.
            figures.bare_icon_ms_per_file = bare_icon_loop(directory, names);
            figures.icons_ratio = figures.icon_ms_per_file / std::max(figures.bare_icon_ms_per_file, 0.001);
        }
        figures.per_entry_bytes = static_cast<double>(peak - before) / static_cast<double>(names.size());

        // Closing the tab while its icons load.
        if (!with_icons) {
            const auto closing = Clock::now();
            tab->close();
            tab.reset();
            figures.close_ms = milliseconds_between(closing, Clock::now());
        } else {
            tab->close();
        }
        return figures;
    }

private:
    // The first half second after `from` (stepped by 100 ms, up to 10 s) in which the
    // process used under 5% of one core: its start, in ms after `from`. The probe's
    // thread and this thread's pumping count too.
    std::optional<double> quiet_after(Clock::time_point from) {
        constexpr auto window = 500ms;
        std::vector<std::pair<Clock::time_point, double>> samples;
        const auto until = Clock::now() + 10s;
        while (Clock::now() < until) {
            samples.emplace_back(Clock::now(), process_cpu_ms());
            for (const auto& [at, cpu] : samples) {
                const double span = milliseconds_between(at, samples.back().first);
                if (at >= from && span >= std::chrono::duration<double, std::milli>(window).count() &&
                    samples.back().second - cpu < 0.05 * span)
                    return milliseconds_between(from, at);
            }
            pump_for(100ms);
        }
        return std::nullopt;
    }

    // The bare per-file call the icon thread makes, on a thread with COM like it, on
    // every entry up to 2,000 and on evenly spread ones beyond: its cost depends on the
    // directory, not on which of its files is asked.
    static double bare_icon_loop(const std::wstring& directory, const std::vector<std::wstring>& names) {
        double per_file = 0;
        std::thread([&] {
            ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            const std::size_t step = std::max<std::size_t>(1, names.size() / 2000);
            std::size_t calls = 0;
            const auto start = Clock::now();
            for (std::size_t i = 0; i < names.size(); i += step, ++calls) {
                SHFILEINFOW info{};
                ::SHGetFileInfoW((directory + L"\\" + names[i]).c_str(), 0, &info, sizeof info, SHGFI_SYSICONINDEX);
            }
            per_file = milliseconds_between(start, Clock::now()) / static_cast<double>(std::max<std::size_t>(calls, 1));
            ::CoUninitialize();
        }).join();
        return per_file;
    }

    UIStrings strings_;
    ColumnsManager columns_{strings_};
    ui::Form form_;
    QuietHost host_;
    ResponsivenessProbe probe_;
    std::shared_ptr<CountingLoaderPlatform> platform_ = std::make_shared<CountingLoaderPlatform>();
    HANDLE ui_thread_ = nullptr;
};

struct ProgramClose {
    double hidden_ms = 0; // until its window is hidden or destroyed
    double exit_ms = 0;        // until its process has ended (Wine adds about 2 s to any program)
};

// A program started on a directory (or file): its window is closed `after` the window
// shows (the listing or the icons still loading). None when it did not start or end.
std::optional<ProgramClose> close_program(const std::wstring& program, const std::wstring& directory,
                                          std::chrono::milliseconds after) {
    std::wstring command = L"\"" + program + L"\" \"" + directory + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process))
        return std::nullopt;
    HWND window = nullptr;
    const auto deadline = Clock::now() + 60s;
    while (!window && Clock::now() < deadline) {
        window = bench::top_level_window(process.dwProcessId);
        ::Sleep(20);
    }
    std::optional<ProgramClose> closed;
    if (window) {
        ::Sleep(static_cast<DWORD>(after.count()));
        const auto closing = Clock::now();
        ::PostMessageW(window, WM_CLOSE, 0, 0);
        ProgramClose figures;
        while (::IsWindowVisible(window) && Clock::now() < closing + 60s)
            ::Sleep(2);
        figures.hidden_ms = milliseconds_between(closing, Clock::now());
        if (::WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) {
            figures.exit_ms = milliseconds_between(closing, Clock::now());
            closed = figures;
        }
    }
    if (!closed)
        ::TerminateProcess(process.hProcess, 1);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return closed;
}

} // namespace
} // namespace zelk

// Arguments: the folder holding n<size> directories made by make_big_directory.py,
// then the sizes (default 20000 100000). Icons are timed up to 20,000 entries.
int wmain(int argc, wchar_t** argv) {
    using namespace zelk;
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_bench.exe FOLDER [SIZE...]\n"
                             "       window_bench.exe --close-program PROGRAM DIRECTORY [MS...]\n");
        return 2;
    }
    if (std::wstring(argv[1]) == L"--close-program" && argc >= 4) {
        std::vector<long> delays;
        for (int i = 4; i < argc; ++i)
            delays.push_back(std::wcstol(argv[i], nullptr, 10));
        if (delays.empty())
            delays = {1000, 4000};
        for (const long delay : delays) {
            const auto closed = close_program(argv[2], argv[3], std::chrono::milliseconds(delay));
            char figure[64] = "hidden_ms=n/a exit_ms=n/a";
            if (closed)
                std::snprintf(figure, sizeof figure, "hidden_ms=%.0f exit_ms=%.0f", closed->hidden_ms,
                              closed->exit_ms);
            std::printf("window_program program=%ls argument=%ls close_after_ms=%ld %s\n", argv[2], argv[3], delay,
                        figure);
            std::fflush(stdout);
        }
        return 0;
    }
    bench::start_window_bench();
    GdiplusSession gdiplus;
    const std::wstring root = argv[1];
    std::vector<std::size_t> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(static_cast<std::size_t>(std::wcstoull(argv[i], nullptr, 10)));
    if (sizes.empty())
        sizes = {20000, 100000};
    const std::wstring empty = root + L"\\empty";
    ::CreateDirectoryW(empty.c_str(), nullptr);

    Bench bench;
    for (const std::size_t entries : sizes) {
        const std::wstring directory = root + L"\\n" + std::to_wstring(entries);
        if (bare_enumeration(directory).size() != entries) {
            std::fwprintf(stderr, L"%ls does not hold %zu entries: run make_big_directory.py\n", directory.c_str(),
                          entries);
            return 1;
        }
        const auto f = bench.measure(directory, empty, entries <= 20000);
        char icons[32] = "n/a";
        if (f.icons_ratio)
            std::snprintf(icons, sizeof icons, "%.2f", *f.icons_ratio);
        char quiet[32] = "n/a";
        if (f.quiet_ms)
            std::snprintf(quiet, sizeof quiet, "%.0f", *f.quiet_ms);
        std::printf("window entries=%zu rows_ratio=%.2f icons_ratio=%s ui_busy_max_ms=%.0f per_entry_bytes=%.0f"
                    " rows_ms=%.0f bare_ms=%.0f icon_ms_per_file=%.2f bare_icon_ms_per_file=%.2f ui_share=%.3f"
                    " ui_busy_after_change_ms=%.0f close_ms=%.0f quiet_after_icons_ms=%s\n",
                    entries, f.rows_ratio, icons, f.ui_busy_max_ms, f.per_entry_bytes, f.rows_ms, f.bare_ms,
                    f.icon_ms_per_file, f.bare_icon_ms_per_file, f.ui_share, f.ui_busy_after_change_ms, f.close_ms,
                    quiet);
        std::fflush(stdout);
    }
    ::OleUninitialize();
    return 0;
}
