#pragma once

#include <windows.h>
#include <objbase.h>

#include <string>

#include <gtest/gtest.h>

#include "core/absolute_path.h"

namespace zelk::testing {

// A fresh directory under the temporary folder, removed with its contents.
class TempDirectory {
public:
    TempDirectory();
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const AbsolutePath& path() const { return path_; }
    // Creates a file (with content) or a directory below the temporary directory.
    AbsolutePath make_file(const std::wstring& relative, const std::string& content = "x",
                           DWORD attributes = FILE_ATTRIBUTE_NORMAL) const;
    AbsolutePath make_directory(const std::wstring& relative) const;

private:
    AbsolutePath path_;
};

// COM in a single-threaded apartment for the test's thread.
class ComTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
    void TearDown() override { ::CoUninitialize(); }
};

} // namespace zelk::testing
