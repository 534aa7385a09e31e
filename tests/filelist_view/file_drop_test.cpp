// Files dropped on a list and on a tab header, with the program's own data objects,
// pasted by the shell into real directories.

#include <chrono>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "filelist_view/tab_header_drops.h"
#include "shell/clipboard_files.h"
#include "shell/com_task.h"
#include "tabs/tab_manager.h"
#include "tests/filelist_view/shell_list_test_support.h"
#include "toolkit/drag_drop.h"
#include "toolkit/tab_control.h"

namespace zelk {
namespace {

using namespace std::chrono_literals;
using testing::read_file;

constexpr DWORD all_effects = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;

class FileDropTest : public testing::ShellListFixture {
protected:
    ~FileDropTest() override { wait_for_COM_tasks(30s); }

    // The shell's paste runs on a thread of its own: wait until it is done.
    static void settle() { ASSERT_TRUE(wait_for_COM_tasks(30s)); }

    static ui::DragEvent event(const ComPtr<IDataObject>& data, DWORD keys, POINT screen = {}) {
        return ui::DragEvent{data.get(), keys, screen, all_effects};
    }
};

TEST_F(FileDropTest, KeysAndThePreferredEffectDecideBetweenCopyAndMove) {
    temp.make_directory(L"source");
    const auto target = temp.make_directory(L"target");
    auto list = open(target);
    auto& drops = list->list().file_drop_helper();
    struct Case {
        const wchar_t* name;
        std::uint8_t preferred;
        DWORD keys;
        bool moved;
    };
    const Case cases[] = {
        {L"copy.txt", 1, 0, false},
        {L"move.txt", 2, 0, true},
        {L"ctrl.txt", 2, MK_CONTROL, false},
        {L"shift.txt", 1, MK_SHIFT, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = temp.make_file(std::wstring(L"source\\") + c.name, "data");
        const auto data = files_to_data_object(c.preferred, {file});
        ASSERT_TRUE(data);
        EXPECT_EQ(drops.drag_enter(event(data, c.keys)),
                  static_cast<DWORD>(c.moved ? DROPEFFECT_MOVE : DROPEFFECT_COPY));
        drops.drop(event(data, c.keys));
        settle();
        EXPECT_EQ(read_file(target.combine(FileName(c.name))), "data");
        EXPECT_EQ(std::filesystem::exists(file.get_path()), !c.moved);
    }
    EXPECT_TRUE(host.warnings.empty());
    list->close();
}

TEST_F(FileDropTest, FilesDroppedOntoTheirOwnDirectoryStay) {
    const auto source = temp.make_directory(L"source");
    const auto file = temp.make_file(L"source\\a.txt", "mine");
    auto list = open(source);
    auto& drops = list->list().file_drop_helper();
    for (const std::uint8_t preferred : {1, 2}) {
        const auto data = files_to_data_object(preferred, {file});
        EXPECT_EQ(drops.drag_enter(event(data, 0)), static_cast<DWORD>(DROPEFFECT_NONE));
        EXPECT_EQ(drops.drop(event(data, 0)), static_cast<DWORD>(DROPEFFECT_NONE));
    }
    settle();
    EXPECT_EQ(read_file(file), "mine");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(source.get_path()),
                            std::filesystem::directory_iterator()),
              1);
    list->close();
}

TEST_F(FileDropTest, FilesDroppedOnATabHeaderGoIntoThatTabsDirectory) {
    const auto first = temp.make_directory(L"first");
    const auto second = temp.make_directory(L"second");
    const auto file = temp.make_file(L"dropped.txt", "data");
    ui::TabControl tabs(form, RECT{0, 0, 600, 400});
    TabManager manager(
        form, tabs, strings, [] { return std::make_shared<PresentationParameters>(); },
        FileListTab::factory(columns, strings,
                             ListSettingsSource{[] { return PriorityGroups(); }, [] { return PicturesToIconInfo(); }},
                             services));
    ASSERT_TRUE(manager.create_list_tab(first, false, std::nullopt));
    ASSERT_TRUE(manager.create_list_tab(second, false, std::nullopt));
    const auto drops = tab_header_drop_helper(manager, tabs, file_drop_services(services));

    const auto screen = [&](POINT client) {
        ::ClientToScreen(tabs.handle(), &client);
        return client;
    };
    const RECT header = tabs.tab_rect(1);
    const POINT on_second = screen(POINT{(header.left + header.right) / 2, (header.top + header.bottom) / 2});
    const POINT on_the_page = screen(POINT{300, 300});
    const auto data = files_to_data_object(1, {file});

    EXPECT_EQ(drops->drag_enter(event(data, 0, on_the_page)), static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_EQ(drops->drag_over(event(data, 0, on_second)), static_cast<DWORD>(DROPEFFECT_COPY));
    EXPECT_EQ(drops->drop(event(data, 0, on_second)), static_cast<DWORD>(DROPEFFECT_COPY));
    settle();
    EXPECT_EQ(read_file(second.combine(FileName(L"dropped.txt"))), "data");
    EXPECT_FALSE(std::filesystem::exists(first.combine(FileName(L"dropped.txt")).get_path()));
    EXPECT_EQ(read_file(file), "data");
    manager.close_all_tabs();
}

} // namespace
} // namespace zelk
