/*
 * Tests that building a PluginsManager over a folder finds, loads and starts its plug-ins.
 * FakeEngine hands each plug-in a main window handle, and the example plug-in shows it ran by
 * setting a window property there, which each test removes afterwards. The cases cover files that
 * are not plug-ins, empty or missing folders, an init that throws (the error leaves the
 * constructor prefixed with the file's path), entry points that throw or return nothing (skipped
 * with a warning caught by a replaced message box handler), and libraries that stay loaded once
 * the manager is gone.
 */
#include "app/plugins_manager.h"

#include <gtest/gtest.h>

#include "core/string_helper.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "tests/app/app_test_support.h"
#include "tests/settings/temporary_folder.h"
#include "toolkit/form.h"
#include "toolkit/message_box.h"

namespace zelk {
namespace {

// Smallest engine the manager accepts: GetMainForm returns whatever handle it was built with,
// nullptr included where no window is needed.
struct FakeEngine final : IZelkEngine {
    explicit FakeEngine(HWND main_window) : window(main_window) {}
    HWND GetMainForm() override { return window; }
    HWND window;
};

// Of the four entries only the example plug-in is a usable library: a text file, a file with a
// bare header and a folder named like a library are passed over without the constructor throwing,
// so the count is 1.
TEST(PluginsManager, InitialisesEachPluginOfTheFolderWithTheEngineAndSkipsOtherFiles) {
    testing::TemporaryFolder folder;
    testing::copy_into(testing::example_plugin_file(), folder.path());
    testing::write_file(folder.file(L"readme.txt"), "not a library");
    testing::write_file(folder.file(L"broken.dll"), "MZ but nothing else");
    ::CreateDirectoryW(folder.file(L"folder.dll").c_str(), nullptr);
    // A real window, so the plug-in has a handle on which to set its property.
    ui::Form main_window(L"Main", SIZE{100, 100});
    FakeEngine engine(main_window.handle());

    const PluginsManager plugins(engine, folder.path());

    EXPECT_EQ(plugins.count(), 1u);
    // The property's presence is the only sign that the plug-in's init ran with this engine's
    // window.
    EXPECT_NE(::GetPropW(main_window.handle(), L"Zelk.ExamplePlugin"), nullptr)
        << "the example plug-in reached the main window through the engine";
    ::RemovePropW(main_window.handle(), L"Zelk.ExamplePlugin");
}

TEST(PluginsManager, AnEmptyOrMissingFolderLoadsNothing) {
    testing::TemporaryFolder folder;
    FakeEngine engine(nullptr);
    // An existing empty folder and a path that does not exist both give zero plug-ins rather than
    // an error.
    EXPECT_EQ(PluginsManager(engine, folder.path()).count(), 0u);
    EXPECT_EQ(PluginsManager(engine, folder.file(L"missing")).count(), 0u);
}

// The exception's code lives in the plug-in's library: it must still be there once
// the manager that loaded it has been unwound. The failure names the plug-in's file.
TEST(PluginsManager, WhatInitThrowsReachesTheCallerNamingThePlugin) {
    testing::TemporaryFolder folder;
    testing::copy_into(testing::throwing_plugin_file(), folder.path());
    FakeEngine engine(nullptr);
    try {
        // The constructor itself must throw, so the next line runs only when it does not.
        PluginsManager plugins(engine, folder.path());
        FAIL() << "nothing thrown";
    } catch (const std::runtime_error& e) {
        // The expected message is the full path in UTF-8, then the exception's type and its text,
        // joined by ': '.
        const std::string file = to_utf8(folder.file(L"throwing_plugin.dll"));
        EXPECT_EQ(std::string(e.what()),
                  "The plug-in " + file + " failed to start: std::runtime_error: The plug-in refuses to start.");
    }
}

// A file whose entry point fails holds no plug-in: it is skipped with a warning naming
// it, and the others still start.
TEST(PluginsManager, AnEntryPointThatThrowsOrGivesNothingIsSkippedWithAWarning) {
    testing::TemporaryFolder folder;
    testing::copy_into(testing::example_plugin_file(), folder.path());
    testing::copy_into(testing::throwing_entry_plugin_file(), folder.path());
    testing::copy_into(testing::null_entry_plugin_file(), folder.path());
    ui::Form main_window(L"Main", SIZE{100, 100});
    FakeEngine engine(main_window.handle());
    std::vector<ui::MessageBoxRequest> boxes;
    // Warnings are recorded instead of shown, each answered with OK; the previous handler is put
    // back right after construction.
    const auto previous = ui::set_message_box_handler([&](const ui::MessageBoxRequest& request) {
        boxes.push_back(request);
        return ui::BoxAnswer::ok;
    });

    std::size_t count = 0;
    // Assigning inside EXPECT_NO_THROW keeps the count, although the manager is a temporary gone
    // at the end of the statement.
    EXPECT_NO_THROW(count = PluginsManager(engine, folder.path()).count());
    ui::set_message_box_handler(previous);

    EXPECT_EQ(count, 1u);
    EXPECT_NE(::GetPropW(main_window.handle(), L"Zelk.ExamplePlugin"), nullptr);
    ::RemovePropW(main_window.handle(), L"Zelk.ExamplePlugin");
    std::vector<std::wstring> texts;
    for (const auto& box : boxes) {
        EXPECT_EQ(box.caption, L"[Zelk] Plug-ins");
        EXPECT_EQ(box.icon, ui::BoxIcon::warning);
        texts.push_back(box.text);
    }
    // The folder's listing order is not fixed, so the texts are sorted before comparing; the
    // null_entry text sorts before the throwing_entry one.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::wstring>{
                         L"The plug-in " + folder.file(L"null_entry_plugin.dll") +
                             L" was skipped: It gave no plug-in object.",
                         L"The plug-in " + folder.file(L"throwing_entry_plugin.dll") +
                             L" was skipped: std::runtime_error: The plug-in cannot be made.",
                     }));
}

// The main window outlives the manager and may still run a plug-in's code: a library
// stays loaded after its manager, even if somebody releases it once more.
TEST(PluginsManager, PluginLibrariesStayLoadedAfterTheManager) {
    testing::TemporaryFolder folder;
    testing::copy_into(testing::example_plugin_file(), folder.path());
    ui::Form main_window(L"Main", SIZE{100, 100});
    FakeEngine engine(main_window.handle());
    std::wstring loaded;
    {
        // The manager lives only in this block, so its destructor has run before the module is
        // looked up.
        const PluginsManager plugins(engine, folder.path());
        ASSERT_EQ(plugins.count(), 1u);
        WIN32_FIND_DATAW data{};
        // Only one library was copied in, so the first match is the loaded plug-in's file name.
        const HANDLE find = ::FindFirstFileW((folder.path() + L"\\*.dll").c_str(), &data);
        ASSERT_NE(find, INVALID_HANDLE_VALUE);
        ::FindClose(find);
        loaded = folder.file(data.cFileName);
    }
    // GetModuleHandleW finds the library only while it is still mapped in this process, so a
    // non-null handle shows the manager's destruction left it loaded.
    const HMODULE library = ::GetModuleHandleW(loaded.c_str());
    ASSERT_NE(library, nullptr);
    ::FreeLibrary(library);
    EXPECT_EQ(::GetModuleHandleW(loaded.c_str()), library);
    ::RemovePropW(main_window.handle(), L"Zelk.ExamplePlugin");
}

} // namespace
} // namespace zelk
