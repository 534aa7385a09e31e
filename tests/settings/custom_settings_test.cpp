/*
 * Tests how CustomSettings loads and stores settings, on a temporary folder tree with a
 * program-settings folder and a per-user folder. The fixture builds each CustomSettings from a
 * command line, a show command, a reporter, a column catalogue and those folders. The reporter's
 * messages go into a vector rather than message boxes, so tests can check both their count and
 * their wording. The tests cover the order in which sources override each other and a first run
 * that takes the whole-settings file. They also cover replacing user files through temporary and
 * backup files, and loads that fail and must leave memory and disk unchanged. The file ends with
 * tests of the reporter, the settings-file helpers and command-line path parsing.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <map>

#include "core/string_helper.h"
#include "core/system_error.h"
#include "settings/command_line_parameters.h"
#include "settings/custom_settings.h"
#include "settings/settings_file.h"
#include "settings/settings_xml.h"
#include "settings/zelk_exception.h"
#include "tests/settings/temporary_folder.h"
#include "toolkit/message_box.h"

namespace zelk {
namespace {

using testing::exists;
using testing::read_file;
using testing::TemporaryFolder;
using testing::write_file;

// One reporter call, kept whole so that tests can check both the caption and the exact text.
struct Report {
    std::wstring caption;
    std::wstring text;
};

class CustomSettingsTest : public ::testing::Test {
protected:
    // Only the program-settings folder is created here; the user folder is left absent so tests
    // can tell whether anything created it.
    CustomSettingsTest() {
        folders_.program_settings = root_.file(L"settings");
        folders_.user = root_.file(L"user");
        ::CreateDirectoryW(folders_.program_settings.c_str(), nullptr);
    }

    // The default command line names only the program, so no general setting is overridden, and
    // SW_SHOWNORMAL gives the normal start state.
    std::unique_ptr<CustomSettings> make(std::wstring_view command_line = L"zelk.exe", int show = SW_SHOWNORMAL) {
        return std::make_unique<CustomSettings>(command_line, show, reporter_, columns_, folders_);
    }

    void write_default(std::wstring_view name, std::string_view xml) {
        write_file(testing_path(folders_.program_settings, name), xml);
    }
    // The user folder is created on demand because the fixture leaves it absent; the result of the
    // call is ignored, so an existing folder does no harm.
    void write_user(std::wstring_view name, std::string_view xml) {
        ::CreateDirectoryW(folders_.user.c_str(), nullptr);
        write_file(testing_path(folders_.user, name), xml);
    }
    std::wstring user_file(std::wstring_view name) const { return testing_path(folders_.user, name); }

    // Every per-user file's bytes, by name; absent files are left out.
    std::map<std::wstring, std::string> user_files() const {
        std::map<std::wstring, std::string> files;
        // Comparing two of these maps checks byte for byte that an operation left every user file
        // as it was.
        for (const auto& name : CustomSettings::user_file_names()) {
            if (exists(user_file(name)))
                files[name] = read_file(user_file(name));
        }
        return files;
    }

    // Only "<name>.tmp" beside a known user file name counts; other stray files in the folder are
    // not looked at.
    bool temporary_files_left() const {
        for (const auto& name : CustomSettings::user_file_names()) {
            if (exists(user_file(name + L".tmp")))
                return true;
        }
        return false;
    }

    // Joins with a single backslash, so the folder must be given without a trailing separator.
    static std::wstring testing_path(const std::wstring& folder, std::wstring_view name) {
        return folder + L"\\" + std::wstring(name);
    }

    TemporaryFolder root_;
    SettingsFolders folders_;
    std::vector<Report> reports_;
    // Declared after reports_, so the vector already exists when this lambda is built; the lambda
    // appends each call in order.
    XML_IO_ErrorReporter reporter_{[this](const std::wstring& caption, const std::wstring& text) {
        reports_.push_back({caption, text});
    }};
    // The catalogue that view columns are checked against; the tests use column 3000 as an id it
    // refuses.
    FixedColumnCatalogue columns_;
};

// A short fixed byte string used as the data of a view picture; the first part is given an
// explicit length of 8 bytes.
const std::string tiny_png = std::string("\x89PNG\r\n\x1a\n", 8) + "data";

// Every part is present and differs from the defaults: tray icon on, one favorite, one view
// "Loaded" with column 1002 and picture 1. A load from this file can therefore be told apart from
// defaults, and tests spoil copies of it one part at a time.
SerializableAllSettings whole_settings() {
    SerializableAllSettings all;
    all.general.emplace();
    all.general->show_tray_icon = true;
    all.favorites = Favorites{{L"Root", AbsoluteServerPath(L"c:\\")}};
    all.startup = StartupDirectories{AbsolutePath(L"c:\\from\\file")};
    all.pictures_icons.emplace();
    all.pictures_icons->add(L"bmp", 10);
    all.file_groups.emplace();
    all.file_groups->add_group(PriorityGroups::Placement::top, {L"zip"});
    all.views_pictures.emplace();
    // Stores picture 1 so that the view's picture reference below resolves; the failure tests
    // point a view at 2 instead.
    all.views_pictures->set_picture(1, tiny_png);
    SerializablePresentationParameters view;
    view.name = L"Loaded";
    view.columns = std::vector<ColumnId>{1002};
    view.picture = 1;
    all.views.emplace();
    all.views->views = {view};
    return all;
}

// Copies every part that CustomSettings exposes, so a single comparison can show that an operation
// left all in-memory state untouched.
struct Snapshot {
    GeneralSettings general;
    Favorites favorites;
    StartupDirectories startup;
    PicturesToIconInfo pictures_icons;
    PriorityGroups file_groups;
    ViewsPicturesManager views_pictures;
    PresentationParametersList views;

    explicit Snapshot(const CustomSettings& s)
        : general(s.get_general_settings()), favorites(s.get_favorites()), startup(s.get_startup_directories()),
          pictures_icons(s.get_pictures_icons_info()), file_groups(s.get_file_groups()),
          views_pictures(s.get_views_pictures()), views(s.get_views()) {}

    bool operator==(const Snapshot& o) const {
        return general == o.general && favorites == o.favorites && startup == o.startup &&
               pictures_icons == o.pictures_icons && file_groups == o.file_groups &&
               views_pictures == o.views_pictures && views == o.views;
    }
};

// Program defaults exist for every part, but the user's general and favorites files replace them
// as whole parts.
TEST_F(CustomSettingsTest, UserFilesOverProgramDefaultsAndCommandLineOverBoth) {
    write_default(L"settings.xml",
                  "<general><use_fading>true</use_fading><show_toolbar>false</show_toolbar></general>");
    write_default(L"startup.xml", "<startup><directory>c:\\default</directory></startup>");
    write_default(L"favorites.xml", "<favorites><favorite><name>d</name><path>d:\\</path></favorite></favorites>");
    write_default(L"sorting groups.xml", "<file_groups><group><placement>bottom</placement><extension>bak</extension></group></file_groups>");
    write_default(L"picture icons.xml", "<picture_icons><picture><extension>jpg</extension><limit_kb>5</limit_kb></picture></picture_icons>");
    write_user(L"GeneralSettings.xml", "<general><use_fading>false</use_fading></general>");
    write_user(L"Favorites.xml", "<favorites/>");

    // Only the valid name=value pairs act: hot_key_letter and use_hot_key are applied, bogus is an
    // unknown name and "maybe" is not a boolean. Both bad pairs are dropped without a report, and
    // c:\x is only a path.
    auto settings = make(LR"("c:\program files\zelk.exe" c:\x hot_key_letter=q use_hot_key=true bogus=1 use_fading=maybe)");

    // User files exist, so this is not a first run.
    EXPECT_FALSE(settings->is_first_run());
    // Neither default value survives, neither use_fading true nor show_toolbar false: the user's
    // general file replaced the whole part. The letter q is stored uppercased.
    GeneralSettings expected;
    expected.hot_key_letter = L'Q';
    expected.use_hot_key = true;
    EXPECT_EQ(settings->get_general_settings(), expected);
    EXPECT_TRUE(settings->get_favorites().empty());
    // No user startup file, so the program default applies; the c:\x path on the command line does
    // not change it.
    EXPECT_EQ(settings->get_startup_directories(), StartupDirectories{AbsolutePath(L"c:\\default")});
    // The one bottom group in the defaults gives -1.
    EXPECT_EQ(settings->get_file_groups().get_priority(L"bak"), -1);
    // A limit of 5 kilobytes is 5000 bytes, so 5000 still counts as small.
    EXPECT_TRUE(settings->get_pictures_icons_info().is_small_picture_extension(L"jpg", 5000));
    // No views file anywhere, so the built-in list is used.
    EXPECT_EQ(settings->get_views(), PresentationParametersList::built_in());
    EXPECT_TRUE(reports_.empty());
}

TEST(ShippedDefaults, LoadWithoutReports) {
    std::vector<Report> reports;
    XML_IO_ErrorReporter reporter([&](const std::wstring& caption, const std::wstring& text) {
        reports.push_back({caption, text});
    });
    TemporaryFolder user;
    // The shipped defaults folder comes from a UTF-8 build macro; the user folder is not created
    // beforehand.
    SettingsFolders folders{from_utf8(ZELK_SHIPPED_DEFAULTS), user.file(L"user")};
    FixedColumnCatalogue columns;
    CustomSettings settings(L"zelk.exe", SW_SHOWNORMAL, reporter, columns, folders);
    EXPECT_TRUE(reports.empty()) << (reports.empty() ? L"" : reports[0].text);
    EXPECT_TRUE(settings.get_pictures_icons_info().is_picture_extension(L"jpg"));
}

// A first run takes the whole-settings file; without it the XML files hold: both give the
// same settings and the same named views, each with its picture.
TEST(ShippedDefaults, TheWholeSettingsFileAndTheXmlFilesGiveTheSameViews) {
    std::vector<Report> reports;
    XML_IO_ErrorReporter reporter([&](const std::wstring& caption, const std::wstring& text) {
        reports.push_back({caption, text});
    });
    FixedColumnCatalogue columns;
    const std::wstring shipped = from_utf8(ZELK_SHIPPED_DEFAULTS);
    TemporaryFolder first_user, xml_only, later_user;
    // Only the *.xml files are copied, so xml_only has no whole-settings file and has to be read
    // from the XML files alone.
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW((shipped + L"\\*.xml").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    // A do-while is used because FindFirstFileW already filled found with the first match; TRUE
    // makes a copy over an existing file fail.
    do
        ASSERT_TRUE(::CopyFileW((shipped + L"\\" + found.cFileName).c_str(), xml_only.file(found.cFileName).c_str(), TRUE));
    while (::FindNextFileW(search, &found));
    ::FindClose(search);

    const CustomSettings first(L"zelk.exe", SW_SHOWNORMAL, reporter, columns,
                               SettingsFolders{shipped, first_user.file(L"user")});
    // The whole-settings file was taken: a first run stores what it took.
    EXPECT_TRUE(exists(first_user.file(L"user\\Views.xml")));
    const CustomSettings later(L"zelk.exe", SW_SHOWNORMAL, reporter, columns,
                               SettingsFolders{xml_only.path(), later_user.file(L"user")});
    EXPECT_TRUE(reports.empty()) << (reports.empty() ? L"" : reports[0].text);

    // Every part must agree between the two sources, not just the views.
    EXPECT_EQ(first.get_views(), later.get_views());
    EXPECT_EQ(first.get_views_pictures(), later.get_views_pictures());
    EXPECT_EQ(first.get_general_settings(), later.get_general_settings());
    EXPECT_EQ(first.get_pictures_icons_info(), later.get_pictures_icons_info());
    EXPECT_EQ(first.get_file_groups(), later.get_file_groups());
    EXPECT_EQ(first.get_favorites(), later.get_favorites());
    EXPECT_EQ(first.get_startup_directories(), later.get_startup_directories());

    // The shipped views are expected in this order, with the first as default, and each must have
    // a picture that really exists.
    const std::vector<std::wstring> names{L"Details", L"List", L"Icons", L"Tiles"};
    const auto views = first.get_views();
    ASSERT_EQ(views.get_views().size(), names.size());
    EXPECT_EQ(views.get_default_index(), 0u);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto& view = *views.get_views()[i];
        EXPECT_EQ(view.name, names[i]);
        ASSERT_TRUE(view.picture);
        EXPECT_TRUE(first.get_views_pictures().has_picture(*view.picture));
    }
}

TEST_F(CustomSettingsTest, BrokenProgramDefaultIsReportedAndTheRestLoads) {
    // The closing tag does not match, so this file is malformed XML.
    write_default(L"settings.xml", "<general><use_fading>true</general>");
    write_default(L"startup.xml", "<startup><directory>c:\\default</directory></startup>");

    auto settings = make();

    // Only the broken program default is reported; the other default files load as usual.
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0].caption, L"[Zelk] Default settings");
    // rfind with position 0 only matches at the start, so this checks that the text begins with
    // the file path followed by " - ".
    EXPECT_EQ(reports_[0].text.rfind(folders_.program_settings + L"\\settings.xml - ", 0), 0u) << reports_[0].text;
    // The broken general part falls back to the defaults, while startup still comes from its own
    // file.
    EXPECT_EQ(settings->get_general_settings(), GeneralSettings{});
    EXPECT_EQ(settings->get_startup_directories(), StartupDirectories{AbsolutePath(L"c:\\default")});
}

TEST_F(CustomSettingsTest, ProgramDefaultViewsThatDoNotConvertAreReportedAndTheBuiltInViewStays) {
    // Column 3000 is not in the catalogue, so these views cannot be converted.
    write_default(L"views.xml", "<views><default_index>0</default_index><view><name>Odd</name>"
                                "<columns><column>3000</column></columns></view></views>");

    auto settings = make();

    ASSERT_EQ(reports_.size(), 1u);
    // The report gives the exact text for views that do not convert, after the file path.
    EXPECT_EQ(reports_[0].text, folders_.program_settings + L"\\views.xml - The views stored in the settings file are not valid.");
    EXPECT_EQ(settings->get_views(), PresentationParametersList::built_in());
}

TEST_F(CustomSettingsTest, BrokenUserFilesAreSkippedSilently) {
    write_default(L"startup.xml", "<startup><directory>c:\\default</directory></startup>");
    // Nothing here is reported: garbage in Startup.xml leaves the program default in force, and
    // user views with an unknown column are dropped for the built-in list.
    write_user(L"Startup.xml", "garbage");
    write_user(L"Favorites.xml", "<favorites><favorite><name>u</name><path>u:\\</path></favorite></favorites>");
    SerializablePresentationParametersList views;
    views.views.emplace();
    SerializablePresentationParameters view;
    view.columns = std::vector<ColumnId>{3000};
    views.views->push_back(view);
    write_user(L"Views.xml", views_to_xml(views));

    auto settings = make();

    EXPECT_TRUE(reports_.empty());
    EXPECT_EQ(settings->get_startup_directories(), StartupDirectories{AbsolutePath(L"c:\\default")});
    // A broken user file does not stop the others; the user's single favorite is loaded.
    EXPECT_EQ(settings->get_favorites().size(), 1u);
    EXPECT_EQ(settings->get_views(), PresentationParametersList::built_in());
}

// Only these two show commands change the start state: SW_SHOWMAXIMIZED gives maximized and
// SW_SHOWMINNOACTIVE gives minimized. SW_SHOWMINIMIZED, SW_MINIMIZE and every other case listed
// give normal.
TEST_F(CustomSettingsTest, ShowCommandGivesStartState) {
    const struct {
        int show;
        StartState state;
    } cases[] = {
        {SW_SHOWMAXIMIZED, StartState::maximized}, {SW_SHOWMINNOACTIVE, StartState::minimized},
        {SW_SHOWMINIMIZED, StartState::normal},    {SW_MINIMIZE, StartState::normal},
        {SW_SHOWNORMAL, StartState::normal},       {SW_HIDE, StartState::normal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.show);
        EXPECT_EQ(make(L"zelk.exe", c.show)->get_start_state(), c.state);
    }
}

TEST_F(CustomSettingsTest, NothingIsWrittenWithoutAChange) {
    write_default(L"settings.xml", "<general><use_fading>true</use_fading></general>");
    // Building and destroying the settings, even with a command-line override, must not create the
    // user folder.
    make(L"zelk.exe use_hot_key=true").reset();
    EXPECT_FALSE(exists(folders_.user));
}

// Setting one part writes all seven user files. Command-line overrides are not written, unless a
// part holding one is later set explicitly.
TEST_F(CustomSettingsTest, EachChangeRewritesAllUserFilesWithoutTheOverrides) {
    auto settings = make(L"zelk.exe use_hot_key=true");
    ASSERT_TRUE(settings->get_general_settings().use_hot_key);
    settings->set_favorites({{L"New", AbsoluteServerPath(L"\\\\server")}});

    // All seven user files exist after one setter, and no temporary file is left behind.
    EXPECT_EQ(user_files().size(), 7u);
    EXPECT_FALSE(temporary_files_left());
    auto reread = make();
    EXPECT_EQ(reread->get_favorites(), (Favorites{{L"New", AbsoluteServerPath(L"\\\\server")}}));
    // The use_hot_key=true override applied only in memory; the stored general file has the
    // default.
    EXPECT_FALSE(reread->get_general_settings().use_hot_key);

    // Stored general settings become the user's own.
    settings->set_general_settings(settings->get_general_settings());
    // Setting the general part stores its current in-memory value, override included.
    EXPECT_TRUE(make()->get_general_settings().use_hot_key);

    PresentationParameters view;
    view.name = L"Pictured";
    view.columns = {2000};
    view.picture = 4;
    ViewsPicturesManager pictures;
    pictures.set_picture(4, tiny_png);
    // Views and their pictures are stored together; the new default view refers to picture 4,
    // which is in the manager passed alongside.
    settings->set_views(PresentationParametersList({view}, 0), pictures);
    auto with_views = make();
    EXPECT_EQ(*with_views->get_views().get_default(), view);
    EXPECT_EQ(with_views->get_views_pictures(), pictures);
}

TEST_F(CustomSettingsTest, FirstRunLoadsTheProgramWholeSettingsFile) {
    // With no user files this is a first run, and the program's whole-settings file supplies every
    // part; the first run then writes all seven user files.
    write_default(L"settings.zlks", all_settings_to_xml(whole_settings()));
    auto settings = make();
    EXPECT_TRUE(settings->is_first_run());
    EXPECT_TRUE(settings->get_general_settings().show_tray_icon);
    EXPECT_EQ(settings->get_views().get_default()->name, L"Loaded");
    EXPECT_EQ(user_files().size(), 7u);

    // The second run finds user files, so it is no longer a first run and reads the stored view
    // back.
    auto second = make();
    EXPECT_FALSE(second->is_first_run());
    EXPECT_EQ(second->get_views().get_default()->name, L"Loaded");
}

TEST_F(CustomSettingsTest, FirstRunGoesOnSilentlyWhenTheWholeSettingsFileFails) {
    auto bad_views = whole_settings();
    (*bad_views.views->views)[0].columns->push_back(3000);
    const struct {
        const char* label;
        std::string zlks;
    } cases[] = {
        {"views that do not convert", all_settings_to_xml(bad_views)},
        {"malformed", "<zelk_settings>"},
    };
    // In both cases the failure is silent: the XML defaults apply, the built-in views stay, and
    // since nothing is stored the user folder is never created. Because of that, the second case
    // is still a first run.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        write_default(L"settings.xml", "<general><use_fading>true</use_fading></general>");
        write_default(L"settings.zlks", c.zlks);
        auto settings = make();
        EXPECT_TRUE(settings->get_general_settings().use_fading);
        EXPECT_EQ(settings->get_views(), PresentationParametersList::built_in());
        EXPECT_TRUE(reports_.empty());
        EXPECT_FALSE(exists(folders_.user));
    }
}

// A per-user folder that cannot be written: the shipped settings still apply, and the
// reporter says once why they cannot be saved.
TEST_F(CustomSettingsTest, FirstRunAppliesTheWholeSettingsFileThatCannotBeSavedAndSaysWhy) {
    // Each case points the user folder at a path that cannot become a folder: an existing file, or
    // a path whose parent is missing.
    write_default(L"settings.zlks", all_settings_to_xml(whole_settings()));
    const struct {
        const char* label;
        std::wstring user;
        std::function<void(const std::wstring&)> block;
    } cases[] = {
        {"the folder is a file", root_.file(L"file"), [](const std::wstring& path) { write_file(path, "a file"); }},
        {"its parent is missing", root_.file(L"missing\\Zelk"), [](const std::wstring&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The reporter vector is shared across cases, so it is cleared here to count this case's
        // report alone.
        reports_.clear();
        folders_.user = c.user;
        c.block(c.user);

        auto settings = make();
        EXPECT_TRUE(settings->is_first_run());
        EXPECT_TRUE(settings->get_general_settings().show_tray_icon);
        EXPECT_EQ(settings->get_views().get_default()->name, L"Loaded");
        EXPECT_EQ(settings->get_favorites(), (Favorites{{L"Root", AbsoluteServerPath(L"c:\\")}}));
        ASSERT_EQ(reports_.size(), 1u);
        // Exactly one report, starting with the user folder path and the reason the settings
        // cannot be saved.
        EXPECT_EQ(reports_[0].text.find(c.user + L" - Settings cannot be saved: "), 0u) << reports_[0].text;
    }
}

TEST_F(CustomSettingsTest, LoadAllSettingsReplacesEverythingAndStoresIt) {
    // The favorites set before the load must be replaced by the loaded ones, not merged with them.
    auto settings = make(L"zelk.exe use_fading=true");
    settings->set_favorites({{L"Old", AbsoluteServerPath(L"c:\\old")}});
    write_file(root_.file(L"mine.zlks"), all_settings_to_xml(whole_settings()));

    settings->load_all_settings(AbsolutePath(root_.file(L"mine.zlks")));

    auto expected = whole_settings();
    EXPECT_EQ(settings->get_general_settings(), *expected.general);
    EXPECT_EQ(settings->get_favorites(), *expected.favorites);
    EXPECT_EQ(settings->get_startup_directories(), *expected.startup);
    EXPECT_EQ(settings->get_pictures_icons_info(), *expected.pictures_icons);
    EXPECT_EQ(settings->get_file_groups(), *expected.file_groups);
    EXPECT_EQ(settings->get_views_pictures(), *expected.views_pictures);
    EXPECT_EQ(settings->get_views().get_default()->name, L"Loaded");
    // A fresh instance reads from disk what the load stored, and it must match memory in every
    // part.
    EXPECT_TRUE(Snapshot(*make()) == Snapshot(*settings));
}

TEST_F(CustomSettingsTest, LoadAllSettingsThatFailsChangesAndWritesNothing) {
    // Each copy spoils one thing: an unknown column, a default index equal to the one-view count,
    // a picture id that was never stored, or a part left out.
    auto unknown_column = whole_settings();
    (*unknown_column.views->views)[0].columns->push_back(3000);
    auto default_index_equals_count = whole_settings();
    default_index_equals_count.views->default_index = 1;
    auto unknown_picture = whole_settings();
    (*unknown_picture.views->views)[0].picture = 2;
    auto missing_part = whole_settings();
    missing_part.file_groups.reset();

    const struct {
        const char* label;
        std::string zlks;
        bool views_fail;
    } cases[] = {
        {"column 3000", all_settings_to_xml(unknown_column), true},
        {"default index equals count", all_settings_to_xml(default_index_equals_count), true},
        {"unknown picture", all_settings_to_xml(unknown_picture), true},
        {"missing part", all_settings_to_xml(missing_part), false},
        {"malformed", "<zelk_settings><general>", false},
    };

    // Setting favorites first makes the user files exist, so a later write would show up as a byte
    // change.
    auto settings = make();
    settings->set_favorites({{L"Kept", AbsoluteServerPath(L"c:\\kept")}});
    const Snapshot before(*settings);
    const auto files_before = user_files();

    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        write_file(root_.file(L"bad.zlks"), c.zlks);
        auto load = [&] { settings->load_all_settings(AbsolutePath(root_.file(L"bad.zlks"))); };
        // Views that fail to convert throw ZelkException; a part left out or malformed XML throws
        // SettingsFormatError.
        if (c.views_fail)
            EXPECT_THROW(load(), ZelkException);
        else
            EXPECT_THROW(load(), SettingsFormatError);
        // After each failed load, memory, the bytes of every user file and the absence of
        // temporaries are all unchanged.
        EXPECT_TRUE(Snapshot(*settings) == before);
        EXPECT_EQ(user_files(), files_before);
        EXPECT_FALSE(temporary_files_left());
    }

    // A file that does not exist throws SystemError before anything is touched.
    EXPECT_THROW(settings->load_all_settings(AbsolutePath(root_.file(L"missing.zlks"))), SystemError);
    EXPECT_TRUE(Snapshot(*settings) == before);
    EXPECT_EQ(user_files(), files_before);
}

// A user folder that cannot take the new files: nothing changes on disk or in memory,
// and the message names the file that could not be written, not the one loaded.
TEST_F(CustomSettingsTest, LoadAllSettingsThatCannotBeWrittenChangesNothingAndNamesTheFile) {
    write_file(root_.file(L"mine.zlks"), all_settings_to_xml(whole_settings()));
    // Both cases share one user folder, so each block is undone at the end of its iteration to let
    // the next case start clean.
    const struct {
        const char* label;
        std::wstring blocked;
        std::function<void(const std::wstring&)> block;
        std::function<void(const std::wstring&)> unblock;
    } cases[] = {
        {"a read-only file", L"Favorites.xml",
         [](const std::wstring& path) { ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY); },
         [](const std::wstring& path) { ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL); }},
        {"a folder in the place of the last file", L"Views.xml",
         [](const std::wstring& path) {
             ::DeleteFileW(path.c_str());
             ::CreateDirectoryW(path.c_str(), nullptr);
         },
         [](const std::wstring& path) { ::RemoveDirectoryW(path.c_str()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto settings = make();
        settings->set_favorites({{L"Kept", AbsoluteServerPath(L"c:\\kept")}});
        // Blocked only after set_favorites has written the files, so the file to block exists.
        c.block(user_file(c.blocked));
        const Snapshot before(*settings);
        const auto files_before = user_files();

        // The exception is kept so it can be passed to load_failure_text once the state checks are
        // done.
        std::exception_ptr failure;
        try {
            settings->load_all_settings(AbsolutePath(root_.file(L"mine.zlks")));
        } catch (...) {
            failure = std::current_exception();
        }
        ASSERT_TRUE(failure);
        EXPECT_TRUE(Snapshot(*settings) == before);
        EXPECT_EQ(user_files(), files_before);
        EXPECT_FALSE(temporary_files_left());
        // A failed replace must not leave any backup file behind either.
        for (const auto& name : CustomSettings::user_file_names())
            EXPECT_FALSE(exists(user_file(name + L".bak"))) << name;
        const std::wstring text = CustomSettings::load_failure_text(root_.file(L"mine.zlks"), failure);
        // The message starts with the user file that could not be written, not with the loaded
        // file.
        EXPECT_EQ(text.find(user_file(c.blocked) + L" - "), 0u) << text;
        c.unblock(user_file(c.blocked));
    }
}

// The per-user folder is a file: the message names the folder, and memory stays.
TEST_F(CustomSettingsTest, AUserFolderThatIsAFileIsNamedAndNothingChanges) {
    write_file(root_.file(L"mine.zlks"), all_settings_to_xml(whole_settings()));
    // The user folder's path is taken by a plain file before the settings are made.
    write_file(folders_.user, "not a folder");
    auto settings = make();
    const Snapshot before(*settings);
    try {
        settings->load_all_settings(AbsolutePath(root_.file(L"mine.zlks")));
        // The load must throw; reaching this line is a test failure.
        ADD_FAILURE() << "loaded";
    } catch (...) {
        const std::wstring text = CustomSettings::load_failure_text(root_.file(L"mine.zlks"), std::current_exception());
        EXPECT_EQ(text.find(folders_.user + L" - "), 0u) << text;
    }
    EXPECT_TRUE(Snapshot(*settings) == before);
    // The file standing in the folder's place keeps its content.
    EXPECT_EQ(read_file(folders_.user), "not a folder");
}

// A crash at any step of a write leaves each file old or new: the user folder as it
// stands between two steps loads with the old or the new settings, never the defaults.
TEST_F(CustomSettingsTest, AWriteCutOffAtAnyStepLoadsTheOldOrTheNewSettings) {
    const Favorites old_favorites{{L"Old", AbsoluteServerPath(L"c:\\old")}};
    const Favorites new_favorites{{L"New", AbsoluteServerPath(L"c:\\new")}};
    auto settings = make();
    settings->set_favorites(new_favorites);
    // The new bytes are captured first, then the old favorites are written back, so the folder
    // holds the old settings when the write below starts.
    const auto new_files = user_files();
    settings->set_favorites(old_favorites);

    std::vector<std::pair<std::wstring, std::string>> files;
    for (const auto& name : CustomSettings::user_file_names())
        files.emplace_back(user_file(name), new_files.at(name));
    // What a crash at each step would leave.
    std::vector<std::unique_ptr<TemporaryFolder>> crashes;
    // The callback runs at each step of the write, as the test uses it, and copies every plain
    // file in the user folder into a fresh temporary folder. Each copy is what a crash at that
    // step would leave behind.
    write_files_replacing(files, [&] {
        crashes.push_back(std::make_unique<TemporaryFolder>());
        WIN32_FIND_DATAW data{};
        const HANDLE find = ::FindFirstFileW((folders_.user + L"\\*").c_str(), &data);
        ASSERT_NE(find, INVALID_HANDLE_VALUE);
        do {
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                write_file(crashes.back()->file(data.cFileName), read_file(user_file(data.cFileName)));
        } while (::FindNextFileW(find, &data));
        ::FindClose(find);
    });
    EXPECT_EQ(make()->get_favorites(), new_favorites);
    // Each file takes at least two steps, so seven files give at least fourteen snapshots.
    ASSERT_GE(crashes.size(), 2 * files.size());

    int old_loads = 0;
    for (std::size_t step = 0; step < crashes.size(); ++step) {
        SCOPED_TRACE(step);
        // Only the user folder differs, so every snapshot reads the same program defaults.
        SettingsFolders folders = folders_;
        folders.user = crashes[step]->path();
        const CustomSettings loaded(L"zelk.exe", SW_SHOWNORMAL, reporter_, columns_, folders);
        EXPECT_FALSE(loaded.is_first_run());
        const Favorites favorites = loaded.get_favorites();
        EXPECT_TRUE(favorites == old_favorites || favorites == new_favorites);
        // A true comparison adds 1, so this counts the snapshots taken before favorites changed
        // over.
        old_loads += favorites == old_favorites;
    }
    // At least one snapshot must still load the old settings, or the early steps were never
    // covered.
    EXPECT_GT(old_loads, 0);
}

// A write of an earlier run cut off between its two moves left the file's backup in
// its place: the backup loads, and the next write puts every file back in place.
TEST_F(CustomSettingsTest, TheBackupOfAnInterruptedWriteLoadsAndTheNextWriteTidiesUp) {
    auto settings = make();
    settings->set_favorites({{L"Old", AbsoluteServerPath(L"c:\\old")}});
    const auto old_files = user_files();
    // Leaves the favorites only as a backup, as if a write stopped between its two moves.
    ASSERT_TRUE(::MoveFileW(user_file(L"Favorites.xml").c_str(), user_file(L"Favorites.xml.bak").c_str()));
    // A truncated temporary file and a stale backup sitting beside its own file; neither should be
    // read in place of the right file.
    write_user(L"Favorites.xml.tmp", "<favorites><fav");
    write_user(L"Startup.xml.bak", "a stale backup beside its file");

    auto loaded = make();
    EXPECT_FALSE(loaded->is_first_run());
    // The backup stands in for the missing Favorites.xml.
    EXPECT_EQ(loaded->get_favorites(), (Favorites{{L"Old", AbsoluteServerPath(L"c:\\old")}}));

    // Any setter rewrites all user files, which puts each one back in place and removes the
    // backups and temporaries.
    loaded->set_startup_directories({AbsolutePath(L"c:\\start")});
    for (const auto& name : CustomSettings::user_file_names()) {
        EXPECT_TRUE(exists(user_file(name))) << name;
        EXPECT_FALSE(exists(user_file(name + L".bak"))) << name;
    }
    EXPECT_FALSE(temporary_files_left());
    EXPECT_EQ(make()->get_favorites(), (Favorites{{L"Old", AbsoluteServerPath(L"c:\\old")}}));
    // Rewriting the same favorites yields exactly the bytes the earlier write produced.
    EXPECT_EQ(read_file(user_file(L"Favorites.xml")), old_files.at(L"Favorites.xml"));
}

TEST_F(CustomSettingsTest, LoadErrorsDescribeThemselves) {
    // Returns the description of whatever the call throws, or an empty string if it throws
    // nothing.
    auto message = [](auto thrower) {
        try {
            thrower();
        } catch (...) {
            return describe_exception(std::current_exception());
        }
        return std::wstring();
    };
    EXPECT_EQ(message([] { throw ZelkException(ZelkException::views_do_not_convert); }),
              L"The views stored in the settings file are not valid.");
    EXPECT_EQ(message([] { throw SettingsFormatError("Element \"a\" is missing."); }), L"Element \"a\" is missing.");
    EXPECT_EQ(message([] { throw_system_error(ERROR_FILE_NOT_FOUND); }), system_error_text(ERROR_FILE_NOT_FOUND));
    // Anything that is not one of the known error types is described generically.
    EXPECT_EQ(message([] { throw 5; }), L"Unknown error.");
}

TEST(XML_IO_ErrorReporter, ShowsAWarningBoxByDefault) {
    std::vector<ui::MessageBoxRequest> boxes;
    // The handler is swapped for the duration of one report and the previous one restored, so no
    // real box appears.
    auto previous = ui::set_message_box_handler([&](const ui::MessageBoxRequest& request) {
        boxes.push_back(request);
        return ui::BoxAnswer::ok;
    });
    XML_IO_ErrorReporter().report(L"c:\\zelk\\settings\\startup.xml", L"Malformed XML");
    ui::set_message_box_handler(previous);

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, L"[Zelk] Default settings");
    // The default reporter uses the default-settings caption and joins the path and the message
    // with " - ".
    EXPECT_EQ(boxes[0].text, L"c:\\zelk\\settings\\startup.xml - Malformed XML");
    EXPECT_EQ(boxes[0].buttons, ui::BoxButtons::ok);
    EXPECT_EQ(boxes[0].icon, ui::BoxIcon::warning);
}

TEST(SettingsFile, FailedReplaceKeepsTheOldFileAndLeavesNoTemporary) {
    TemporaryFolder folder;
    const auto path = folder.file(L"Favorites.xml");
    write_file_replacing(path, "old");
    write_file_replacing(path, "new");
    EXPECT_EQ(read_file(path), "new");
    EXPECT_FALSE(exists(path + L".tmp"));

    // Another program holds the file open without sharing.
    HANDLE held = ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The failed replace throws SystemError, keeps the previous content and removes its temporary
    // file.
    EXPECT_THROW(write_file_replacing(path, "newer"), SystemError);
    ::CloseHandle(held);
    EXPECT_EQ(read_file(path), "new");
    EXPECT_FALSE(exists(path + L".tmp"));
}

TEST(SettingsFile, ReadingRefusesFilesOverTheLimit) {
    TemporaryFolder folder;
    write_file(folder.file(L"big.xml"), std::string(101, 'x'));
    // The limit is inclusive: 101 bytes pass at a limit of 101 and are refused at 100 as a format
    // error, while a missing file is a system error.
    EXPECT_EQ(read_settings_file(folder.file(L"big.xml"), 101).size(), 101u);
    EXPECT_THROW(read_settings_file(folder.file(L"big.xml"), 100), SettingsFormatError);
    EXPECT_THROW(read_settings_file(folder.file(L"none.xml"), 100), SystemError);
}

// The first token is the program, quoted or not, and is skipped. After it, absolute drive paths
// and UNC share paths are kept in order. Pairs, relative names, a trailing backslash and a bare
// server name are dropped. An unterminated quote runs to the end, and letter case is preserved.
TEST(CommandLineParameters, KeepsValidAbsolutePathsAfterTheProgramInOrder) {
    const struct {
        const wchar_t* command_line;
        std::vector<std::wstring> paths;
    } cases[] = {
        {L"zelk.exe", {}},
        {L"", {}},
        {L"c:\\zelk.exe", {}},
        {LR"("c:\program files\zelk.exe" c:\b "c:\a b" \\server\share x=1 relative c:\bad\ \\server d:\)",
         {L"c:\\b", L"c:\\a b", L"\\\\server\\share", L"d:\\"}},
        {LR"(zelk.exe "c:\unterminated)", {L"c:\\unterminated"}},
        {LR"(zelk.exe c:\dir\file.txt C:\DIR)", {L"c:\\dir\\file.txt", L"C:\\DIR"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command_line);
        std::vector<std::wstring> paths;
        for (const auto& path : CommandLineParameters(c.command_line).get_paths())
            paths.push_back(path.get_path());
        EXPECT_EQ(paths, c.paths);
    }
}

} // namespace
} // namespace zelk
