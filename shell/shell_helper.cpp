#include "shell/shell_helper.h"

#include <windows.h>
#include <shellapi.h>

#include <optional>

#include "core/shell_exception.h"
#include "core/string_helper.h"
#include "core/system_error.h"
#include "core/unique_handle.h"
#include "filesystem/exact_path.h"

namespace zelk {

namespace {

std::optional<std::wstring> environment_variable(const wchar_t* name) {
    const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0)
        return std::nullopt;
    std::wstring value(size, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(name, value.data(), size);
    // A value that grew in between counts as missing rather than cut short.
    if (length == 0 || length >= size)
        return std::nullopt;
    value.resize(length);
    return value;
}

// An empty value names no interpreter either.
std::wstring command_interpreter() {
    auto value = environment_variable(L"ComSpec");
    if (!value || value->empty())
        throw ShellException(ShellException::no_comspec);
    return std::move(*value);
}

// A new console running `interpreter` with `arguments` in `directory`; the process is
// not waited for.
void start_console(const std::wstring& interpreter, const std::wstring& arguments, const AbsolutePath& directory) {
    std::wstring command_line = quote(interpreter);
    if (!arguments.empty())
        command_line += L' ' + arguments;
    // Only a full path is taken as the program itself; a bare name is searched for
    // the way the command line's first word is.
    const bool full_path = AbsolutePath::is_valid(interpreter);
    const std::wstring working_directory = directory.get_path();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(full_path ? interpreter.c_str() : nullptr, command_line.data(), nullptr, nullptr, FALSE,
                          CREATE_NEW_CONSOLE, nullptr, working_directory.c_str(), &startup, &process))
        throw_last_error();
    const UniqueKernelHandle process_handle(process.hProcess);
    const UniqueKernelHandle thread_handle(process.hThread);
}

// ShellExecuteExW does not always set the thread's error; its old-style result then
// names the failure. A type with no program is told by that result alone: Wine then
// leaves the error of its try to start the file as a program ("bad EXE format").
unsigned long shell_execute_error(const SHELLEXECUTEINFOW& info, unsigned long last_error) {
    const INT_PTR result = reinterpret_cast<INT_PTR>(info.hInstApp);
    if (result == SE_ERR_NOASSOC || result == SE_ERR_ASSOCINCOMPLETE)
        return ERROR_NO_ASSOCIATION;
    if (last_error != ERROR_SUCCESS)
        return last_error;
    switch (result) {
    case SE_ERR_FNF:
        return ERROR_FILE_NOT_FOUND;
    case SE_ERR_PNF:
        return ERROR_PATH_NOT_FOUND;
    case SE_ERR_ACCESSDENIED:
        return ERROR_ACCESS_DENIED;
    case SE_ERR_OOM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case SE_ERR_SHARE:
        return ERROR_SHARING_VIOLATION;
    case SE_ERR_DLLNOTFOUND:
        return ERROR_DLL_NOT_FOUND;
    default:
        return ERROR_GEN_FAILURE;
    }
}

} // namespace

void open_command_line(const AbsolutePath& directory) {
    const std::wstring interpreter = command_interpreter();
    if (!AbsolutePath::is_valid(interpreter))
        throw ShellException(ShellException::no_comspec);
    start_console(interpreter, {}, directory);
}

namespace {

// The shell starts a name ending in a dot or blank by its plain path, which names
// another entry (Wine then starts "run.bat" for "run.bat."), and starts nothing for
// the "\\?\" form while answering success: such an entry is not started at all.
void check_startable_by_name(const AbsolutePath& file) {
    if (plain_form_changes_name(file))
        throw_system_error(ERROR_INVALID_NAME);
}

} // namespace

void execute_file(const AbsolutePath& file, const AbsolutePath& working_directory, const std::wstring& parameters) {
    check_startable_by_name(file);
    const std::wstring file_text = file.get_path();
    const std::wstring directory_text = working_directory.get_path();
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // No error boxes of the shell's own: the caller shows failures. NOASYNC because the
    // calling thread may end before a handler started on it would be done.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpFile = file_text.c_str();
    info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    info.lpDirectory = directory_text.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!::ShellExecuteExW(&info)) {
        const unsigned long error = shell_execute_error(info, ::GetLastError());
        if (error == ERROR_CANCELLED)
            return;
        throw_system_error(error);
    }
    const UniqueKernelHandle process(info.hProcess);
}

void execute_file_in_new_console(const AbsolutePath& file, const AbsolutePath& working_directory,
                                 const std::wstring& parameters) {
    check_startable_by_name(file);
    // The interpreter runs the file and then stays open for the user. Without /s and
    // the outer quotes it would strip the first and the last quote of the line when
    // the parameters hold quotes too, and fail to find a file with a blank in its path.
    start_console(command_interpreter(), L"/s /k \"" + quote(file.get_path()) + L' ' + parameters + L'"',
                  working_directory);
}

void execute_console_command(const std::wstring& command, const AbsolutePath& working_directory) {
    start_console(command_interpreter(), command, working_directory);
}

} // namespace zelk
