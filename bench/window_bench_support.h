#pragma once

// What the benchmarks of the real window share: the process's memory, the directory's
// visible entries, a tab host that only reports, and pumping the UI thread.

#include <windows.h>
#include <psapi.h>
#include <commctrl.h>
#include <ole2.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/responsiveness_probe.h"
#include "filelist/loader_platform_impl.h"
#include "tabs/tab_list.h"
#include "toolkit/message_loop.h"

namespace zelk::bench {

// What a window bench sets up before its first window: OLE (drops, the clipboard) and the
// common controls the list and the tabs are made of.
inline void start_window_bench() {
    ::OleInitialize(nullptr);
    INITCOMMONCONTROLSEX init{sizeof init, ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES | ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&init);
}

inline double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The commit charge: Wine leaves PrivateUsage at 0.
inline std::uint64_t commit_bytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters);
    return counters.PagefileUsage;
}

// The processor time of the whole process so far.
inline double process_cpu_ms() {
    FILETIME created, ended, kernel, user;
    if (!::GetProcessTimes(::GetCurrentProcess(), &created, &ended, &kernel, &user))
        return 0;
    const auto ticks = [](const FILETIME& t) {
        return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 10000.0;
}

// The entries a list shows by default: "." and ".." and hidden ones left out.
inline std::size_t visible_count(const std::wstring& directory) {
    std::size_t count = 0;
    WIN32_FIND_DATAW data;
    const HANDLE find = ::FindFirstFileW((directory + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L".." && !(data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN))
            ++count;
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return count;
}

// The system's listing and sizes; the icons are the deriving class's to give.
class ListingLoaderPlatform : public ILoaderPlatform {
public:
    ProbedEntry probe_open(const AbsolutePath& path) override { return real_.probe_open(path); }
    std::vector<FindFileData> list_directory(const AbsolutePath& path) override { return real_.list_directory(path); }
    std::int64_t cluster_size(const AbsolutePath& path) override { return real_.cluster_size(path); }
    std::uint64_t compressed_file_size(const AbsolutePath& path, std::uint64_t size) override {
        return real_.compressed_file_size(path, size);
    }
    std::uint64_t on_disk_file_size(const AbsolutePath& path, std::uint64_t size, std::int64_t cluster) override {
        return real_.on_disk_file_size(path, size, cluster);
    }

protected:
    LoaderPlatformImpl real_;
};

class QuietHost final : public ITabListHost {
public:
    void waiting_failed(const std::wstring& message) override { std::fwprintf(stderr, L"failed: %ls\n", message.c_str()); }
    void update() override {}
    void show_warning_tooltip(const std::wstring& title, const std::wstring& text) override {
        std::fwprintf(stderr, L"warning: %ls: %ls\n", title.c_str(), text.c_str());
    }
    void show_info_tooltip(const std::wstring&, const std::wstring&) override {}
    void create_tab(const ViewPtr&, const PresentationParameters&, const AbsolutePath&, bool,
                    const std::optional<AbsolutePath>&) override {}
};

// Like ui::pump_messages_until, but asks after every message.
inline void pump_each_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    MSG message{};
    while (!done() && Clock::now() < deadline) {
        if (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            ui::dispatch_message(message);
        else
            ::MsgWaitForMultipleObjectsEx(0, nullptr, 20, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}

inline void pump_for(std::chrono::milliseconds time) {
    const auto until = Clock::now() + time;
    ui::pump_messages_until([&] { return Clock::now() >= until; }, time + std::chrono::seconds(1));
}

} // namespace zelk::bench
