#pragma once

#include <string>

#include "core/absolute_path.h"

namespace zelk {

// Starting files and the command interpreter. Any thread; execute_file needs COM
// initialised on it (the shell may run handlers in-process).

// Starts the command interpreter named by "ComSpec" in `directory`.
// Throws ShellException 13 when the variable is missing or not a valid absolute path;
// SystemError when the start fails.
void open_command_line(const AbsolutePath& directory);

// Starts `file` through the shell with the user's `parameters` in `working_directory`.
// The user cancelling (error 1223) is not a failure; other failures throw SystemError.
// A name ending in a dot or blank, which the shell would start as another entry, throws
// SystemError 123 (as does execute_file_in_new_console).
void execute_file(const AbsolutePath& file, const AbsolutePath& working_directory, const std::wstring& parameters);

// Runs `file` with `parameters` in a new console of the command interpreter named by
// "ComSpec" ("/s /k ""file" parameters""), which stays open afterwards. Throws ShellException 13 without the
// variable; SystemError when the start fails.
void execute_file_in_new_console(const AbsolutePath& file, const AbsolutePath& working_directory,
                                 const std::wstring& parameters);

// Starts the command interpreter named by "ComSpec" with `command` as its arguments.
// Throws ShellException 13 without the variable; SystemError when the start fails.
void execute_console_command(const std::wstring& command, const AbsolutePath& working_directory);

} // namespace zelk
