/*
 * Test doubles for the file list view: a mouse helper that injects real input, a host that records
 * each callback its list makes into public fields, and file command services whose dialogs return
 * answers the test sets and whose shell actions are written to a text log. Tests drive the list,
 * then read the recorded fields and the log. They may change the answer fields at any time,
 * because each lambda reads them only when it is called.
 */
#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/absolute_path.h"
#include "filelist_view/file_list_helper.h"
#include "filelist_view/file_list_view_host.h"
#include "tests/filesystem/temp_directory.h"
#include "shell/clipboard_files.h"

namespace zelk::testing {

// Moves the mouse to the screen point, then sends the button's down and up there.
inline void send_mouse(POINT screen, DWORD down, DWORD up) {
    // SendInput's absolute coordinates run from 0 to 65535 across the primary screen, so the point
    // is scaled by the last pixel index; on a 1920-wide screen x = 959 gives 959 * 65535 / 1919 =
    // 32750.
    const int width = ::GetSystemMetrics(SM_CXSCREEN) - 1;
    const int height = ::GetSystemMetrics(SM_CYSCREEN) - 1;
    INPUT inputs[3]{};
    for (auto& input : inputs) {
        input.type = INPUT_MOUSE;
        input.mi.dx = screen.x * 65535 / width;
        input.mi.dy = screen.y * 65535 / height;
        input.mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
    }
    // All three events move to the same point: the first only moves, the second also presses and
    // the third releases, so the button goes down and up where the pointer already stands.
    inputs[1].mi.dwFlags |= down;
    inputs[2].mi.dwFlags |= up;
    ::SendInput(3, inputs, sizeof(INPUT));
}

// One shown tooltip; the defaulted equality lets tests compare whole recorded vectors against
// expected ones.
struct Tooltip {
    std::wstring kind; // "warning" or "info"
    std::wstring title;
    std::wstring text;
    bool operator==(const Tooltip&) const = default;
};

// One create_tab call: the shared pointer is kept to check which object the tab was given, and
// view is a copy of the parameters' values at the moment of the call.
struct CreatedTab {
    std::wstring path;
    std::optional<std::wstring> file_to_select;
    bool fixed = false;
    std::shared_ptr<PresentationParameters> view_ref;
    PresentationParameters view;
};

// A host that records what its list tells it.
class RecordingHost final : public IBaseFileListViewHost {
public:
    // The failure is stored before the callback runs, so a callback that inspects failures already
    // sees it.
    void waiting_failed(std::exception_ptr failure) override {
        failures.push_back(failure);
        if (on_waiting_failed)
            on_waiting_failed();
    }
    // Only the latest pair is kept; each call replaces the handlers of the one before.
    void set_selection_handlers(std::function<void()> got, std::function<void()> lost) override {
        got_selection = std::move(got);
        lost_selection = std::move(lost);
    }
    void update() override { ++updates; }
    void key_down(ListCommand command) override { commands.push_back(command); }
    void indicate_operation() override { ++indications; }
    void show_warning_tooltip(const std::wstring& title, const std::wstring& text) override {
        tooltips.push_back({L"warning", title, text});
    }
    void show_info_tooltip(const std::wstring& title, const std::wstring& text) override {
        tooltips.push_back({L"info", title, text});
    }
    void create_tab(std::shared_ptr<PresentationParameters> view_ref, const PresentationParameters& view,
                    const AbsolutePath& path, bool fixed, const std::optional<AbsolutePath>& file_to_select) override {
        // Paths are stored as plain strings; file_to_select stays empty when the list passed none.
        CreatedTab tab{path.get_path(), std::nullopt, fixed, std::move(view_ref), view};
        if (file_to_select)
            tab.file_to_select = file_to_select->get_path();
        tabs.push_back(std::move(tab));
    }

    std::vector<std::exception_ptr> failures;
    std::function<void()> on_waiting_failed;
    std::function<void()> got_selection, lost_selection;
    int updates = 0;
    std::vector<ListCommand> commands;
    int indications = 0;
    std::vector<Tooltip> tooltips;
    std::vector<CreatedTab> tabs;
};

// File commands whose dialogs answer as the test says and whose shell calls are
// recorded.
struct RecordedCommands {
    std::optional<std::wstring> parameters;        // the parameters dialog's answer
    std::optional<AbsolutePath> picked;            // the quick path dialog's answer
    bool directory_ok = true;                      // the ensure-directory answer
    std::optional<std::wstring> directory_name;    // the new-directory dialog's answer
    std::function<void()> shell_failure;           // thrown by the shell calls below, when set
    // The paste's way back to the UI thread, as the last paste was given it.
    std::function<void(std::function<void()>)> paste_post;
    std::function<void(std::exception_ptr)> paste_report;
    // What the last copy or move was given to ask and report with.
    PasteReply last_reply;
    std::vector<std::wstring> log;

    // Puts a space before every path, so two paths give " p1 p2" and an empty list gives an empty
    // string; log lines append it directly after a colon.
    static std::wstring joined(const std::vector<AbsolutePath>& files) {
        std::wstring line;
        for (const auto& f : files)
            line += L" " + f.get_path();
        return line;
    }
    // Logs first and only then calls shell_failure, so a call made to fail still shows in the log.
    // Only the clipboard, paste-from-clipboard, delete, properties, context menu and console-in
    // services go through here.
    void shell(const std::wstring& line) {
        log.push_back(line);
        if (shell_failure)
            shell_failure();
    }

    // Every lambda captures this, so the services must not outlive this object, and they use
    // whatever the answer fields hold when each one is called, not when services() ran.
    FileCommandServices services() {
        FileCommandServices s;
        s.ask_parameters = [this](const FileName& file, const std::wstring& caption, HWND) {
            log.push_back(L"ask " + file.get_name() + L" / " + caption);
            return parameters;
        };
        s.pick_directory = [this](const std::optional<AbsolutePath>& initial, const std::wstring& caption,
                                  const std::wstring& button, const std::wstring& key, HWND) {
            log.push_back(L"pick " + (initial ? initial->get_path() : L"-") + L" / " + caption + L" / " + button +
                          L" / " + key);
            return picked;
        };
        s.ensure_directory_exists = [this](const AbsolutePath& target, HWND) {
            log.push_back(L"ensure " + target.get_path());
            return directory_ok;
        };
        s.execute_file = [this](const AbsolutePath& file, const AbsolutePath& directory, const std::wstring& p) {
            log.push_back(L"execute " + file.get_path() + L" in " + directory.get_path() + L" with " + p);
        };
        s.execute_file_in_new_console = [this](const AbsolutePath& file, const AbsolutePath& directory,
                                               const std::wstring& p) {
            log.push_back(L"console " + file.get_path() + L" in " + directory.get_path() + L" with " + p);
        };
        // The effect byte is logged as a number: effect 2 into target T with files F1 and F2 and
        // rename set gives "paste 2 to T: F1 F2 renaming".
        s.paste_files_threaded = [this](const AbsolutePath& target, const std::vector<AbsolutePath>& files,
                                        std::uint8_t effect, bool rename, const PasteReply& reply) {
            last_reply = reply;
            std::wstring line = L"paste " + std::to_wstring(effect) + L" to " + target.get_path() + L":";
            for (const auto& f : files)
                line += L" " + f.get_path();
            if (rename)
                line += L" renaming";
            log.push_back(line);
        };
        // As the shell's: the paths are made from the block on the paste's thread.
        s.paste_file_drop_threaded = [this](const AbsolutePath& target, std::shared_ptr<const ui::HeldFormat> block,
                                            std::uint8_t effect, const PasteReply& reply) {
            last_reply = reply;
            std::wstring line = L"paste " + std::to_wstring(effect) + L" to " + target.get_path() + L":";
            for (const auto& f : files_dropped_into(block->bytes(), target))
                line += L" " + f.get_path();
            log.push_back(line);
        };
        s.copy_files_to_clipboard = [this](const std::vector<AbsolutePath>& files, std::uint8_t effect) {
            shell(L"clipboard " + std::to_wstring(effect) + L":" + joined(files));
        };
        // Unlike the threaded pastes, this keeps the reply's post and report callbacks separately
        // so the test can drive the completion itself; last_reply is left untouched.
        s.paste_files_from_clipboard = [this](const AbsolutePath& directory, bool autorename,
                                              const PasteReply& reply) {
            paste_post = reply.post;
            paste_report = reply.report;
            shell(L"paste clipboard to " + directory.get_path() + (autorename ? L" renaming" : L""));
        };
        // The reply is ignored, so a delete through this double never reports back through it.
        s.delete_files_threaded = [this](const std::vector<AbsolutePath>& files, bool recycle, const PasteReply&) {
            shell(std::wstring(recycle ? L"recycle" : L"delete") + L":" + joined(files));
        };
        s.invoke_files_properties = [this](const std::vector<AbsolutePath>& files) {
            shell(L"properties:" + joined(files));
        };
        // The caller's predicate is ignored; only the point and the files are logged.
        s.show_context_menu = [this](HWND, const std::vector<AbsolutePath>& files, POINT at,
                                     const std::function<bool(const std::wstring&)>&) {
            shell(L"context menu at " + std::to_wstring(at.x) + L"," + std::to_wstring(at.y) + L":" + joined(files));
        };
        s.open_command_line = [this](const AbsolutePath& directory) { shell(L"console in " + directory.get_path()); };
        s.ask_directory_name = [this](const std::wstring& caption, HWND) {
            log.push_back(L"ask name / " + caption);
            return directory_name;
        };
        // Always declines, so no new file is ever reported as made.
        s.create_new_file = [this](const AbsolutePath& directory, HWND) -> std::optional<AbsolutePath> {
            log.push_back(L"new file in " + directory.get_path());
            return std::nullopt;
        };
        return s;
    }
};

} // namespace zelk::testing
