/*
 * Checks the plain records a file list is built from. FileParameters can either merge in only the
 * time and size parts another record has, or be replaced whole by it. A set ordered by
 * CompareInitialFileInfo matches records by name alone, whatever the case. listed_file_parameters
 * and listed_file_info turn one FindFileData into a record whose parts follow two flags and a
 * size-on-disk callback.
 */
#include <set>

#include <gtest/gtest.h>

#include "core/system_error.h"
#include "filelist/file_records.h"

namespace zelk {
namespace {

// Last write and access times are equal, so a test can expect accessed to equal modified; the
// tests below expect the year 2020 and a creation time of LocalDateTime::min_value().
FindFileData listed(const wchar_t* name, std::uint32_t attributes, std::uint64_t size) {
    FindFileData entry{FileName(name)};
    entry.attributes = FileAttributes(attributes);
    entry.size = size;
    entry.last_write_time = 132366672000000000ull;
    entry.last_access_time = 132366672000000000ull;
    entry.creation_time = 0x8000000000000000ull;  // does not convert
    return entry;
}

TEST(FileParameters, UpdateTakesOnlyThePartsTheOtherHas) {
    FileParameters entry;
    entry.time = FileParameters::Time{LocalDateTime{2020, 1, 2}, std::nullopt, LocalDateTime{2019, 1, 1}};
    entry.size = FileParameters::Size{};

    FileParameters size_result;
    size_result.size = FileParameters::Size{4096, 4000, 2, 7, SIZE_IS_LOADING};

    // update keeps time because size_result carries none, while the copy assignment below replaces
    // every part and leaves time empty.
    FileParameters updated = entry;
    updated.update(size_result);
    EXPECT_EQ(updated.time, entry.time);
    EXPECT_EQ(updated.size, size_result.size);

    FileParameters assigned = entry;
    assigned = size_result;
    EXPECT_FALSE(assigned.time);
    EXPECT_EQ(assigned.size, size_result.size);
}

TEST(FileRecords, ANameAloneFindsTheRecordWhateverItsCase) {
    std::set<InitialFileInfo, CompareInitialFileInfo> listing;
    listing.insert(InitialFileInfo(FileName(L"5.TXT"), IconBitmap(), FileAttributes(0x20), 42));
    // The second insert is refused: under CompareInitialFileInfo "5.txt" and "5.TXT" are one key,
    // and the stored record keeps its own case and size.
    EXPECT_FALSE(listing.insert(InitialFileInfo(FileName(L"5.txt"))).second);

    const auto found = listing.find(InitialFileInfo(FileName(L"5.txt")));
    ASSERT_NE(found, listing.end());
    EXPECT_EQ(found->name.get_name(), L"5.TXT");
    EXPECT_EQ(found->size, 42u);

    // A name-only key gets defaults: attributes 0x80, no icon, and neither a time nor a size part.
    const InitialFileInfo key(FileName(L"k"));
    EXPECT_EQ(key.attributes.value, 0x80u);
    EXPECT_TRUE(key.icon.empty());
    EXPECT_FALSE(key.parameters.time);
    EXPECT_FALSE(key.parameters.size);
}

TEST(FileRecords, ListedPartsFollowTheView) {
    // Rounds a size up to a multiple of 4096: 10 gives 4096, 0 gives 0.
    const auto on_disk = [](const FileName&, std::uint64_t size, FileAttributes) { return (size + 4095) / 4096 * 4096; };

    const FileParameters plain = listed_file_parameters(listed(L"a.txt", 0x20, 10), false, false, on_disk);
    EXPECT_FALSE(plain.time);
    EXPECT_FALSE(plain.size);

    const FileParameters file = listed_file_parameters(listed(L"a.txt", 0x20, 10), true, true, on_disk);
    ASSERT_TRUE(file.time && file.size);
    EXPECT_EQ(file.size, (FileParameters::Size{4096, 10, 0, 0, SIZE_LOADING_FINISHED}));
    EXPECT_EQ(file.time->modified->year, 2020);
    EXPECT_EQ(file.time->accessed, file.time->modified);
    EXPECT_EQ(file.time->created, LocalDateTime::min_value());

    // For the 0x10 entry the size part is present but zeroed and not loaded, while for a file it
    // is finished at once.
    const FileParameters directory = listed_file_parameters(listed(L"d", 0x10, 0), false, true, on_disk);
    EXPECT_FALSE(directory.time);
    EXPECT_EQ(directory.size, (FileParameters::Size{0, 0, 0, 0, SIZE_NOT_LOADED}));

    const InitialFileInfo info = listed_file_info(listed(L"b.txt", 0x21, 7), IconBitmap(), false, true, on_disk);
    EXPECT_EQ(info.name.get_name(), L"b.txt");
    EXPECT_EQ(info.attributes.value, 0x21u);
    EXPECT_EQ(info.size, 7u);
    EXPECT_EQ(info.parameters.size, (FileParameters::Size{4096, 7, 0, 0, SIZE_LOADING_FINISHED}));
}

TEST(FileRecords, AFailedSizeOnDiskKeepsTheListedSize) {
    // The callback throws, so the on-disk value falls back to 0 while the listed 5000000 bytes and
    // the finished state remain.
    const auto failing = [](const FileName&, std::uint64_t, FileAttributes) -> std::uint64_t { throw SystemError(5); };
    const FileParameters file = listed_file_parameters(listed(L"big.bin", 0x20, 5000000), false, true, failing);
    EXPECT_EQ(file.size, (FileParameters::Size{0, 5000000, 0, 0, SIZE_LOADING_FINISHED}));
}

} // namespace
} // namespace zelk
