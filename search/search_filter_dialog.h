#pragma once

// Lives on the UI thread.

#include <functional>
#include <string>

#include "navigation/dialog_controls.h"
#include "toolkit/button.h"
#include "toolkit/form.h"

namespace zelk {

class UIStrings;

// Builds conditions of the filter language (a keyword, an operator and a value) and
// appends them to the search window's filter with "and" or "or". Each append shows
// the text that was appended.
class SearchFilterDialog final : public ui::Form {
public:
    // Appends a condition; returns the text it appended.
    using Append = std::function<std::wstring(const std::wstring& condition)>;

    SearchFilterDialog(Append append_and, Append append_or, const UIStrings& strings, HWND owner = nullptr);
    ~SearchFilterDialog() override;

    // The condition the fields make now: keyword, operator and value joined by blanks.
    std::wstring condition() const;

    // The controls, for tests.
    ui::ComboBox& keyword_box() { return keyword_; }
    ui::ComboBox& operator_box() { return operator_; }
    ui::ComboBox& value_box() { return value_; }
    ui::Button& and_button() { return and_; }
    ui::Button& or_button() { return or_; }
    ui::Button& close_button() { return close_; }

private:
    void keyword_changed();
    void append(const Append& append);

    const UIStrings& strings_;
    Append append_and_;
    Append append_or_;
    std::wstring keyword_shown_;
    ui::ComboBox keyword_;
    ui::ComboBox operator_;
    ui::ComboBox value_;
    ui::Button and_;
    ui::Button or_;
    ui::Button close_;
};

} // namespace zelk
