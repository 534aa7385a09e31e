#pragma once

// Needs COM initialised on the calling thread.

#include <optional>

#include "core/absolute_path.h"

namespace zelk {

// The directory a shortcut (".lnk") points to; none for anything else, a shortcut to
// a file, or one that cannot be read.
std::optional<AbsolutePath> shortcut_directory_target(const AbsolutePath& path);

} // namespace zelk
