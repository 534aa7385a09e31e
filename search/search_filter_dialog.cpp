/*
 * Builds one filter condition from three combo boxes (keyword, operator, value) and passes it to
 * one of two append callbacks, one for the "and" button and one for the "or" button. A change of
 * keyword refills the operator and value lists. The "and" button is the default button and "close"
 * cancels. Each successful append shows the text that was appended in a tooltip. A blank value
 * shows a warning instead and calls neither callback.
 */
#include "search/search_filter_dialog.h"

#include <boost/algorithm/string/trim.hpp>

#include "core/ui_strings.h"
#include "filesystem/file_attributes_names.h"
#include "toolkit/tooltip_helper.h"

namespace zelk {

SearchFilterDialog::SearchFilterDialog(Append append_and, Append append_or, const UIStrings& strings, HWND owner)
    : ui::Form(UIStrings::make_title(strings.add_filter()), SIZE{430, 80}, owner),
      strings_(strings),
      append_and_(std::move(append_and)),
      append_or_(std::move(append_or)),
      keyword_(*this, RECT{10, 10, 130, 32}),
      operator_(*this, RECT{136, 10, 196, 32}),
      value_(*this, RECT{202, 10, 420, 32}),
      and_(*this, strings.filter_and(), RECT{150, 46, 230, 70}),
      or_(*this, strings.filter_or(), RECT{240, 46, 320, 70}),
      close_(*this, strings.close(), RECT{330, 46, 420, 70}) {
    keyword_.set_items({strings.size(), strings.attributes(), strings.modified(), strings.accessed(), strings.created()});
    keyword_.on_text_changed = [this] { keyword_changed(); };
    keyword_.select_item(0);
    and_.on_click = [this] { append(append_and_); };
    or_.on_click = [this] { append(append_or_); };
    close_.on_click = [this] { set_dialog_result(ui::DialogResult::cancel); };
    set_default_button(&and_);
    set_cancel_button(&close_);
    ::SetFocus(value_.handle());
}

SearchFilterDialog::~SearchFilterDialog() = default;

void SearchFilterDialog::keyword_changed() {
    // The operators and the offered values follow the keyword's kind.
    const std::wstring keyword = boost::algorithm::trim_copy(keyword_.text());
    // The keyword is compared after trimming, so adding or removing blanks around the same keyword
    // does not refill the lists or wipe a value already typed.
    if (keyword == keyword_shown_)
        return;
    keyword_shown_ = keyword;
    if (keyword == strings_.attributes()) {
        operator_.set_items({L"=", L"!="});
        std::vector<std::wstring> names;
        const FileAttributesNames attribute_names(strings_);
        for (const auto& [bit, name] : attribute_names.pairs())
            names.push_back(name);
        value_.set_items(names);
    } else if (keyword == strings_.size()) {
        operator_.set_items({L">", L"<"});
        value_.set_items({L"0", L"100 " + strings_.KB(), L"10 " + strings_.MB(), L"1 " + strings_.GB()});
    } else {
        operator_.set_items({L">", L"<"});
        value_.set_items({strings_.today(), strings_.yesterday()});
    }
    operator_.select_item(0);
    // The value is emptied after each refill, so a value offered for the previous kind (such as
    // "10 MB") is not kept under a date or attribute keyword.
    value_.set_text(L"");
}

std::wstring SearchFilterDialog::condition() const {
    return boost::algorithm::trim_copy(keyword_.text()) + L" " + boost::algorithm::trim_copy(operator_.text()) + L" " +
           boost::algorithm::trim_copy(value_.text());
}

void SearchFilterDialog::append(const Append& append) {
    // A value that is empty or only blanks is refused here, before any callback runs.
    if (boost::algorithm::trim_copy(value_.text()).empty()) {
        ui::ToolTipHelper::show_warning_tooltip(strings_.invalid_filter_expression(), value_);
        return;
    }
    if (!append)
        return;
    // The callback's return value is shown, not the bare condition, because the callback may add
    // the connector (for example " & Size > 0").
    const std::wstring appended = append(condition());
    ui::ToolTipHelper::show_info_tooltip_at_top(appended, L" ", *this);
}

} // namespace zelk
