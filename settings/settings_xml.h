#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "settings/serializable_settings.h"

namespace zelk {

// A settings document that does not follow the fixed format: malformed XML, an
// unknown or repeated element, a value out of range, or a size over the limits.
// what() is an English text in UTF-8.
class SettingsFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The check every reader makes before it builds anything: refuses, at the first
// element that breaks it, a document outside the format's shape (size, nesting, the
// elements each element may hold and how many). Throws SettingsFormatError.
void check_settings_document(std::string_view xml, std::size_t max_bytes);

// Size limits of one document, checked before it is parsed.
inline constexpr std::size_t max_settings_document_bytes = 1024 * 1024;
// Documents that can hold view pictures: the view pictures and whole settings.
inline constexpr std::size_t max_pictures_document_bytes = 64 * 1024 * 1024;

// Each reader takes a whole UTF-8 document of one record as FORMAT.md describes it
// and throws SettingsFormatError when it does not follow the format. Each writer
// gives a document its reader accepts back.
GeneralSettings general_settings_from_xml(std::string_view xml);
std::string general_settings_to_xml(const GeneralSettings& settings);

Favorites favorites_from_xml(std::string_view xml);
std::string favorites_to_xml(const Favorites& favorites);

StartupDirectories startup_from_xml(std::string_view xml);
std::string startup_to_xml(const StartupDirectories& directories);

PicturesToIconInfo pictures_icons_from_xml(std::string_view xml);
std::string pictures_icons_to_xml(const PicturesToIconInfo& pictures);

PriorityGroups file_groups_from_xml(std::string_view xml);
std::string file_groups_to_xml(const PriorityGroups& groups);

ViewsPicturesManager views_pictures_from_xml(std::string_view xml);
std::string views_pictures_to_xml(const ViewsPicturesManager& pictures);

SerializablePresentationParametersList views_from_xml(std::string_view xml);
std::string views_to_xml(const SerializablePresentationParametersList& views);

// A whole-settings file. Parts it lacks stay absent here; the loader refuses them.
SerializableAllSettings all_settings_from_xml(std::string_view xml);
std::string all_settings_to_xml(const SerializableAllSettings& settings);

} // namespace zelk
