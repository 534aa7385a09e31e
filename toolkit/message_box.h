#pragma once

// Lives on the UI thread (a box is modal to its owner window).

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace zelk::ui {

enum class BoxIcon { none, information, warning, error, question };
enum class BoxButtons { ok, yes_no };
enum class BoxAnswer { ok, yes, no };

// What a box would show. The caption is complete: "[Zelk] " and the title.
struct MessageBoxRequest {
    HWND owner = nullptr;
    std::wstring caption;
    std::wstring text;
    BoxButtons buttons = BoxButtons::ok;
    BoxIcon icon = BoxIcon::none;
};

// Replaces how boxes are shown (tests record them and answer); returns the previous
// handler. An empty handler restores the system box. In an unattended run
// (ZELK_UNATTENDED=1) the system box is never shown: the request goes to standard
// error and is answered OK or No.
using MessageBoxHandler = std::function<BoxAnswer(const MessageBoxRequest&)>;
MessageBoxHandler set_message_box_handler(MessageBoxHandler handler);

// An OK box captioned "[Zelk] " + title.
void show_message_box(HWND owner, const std::wstring& title, const std::wstring& text,
                      BoxIcon icon = BoxIcon::warning);

// A Yes/No box captioned "[Zelk] " + title; true when the answer is Yes.
bool ask_yes_no(HWND owner, const std::wstring& title, const std::wstring& text,
                BoxIcon icon = BoxIcon::question);

// A box offering a choice among buttons, and a check box when its text is given.
struct ChoiceBoxRequest {
    HWND owner = nullptr;
    // Complete, as above.
    std::wstring caption;
    std::wstring text;
    std::vector<std::wstring> buttons;
    std::wstring check_box;
};
struct ChoiceBoxAnswer {
    // The index of the button chosen; -1 when the box was closed without one.
    int button = -1;
    bool checked = false;
};

// Replaces how choice boxes are shown, as set_message_box_handler does. In an
// unattended run the request goes to standard error and is answered -1.
using ChoiceBoxHandler = std::function<ChoiceBoxAnswer(const ChoiceBoxRequest&)>;
ChoiceBoxHandler set_choice_box_handler(ChoiceBoxHandler handler);

// A choice box captioned "[Zelk] " + title.
ChoiceBoxAnswer ask_choice(HWND owner, const std::wstring& title, const std::wstring& text,
                           const std::vector<std::wstring>& buttons, const std::wstring& check_box = {});

} // namespace zelk::ui
