// The search window over a big tree: a search with an empty mask fills the real
// result list through the real engine (real icons) while a probe measures how long
// the UI thread is ever busy; then a search is closed while it runs. Prints figures,
// asserts nothing.
//
//   search_window_bench.exe <root, as a Windows path> [close_after_ms] [icons_wait_s]
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <cstdio>
#include <memory>
#include <string>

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

int wmain(int argc, wchar_t** argv) {
    if (argc < 2 || !AbsolutePath::is_valid(argv[1])) {
        std::fprintf(stderr, "usage: search_window_bench.exe <root as a Windows path> [close_after_ms] [icons_wait_s]\n");
        return 2;
    }
    const std::wstring root = argv[1];
    const int close_after_ms = argc > 2 ? std::stoi(argv[2]) : 3000;
    const int icons_wait_s = argc > 3 ? std::stoi(argv[3]) : 0;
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
    const auto measured_search = [&](const char* label) {
        SearchDialog dialog(strings, AbsolutePath(root), manager, FileCommandServices{});
        probe.start();
        slow.clear();
        slow.timed(L"show", [&] { dialog.show(); });
        slow.pump_until([] { return false; }, std::chrono::milliseconds(300));
        const auto start = Clock::now();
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
        // The last rows follow the completion.
        int rows = -1;
        auto rows_at = Clock::now();
        slow.pump_until(
            [&] {
                const int now = dialog.result_list().row_count();
                if (first_row_ms < 0 && now > 0)
                    first_row_ms = milliseconds_between(start, Clock::now());
                if (now != rows)
                    rows_at = Clock::now();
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
                    " ui_busy_after_first_row_ms=%.0f icons_waiting_at_rows=%zu icons_left=%zu icons_ms=%.0f\n",
                    label, rows, search_ms, rows_ms, first_row_ms, busy, probe.longest_after_mark(), icons_waiting,
                    icons_left, icons_ms);
        slow.print(label);
    };
    measured_search("search_window_cold");
    measured_search("search_window");

    // Closing the window while it searches.
    {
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
    ::OleUninitialize();
    return 0;
}
