/*
 * Helpers for tests that start programs through the shell: they read or temporarily replace
 * environment variables, and they write a batch file or locate a helper program that records its
 * arguments in marker.txt. A test sets ComSpec through ScopedEnvironmentVariable, starts something
 * in a working directory, then calls wait_for_marker on that directory. Both writers produce
 * marker.tmp and rename it, so a marker that opens is already complete.
 */
#include "tests/shell/launch_test_support.h"

#include <thread>

#include <gtest/gtest.h>

#include "core/string_helper.h"
#include "core/unique_handle.h"
#include "tests/filesystem/temp_directory.h"

namespace zelk::testing {

namespace {

// A zero length gives none, and so does a length that reaches the buffer size, which means the
// value did not fit.
std::optional<std::wstring> read_variable(const wchar_t* name) {
    wchar_t buffer[32768];
    const DWORD length = ::GetEnvironmentVariableW(name, buffer, 32768);
    if (length == 0 || length >= 32768)
        return std::nullopt;
    return std::wstring(buffer, length);
}

// Captured during static initialisation, before any test replaces ComSpec; empty when it cannot be
// read.
const std::wstring startup_interpreter = read_variable(L"ComSpec").value_or(L"");

} // namespace

// The earlier value is read first, so the destructor can put it back, or remove the variable when
// none was read.
ScopedEnvironmentVariable::ScopedEnvironmentVariable(const wchar_t* name, const std::optional<std::wstring>& value)
    : name_(name), old_value_(read_variable(name)) {
    ::SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable() {
    ::SetEnvironmentVariableW(name_.c_str(), old_value_ ? old_value_->c_str() : nullptr);
}

AbsolutePath write_marker_batch(const AbsolutePath& path, const std::string& then) {
    std::string script = "@echo off\r\n"
                         "echo %*> marker.tmp\r\n"
                         "move /y marker.tmp marker.txt > nul\r\n";
    if (!then.empty())
        script += then + "\r\n";
    write_file(path, script);
    return path;
}

std::optional<std::string> wait_for_marker(const AbsolutePath& directory, std::chrono::milliseconds bound) {
    const AbsolutePath marker = directory.combine(FileName(L"marker.txt"));
    const auto end = std::chrono::steady_clock::now() + bound;
    // Checks every 50 ms until the bound runs out; a marker that never appears gives none.
    while (std::chrono::steady_clock::now() < end) {
        // The program may still hold the file it renamed (the interpreter's redirection):
        // it is read once it can be opened.
        const UniqueFileHandle file(
            ::CreateFileW(marker.get_path().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file.valid()) {
            std::string text(4096, '\0');
            DWORD read = 0;
            ::ReadFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &read, nullptr);
            text.resize(read);
            // Trailing newlines, carriage returns and blanks are stripped, so echo's line end does
            // not reach the comparison.
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
                text.pop_back();
            return text;
        }
        const DWORD error = ::GetLastError();
        // Missing, locked or denied means the marker is not there yet; any other error fails the
        // test at once.
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) {
            ADD_FAILURE() << "cannot open the marker for reading, error " << error;
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

AbsolutePath marker_program() {
    wchar_t module[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::wstring path(module, length);
    // Keeps the directory with its final backslash, so the program name is appended to the folder
    // of the running test executable.
    path.erase(path.find_last_of(L'\\') + 1);
    return AbsolutePath(path + L"shell_marker_program.exe");
}

std::wstring original_command_interpreter() {
    return startup_interpreter;
}

} // namespace zelk::testing
