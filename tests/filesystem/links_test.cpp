#include <windows.h>

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "filesystem/directory_link.h"
#include "filesystem/hard_link.h"
#include "filesystem/reparse_data.h"
#include "tests/filesystem/temp_directory.h"

namespace zelk {
namespace {

using testing::TempDirectory;

TEST(HardLink, CountsTheOtherLinks) {
    TempDirectory temp;
    testing::write_file(temp / L"file", "x");
    EXPECT_EQ(HardLink::get_links_count(temp / L"file"), 0);
    ASSERT_TRUE(::CreateHardLinkW((temp / L"second").get_path().c_str(), (temp / L"file").get_path().c_str(), nullptr));
    EXPECT_EQ(HardLink::get_links_count(temp / L"file"), 1);
    EXPECT_EQ(HardLink::get_links_count(temp / L"missing"), std::nullopt);

    // Read without access rights, so a file another program holds exclusively still answers.
    HANDLE locked = ::CreateFileW((temp / L"file").get_path().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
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
    put16(4, static_cast<std::uint16_t>(8 + names));
    put16(8, 0);
    put16(10, static_cast<std::uint16_t>(substitute.size() * 2));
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
    const auto symlink = mount_point_buffer(0xA000000C, L"\\??\\C:\\t", L"C:\\t");
    EXPECT_EQ(mount_point_substitute_name(symlink.data(), symlink.size()), std::nullopt);

    const auto buffer = mount_point_buffer(reparse_tag_mount_point, L"\\??\\C:\\target", L"C:\\target");
    EXPECT_EQ(mount_point_substitute_name(buffer.data(), 20), std::nullopt);
    EXPECT_EQ(mount_point_substitute_name(buffer.data(), 10), std::nullopt);
    EXPECT_EQ(mount_point_substitute_name(nullptr, 0), std::nullopt);

    auto lying = buffer;
    const std::uint16_t far_offset = 0x7000;
    std::memcpy(&lying[8], &far_offset, 2);
    EXPECT_EQ(mount_point_substitute_name(lying.data(), lying.size()), std::nullopt);
}

TEST(DirectoryLink, OrdinaryDirectoriesHaveNoTarget) {
    TempDirectory temp;
    testing::make_directory(temp / L"dir");
    EXPECT_EQ(DirectoryLink::get_target(temp / L"dir"), std::nullopt);
    EXPECT_EQ(DirectoryLink::get_target(temp / L"missing"), std::nullopt);
}

} // namespace
} // namespace zelk
