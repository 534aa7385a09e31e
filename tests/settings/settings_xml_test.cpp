/*
 * Tests the XML form of the settings. A sample with every part set is written and read back, both
 * whole and part by part. A hand-written document and the format description's example are read.
 * Lists of malformed documents, bad values and oversized input must each raise
 * SettingsFormatError. check_settings_document is tested on its own as a shape check that stops at
 * the first element the format does not allow, with exact messages. Finally the serializable views
 * list is converted to presentation parameters, which is refused when an id does not resolve
 * against FixedColumnCatalogue or the stored pictures.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "settings/settings_xml.h"
#include "settings/zelk_exception.h"
#include "tests/support/contract_recorder.h"

namespace zelk {
namespace {

// Picture content that the round trips must carry unchanged; the sample stores it under one id and
// a one-byte-longer copy under another, so the two pictures differ.
const std::string tiny_png = std::string("\x89PNG\r\n\x1a\n", 8) + "IHDR\x00\x01\xff";

// Builds one value of every part with cases the writer must escape or keep: markup characters and
// a non-ASCII letter in names, an empty favorite name, a drive root, the largest 32-bit limit, an
// empty group, a negative picture id, and a view name with blanks around it.
SerializableAllSettings sample_settings() {
    SerializableAllSettings all;
    all.general.emplace();
    all.general->use_hot_key = true;
    all.general->hot_key_letter = L'K';
    all.general->custom_color = 0x00FF80;
    all.general->start_state = StartState::minimized;
    all.favorites = Favorites{{L"Work & play <here>", AbsoluteServerPath(L"c:\\work")},
                              {L"\u00c9quipe", AbsoluteServerPath(L"\\\\server")},
                              {L"", AbsoluteServerPath(L"\\\\server\\share\\d")}};
    all.startup = StartupDirectories{AbsolutePath(L"C:\\Windows"), AbsolutePath(L"d:\\")};
    all.pictures_icons.emplace();
    all.pictures_icons->add(L"jpg", 100);
    // 4294967295 is the largest unsigned 32-bit value; one more, 4294967296, is refused in
    // RefusesBadValuesOfEachRecord.
    all.pictures_icons->add(L"png", 4294967295u);
    all.file_groups.emplace();
    all.file_groups->add_group(PriorityGroups::Placement::bottom, {L"tmp"});
    all.file_groups->add_group(PriorityGroups::Placement::top, {L"exe", L"BAT"});
    // An empty group is part of the sample, so the round trips cover a group with no extensions
    // too.
    all.file_groups->add_group(PriorityGroups::Placement::top, {});
    all.views_pictures.emplace();
    all.views_pictures->set_picture(7, tiny_png);
    // Id -2 shows picture ids may be negative; the extra byte makes this picture differ from the
    // one under id 7.
    all.views_pictures->set_picture(-2, tiny_png + "x");

    SerializablePresentationParameters details;
    details.name = L"  Details  ";
    // All three ids are in FixedColumnCatalogue, so this view converts;
    // ViewsThatDoNotConvertThrowCodeZero relies on that and adds one that is not.
    details.columns = std::vector<ColumnId>{2001, 1000, 1003};
    details.sort_column = 2001;
    details.ascending_column_sorting = false;
    details.sort_by_groups = true;
    details.show_hidden_files = true;
    details.icon_size = 256;
    // Refers to the picture stored under id 7 above, so the views resolve against views_pictures
    // when converted.
    details.picture = 7;
    SerializablePresentationParameters bare;
    bare.name = L"Bare";
    // A present but empty column list; a view whose list is absent is refused by to_std.
    bare.columns.emplace();
    bare.group_directories_first = false;
    all.views.emplace();
    all.views->views = {details, bare};
    // Index 1 selects the bare view; the index must stay below the number of views.
    all.views->default_index = 1;
    return all;
}

// Equality of the whole value after one write and one read shows that no field is lost, reordered
// or altered by escaping.
TEST(SettingsXml, WholeSettingsSurviveWritingAndReading) {
    auto all = sample_settings();
    auto xml = all_settings_to_xml(all);
    EXPECT_EQ(all_settings_from_xml(xml), all);
}

// Each part also has its own document with its own root element, so every per-part pair must
// round-trip without the zelk_settings wrapper.
TEST(SettingsXml, EachRecordSurvivesItsOwnDocument) {
    auto all = sample_settings();
    EXPECT_EQ(general_settings_from_xml(general_settings_to_xml(*all.general)), *all.general);
    EXPECT_EQ(favorites_from_xml(favorites_to_xml(*all.favorites)), *all.favorites);
    EXPECT_EQ(startup_from_xml(startup_to_xml(*all.startup)), *all.startup);
    EXPECT_EQ(pictures_icons_from_xml(pictures_icons_to_xml(*all.pictures_icons)), *all.pictures_icons);
    EXPECT_EQ(file_groups_from_xml(file_groups_to_xml(*all.file_groups)), *all.file_groups);
    EXPECT_EQ(views_pictures_from_xml(views_pictures_to_xml(*all.views_pictures)), *all.views_pictures);
    EXPECT_EQ(views_from_xml(views_to_xml(*all.views)), *all.views);
    // The group order decides priorities, so it must survive.
    EXPECT_EQ(file_groups_from_xml(file_groups_to_xml(*all.file_groups)).get_priority(L"tmp"), -1);
}

// A document as a person would write it, with a declaration, a comment, an entity, a version
// attribute and parts that set only some fields; fields not set must equal those of a
// default-built value.
TEST(SettingsXml, ReadsHandWrittenDocument) {
    const char* xml = R"(<?xml version="1.0" encoding="utf-8"?>
<!-- written by hand -->
<zelk_settings version="1">
  <general><use_fading>true</use_fading><fading_duration_ms>50</fading_duration_ms></general>
  <favorites><favorite><name>Temp &amp; more</name><path>C:\Temp</path></favorite></favorites>
  <startup><directory>c:\a b</directory></startup>
  <picture_icons><picture><extension>GIF</extension><limit_kb>20</limit_kb></picture></picture_icons>
  <file_groups><group><placement>top</placement><extension>txt</extension></group></file_groups>
  <view_pictures/>
  <views>
    <default_index>0</default_index>
    <view><name>Times</name><columns><column>1001</column><column>1002</column></columns><sort_column>1002</sort_column></view>
  </views>
</zelk_settings>
)";
    auto all = all_settings_from_xml(xml);
    ASSERT_TRUE(all.has_all_parts());
    GeneralSettings general;
    general.use_fading = true;
    general.fading_duration_ms = 50;
    // Only use_fading and fading_duration_ms come from the document; every other field must equal
    // a default GeneralSettings.
    EXPECT_EQ(*all.general, general);
    EXPECT_EQ(*all.favorites, (Favorites{{L"Temp & more", AbsoluteServerPath(L"C:\\Temp")}}));
    EXPECT_EQ(*all.startup, StartupDirectories{AbsolutePath(L"c:\\a b")});
    // Stored and looked-up extensions differ in case (GIF and gif), and a 20 KB limit accepts a
    // 20000-byte picture.
    EXPECT_TRUE(all.pictures_icons->is_small_picture_extension(L"gif", 20000));
    // The only group is placed at the top and the lookup is upper-case while the stored extension
    // is not; a top group gives 2147483647 here, whereas the bottom group in
    // EachRecordSurvivesItsOwnDocument gives -1.
    EXPECT_EQ(all.file_groups->get_priority(L"TXT"), 2147483647);
    EXPECT_TRUE(all.views_pictures->get_pictures().empty());

    // The conversion also takes the pictures part, because a view's picture id must be found
    // there.
    auto views = all.to_std_presentation_parameters_list(FixedColumnCatalogue(), *all.views_pictures);
    ASSERT_EQ(views.get_views().size(), 1u);
    PresentationParameters times;
    times.name = L"Times";
    times.columns = {1001, 1002};
    times.sort_column = 1002;
    // Only name, columns and sort column come from the document; all other fields must equal a
    // default PresentationParameters.
    EXPECT_EQ(*views.get_default(), times);
}

// Keeps the format description's example usable: its first xml fenced block is cut out, read as a
// whole settings file, and two of its values are checked.
TEST(SettingsXml, FormatDescriptionExampleIsAValidWholeSettingsFile) {
    // ZELK_FORMAT_DESCRIPTION holds the path of the description file; binary mode reads its bytes
    // without changing line endings.
    std::ifstream in(ZELK_FORMAT_DESCRIPTION, std::ios::binary);
    ASSERT_TRUE(in) << ZELK_FORMAT_DESCRIPTION;
    std::stringstream text;
    text << in.rdbuf();
    const std::string description = text.str();
    const std::string start = "```xml\n";
    auto begin = description.find(start);
    ASSERT_NE(begin, std::string::npos);
    // The example starts right after the opening fence line and ends at the next fence; the text
    // between is read as is.
    begin += start.size();
    auto end = description.find("```", begin);
    ASSERT_NE(end, std::string::npos);

    auto all = all_settings_from_xml(description.substr(begin, end - begin));
    ASSERT_TRUE(all.has_all_parts());
    auto views = all.to_std_presentation_parameters_list(FixedColumnCatalogue(), *all.views_pictures);
    EXPECT_EQ(views.get_default()->sort_column, 2001);
    EXPECT_EQ(all.general->hot_key_letter, L'Z');
}

// Every case is read as a views document and must throw SettingsFormatError. The cases cover text
// that does not parse, a wrong or doubled root, unknown attributes and versions, missing, repeated
// and unknown elements, text among elements, bad values, deep nesting, DTD entities and a NUL
// byte.
TEST(SettingsXml, RefusesDocumentsOutsideTheFormat) {
    // Wraps a body in a view after a valid default_index, so only the body breaks the format.
    auto view = [](const std::string& body) {
        return "<views><default_index>0</default_index><view>" + body + "</view></views>";
    };
    const struct {
        const char* label;
        std::string xml;
    } cases[] = {
        {"not XML", "this is not xml"},
        {"unclosed", "<views><default_index>0</default_index>"},
        {"wrong root", "<general/>"},
        {"two roots", "<views><default_index>0</default_index></views><views/>"},
        {"future version", "<views version=\"2\"><default_index>0</default_index></views>"},
        {"unknown attribute", "<views owner=\"x\"><default_index>0</default_index></views>"},
        {"no default index", "<views><view><name>a</name></view></views>"},
        {"negative default index", "<views><default_index>-1</default_index></views>"},
        {"unknown element", view("<name>a</name><colour>red</colour>")},
        {"repeated element", view("<name>a</name><name>b</name>")},
        {"text among elements", "<views>text<default_index>0</default_index></views>"},
        {"elements in a leaf", view("<name><b>a</b></name>")},
        {"bad bool", view("<ascending>yes</ascending>")},
        {"icon size off the steps", view("<icon_size>17</icon_size>")},
        {"icon size too big", view("<icon_size>272</icon_size>")},
        {"icon size zero", view("<icon_size>0</icon_size>")},
        {"column not a number", view("<columns><column>10x</column></columns>")},
        {"column too big", view("<columns><column>99999999999</column></columns>")},
        {"foreign element in columns", view("<columns><id>1000</id></columns>")},
        {"deep nesting", view("<columns><column><a><b><c><d><e>1</e></d></c></b></a></column></columns>")},
        {"entity definitions", "<!DOCTYPE views [<!ENTITY a \"aaaa\">]><views><default_index>0</default_index></views>"},
        {"NUL character", std::string("<views><default_index>0</default_index></views>\0", 49)},
    };
    // SCOPED_TRACE adds the case label to any failure, naming the document that was wrongly
    // accepted.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_THROW(views_from_xml(c.xml), SettingsFormatError);
    }
}

// The same idea through the whole-settings reader: wrong values for each part, plus an unknown
// part and a repeated part, all inside zelk_settings.
TEST(SettingsXml, RefusesBadValuesOfEachRecord) {
    const struct {
        const char* label;
        std::string xml;
    } cases[] = {
        {"general unknown", "<zelk_settings><general><colour>1</colour></general></zelk_settings>"},
        {"general bad value", "<zelk_settings><general><use_hot_key>1</use_hot_key></general></zelk_settings>"},
        {"general repeated", "<zelk_settings><general><use_fading>true</use_fading><use_fading>true</use_fading></general></zelk_settings>"},
        {"favorite relative path", "<zelk_settings><favorites><favorite><name>a</name><path>dir</path></favorite></favorites></zelk_settings>"},
        {"favorite without path", "<zelk_settings><favorites><favorite><name>a</name></favorite></favorites></zelk_settings>"},
        {"startup trailing backslash", "<zelk_settings><startup><directory>c:\\dir\\</directory></startup></zelk_settings>"},
        {"picture extension with dot", "<zelk_settings><picture_icons><picture><extension>.jpg</extension><limit_kb>1</limit_kb></picture></picture_icons></zelk_settings>"},
        {"picture limit negative", "<zelk_settings><picture_icons><picture><extension>jpg</extension><limit_kb>-1</limit_kb></picture></picture_icons></zelk_settings>"},
        {"picture limit over 32 bits", "<zelk_settings><picture_icons><picture><extension>jpg</extension><limit_kb>4294967296</limit_kb></picture></picture_icons></zelk_settings>"},
        {"group placement", "<zelk_settings><file_groups><group><placement>middle</placement></group></file_groups></zelk_settings>"},
        {"group without placement", "<zelk_settings><file_groups><group><extension>a</extension></group></file_groups></zelk_settings>"},
        {"view picture not base64", "<zelk_settings><view_pictures><picture><id>1</id><png>@@@@</png></picture></view_pictures></zelk_settings>"},
        {"view picture not PNG", "<zelk_settings><view_pictures><picture><id>1</id><png>R0lGODlhAQABAAAAACw=</png></picture></view_pictures></zelk_settings>"},
        {"unknown part", "<zelk_settings><plugins/></zelk_settings>"},
        {"repeated part", "<zelk_settings><startup/><startup/></zelk_settings>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_THROW(all_settings_from_xml(c.xml), SettingsFormatError);
    }
}

// Three separate limits: the bytes of the whole document, the number of entries in one list, and
// the length of one text value.
TEST(SettingsXml, RefusesDocumentsOverTheSizeLimits) {
    // The padding alone is max_settings_document_bytes long, so with the views text in front the
    // document is over the limit even though it is well-formed XML.
    std::string padding(max_settings_document_bytes, ' ');
    EXPECT_THROW(views_from_xml("<views><default_index>0</default_index></views>" + padding), SettingsFormatError);

    std::string favorites = "<favorites>";
    // 1001 favorites is one over the limit of 1000 named in the shape check's message; exactly
    // 1000 passes in the next test.
    for (int i = 0; i < 1001; ++i)
        favorites += "<favorite><name>f</name><path>c:\\</path></favorite>";
    favorites += "</favorites>";
    EXPECT_THROW(favorites_from_xml(favorites), SettingsFormatError);

    // A directory path of over 40000 characters must be refused even though the document itself is
    // small.
    std::string long_name = "<startup><directory>c:\\" + std::string(40000, 'a') + "</directory></startup>";
    EXPECT_THROW(startup_from_xml(long_name), SettingsFormatError);
}

// Millions of tiny elements within the size limit must not reach the tree builder
// (hundreds of bytes per node): the first element the format does not allow there
// ends the check.
TEST(SettingsXml, TheShapeCheckRefusesAtTheFirstElementOutsideTheFormat) {
    // Joins count copies of element; 100000 copies of a tiny element stay small in bytes but make
    // a very large number of nodes.
    const auto repeated = [](const std::string& element, int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += element;
        return text;
    };
    const struct {
        const char* label;
        std::string xml;
        std::string message;
    } cases[] = {
        {"empty unknown elements", "<zelk_settings>" + repeated("<a/>", 100000) + "</zelk_settings>",
         "Unknown element \"a\" in \"zelk_settings\"."},
        {"too many favorites", "<favorites>" + repeated("<favorite/>", 100000) + "</favorites>",
         "More than 1000 \"favorites/favorite\" elements."},
        {"a repeated field", "<views><view><name/><name/></view></views>",
         "Element \"views/view/name\" appears more than once."},
        {"elements in a leaf", "<startup><directory><a/></directory></startup>",
         "\"startup/directory\" must hold text only."},
        {"unknown setting", "<general><colour/></general>", "Unknown setting or invalid value in \"general/colour\"."},
    };
    // Each expected message names the first offending element or the limit that was passed, so the
    // text shows where the check stopped.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        try {
            // The byte limit passed here is max_pictures_document_bytes; these documents are
            // refused for their shape, not their size.
            check_settings_document(c.xml, max_pictures_document_bytes);
            ADD_FAILURE() << "accepted";
        } catch (const SettingsFormatError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // What the format holds passes, the largest lists included.
    EXPECT_NO_THROW(check_settings_document(all_settings_to_xml(sample_settings()), max_pictures_document_bytes));
    // Exactly 1000 favorites, the list's limit, must still pass.
    EXPECT_NO_THROW(check_settings_document(
        "<favorites>" + repeated("<favorite><name>f</name><path>c:\\</path></favorite>", 1000) + "</favorites>",
        max_settings_document_bytes));
}

// to_std returns an empty result, rather than throwing, when the list is missing or empty, the
// default index is out of range, or a view refers to a column or picture that does not exist.
TEST(SerializablePresentationParametersList, ConvertsOnlyViewsThatResolve) {
    ViewsPicturesManager pictures;
    pictures.set_picture(5, tiny_png);
    // Builds a view with only its column list set.
    auto make = [](std::vector<ColumnId> columns) {
        SerializablePresentationParameters view;
        view.columns = std::move(columns);
        return view;
    };
    auto list_of = [](std::vector<SerializablePresentationParameters> views, std::uint64_t default_index) {
        SerializablePresentationParametersList list;
        list.views = std::move(views);
        list.default_index = default_index;
        return list;
    };
    // Sort column 3000 is not in FixedColumnCatalogue, and picture 6 is not stored, since the
    // pictures hold only id 5.
    auto with_sort = make({1000});
    with_sort.sort_column = 3000;
    auto with_picture = make({});
    with_picture.picture = 6;
    auto without_columns = make({});
    without_columns.columns.reset();

    // The default index must be below the view count: with two views, index 2 is refused.
    const struct {
        const char* label;
        SerializablePresentationParametersList list;
    } refused[] = {
        {"missing list", SerializablePresentationParametersList{}},
        {"empty list", list_of({}, 0)},
        {"default index equals count", list_of({make({}), make({})}, 2)},
        {"column outside the catalogue", list_of({make({1000, 3000})}, 0)},
        {"sort column outside the catalogue", list_of({with_sort}, 0)},
        {"picture not among the pictures", list_of({with_picture}, 0)},
        {"view without column list", list_of({make({}), without_columns}, 0)},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.label);
        EXPECT_FALSE(c.list.to_std(FixedColumnCatalogue(), pictures));
    }

    // Every catalogue column the tests use, together with a sort column and a picture that both
    // resolve.
    auto good = make({2000, 2001, 2002, 2003, 1000, 1001, 1002, 1003});
    good.sort_column = 2003;
    good.picture = 5;
    // Index 1 makes the good view the default, so get_default shows its columns and picture; the
    // empty first view converts as well.
    auto converted = list_of({make({}), good}, 1).to_std(FixedColumnCatalogue(), pictures);
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->get_default()->columns, good.columns.value());
    EXPECT_EQ(converted->get_default()->picture, 5);
}

// One column outside the catalogue makes the whole list fail, and the combined conversion reports
// this as a ZelkException with code 0 and a non-empty description.
TEST(SerializableAllSettings, ViewsThatDoNotConvertThrowCodeZero) {
    auto all = sample_settings();
    (*all.views->views)[0].columns->push_back(3000);
    try {
        all.to_std_presentation_parameters_list(FixedColumnCatalogue(), *all.views_pictures);
        FAIL() << "no exception";
    } catch (const ZelkException& e) {
        EXPECT_EQ(e.get_code(), 0);
        EXPECT_FALSE(describe(e).empty());
    }
}

// While the recorder is alive, calling the conversion with a part missing records the precondition
// message and throws ZelkException.
TEST(SerializableAllSettings, MissingPartIsAFailedPrecondition) {
    testing::ContractRecorder recorder;
    auto all = sample_settings();
    // favorites plays no part in converting views, yet its absence still fails the precondition,
    // so the check covers other parts as well.
    all.favorites.reset();
    EXPECT_THROW(all.to_std_presentation_parameters_list(FixedColumnCatalogue(), *all.views_pictures), ZelkException);
    EXPECT_EQ(recorder.messages(), std::vector<std::string>{"[Zelk] Precondition failed. Program terminated."});
}

} // namespace
} // namespace zelk
