/*
 * Tests the link helpers: hard-link counts, parsing of a mount-point reparse buffer,
 * directory-link targets, and the search for links under a set of roots. The reparse tests need no
 * disk, because mount_point_buffer builds the bytes itself, so truncated lengths and a forged
 * offset can probe the parser's bounds checks. The other tests create real entries in a
 * TempDirectory and make directory links through testing::DirectoryLinks.
 */
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "filesystem/directory_link.h"
#include "filesystem/hard_link.h"
#include "filesystem/links_inside.h"
#include "filesystem/reparse_data.h"
#include "tests/filesystem/temp_directory.h"
#include "tests/search/directory_links.h"

namespace zelk {
namespace {

using testing::TempDirectory;

TEST(HardLink, CountsTheOtherLinks) {
    TempDirectory temp;
    testing::write_file(temp / L"file", "x");
    // get_links_count counts only the other names of a file, so a file with a single name gives 0,
    // not 1. A path that does not exist gives nullopt rather than a count.
    EXPECT_EQ(HardLink::get_links_count(temp / L"file"), 0);
    ASSERT_TRUE(::CreateHardLinkW((temp / L"second").get_path().c_str(), (temp / L"file").get_path().c_str(), nullptr));
    EXPECT_EQ(HardLink::get_links_count(temp / L"file"), 1);
    EXPECT_EQ(HardLink::get_links_count(temp / L"missing"), std::nullopt);

    // Read without access rights, so a file another program holds exclusively still answers.
    HANDLE locked = ::CreateFileW((temp / L"file").get_path().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    // Share mode 0 opens the file exclusively. The count must still come back through the second
    // name while this handle is open.
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);
    EXPECT_EQ(HardLink::get_links_count(temp / L"second"), 1);
    ::CloseHandle(locked);
}

// A mount-point reparse buffer as FSCTL_GET_REPARSE_POINT fills it.
std::vector<unsigned char> mount_point_buffer(std::uint32_t tag, const std::wstring& substitute,
                                              const std::wstring& print) {
    const std::size_t header = 16;
    const std::size_t names = (substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t);
    std::vector<unsigned char> buffer(header + names);
    auto put16 = [&](std::size_t at, std::uint16_t v) { std::memcpy(&buffer[at], &v, 2); };
    std::memcpy(&buffer[0], &tag, 4);
    // The data length covers everything after the first 8 bytes: the four 2-byte name fields plus
    // the names. For the 28-byte example that is 36.
    put16(4, static_cast<std::uint16_t>(8 + names));
    put16(8, 0);
    put16(10, static_cast<std::uint16_t>(substitute.size() * 2));
    // The print name starts right after the substitute name and its terminator. Both offsets count
    // from byte 16, and the vector's zero-initialised bytes supply the terminators.
    put16(12, static_cast<std::uint16_t>((substitute.size() + 1) * 2));
    put16(14, static_cast<std::uint16_t>(print.size() * 2));
    std::memcpy(&buffer[header], substitute.c_str(), substitute.size() * 2);
    std::memcpy(&buffer[header + (substitute.size() + 1) * 2], print.c_str(), print.size() * 2);
    return buffer;
}

TEST(ReparseData, ReadsTheSubstituteNameOfAMountPoint) {
    const auto buffer = mount_point_buffer(reparse_tag_mount_point, L"\\??\\C:\\target dir", L"C:\\target dir");
    EXPECT_EQ(mount_point_substitute_name(buffer.data(), buffer.size()), L"\\??\\C:\\target dir");
}

TEST(ReparseData, RejectsOtherTagsAndNamesOutsideTheBuffer) {
    // This tag is not reparse_tag_mount_point, so the parser must refuse the buffer even though
    // its layout is otherwise valid.
    const auto symlink = mount_point_buffer(0xA000000C, L"\\??\\C:\\t", L"C:\\t");
    EXPECT_EQ(mount_point_substitute_name(symlink.data(), symlink.size()), std::nullopt);

    const auto buffer = mount_point_buffer(reparse_tag_mount_point, L"\\??\\C:\\target", L"C:\\target");
    // The substitute name is 13 characters and runs from byte 16 to byte 42, so a 20-byte length
    // cuts it off. At 10 bytes, not even the name fields fit.
    EXPECT_EQ(mount_point_substitute_name(buffer.data(), 20), std::nullopt);
    EXPECT_EQ(mount_point_substitute_name(buffer.data(), 10), std::nullopt);
    EXPECT_EQ(mount_point_substitute_name(nullptr, 0), std::nullopt);

    auto lying = buffer;
    // The buffer is 16 + (13+1+9+1)*2 = 64 bytes. An offset this far past the end must be caught
    // before any name bytes are read.
    const std::uint16_t far_offset = 0x7000;
    std::memcpy(&lying[8], &far_offset, 2);
    EXPECT_EQ(mount_point_substitute_name(lying.data(), lying.size()), std::nullopt);
}

// Only a link has a target. An ordinary directory and a missing path both give nullopt, and
// neither case throws.
TEST(DirectoryLink, OrdinaryDirectoriesHaveNoTarget) {
    TempDirectory temp;
    testing::make_directory(temp / L"dir");
    EXPECT_EQ(DirectoryLink::get_target(temp / L"dir"), std::nullopt);
    EXPECT_EQ(DirectoryLink::get_target(temp / L"missing"), std::nullopt);
}

// Links at any depth are found and not followed; a root that is a link or a file is not
// searched, and the limit stops the walk.
TEST(LinksInside, FindsLinksAtAnyDepthWithoutFollowingThem) {
    TempDirectory temp;
    for (const wchar_t* directory : {L"target", L"target\\inner", L"tree", L"tree\\a", L"tree\\a\\b"})
        temp.make_directory(directory);
    temp.make_file(L"target\\inner\\file.txt");
    temp.make_file(L"tree\\a\\b\\file.txt");
    temp.make_file(L"plain.txt");
    testing::DirectoryLinks links;
    ASSERT_TRUE(links.make(temp / L"tree\\top", L"../target"));
    ASSERT_TRUE(links.make(temp / L"tree\\a\\b\\deep", L"../../../target"));
    ASSERT_TRUE(links.make(temp / L"root link", L"target"));

    // tree holds links at depths 1 and 3. plain.txt is a file and root link is itself a link, so
    // neither is searched. target contains no links. The result is sorted so that the check does
    // not depend on walk order.
    auto found = links_inside({temp / L"tree", temp / L"plain.txt", temp / L"root link", temp / L"target"}, 10);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::wstring>{temp.text(L"tree\\a\\b\\deep"), temp.text(L"tree\\top")}));
    // With a limit of 1, the walk stops after the first link it finds, even though tree holds two.
    EXPECT_EQ(links_inside({temp / L"tree"}, 1).size(), 1u);
    EXPECT_TRUE(links_inside({temp / L"target", temp / L"missing"}, 10).empty());
}

} // namespace
} // namespace zelk
