// What a long-running window keeps: the program's main window, driven by real key presses
// (SendInput) through its own message loop, goes through the same cycle again and again:
// into a big directory and back, opening tabs from a selection and closing them, or a
// search in the search window. Every 50 cycles a line of the process's figures; at the end
// the growth per cycle after the warm-up. Asserts nothing.
//
//   endurance_bench.exe ROOT [--kinds navigation,tabs,search] [--cycles 300] [--warmup 50]
//                       [--tabs 50] [--files 2000] [--search-files 5000] [--sites 25]
//
// ROOT (a Windows path) receives the fixture directories, made where missing. Figures:
// `rss_kb` RssAnon and `data_kb` VmData of the Wine process (/proc/PID/status), `handles`
// through SystemExtendedHandleInformation (Wine answers 0 to GetProcessHandleCount),
// `threads`, `windows` (with the message-only ones), and the heaps walked: `heap_kb` in
// live blocks and `heap_blocks`. Each figure is read after the process has settled.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <ole2.h>
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "bench/allocation_sites.h"
#include "bench/process_figures.h"
#include "core/node_pool.h"
#include "core/gdiplus_session.h"
#include "core/ui_strings.h"
#include "filelist/columns_manager.h"
#include "search/search_dialog.h"
#include "settings/column_catalogue.h"
#include "settings/custom_settings.h"
#include "settings/xml_io_error_reporter.h"
#include "tabs/tab_manager.h"
#include "tests/support/real_input.h"
#include "toolkit/message_loop.h"
#include "toolkit/window.h"

#ifndef ZELK_BENCH_ALLOCATION_SITES
namespace zelk::bench {
// Without the counting allocator these report that sites are not counted and do nothing, so
// run_kind calls them the same way in both builds.
bool allocation_sites_counted() { return false; }
void mark_allocation_sites() {}
void print_allocation_sites(int) {}
} // namespace zelk::bench
#endif

namespace zelk {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// ---- The process's figures ----

struct Figures {
    // Both status fields are -1 when their label is missing or the file could not be read. They
    // stay 0 when the Linux process was not found.
    long rss_kb = 0;
    long data_kb = 0;
    // The sum over all object types from handles_by_type. It is 0 when the system query is missing
    // or fails.
    long handles = 0;
    long threads = 0;
    long windows = 0;
    long heap_kb = 0;
    long heap_blocks = 0;
    long heap_free_kb = 0;    // committed by the heaps while free
    long private_kb = 0;      // committed private memory, the heaps' regions included
    long private_regions = 0; // its allocations (VirtualAlloc's, the heaps' regions, stacks)
    long node_pools = 0;      // the lists' node pools alive, and what they hold
    long node_pools_kb = 0;
};

// Finds the first occurrence of the label and parses the number just after it. atol skips the
// whitespace and stops at the unit, so "RssAnon:\t 1234 kB" gives 1234. An absent label gives -1.
long status_field(const std::string& text, const char* name) {
    const auto at = text.find(name);
    return at == std::string::npos ? -1 : std::atol(text.c_str() + at + std::char_traits<char>::length(name));
}

// A single ReadFile of at most 16384 bytes; anything longer is cut off. A file that cannot be
// opened gives an empty string.
std::string read_small_file(const std::wstring& path) {
    const HANDLE file =
        ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string text(16384, '\0');
    DWORD read = 0;
    ::ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &read, nullptr);
    ::CloseHandle(file);
    text.resize(read);
    return text;
}

long rss_anon_kb(const std::wstring& pid) {
    // Wine maps the Unix root to drive Z:, so /proc/PID/status is reached as Z:\proc\PID\status.
    return status_field(read_small_file(L"Z:\\proc\\" + pid + L"\\status"), "RssAnon:");
}

// The Linux process that runs this one. Wine's server opens files for its clients, so
// /proc/self would be the server: among the processes whose command line names this
// program, it is the one whose resident memory grows by a block this process touches.
std::wstring find_linux_pid() {
    wchar_t path[MAX_PATH]{};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring name = path;
    // Only the executable's file name, without its folder, is searched for in each command line.
    name = name.substr(name.rfind(L'\\') + 1);
    const std::string narrow_name(name.begin(), name.end());
    std::vector<std::wstring> candidates;
    WIN32_FIND_DATAW data;
    const HANDLE find = ::FindFirstFileW(L"Z:\\proc\\*", &data);
    if (find == INVALID_HANDLE_VALUE)
        return {};
    do {
        const std::wstring pid = data.cFileName;
        // Only entries made entirely of digits are processes. The others, such as "self", are
        // skipped.
        if (pid.empty() || pid.find_first_not_of(L"0123456789") != std::wstring::npos)
            continue;
        std::string command = read_small_file(L"Z:\\proc\\" + pid + L"\\cmdline");
        if (command.find(narrow_name) != std::string::npos)
            candidates.push_back(pid);
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    // 64 MiB, committed and written one byte per 4 KiB page so that every page becomes resident.
    // The candidate whose RssAnon grows by more than half of it (32768 kB) is taken as this
    // process.
    constexpr std::size_t block = 64 << 20;
    std::vector<long> before;
    for (const auto& pid : candidates)
        before.push_back(rss_anon_kb(pid));
    auto* memory = static_cast<char*>(::VirtualAlloc(nullptr, block, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    for (std::size_t i = 0; memory && i < block; i += 4096)
        memory[i] = 1;
    // If several candidates pass, the last one wins. If none passes, the result is empty.
    std::wstring found;
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (rss_anon_kb(candidates[i]) - before[i] > static_cast<long>(block / 1024 / 2))
            found = candidates[i];
    ::VirtualFree(memory, 0, MEM_RELEASE);
    return found;
}

void read_status(Figures& figures) {
    // Static, so the 64 MiB probe runs only on the first reading of the run.
    static const std::wstring pid = find_linux_pid();
    if (pid.empty())
        return;
    const std::string text = read_small_file(L"Z:\\proc\\" + pid + L"\\status");
    figures.rss_kb = status_field(text, "RssAnon:");
    figures.data_kb = status_field(text, "VmData:");
}

// One entry of the extended handle table. Only `process`, `value` and `type` are read.
struct HandleEntry {
    void* object;
    ULONG_PTR process;
    ULONG_PTR value;
    ULONG access;
    USHORT creator_back_trace;
    USHORT type;
    ULONG attributes;
    ULONG reserved;
};

struct HandleTable {
    ULONG_PTR count;
    ULONG_PTR reserved;
    // Declared with one element. The real entries follow in the same buffer and are read in place
    // up to `count`.
    HandleEntry handles[1];
};

// The name of a handle's object type ("Event", "Key" …).
std::wstring type_name(HANDLE handle) {
    using Query = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    // Looked up once. Without the export, every type name is "?".
    static const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
    // A counted UTF-16 name. `length` is in bytes, hence the division by sizeof(wchar_t).
    struct TypeName {
        USHORT length;
        USHORT most;
        const wchar_t* text;
    };
    alignas(8) char buffer[4096]{};
    constexpr int object_type_information = 2;
    if (!query || query(handle, object_type_information, buffer, sizeof buffer, nullptr) < 0)
        return L"?";
    const auto& name = *reinterpret_cast<const TypeName*>(buffer);
    return std::wstring(name.text, name.length / sizeof(wchar_t));
}

// The last handle seen for each type number, so that type_name can ask for that type's name. Each
// handles_by_type call overwrites entries but never removes any.
std::map<int, HANDLE> handle_of_type;

// This process's handles by object type.
std::map<int, long> handles_by_type() {
    using Query = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);
    static const auto query =
        reinterpret_cast<Query>(reinterpret_cast<void*>(
            ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    std::map<int, long> types;
    if (!query)
        return types;
    constexpr ULONG extended_handle_information = 64;
    // Starts at 1 MiB. When the call reports the buffer too small, it grows to at least double its
    // size, or to what was asked plus 64 KiB, and the query is repeated.
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ULONG needed = 0;
        const LONG status = query(extended_handle_information, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
        if (status == static_cast<LONG>(0xC0000004)) { // the buffer is too small
            buffer.resize(std::max<std::size_t>(buffer.size() * 2, needed + 65536));
            continue;
        }
        // Any other failure gives an empty map, which read_figures turns into 0 handles.
        if (status < 0)
            return types;
        break;
    }
    const auto& table = *reinterpret_cast<const HandleTable*>(buffer.data());
    const ULONG_PTR self = ::GetCurrentProcessId();
    // The table covers every process on the system, so only entries with this process's id are
    // counted.
    for (ULONG_PTR i = 0; i < table.count; ++i)
        if (table.handles[i].process == self) {
            ++types[table.handles[i].type];
            handle_of_type[table.handles[i].type] = reinterpret_cast<HANDLE>(table.handles[i].value);
        }
    return types;
}

bool owned(HWND window) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    return owner == ::GetCurrentProcessId();
}

// Counts this process's top-level windows with all their descendants, which EnumChildWindows
// walks. Message-only windows are counted separately, since EnumWindows does not list them.
long window_count() {
    long count = 0;
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            if (!owned(window))
                return TRUE;
            auto& count = *reinterpret_cast<long*>(data);
            ++count;
            ::EnumChildWindows(
                window, [](HWND, LPARAM data) -> BOOL { return ++*reinterpret_cast<long*>(data), TRUE; }, data);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&count));
    for (HWND window = ::FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr); window;
         window = ::FindWindowExW(HWND_MESSAGE, window, nullptr, nullptr))
        if (owned(window))
            ++count;
    return count;
}

void walk_heaps(Figures& figures) {
    // The heap totals come from bench::heap_totals. Bytes are turned into kB by integer division.
    const bench::HeapTotals totals = bench::heap_totals();
    figures.heap_free_kb = static_cast<long>(totals.free_bytes / 1024);
    figures.heap_kb = static_cast<long>(totals.used_bytes / 1024);
    figures.heap_blocks = totals.blocks;
}

// Walks the address space region by region from address 0. It sums committed private pages and
// counts a new allocation whenever a committed private region's allocation base differs from the
// previous one's. One allocation whose committed parts are separated only by reserved or
// non-private regions therefore counts once.
void walk_address_space(Figures& figures) {
    // A double, so that the sum of region sizes cannot overflow before it is divided down to kB.
    double committed = 0;
    long regions = 0;
    void* last_base = nullptr;
    MEMORY_BASIC_INFORMATION info{};
    for (char* at = nullptr; ::VirtualQuery(at, &info, sizeof info) == sizeof info;
         at = static_cast<char*>(info.BaseAddress) + info.RegionSize) {
        if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) {
            committed += static_cast<double>(info.RegionSize);
            if (info.AllocationBase != last_base)
                ++regions;
            last_base = info.AllocationBase;
        }
        // Stops once the next address wraps past the top of the address space.
        if (static_cast<char*>(info.BaseAddress) + info.RegionSize < at)
            break;
    }
    figures.private_kb = static_cast<long>(committed / 1024);
    figures.private_regions = regions;
}

// Every figure is queried fresh. The handle count also refreshes handle_of_type.
Figures read_figures() {
    Figures figures;
    read_status(figures);
    long handles = 0;
    for (const auto& [type, count] : handles_by_type())
        handles += count;
    figures.handles = handles;
    figures.threads = bench::thread_count();
    figures.windows = window_count();
    walk_heaps(figures);
    walk_address_space(figures);
    figures.node_pools = static_cast<long>(NodePool::live_pools());
    figures.node_pools_kb = static_cast<long>(NodePool::live_reserved_bytes() / 1024);
    return figures;
}

// ---- Fixtures ----

void make_file(const std::wstring& path) {
    // An existing path is left alone, so a ROOT from an earlier run is reused. New files are
    // empty.
    if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        return;
    const HANDLE file =
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE)
        ::CloseHandle(file);
}

// Names with a spread of extensions, so that the icons are of several kinds.
std::wstring file_name(int i) {
    static const wchar_t* const extensions[] = {L".txt", L".doc", L".png", L".exe", L".zip", L".cpp", L".xml"};
    // i % 7 cycles through the seven extensions: file9 gets extensions[2], ".png".
    return L"file" + std::to_wstring(i) + extensions[i % 7];
}

void make_directory_of_files(const std::wstring& path, int files) {
    ::CreateDirectoryW(path.c_str(), nullptr);
    for (int i = 0; i < files; ++i)
        make_file(path + L"\\" + file_name(i));
}

struct Fixture {
    std::wstring navigation; // holds one directory, "big"
    std::wstring tabs;       // holds `tabs` small directories
    std::wstring search;     // a tree of about `search_files` files
};

Fixture make_fixture(const std::wstring& root, int files, int tabs, int search_files) {
    ::CreateDirectoryW(root.c_str(), nullptr);
    // The directory names carry their sizes, so runs with different --files, --tabs or
    // --search-files use separate trees. For example, --files 2000 gives ROOT\navigation2000\big.
    Fixture fixture{root + L"\\navigation" + std::to_wstring(files), root + L"\\tabs" + std::to_wstring(tabs),
                    root + L"\\search" + std::to_wstring(search_files)};
    ::CreateDirectoryW(fixture.navigation.c_str(), nullptr);
    make_directory_of_files(fixture.navigation + L"\\big", files);
    ::CreateDirectoryW(fixture.tabs.c_str(), nullptr);
    for (int i = 0; i < tabs; ++i)
        make_directory_of_files(fixture.tabs + L"\\t" + std::to_wstring(i), 3);
    ::CreateDirectoryW(fixture.search.c_str(), nullptr);
    // The search tree is split into directories of 250 files. 5000 files give d0 to d19. 1100 give
    // four full directories d0 to d3, and d4 with 100.
    constexpr int per_directory = 250;
    for (int d = 0; d * per_directory < search_files; ++d) {
        const std::wstring directory = fixture.search + L"\\d" + std::to_wstring(d);
        make_directory_of_files(directory, std::min(per_directory, search_files - d * per_directory));
    }
    return fixture;
}

// ---- Driving the window ----

using testing::press;

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 60s) {
    // Returns false when the timeout passes before `done` holds.
    return ui::pump_messages_until(done, timeout);
}

void pump_for(std::chrono::milliseconds time) {
    // Handles messages for the whole time instead of sleeping, so the window keeps working. The
    // extra second is only the timeout's margin.
    const auto until = Clock::now() + time;
    ui::pump_messages_until([&] { return Clock::now() >= until; }, time + 1s);
}

class Driver {
public:
    explicit Driver(MainForm& form) : form_(form) {}

    TabManager& tabs() { return form_.tab_manager(); }
    HWND list() {
        // Null when no list is selected. Every query below then goes to a null window.
        ITabList* list = tabs().selected_list();
        return list ? list->handle() : nullptr;
    }
    int rows() { return static_cast<int>(::SendMessageW(list(), LVM_GETITEMCOUNT, 0, 0)); }
    int selected_row() {
        return static_cast<int>(::SendMessageW(list(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    }
    std::wstring row_text(int row) {
        // Reads the first column's text, at most 511 characters.
        wchar_t buffer[512]{};
        LVITEMW item{};
        item.pszText = buffer;
        item.cchTextMax = 512;
        ::SendMessageW(list(), LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
        return buffer;
    }
    std::wstring directory() {
        ITabList* list = tabs().selected_list();
        return list ? list->get_current_directory().get_path() : std::wstring();
    }

    // The keys go to the list of the selected tab: put it back in front where another
    // window (a closed search window) left the focus elsewhere. Counted, as a user's click.
    void focus_list() {
        if (::GetForegroundWindow() != form_.handle()) {
            ::SetForegroundWindow(form_.handle());
            ++refocused;
        }
        if (::GetFocus() != list()) {
            ::SetFocus(list());
            ++refocused;
        }
    }

    // On timeout, prints the state and the first four rows to stderr, counts the timeout and
    // returns false. The cycle methods mostly carry on after a false.
    bool wait(const char* what, const std::function<bool()>& done, std::chrono::milliseconds timeout = 60s) {
        if (pump_until(done, timeout))
            return true;
        std::fprintf(stderr, "timed out waiting for %s (tabs %d, rows %d, selected %d, directory %ls)\n", what,
                     tabs().count(), list() ? rows() : -1, list() ? selected_row() : -1, directory().c_str());
        for (int row = 0; list() && row < std::min(rows(), 4); ++row)
            std::fprintf(stderr, "  row %d: %ls\n", row, row_text(row).c_str());
        ++timeouts;
        return false;
    }

    // Enter on "big" (selected), then Backspace back to its parent with "big" selected again.
    void navigation_cycle(int files) {
        focus_list();
        press(VK_RETURN);
        // Done when the list shows at least the fixture's file count and its path ends in \big. A
        // 100 ms pause follows before going back.
        wait("the big directory", [&] { return rows() >= files && directory().ends_with(L"\\big"); });
        pump_for(100ms);
        focus_list();
        press(VK_BACK);
        // The parent with "big" selected again is the state the next Enter needs.
        wait("the parent", [&] { return !directory().ends_with(L"\\big") && row_text(selected_row()) == L"big"; });
    }

    // Ctrl+A, Ctrl+D: a tab for every directory; then Ctrl+W on each new tab.
    void tabs_cycle(int count) {
        focus_list();
        press('A', {VK_CONTROL});
        // Selects every directory of the tabs fixture. The wait needs at least `count` selected
        // rows.
        wait("the selection", [&] { return selected_count() >= count; });
        press('D', {VK_CONTROL});
        // One new tab per selected directory, so the count is the starting tab plus `count`.
        wait("the new tabs", [&] { return tabs().count() == count + 1; });
        while (tabs().count() > 1) {
            const int before = tabs().count();
            // Tab 0 is the starting tab. While it is selected, Ctrl+Tab moves off it first, so
            // that Ctrl+W closes a new tab instead.
            if (tabs().selected() == 0) {
                focus_list();
                press(VK_TAB, {VK_CONTROL});
                wait("the next tab", [&] { return tabs().selected() != 0; }, 10s);
            }
            focus_list();
            press('W', {VK_CONTROL});
            // If a close times out, the cycle stops there with the remaining tabs still open.
            if (!wait("the tab's closing", [&] { return tabs().count() < before; }, 10s))
                return;
        }
        // The cycle ends back on the starting tab with its list present.
        pump_until([&] { return tabs().selected() == 0 && list() != nullptr; }, 10s);
    }

    // Ctrl+F, Enter (the start button is the default), Escape once the search completed
    // or, every third search, while it runs.
    void search_cycle(int cycle) {
        focus_list();
        press('F', {VK_CONTROL});
        SearchDialog* dialog = nullptr;
        // The dialog is taken from the wait's last look. If it never appeared, the cycle ends.
        wait("the search window", [&] { return (dialog = search_window()) != nullptr; });
        if (!dialog)
            return;
        // The new window takes the keys once it is in front.
        if (!pump_until([&] { return ::GetForegroundWindow() == dialog->handle(); }, 2s)) {
            ::SetForegroundWindow(dialog->handle());
            ++refocused;
        }
        pump_for(50ms);
        bool started = false;
        press(VK_RETURN);
        // A small search may have ended before the first look: its rows tell it ran.
        wait("the search's start", [&] { return started = dialog->search_started() || dialog->result_list().row_count() > 0; },
             10s);
        // Every third search (cycles 2, 5, 8 …) is cancelled 100 ms after it starts. The others
        // wait up to 120 s for it to end.
        if (cycle % 3 == 2)
            pump_for(100ms);
        else
            wait("the search's end", [&] { return !dialog->search_started(); }, 120s);
        const HWND window = dialog->handle();
        if (::GetForegroundWindow() != window)
            ::SetForegroundWindow(window);
        press(VK_ESCAPE);
        // If Escape did not close the window within 30 s, it is closed directly.
        if (!wait("the search window's closing", [&] { return !::IsWindow(window); }, 30s))
            dialog->close();
        (void)started;
    }

    void print_rows() {
        for (int row = 0; list() && row < std::min(rows(), 4); ++row)
            std::fprintf(stderr, "  row %d: %ls%s\n", row, row_text(row).c_str(), row == selected_row() ? " (selected)" : "");
    }

    int refocused = 0;
    int timeouts = 0;

private:
    int selected_count() { return static_cast<int>(::SendMessageW(list(), LVM_GETSELECTEDCOUNT, 0, 0)); }

    // Looks among this thread's visible windows, other than the main one, for one whose window
    // object is a SearchDialog. Returning FALSE stops the enumeration at the first match.
    SearchDialog* search_window() {
        struct Found {
            HWND main;
            SearchDialog* dialog;
        } found{form_.handle(), nullptr};
        ::EnumThreadWindows(
            ::GetCurrentThreadId(),
            [](HWND window, LPARAM data) -> BOOL {
                auto& found = *reinterpret_cast<Found*>(data);
                if (window == found.main || !::IsWindowVisible(window))
                    return TRUE;
                found.dialog = dynamic_cast<SearchDialog*>(ui::Window::from_handle(window));
                return found.dialog == nullptr;
            },
            reinterpret_cast<LPARAM>(&found));
        return found.dialog;
    }

    MainForm& form_;
};

struct Options {
    std::wstring root;
    std::vector<std::string> kinds{"navigation", "tabs", "search"};
    int cycles = 300;
    int warmup = 50;
    int tabs = 50;
    int files = 2000;
    int search_files = 5000;
    // With 0, no allocation sites are printed.
    int sites = 0;
};

void print_figures(const char* kind, int cycle, const Figures& f) {
    std::printf("%s cycle=%d rss_kb=%ld data_kb=%ld handles=%ld threads=%ld windows=%ld heap_kb=%ld heap_blocks=%ld "
                "heap_free_kb=%ld private_kb=%ld private_regions=%ld node_pools=%ld node_pools_kb=%ld\n",
                kind, cycle, f.rss_kb, f.data_kb, f.handles, f.threads, f.windows, f.heap_kb, f.heap_blocks,
                f.heap_free_kb, f.private_kb, f.private_regions, f.node_pools, f.node_pools_kb);
    std::fflush(stdout);
}

// Let the background work of the last cycle end (icons, releases, closing threads).
Figures settled_figures() {
    // Waits 1.5 s while handling messages, then reads, so that work left over from the last cycle
    // can end before the figures are taken.
    pump_for(1500ms);
    return read_figures();
}

// Starts from a single tab at the kind's fixture and waits until it shows rows. Figures are read
// at cycle 0, at the warm-up, at every 50th cycle and at the last cycle. Growth is end minus
// warm-up, divided by the measured cycles, or for tabs by cycles times tabs, giving a figure per
// tab.
void run_kind(const std::string& kind, const Options& options, const Fixture& fixture, MainForm& form) {
    Driver driver(form);
    const std::wstring start = kind == "navigation" ? fixture.navigation : kind == "tabs" ? fixture.tabs
                                                                                         : fixture.search;
    form.tab_manager().close_all_tabs();
    form.tab_manager().create_list_tab(AbsolutePath(start), false, std::nullopt);
    driver.wait("the start directory", [&] { return driver.list() && driver.directory() == start && driver.rows() > 0; });
    ::SetForegroundWindow(form.handle());
    pump_for(300ms);
    driver.focus_list();
    if (kind == "navigation")
        press(VK_END); // "big", after the rows of the parent and the root
    pump_for(300ms);
    driver.print_rows();

    const auto started = Clock::now();
    Figures at_warmup, end;
    std::map<int, long> handle_types_at_warmup;
    const Figures at_start = settled_figures();
    print_figures(kind.c_str(), 0, at_start);
    for (int cycle = 1; cycle <= options.cycles; ++cycle) {
        if (kind == "navigation")
            driver.navigation_cycle(options.files);
        else if (kind == "tabs")
            driver.tabs_cycle(options.tabs);
        else
            driver.search_cycle(cycle);
        // With the defaults (300 cycles, warm-up 50), readings come at 50, 100, … 300, and the
        // warm-up reading doubles as the first of them.
        if (cycle == options.warmup || cycle % 50 == 0 || cycle == options.cycles) {
            const Figures f = settled_figures();
            print_figures(kind.c_str(), cycle, f);
            end = f;
            if (cycle == options.warmup) {
                at_warmup = f;
                // Handle types and allocation sites are marked at the warm-up, so the final
                // listings show only what changed during the measured cycles.
                handle_types_at_warmup = handles_by_type();
                bench::mark_allocation_sites();
            }
        }
    }
    const double measured = options.cycles - options.warmup;
    // For tabs with the defaults: (300 − 50) × 50 = 12500 tabs.
    const double per_unit = kind == "tabs" ? measured * options.tabs : measured;
    // Threads and windows are printed as signed totals, not per unit.
    std::printf("%s growth cycles=%d warmup=%d per=%s rss_kb=%.2f data_kb=%.2f handles=%.3f threads=%+ld "
                "windows=%+ld heap_kb=%.2f heap_blocks=%.2f heap_free_kb=%.2f private_kb=%.2f private_regions=%.3f "
                "refocused=%d timeouts=%d minutes=%.1f\n",
                kind.c_str(), options.cycles, options.warmup, kind == "tabs" ? "tab" : "cycle",
                (end.rss_kb - at_warmup.rss_kb) / per_unit, (end.data_kb - at_warmup.data_kb) / per_unit,
                (end.handles - at_warmup.handles) / per_unit, end.threads - at_warmup.threads,
                end.windows - at_warmup.windows, (end.heap_kb - at_warmup.heap_kb) / per_unit,
                (end.heap_blocks - at_warmup.heap_blocks) / per_unit, (end.heap_free_kb - at_warmup.heap_free_kb) / per_unit,
                (end.private_kb - at_warmup.private_kb) / per_unit,
                (end.private_regions - at_warmup.private_regions) / per_unit, driver.refocused, driver.timeouts,
                std::chrono::duration<double>(Clock::now() - started).count() / 60);
    const std::map<int, long> types = handles_by_type();
    // Lists only the types whose count differs from the warm-up, naming each through a handle last
    // seen of that type.
    for (const auto& [type, count] : types) {
        const auto before = handle_types_at_warmup.find(type);
        const long was = before == handle_types_at_warmup.end() ? 0 : before->second;
        if (count != was)
            std::printf("%s handles type=%d (%ls) warmup=%ld end=%ld\n", kind.c_str(), type,
                        type_name(handle_of_type[type]).c_str(), was, count);
    }
    if (options.sites > 0)
        bench::print_allocation_sites(options.sites);
    std::fflush(stdout);
}

// Splits at every comma and keeps empty parts: "a,,b" gives three parts, and a text without commas
// gives one.
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const auto comma = text.find(',', from);
        parts.push_back(text.substr(from, comma - from));
        if (comma == std::string::npos)
            return parts;
        from = comma + 1;
    }
}

std::wstring program_settings_folder() {
    // The bench sits in build\bench; the program's defaults in build\app\settings.
    wchar_t path[MAX_PATH]{};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    // Cut twice at the last backslash: build\bench\x.exe becomes build\bench, then build.
    folder.resize(folder.rfind(L'\\'));
    folder.resize(folder.rfind(L'\\'));
    return folder + L"\\app\\settings";
}

} // namespace
} // namespace zelk

int wmain(int argc, wchar_t** argv) {
    using namespace zelk;
    if (argc < 2) {
        std::fprintf(stderr, "usage: endurance_bench.exe ROOT [--kinds a,b] [--cycles N] [--warmup N] [--tabs N] "
                             "[--files N] [--search-files N] [--sites N]\n");
        return 2;
    }
    Options options;
    options.root = argv[1];
    // Options come as name and value pairs. An unknown name skips its value, a trailing name
    // without a value is ignored, and a value that is not a number reads as 0.
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::wstring name = argv[i];
        const std::wstring value = argv[i + 1];
        const int number = static_cast<int>(std::wcstol(value.c_str(), nullptr, 10));
        if (name == L"--kinds")
            options.kinds = split(std::string(value.begin(), value.end()));
        else if (name == L"--cycles")
            options.cycles = number;
        else if (name == L"--warmup")
            options.warmup = number;
        else if (name == L"--tabs")
            options.tabs = number;
        else if (name == L"--files")
            options.files = number;
        else if (name == L"--search-files")
            options.search_files = number;
        else if (name == L"--sites")
            options.sites = number;
    }
    // The warm-up is capped at the cycle count. With --cycles 20 and the default warm-up of 50,
    // the warm-up reading is taken at cycle 20.
    options.warmup = std::min(options.warmup, options.cycles);
    if (options.sites > 0 && !bench::allocation_sites_counted())
        std::fprintf(stderr, "--sites: run endurance_sites_bench.exe, which counts allocation sites\n");

    // The fixtures are made before any window or COM setup.
    const Fixture fixture = make_fixture(options.root, options.files, options.tabs, options.search_files);
    ::OleInitialize(nullptr);
    const INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);
    GdiplusSession gdiplus;
    {
        const std::wstring user = options.root + L"\\user-settings";
        ::CreateDirectoryW(user.c_str(), nullptr);
        const UIStrings strings;
        const ColumnsManager columns(strings);
        const ColumnCatalogueAdapter<ColumnsManager> catalogue(columns);
        const XML_IO_ErrorReporter reporter;
        CustomSettings settings(L"zelk.exe", SW_SHOWNORMAL, reporter, catalogue,
                                SettingsFolders{program_settings_folder(), user});
        // The inner scope destroys the form, settings and strings before OleUninitialize runs.
        MainForm form(&settings, &strings, columns, {});
        form.show_in_start_state();
        form.quit_on_close = false;
        ::SetForegroundWindow(form.handle());
        pump_for(500ms);
        for (const std::string& kind : options.kinds)
            run_kind(kind, options, fixture, form);
        // Closes the last kind's tabs while the form is still alive.
        form.tab_manager().close_all_tabs();
    }
    ::OleUninitialize();
    return 0;
}
