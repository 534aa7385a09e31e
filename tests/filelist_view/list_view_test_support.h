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

namespace zelk::testing {

struct Tooltip {
    std::wstring kind; // "warning" or "info"
    std::wstring title;
    std::wstring text;
    bool operator==(const Tooltip&) const = default;
};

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
    void waiting_failed(std::exception_ptr failure) override {
        failures.push_back(failure);
        if (on_waiting_failed)
            on_waiting_failed();
    }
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
    std::vector<std::wstring> log;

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
        s.paste_files_threaded = [this](const AbsolutePath& target, const std::vector<AbsolutePath>& files,
                                        std::uint8_t effect, bool rename) {
            std::wstring line = L"paste " + std::to_wstring(effect) + L" to " + target.get_path() + L":";
            for (const auto& f : files)
                line += L" " + f.get_path();
            if (rename)
                line += L" renaming";
            log.push_back(line);
        };
        return s;
    }
};

} // namespace zelk::testing
