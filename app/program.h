#pragma once

// Lives on the main thread, which is the UI thread for the whole run.

#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "settings/settings_folders.h"
#include "tabs/tab_list.h"

namespace zelk {

class MainForm;

struct RunOptions {
    // The whole command line, program path first.
    std::wstring command_line;
    // The show command the program was started with.
    int show_command = SW_SHOWNORMAL;
    // Default: the "settings" folder beside the program and the user's folder.
    std::optional<SettingsFolders> folders;
    // Default: the "plugins" folder beside the program.
    std::optional<std::wstring> plugins_folder;
    // Default: plain directory lists.
    TabListFactory list_factory;
    // Called when everything is built and the main window shown, before the loop.
    std::function<void(MainForm&)> on_started;
};

// Builds the program's objects in order (command line, strings, columns, settings,
// command-line paths, main window, engine, plug-ins), runs the message loop until
// the main window closes, and destroys them in reverse order. Every exception goes
// to the caller; the main window is shown only after every step succeeded.
void run(const RunOptions& options);

// run() inside a handler for every exception: an escaped one gets the "Main" report.
// Returns 1 after a "Main" report, 0 after a normal close.
int run_reporting_failure(const RunOptions& options);

// The calling thread's first start-up steps: the single-threaded apartment check (a
// failed check is reported and start-up goes on), the thread name "Main UI" and the
// common controls with visual styles.
void prepare_ui_thread();

// The entry routine's steps around run(): OLE, prepare_ui_thread(), cross-thread
// checks and the last-resort reports, then run_reporting_failure with the process's
// own command line.
int program_main(int show_command);

// "[Zelk] <context> unhandled exception. Program terminated." with the exception's
// full text, through the assertion report. Returns when the user goes on.
void handle_unhandled_exception(const std::string& context, std::exception_ptr error) noexcept;

// The "GUI" report for exceptions that escape UI-thread handlers (the loop goes on),
// and the "Thread" report for exceptions escaping any other thread (the process
// ends after it, with code 1). Call it on the main thread: an exception that ends
// the process there (one leaving a destructor in the teardown) gets the "Main"
// report, also with code 1. Installed for the rest of the process.
void install_last_resort_reports();

} // namespace zelk
