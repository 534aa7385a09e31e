#pragma once

#include <windows.h>
#include <objbase.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include "tests/filesystem/temp_directory.h"

namespace zelk::testing {

// COM in a single-threaded apartment for the test's thread.
class ComTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
    void TearDown() override { ::CoUninitialize(); }
};

// OLE (the clipboard, drag and drop) for the test's thread; the clipboard is left empty.
class OleTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(::OleInitialize(nullptr))); }
    void TearDown() override {
        ::OleSetClipboard(nullptr);
        ::OleUninitialize();
    }
};

} // namespace zelk::testing
