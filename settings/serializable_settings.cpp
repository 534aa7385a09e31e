#include "settings/serializable_settings.h"

#include "core/contract.h"
#include "settings/zelk_exception.h"

namespace zelk {

SerializablePresentationParameters SerializablePresentationParameters::from_std(const PresentationParameters& view) {
    SerializablePresentationParameters stored;
    stored.columns = view.columns;
    stored.sort_column = view.sort_column;
    stored.ascending_column_sorting = view.ascending_column_sorting;
    stored.group_directories_first = view.group_directories_first;
    stored.sort_by_groups = view.sort_by_groups;
    stored.show_hidden_files = view.show_hidden_files;
    stored.icon_size = view.icon_size;
    stored.name = view.name;
    stored.picture = view.picture;
    return stored;
}

SerializablePresentationParametersList
SerializablePresentationParametersList::from_std(const PresentationParametersList& list) {
    SerializablePresentationParametersList stored;
    stored.views.emplace();
    for (const auto& view : list.get_views())
        stored.views->push_back(SerializablePresentationParameters::from_std(*view));
    stored.default_index = list.get_default_index();
    return stored;
}

std::optional<PresentationParametersList>
SerializablePresentationParametersList::to_std(const IColumnCatalogue& columns,
                                               const ViewsPicturesManager& pictures) const {
    if (!views || views->empty() || default_index >= views->size())
        return std::nullopt;
    std::vector<PresentationParameters> result;
    result.reserve(views->size());
    for (const auto& stored : *views) {
        if (!stored.columns)
            return std::nullopt;
        PresentationParameters view;
        for (ColumnId id : *stored.columns) {
            if (!columns.is_valid(id))
                return std::nullopt;
            view.columns.push_back(id);
        }
        if (stored.sort_column && !columns.is_valid(*stored.sort_column))
            return std::nullopt;
        if (stored.picture && !pictures.has_picture(*stored.picture))
            return std::nullopt;
        view.sort_column = stored.sort_column;
        view.ascending_column_sorting = stored.ascending_column_sorting;
        view.group_directories_first = stored.group_directories_first;
        view.sort_by_groups = stored.sort_by_groups;
        view.show_hidden_files = stored.show_hidden_files;
        view.icon_size = stored.icon_size;
        view.name = stored.name;
        view.picture = stored.picture;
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
    if (!ZELK_PRECONDITION(has_all_parts()))
        throw ZelkException(ZelkException::views_do_not_convert);
    auto list = views->to_std(columns, pictures);
    if (!list)
        throw ZelkException(ZelkException::views_do_not_convert);
    return std::move(*list);
}

} // namespace zelk
