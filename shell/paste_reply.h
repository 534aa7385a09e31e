#pragma once

// What a copy, move or delete running on a thread of its own needs of the window that
// started it. Header only: the commands fill it in without linking the shell.

#include <exception>
#include <functional>

#include "core/absolute_path.h"

namespace zelk {

// The user's answer to "this name is taken: replace it?".
enum class ReplaceAnswer { replace, skip, cancel };
struct ReplaceChoice {
    ReplaceAnswer answer = ReplaceAnswer::cancel;
    // The same answer for every later name taken in this operation.
    bool for_all = false;
};

struct PasteReply {
    // Runs a call on the UI thread, or drops it when the window is gone. Any thread.
    std::function<void(std::function<void()>)> post;
    // Shows a failure of the operation to the user; runs on the UI thread.
    std::function<void(std::exception_ptr)> report;
    // Asks on the UI thread, before anything is done, whether `source` may replace the
    // existing `target`. Without it nothing is replaced where the shell would not ask.
    std::function<ReplaceChoice(const AbsolutePath& source, const AbsolutePath& target)> ask_replace;
};

} // namespace zelk
