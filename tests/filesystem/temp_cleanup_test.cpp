#include "tests/support/temp_cleanup.h"

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/filesystem/temp_directory.h"
#include "tests/search/directory_links.h"

namespace zelk::testing {
namespace {

bool exists(const std::wstring& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A process that ended (a death test, a crash) leaves its directories; the next test
// process removes them, read-only files and all, and never touches a running one's.
// In a folder of its own: test processes starting meanwhile clean the temporary folder
// too, and one of them holding the directory open would keep it.
TEST(TempCleanup, DirectoriesOfEndedProcessesAreRemovedThoseOfRunningOnesKept) {
    const TempDirectory folder;
    const std::wstring base = folder.path().get_path();
    const std::wstring mine =
        base + L"\\" + temp_directory_prefix + std::to_wstring(::GetCurrentProcessId()) + L"-1-1";
    ASSERT_TRUE(::CreateDirectoryW(mine.c_str(), nullptr));
    // No process has this id: ids are multiples of four.
    const std::wstring ended = base + L"\\" + temp_directory_prefix + L"4294967291-1-1";
    ASSERT_TRUE(::CreateDirectoryW(ended.c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW((ended + L"\\plugins").c_str(), nullptr));
    write_file(AbsolutePath(ended + L"\\plugins\\plugin.dll"), "x");
    ::SetFileAttributesW((ended + L"\\plugins\\plugin.dll").c_str(), FILE_ATTRIBUTE_READONLY);

    remove_temp_directories_of_ended_processes(base);

    EXPECT_FALSE(exists(ended));
    EXPECT_TRUE(exists(mine));
}

// A link inside a removed tree is never followed: what it points at stays, file by file.
TEST(TempCleanup, ALinkInTheTreeIsNotFollowed) {
    const TempDirectory folder;
    const std::wstring base = folder.path().get_path();
    ASSERT_TRUE(::CreateDirectoryW((base + L"\\kept").c_str(), nullptr));
    write_file(AbsolutePath(base + L"\\kept\\file.txt"), "keep me");
    ASSERT_TRUE(::CreateDirectoryW((base + L"\\tree").c_str(), nullptr));
    DirectoryLinks links;
    ASSERT_TRUE(links.make(AbsolutePath(base + L"\\tree\\link"), L"../kept"));

    remove_tree(base + L"\\tree");

    EXPECT_EQ(read_file(AbsolutePath(base + L"\\kept\\file.txt")), "keep me");
}

} // namespace
} // namespace zelk::testing
