// The search window over a big tree: a search with an empty mask fills the real
// result list through the real engine (real icons) while a probe measures how long
// the UI thread is ever busy; then a search is closed while it runs. Prints figures,
// asserts nothing.
//
//   search_window_bench.exe <root, as a Windows path> [close_after_ms]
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
        std::fprintf(stderr, "usage: search_window_bench.exe <root as a Windows path> [close_after_ms]\n");
        return 2;
    }
    const std::wstring root = argv[1];
    const int close_after_ms = argc > 2 ? std::stoi(argv[2]) : 3000;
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

    // A whole search.
    {
        SearchDialog dialog(strings, AbsolutePath(root), manager, FileCommandServices{});
        dialog.show();
        probe.start();
        const auto start = Clock::now();
        dialog.start_stop_button().perform_click();
        double first_row_ms = -1;
        ui::pump_messages_until(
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
        ui::pump_messages_until(
            [&] {
                const int now = dialog.result_list().row_count();
                const bool settled = now == rows;
                rows = now;
                return settled;
            },
            std::chrono::seconds(10));
        const double busy = probe.stop();
        std::printf("search_window rows=%d search_ms=%.0f first_row_ms=%.0f ui_busy_max_ms=%.0f"
                    " ui_busy_after_first_row_ms=%.0f\n",
                    rows, search_ms, first_row_ms, busy, probe.longest_after_mark());
    }

    // Closing the window while it searches.
    {
        auto dialog = std::make_unique<SearchDialog>(strings, AbsolutePath(root), manager, FileCommandServices{});
        dialog->show();
        dialog->start_stop_button().perform_click();
        ui::pump_messages_until([] { return false; }, std::chrono::milliseconds(close_after_ms));
        const int rows = dialog->result_list().row_count();
        const auto closing = Clock::now();
        dialog->close();
        const double close_ms = milliseconds_between(closing, Clock::now());
        std::printf("search_window_close rows_before=%d close_ms=%.0f\n", rows, close_ms);
    }
    ::OleUninitialize();
    return 0;
}
