/*
 * Builds the shared list of file-list views. The constructor wraps each given view in its own
 * shared_ptr and keeps the default index, substituting the single built-in view when its
 * precondition fails; equality compares the views by value.
 */
#include "settings/presentation_parameters.h"

#include "core/contract.h"

namespace zelk {

namespace {

// Modified (with today/yesterday words) and size.
constexpr ColumnId built_in_modified_column = 1000;
constexpr ColumnId built_in_size_column = 2001;

// One view named "Default" with the two columns; every other field keeps its member default.
std::vector<PresentationParameters> built_in_views() {
    PresentationParameters view;
    view.columns = {built_in_modified_column, built_in_size_column};
    view.name = L"Default";
    return {view};
}

} // namespace

bool is_valid_icon_size(unsigned size) noexcept {
    return size >= min_icon_size && size <= max_icon_size && size % icon_size_step == 0;
}

PresentationParametersList::PresentationParametersList(std::vector<PresentationParameters> views,
                                                       std::size_t default_index) {
    // On a violation both arguments are replaced together, so default_index always names an
    // existing view.
    if (!ZELK_PRECONDITION(!views.empty() && default_index < views.size())) {
        views = built_in_views();
        default_index = 0;
    }
    views_.reserve(views.size());
    for (auto& view : views)
        views_.push_back(std::make_shared<PresentationParameters>(std::move(view)));
    default_index_ = default_index;
}

PresentationParametersList PresentationParametersList::built_in() {
    return PresentationParametersList(built_in_views(), 0);
}

bool PresentationParametersList::operator==(const PresentationParametersList& other) const {
    if (default_index_ != other.default_index_ || views_.size() != other.views_.size())
        return false;
    for (std::size_t i = 0; i < views_.size(); ++i) {
        // Compares the pointed-to views, so lists holding separate but equal view objects are
        // equal.
        if (!(*views_[i] == *other.views_[i]))
            return false;
    }
    return true;
}

} // namespace zelk
