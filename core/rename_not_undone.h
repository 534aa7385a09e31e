#pragma once

#include <stdexcept>
#include <utility>

#include "core/absolute_path.h"

namespace zelk {

// A rename that failed half-way and could not be taken back: the entry is left under
// another name, which the user must be told.
class RenameNotUndone : public std::runtime_error {
public:
    RenameNotUndone(AbsolutePath left_as, unsigned long error)
        : std::runtime_error("rename not undone"), left_as_(std::move(left_as)), error_(error) {}
    const AbsolutePath& left_as() const noexcept { return left_as_; }
    // Why the rename itself failed.
    unsigned long error() const noexcept { return error_; }

private:
    AbsolutePath left_as_;
    unsigned long error_;
};

} // namespace zelk
