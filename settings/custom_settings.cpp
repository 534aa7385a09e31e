/*
 * Holds the program's seven settings parts and keeps them on disk. The constructor layers its
 * sources in order: defaults from the program's settings folder, then the per-user files, then,
 * when no user file exists, the whole-settings file, which is also written out. Command-line
 * name=value words are kept as overrides laid over the general settings each time they are read.
 * Each setter replaces one part and rewrites all seven user files through store.
 */
#include "settings/custom_settings.h"

#include <windows.h>

#include <exception>
#include <optional>

#include "core/string_helper.h"
#include "settings/command_line_parameters.h"
#include "settings/serializable_settings.h"
#include "settings/settings_file.h"
#include "settings/settings_xml.h"
#include "settings/zelk_exception.h"

namespace zelk {

namespace {

// Per-user files.
const std::wstring general_file = L"GeneralSettings.xml";
const std::wstring favorites_file = L"Favorites.xml";
const std::wstring startup_file = L"Startup.xml";
const std::wstring pictures_icons_file = L"PicturesIcons.xml";
const std::wstring file_groups_file = L"FileGroups.xml";
const std::wstring views_pictures_file = L"ViewsIcons.xml";
const std::wstring views_file = L"Views.xml";

// Defaults in the program folder's "settings" folder.
const std::wstring default_general_file = L"settings.xml";
const std::wstring default_favorites_file = L"favorites.xml";
const std::wstring default_startup_file = L"startup.xml";
const std::wstring default_file_groups_file = L"sorting groups.xml";
const std::wstring default_pictures_icons_file = L"picture icons.xml";
const std::wstring default_views_pictures_file = L"view pictures.xml";
const std::wstring default_views_file = L"views.xml";
const std::wstring default_whole_settings_file = L"settings.zlks";

// Maximized and minimized-without-activation show commands pick those states; every other command
// starts normal.
StartState start_state_of(int show_command) {
    if (show_command == SW_SHOWMAXIMIZED)
        return StartState::maximized;
    if (show_command == SW_SHOWMINNOACTIVE)
        return StartState::minimized;
    return StartState::normal;
}

// Reads one document with its reader; nothing when the file fails in any way.
template <typename Read>
auto try_read(const std::wstring& path, std::size_t max_bytes, Read read)
    -> std::optional<decltype(read(std::string_view()))> {
    // Any std::exception from reading or parsing becomes nothing; other exception types still
    // propagate.
    try {
        return read(read_settings_file(path, max_bytes));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

const std::vector<std::wstring>& CustomSettings::user_file_names() {
    static const std::vector<std::wstring> names{general_file,        favorites_file,      startup_file,
                                                 pictures_icons_file, file_groups_file, views_pictures_file,
                                                 views_file};
    return names;
}

CustomSettings::CustomSettings(std::wstring_view command_line, int show_command,
                               const XML_IO_ErrorReporter& reporter, const IColumnCatalogue& columns)
    : CustomSettings(command_line, show_command, reporter, columns, SettingsFolders::for_this_program()) {}

// Later steps overwrite earlier ones: user files replace defaults part by part, and the command
// line is applied last.
CustomSettings::CustomSettings(std::wstring_view command_line, int show_command,
                               const XML_IO_ErrorReporter& reporter, const IColumnCatalogue& columns,
                               SettingsFolders folders)
    : columns_(columns), folders_(std::move(folders)), start_state_(start_state_of(show_command)) {
    load_program_defaults(reporter);
    load_user_files();
    // The whole file replaces every part and is then stored, so the defaults stay only when it
    // fails before anything is replaced.
    if (first_run_) {
        try {
            load_whole_settings(join_path(folders_.program_settings, default_whole_settings_file),
                                Store::after_replacing);
        } catch (const SettingsWriteError& e) {
            // Applied all the same; this run's changes cannot be kept either, so say why once.
            reporter.report(e.path(), L"Settings cannot be saved: " + e.message());
        } catch (...) {
            // A first run goes on with the defaults already read.
        }
    }
    apply_command_line(command_line);
}

void CustomSettings::load_program_defaults(const XML_IO_ErrorReporter& reporter) {
    // A missing default file is skipped without a word; one that fails to read or parse is
    // reported and leaves its part unchanged.
    auto load = [&](const std::wstring& name, auto read, auto& target) {
        const auto path = join_path(folders_.program_settings, name);
        if (!file_exists(path))
            return;
        try {
            target = read(read_settings_file(path, max_settings_document_bytes));
        } catch (...) {
            reporter.report(path, describe_exception(std::current_exception()));
        }
    };
    load(default_general_file, general_settings_from_xml, general_);
    load(default_favorites_file, favorites_from_xml, favorites_);
    load(default_startup_file, startup_from_xml, startup_);
    load(default_file_groups_file, file_groups_from_xml, file_groups_);
    load(default_pictures_icons_file, pictures_icons_from_xml, pictures_icons_);
    // The views name their pictures: both are taken, or neither.
    std::optional<ViewsPicturesManager> pictures;
    std::optional<PresentationParametersList> views;
    load(default_views_pictures_file, views_pictures_from_xml, pictures);
    // The views are converted against the default pictures, or against an empty manager when those
    // failed; a conversion failure throws, so the views count as failed and are reported.
    load(default_views_file, [&](std::string_view xml) {
        auto converted = views_from_xml(xml).to_std(columns_, pictures.value_or(ViewsPicturesManager()));
        if (!converted)
            throw ZelkException(ZelkException::views_do_not_convert);
        return converted;
    }, views);
    // Default pictures loaded without views are dropped, keeping the current views and pictures
    // matched.
    if (views) {
        views_ = std::move(*views);
        views_pictures_ = std::move(pictures).value_or(ViewsPicturesManager());
    }
}

void CustomSettings::load_user_files() {
    // A write cut off by a crash may have left a file's backup in its place.
    const auto user_file = [&](const std::wstring& name) {
        return readable_settings_path(join_path(folders_.user, name));
    };
    // Any one of the seven user files existing ends the first run, each checked at the path
    // readable_settings_path gives.
    first_run_ = true;
    for (const auto& name : user_file_names()) {
        if (file_exists(user_file(name)))
            first_run_ = false;
    }
    if (first_run_)
        return;
    // Unlike the defaults, user-file failures are silent and leave that part at its default value.
    auto load = [&](const std::wstring& name, auto read, auto& target, std::size_t max_bytes) {
        if (auto value = try_read(user_file(name), max_bytes, read))
            target = std::move(*value);
    };
    load(general_file, general_settings_from_xml, general_, max_settings_document_bytes);
    load(favorites_file, favorites_from_xml, favorites_, max_settings_document_bytes);
    load(startup_file, startup_from_xml, startup_, max_settings_document_bytes);
    load(pictures_icons_file, pictures_icons_from_xml, pictures_icons_, max_settings_document_bytes);
    load(file_groups_file, file_groups_from_xml, file_groups_, max_settings_document_bytes);
    // The views name their pictures, so both come from the user or neither.
    auto pictures = try_read(user_file(views_pictures_file), max_pictures_document_bytes, views_pictures_from_xml)
                        .value_or(ViewsPicturesManager());
    // The views are read under the settings limit but their pictures under
    // max_pictures_document_bytes. Views that fail to read or convert leave the default views and
    // pictures in place, and the user pictures go unused.
    if (auto stored = try_read(user_file(views_file), max_settings_document_bytes, views_from_xml)) {
        if (auto views = stored->to_std(columns_, pictures)) {
            views_ = std::move(*views);
            views_pictures_ = std::move(pictures);
        }
    }
}

void CustomSettings::apply_command_line(std::wstring_view command_line) {
    auto words = split_command_line(command_line);
    if (!words)
        return;
    for (std::size_t i = 1; i < words->size(); ++i) {
        const auto& word = (*words)[i];
        // Only the first = splits: "a=b=c" gives the name "a" and the value "b=c".
        auto equals = word.find(L'=');
        if (equals == std::wstring::npos)
            continue;
        auto name = word.substr(0, equals);
        auto value = word.substr(equals + 1);
        // Words that name no setting or give a bad value are ignored.
        GeneralSettings probe;
        // Tried on a throwaway copy, so a bad word never touches general_; accepted words are kept
        // in command-line order.
        if (set_general_setting(probe, name, value))
            overrides_.emplace_back(std::move(name), std::move(value));
    }
}

GeneralSettings CustomSettings::get_general_settings() const {
    GeneralSettings settings = general_;
    // Applied in order on a copy, so a later word for the same setting wins, and general_ itself
    // holds only what is stored.
    for (const auto& [name, value] : overrides_)
        set_general_setting(settings, name, value);
    return settings;
}

void CustomSettings::set_general_settings(const GeneralSettings& settings) {
    general_ = settings;
    // Settings given explicitly end the command-line overrides, so the stored values are what
    // later reads return.
    overrides_.clear();
    store_all();
}

void CustomSettings::set_favorites(Favorites favorites) {
    favorites_ = std::move(favorites);
    store_all();
}

void CustomSettings::set_startup_directories(StartupDirectories directories) {
    startup_ = std::move(directories);
    store_all();
}

void CustomSettings::set_pictures_icons_info(PicturesToIconInfo pictures) {
    pictures_icons_ = std::move(pictures);
    store_all();
}

void CustomSettings::set_file_groups(PriorityGroups groups) {
    file_groups_ = std::move(groups);
    store_all();
}

void CustomSettings::set_views(PresentationParametersList views, ViewsPicturesManager pictures) {
    views_ = std::move(views);
    views_pictures_ = std::move(pictures);
    store_all();
}

void CustomSettings::load_all_settings(const AbsolutePath& file) {
    load_whole_settings(file.get_path(), Store::before_replacing);
}

void CustomSettings::load_whole_settings(const std::wstring& file, Store order) {
    // Read under the pictures' byte limit, as the whole file carries the pictures too.
    auto all = all_settings_from_xml(read_settings_file(file, max_pictures_document_bytes));
    if (!all.has_all_parts())
        throw SettingsFormatError("The settings file does not hold all seven parts.");
    // Pictures first, then the views that name them; only then is anything replaced.
    ViewsPicturesManager pictures = std::move(*all.views_pictures);
    PresentationParametersList views = all.to_std_presentation_parameters_list(columns_, pictures);

    // Written before anything is replaced: a failed write leaves memory and disk as they were.
    if (order == Store::before_replacing)
        store(*all.general, *all.favorites, *all.startup, *all.pictures_icons, *all.file_groups, pictures, views);
    // From here the parts are moved in; with Store::after_replacing, a failed write in store_all
    // comes after they are already in place.
    general_ = std::move(*all.general);
    overrides_.clear();
    favorites_ = std::move(*all.favorites);
    startup_ = std::move(*all.startup);
    pictures_icons_ = std::move(*all.pictures_icons);
    file_groups_ = std::move(*all.file_groups);
    views_pictures_ = std::move(pictures);
    views_ = std::move(views);
    if (order == Store::after_replacing)
        store_all();
}

// A write failure names the file that was being written, not the one read, as e.path() with its
// message; any other failure is described against the file read.
std::wstring CustomSettings::load_failure_text(const std::wstring& file, std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const SettingsWriteError& e) {
        return e.path() + L" - " + e.message();
    } catch (...) {
    }
    return file + L" - " + describe_exception(failure);
}

void CustomSettings::store_all() const {
    store(general_, favorites_, startup_, pictures_icons_, file_groups_, views_pictures_, views_);
}

void CustomSettings::store(const GeneralSettings& general, const Favorites& favorites,
                           const StartupDirectories& startup, const PicturesToIconInfo& pictures_icons,
                           const PriorityGroups& file_groups, const ViewsPicturesManager& views_pictures,
                           const PresentationParametersList& views) const {
    // Creates the user folder first, as on a first run it may not exist yet.
    ensure_folder(folders_.user);
    const auto file = [&](const std::wstring& name, std::string xml) {
        return std::pair{join_path(folders_.user, name), std::move(xml)};
    };
    // All seven documents are serialized before write_files_replacing is called, so a serializer
    // failure writes nothing.
    write_files_replacing({
        file(general_file, general_settings_to_xml(general)),
        file(favorites_file, favorites_to_xml(favorites)),
        file(startup_file, startup_to_xml(startup)),
        file(pictures_icons_file, pictures_icons_to_xml(pictures_icons)),
        file(file_groups_file, file_groups_to_xml(file_groups)),
        file(views_pictures_file, views_pictures_to_xml(views_pictures)),
        file(views_file, views_to_xml(SerializablePresentationParametersList::from_std(views))),
    });
}

} // namespace zelk
