/*
 * Opens real file list tabs for tests: the fixture initialises OLE, builds services from recorded
 * commands and adds the shell file commands to them, and each open call creates a FileListTab
 * filling a form, reporting to a host that keeps warnings as text. Tests wait with pump_until,
 * which pumps messages for up to 20 seconds, and find rows by exact text with row_of. The
 * destructor empties the OLE clipboard before uninitialising OLE.
 */
#pragma once

// Real lists over temporary directories with the shell's commands bound, for tests
// that drive them headless or on a display.

#include <ole2.h>

#include <chrono>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "core/ui_strings.h"
#include "filelist/columns_manager.h"
#include "filelist_view/directory_manager_adapter.h"
#include "filelist_view/file_list_tab.h"
#include "filelist_view/shell_file_commands.h"
#include "tests/filelist_view/list_view_test_support.h"
#include "toolkit/form.h"
#include "toolkit/message_loop.h"
#include "toolkit/win32_list_view.h"

namespace zelk::testing {

class ShellTabHost final : public ITabListHost {
public:
    // Failures and warnings both land in warnings, failures prefixed "failed: " and warnings as
    // "title: text", so a test checks one list for both.
    void waiting_failed(const std::wstring& message) override { warnings.push_back(L"failed: " + message); }
    void update() override {}
    void show_warning_tooltip(const std::wstring& title, const std::wstring& text) override {
        warnings.push_back(title + L": " + text);
    }
    void show_info_tooltip(const std::wstring&, const std::wstring&) override {}
    void create_tab(const ViewPtr&, const PresentationParameters&, const AbsolutePath&, bool,
                    const std::optional<AbsolutePath>&) override {}

    std::vector<std::wstring> warnings;
};

// OLE on the test's thread, a window and lists opened in it with the program's
// shell commands (the dialogs are recorded ones).
class ShellListFixture : public ::testing::Test {
protected:
    // OLE is initialised before the services are built, and the shell commands are added to the
    // services before any tab is opened with them.
    ShellListFixture() : form(L"lists", SIZE{600, 400}) {
        ::OleInitialize(nullptr);
        services = commands.services();
        add_shell_file_commands(services);
    }
    ~ShellListFixture() override {
        ::OleSetClipboard(nullptr);
        ::OleUninitialize();
    }

    std::unique_ptr<FileListTab> open(const AbsolutePath& path) { return open(form, path); }
    // A list filling another window of the test's.
    std::unique_ptr<FileListTab> open(ui::Form& window, const AbsolutePath& path) {
        auto view = std::make_shared<PresentationParameters>();
        TabListArguments arguments{view, *view, path, true, false, std::nullopt};
        RECT area{};
        ::GetClientRect(window.handle(), &area);
        auto tab = std::make_unique<FileListTab>(
            window, area, arguments, host, strings,
            ListSettingsSource{[] { return PriorityGroups(); }, [] { return PicturesToIconInfo(); }},
            directory_manager_factory(columns), services);
        tab->got_selection();
        return tab;
    }

    // A linear scan comparing exact, case-sensitive text; -1 when no row matches, which tests
    // compare with < 0.
    static int row_of(const ui::ListView& list, const std::wstring& name) {
        for (int row = 0; row < list.row_count(); ++row)
            if (list.row_text(row) == name)
                return row;
        return -1;
    }

    static bool pump_until(const std::function<bool()>& done) {
        return ui::pump_messages_until(done, std::chrono::seconds(20));
    }

    // Declaration order matters: columns is built from strings, and temp, declared last, is
    // destroyed first.
    UIStrings strings;
    ColumnsManager columns{strings};
    ui::Form form;
    ShellTabHost host;
    RecordedCommands commands;
    FileCommandServices services;
    TempDirectory temp;
};

} // namespace zelk::testing
