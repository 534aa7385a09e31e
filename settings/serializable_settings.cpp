/*
 * Converts views between the runtime list and its stored form. from_std copies every view and the
 * default index. to_std first checks that the parts are present, the index is in range, and every
 * column, sort column and picture is known; it returns nothing at the first failure, so the list
 * constructor's precondition holds. SerializableAllSettings turns an empty result into a
 * ZelkException.
 */
#include "settings/serializable_settings.h"

#include "core/contract.h"
#include "settings/zelk_exception.h"

namespace zelk {

namespace {

// Everything a view and its stored form share but the column list.
template <typename From, typename To>
void copy_view_fields(const From& from, To& to) {
    // Works in both directions because both types name these fields alike; columns are left out
    // because the stored list is optional and is checked on its own.
    to.sort_column = from.sort_column;
    to.ascending_column_sorting = from.ascending_column_sorting;
    to.group_directories_first = from.group_directories_first;
    to.sort_by_groups = from.sort_by_groups;
    to.show_hidden_files = from.show_hidden_files;
    to.icon_size = from.icon_size;
    to.name = from.name;
    to.picture = from.picture;
}

} // namespace

SerializablePresentationParameters SerializablePresentationParameters::from_std(const PresentationParameters& view) {
    SerializablePresentationParameters stored;
    stored.columns = view.columns;
    copy_view_fields(view, stored);
    return stored;
}

SerializablePresentationParametersList
SerializablePresentationParametersList::from_std(const PresentationParametersList& list) {
    SerializablePresentationParametersList stored;
    // Made present before the loop, so even a list converted with no views has its views part.
    stored.views.emplace();
    for (const auto& view : list.get_views())
        stored.views->push_back(SerializablePresentationParameters::from_std(*view));
    stored.default_index = list.get_default_index();
    return stored;
}

std::optional<PresentationParametersList>
SerializablePresentationParametersList::to_std(const IColumnCatalogue& columns,
                                               const ViewsPicturesManager& pictures) const {
    // An absent list, an empty one, or a default index past the end, such as 2 with two views,
    // gives no result.
    if (!views || views->empty() || default_index >= views->size())
        return std::nullopt;
    std::vector<PresentationParameters> result;
    result.reserve(views->size());
    for (const auto& stored : *views) {
        if (!stored.columns)
            return std::nullopt;
        PresentationParameters view;
        for (ColumnId id : *stored.columns) {
            // One unknown id rejects the whole list rather than dropping that column.
            if (!columns.is_valid(id))
                return std::nullopt;
            view.columns.push_back(id);
        }
        if (stored.sort_column && !columns.is_valid(*stored.sort_column))
            return std::nullopt;
        if (stored.picture && !pictures.has_picture(*stored.picture))
            return std::nullopt;
        copy_view_fields(stored, view);
        result.push_back(std::move(view));
    }
    return PresentationParametersList(std::move(result), static_cast<std::size_t>(default_index));
}

bool SerializableAllSettings::has_all_parts() const {
    return general && favorites && startup && pictures_icons && file_groups && views_pictures && views;
}

PresentationParametersList
SerializableAllSettings::to_std_presentation_parameters_list(const IColumnCatalogue& columns,
                                                             const ViewsPicturesManager& pictures) const {
    // A missing part is reported by the precondition and then throws the same exception as a
    // failed conversion.
    if (!ZELK_PRECONDITION(has_all_parts()))
        throw ZelkException(ZelkException::views_do_not_convert);
    auto list = views->to_std(columns, pictures);
    if (!list)
        throw ZelkException(ZelkException::views_do_not_convert);
    return std::move(*list);
}

} // namespace zelk
