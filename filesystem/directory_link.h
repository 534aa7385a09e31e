#pragma once

#include <optional>
#include <string>

#include "core/absolute_path.h"

namespace zelk {

class DirectoryLink {
public:
    // The substitute name of a directory that is a valid mount point (junction), which may
    // begin with "\??\"; none for anything else or when the entry cannot be read.
    static std::optional<std::wstring> get_target(const AbsolutePath& directory);
};

} // namespace zelk
