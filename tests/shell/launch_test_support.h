#pragma once

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>

#include "core/absolute_path.h"

namespace zelk::testing {

// Sets an environment variable (or removes it, given none) for the scope.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(const wchar_t* name, const std::optional<std::wstring>& value);
    ~ScopedEnvironmentVariable();
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    std::wstring name_;
    std::optional<std::wstring> old_value_;
};

// A batch file that writes its arguments to "marker.txt" in its working directory
// (whole, through a rename) and, given `then`, runs that line afterwards.
AbsolutePath write_marker_batch(const AbsolutePath& path, const std::string& then = {});

// The marker's text once it is there, or none after the bound. Started programs run
// on their own: only the marker tells when they are done.
std::optional<std::string> wait_for_marker(const AbsolutePath& directory,
                                           std::chrono::milliseconds bound = std::chrono::seconds(30));

// The program beside the tests that writes its arguments to "marker.txt" in its
// working directory.
AbsolutePath marker_program();

// The interpreter the test prefix names, read at start (tests change the variable).
std::wstring original_command_interpreter();

} // namespace zelk::testing
