// Files dropped on a list and on a tab header, with the program's own data objects,
// pasted by the shell into real directories.

#include <chrono>
#include <filesystem>
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "filelist_view/tab_header_drops.h"
#include "shell/clipboard_files.h"
#include "shell/com_task.h"
#include "shell/file_operations.h"
#include "toolkit/data_object.h"
#include "tabs/tab_manager.h"
#include "tests/filelist_view/shell_list_test_support.h"
#include "toolkit/drag_drop.h"
#include "toolkit/message_box.h"
#include "toolkit/tab_control.h"
#include "toolkit/tooltip.h"

namespace zelk {
namespace {

using namespace std::chrono_literals;
using testing::read_file;

constexpr DWORD all_effects = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;

class FileDropTest : public testing::ShellListFixture {
protected:
    // Waits up to 30 seconds for COM tasks still running, so that no paste started by a test goes
    // on after the test and its directories are torn down.
    ~FileDropTest() override { wait_for_COM_tasks(30s); }

    // The shell's paste runs on a thread of its own: wait until it is done, answering
    // what it asks through the UI thread meanwhile.
    static void settle() {
        // wait_for_COM_tasks(0ms) only polls, so this keeps dispatching UI messages, which the
        // paste's questions need, until no task is left. The ASSERT only leaves settle(), not the
        // calling test, if 30 seconds pass first.
        ASSERT_TRUE(ui::pump_messages_until([] { return wait_for_COM_tasks(0ms); }, 30s));
        // Messages posted as the task finished, such as a warning, are delivered here, before the
        // caller checks the disk or the handlers.
        ui::pump_pending_messages();
    }

    // Tabs of lists with the program's shell commands, over the control.
    std::unique_ptr<TabManager> tab_manager(ui::TabControl& tabs) {
        // Each tab gets fresh presentation parameters, and its list gets empty priority groups and
        // picture info. The fixture's services carry a drop on a list through to the shell's real
        // paste.
        return std::make_unique<TabManager>(
            form, tabs, strings, [] { return std::make_shared<PresentationParameters>(); },
            FileListTab::factory(columns, strings,
                                 ListSettingsSource{[] { return PriorityGroups(); }, [] { return PicturesToIconInfo(); }},
                                 services));
    }

    // Every event offers copy, move and link, so the effect is decided by the keys and the
    // preferred effect alone. The data pointer is borrowed: the ComPtr must outlive the event.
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
    // Cases 1 and 2 follow the preferred effect (1 copy, 2 move). In the last two, Ctrl turns a
    // preferred move into a copy and Shift turns a preferred copy into a move.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case drops its own file, so one case's move cannot take the file another case
        // copies.
        const auto file = temp.make_file(std::wstring(L"source\\") + c.name, "data");
        const auto data = files_to_data_object(c.preferred, {file});
        ASSERT_TRUE(data);
        EXPECT_EQ(drops.drag_enter(event(data, c.keys)),
                  static_cast<DWORD>(c.moved ? DROPEFFECT_MOVE : DROPEFFECT_COPY));
        // The drop's return is not checked here. Its outcome is read from the disk once settle()
        // has let the paste's thread finish.
        drops.drop(event(data, c.keys));
        settle();
        EXPECT_EQ(read_file(target.combine(FileName(c.name))), "data");
        // A moved file is gone from the source, while a copied one stays.
        EXPECT_EQ(std::filesystem::exists(file.get_path()), !c.moved);
    }
    // No case may end with a warning from the host.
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
        // Every file is already in the target, so both a preferred copy and a preferred move show
        // and drop nothing.
        EXPECT_EQ(drops.drag_enter(event(data, 0)), static_cast<DWORD>(DROPEFFECT_NONE));
        EXPECT_EQ(drops.drop(event(data, 0)), static_cast<DWORD>(DROPEFFECT_NONE));
    }
    settle();
    EXPECT_EQ(read_file(file), "mine");
    // Only a.txt remains, so no copy of the file was made beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(source.get_path()),
                            std::filesystem::directory_iterator()),
              1);
    list->close();
}

// Each file of a directory by name, with its contents.
std::map<std::wstring, std::string> contents_of(const AbsolutePath& directory) {
    // An ordered map, so the comparison with the fixture does not depend on the order the
    // directory lists its entries.
    std::map<std::wstring, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(directory.get_path()))
        files[entry.path().filename().wstring()] =
            read_file(directory.combine(FileName(entry.path().filename().wstring())));
    return files;
}

// A move of hundreds of files, a block large enough to be read off the UI thread: dropped
// at once on its own directory nothing moves; dropped elsewhere, its data object released
// by the source as the drop returns, every file arrives whole.
TEST_F(FileDropTest, ALargeMoveStaysOnItsOwnDirectoryAndArrivesWholeElsewhere) {
    const auto source = temp.make_directory(L"source");
    const auto target = temp.make_directory(L"target");
    std::vector<AbsolutePath> files;
    std::map<std::wstring, std::string> fixture;
    for (int k = 0; k < 400; ++k) {
        // The hundred-letter stem makes each path long enough that 400 of them pass the 64 KiB
        // checked below.
        const std::wstring name = L"file-" + std::wstring(100, L'n') + L"-" + std::to_wstring(k) + L".txt";
        files.push_back(temp.make_file(L"source\\" + name, "data " + std::to_string(k)));
        fixture[name] = "data " + std::to_string(k);
    }
    // One path's block size times the file count estimates the whole block. It must exceed 64 KiB
    // for the drop to take the large-block path.
    ASSERT_GT(ui::file_drop_format({files[0].get_path()}).bytes.size() * files.size(), 64u * 1024);
    ASSERT_EQ(contents_of(source), fixture);

    auto own = open(source);
    auto data = files_to_data_object(drop_effect_move, files);
    ASSERT_TRUE(data);
    // Dropped right after entering, possibly before the block has been read off the UI thread.
    // Even so, none of the files may go.
    own->list().file_drop_helper().drag_enter(event(data, 0));
    own->list().file_drop_helper().drop(event(data, 0));
    settle();
    EXPECT_EQ(contents_of(source), fixture);
    EXPECT_TRUE(contents_of(target).empty());
    own->close();

    auto other = open(target);
    other->list().file_drop_helper().drag_enter(event(data, 0));
    // The move is carried out here, so the drop reports no effect and the source has nothing left
    // to delete.
    EXPECT_EQ(other->list().file_drop_helper().drop(event(data, 0)), static_cast<DWORD>(DROPEFFECT_NONE));
    // Releasing the only reference before the paste runs stands for a source freeing its object as
    // the drop returns. The paste must work from the block it already holds.
    data = ComPtr<IDataObject>();
    settle();
    EXPECT_EQ(contents_of(target), fixture);
    EXPECT_TRUE(contents_of(source).empty());
    EXPECT_TRUE(host.warnings.empty());
    other->close();
}

TEST_F(FileDropTest, FilesDroppedOnATabHeaderGoIntoThatTabsDirectory) {
    const auto first = temp.make_directory(L"first");
    const auto second = temp.make_directory(L"second");
    const auto file = temp.make_file(L"dropped.txt", "data");
    ui::TabControl tabs(form, RECT{0, 0, 600, 400});
    const auto owned = tab_manager(tabs);
    TabManager& manager = *owned;
    ASSERT_TRUE(manager.create_list_tab(first, false, std::nullopt));
    ASSERT_TRUE(manager.create_list_tab(second, false, std::nullopt));
    // Drops on the headers use the same file-drop services as the lists, so they reach the same
    // shell paste.
    const auto drops = tab_header_drop_helper(manager, tabs, file_drop_services(services), strings);

    // Drag events carry screen points, so client points in the tab control are converted first.
    const auto screen = [&](POINT client) {
        ::ClientToScreen(tabs.handle(), &client);
        return client;
    };
    const RECT header = tabs.tab_rect(1);
    // The middle of the second tab's header rectangle, which maps to the directory second.
    const POINT on_second = screen(POINT{(header.left + header.right) / 2, (header.top + header.bottom) / 2});
    const POINT on_the_page = screen(POINT{300, 300});
    const auto data = files_to_data_object(1, {file});

    // A point on the page under the headers maps to no directory, so entering there offers
    // nothing.
    EXPECT_EQ(drops->drag_enter(event(data, 0, on_the_page)), static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_EQ(drops->drag_over(event(data, 0, on_second)), static_cast<DWORD>(DROPEFFECT_COPY));
    EXPECT_EQ(drops->drop(event(data, 0, on_second)), static_cast<DWORD>(DROPEFFECT_COPY));
    settle();
    EXPECT_EQ(read_file(second.combine(FileName(L"dropped.txt"))), "data");
    // Only the tab under the drop point receives the file, and the copy leaves the original in
    // place.
    EXPECT_FALSE(std::filesystem::exists(first.combine(FileName(L"dropped.txt")).get_path()));
    EXPECT_EQ(read_file(file), "data");
    manager.close_all_tabs();
}

// A move dropped on a tab header asks before it replaces, and what the drop refuses is
// shown as the tab control's warning.
TEST_F(FileDropTest, ATabHeaderDropAsksBeforeReplacingAndReportsWhatItRefuses) {
    const auto first = temp.make_directory(L"first");
    const auto second = temp.make_directory(L"second");
    // second already holds a same.txt, so moving first's file there must ask before replacing it.
    temp.make_file(L"second\\same.txt", "second's");
    const auto file = temp.make_file(L"first\\same.txt", "first's");
    const auto sub = temp.make_directory(L"second\\sub");
    // Wide enough that no header scrolls out of sight.
    ui::TabControl tabs(form, RECT{0, 0, 4000, 400});
    const auto owned = tab_manager(tabs);
    TabManager& manager = *owned;
    ASSERT_TRUE(manager.create_list_tab(first, false, std::nullopt));
    ASSERT_TRUE(manager.create_list_tab(second, false, std::nullopt));
    ASSERT_TRUE(manager.create_list_tab(sub, false, std::nullopt));
    const auto drops = tab_header_drop_helper(manager, tabs, file_drop_services(services), strings);
    std::vector<std::wstring> questions;
    // Records each question's caption and gives answer 1. The checks at the end show that both
    // files stay as they were.
    const auto previous_box = ui::set_choice_box_handler([&](const ui::ChoiceBoxRequest& request) {
        questions.push_back(request.caption);
        return ui::ChoiceBoxAnswer{1, false};
    });
    std::vector<std::wstring> warnings;
    const auto previous_tip = ui::set_tooltip_handler(
        [&](const ui::TooltipRequest& request) { warnings.push_back(request.title + L": " + request.text); });
    // The tree of headers puts them where it likes: look for the one of the directory.
    const auto on_header = [&](const AbsolutePath& directory) {
        // Scans the top 100 client pixels in steps of 2 down and 8 across. It returns the first
        // screen point whose header maps to the directory.
        for (int y = 0; y < 100; y += 2)
            for (int x = 0; x < 4000; x += 8) {
                POINT point{x, y};
                ::ClientToScreen(tabs.handle(), &point);
                if (tab_header_directory(manager, tabs, point) == directory)
                    return point;
            }
        // ADD_FAILURE rather than ASSERT, since the lambda has to return a point.
        ADD_FAILURE() << "no header";
        return POINT{};
    };

    const auto moved = files_to_data_object(2, {file});
    drops->drag_enter(event(moved, 0, on_header(second)));
    // A move onto a header reports no effect, as a move onto a list does.
    EXPECT_EQ(drops->drop(event(moved, 0, on_header(second))), static_cast<DWORD>(DROPEFFECT_NONE));
    settle();
    // Copying second into its own subdirectory sub, which the paste refuses on its thread.
    const auto copied = files_to_data_object(1, {second});
    drops->drag_enter(event(copied, 0, on_header(sub)));
    // The copy starts, to be refused on its thread.
    EXPECT_EQ(drops->drop(event(copied, 0, on_header(sub))), static_cast<DWORD>(DROPEFFECT_COPY));
    settle();
    ui::pump_pending_messages();
    // Both handlers capture this test's locals by reference, so they are restored before the
    // checks and before those locals go.
    ui::set_choice_box_handler(previous_box);
    ui::set_tooltip_handler(previous_tip);

    // Only the move asked. The refused copy reported a warning and never asked a question.
    EXPECT_EQ(questions, std::vector<std::wstring>{L"[Zelk] Move"});
    EXPECT_THAT(warnings, ::testing::ElementsAre(L"Copy: A directory cannot go into itself or one of its subdirectories: " +
                                                 second.get_path()));
    EXPECT_EQ(read_file(file), "first's");
    EXPECT_EQ(read_file(second.combine(FileName(L"same.txt"))), "second's");
    // The refused copy left nothing named second inside sub.
    EXPECT_FALSE(std::filesystem::exists(sub.combine(FileName(L"second")).get_path()));
    manager.close_all_tabs();
}

} // namespace
} // namespace zelk
