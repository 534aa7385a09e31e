#include "tests/shell/launch_test_support.h"

#include <thread>

#include "core/string_helper.h"
#include "tests/filesystem/temp_directory.h"

namespace zelk::testing {

namespace {

std::optional<std::wstring> read_variable(const wchar_t* name) {
    wchar_t buffer[32768];
    const DWORD length = ::GetEnvironmentVariableW(name, buffer, 32768);
    if (length == 0 || length >= 32768)
        return std::nullopt;
    return std::wstring(buffer, length);
}

const std::wstring startup_interpreter = read_variable(L"ComSpec").value_or(L"");

} // namespace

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
    while (std::chrono::steady_clock::now() < end) {
        if (::GetFileAttributesW(marker.get_path().c_str()) != INVALID_FILE_ATTRIBUTES) {
            std::string text = read_file(marker);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
                text.pop_back();
            return text;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

AbsolutePath marker_program() {
    wchar_t module[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::wstring path(module, length);
    path.erase(path.find_last_of(L'\\') + 1);
    return AbsolutePath(path + L"shell_marker_program.exe");
}

std::wstring original_command_interpreter() {
    return startup_interpreter;
}

} // namespace zelk::testing
