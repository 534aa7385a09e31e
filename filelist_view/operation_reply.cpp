/*
 * Builds the callbacks an operation uses to talk back to the user. ask_replace_question fills the
 * replace question with the target and then the source path, and turns the pressed button into a
 * ReplaceChoice. operation_reply wraps reporting, asking and posting into a PasteReply. The
 * strings are captured by reference, so they must outlive every callback of the reply.
 */
#include "filelist_view/operation_reply.h"

#include <boost/format.hpp>

#include "core/ui_strings.h"
#include "filelist_view/list_failure.h"
#include "toolkit/message_box.h"

namespace zelk {

ReplaceChoice ask_replace_question(HWND owner, const std::wstring& title, const UIStrings& strings,
                                   const AbsolutePath& source, const AbsolutePath& target) {
    const std::wstring text =
        (boost::wformat(strings.replace_question()) % target.get_path() % source.get_path()).str();
    const ui::ChoiceBoxAnswer answer = ui::ask_choice(
        owner, title, text, {strings.replace(), strings.skip(), strings.cancel()}, strings.for_all_conflicts());
    // Buttons count from 0 in the order given: 0 is replace and 1 is skip. Any other answer
    // becomes cancel, and its "for all" tick is dropped, so a cancel is never applied to later
    // conflicts.
    switch (answer.button) {
    case 0: return {ReplaceAnswer::replace, answer.checked};
    case 1: return {ReplaceAnswer::skip, answer.checked};
    default: return {ReplaceAnswer::cancel, false};
    }
}

PasteReply operation_reply(const std::wstring& title, WarningSink warn, const UIStrings& strings,
                           std::function<HWND()> owner, std::function<void(std::function<void()>)> post) {
    PasteReply reply;
    reply.post = std::move(post);
    reply.report = [warn, title, &strings](std::exception_ptr failure) {
        if (warn)
            warn(title, failure_message(failure, strings));
    };
    reply.ask_replace = [owner = std::move(owner), title, &strings](const AbsolutePath& source,
                                                                   const AbsolutePath& target) {
        // The owner window is fetched when the question is asked, not when the reply is built;
        // with no getter the box has no owner.
        return ask_replace_question(owner ? owner() : nullptr, title, strings, source, target);
    };
    return reply;
}

} // namespace zelk
