#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "settings/column_catalogue.h"
#include "settings/favorites.h"
#include "settings/general_settings.h"
#include "settings/pictures_to_icon_info.h"
#include "settings/presentation_parameters.h"
#include "settings/priority_groups.h"
#include "settings/views_pictures_manager.h"

namespace zelk {

// A view as stored: columns by id, resolved against the column catalogue only when
// the views are converted back.
struct SerializablePresentationParameters {
    // Absent when the stored view has no column list at all.
    std::optional<std::vector<ColumnId>> columns;
    std::optional<ColumnId> sort_column;
    bool ascending_column_sorting = true;
    bool group_directories_first = true;
    bool sort_by_groups = false;
    bool show_hidden_files = false;
    unsigned icon_size = min_icon_size;
    std::wstring name;
    std::optional<ViewPictureId> picture;

    static SerializablePresentationParameters from_std(const PresentationParameters& view);

    bool operator==(const SerializablePresentationParameters&) const = default;
};

struct SerializablePresentationParametersList {
    // Absent when the stored list is missing.
    std::optional<std::vector<SerializablePresentationParameters>> views;
    std::uint64_t default_index = 0;

    static SerializablePresentationParametersList from_std(const PresentationParametersList& list);

    // Nothing when the list is missing or empty, the default index is not below the
    // number of views, a view has no column list, a column or sort column id is not in
    // the catalogue, or a picture id is not among the view pictures.
    std::optional<PresentationParametersList> to_std(const IColumnCatalogue& columns,
                                                     const ViewsPicturesManager& pictures) const;

    bool operator==(const SerializablePresentationParametersList&) const = default;
};

// Everything a whole-settings file holds. Each part is absent when the file lacks it.
struct SerializableAllSettings {
    std::optional<GeneralSettings> general;
    std::optional<Favorites> favorites;
    std::optional<StartupDirectories> startup;
    std::optional<PicturesToIconInfo> pictures_icons;
    std::optional<PriorityGroups> file_groups;
    std::optional<ViewsPicturesManager> views_pictures;
    std::optional<SerializablePresentationParametersList> views;

    bool has_all_parts() const;

    bool operator==(const SerializableAllSettings&) const = default;

    // Precondition: has_all_parts() (a violation reports and throws like a failed
    // conversion). Throws ZelkException(views_do_not_convert) when the views do not
    // convert against the catalogue and `pictures`, the file's own view pictures.
    PresentationParametersList to_std_presentation_parameters_list(const IColumnCatalogue& columns,
                                                                   const ViewsPicturesManager& pictures) const;
};

} // namespace zelk
