#pragma once

// Lives on the UI thread.

#include <windows.h>

#include <functional>
#include <string>

#include "shell/paste_reply.h"

namespace zelk {

class UIStrings;

// Shows a warning titled with the command.
using WarningSink = std::function<void(const std::wstring& title, const std::wstring& text)>;

// The question whether `source` may replace the existing `target`, as a box over
// `owner` titled with the command: "Replace", "Skip", "Cancel" and "for all".
ReplaceChoice ask_replace_question(HWND owner, const std::wstring& title, const UIStrings& strings,
                                   const AbsolutePath& source, const AbsolutePath& target);

// The reply of a command titled `title`: failures shown through `warn`, questions
// over `owner`. `post` runs a call on the UI thread or drops it once the window is
// gone; the strings must outlive every call that may still come.
PasteReply operation_reply(const std::wstring& title, WarningSink warn, const UIStrings& strings,
                           std::function<HWND()> owner, std::function<void(std::function<void()>)> post);

} // namespace zelk
