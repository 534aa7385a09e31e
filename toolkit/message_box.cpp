/*
 * Shows message boxes and choice boxes by sending each request either to a handler installed
 * through set_message_box_handler or set_choice_box_handler, or to the system's own box. The
 * public functions build a request whose caption is prefixed with "[Zelk] ". Then show or
 * ask_choice uses the installed handler when one is set, and the system path otherwise. During an
 * unattended run, the system path writes the request to standard error instead of showing
 * anything, and returns the neutral answer.
 */
#include "toolkit/message_box.h"

#include <commctrl.h>

#include <cstdio>
#include <utility>

#include "core/assertion_report.h"
#include "core/replaceable_handler.h"
#include "core/string_helper.h"

namespace zelk::ui {

namespace {

// Each slot holds the replacement for one kind of box; an empty one means the system box is used.
ReplaceableHandler<MessageBoxHandler> installed_handler;
ReplaceableHandler<ChoiceBoxHandler> installed_choice_handler;

// Button ids start here so that the dialog's own results, such as IDCANCEL when the box is closed,
// never fall inside the range of the request's buttons.
constexpr int first_choice_id = 1000;

ChoiceBoxAnswer show_system_choice_box(const ChoiceBoxRequest& request) {
    if (unattended_run()) {
        std::fprintf(stderr, "%s\n%s\n", wstring_to_string(request.caption).c_str(),
                     wstring_to_string(request.text).c_str());
        std::fflush(stderr);
        // The default answer: button -1, unchecked.
        return {};
    }
    std::vector<TASKDIALOG_BUTTON> buttons;
    for (std::size_t index = 0; index < request.buttons.size(); ++index)
        buttons.push_back({first_choice_id + static_cast<int>(index), request.buttons[index].c_str()});
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = request.owner;
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
    config.pszWindowTitle = request.caption.c_str();
    config.pszMainIcon = TD_WARNING_ICON;
    config.pszContent = request.text.c_str();
    config.cButtons = static_cast<UINT>(buttons.size());
    config.pButtons = buttons.data();
    if (!request.check_box.empty())
        config.pszVerificationText = request.check_box.c_str();
    // Only comctl32 version 6 has it: looked up, so that a program without the
    // manifest still starts.
    using TaskDialogFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
    const HMODULE comctl = ::GetModuleHandleW(L"comctl32.dll");
    const auto task_dialog = comctl ? reinterpret_cast<TaskDialogFunction>(
                                          reinterpret_cast<void*>(::GetProcAddress(comctl, "TaskDialogIndirect")))
                                    : nullptr;
    int button = 0;
    BOOL checked = FALSE;
    // A box that could not be shown counts as closed.
    if (!task_dialog || FAILED(task_dialog(&config, &button, nullptr, &checked)))
        return {};
    // Maps the id back: 1001 becomes index 1. A close by Escape or the title bar returns IDCANCEL,
    // which gives a negative index and so -1, while the check box state is still reported.
    const int index = button - first_choice_id;
    if (index < 0 || index >= static_cast<int>(request.buttons.size()))
        return {-1, checked != FALSE};
    return {index, checked != FALSE};
}

// Maps the icon to its MessageBoxW flag; none adds no flag.
UINT icon_flags(BoxIcon icon) {
    switch (icon) {
    case BoxIcon::information: return MB_ICONINFORMATION;
    case BoxIcon::warning: return MB_ICONWARNING;
    case BoxIcon::error: return MB_ICONERROR;
    case BoxIcon::question: return MB_ICONQUESTION;
    case BoxIcon::none: break;
    }
    return 0;
}

BoxAnswer show_system_box(const MessageBoxRequest& request) {
    const bool yes_no = request.buttons == BoxButtons::yes_no;
    if (unattended_run()) {
        std::fprintf(stderr, "%s\n%s\n", wstring_to_string(request.caption).c_str(),
                     wstring_to_string(request.text).c_str());
        std::fflush(stderr);
        return yes_no ? BoxAnswer::no : BoxAnswer::ok;
    }
    const int answer = ::MessageBoxW(request.owner, request.text.c_str(), request.caption.c_str(),
                                     (yes_no ? MB_YESNO : MB_OK) | icon_flags(request.icon));
    // A box that could not be shown (no desktop) answers No.
    if (yes_no)
        return answer == IDYES ? BoxAnswer::yes : BoxAnswer::no;
    return BoxAnswer::ok;
}

BoxAnswer show(const MessageBoxRequest& request) {
    // The handler is copied out before the call, so a handler that replaces itself while running
    // is not destroyed under it.
    const MessageBoxHandler handler = installed_handler.get();
    return handler ? handler(request) : show_system_box(request);
}

} // namespace

ChoiceBoxHandler set_choice_box_handler(ChoiceBoxHandler handler) {
    return installed_choice_handler.replace(std::move(handler));
}

ChoiceBoxAnswer ask_choice(HWND owner, const std::wstring& title, const std::wstring& text,
                           const std::vector<std::wstring>& buttons, const std::wstring& check_box) {
    const ChoiceBoxRequest request{owner, L"[Zelk] " + title, text, buttons, check_box};
    const ChoiceBoxHandler handler = installed_choice_handler.get();
    return handler ? handler(request) : show_system_choice_box(request);
}

MessageBoxHandler set_message_box_handler(MessageBoxHandler handler) {
    return installed_handler.replace(std::move(handler));
}

void show_message_box(HWND owner, const std::wstring& title, const std::wstring& text, BoxIcon icon) {
    show({owner, L"[Zelk] " + title, text, BoxButtons::ok, icon});
}

bool ask_yes_no(HWND owner, const std::wstring& title, const std::wstring& text, BoxIcon icon) {
    return show({owner, L"[Zelk] " + title, text, BoxButtons::yes_no, icon}) == BoxAnswer::yes;
}

} // namespace zelk::ui
