/*
 * Checks shortcut_directory_target against real shell links, made with IShellLinkW and saved
 * through IPersistFile. Only the link to a directory yields a target, equal to that directory; a
 * link to a file, the file itself, a file named broken.lnk made by make_file, and a drive root all
 * yield none.
 */
#include "filelist_view/shortcut_target.h"

#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include "core/auto_co_initialize.h"
#include "core/com_ptr.h"
#include "tests/filelist_view/list_view_test_support.h"

namespace zelk {
namespace {

// An ASSERT in this void helper returns only from the helper, so the test goes on after a failure
// here.
void make_shortcut(const AbsolutePath& link, const AbsolutePath& target) {
    ComPtr<IShellLinkW> shell_link;
    ASSERT_TRUE(SUCCEEDED(
        ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, shell_link.put_void())));
    ASSERT_TRUE(SUCCEEDED(shell_link->SetPath(target.get_path().c_str())));
    ComPtr<IPersistFile> file;
    ASSERT_TRUE(SUCCEEDED(shell_link->QueryInterface(IID_IPersistFile, file.put_void())));
    ASSERT_TRUE(SUCCEEDED(file->Save(link.get_path().c_str(), TRUE)));
}

TEST(ShortcutTargetTest, OnlyAShortcutToADirectoryGivesATarget) {
    // COM stays initialised for the whole test, since the links are made and read through COM
    // objects.
    AutoCoInitialize com;
    testing::TempDirectory temp;
    const auto directory = temp.make_directory(L"target dir");
    const auto file = temp.make_file(L"target.txt");
    const auto to_directory = temp.path().combine(FileName(L"dir.lnk"));
    const auto to_file = temp.path().combine(FileName(L"file.LNK"));
    make_shortcut(to_directory, directory);
    make_shortcut(to_file, file);

    const auto target = shortcut_directory_target(to_directory);
    ASSERT_TRUE(target);
    EXPECT_EQ(*target, directory);
    EXPECT_FALSE(shortcut_directory_target(to_file));
    EXPECT_FALSE(shortcut_directory_target(file));
    EXPECT_FALSE(shortcut_directory_target(temp.make_file(L"broken.lnk")));
    EXPECT_FALSE(shortcut_directory_target(AbsolutePath(L"C:\\")));
}

} // namespace
} // namespace zelk
