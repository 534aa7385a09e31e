/*
 * Tests the settings value types in isolation: extension priority groups, picture size limits,
 * valid icon sizes, view lists, column catalogues, and setting general options from name and value
 * text. ContractRecorder captures precondition-failure messages, so tests can check both that a
 * failure was recorded and what result follows it.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/absolute_path.h"
#include "settings/column_catalogue.h"
#include "settings/general_settings.h"
#include "settings/pictures_to_icon_info.h"
#include "settings/presentation_parameters.h"
#include "settings/priority_groups.h"
#include "tests/support/contract_recorder.h"

namespace zelk {
namespace {

// The priority of the first top group; later top groups count down from here.
constexpr std::int32_t top = std::numeric_limits<std::int32_t>::max();

// Top groups get top, top-1 and so on in the order they were added, while bottom groups get -1, -2
// and so on. Extensions match without regard to case and only in full, so "ex" and "" get 0.
TEST(PriorityGroups, TopAndBottomPlacesGiveTheirPriorities) {
    PriorityGroups groups;
    groups.add_group(PriorityGroups::Placement::top, {L"exe", L"bat"});
    groups.add_group(PriorityGroups::Placement::bottom, {L"tmp"});
    groups.add_group(PriorityGroups::Placement::top, {L"txt"});
    groups.add_group(PriorityGroups::Placement::bottom, {L"bak", L"old"});

    const struct {
        const wchar_t* extension;
        std::int32_t priority;
    } cases[] = {
        {L"exe", top},     {L"BAT", top},    {L"txt", top - 1}, {L"Txt", top - 1},
        {L"tmp", -1},      {L"old", -2},     {L"bak", -2},      {L"doc", 0},
        {L"", 0},          {L"ex", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extension);
        EXPECT_EQ(groups.get_priority(c.extension), c.priority);
    }
}

// An extension named in two groups takes the priority of the last group that named it, matched
// without regard to case. In reversed, txt moves to the second top group, top-1, while log has
// top.
TEST(PriorityGroups, GroupAddedLastDecidesAnExtensionNamedTwice) {
    PriorityGroups groups;
    groups.add_group(PriorityGroups::Placement::top, {L"txt"});
    groups.add_group(PriorityGroups::Placement::bottom, {L"TXT"});
    EXPECT_EQ(groups.get_priority(L"txt"), -1);

    PriorityGroups reversed;
    reversed.add_group(PriorityGroups::Placement::bottom, {L"txt"});
    reversed.add_group(PriorityGroups::Placement::top, {L"log"});
    reversed.add_group(PriorityGroups::Placement::top, {L"txt"});
    EXPECT_EQ(reversed.get_priority(L"txt"), top - 1);
    EXPECT_EQ(reversed.get_priority(L"log"), top);
}

// The limit is in kilobytes of 1000 bytes and is inclusive: 100 means 100000 bytes pass and 100001
// fail, and a size of 0 is never small.
TEST(PicturesToIconInfo, SmallPictureLimitIsKilobytesOfThousandBytes) {
    PicturesToIconInfo pictures;
    pictures.add(L"JPG", 100);
    pictures.add(L"png", 4294967295u);

    EXPECT_TRUE(pictures.is_picture_extension(L"jpg"));
    EXPECT_TRUE(pictures.is_picture_extension(L"Jpg"));
    EXPECT_FALSE(pictures.is_picture_extension(L"gif"));
    EXPECT_FALSE(pictures.is_picture_extension(L""));

    const struct {
        const wchar_t* extension;
        std::uint64_t size;
        bool small;
    } cases[] = {
        {L"jpg", 0, false},
        {L"jpg", 1, true},
        {L"jpg", 100000, true},
        {L"jpg", 100001, false},
        {L"jpg", 102400, false},
        // The limit times 1000 does not fit 32 bits.
        {L"png", 4294967295000ull, true},
        {L"png", 4294967295001ull, false},
        {L"gif", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size);
        EXPECT_EQ(pictures.is_small_picture_extension(c.extension, c.size), c.small);
    }
}

// The extension is the part after the last dot of the file name: "c:\jpg" has none and "a.jpg.txt"
// has txt. A limit of 1 allows 1000 bytes but not 1001.
TEST(PicturesToIconInfo, PathsAreJudgedByTheirFileExtension) {
    PicturesToIconInfo pictures;
    pictures.add(L"jpg", 1);
    EXPECT_TRUE(pictures.is_picture(AbsolutePath(L"c:\\photos\\A.JPG")));
    EXPECT_TRUE(pictures.is_small_picture(AbsolutePath(L"\\\\server\\share\\a.jpg"), 1000));
    EXPECT_FALSE(pictures.is_small_picture(AbsolutePath(L"c:\\a.jpg"), 1001));
    EXPECT_FALSE(pictures.is_picture(AbsolutePath(L"c:\\jpg")));
    EXPECT_FALSE(pictures.is_picture(AbsolutePath(L"c:\\a.jpg.txt")));
}

// A root has no file name; each call records a precondition failure with this message and returns
// false.
TEST(PicturesToIconInfo, RootIsAFailedPrecondition) {
    testing::ContractRecorder recorder;
    PicturesToIconInfo pictures;
    pictures.add(L"jpg", 1);
    EXPECT_FALSE(pictures.is_picture(AbsolutePath(L"c:\\")));
    EXPECT_FALSE(pictures.is_small_picture(AbsolutePath(L"\\\\server\\share"), 1));
    EXPECT_EQ(recorder.messages(), std::vector<std::string>(2, "[Zelk] Precondition failed. Program terminated."));
}

// Valid sizes are multiples of 16 from 16 to 256; 0 and 272 lie just outside, and 8, 15, 17 and 24
// are off the step.
TEST(PresentationParameters, IconSizesAreSixteenToTwoFiftySixInSteps) {
    for (unsigned size : {16u, 32u, 48u, 112u, 256u})
        EXPECT_TRUE(is_valid_icon_size(size)) << size;
    for (unsigned size : {0u, 8u, 15u, 17u, 24u, 272u, 512u})
        EXPECT_FALSE(is_valid_icon_size(size)) << size;
}

// The default is the same shared object as its entry in the list, and a copy shares the same view
// objects. Equality also takes the default index into account.
TEST(PresentationParametersList, SharesItsViewsAndKeepsTheDefault) {
    PresentationParameters a;
    a.name = L"a";
    PresentationParameters b;
    b.name = L"b";
    b.columns = {2001, 1000};
    b.sort_column = 2001;

    PresentationParametersList list({a, b}, 1);
    ASSERT_EQ(list.get_views().size(), 2u);
    EXPECT_EQ(list.get_default()->name, L"b");
    EXPECT_EQ(list.get_default(), list.get_views()[1]);

    PresentationParametersList copy = list;
    EXPECT_EQ(copy.get_views()[0], list.get_views()[0]);
    EXPECT_EQ(copy, list);
    EXPECT_FALSE(PresentationParametersList({a, b}, 0) == list);
}

// An index equal to the view count records a precondition failure, and the list falls back to the
// built-in one.
TEST(PresentationParametersList, BadDefaultIndexReportsAndFallsBack) {
    testing::ContractRecorder recorder;
    PresentationParameters a;
    PresentationParametersList list({a}, 1);
    EXPECT_EQ(recorder.messages(),
              std::vector<std::string>{"[Zelk] Precondition failed. Program terminated."});
    EXPECT_EQ(list, PresentationParametersList::built_in());
}

// A stand-alone catalogue whose ids are an enum, with only 7 valid, used to show that the adapter
// converts ColumnId values to its id type.
struct FakeColumns {
    enum class Column : std::int32_t { a = 7 };
    bool is_valid(Column id) const { return id == Column::a; }
};

// The fixed catalogue accepts exactly 1000 to 1003 and 2000 to 2003.
TEST(ColumnCatalogue, FixedIdsAndAdaptedCatalogues) {
    FixedColumnCatalogue fixed;
    for (ColumnId id : {1000, 1001, 1002, 1003, 2000, 2001, 2002, 2003})
        EXPECT_TRUE(fixed.is_valid(id)) << id;
    for (ColumnId id : {0, 999, 1004, 1999, 2004, 3000, -1000})
        EXPECT_FALSE(fixed.is_valid(id)) << id;

    FakeColumns fake;
    ColumnCatalogueAdapter<FakeColumns> adapted(fake);
    EXPECT_TRUE(adapted.is_valid(7));
    EXPECT_FALSE(adapted.is_valid(1000));
}

// Each accepted text is converted: the color is "#" plus six hex digits in either case, booleans
// ignore case, and the letter is stored uppercased.
TEST(GeneralSettings, SetsEachSettingFromText) {
    GeneralSettings s;
    EXPECT_TRUE(set_general_setting(s, L"use_custom_color", L"true"));
    EXPECT_TRUE(set_general_setting(s, L"custom_color", L"#1a2B3c"));
    EXPECT_TRUE(set_general_setting(s, L"use_hot_key", L"TRUE"));
    EXPECT_TRUE(set_general_setting(s, L"hot_key_letter", L"q"));
    EXPECT_TRUE(set_general_setting(s, L"hide_when_minimized", L"true"));
    EXPECT_TRUE(set_general_setting(s, L"show_tray_icon", L"true"));
    EXPECT_TRUE(set_general_setting(s, L"start_state", L"maximized"));
    EXPECT_TRUE(set_general_setting(s, L"show_toolbar", L"false"));
    EXPECT_TRUE(set_general_setting(s, L"use_fading", L"true"));
    EXPECT_TRUE(set_general_setting(s, L"fading_duration_ms", L"350"));

    GeneralSettings expected;
    expected.use_custom_color = true;
    expected.custom_color = 0x1A2B3C;
    expected.use_hot_key = true;
    expected.hot_key_letter = L'Q';
    expected.hide_when_minimized = true;
    expected.show_tray_icon = true;
    expected.start_state = StartState::maximized;
    expected.show_toolbar = false;
    expected.use_fading = true;
    expected.fading_duration_ms = 350;
    EXPECT_EQ(s, expected);
}

// Each refusal leaves the settings at their defaults. Names must match case exactly, and booleans
// accept only true or false. A single ASCII letter is required, and durations below 0, above 10000
// or too large to parse are refused.
TEST(GeneralSettings, RefusesUnknownNamesAndBadValuesUnchanged) {
    const struct {
        const wchar_t* name;
        const wchar_t* value;
    } cases[] = {
        {L"no_such_setting", L"true"},
        {L"USE_HOT_KEY", L"true"},
        {L"use_hot_key", L"yes"},
        {L"use_hot_key", L""},
        {L"custom_color", L"12345"},
        {L"custom_color", L"#12345G"},
        {L"hot_key_letter", L"1"},
        {L"hot_key_letter", L"ab"},
        {L"hot_key_letter", L"\u00e4"},
        {L"start_state", L"hidden"},
        {L"fading_duration_ms", L"-1"},
        {L"fading_duration_ms", L"10001"},
        {L"fading_duration_ms", L"99999999999999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name << "=" << c.value);
        GeneralSettings s;
        EXPECT_FALSE(set_general_setting(s, c.name, c.value));
        EXPECT_EQ(s, GeneralSettings{});
    }
}

} // namespace
} // namespace zelk
