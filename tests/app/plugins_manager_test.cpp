#include "app/plugins_manager.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/app/app_test_support.h"
#include "tests/settings/temporary_folder.h"
#include "toolkit/form.h"

namespace zelk {
namespace {

struct FakeEngine final : IZelkEngine {
    explicit FakeEngine(HWND main_window) : window(main_window) {}
    HWND GetMainForm() override { return window; }
    HWND window;
};

TEST(PluginsManager, InitialisesEachPluginOfTheFolderWithTheEngineAndSkipsOtherFiles) {
    testing::TemporaryFolder folder;
    testing::copy_into(testing::example_plugin_file(), folder.path());
    testing::write_file(folder.file(L"readme.txt"), "not a library");
    testing::write_file(folder.file(L"broken.dll"), "MZ but nothing else");
    ::CreateDirectoryW(folder.file(L"folder.dll").c_str(), nullptr);
    ui::Form main_window(L"Main", SIZE{100, 100});
    FakeEngine engine(main_window.handle());

    const PluginsManager plugins(engine, folder.path());

    EXPECT_EQ(plugins.count(), 1u);
    EXPECT_NE(::GetPropW(main_window.handle(), L"Zelk.ExamplePlugin"), nullptr)
        << "the example plug-in reached the main window through the engine";
    ::RemovePropW(main_window.handle(), L"Zelk.ExamplePlugin");
}

TEST(PluginsManager, AnEmptyOrMissingFolderLoadsNothing) {
    testing::TemporaryFolder folder;
    FakeEngine engine(nullptr);
    EXPECT_EQ(PluginsManager(engine, folder.path()).count(), 0u);
    EXPECT_EQ(PluginsManager(engine, folder.file(L"missing")).count(), 0u);
}

TEST(PluginsManager, WhatInitThrowsReachesTheCaller) {
    testing::TemporaryFolder folder;
    testing::copy_into(testing::throwing_plugin_file(), folder.path());
    FakeEngine engine(nullptr);
    try {
        PluginsManager plugins(engine, folder.path());
        FAIL() << "nothing thrown";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "The plug-in refuses to start.");
    }
}

} // namespace
} // namespace zelk
