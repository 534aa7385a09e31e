#pragma once

// Lives on the UI thread.

#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/absolute_path.h"
#include "settings/column_catalogue.h"
#include "settings/favorites.h"
#include "settings/general_settings.h"
#include "settings/pictures_to_icon_info.h"
#include "settings/presentation_parameters.h"
#include "settings/priority_groups.h"
#include "settings/settings_folders.h"
#include "settings/views_pictures_manager.h"
#include "settings/xml_io_error_reporter.h"

namespace zelk {

// Owner of all settings. Loads every source when built and rewrites all per-user
// files after each change; writes nothing when destroyed.
class CustomSettings {
public:
    // Loads, in this order: the built-in defaults; the program folder's default files
    // (read and format errors go to `reporter`; a missing file is skipped); the
    // per-user files (a file that fails is skipped silently); on a first run (no
    // per-user file at all) the program folder's whole-settings file, a failure to read
    // it ignored, a failure to write the per-user files reported once to `reporter` (the
    // settings still apply); then the command line's name=value words, which override
    // general settings for this run only. `columns` must outlive this object.
    CustomSettings(std::wstring_view command_line, int show_command, const XML_IO_ErrorReporter& reporter,
                   const IColumnCatalogue& columns, SettingsFolders folders);
    // The same with the folders of this program and user.
    CustomSettings(std::wstring_view command_line, int show_command, const XML_IO_ErrorReporter& reporter,
                   const IColumnCatalogue& columns);

    CustomSettings(const CustomSettings&) = delete;
    CustomSettings& operator=(const CustomSettings&) = delete;

    // Show maximised gives maximized, show minimised without activation gives
    // minimized, anything else normal.
    StartState get_start_state() const noexcept { return start_state_; }
    bool is_first_run() const noexcept { return first_run_; }
    const SettingsFolders& get_folders() const noexcept { return folders_; }

    // With this run's command-line overrides applied.
    GeneralSettings get_general_settings() const;
    Favorites get_favorites() const { return favorites_; }
    StartupDirectories get_startup_directories() const { return startup_; }
    PicturesToIconInfo get_pictures_icons_info() const { return pictures_icons_; }
    PriorityGroups get_file_groups() const { return file_groups_; }
    ViewsPicturesManager get_views_pictures() const { return views_pictures_; }
    // Shares the view objects with the stored list.
    PresentationParametersList get_views() const { return views_; }

    // Each replaces one record and then rewrites all per-user files (throws
    // SystemError when a file cannot be written). Storing general settings ends the
    // command line's overrides.
    void set_general_settings(const GeneralSettings& settings);
    void set_favorites(Favorites favorites);
    void set_startup_directories(StartupDirectories directories);
    void set_pictures_icons_info(PicturesToIconInfo pictures);
    void set_file_groups(PriorityGroups groups);
    void set_views(PresentationParametersList views, ViewsPicturesManager pictures);

    // Reads a whole-settings file and replaces every setting with it, then rewrites
    // all per-user files. All or nothing: a file that cannot be read, is malformed,
    // lacks a part (SettingsFormatError) or holds views that do not convert
    // (ZelkException) throws before anything is replaced or written.
    void load_all_settings(const AbsolutePath& file);

    // The warning text of a failed load_all_settings of `file`: the file or folder that
    // failed, " - ", the failure's message.
    static std::wstring load_failure_text(const std::wstring& file, std::exception_ptr failure);

    // Names of the per-user files in the user folder.
    static const std::vector<std::wstring>& user_file_names();

private:
    void load_program_defaults(const XML_IO_ErrorReporter& reporter);
    void load_user_files();
    // Whether the files are written before the settings are replaced (a failed write
    // changes nothing) or after (the settings apply even when they cannot be written).
    enum class Store { before_replacing, after_replacing };
    void load_whole_settings(const std::wstring& file, Store order);
    void apply_command_line(std::wstring_view command_line);
    void store_all() const;
    // All seven files or none (write_files_replacing).
    void store(const GeneralSettings& general, const Favorites& favorites, const StartupDirectories& startup,
               const PicturesToIconInfo& pictures_icons, const PriorityGroups& file_groups,
               const ViewsPicturesManager& views_pictures, const PresentationParametersList& views) const;

    const IColumnCatalogue& columns_;
    SettingsFolders folders_;
    StartState start_state_ = StartState::normal;
    bool first_run_ = false;

    GeneralSettings general_;
    // name=value words of the command line, applied over general_ when read.
    std::vector<std::pair<std::wstring, std::wstring>> overrides_;
    Favorites favorites_;
    StartupDirectories startup_;
    PicturesToIconInfo pictures_icons_;
    PriorityGroups file_groups_;
    ViewsPicturesManager views_pictures_;
    PresentationParametersList views_ = PresentationParametersList::built_in();
};

} // namespace zelk
