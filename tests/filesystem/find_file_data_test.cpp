/*
 * Checks the layer that lists and looks up directory entries: the masks of FileAttributes, the
 * conversion of WIN32_FIND_DATAW records into FindFileData, whole and chunked listings,
 * single-entry lookups and the recursive collection of subdirectories. Two failure styles appear.
 * directory_contents and all_subdirectories give an empty result for an unreadable path, while
 * list_directory, list_directory_in_chunks and find_file_data throw SystemError. The helpers texts
 * and error_of flatten names and thrown error codes into plain values so that cases compare
 * directly.
 */
#include "filesystem/find_file_data.h"

#include <windows.h>

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/string_helper.h"
#include "core/system_error.h"
#include "tests/filesystem/name_list.h"
#include "tests/filesystem/temp_directory.h"
#include "tests/support/contract_recorder.h"

namespace zelk {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using testing::TempDirectory;

std::vector<std::wstring> texts(const std::vector<FileName>& names) {
    std::vector<std::wstring> result;
    for (const auto& name : names)
        result.push_back(name.get_name());
    return result;
}

std::vector<std::wstring> texts(const std::vector<RelativePath>& paths) {
    std::vector<std::wstring> result;
    for (const auto& path : paths)
        result.push_back(path.get_path());
    return result;
}

// Returns the code of a SystemError thrown by action, or 0 when nothing is thrown. Any other
// exception type propagates to the test.
unsigned long error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const SystemError& e) {
        return e.error_code();
    }
    return 0;
}

// A default value is 0x80. has(mask) requires every bit of the mask, so has(0x81) fails because
// 0x1 is missing.
TEST(FileAttributes, MaskTests) {
    const FileAttributes normal;
    EXPECT_EQ(normal.value, 0x80u);
    EXPECT_TRUE(normal.is_file());
    EXPECT_FALSE(normal.is_directory());
    EXPECT_TRUE(normal.has(0x80));
    EXPECT_FALSE(normal.has(0x81));

    // 0x416 is 0x400|0x10|0x4|0x2: has(0x410) holds, and has(0x411) fails on the absent 0x1.
    const FileAttributes junction(0x416);
    EXPECT_TRUE(junction.is_directory());
    EXPECT_TRUE(junction.has(0x410));
    EXPECT_FALSE(junction.has(0x411));
    // A reparse point without the directory bit is a file.
    EXPECT_TRUE(FileAttributes(0x400).is_file());
}

TEST(ConvertWin32FindData, JoinsHalvesAndKeepsOnlyValidShortNames) {
    WIN32_FIND_DATAW record{};
    record.dwFileAttributes = 0x21;
    // FILETIME halves are {low, high} and join as high<<32|low, so {0x11111111, 0x2} becomes
    // 0x211111111. The size joins the same way: high 1 and low 0x80000000 give 0x180000000, a low
    // half with its top bit set still joining as an unsigned value.
    record.ftCreationTime = {0x11111111, 0x2};
    record.ftLastAccessTime = {0x33333333, 0x4};
    record.ftLastWriteTime = {0xFFFFFFFF, 0x1};
    record.nFileSizeHigh = 0x1;
    record.nFileSizeLow = 0x80000000;
    wcscpy(record.cFileName, L"Long file name.txt");
    wcscpy(record.cAlternateFileName, L"LONGFI~1.TXT");

    const FindFileData data = convert_win32_find_data(record);
    EXPECT_EQ(data.attributes.value, 0x21u);
    EXPECT_EQ(data.creation_time, 0x211111111ull);
    EXPECT_EQ(data.last_access_time, 0x433333333ull);
    EXPECT_EQ(data.last_write_time, 0x1FFFFFFFFull);
    EXPECT_EQ(data.size, 0x180000000ull);
    EXPECT_EQ(data.name.get_name(), L"Long file name.txt");
    ASSERT_TRUE(data.short_name.has_value());
    EXPECT_EQ(data.short_name->get_name(), L"LONGFI~1.TXT");

    // An empty alternate name yields no short name at all rather than an empty one.
    record.cAlternateFileName[0] = L'\0';
    EXPECT_FALSE(convert_win32_find_data(record).short_name.has_value());
}

// A Linux name may hold characters Windows names cannot; this platform passes them through.
TEST(ConvertWin32FindData, KeepsLinuxNamesAndRejectsWhatNoEntryIsCalledWithBadPathName) {
    // Dot entries, the empty name and names holding a separator or a tab all fail with
    // error_bad_pathname.
    for (const wchar_t* name : {L".", L"..", L"", L"a\\b", L"a/b", L"tab\tname"}) {
        SCOPED_TRACE(to_utf8(name));
        WIN32_FIND_DATAW record{};
        wcscpy(record.cFileName, name);
        EXPECT_EQ(error_of([&] { convert_win32_find_data(record); }), error_bad_pathname);
    }
    // A colon, wildcards, angle brackets, a pipe and a quote pass through unchanged.
    for (const wchar_t* name : {L"a:b", L"a?", L"st*ar", L"lt<gt>", L"pi|pe", L"quo\"te"}) {
        SCOPED_TRACE(to_utf8(name));
        WIN32_FIND_DATAW record{};
        wcscpy(record.cFileName, name);
        EXPECT_EQ(convert_win32_find_data(record).name.get_name(), name);
    }
}

TEST(DirectoryContents, ListsDirectoriesAndFilesWithoutDotEntries) {
    TempDirectory temp;
    for (const wchar_t* name : {L"Dir1", L"dir2", L"Long dir name"})
        testing::make_directory(temp / name);
    // The listing order is not fixed, so the names are compared without regard to order.
    EXPECT_THAT(texts(directory_contents(temp.path()).directories()),
                UnorderedElementsAre(L"Dir1", L"dir2", L"Long dir name"));
    EXPECT_THAT(directory_contents(temp.path()).files(), IsEmpty());

    testing::write_file(temp / L"a.txt", "ab");
    const DirectoryContents contents = directory_contents(temp.path());
    EXPECT_THAT(texts(contents.files()), ElementsAre(L"a.txt"));
    // Three directories and one file make 4 entries. Checking that none starts with '.' shows that
    // "." and ".." are dropped.
    EXPECT_EQ(contents.entries().size(), 4u);
    for (const auto& entry : contents.entries())
        EXPECT_NE(entry.name.get_name().front(), L'.');

    for (const wchar_t* name : {L"Dir1", L"dir2", L"Long dir name"})
        ::RemoveDirectoryW((temp / name).get_path().c_str());
    EXPECT_THAT(directory_contents(temp.path()).directories(), IsEmpty());
}

TEST(DirectoryContents, AListingInChunksHandsOverEveryEntryInTheOrderOfAWholeOne) {
    TempDirectory temp;
    for (int i = 0; i < 10; ++i)
        testing::write_file(temp / (L"f" + std::to_wstring(i) + L".txt"));
    testing::make_directory(temp / L"dir");
    // Ten files and one directory make 11 entries, and this whole listing is the reference order
    // for every chunk size below.
    const std::vector<std::wstring> whole = testing::names(list_directory(temp.path()).entries());
    ASSERT_EQ(whole.size(), 11u);

    // One chunk (no reader thread), chunks that divide the listing evenly, and a short last one.
    for (const std::size_t size : {std::size_t{64}, std::size_t{11}, std::size_t{1}, std::size_t{3}}) {
        std::vector<std::size_t> sizes;
        DirectoryContents collected;
        list_directory_in_chunks(
            temp.path(),
            [&](ListingChunk& chunk) {
                sizes.push_back(chunk.size());
                // Each chunk is appended as it arrives, so the joined result must match the whole
                // listing entry for entry and in order.
                collected.append(chunk);
            },
            size);
        EXPECT_EQ(testing::names(collected.entries()), whole) << size;
        // The chunk count is a ceiling division: 11 entries in chunks of 3 make (11+2)/3 = 4
        // chunks of 3, 3, 3 and 2. A size of 64 gives 1 chunk and a size of 1 gives 11.
        EXPECT_EQ(sizes.size(), (whole.size() + size - 1) / size) << size;
        EXPECT_LE(*std::max_element(sizes.begin(), sizes.end()), size);
    }
}

TEST(DirectoryContents, AListingInChunksStopsWhereItsTakerFailsAndThrowsBeforeAnyChunkWhenUnreadable) {
    TempDirectory temp;
    for (int i = 0; i < 20; ++i)
        testing::write_file(temp / (L"f" + std::to_wstring(i)));
    int taken = 0;
    // The taker throws on the second of the ten chunks that 20 files in pairs would make. The
    // exception leaves the call, and taken stays 2, so no later chunk is handed over.
    const auto failing = [&](ListingChunk&) {
        if (++taken == 2)
            throw std::runtime_error("taker failed");
    };
    EXPECT_THROW(list_directory_in_chunks(temp.path(), failing, 2), std::runtime_error);
    EXPECT_EQ(taken, 2);

    taken = 0;
    const auto count = [&](ListingChunk&) { ++taken; };
    // A missing path or a file throws before the taker is called even once, while an empty
    // directory calls it zero times and does not throw.
    EXPECT_THROW(list_directory_in_chunks(temp / L"missing", count, 2), SystemError);
    testing::write_file(temp / L"file");
    EXPECT_THROW(list_directory_in_chunks(temp / L"file", count, 2), SystemError);
    EXPECT_EQ(taken, 0);
    TempDirectory empty;
    list_directory_in_chunks(empty.path(), count, 2);
    EXPECT_EQ(taken, 0);
}

TEST(DirectoryContents, UnreadableDirectoriesListEmpty) {
    TempDirectory temp;
    testing::write_file(temp / L"file", "x");
    // Missing paths, files and an unreachable share all give an empty listing instead of an error.
    EXPECT_TRUE(directory_contents(temp / L"missing").entries().empty());
    EXPECT_TRUE(directory_contents(temp / L"file").entries().empty());
    EXPECT_TRUE(directory_contents(AbsolutePath(L"\\\\no-such-server\\share")).entries().empty());
}

TEST(DirectoryContents, RootListsWithoutDotEntries) {
    const DirectoryContents contents = directory_contents(AbsolutePath(L"C:\\"));
    EXPECT_FALSE(contents.entries().empty());
    EXPECT_THAT(texts(contents.directories()), ::testing::Not(::testing::Contains(L"..")));
}

// The plain form takes patterns up to 260 characters; longer ones go through "\\?\".
TEST(DirectoryContents, DirectoriesBeyondThePlainLengthLimitList) {
    TempDirectory temp;
    const std::wstring base = temp.path().get_path() + L"\\";
    // Keeping the base under 200 characters keeps both fill counts positive.
    ASSERT_LT(base.size(), 200u);
    // The two paths are 258 and 259 characters long, one apart, so the pair falls on either side
    // of the plain-form limit.
    const std::wstring at_limit = base + std::wstring(258 - base.size(), L'a');
    const std::wstring over_limit = base + std::wstring(259 - base.size(), L'b');
    testing::make_long_directory(at_limit);
    testing::make_long_directory(over_limit);
    testing::make_long_directory(at_limit + L"\\x");
    testing::make_long_directory(over_limit + L"\\x");

    EXPECT_EQ(directory_contents(AbsolutePath(at_limit)).entries().size(), 1u);
    EXPECT_EQ(directory_contents(AbsolutePath(over_limit)).entries().size(), 1u);
    const std::wstring far_over = over_limit + L"\\x\\" + std::wstring(100, L'c');
    testing::make_long_directory(far_over);
    // The file sits far past the limit, so it is created through the "\\?\" form.
    const HANDLE file = ::CreateFileW((L"\\\\?\\" + far_over + L"\\file.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ::CloseHandle(file);
    EXPECT_THAT(texts(list_directory(AbsolutePath(far_over)).files()), ::testing::ElementsAre(L"file.txt"));
}

// The file list must not show a directory it cannot read as empty.
TEST(ListDirectory, ADirectoryThatCannotBeListedThrows) {
    TempDirectory temp;
    testing::write_file(temp / L"file", "x");
    for (const AbsolutePath& path : {temp / L"missing", temp / L"file"})
        EXPECT_THROW(list_directory(path), SystemError) << path.get_path();
}

TEST(FindFileData, LooksUpFilesAndDirectories) {
    TempDirectory temp;
    testing::write_file(temp / L"two", "ab");
    testing::write_file(temp / L"empty");
    testing::make_directory(temp / L"dir");

    // The size 2 is the length of "ab".
    const FindFileData two = find_file_data(temp / L"two");
    EXPECT_EQ(two.name.get_name(), L"two");
    EXPECT_EQ(two.size, 2u);
    EXPECT_TRUE(two.attributes.is_file());
    EXPECT_NE(two.last_write_time, 0u);
    EXPECT_EQ(find_file_data(temp / L"empty").size, 0u);
    EXPECT_TRUE(find_file_data(temp / L"dir").attributes.is_directory());
    // The entry's own spelling comes back, whatever case was asked for.
    EXPECT_EQ(find_file_data(temp / L"TWO").name.get_name(), L"two");
}

// Twins whose names differ by a trailing dot or blank: each lookup finds its own entry, not
// the one the plain form of its name would name.
TEST(FindFileData, LooksUpEachOfTwinsEndingInADotOrABlank) {
    TempDirectory temp;
    // The three entries are made natively so that the trailing dot and blank survive. Their sizes
    // 1, 3 and 2 tell the twins apart.
    temp.run_natively("printf a > twin; printf abc > 'twin.'; printf ab > 'twin '");
    for (const auto& [name, size] : {std::pair{L"twin", 1u}, {L"twin.", 3u}, {L"twin ", 2u}}) {
        const FindFileData entry = find_file_data(temp / name);
        EXPECT_EQ(entry.name.get_name(), name);
        EXPECT_EQ(entry.size, size) << to_utf8(name);
    }
}

TEST(FindFileData, FailuresCarryTheirErrorCodes) {
    TempDirectory temp;
    EXPECT_EQ(error_of([&] { find_file_data(temp / L"missing"); }), static_cast<unsigned long>(ERROR_FILE_NOT_FOUND));
}

// Entries are looked up the way directories are listed: beyond 260 characters too.
TEST(FindFileData, LooksUpEntriesBeyondThePlainLengthLimit) {
    TempDirectory temp;
    const std::wstring base = temp.path().get_path() + L"\\";
    // The directory path is 259 characters long, so adding "\file.txt" pushes the file's path past
    // 260, which the assertion below confirms.
    const std::wstring directory = base + std::wstring(259 - base.size(), L'd');
    testing::make_long_directory(directory);
    const HANDLE file = ::CreateFileW((L"\\\\?\\" + directory + L"\\file.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ::CloseHandle(file);
    const AbsolutePath long_file(directory + L"\\file.txt");
    ASSERT_GT(long_file.get_path().size(), 260u);
    EXPECT_EQ(find_file_data(long_file).name.get_name(), L"file.txt");
    EXPECT_TRUE(find_file_data(AbsolutePath(directory)).attributes.is_directory());
    EXPECT_EQ(error_of([&] { find_file_data(AbsolutePath(directory + L"\\missing.txt")); }),
              static_cast<unsigned long>(ERROR_FILE_NOT_FOUND));
}

TEST(FindFileData, ARootIsAReportedPrecondition) {
    testing::ContractRecorder recorder;
    // A root is reported as a failed precondition and still throws SystemError.
    EXPECT_THROW(find_file_data(AbsolutePath(L"C:\\")), SystemError);
    EXPECT_EQ(recorder.messages(), std::vector<std::string>{"[Zelk] Precondition failed. Program terminated."});
}

// Wine forms its own short names, so compare with what the system reports.
TEST(FindFileData, ShortNamesOnlyForNamesBeyondEightDotThree) {
    TempDirectory temp;
    testing::write_file(temp / L"long file name");
    testing::make_directory(temp / L"long dir name");
    testing::write_file(temp / L"short.txt");

    for (const wchar_t* name : {L"long file name", L"long dir name"}) {
        SCOPED_TRACE(to_utf8(name));
        const FindFileData data = find_file_data(temp / name);
        ASSERT_TRUE(data.short_name.has_value());
        // Short names are compared without regard to case against what the system reports for the
        // same entry.
        EXPECT_TRUE(lowercase_equal(data.short_name->get_name(), testing::short_name_of(temp / name)));
    }
    // A name that already fits 8.3 gets no short name.
    EXPECT_FALSE(find_file_data(temp / L"short.txt").short_name.has_value());
}

TEST(AllSubdirectories, ChildrenBeforeDescendantsGroupedByFirstLevel) {
    TempDirectory temp;
    // The tree is 1\3\5 beside 2\4. The plain file is ignored, depth 0 gives nothing, and depth 1
    // gives the first level only.
    for (const wchar_t* name : {L"1", L"2", L"1\\3", L"2\\4", L"1\\3\\5"})
        testing::make_directory(temp / name);
    testing::write_file(temp / L"file");

    EXPECT_THAT(all_subdirectories(temp.path(), 0), IsEmpty());
    EXPECT_THAT(texts(all_subdirectories(temp.path(), 1)), UnorderedElementsAre(L"1", L"2"));

    // The order of "1" and "2" is not fixed, so the later expectations are derived from whichever
    // came first.
    const std::vector<std::wstring> two_levels = texts(all_subdirectories(temp.path(), 2));
    ASSERT_EQ(two_levels.size(), 4u);
    EXPECT_THAT(std::vector<std::wstring>(two_levels.begin(), two_levels.begin() + 2), UnorderedElementsAre(L"1", L"2"));
    // Descendants follow in the order of their first-level directories.
    EXPECT_EQ(two_levels[2], two_levels[0] + (two_levels[0] == L"1" ? L"\\3" : L"\\4"));
    EXPECT_EQ(two_levels[3], two_levels[1] + (two_levels[1] == L"1" ? L"\\3" : L"\\4"));

    // Each first-level directory's whole subtree comes before the next one's.
    const std::vector<std::wstring> all = texts(all_subdirectories(temp.path(), 10));
    ASSERT_FALSE(all.empty());
    // Both branches expect the first level first, then each subtree in full and in that same
    // order.
    if (all.front() == L"1")
        EXPECT_THAT(all, ElementsAre(L"1", L"2", L"1\\3", L"1\\3\\5", L"2\\4"));
    else
        EXPECT_THAT(all, ElementsAre(L"2", L"1", L"2\\4", L"1\\3", L"1\\3\\5"));
    // A missing root yields an empty result rather than an error.
    EXPECT_TRUE(all_subdirectories(temp / L"missing", 3).empty());
}

} // namespace
} // namespace zelk
