/*
 * Tests the program's start and its last-resort failure reports. run_reporting_failure is driven
 * with fresh temporary settings, user and plug-in folders and a scripted command line. The tests
 * check its exit code, the tabs it opened, how often the main window was shown, and the reports
 * caught by ContractRecorder. on_started runs its checks against the live MainForm and then posts
 * a close so the run can return. The death tests install the last-resort reports in a child
 * process and let an exception escape a thread, a noexcept function or the system's exception
 * path; they then match the report text on stderr and exit code 1.
 */
#include "app/program.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <thread>

#include "app/main_form.h"
#include "core/assertion_report.h"
#include "core/shell_exception.h"
#include "core/thread_report.h"
#include "core/string_helper.h"
#include "filelist_view/file_list_tab.h"
#include "tabs/tab_manager.h"
#include "tests/app/app_test_support.h"
#include "tests/settings/temporary_folder.h"
#include "tests/support/contract_recorder.h"
#include "toolkit/exception_report.h"
#include "toolkit/form.h"
#include "toolkit/message_loop.h"
#include "toolkit/win32_list_view.h"

namespace zelk {
namespace {

using namespace std::chrono_literals;

// Gives names only, not full paths, of the folder's direct entries; an empty result shows nothing
// was written there. directory_iterator throws filesystem_error if the folder does not exist.
std::vector<std::wstring> files_in(const std::wstring& folder) {
    std::vector<std::wstring> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(folder)))
        names.push_back(entry.path().filename().wstring());
    return names;
}

// Counts the main window being shown on this thread.
class ShowWatch {
public:
    // The hook is tied to the creating thread's id, so windows shown by other threads are not
    // counted. The destructor removes it, so a ShowWatch must outlive the run it watches.
    ShowWatch() { hook_ = ::SetWindowsHookExW(WH_CALLWNDPROC, &on_message, nullptr, ::GetCurrentThreadId()); }
    ~ShowWatch() { ::UnhookWindowsHookEx(hook_); }
    // Static because the hook procedure is a plain function with no object to reach; the fixture
    // resets it to 0 before each test.
    static inline int main_window_shown = 0;

private:
    // Counts only WM_SHOWWINDOW with a nonzero wParam (being shown, not hidden) on a window with
    // no parent whose title is exactly Zelk. The buffer holds 15 characters plus the terminator,
    // so a longer title is compared by its first 15 characters and never matches.
    static LRESULT CALLBACK on_message(int code, WPARAM wparam, LPARAM lparam) {
        const auto* message = reinterpret_cast<const CWPSTRUCT*>(lparam);
        if (code == HC_ACTION && message->message == WM_SHOWWINDOW && message->wParam &&
            !::GetParent(message->hwnd)) {
            wchar_t title[16]{};
            ::GetWindowTextW(message->hwnd, title, 16);
            if (std::wstring(title) == L"Zelk")
                ++main_window_shown;
        }
        // Every message is passed on whether counted or not; CallNextHookEx ignores its hook
        // argument, so nullptr is accepted.
        return ::CallNextHookEx(nullptr, code, wparam, lparam);
    }
    HHOOK hook_;
};

class ProgramTest : public ::testing::Test {
protected:
    // Creates the settings, Zelk and plugins subfolders inside fresh temporary folders and points
    // RunOptions at them, so a run never reads or writes real settings. Without resetting the
    // static show count, a previous test's count would carry over.
    ProgramTest() {
        ::CreateDirectoryW(program.file(L"settings").c_str(), nullptr);
        ::CreateDirectoryW(user.file(L"Zelk").c_str(), nullptr);
        ::CreateDirectoryW(plugins.file(L"plugins").c_str(), nullptr);
        options.folders = SettingsFolders{program.file(L"settings"), user.file(L"Zelk")};
        options.plugins_folder = plugins.file(L"plugins");
        ShowWatch::main_window_shown = 0;
    }

    testing::TemporaryFolder program;
    testing::TemporaryFolder user;
    testing::TemporaryFolder plugins;
    testing::TemporaryFolder files;
    RunOptions options;
};

// startup.xml names the start folder. The command line names folder a, the file b\file.txt, a
// setting, a relative path and a path that does not exist. The tabs must be start, a and b in that
// order: the file opens its folder, and the relative and missing paths give no tab.
TEST_F(ProgramTest, OpensStartupDirectoriesThenCommandLinePathsAndEndsWithZeroWritingNothing) {
    for (const wchar_t* name : {L"start", L"a", L"b"})
        ::CreateDirectoryW(files.file(name).c_str(), nullptr);
    testing::write_file(files.file(L"b\\file.txt"), "x");
    testing::write_file(program.file(L"settings\\startup.xml"),
                             "<startup><directory>" + to_utf8(files.file(L"start")) +
                                 "</directory></startup>");
    // on_started looks for the Zelk.ExamplePlugin window property on the form to tell that this
    // plug-in ran before the window was handed over.
    testing::copy_into(testing::example_plugin_file(), options.plugins_folder.value());
    options.command_line = L"zelk.exe \"" + files.file(L"a") + L"\" show_toolbar=false \"" +
                           files.file(L"b\\file.txt") + L"\" relative\\path \"" + files.file(L"gone\\x") + L"\"";

    std::vector<std::wstring> titles;
    std::vector<std::wstring> selected;
    bool shown = false;
    bool plugin_ran = false;
    // Runs with the window up, so every check reads live state. The captured vectors are filled
    // here and examined only after run_reporting_failure returns.
    options.on_started = [&](MainForm& form) {
        shown = form.is_visible();
        plugin_ran = ::GetPropW(form.handle(), L"Zelk.ExamplePlugin") != nullptr;
        TabManager& tabs = form.tab_manager();
        for (int i = 0; i < tabs.count(); ++i)
            titles.push_back(tabs.page(i).get_title());
        // The file's tab selects it once its rows arrive from the list's worker.
        if (auto* list = dynamic_cast<FileListTab*>(&tabs.page(tabs.count() - 1).list())) {
            ui::ListView& rows = list->control();
            // Pumping messages inside the callback lets the worker's rows and the selection
            // arrive. The 10 s limit keeps a missing selection from hanging the test.
            ui::pump_messages_until([&] { return !rows.selected_rows().empty(); }, 10s);
            for (int row : rows.selected_rows())
                selected.push_back(rows.row_text(row));
        }
        // Posted rather than called, so the close runs after on_started has returned and the loop
        // ends normally.
        form.post([&form] { form.close(); });
    };

    // Declared before the run so the hook is in place at the first show; a count of exactly one
    // shows the window was not shown twice at start.
    ShowWatch watch;
    testing::ContractRecorder recorder;
    EXPECT_EQ(run_reporting_failure(options), 0);
    EXPECT_EQ(ShowWatch::main_window_shown, 1);
    EXPECT_EQ(titles, (std::vector<std::wstring>{files.file(L"start"), files.file(L"a"), files.file(L"b")}));
    EXPECT_EQ(selected, std::vector<std::wstring>{L"file.txt"});
    EXPECT_TRUE(shown);
    EXPECT_TRUE(plugin_ran);
    EXPECT_TRUE(files_in(user.file(L"Zelk")).empty()) << "nothing is written at start or exit";
    // Skipping the relative and missing command-line paths must raise no contract report.
    EXPECT_TRUE(recorder.messages().empty());
}

// The plug-in's Init throws, so the start must stop before on_started and before any show. It must
// give one Main report whose detail holds the exception text and the plug-in's full file path.
TEST_F(ProgramTest, APluginThatThrowsStopsTheStartBeforeTheWindowShowsWithTheMainReportAndCodeOne) {
    testing::copy_into(testing::throwing_plugin_file(), options.plugins_folder.value());
    options.command_line = L"zelk.exe";
    bool started = false;
    options.on_started = [&](MainForm&) { started = true; };

    ShowWatch watch;
    testing::ContractRecorder recorder;
    EXPECT_EQ(run_reporting_failure(options), 1);
    EXPECT_FALSE(started);
    EXPECT_EQ(ShowWatch::main_window_shown, 0);
    ASSERT_EQ(recorder.count(), 1u);
    EXPECT_EQ(recorder.messages()[0], "[Zelk] Main unhandled exception. Program terminated.");
    EXPECT_NE(recorder.reports()[0].detail.find("The plug-in refuses to start."), std::string::npos);
    EXPECT_NE(recorder.reports()[0].detail.find(to_utf8(options.plugins_folder.value() + L"\\" +
                                                        std::filesystem::path(testing::throwing_plugin_file())
                                                            .filename()
                                                            .wstring())),
              std::string::npos)
        << "the report names the plug-in's file";
    EXPECT_TRUE(files_in(user.file(L"Zelk")).empty());
}

// Whatever the user answers at the "Main" report, the program ends with 1.
TEST_F(ProgramTest, AMainReportEndsWithCodeOneWhateverTheButton) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    testing::copy_into(testing::throwing_plugin_file(), options.plugins_folder.value());
    options.command_line = L"zelk.exe";
    for (const int button : {IDABORT, IDIGNORE}) {
        SCOPED_TRACE(button);
        // Each button runs in a child process because the run ends it. The environment variable
        // and the report handler are cleared, and the assertion box is replaced to answer with the
        // loop's button without waiting on a dialog. _Exit passes the returned code straight out
        // without running atexit handlers or destructors.
        EXPECT_EXIT(
            {
                ::_putenv("ZELK_UNATTENDED=");
                set_assertion_report_handler({});
                set_assertion_box([button](const std::wstring&, const std::wstring&) { return button; });
                std::_Exit(run_reporting_failure(options));
            },
            ::testing::ExitedWithCode(1), "");
    }
}

// Restores the process-wide reports that install_last_resort_reports replaces.
class LastResortReportsInstalled {
public:
    // Before install_last_resort_reports overwrites them, this swaps in an empty GUI report, reads
    // the terminate handler and clears the unhandled-exception filter, keeping each previous
    // value. The destructor puts all three back so later tests run with the old handlers.
    LastResortReportsInstalled()
        : gui_(ui::set_exception_report({})), terminate_(std::get_terminate()),
          filter_(::SetUnhandledExceptionFilter(nullptr)) {
        install_last_resort_reports();
    }
    ~LastResortReportsInstalled() {
        ui::set_exception_report(gui_);
        std::set_terminate(terminate_);
        ::SetUnhandledExceptionFilter(filter_);
    }

private:
    ui::ExceptionReport gui_;
    std::terminate_handler terminate_;
    LPTOP_LEVEL_EXCEPTION_FILTER filter_;
};

// An exception thrown from a posted call gives one GUI report and the loop keeps dispatching. The
// next posted call running within 5 s shows that.
TEST(LastResortReports, AnExceptionFromAUiHandlerIsReportedAndTheLoopGoesOn) {
    LastResortReportsInstalled installed;
    testing::ContractRecorder recorder;
    ui::Form window(L"Test", SIZE{100, 100});
    bool later_call_ran = false;
    window.post([] { throw std::logic_error("handler failed"); });
    window.post([&] { later_call_ran = true; });
    EXPECT_TRUE(ui::pump_messages_until([&] { return later_call_ran; }, 5s));
    ASSERT_EQ(recorder.count(), 1u);
    EXPECT_EQ(recorder.messages()[0], "[Zelk] GUI unhandled exception. Program terminated.");
    EXPECT_NE(recorder.reports()[0].detail.find("handler failed"), std::string::npos);
}

// The calling thread's description, read as a debugger would; nullopt where the
// system has no thread descriptions.
std::optional<std::wstring> this_thread_description() {
    using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    // Looked up at run time rather than linked, so the test still loads where kernel32 lacks the
    // function; a null pointer or a failed HRESULT gives nullopt.
    const auto get = reinterpret_cast<GetDescription>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    PWSTR text = nullptr;
    if (!get || FAILED(get(::GetCurrentThread(), &text)))
        return std::nullopt;
    // The system allocates the text, which must be released with LocalFree; a null text is read as
    // an empty description.
    std::wstring description = text ? text : L"";
    ::LocalFree(text);
    return description;
}

// Each apartment is set up on a fresh thread. A single-threaded apartment passes silently, while a
// multithreaded one makes prepare_ui_thread report a failed check and carry on. In both cases the
// thread is then named Main UI.
TEST(PrepareUiThread, ChecksTheApartmentGoesOnAndNamesTheThread) {
    struct Case {
        DWORD apartment;
        std::vector<std::string> reports;
    };
    const Case cases[] = {
        {COINIT_APARTMENTTHREADED, {}},
        {COINIT_MULTITHREADED, {"[Zelk] Check failed. Program terminated."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.apartment);
        testing::ContractRecorder recorder;
        std::optional<std::wstring> description;
        std::thread([&] {
            const HRESULT com = ::CoInitializeEx(nullptr, c.apartment);
            // A failing ASSERT only returns from the lambda; description then stays empty and the
            // has_value check below fails in its place.
            ASSERT_TRUE(SUCCEEDED(com));
            prepare_ui_thread();
            description = this_thread_description();
            ::CoUninitialize();
        }).join();
        EXPECT_EQ(recorder.messages(), c.reports);
        ASSERT_TRUE(description.has_value());
        EXPECT_EQ(*description, L"Main UI");
    }
}

// Setup for the child process of each death test: reports go to stderr so EXPECT_EXIT can match
// their text.
void install_reports_writing_to_stderr() {
    install_last_resort_reports();
    testing::write_reports_to_stderr();
}

struct ThrowsWhenDestroyed {
    // noexcept(false) lets the exception leave the destructor. destroy_in_noexcept makes it escape
    // a noexcept function, which calls std::terminate on the main thread.
    ~ThrowsWhenDestroyed() noexcept(false) { throw std::runtime_error("teardown failed"); }
};

void destroy_in_noexcept() noexcept { ThrowsWhenDestroyed(); }

// An exception escaping a worker thread's function ends the process with a Thread report that
// carries its message. The second case ends through terminate on the main thread and gives a Main
// report instead.
TEST(LastResortReportsDeathTest, AnExceptionEndingTheProcessIsReportedWithItsThreadAndCodeOne) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            install_reports_writing_to_stderr();
            std::thread([] { throw std::runtime_error("worker failed"); }).join();
        },
        ::testing::ExitedWithCode(1), "Thread unhandled exception. Program terminated.\\s+.*worker failed");
    EXPECT_EXIT(
        {
            install_reports_writing_to_stderr();
            destroy_in_noexcept();
        },
        ::testing::ExitedWithCode(1), "Main unhandled exception. Program terminated.\\s+.*teardown failed");
}

// The user lets a "Thread" report go on: the process ends all the same, and the report
// names the program's own exception type.
TEST(LastResortReportsDeathTest, AThreadReportEndsTheProcessAfterIgnore) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            install_reports_writing_to_stderr();
            std::thread([] {
                // Reported directly, not thrown. The _Exit(0) after the join would give 0 if the
                // report returned, so exit code 1 shows report_thread_exception ends the process
                // itself. The expected text includes the exception's type name and its code.
                report_thread_exception(std::make_exception_ptr(ShellException(ShellException::clipboard_failed)));
            }).join();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), "Thread unhandled exception. Program terminated.\\s+zelk::ShellException \\(code 10\\)");
}

// A crash on the main thread before the message loop runs is a failed start.
TEST(LastResortReportsDeathTest, AStructuredExceptionOnTheMainThreadIsAMainReport) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // A structured exception raised before any message loop must come out as a Main report naming
    // its code in hex.
    EXPECT_EXIT(
        {
            install_reports_writing_to_stderr();
            ::RaiseException(0xE0005A4B, EXCEPTION_NONCONTINUABLE, 0, nullptr);
        },
        ::testing::ExitedWithCode(1), "Main unhandled exception. Program terminated.\\s+Exception 0xE0005A4B");
}

} // namespace
} // namespace zelk
