/*
 * Checks the shell launch functions against real processes. execute_file runs files or opens
 * documents by their type, while execute_file_in_new_console, execute_console_command and
 * open_command_line start the interpreter named by ComSpec. Most tests point a run at a separate
 * working directory and read marker.txt back from there, which shows both the arguments received
 * and the directory used. ComSpec is swapped per test, either for the interpreter read at start or
 * for the marker program, which records the exact command line it got. Failures are checked as
 * SystemError codes or as the no_comspec ShellException.
 */
#include "shell/shell_helper.h"

#include <shlwapi.h>
#include <tlhelp32.h>

#include <chrono>
#include <functional>
#include <set>
#include <thread>
#include <optional>
#include <string>

#include "core/shell_exception.h"
#include "core/system_error.h"
#include "filelist_view/file_list_helper.h"
#include "filelist_view/shell_file_commands.h"
#include "tests/shell/launch_test_support.h"
#include "tests/shell/shell_test_support.h"

namespace zelk {
namespace {

using testing::ComTest;
using testing::marker_program;
using testing::original_command_interpreter;
using testing::ScopedEnvironmentVariable;
using testing::TempDirectory;
using testing::wait_for_marker;
using testing::write_marker_batch;

using ExecuteFileTest = ComTest;

// The script sits in a folder with a blank, and the marker goes to a different folder, so the
// result proves both the quoting of the path and the working directory.
TEST_F(ExecuteFileTest, RunsTheFileWithItsParametersInTheWorkingDirectory) {
    const TempDirectory temp;
    temp.make_directory(L"bin dir");
    const auto script = write_marker_batch(temp / L"bin dir\\run me.cmd");
    const auto work = temp.make_directory(L"work");

    execute_file(script, work, L"first second");

    EXPECT_EQ(wait_for_marker(work), "first second");
}

// A missing file must surface as a SystemError carrying ERROR_FILE_NOT_FOUND; returning without a
// throw fails the test.
TEST_F(ExecuteFileTest, AFileThatCannotStartIsASystemError) {
    const TempDirectory temp;
    try {
        execute_file(temp / L"missing.cmd", temp.path(), L"");
        ADD_FAILURE() << "no error";
    } catch (const SystemError& error) {
        EXPECT_EQ(error.error_code(), static_cast<unsigned long>(ERROR_FILE_NOT_FOUND));
    }
}

TEST(ConsoleTest, RunsTheFileInTheInterpreterNamedByComSpec) {
    const TempDirectory temp;
    temp.make_directory(L"bin dir");
    // "exit" ends the interpreter that /k would keep open.
    const auto script = write_marker_batch(temp / L"bin dir\\run me.cmd", "exit");
    const auto work = temp.make_directory(L"work");
    // Puts back the interpreter read at start, since other tests in the process replace ComSpec.
    const ScopedEnvironmentVariable comspec(L"ComSpec", original_command_interpreter());

    // A blank in the path and quotes in the parameters: the path still arrives whole.
    execute_file_in_new_console(script, work, L"\"one two\" three");

    EXPECT_EQ(wait_for_marker(work), "\"one two\" three");
}

// Returns the IDs of all running processes whose executable name matches, compared without regard
// to case.
std::set<DWORD> processes_named(const wchar_t* name) {
    std::set<DWORD> found;
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry))
        if (::lstrcmpiW(entry.szExeFile, name) == 0)
            found.insert(entry.th32ProcessID);
    ::CloseHandle(snapshot);
    return found;
}

// The prefix holds what a Windows installation has for the types "New file..." offers:
// a text document opens in the text editor, a compressed folder has its type's name.
TEST_F(ExecuteFileTest, ATextDocumentOpensInTheTextEditor) {
    // The association checks come first: without notepad for .txt, the launch below would start
    // some other program.
    wchar_t text[MAX_PATH]{};
    DWORD size = MAX_PATH;
    ASSERT_EQ(::AssocQueryStringW(ASSOCF_NONE, ASSOCSTR_EXECUTABLE, L".txt", L"open", text, &size), S_OK);
    EXPECT_EQ(::lstrcmpiW(::PathFindFileNameW(text), L"notepad.exe"), 0) << text;
    size = MAX_PATH;
    ASSERT_EQ(::AssocQueryStringW(ASSOCF_NONE, ASSOCSTR_FRIENDLYDOCNAME, L".zip", nullptr, text, &size), S_OK);
    EXPECT_STREQ(text, L"Compressed (zipped) Folder");

    const TempDirectory temp;
    const auto document = temp.make_file(L"read me.txt", "text");
    const std::set<DWORD> before = processes_named(L"notepad.exe");
    execute_file(document, temp.path(), L"");
    std::set<DWORD> started;
    // Polls up to 300 times at 100 ms, about 30 seconds, for a notepad ID that was not running
    // before the launch.
    for (int i = 0; i < 300 && started.empty(); ++i) {
        for (DWORD id : processes_named(L"notepad.exe"))
            if (!before.count(id))
                started.insert(id);
        if (started.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(started.size(), 1u) << "the text editor started";
    // The editor that was started is ended and awaited for up to 10 seconds, so it does not
    // outlive the test.
    const HANDLE editor = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, *started.begin());
    ASSERT_NE(editor, nullptr);
    ::TerminateProcess(editor, 0);
    ::WaitForSingleObject(editor, 10000);
    ::CloseHandle(editor);
}

// A type with no program is said as such, not as the shell's try to run it as a program.
TEST_F(ExecuteFileTest, AFileOfATypeWithNoProgramIsNoAssociation) {
    const TempDirectory temp;
    // An unknown extension and a .zip holding only the bytes PK must both come back as
    // ERROR_NO_ASSOCIATION.
    for (const wchar_t* name : {L"data.qqq", L"archive.zip"}) {
        SCOPED_TRACE(name);
        const auto file = temp.make_file(name, "PK");
        try {
            execute_file(file, temp.path(), L"");
            ADD_FAILURE() << "no error";
        } catch (const SystemError& error) {
            EXPECT_EQ(error.error_code(), static_cast<unsigned long>(ERROR_NO_ASSOCIATION));
        }
    }
}

// With a stand-in interpreter the exact arguments and working directories show.
TEST(ConsoleTest, EachRunStartsComSpecWithItsArgumentsInTheDirectory) {
    const TempDirectory temp;
    // With the marker program as ComSpec, each call leaves its exact argument string in the
    // directory it ran in.
    const ScopedEnvironmentVariable comspec(L"ComSpec", marker_program().get_path());

    const auto console = temp.make_directory(L"console");
    execute_file_in_new_console(AbsolutePath(L"c:\\a b\\run.cmd"), console, L"x \"y z\"");
    // The file run becomes /s /k followed by one outer-quoted whole, which holds the quoted path
    // and then the parameters as given.
    EXPECT_EQ(wait_for_marker(console), "/s /k \"\"c:\\a b\\run.cmd\" x \"y z\"\"");

    const auto command = temp.make_directory(L"command");
    // execute_console_command passes its string through as is, while open_command_line passes no
    // arguments, so its marker is empty.
    execute_console_command(L"/c dir", command);
    EXPECT_EQ(wait_for_marker(command), "/c dir");

    const auto line = temp.make_directory(L"line");
    open_command_line(line);
    EXPECT_EQ(wait_for_marker(line), "");
}

// True only for a ShellException with the no_comspec code; a call that returns normally gives
// false, and other exceptions propagate.
bool refused_for_no_comspec(const std::function<void()>& call) {
    try {
        call();
    } catch (const ShellException& e) {
        return e.get_code() == ShellException::no_comspec;
    }
    return false;
}

TEST(ConsoleTest, NoComSpecIsShellException13) {
    const AbsolutePath directory(L"c:\\");
    const std::function<void()> calls[] = {
        [&] { open_command_line(directory); },
        [&] { execute_file_in_new_console(AbsolutePath(L"c:\\x.cmd"), directory, L""); },
        [&] { execute_console_command(L"/c exit", directory); },
    };
    // Both an unset variable and one set to the empty string are checked against all three calls.
    const std::optional<std::wstring> values[] = {std::nullopt, std::wstring()};
    for (const auto& value : values) {
        SCOPED_TRACE(value ? "empty" : "unset");
        const ScopedEnvironmentVariable comspec(L"ComSpec", value);
        for (const auto& call : calls)
            EXPECT_TRUE(refused_for_no_comspec(call));
    }
}

// Only the command line asks for a full path; the other runs search for the name.
TEST(ConsoleTest, ARelativeComSpecOpensNoCommandLine) {
    const ScopedEnvironmentVariable comspec(L"ComSpec", std::wstring(L"cmd.exe"));
    const AbsolutePath directory(L"c:\\");
    EXPECT_TRUE(refused_for_no_comspec([&] { open_command_line(directory); }));
    // The same relative name is accepted when running a command, so only the first call refuses.
    EXPECT_NO_THROW(execute_console_command(L"/c exit", directory));
}

TEST_F(ExecuteFileTest, FileCommandsReachTheShell) {
    FileCommandServices services;
    add_shell_file_commands(services);
    // add_shell_file_commands must fill these three services and leave ask_parameters empty; the
    // run below then goes through the service rather than a direct call.
    ASSERT_TRUE(services.execute_file && services.execute_file_in_new_console && services.paste_files_threaded);
    EXPECT_FALSE(services.ask_parameters);

    const TempDirectory temp;
    const auto script = write_marker_batch(temp / L"run.cmd");
    services.execute_file(script, temp.path(), L"through services");
    EXPECT_EQ(wait_for_marker(temp.path()), "through services");
}

} // namespace
} // namespace zelk
