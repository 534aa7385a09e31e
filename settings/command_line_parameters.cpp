/*
 * Splits a command line into words with CommandLineToArgvW and keeps the words after the program
 * path that form valid absolute paths.
 */
#include "settings/command_line_parameters.h"

#include <windows.h>
#include <shellapi.h>

#include "core/unique_handle.h"

namespace zelk {

std::optional<std::vector<std::wstring>> split_command_line(std::wstring_view command_line) {
    // An empty text would make the system name the running program instead.
    if (command_line.find_first_not_of(L" \t") == std::wstring_view::npos)
        return std::vector<std::wstring>{};
    // Copied because CommandLineToArgvW needs a null-terminated string, which a string_view does
    // not promise.
    std::wstring text(command_line);
    int count = 0;
    const UniqueLocalMemory<LPWSTR> words(::CommandLineToArgvW(text.c_str(), &count));
    if (!words)
        return std::nullopt;
    return std::vector<std::wstring>(words.get(), words.get() + count);
}

CommandLineParameters::CommandLineParameters(std::wstring_view command_line) {
    auto words = split_command_line(command_line);
    if (!words)
        return;
    // Index 0 is the program path; a line that cannot be split leaves no paths at all.
    for (std::size_t i = 1; i < words->size(); ++i) {
        if (AbsolutePath::is_valid((*words)[i]))
            paths_.emplace_back((*words)[i]);
    }
}

} // namespace zelk
