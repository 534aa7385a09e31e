#pragma once

// Lives on the UI thread (its boxes are modal to the owner).

#include <windows.h>

#include "core/absolute_path.h"

namespace zelk {

class UIStrings;

// Makes sure a transfer's target is a directory, asking before it makes one.
class EnsureDirectoryExistsDialog {
public:
    EnsureDirectoryExistsDialog(AbsolutePath path, const UIStrings& strings, HWND owner = nullptr);

    // True when the path is an existing directory, possibly made now with the user's
    // consent. Otherwise a box ("path", a line break, why) has told the user, and it
    // is false: a missing root, a file in the way, a "no" to making it, or a failure
    // to make it.
    bool ensure() const;

private:
    AbsolutePath path_;
    const UIStrings& strings_;
    HWND owner_;
};

} // namespace zelk
