#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/absolute_path.h"

namespace zelk {

// The words of a whole command line (program path first) split by the system's
// rules; nothing when the text cannot be split.
std::optional<std::vector<std::wstring>> split_command_line(std::wstring_view command_line);

// The paths to open that the command line names.
class CommandLineParameters {
public:
    // Keeps, in order, every word after the program path that is a valid absolute path.
    explicit CommandLineParameters(std::wstring_view command_line);

    std::vector<AbsolutePath> get_paths() const { return paths_; }

private:
    std::vector<AbsolutePath> paths_;
};

} // namespace zelk
