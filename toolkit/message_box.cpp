#include "toolkit/message_box.h"

#include <cstdio>
#include <utility>

#include "core/assertion_report.h"
#include "core/replaceable_handler.h"
#include "core/string_helper.h"

namespace zelk::ui {

namespace {

ReplaceableHandler<MessageBoxHandler> installed_handler;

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
    const MessageBoxHandler handler = installed_handler.get();
    return handler ? handler(request) : show_system_box(request);
}

} // namespace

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
