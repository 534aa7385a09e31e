#include "app/program.h"

#include <objbase.h>
#include <ole2.h>
#include <commctrl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/main_form.h"
#include "app/plugins_manager.h"
#include "app/zelk_engine.h"
#include "core/assertion_report.h"
#include "core/contract.h"
#include "core/gdiplus_session.h"
#include "core/thread_report.h"
#include "core/ui_strings.h"
#include "filelist/columns_manager.h"
#include "settings/column_catalogue.h"
#include "settings/command_line_parameters.h"
#include "settings/custom_settings.h"
#include "settings/xml_io_error_reporter.h"
#include "toolkit/exception_report.h"
#include "toolkit/message_loop.h"
#include "toolkit/thread_name.h"
#include "shell/com_task.h"
#include "toolkit/window.h"

namespace zelk {

namespace {

constexpr DWORD gcc_throw_code = 0x20474343; // "GCC ": a C++ exception in flight
// The thread that installed the reports: the main thread, which runs run().
std::atomic<DWORD> main_thread_id{0};
// The main thread is running the message loop: what escapes there escaped the UI.
std::atomic<bool> message_loop_running{false};

std::string report_message(const std::string& context) {
    return "[Zelk] " + context + " unhandled exception. Program terminated.";
}

// The context of a failure on the calling thread that ends the process: on the main
// thread "GUI" while the message loop runs and "Main" in the start or the teardown.
const char* ending_failure_context() {
    if (::GetCurrentThreadId() != main_thread_id.load())
        return "Thread";
    return message_loop_running.load() ? "GUI" : "Main";
}

// std::terminate: a C++ exception escaped a thread, or a noexcept function such as a
// destructor.
[[noreturn]] void on_thread_unhandled_exception() noexcept {
    const char* context = ending_failure_context();
    const std::exception_ptr error = std::current_exception();
    std::string detail = "The program ended without an exception being handled.";
    try {
        if (error)
            detail = describe_escaped_exception(error);
    } catch (...) {
    }
    show_assertion_report(report_message(context), detail);
    ::TerminateProcess(::GetCurrentProcess(), failure_report_exit_code);
    for (;;) {
    }
}

// A structured exception (access violation and the like) that nothing handled.
LONG WINAPI on_structured_exception(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD& record = *info->ExceptionRecord;
    // A C++ exception nothing caught: as the runtime's own filter does, let the throw
    // return, so that the C++ runtime calls std::terminate (on_thread_unhandled_exception)
    // with the exception in hand.
    if (record.ExceptionCode == gcc_throw_code && !(record.ExceptionFlags & EXCEPTION_NONCONTINUABLE))
        return EXCEPTION_CONTINUE_EXECUTION;
    char detail[96];
    std::snprintf(detail, sizeof detail, "Exception 0x%08lX at %p", record.ExceptionCode, record.ExceptionAddress);
    show_assertion_report(report_message(ending_failure_context()), detail);
    ::TerminateProcess(::GetCurrentProcess(), failure_report_exit_code);
    return EXCEPTION_EXECUTE_HANDLER;
}

bool in_single_threaded_apartment() {
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    return SUCCEEDED(::CoGetApartmentType(&type, &qualifier)) && (type == APTTYPE_MAINSTA || type == APTTYPE_STA);
}

} // namespace

// Long enough for any copy a user waits for; a task still running after it is hung.
constexpr std::chrono::minutes shutdown_task_wait{10};

void run(const RunOptions& options) {
    const std::wstring command_line = options.command_line;
    const UIStrings strings;
    const ColumnsManager columns(strings);
    const ColumnCatalogueAdapter<ColumnsManager> catalogue(columns);
    const XML_IO_ErrorReporter reporter;
    CustomSettings settings(command_line, options.show_command, reporter, catalogue,
                            options.folders ? *options.folders : SettingsFolders::for_this_program());
    const CommandLineParameters parameters(command_line);
    const std::unique_ptr<MainForm> form = [&] {
        const std::vector<AbsolutePath> paths = parameters.get_paths();
        return std::make_unique<MainForm>(&settings, &strings, columns, paths, options.list_factory);
    }();
    ZelkEngine engine(*form);
    const PluginsManager plugins(engine, options.plugins_folder ? *options.plugins_folder
                                                                : PluginsManager::default_folder());
    form->show_in_start_state();
    if (options.on_started)
        options.on_started(*form);
    message_loop_running = true;
    ui::run_message_loop();
    message_loop_running = false;
    // A copy or move still running on its own thread would be cut off half done. It may
    // need this thread (the clipboard's data object), so messages go on; the bound
    // ends a wait on a task that never ends.
    wait_for_COM_tasks_dispatching(shutdown_task_wait);
}

int run_reporting_failure(const RunOptions& options) {
    try {
        run(options);
        return 0;
    } catch (...) {
        message_loop_running = false;
        handle_unhandled_exception("Main", std::current_exception());
        return static_cast<int>(failure_report_exit_code);
    }
}

void prepare_ui_thread() {
    ZELK_CHECK(in_single_threaded_apartment());
    ui::set_thread_name(L"Main UI");
    // Visual styles come from the manifest's comctl32 version 6.
    const INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);
}

int program_main(int show_command) {
    // Clipboard and drag and drop need OLE, in a single-threaded apartment.
    const HRESULT ole = ::OleInitialize(nullptr);
    prepare_ui_thread();
    ui::set_cross_thread_checks(true);
    install_last_resort_reports();

    RunOptions options;
    options.command_line = ::GetCommandLineW();
    options.show_command = show_command;
    int code = 1;
    try {
        const GdiplusSession gdiplus;
        code = run_reporting_failure(options);
    } catch (...) {
        handle_unhandled_exception("Main", std::current_exception());
    }
    if (SUCCEEDED(ole))
        ::OleUninitialize();
    return code;
}

void handle_unhandled_exception(const std::string& context, std::exception_ptr error) noexcept {
    try {
        show_assertion_report(report_message(context), describe_escaped_exception(error));
    } catch (...) {
        show_assertion_report(report_message(context), "");
    }
}

void install_last_resort_reports() {
    main_thread_id = ::GetCurrentThreadId();
    ui::set_exception_report([](std::exception_ptr error) { handle_unhandled_exception("GUI", error); });
    std::set_terminate(&on_thread_unhandled_exception);
    ::SetUnhandledExceptionFilter(&on_structured_exception);
}

} // namespace zelk
