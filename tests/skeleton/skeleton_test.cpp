/*
 * Checks that the tests run on Windows 6 or later.
 */
#include <windows.h>

#include <gtest/gtest.h>

TEST(Skeleton, RunsUnderWindows) {
    OSVERSIONINFOW info{sizeof(info)};
    EXPECT_TRUE(::GetVersionExW(&info));
    EXPECT_GE(info.dwMajorVersion, 6u);
}
