#pragma once

#include <string>
#include <vector>

#include "core/absolute_path.h"
#include "core/absolute_server_path.h"

namespace zelk {

// One entry of the favourites menu: a directory or a server under a name.
struct Favorite {
    std::wstring name;
    AbsoluteServerPath path;

    bool operator==(const Favorite&) const = default;
};

using Favorites = std::vector<Favorite>;

// The directories opened as tabs when the program starts, in order.
using StartupDirectories = std::vector<AbsolutePath>;

} // namespace zelk
