// What a user does with a big directory once it is shown, in the real window: sorting by
// a column, the views, the icon sizes, select all, a click, the keys, a second tab.
// One line per action with its time until on screen, the longest UI stall and the
// process memory after it; asserts nothing.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <psapi.h>
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/absolute_path.h"
#include "core/gdiplus_headers.h"
#include "core/gdiplus_session.h"
#include "core/shared_gcroot.h"
#include "core/ui_strings.h"
#include "filelist/columns_manager.h"
#include "filelist/loader_platform_impl.h"
#include "filelist_view/directory_manager_adapter.h"
#include "filelist_view/file_drop_helper.h"
#include "filelist_view/file_list_helper.h"
#include "filelist_view/file_list_tab.h"
#include "filelist_view/list_commands.h"
#include "filelist_view/shell_file_commands.h"
#include "shell/clipboard_files.h"
#include "shell/file_operations.h"
#include "shell/paste_plan.h"
#include "filesystem/links_inside.h"
#include "toolkit/data_object.h"
#include "toolkit/drag_drop.h"
#include "filelist_view/icons_size_model.h"
#include "toolkit/form.h"
#include "toolkit/message_loop.h"
#include "toolkit/win32_list_view.h"
#include "bench/bare_walk.h"
#include "bench/process_figures.h"
#include "bench/responsiveness_probe.h"
#include "bench/ui_stack_sampler.h"
#include "bench/window_bench_support.h"

namespace zelk {
namespace {

using bench::Clock;
using bench::milliseconds_between;
using bench::ResponsivenessProbe;
using namespace bench;

double commit_mb() { return static_cast<double>(commit_bytes()) / (1024.0 * 1024.0); }

void print_heaps(const char* action) {
    const HeapTotals heaps = heap_totals();
    std::printf("heaps action=%s memory_mb=%.0f heap_used_mb=%.1f heap_blocks=%ld heap_free_mb=%.1f\n", action,
                commit_mb(), heaps.used_bytes / 1048576.0, heaps.blocks, heaps.free_bytes / 1048576.0);
}
using namespace std::chrono_literals;

// The real listing; icons are one bitmap per kind and size, as the shell's per-extension
// icons mostly are, so that the figures are the list's and not the shell's (about 4 ms a
// file under Wine, many minutes for 100,000 files).
class BenchLoaderPlatform final : public ListingLoaderPlatform {
public:
    IconBitmap directory_icon(unsigned size) override { return icon(L"", size); }
    IconBitmap extension_icon(const std::wstring& extension, unsigned size) override { return icon(extension, size); }
    IconBitmap file_icon_with_overlay(const AbsolutePath& path, unsigned size, FileAttributes, std::optional<int>) override {
        return icon(extension_of(path), size);
    }
    IconBitmap picture_thumbnail_with_overlay(const AbsolutePath& path, unsigned size) override {
        return icon(extension_of(path), size);
    }

private:
    static std::wstring extension_of(const AbsolutePath& path) {
        const std::wstring& text = path.get_path();
        const auto dot = text.find_last_of(L".\\");
        return dot != std::wstring::npos && text[dot] == L'.' ? text.substr(dot) : std::wstring();
    }
    IconBitmap icon(const std::wstring& kind, unsigned size) {
        std::lock_guard lock(mutex_);
        auto& made = icons_[{kind, size}];
        if (!made) {
            const auto side = static_cast<INT>(size);
            made = make_shared_gcroot<Gdiplus::Bitmap>(side, side, PixelFormat32bppARGB);
            Gdiplus::Graphics graphics(made.pointer());
            const BYTE shade = static_cast<BYTE>(40 + (kind.size() * 37) % 180);
            Gdiplus::SolidBrush brush(Gdiplus::Color(255, shade, 90, 200 - shade / 2));
            graphics.FillEllipse(&brush, 1, 1, side - 2, side - 2);
        }
        return made;
    }

    std::mutex mutex_;
    std::map<std::pair<std::wstring, unsigned>, IconBitmap> icons_;
};

// A file with a line in it, unless it is there already.
void make_file(const std::wstring& path) {
    if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        return;
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    ::WriteFile(file, "entry\n", 6, &written, nullptr);
    ::CloseHandle(file);
}

// The directory made, with no files in it.
void empty_directory(const std::wstring& directory) {
    ::CreateDirectoryW(directory.c_str(), nullptr);
    WIN32_FIND_DATAW found{};
    const HANDLE find = ::FindFirstFileW((directory + L"\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            ::DeleteFileW((directory + L"\\" + found.cFileName).c_str());
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
}
// The shell's own icons and thumbnails over the real listing. Each file icon it serves
// is noted by name and size, so that an action counts as on screen only once the rows
// in view show theirs; the time the shell took is added up.
class ShellIconsPlatform final : public ListingLoaderPlatform {
public:
    IconBitmap directory_icon(unsigned size) override { return real_.directory_icon(size); }
    IconBitmap extension_icon(const std::wstring& extension, unsigned size) override {
        return real_.extension_icon(extension, size);
    }
    IconBitmap file_icon_with_overlay(const AbsolutePath& path, unsigned size, FileAttributes attributes,
                                      std::optional<int> other_links) override {
        return noted(path, size, [&] { return real_.file_icon_with_overlay(path, size, attributes, other_links); });
    }
    IconBitmap picture_thumbnail_with_overlay(const AbsolutePath& path, unsigned size) override {
        return noted(path, size, [&] { return real_.picture_thumbnail_with_overlay(path, size); });
    }
    void forget_converted_icons() override { real_.forget_converted_icons(); }

    // From now on only icons served later count.
    void forget_served() {
        std::lock_guard lock(mutex_);
        served_.clear();
        calls_ = 0;
        shell_ms_ = 0;
    }
    bool served(const std::wstring& name, unsigned size) const {
        std::lock_guard lock(mutex_);
        const auto found = served_.find(lower(name));
        return found != served_.end() && found->second == size;
    }
    std::pair<long, double> calls_and_ms() const {
        std::lock_guard lock(mutex_);
        return {calls_, shell_ms_};
    }

private:
    static std::wstring lower(std::wstring text) {
        for (auto& c : text)
            c = static_cast<wchar_t>(::towlower(c));
        return text;
    }
    template <class Make>
    IconBitmap noted(const AbsolutePath& path, unsigned size, Make make) {
        const auto start = Clock::now();
        // Noted whether it worked or not: a failed icon leaves the row its default one.
        struct Note {
            ShellIconsPlatform& self;
            const AbsolutePath& path;
            unsigned size;
            Clock::time_point start;
            ~Note() {
                std::lock_guard lock(self.mutex_);
                self.served_[lower(path.get_file_name().get_name())] = size;
                ++self.calls_;
                self.shell_ms_ += milliseconds_between(start, Clock::now());
            }
        } note{*this, path, size, start};
        return make();
    }

    mutable std::mutex mutex_;
    std::map<std::wstring, unsigned> served_;
    long calls_ = 0;
    double shell_ms_ = 0;
};

struct Figure {
    double on_screen_ms = 0;
    double stall_ms = 0;
    double memory_mb = 0;
};

PresentationParameters details_view() { return *PresentationParametersList::built_in().get_default(); }

PresentationParameters view_of(std::vector<ColumnId> columns, unsigned icon_size, const wchar_t* name) {
    auto view = details_view();
    view.columns = std::move(columns);
    view.icon_size = icon_size;
    view.name = name;
    return view;
}

class Bench {
public:
    // Only these actions are measured (all when empty); the others still run.
    std::vector<std::string> only;
    // Pumps this long after each measured action, for a look at the window.
    std::chrono::milliseconds hold{0};
    // Prints the heaps' figures after each printed action.
    bool heaps = false;
    // Prints the UI thread's stacks while it is this late for the operations (0: none).
    double stacks_ms = 0;

    Bench() : form_(L"window actions bench", SIZE{900, 700}) {
        form_.show();
        ::SetForegroundWindow(form_.handle());
    }
    // With the shell's own icons instead of the stand-ins.
    explicit Bench(std::shared_ptr<ShellIconsPlatform> shell_icons) : Bench() {
        shell_icons_ = shell_icons.get();
        platform_ = std::move(shell_icons);
    }

    std::unique_ptr<FileListTab> open(const std::wstring& path, FileCommandServices services = {}) {
        auto view = std::make_shared<PresentationParameters>(details_view());
        TabListArguments arguments{view, *view, AbsolutePath(path), true, false, std::nullopt};
        auto tab = std::make_unique<FileListTab>(
            form_, RECT{0, 0, 900, 700}, arguments, host_, strings_,
            ListSettingsSource{[] { return PriorityGroups(); }, [] { return PicturesToIconInfo(); }},
            directory_manager_factory(columns_, platform_), std::move(services));
        tab->list().is_key_down = [this](int key) { return key == VK_CONTROL && control_held_; };
        return tab;
    }

    // One pass over every action on the directory; the figures by action, in order.
    std::vector<std::pair<std::string, Figure>> run(const std::wstring& directory) {
        std::vector<std::pair<std::string, Figure>> figures;
        const int rows = static_cast<int>(visible_count(directory)) + 2; // ".." and "."
        const auto record = [&](const char* name, Figure figure) {
            if (sample_each_ && stacks_) {
                stacks_->relabel(name);
                stop_sampling();
            }
            if (!only.empty() && std::find(only.begin(), only.end(), name) == only.end())
                return;
            figures.emplace_back(name, figure);
            std::printf("step entries=%d action=%s on_screen_ms=%.0f ui_stall_ms=%.0f memory_mb=%.0f\n", rows - 2, name,
                        figure.on_screen_ms, figure.stall_ms, figure.memory_mb);
            if (heaps)
                print_heaps(name);
            std::fflush(stdout);
            if (hold.count() > 0)
                pump_for(hold);
        };

        auto tab = std::unique_ptr<FileListTab>();
        // Each action's stalls are sampled under its name.
        sample_each_ = stacks_ms > 0;
        if (heaps)
            print_heaps("before_open");
        record("open", measure([&] { tab = open(directory); }, [&] { return rows_shown(*tab, rows); }));
        FileListTab& t = *tab;
        BaseFileListView& list = t.list();
        const auto settled = [&] { return rows_shown(t, rows); };
        const auto view = [&](const PresentationParameters& v) {
            return [&list, v] { list.update_presentation_parameters(v); };
        };
        // Let the first icons arrive: they are part of what a user sees before acting.
        pump_for(2s);

        record("sort_size", measure([&] { list.column_click_handler(2); }, settled));
        record("sort_size_descending", measure([&] { list.column_click_handler(2); }, settled));
        record("sort_modified", measure([&] { list.column_click_handler(1); }, settled));
        record("sort_name", measure([&] { list.column_click_handler(0); }, settled));
        record("view_tiles_48", measure(view(view_of({1000, 2001}, 48, L"Tiles")), settled));
        record("view_details", measure(view(details_view()), settled));
        record("view_list", measure(view(view_of({}, 16, L"List")), settled));
        record("view_icons_48", measure(view(view_of({}, 48, L"Icons")), settled));
        record("larger_icons", measure([&] { list.increase_icons_size(); }, settled));
        record("smaller_icons", measure([&] { list.decrease_icons_size(); }, settled));
        record("view_details_again", measure(view(details_view()), settled));
        record("details_larger_icons", measure([&] { list.increase_icons_size(); }, settled));
        record("details_smaller_icons", measure([&] { list.decrease_icons_size(); }, settled));

        auto& control = t.control();
        const HWND handle = control.handle();
        // A call posted behind what the action posted has run (the control may turn its
        // redrawing on again in a posted call).
        const auto posted_ran = [&] {
            if (!marker_posted_) {
                marker_posted_ = true;
                marker_ran_ = false;
                control.post([this] { marker_ran_ = true; });
            }
            return marker_ran_;
        };
        ::SetFocus(handle);
        record("select_all", measure(
                                 [&] {
                                     control_held_ = true;
                                     ::SendMessageW(handle, WM_KEYDOWN, 'A', 0);
                                     control_held_ = false;
                                 },
                                 [&] {
                                     return ::SendMessageW(handle, LVM_GETSELECTEDCOUNT, 0, 0) >= rows - 2 &&
                                            posted_ran() && !::GetUpdateRect(handle, nullptr, FALSE);
                                 }));
        record("click_after_select_all", measure(
                                             [&] {
                                                 const RECT bounds = control.row_bounds(5);
                                                 const LPARAM at = MAKELPARAM(bounds.left + 40, (bounds.top + bounds.bottom) / 2);
                                                 ::PostMessageW(handle, WM_LBUTTONDOWN, MK_LBUTTON, at);
                                                 ::PostMessageW(handle, WM_LBUTTONUP, 0, at);
                                             },
                                             [&] {
                                                 return ::SendMessageW(handle, LVM_GETSELECTEDCOUNT, 0, 0) == 1 &&
                                                        posted_ran() && !::GetUpdateRect(handle, nullptr, FALSE);
                                             }));
        if (control.selected_rows().size() != 1)
            std::fprintf(stderr, "click after select all left %zu rows selected\n", control.selected_rows().size());
        const auto key = [&](WORD code) {
            return [handle, code] { ::SendMessageW(handle, WM_KEYDOWN, code, 0); };
        };
        const auto painted = [handle] { return !::GetUpdateRect(handle, nullptr, FALSE); };
        record("end", measure(key(VK_END), painted));
        record("home", measure(key(VK_HOME), painted));
        record("down", measure(key(VK_DOWN), painted));
        record("page_down", measure(key(VK_NEXT), painted));
        // Characters come one message each, as typed, the next once the one before was
        // taken: the row found is far down.
        const std::wstring typed = L"entry9";
        std::function<void(std::size_t)> type_from = [&](std::size_t k) {
            ::PostMessageW(handle, WM_CHAR, typed[k], 1);
            if (k + 1 < typed.size())
                control.post([&type_from, k] { type_from(k + 1); });
        };
        record("type_ahead", measure(
                                 [&] { type_from(0); },
                                 [&] {
                                     const auto focused = control.focused_row();
                                     return focused && control.row_text(*focused).starts_with(typed) && painted();
                                 }));
        record("refresh", measure(key(VK_F5), settled));
        const auto parent = list.get_current_directory().get_directory();
        record("backspace", measure(key(VK_BACK), [&] {
                   return list.get_current_directory() == parent && rows_shown(t, 3);
               }));
        record("back_into_directory", measure([&] { list.change_directory(AbsolutePath(directory)); }, settled));

        std::unique_ptr<FileListTab> second;
        record("second_tab", measure([&] { second = open(directory); }, [&] { return rows_shown(*second, rows); }));
        record("second_tab_views", measure(
                                       [&] {
                                           second->list().update_presentation_parameters(view_of({}, 48, L"Icons"));
                                       },
                                       [&] { return rows_shown(*second, rows); }));
        record("close_second_tab", measure(
                                       [&] {
                                           second->close();
                                           second.reset();
                                       },
                                       [] { return true; }));
        pump_for(1s);
        record("after_closing", Figure{0, 0, commit_mb()});
        tab->close();
        tab.reset();
        pump_for(1s);
        record("after_closing_both", Figure{0, 0, commit_mb()});
        sample_each_ = false;
        return figures;
    }

    // The file operations a user waits on, through the real shell: 1,000 selected rows
    // deleted for good from the big directory (made again first when missing), and 8,000
    // files pasted from the clipboard into an empty directory.
    std::vector<std::pair<std::string, Figure>> run_operations(const std::wstring& directory,
                                                               const std::wstring& root) {
        std::vector<std::pair<std::string, Figure>> figures;
        const auto record = [&](const char* name, Figure figure) {
            figures.emplace_back(name, figure);
            std::printf("step action=%s on_screen_ms=%.0f ui_stall_ms=%.0f memory_mb=%.0f\n", name,
                        figure.on_screen_ms, figure.stall_ms, figure.memory_mb);
            std::fflush(stdout);
        };
        FileCommandServices services;
        add_shell_file_commands(services);
        // The shell's own confirmation would wait for a click.
        const auto previous = replace_shell_file_operation_runner([](const ShellFileOperation& operation) {
            ShellFileOperation confirmed = operation;
            confirmed.flags |= FOF_NOCONFIRMATION;
            const auto start = Clock::now();
            const auto outcome = run_shell_file_operation(confirmed);
            std::printf("shell function=%u ms=%.0f\n", operation.function, milliseconds_between(start, Clock::now()));
            return outcome;
        });

        if (wanted("delete_1000")) {
            const auto deleted_name = [](int k) { return L"zz-delete-" + std::to_wstring(10000 + k) + L".tmp"; };
            for (int k = 0; k < 1000; ++k)
                make_file(directory + L"\\" + deleted_name(k));
            const int rows = static_cast<int>(visible_count(directory)) + 2;
            auto tab = open(directory, services);
            pump_each_until([&] { return rows_shown(*tab, rows); }, 240s);
            marker_posted_ = false;
            auto& control = tab->control();
            control.clear_selection();
            for (int row = 0; row < control.row_count(); ++row)
                if (control.row_text(row).starts_with(L"zz-delete-"))
                    control.set_selected(row, true);
            sample_stacks("delete_1000");
            record("delete_1000", measure([&] { held([&] { tab->list().operations().delete_files_completely(); }); },
                                          [&] { return tab->control().row_count() == rows - 1000 && rows_shown(*tab, rows - 1000); }));
            stop_sampling();
            tab->close();
            tab.reset();
        }

        if (wanted("paste_8000")) {
            const std::wstring source = root + L"\\paste-source";
            const std::wstring target = root + L"\\paste-target";
            ::CreateDirectoryW(source.c_str(), nullptr);
            std::vector<AbsolutePath> files;
            for (int k = 0; k < 8000; ++k) {
                files.emplace_back(source + L"\\file-" + std::to_wstring(10000 + k) + L".txt");
                make_file(files.back().get_path());
            }
            empty_directory(target);
            auto tab = open(target, services);
            pump_each_until([&] { return rows_shown(*tab, 2); }, 60s);
            copy_files_to_clipboard(files, 1);
            sample_stacks("paste_8000");
            record("paste_8000", measure([&] { held([&] { tab->list().operations().paste_files_simple(); }); },
                                         [&] { return tab->control().row_count() >= 8002 && rows_shown(*tab, 8002); }));
            stop_sampling();
            tab->close();
            tab.reset();
            empty_directory(target);
        }
        if (wanted("plan_paste"))
            print_plan_growth(root + L"\\paste-source");
        if (wanted("drop_8000") || wanted("copy_to_8000"))
            print_handing_over(paste_sources(root + L"\\paste-source", 8000), root + L"\\paste-target");
        if (wanted("drop_large"))
            print_handing_over(entries_of(directory), root + L"\\paste-target");
        if (wanted("selected_large"))
            print_selected_commands(directory, root + L"\\paste-target");
        replace_shell_file_operation_runner(previous);
        return figures;
    }

    // Runs a command and prints how long it held the UI thread itself (what it left to
    // its task thread and the list's updates come after).
    static void held(const std::function<void()>& command) {
        const auto start = Clock::now();
        command();
        std::printf("command ui_ms=%.1f\n", milliseconds_between(start, Clock::now()));
    }

    static std::vector<AbsolutePath> paste_sources(const std::wstring& source, int count) {
        std::vector<AbsolutePath> files;
        for (int k = 0; k < count; ++k)
            files.emplace_back(source + L"\\file-" + std::to_wstring(10000 + k) + L".txt");
        return files;
    }

    // The plan and the checks of a "Paste copy" of 2,000 and 8,000 files into their own
    // directory (every name taken: each gets a free copy name): time per item should not
    // grow with the count.
    static void print_plan_growth(const std::wstring& source) {
        for (const int count : {2000, 8000}) {
            const auto files = paste_sources(source, count);
            auto start = Clock::now();
            const PastePlan plan = plan_paste(AbsolutePath(source), files, drop_effect_copy, true, {});
            const double plan_ms = milliseconds_between(start, Clock::now());
            start = Clock::now();
            const TreeSurvey survey = survey_trees(files, 10);
            const double survey_ms = milliseconds_between(start, Clock::now());
            std::printf("plan items=%d planned=%zu renamed=%d plan_ms=%.0f plan_us_per_item=%.1f survey_ms=%.0f"
                        " survey_us_per_item=%.1f\n",
                        count, plan.items.size(), plan.renamed ? 1 : 0, plan_ms, 1000 * plan_ms / count, survey_ms,
                        1000 * survey_ms / count);
        }
        std::fflush(stdout);
    }

    // Every entry of a directory, by its path.
    static std::vector<AbsolutePath> entries_of(const std::wstring& directory) {
        std::vector<AbsolutePath> files;
        bench::for_each_entry(directory, [&](const WIN32_FIND_DATAW& record) {
            files.emplace_back(directory + L"\\" + record.cFileName);
        });
        return files;
    }

    // The delete, copy-to and move-to commands on every row of the directory selected, up
    // to their task (the task is not run: nothing is deleted, copied or moved).
    void print_selected_commands(const std::wstring& directory, const std::wstring& target) {
        FileCommandServices services;
        add_shell_file_commands(services);
        std::size_t handed = 0;
        // As the real ones: the files go to their task, which makes their paths.
        PathList taken;
        services.delete_files_threaded = [&](PathList files, bool, const PasteReply&) {
            taken = std::move(files);
            handed = taken.size();
        };
        services.paste_files_threaded = [&](const AbsolutePath&, PathList files, std::uint8_t, bool,
                                            const PasteReply&) {
            taken = std::move(files);
            handed = taken.size();
        };
        services.pick_directory = [&](const std::optional<AbsolutePath>&, const std::wstring&, const std::wstring&,
                                      const std::wstring&, HWND) { return std::optional<AbsolutePath>(target); };
        services.ensure_directory_exists = [](const AbsolutePath&, HWND) { return true; };
        const int rows = static_cast<int>(visible_count(directory)) + 2;
        auto tab = open(directory, services);
        pump_each_until([&] { return rows_shown(*tab, rows); }, 240s);
        const HWND handle = tab->control().handle();
        ::SetFocus(handle);
        control_held_ = true;
        ::SendMessageW(handle, WM_KEYDOWN, 'A', 0);
        control_held_ = false;
        marker_posted_ = false;
        pump_each_until([&] { return ::SendMessageW(handle, LVM_GETSELECTEDCOUNT, 0, 0) >= rows - 2; }, 60s);
        const auto selected = ::SendMessageW(handle, LVM_GETSELECTEDCOUNT, 0, 0);
        const auto timed = [&](const std::function<void()>& command) {
            handed = 0;
            const auto start = Clock::now();
            command();
            const double ms = milliseconds_between(start, Clock::now());
            taken = {};
            return ms;
        };
        BaseFileListView& list = tab->list();
        const double delete_ms = timed([&] { list.operations().delete_files_completely(); });
        const std::size_t deleted = handed;
        const double copy_ms = timed([&] { list.run_command(ListCommand::copy_to_directory); });
        const std::size_t copied = handed;
        const double move_ms = timed([&] { list.run_command(ListCommand::move_to_directory); });
        std::printf("selected rows=%ld delete_items=%zu delete_ui_ms=%.1f copy_to_items=%zu copy_to_ui_ms=%.1f"
                    " move_to_items=%zu move_to_ui_ms=%.1f\n",
                    static_cast<long>(selected), deleted, delete_ms, copied, copy_ms, handed, move_ms);
        std::fflush(stdout);
        tab->close();
        tab.reset();
    }

    // What a drop and a copy-to of the files do on the UI thread before their task
    // takes over: the drag's data read, the effect decided at each move, the command.
    void print_handing_over(const std::vector<AbsolutePath>& files, const std::wstring& target) {
        FileCommandServices services;
        add_shell_file_commands(services);
        std::size_t handed = 0;
        // As the real one: the files go to the task (freed there, after the figures here).
        PathList handed_files;
        const auto hand_over = [&](const AbsolutePath&, PathList given, std::uint8_t, bool, const PasteReply&) {
            handed_files = std::move(given);
            handed = handed_files.size();
        };
        services.paste_files_threaded = hand_over;
        // The drop's paste makes its paths on its own thread: counted after the figures.
        std::shared_ptr<const ui::HeldFormat> dropped;
        services.paste_file_drop_threaded = [&dropped](const AbsolutePath&, std::shared_ptr<const ui::HeldFormat> block,
                                                       std::uint8_t, const PasteReply&) { dropped = std::move(block); };
        services.pick_directory = [&](const std::optional<AbsolutePath>&, const std::wstring&, const std::wstring&,
                                      const std::wstring&, HWND) { return std::optional<AbsolutePath>(target); };
        services.ensure_directory_exists = [](const AbsolutePath&, HWND) { return true; };
        FileDropHelper drop(file_drop_services(services),
                            [&](POINT) { return std::optional<AbsolutePath>(AbsolutePath(target)); });
        // The shell's item lists of 100,000 files take minutes to make; the drop reads none.
        auto start = Clock::now();
        const ComPtr<IDataObject> data = files.size() > 10000 ? different_files_to_data_object(drop_effect_copy, files)
                                                              : files_to_data_object(drop_effect_copy, files);
        // What a drag of them from the list (or a copy to the clipboard) makes first.
        std::printf("data_object items=%zu ui_ms=%.1f\n", files.size(), milliseconds_between(start, Clock::now()));
        const ui::DragEvent event{data.get(), MK_LBUTTON, POINT{10, 10}, DROPEFFECT_COPY | DROPEFFECT_MOVE};
        start = Clock::now();
        drop.drag_enter(event);
        const double enter_ms = milliseconds_between(start, Clock::now());
        start = Clock::now();
        drop.drag_over(event);
        const double over_ms = milliseconds_between(start, Clock::now());
        start = Clock::now();
        drop.drop(event);
        const double drop_ms = milliseconds_between(start, Clock::now());
        handed = dropped ? files_dropped_into(dropped->bytes(), AbsolutePath(target)).size() : 0;
        std::printf("drop items=%zu enter_ms=%.1f over_ms=%.1f drop_ms=%.1f\n", handed, enter_ms, over_ms, drop_ms);
        handed = 0;
        // The command's own work: the list hands over the selection it made.
        PathList given = files;
        start = Clock::now();
        transfer_files_to_directory(std::move(given), transfer_copy, std::nullopt, strings_, form_.handle(), services);
        std::printf("copy_to items=%zu ui_ms=%.1f\n", handed, milliseconds_between(start, Clock::now()));
        // A paste reads the clipboard's file drop on the UI thread: copied (as it was read
        // before) and held as the paste now holds it for its task.
        copy_different_files_to_clipboard(files, drop_effect_copy);
        start = Clock::now();
        const auto copied = ui::get_format_bytes(*ui::get_clipboard().get(), CF_HDROP);
        const double copied_ms = milliseconds_between(start, Clock::now());
        start = Clock::now();
        const auto held = ui::hold_format(*ui::get_clipboard().get(), CF_HDROP);
        const double held_ms = milliseconds_between(start, Clock::now());
        std::printf("paste_read items=%zu copied_ms=%.1f held_ms=%.1f\n", files.size(), copied_ms, held_ms);
        std::fflush(stdout);
    }

    // Operations to run: all unless --only names some.
    bool wanted(const char* name) const {
        return only.empty() || std::find(only.begin(), only.end(), name) != only.end();
    }

    // The actions whose rows change their icons, with the shell's icons: each is on screen
    // once its rows are and every row in view shows the icon the shell made for it at
    // the list's size after the action (icons a few tens of milliseconds late at most:
    // the presenter takes them in batches 50 ms apart).
    std::vector<std::pair<std::string, Figure>> run_with_shell_icons(const std::wstring& directory) {
        std::vector<std::pair<std::string, Figure>> figures;
        const int rows = static_cast<int>(visible_count(directory)) + 2;
        unsigned size = 16;
        // An action left out by --only waits for its rows alone: the icons of the rows in
        // view may take minutes when they come last.
        const auto measured = [&](const char* name) {
            return only.empty() || std::find(only.begin(), only.end(), std::string("shell_") + name) != only.end();
        };
        const auto record = [&](const char* name, Figure figure) {
            if (!measured(name))
                return;
            const std::string shell_name = std::string("shell_") + name;
            const auto [calls, shell_ms] = shell_icons_->calls_and_ms();
            figures.emplace_back(shell_name, figure);
            std::printf("step entries=%d action=%s on_screen_ms=%.0f ui_stall_ms=%.0f memory_mb=%.0f"
                        " icon_size=%u shell_icons=%ld shell_ms_per_icon=%.2f%s\n",
                        rows - 2, shell_name.c_str(), figure.on_screen_ms, figure.stall_ms, figure.memory_mb, size, calls,
                        calls > 0 ? shell_ms / calls : 0.0, figure.on_screen_ms >= 120000 ? " timed_out=1" : "");
            if (figure.on_screen_ms >= 120000)
                std::fprintf(stderr, "waiting for %ls\n", missing_.c_str());
            std::fflush(stdout);
            if (hold.count() > 0)
                pump_for(hold);
        };
        std::unique_ptr<FileListTab> tab;
        std::optional<Clock::time_point> icons_in;
        bool fresh_marker = false;
        const auto icons_shown = [&](FileListTab& t) {
            if (!rows_shown(t, rows))
                return false;
            if (!icons_in) {
                if (!view_icons_served(t, size))
                    return false;
                icons_in = Clock::now();
            }
            // The presenter's batch of the last icons, then a paint.
            if (Clock::now() - *icons_in < 60ms)
                return false;
            if (!fresh_marker) {
                fresh_marker = true;
                marker_posted_ = false;
            }
            return rows_shown(t, rows);
        };
        const auto timed = [&](const char* name, const std::function<void()>& action) {
            shell_icons_->forget_served();
            icons_in.reset();
            fresh_marker = false;
            if (!measured(name))
                return measure(action, [&] { return rows_shown(*tab, rows); });
            return measure(action, [&] { return icons_shown(*tab); }, 120s);
        };
        const auto action = [&](const char* name, const std::function<void()>& act) { record(name, timed(name, act)); };
        action("open", [&] { tab = open(directory); });
        BaseFileListView& list = tab->list();
        const auto view = [&](const PresentationParameters& v) {
            return [&list, &size, v] {
                size = v.icon_size;
                list.update_presentation_parameters(v);
            };
        };
        const auto step = [&](bool larger) {
            return [&list, &size, larger] {
                const auto next = larger ? IconsSizeModel::increase_icons_size(size)
                                         : IconsSizeModel::decrease_icons_size(size);
                if (next)
                    size = *next;
                larger ? list.increase_icons_size() : list.decrease_icons_size();
            };
        };
        action("sort_size", [&] { list.column_click_handler(2); });
        action("view_icons_48", view(view_of({}, 48, L"Icons")));
        action("larger_icons", step(true));
        action("smaller_icons", step(false));
        action("view_details", view(details_view()));
        action("details_larger_icons", step(true));
        action("details_smaller_icons", step(false));
        action("refresh", [&] { ::SendMessageW(tab->control().handle(), WM_KEYDOWN, VK_F5, 0); });
        tab->close();
        tab.reset();
        pump_for(1s);
        return figures;
    }

private:
    void sample_stacks(const char* action) {
        if (stacks_ms <= 0)
            return;
        if (!stacks_)
            stacks_ = std::make_unique<UiStackSampler>(stacks_ms);
        stacks_->start(action);
    }
    void stop_sampling() {
        if (stacks_)
            stacks_->stop();
    }

    // Whether every row in view shows an icon the shell made at `size` since the action.
    // The rows are laid out in their order, so the scan ends below the view.
    bool view_icons_served(FileListTab& tab, unsigned size) {
        auto& control = tab.control();
        RECT client{};
        ::GetClientRect(control.handle(), &client);
        const int count = control.row_count();
        bool seen = false;
        for (int row = 0; row < count; ++row) {
            const RECT bounds = control.row_bounds(row);
            RECT overlap{};
            if (!::IntersectRect(&overlap, &bounds, &client)) {
                if (seen && bounds.top >= client.bottom)
                    break;
                continue;
            }
            seen = true;
            const std::wstring name = control.row_text(row);
            // The rows of the directory and its parent show padded dots.
            if (name.find_first_not_of(L". ") == std::wstring::npos)
                continue;
            if (!shell_icons_->served(name, size)) {
                missing_ = name;
                return false;
            }
        }
        return seen;
    }

    // The list shows the result of the last command: the manager has nothing pending, a
    // call posted behind what it posted has run (the rows are in) and nothing is left
    // to paint.
    bool rows_shown(FileListTab& tab, int rows) {
        if (tab.list().is_waiting() || tab.control().row_count() < rows)
            return false;
        if (!marker_posted_) {
            marker_posted_ = true;
            marker_ran_ = false;
            tab.control().post([this] { marker_ran_ = true; });
            return false;
        }
        if (!marker_ran_)
            return false;
        return !::GetUpdateRect(tab.control().handle(), nullptr, FALSE);
    }

    // Runs the action on the UI thread (as a posted call, like input) and pumps until
    // `done`; the stall covers 500 ms more, for work the action left queued.
    Figure measure(const std::function<void()>& action, const std::function<bool()>& done,
                   std::chrono::seconds timeout = 240s) {
        Figure figure;
        marker_posted_ = false;
        if (sample_each_)
            sample_stacks("action");
        probe_.start();
        const auto start = Clock::now();
        bool acted = false;
        form_.post([&] {
            action();
            acted = true;
        });
        pump_each_until([&] { return acted && done(); }, timeout);
        figure.on_screen_ms = milliseconds_between(start, Clock::now());
        pump_for(500ms);
        figure.stall_ms = probe_.stop();
        figure.memory_mb = commit_mb();
        return figure;
    }

    UIStrings strings_;
    ColumnsManager columns_{strings_};
    ui::Form form_;
    QuietHost host_;
    ResponsivenessProbe probe_;
    std::shared_ptr<ILoaderPlatform> platform_ = std::make_shared<BenchLoaderPlatform>();
    ShellIconsPlatform* shell_icons_ = nullptr;
    std::unique_ptr<UiStackSampler> stacks_;
    bool sample_each_ = false;
    std::wstring missing_;
    bool control_held_ = false;
    bool marker_posted_ = false;
    bool marker_ran_ = false;
};

using Figures = std::vector<std::pair<std::string, std::vector<Figure>>>;

void print_medians(std::size_t entries, const Figures& all, int runs) {
    for (const auto& [name, figures] : all) {
        std::vector<double> screen, stall, memory;
        for (const auto& f : figures) {
            screen.push_back(f.on_screen_ms);
            stall.push_back(f.stall_ms);
            memory.push_back(f.memory_mb);
        }
        std::printf("action entries=%zu name=%s on_screen_ms=%.0f ui_stall_ms=%.0f memory_mb=%.0f runs=%d\n", entries,
                    name.c_str(), median(screen), median(stall), median(memory), runs);
    }
    std::fflush(stdout);
}

// The actions that change the rows' icons again with the shell's icons, in a window of
// their own: up to 20,000 entries unless asked for alone (a minute of the shell's time
// per 20,000 files goes on behind the rows in view).
void run_with_shell_icons(const std::wstring& root, const std::vector<std::size_t>& sizes, int runs, bool alone,
                          const std::vector<std::string>& only, std::chrono::milliseconds hold) {
    Bench bench(std::make_shared<ShellIconsPlatform>());
    bench.only = only;
    bench.hold = hold;
    for (const std::size_t entries : sizes) {
        if (entries > 20000 && !alone)
            continue;
        const std::wstring directory = root + L"\\n" + std::to_wstring(entries);
        Figures all;
        for (int run = 0; run < runs; ++run) {
            const auto figures = bench.run_with_shell_icons(directory);
            for (std::size_t k = 0; k < figures.size(); ++k) {
                if (all.size() <= k)
                    all.emplace_back(figures[k].first, std::vector<Figure>());
                all[k].second.push_back(figures[k].second);
            }
        }
        print_medians(entries, all, runs);
    }
}

} // namespace
} // namespace zelk

// Arguments: the folder holding n<size> directories made by make_big_directory.py, then
// the sizes (default 20000 100000); RUNS (default 3) passes per size, medians printed.
int wmain(int argc, wchar_t** argv) {
    using namespace zelk;
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_actions_bench.exe FOLDER [SIZE...] [--runs N] [--only ACTION,...] [--hold MS] [--heaps] [--stacks MS] [--icons stand-in|shell|both]\n");
        return 2;
    }
    bench::start_window_bench();
    GdiplusSession gdiplus;
    const std::wstring root = argv[1];
    std::vector<std::size_t> sizes;
    int runs = 3;
    std::vector<std::string> bench_only;
    long hold_ms = 0;
    bool heaps = false;
    double stacks_ms = 0;
    std::wstring icons = L"both";
    for (int i = 2; i < argc; ++i) {
        if (std::wstring(argv[i]) == L"--runs" && i + 1 < argc) {
            runs = std::max(1, static_cast<int>(std::wcstol(argv[++i], nullptr, 10)));
        } else if (std::wstring(argv[i]) == L"--icons" && i + 1 < argc) {
            icons = argv[++i];
        } else if (std::wstring(argv[i]) == L"--stacks" && i + 1 < argc) {
            stacks_ms = std::wcstod(argv[++i], nullptr);
        } else if (std::wstring(argv[i]) == L"--heaps") {
            heaps = true;
        } else if (std::wstring(argv[i]) == L"--hold" && i + 1 < argc) {
            hold_ms = std::wcstol(argv[++i], nullptr, 10);
        } else if (std::wstring(argv[i]) == L"--only" && i + 1 < argc) {
            const std::wstring names = argv[++i];
            std::size_t from = 0;
            while (from <= names.size()) {
                const auto comma = std::min(names.find(L',', from), names.size());
                const std::wstring name = names.substr(from, comma - from);
                bench_only.emplace_back(name.begin(), name.end());
                from = comma + 1;
            }
        }
        else
            sizes.push_back(static_cast<std::size_t>(std::wcstoull(argv[i], nullptr, 10)));
    }
    if (sizes.empty())
        sizes = {20000, 100000};

    Bench bench;
    bench.only = bench_only;
    bench.hold = std::chrono::milliseconds(hold_ms);
    bench.heaps = heaps;
    bench.stacks_ms = stacks_ms;
    for (const std::size_t entries : icons == L"shell" ? std::vector<std::size_t>() : sizes) {
        const std::wstring directory = root + L"\\n" + std::to_wstring(entries);
        std::vector<std::pair<std::string, std::vector<Figure>>> all;
        const bool operations_only =
            !bench_only.empty() && std::all_of(bench_only.begin(), bench_only.end(), [](const std::string& name) {
                return name == "delete_1000" || name == "paste_8000" || name == "plan_paste" ||
                       name == "drop_8000" || name == "copy_to_8000" || name == "drop_large" ||
                       name == "selected_large";
            });
        for (int run = 0; run < runs; ++run) {
            auto figures = operations_only ? decltype(bench.run(directory)){} : bench.run(directory);
            for (auto& figure : bench.run_operations(directory, root))
                figures.push_back(std::move(figure));
            for (std::size_t k = 0; k < figures.size(); ++k) {
                const auto& [name, figure] = figures[k];
                std::printf("run %d entries=%zu action=%s on_screen_ms=%.0f ui_stall_ms=%.0f memory_mb=%.0f\n", run,
                            entries, name.c_str(), figure.on_screen_ms, figure.stall_ms, figure.memory_mb);
                if (all.size() <= k)
                    all.emplace_back(name, std::vector<Figure>());
                all[k].second.push_back(figure);
            }
            std::fflush(stdout);
        }
        print_medians(entries, all, runs);
    }
    if (icons != L"stand-in")
        run_with_shell_icons(root, sizes, runs, icons == L"shell", bench_only, std::chrono::milliseconds(hold_ms));
    ::OleUninitialize();
    return 0;
}
