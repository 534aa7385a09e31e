/*
 * Tests FileListIndex, which holds a directory's entries under a case-insensitive name index and a
 * main order that gives the visible rows. Helpers build entries with chosen attribute bits, sizes
 * and size states, plus the groups that put "txt" on top and "tmp" at the bottom. Each test builds
 * an index through the fixture's make, fills it and compares names read back from rows(), from
 * main_order() or from name lookups. Broader checks run random entries through all 48 views from
 * every_view(). They test FileSorter's ordering rules directly and check that insert_all matches
 * one-by-one insertion.
 */
#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/background_release.h"
#include "core/node_pool.h"
#include "core/string_helper.h"
#include "filelist/file_list_index.h"
#include "tests/support/contract_recorder.h"

namespace zelk {
namespace {

// Attribute bits combined with OR: hidden is added to file or directory, as in file | hidden.
constexpr std::uint32_t file = 0x20;
constexpr std::uint32_t directory = 0x10;
constexpr std::uint32_t hidden = 0x2;

// Builds an entry with an empty icon and the given attribute bits, which default to a plain file.
InitialFileInfo entry(const wchar_t* name, std::uint32_t attributes = file) {
    return InitialFileInfo(FileName(name), IconBitmap(), FileAttributes(attributes), 0);
}

// The size state decides where an entry sorts on column 2001, before its value counts: in the
// tests, SIZE_NOT_LOADED comes first and SIZE_IS_LOADING next, whatever the direction.
InitialFileInfo sized_entry(const wchar_t* name, std::int32_t state, std::uint64_t size) {
    InitialFileInfo info = entry(name);
    info.parameters.size = FileParameters::Size{size, size, 0, 0, state};
    return info;
}

// Extensions match without regard to case: "5.TXT" joins the "txt" group in
// GroupsOrderFilesButNotDirectories.
PriorityGroups txt_top_tmp_bottom() {
    PriorityGroups groups;
    groups.add_group(PriorityGroups::Placement::top, {L"txt"});
    groups.add_group(PriorityGroups::Placement::bottom, {L"tmp"});
    return groups;
}

// The visible entries by row number.
std::vector<std::wstring> rows(const FileListIndex& index) {
    // Reads every row through main_by_index, so row lookup is tested along with the order; hidden
    // entries are left out unless the view shows them.
    std::vector<std::wstring> names;
    for (unsigned n = 0; n < index.visible_count(); ++n)
        names.push_back(index.main_by_index(n)->name.get_name());
    return names;
}

// Every entry in main order, hidden ones included.
std::vector<std::wstring> main_order(const FileListIndex& index) {
    std::vector<std::wstring> names;
    // Walks the whole main index, so it also shows where hidden entries end up, which rows()
    // cannot.
    for (auto it = index.main_index_begin(); it != index.main_index_end(); ++it)
        names.push_back(it->name.get_name());
    return names;
}

// The given names with random kinds, sizes, size states and days; some hidden when asked.
std::vector<InitialFileInfo> mixed_entries(std::mt19937& random, const std::vector<const wchar_t*>& names,
                                           bool some_hidden) {
    // Kinds, sizes (0 to 2), states (0 to 2) and days (1 to 3) come from few values, so many
    // entries tie on the sort column and the tie-breaks get exercised.
    std::vector<InitialFileInfo> entries;
    for (const wchar_t* name : names) {
        std::uint32_t attributes = random() % 2 ? directory : file;
        // Hidden entries are left out of rows, so they test the split between rows and the main
        // order.
        if (some_hidden && random() % 4 == 0)
            attributes |= hidden;
        InitialFileInfo e = entry(name, attributes);
        const std::int32_t state = static_cast<std::int32_t>(random() % 3);
        const std::uint64_t size = random() % 3;
        e.parameters.size = FileParameters::Size{size, size, 0, size, state};
        const LocalDateTime t{2020, 1, static_cast<std::uint16_t>(1 + random() % 3)};
        e.parameters.time = FileParameters::Time{t, t, t};
        entries.push_back(e);
    }
    return entries;
}

// Every combination of the view's flags, without a sort column and by a size and a time column.
std::vector<PresentationParameters> every_view() {
    std::vector<PresentationParameters> views;
    // Bits 0 to 3 of flags each switch one view option, so 16 combinations times 3 sort choices
    // give 48 views.
    for (int flags = 0; flags < 16; ++flags) {
        for (const std::optional<ColumnId> sort : {std::optional<ColumnId>(), std::optional<ColumnId>(2001),
                                                   std::optional<ColumnId>(1001)}) {
            PresentationParameters view;
            view.columns = {1001, 2001};
            view.sort_column = sort;
            view.group_directories_first = flags & 1;
            view.sort_by_groups = flags & 2;
            view.ascending_column_sorting = flags & 4;
            view.show_hidden_files = flags & 8;
            views.push_back(view);
        }
    }
    return views;
}

class FileListIndexTest : public ::testing::Test {
protected:
    // Every index shares the fixture's ColumnsManager; groups default to none.
    FileListIndex make(const PresentationParameters& view, const PriorityGroups& groups = {}) {
        return FileListIndex(groups, view, columns);
    }
    // Takes the entries by value so reversing them leaves the caller's list as it was.
    static void fill(FileListIndex& index, std::vector<InitialFileInfo> entries) {
        // Insertion order must not matter.
        std::reverse(entries.begin(), entries.end());
        // Every entry must be new; a refused insert stops the fill with the failing name.
        for (const auto& e : entries)
            ASSERT_TRUE(index.insert(e).second) << std::string(e.name.get_name().begin(), e.name.get_name().end());
    }

    // Supplies the column objects that make() passes to each index and that the sorter test looks
    // up by id.
    ColumnsManager columns{ColumnsManager::Texts{}};
};

// A list swaps in an empty index at every directory change and frees the old one on
// another thread: nothing of the old one may stay, its pool's blocks least of all.
TEST_F(FileListIndexTest, AnIndexHandedOverForReleaseTakesItsPoolWithIt) {
    // Waits for earlier background releases first, so the pool counts below are a stable baseline.
    wait_for_background_releases();
    const std::size_t pools_before = NodePool::live_pools();
    const std::size_t reserved_before = NodePool::live_reserved_bytes();
    {
        FileListIndex index = make(PresentationParameters{});
        // Each round fills the index in use, then std::exchange puts a fresh empty index in its
        // place and hands the full one to the background release, as a directory change would.
        for (int round = 0; round < 4; ++round) {
            for (int i = 0; i < 3000; ++i)
                index.insert(entry((L"file" + std::to_wstring(i) + L".txt").c_str()));
            release_in_background(std::exchange(index, make(PresentationParameters{})));
        }
        wait_for_background_releases();
        // Four indexes were handed over and a fifth is in use; once the releases finish, only the
        // one in use may still own a pool.
        EXPECT_EQ(NodePool::live_pools(), pools_before + 1) << "only the index in use keeps a pool";
    }
    // Leaving the scope destroys the last index, so both the pool count and the reserved bytes
    // must go back to the baseline.
    EXPECT_EQ(NodePool::live_pools(), pools_before);
    EXPECT_EQ(NodePool::live_reserved_bytes(), reserved_before);
}

TEST_F(FileListIndexTest, GroupsOrderFilesButNotDirectories) {
    PresentationParameters view;
    view.group_directories_first = true;
    view.sort_by_groups = true;
    FileListIndex index = make(view, txt_top_tmp_bottom());
    fill(index, {entry(L"1"), entry(L"2", directory), entry(L"3"), entry(L"4.txt"), entry(L"5.TXT"),
                 entry(L"6.tmp"), entry(L"7.txt"), entry(L"8.tmp", directory), entry(L"8.txt", directory)});
    // Directories come first and sort by name alone, so "8.tmp" stays ahead of "8.txt". Files go
    // in three bands: the txt group, then the ungrouped "1" and "3", then the tmp group.
    EXPECT_EQ(rows(index), (std::vector<std::wstring>{L"2", L"8.tmp", L"8.txt", L"4.txt", L"5.TXT", L"7.txt", L"1",
                                                      L"3", L"6.tmp"}));
}

TEST_F(FileListIndexTest, NamesWithoutExtensionComeBeforeFullNames) {
    FileListIndex index = make(PresentationParameters{});
    fill(index, {entry(L"image-green.png"), entry(L"image.png"), entry(L"image.pngx")});
    // Names compare without their extension first: "image" is a prefix of "image-green", so both
    // "image" entries come earlier. The extension then puts "png" before "pngx".
    EXPECT_EQ(rows(index), (std::vector<std::wstring>{L"image.png", L"image.pngx", L"image-green.png"}));
}

TEST_F(FileListIndexTest, DirectionActsOnTheSortColumnOnly) {
    PresentationParameters view;
    view.columns = {2001};
    view.sort_column = 2001;
    view.sort_by_groups = true;
    const std::vector<InitialFileInfo> entries = {
        sized_entry(L"1", SIZE_LOADING_FINISHED, 1),  sized_entry(L"2", SIZE_LOADING_FINISHED, 2),
        sized_entry(L"a.txt", SIZE_LOADING_FINISHED, 1), sized_entry(L"loading", SIZE_IS_LOADING, 7),
        sized_entry(L"unknown", SIZE_NOT_LOADED, 0),
    };
    view.ascending_column_sorting = false;
    FileListIndex descending = make(view, txt_top_tmp_bottom());
    fill(descending, entries);
    // Descending, the sizes 2, 1, 1 come down, but the tie between "a.txt" and "1" at size 1 goes
    // to the top group in both directions. Unloaded and loading sizes stay in front either way.
    EXPECT_EQ(rows(descending), (std::vector<std::wstring>{L"unknown", L"loading", L"2", L"a.txt", L"1"}));

    view.ascending_column_sorting = true;
    FileListIndex ascending = make(view, txt_top_tmp_bottom());
    fill(ascending, entries);
    EXPECT_EQ(rows(ascending), (std::vector<std::wstring>{L"unknown", L"loading", L"a.txt", L"1", L"2"}));

    // Without a sort column the direction changes nothing.
    PresentationParameters unsorted;
    unsorted.ascending_column_sorting = false;
    FileListIndex by_name = make(unsorted);
    fill(by_name, {entry(L"b"), entry(L"a"), entry(L"c")});
    // With no sort column the rows follow the names, so "a", "b", "c" come out in that order even
    // with descending set.
    EXPECT_EQ(rows(by_name), (std::vector<std::wstring>{L"a", L"b", L"c"}));
}

TEST_F(FileListIndexTest, ANameIsHeldOnceWhateverItsCase) {
    FileListIndex index = make(PresentationParameters{});
    fill(index, {entry(L"5.TXT"), entry(L"6")});
    // The refused insert returns the entry already held, so the spelling listed first ("5.TXT") is
    // the one kept.
    const auto [position, inserted] = index.insert(entry(L"5.txt"));
    EXPECT_FALSE(inserted);
    EXPECT_EQ(position->name.get_name(), L"5.TXT");
    EXPECT_EQ(index.size(), 2u);

    const auto found = index.find_by_name(FileName(L"5.tXt"));
    ASSERT_NE(found, index.name_index_end());
    // A name-index position maps to the same main-index position that insert returned.
    EXPECT_EQ(index.project_name_to_main(found), position);

    // Names are hashed: the position after the erased one is "6" or the end.
    const auto after = index.erase(FileName(L"5.txt"));
    if (after != index.name_index_end())
        EXPECT_EQ(after->name.get_name(), L"6");
    // Erasing a name that is no longer held removes nothing and returns the end of the name index.
    EXPECT_EQ(index.erase(FileName(L"5.txt")), index.name_index_end());
    EXPECT_EQ(index.size(), 1u);
}

TEST_F(FileListIndexTest, RowNumbersSkipHiddenEntries) {
    FileListIndex index = make(PresentationParameters{});
    fill(index, {entry(L"1", file | hidden), entry(L"2"), entry(L"3")});
    // The hidden entries follow the visible ones.
    EXPECT_EQ(main_order(index), (std::vector<std::wstring>{L"2", L"3", L"1"}));
    EXPECT_EQ(rows(index), (std::vector<std::wstring>{L"2", L"3"}));
    // Row numbers count visible entries only: "3" is row 1 here, and row 2 once hidden files are
    // shown.
    EXPECT_EQ(index.main_index(index.project_name_to_main(index.find_by_name(FileName(L"3")))), 1u);
    EXPECT_EQ(index.main_lower_bound(entry(L"1"))->name.get_name(), L"2");
    // The search returns the end, not the hidden "1" that follows in main order, so it stays among
    // the visible entries.
    EXPECT_EQ(index.main_lower_bound(entry(L"4")), index.main_index_end());

    PresentationParameters shown;
    shown.show_hidden_files = true;
    FileListIndex all = make(shown);
    fill(all, {entry(L"1", file | hidden), entry(L"2"), entry(L"3")});
    EXPECT_EQ(rows(all), (std::vector<std::wstring>{L"1", L"2", L"3"}));
    EXPECT_EQ(all.main_index(all.project_name_to_main(all.find_by_name(FileName(L"3")))), 2u);
    EXPECT_EQ(all.main_lower_bound(entry(L"1"))->name.get_name(), L"1");
}

TEST_F(FileListIndexTest, RowQueriesOutsideTheRowsAreContractFailures) {
    FileListIndex index = make(PresentationParameters{});
    fill(index, {entry(L"1", file | hidden), entry(L"2"), entry(L"3", file | hidden), entry(L"4")});
    // Counts the contract failures raised while it lives; each check below expects a given rise.
    testing::ContractRecorder recorder;
    // One past the last row: the walk ends at the end.
    EXPECT_EQ(index.main_by_index(2), index.main_index_end());
    EXPECT_EQ(recorder.count(), 1u);
    // Further: the end, and a count that never came down to 0.
    EXPECT_EQ(index.main_by_index(5), index.main_index_end());
    EXPECT_EQ(recorder.count(), 3u);
    // A hidden entry has no row; the answer counts the visible entries before it.
    EXPECT_EQ(index.main_index(index.project_name_to_main(index.find_by_name(FileName(L"3")))), 1u);
    EXPECT_EQ(recorder.count(), 4u);
}

TEST_F(FileListIndexTest, ReplacingMovesTheEntryOrRefusesACollision) {
    PresentationParameters view;
    view.columns = {2001};
    view.sort_column = 2001;
    FileListIndex index = make(view);
    fill(index, {sized_entry(L"a", SIZE_NOT_LOADED, 0), sized_entry(L"b", SIZE_LOADING_FINISHED, 5),
                 sized_entry(L"c", SIZE_LOADING_FINISHED, 9)});
    EXPECT_EQ(rows(index), (std::vector<std::wstring>{L"a", L"b", L"c"}));

    // A replacement takes a new size and is moved to match: "a" goes from SIZE_NOT_LOADED at the
    // front to size 7, between 5 and 9.
    EXPECT_TRUE(index.replace_by_name(index.find_by_name(FileName(L"a")), sized_entry(L"a", SIZE_LOADING_FINISHED, 7)));
    EXPECT_EQ(rows(index), (std::vector<std::wstring>{L"b", L"a", L"c"}));

    InitialFileInfo hidden_c = sized_entry(L"c", SIZE_LOADING_FINISHED, 9);
    hidden_c.attributes = FileAttributes(file | hidden);
    // Setting the hidden bit drops "c" from the rows, but it stays in the main order behind the
    // visible entries.
    EXPECT_TRUE(index.replace_by_name(index.find_by_name(FileName(L"c")), hidden_c));
    EXPECT_EQ(rows(index), (std::vector<std::wstring>{L"b", L"a"}));

    // "B" matches the existing "b" without regard to case, so the replacement is refused and the
    // order stays as it was.
    EXPECT_FALSE(index.replace_by_name(index.find_by_name(FileName(L"a")), sized_entry(L"B", SIZE_NOT_LOADED, 0)));
    EXPECT_EQ(main_order(index), (std::vector<std::wstring>{L"b", L"a", L"c"}));
}

TEST_F(FileListIndexTest, GroupsAndDirectoriesMixedStayTransitive) {
    // Directories not first, groups on: each entry's place depends on its own values.
    PresentationParameters view;
    view.group_directories_first = false;
    view.sort_by_groups = true;
    FileListIndex index = make(view, txt_top_tmp_bottom());
    fill(index, {entry(L"a.tmp", directory), entry(L"z.txt", directory), entry(L"m")});
    // Directories get no group place even when not first: had they taken one, "z.txt" would come
    // first and "a.tmp" last. All three compare by name instead.
    EXPECT_EQ(rows(index), (std::vector<std::wstring>{L"a.tmp", L"m", L"z.txt"}));
}

TEST_F(FileListIndexTest, EveryViewGivesAStrictWeakOrder) {
    // A fixed seed gives the same entries on every run, so a failure can be reproduced.
    std::mt19937 random(20261214);
    const std::vector<InitialFileInfo> entries =
        mixed_entries(random,
                      {L"a", L"A.txt", L"a.tmp", L"b.TXT", L"b", L"m", L"z.txt", L"z.tmp", L"q.doc", L"image.png",
                       L"image-green.png", L"x.", L".profile", L"t.txt", L"u.tmp"},
                      false);
    const std::vector<PresentationParameters> views = every_view();
    for (std::size_t v = 0; v < views.size(); ++v) {
        SCOPED_TRACE(v);
        const PresentationParameters& view = views[v];
        const auto& sort = view.sort_column;
        // The sorter gets the column object for the sort id, or nullptr when there is none, as the
        // index would pass it.
        const FileListIndex::FileSorter less(txt_top_tmp_bottom(), view,
                                             sort ? columns.get_column(static_cast<ColumnsManager::Column>(*sort))
                                                  : nullptr);
        for (const auto& a : entries) {
            // Irreflexive: no entry is less than itself.
            ASSERT_FALSE(less(a, a));
            for (const auto& b : entries) {
                if (&a != &b) {
                    // All names here differ even without regard to case, so exactly one of the two
                    // directions must hold.
                    ASSERT_TRUE(less(a, b) != less(b, a)) << "names differ, so entries are never equivalent";
                }
                for (const auto& c : entries) {
                    // Transitivity, checked over every triple: 15 entries give 3375 triples per
                    // view.
                    if (less(a, b) && less(b, c)) {
                        ASSERT_TRUE(less(a, c));
                    }
                }
            }
        }
    }
}

// A fill sorts on keys of its own: it must give exactly the order, the rows and the name
// lookups of inserting one entry at a time, in every view.
TEST_F(FileListIndexTest, InsertingAllAtOnceEqualsInsertingOneByOne) {
    std::mt19937 random(20261215);
    std::vector<InitialFileInfo> entries =
        mixed_entries(random,
                      {L"a", L"A.txt", L"a.tmp", L"b.TXT", L"b", L"m", L"z.txt", L"z.tmp", L"q.doc", L"image.png",
                       L"image.pngx", L"image-green.png", L"x.", L".profile", L"t.txt", L"\u00C4pfel",
                       L"\u00E4pfel.txt", L"apfel", L"\u0416.tmp", L"a.b.c", L"B", L"A.TXT", L"\u00C4PFEL", L"M.",
                       L"entry10.txt", L"entry9.txt", L"entry100"},
                      true);
    const std::vector<PresentationParameters> views = every_view();
    for (std::size_t v = 0; v < views.size(); ++v) {
        SCOPED_TRACE(v);
        const PresentationParameters& view = views[v];
        // Each view sees the entries in a new random order, so the two insertion paths are
        // compared over many orders.
        std::shuffle(entries.begin(), entries.end(), random);

        FileListIndex one_by_one = make(view, txt_top_tmp_bottom());
        // When two names differ only in case, insert refuses the later one; kept records exact
        // spellings of the accepted entries.
        std::vector<std::wstring> kept; // names of one spelling: the first one stays
        for (const auto& e : entries)
            if (one_by_one.insert(e).second)
                kept.push_back(e.name.get_name());
        FileListIndex at_once = make(view, txt_top_tmp_bottom());
        std::vector<InitialFileInfo> copy;
        // Exact spelling is compared, so only the accepted spelling of a case pair reaches
        // insert_all, and it must keep them all.
        for (const auto& e : entries)
            if (std::find(kept.begin(), kept.end(), e.name.get_name()) != kept.end())
                copy.push_back(e);
        at_once.insert_all(std::move(copy));
        // insert_all takes the vector by move and must leave it empty.
        EXPECT_TRUE(copy.empty());

        ASSERT_EQ(main_order(at_once), main_order(one_by_one));
        EXPECT_EQ(rows(at_once), rows(one_by_one));
        EXPECT_EQ(at_once.visible_count(), one_by_one.visible_count());
        for (const auto& name : kept) {
            // Looks up the lowered spelling to check that the name index set up by insert_all
            // ignores case.
            const auto found = at_once.find_by_name(FileName(lower_string(name)));
            ASSERT_NE(found, at_once.name_index_end());
            // Only visible entries have a row; main_index on a hidden one is a contract failure.
            if (at_once.is_visible(*found)) {
                EXPECT_EQ(at_once.main_index(at_once.project_name_to_main(found)),
                          one_by_one.main_index(one_by_one.project_name_to_main(one_by_one.find_by_name(
                              FileName(name)))));
            }
        }
    }
}

TEST_F(FileListIndexTest, InsertingAllKeepsOneEntryPerNameAndAddsToWhatIsThere) {
    FileListIndex index = make(PresentationParameters{});
    index.insert(entry(L"b"));
    // "B" is refused because "b" is already held, and of "C" and "c" only the first listed stays,
    // giving 3 entries.
    index.insert_all({entry(L"C"), entry(L"a"), entry(L"B"), entry(L"c")});
    EXPECT_EQ(rows(index), (std::vector<std::wstring>{L"a", L"b", L"C"}));
    EXPECT_EQ(index.size(), 3u);
}

// Names differing only in case: the first listed stays, wherever the other one sorts.
TEST_F(FileListIndexTest, InsertingAllKeepsTheFirstListedOfNamesDifferingInCase) {
    PresentationParameters view;
    view.group_directories_first = true;
    view.columns = {2001};
    view.sort_column = 2001;
    FileListIndex index = make(view);
    std::vector<InitialFileInfo> listed{sized_entry(L"x.txt", SIZE_LOADING_FINISHED, 9),
                                        sized_entry(L"b", SIZE_LOADING_FINISHED, 1),
                                        sized_entry(L"X.TXT", SIZE_LOADING_FINISHED, 1),
                                        sized_entry(L"B", SIZE_LOADING_FINISHED, 5)};
    // As a directory with directories first, "X.TXT" would sort first. It still loses to "x.txt",
    // listed earlier, and "B" loses to "b" the same way.
    listed[2].attributes = FileAttributes(directory);
    index.insert_all(std::move(listed));
    EXPECT_EQ(rows(index), (std::vector<std::wstring>{L"b", L"x.txt"}));
    // The held entry is the file "x.txt", found here by yet another spelling.
    EXPECT_TRUE(index.find_by_name(FileName(L"X.txt"))->attributes.is_file());
}

} // namespace
} // namespace zelk
