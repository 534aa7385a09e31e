#include "filelist_view/file_drop_helper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/clipboard_files.h"
#include "toolkit/data_object.h"
#include "toolkit/drag_drop.h"

#include <chrono>
#include <thread>

namespace zelk {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr DWORD all_effects = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;

TEST(FileDropHelper, TheEffectComesFromTheKeysThenThePreferredEffectThenCopy) {
    struct Case {
        const char* name;
        DWORD keys;
        std::uint8_t preferred;
        DWORD allowed;
        std::uint8_t effect;
    };
    const Case cases[] = {
        {"nothing said: copy", MK_LBUTTON, 0, all_effects, 1},
        {"preferred move", MK_LBUTTON, 2, all_effects, 2},
        {"preferred copy", MK_LBUTTON, 1, all_effects, 1},
        {"Ctrl over a preferred move", MK_LBUTTON | MK_CONTROL, 2, all_effects, 1},
        {"Shift over a preferred copy", MK_LBUTTON | MK_SHIFT, 1, all_effects, 2},
        {"Ctrl and Shift: Ctrl wins", MK_CONTROL | MK_SHIFT, 2, all_effects, 1},
        {"an unknown preferred effect", 0, 4, all_effects, 1},
        {"a move the source forbids", MK_SHIFT, 0, DROPEFFECT_COPY, 1},
        {"a copy the source forbids", MK_CONTROL, 0, DROPEFFECT_MOVE, 2},
        {"a source allowing only links", 0, 0, DROPEFFECT_LINK, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(requested_drop_effect(c.keys, c.preferred, c.allowed), c.effect);
    }
}

TEST(FileDropHelper, FilesAlreadyInTheTargetStayWhereTheyAre) {
    const AbsolutePath target(L"C:\\target");
    const AbsolutePath here(L"C:\\target\\a.txt"), there(L"C:\\other\\b.txt"), below(L"C:\\target\\sub\\c.txt");

    EXPECT_THAT(files_outside({here, AbsolutePath(L"c:\\TARGET\\d.txt")}, target), IsEmpty());
    EXPECT_THAT(files_outside({here, there, below}, target), ElementsAre(there, below));
    // A directory dropped where it already is stays; anywhere else it goes, as a root does.
    EXPECT_THAT(files_outside({target}, AbsolutePath(L"C:\\")), IsEmpty());
    EXPECT_THAT(files_outside({target}, AbsolutePath(L"D:\\")), ElementsAre(target));
    EXPECT_THAT(files_outside({AbsolutePath(L"C:\\")}, AbsolutePath(L"C:\\")), ElementsAre(AbsolutePath(L"C:\\")));
    EXPECT_THAT(files_outside({}, target), IsEmpty());
}

// The helper over services of the test's own: the same decisions reach the paste.
class FileDropHelperTest : public ::testing::Test {
protected:
    struct Paste {
        std::wstring target;
        std::vector<std::wstring> files;
        std::uint8_t effect;
        std::shared_ptr<const ui::HeldFormat> block;
    };

    FileDropHelperTest()
        : helper(FileDropServices{[this](IDataObject* data) -> std::shared_ptr<const ui::HeldFormat> {
                                      read_from.push_back(data);
                                      std::vector<std::wstring> texts;
                                      for (const auto& file : carried)
                                          texts.push_back(file.get_path());
                                      texts.insert(texts.end(), odd_texts.begin(), odd_texts.end());
                                      if (texts.empty())
                                          return nullptr;
                                      return read_blocks.emplace_back(
                                          std::make_shared<const ui::HeldFormat>(ui::file_drop_format(texts).bytes));
                                  },
                                  [this](IDataObject*) { return preferred; },
                                  // As the shell's: the paths are made from the block on the paste's thread.
                                  [this](const AbsolutePath& target, std::shared_ptr<const ui::HeldFormat> block,
                                         std::uint8_t effect, const PasteReply&) {
                                      std::vector<std::wstring> texts;
                                      for (const auto& file : files_dropped_into(block->bytes(), target))
                                          texts.push_back(file.get_path());
                                      pastes.push_back({target.get_path(), texts, effect, std::move(block)});
                                  }},
                 [this](POINT point) -> std::optional<AbsolutePath> {
                     if (point.x < 0)
                         return std::nullopt;
                     return AbsolutePath(point.x == 0 ? L"C:\\target" : point.x == 1 ? L"C:\\source" : L"C:\\");
                 },
                 [this](POINT point) { feedback.push_back(point.y); }) {}

    static ui::DragEvent at(int x, int y, DWORD keys = MK_LBUTTON, IDataObject* data = nullptr) {
        return ui::DragEvent{data, keys, POINT{x, y}, all_effects};
    }

    std::vector<AbsolutePath> carried{AbsolutePath(L"C:\\source\\a.txt"), AbsolutePath(L"C:\\source\\b.txt")};
    // Texts the block carries after the carried files'.
    std::vector<std::wstring> odd_texts;
    std::uint8_t preferred = 0;
    std::vector<Paste> pastes;
    std::vector<LONG> feedback;
    // The data each reading of the carried files was asked of.
    std::vector<IDataObject*> read_from;
    std::vector<std::shared_ptr<const ui::HeldFormat>> read_blocks;
    FileDropHelper helper;
};

TEST_F(FileDropHelperTest, TheFeedbackShowsTheEffectAndTheDropPastesWithIt) {
    preferred = 2;
    EXPECT_EQ(helper.drag_enter(at(0, 1)), static_cast<DWORD>(DROPEFFECT_MOVE));
    EXPECT_EQ(helper.drag_over(at(0, 2, MK_LBUTTON | MK_CONTROL)), static_cast<DWORD>(DROPEFFECT_COPY));
    // Over the files' own directory, and over nothing to drop on.
    EXPECT_EQ(helper.drag_over(at(1, 3)), static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_EQ(helper.drag_over(at(-1, 4)), static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_THAT(feedback, ElementsAre(1, 2, 3, 4));
    EXPECT_THAT(pastes, IsEmpty());

    // A move done here is not the source's to finish.
    EXPECT_EQ(helper.drop(at(0, 5)), static_cast<DWORD>(DROPEFFECT_NONE));
    ASSERT_EQ(pastes.size(), 1u);
    EXPECT_EQ(pastes[0].target, L"C:\\target");
    EXPECT_THAT(pastes[0].files, ElementsAre(L"C:\\source\\a.txt", L"C:\\source\\b.txt"));
    EXPECT_EQ(pastes[0].effect, 2);
    // The paste gets the block as read: no path was made for it on this thread.
    ASSERT_EQ(read_blocks.size(), 1u);
    EXPECT_EQ(pastes[0].block, read_blocks[0]);

    preferred = 0;
    EXPECT_EQ(helper.drop(at(0, 6)), static_cast<DWORD>(DROPEFFECT_COPY));
    EXPECT_EQ(helper.drop(at(1, 7)), static_cast<DWORD>(DROPEFFECT_NONE));
    carried.clear();
    EXPECT_EQ(helper.drop(at(0, 8)), static_cast<DWORD>(DROPEFFECT_NONE));
    ASSERT_EQ(pastes.size(), 2u);
    EXPECT_EQ(pastes[1].effect, 1);
}

// Thousands of files are read once a drag: moves of the mouse and the drop of the same
// data read nothing, other data at the drop is read again.
TEST_F(FileDropHelperTest, TheFilesAreReadOncePerDragAndAgainOnlyFromOtherData) {
    int first_object = 0;
    int second_object = 0;
    auto* const first = reinterpret_cast<IDataObject*>(&first_object);
    auto* const second = reinterpret_cast<IDataObject*>(&second_object);
    // One file in the target already, one in its sibling: over either some file goes.
    carried = {AbsolutePath(L"C:\\target\\a.txt"), AbsolutePath(L"C:\\source\\b.txt")};
    EXPECT_EQ(helper.drag_enter(at(0, 1, MK_LBUTTON, first)), static_cast<DWORD>(DROPEFFECT_COPY));
    EXPECT_EQ(helper.drag_over(at(1, 2, MK_LBUTTON | MK_SHIFT, first)), static_cast<DWORD>(DROPEFFECT_MOVE));
    EXPECT_EQ(helper.drag_over(at(-1, 3, MK_LBUTTON, first)), static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_EQ(helper.drop(at(0, 4, MK_LBUTTON, first)), static_cast<DWORD>(DROPEFFECT_COPY));
    EXPECT_THAT(read_from, ElementsAre(first));
    ASSERT_EQ(pastes.size(), 1u);
    EXPECT_THAT(pastes[0].files, ElementsAre(L"C:\\source\\b.txt"));

    // Every file in the target: nothing to drop, also when the drop brings other data.
    carried = {AbsolutePath(L"C:\\source\\b.txt")};
    EXPECT_EQ(helper.drag_enter(at(1, 5, MK_LBUTTON, first)), static_cast<DWORD>(DROPEFFECT_NONE));
    carried = {AbsolutePath(L"C:\\other\\c.txt")};
    EXPECT_EQ(helper.drop(at(1, 6, MK_LBUTTON, second)), static_cast<DWORD>(DROPEFFECT_COPY));
    EXPECT_THAT(read_from, ElementsAre(first, first, second));
    ASSERT_EQ(pastes.size(), 2u);
    EXPECT_EQ(pastes[1].target, L"C:\\source");
    EXPECT_THAT(pastes[1].files, ElementsAre(L"C:\\other\\c.txt"));
}

// Whether some file would go anywhere comes from the block's texts, one path made per run
// of texts in one folder: a text that could name another folder, a root and texts that are
// no paths count as the paths made of them would.
TEST_F(FileDropHelperTest, TheDirectoriesOfTheTextsDecideAsTheirPathsWould) {
    // Target x: 0 C:\target, 1 C:\source, 2 C:\.
    struct Case {
        const char* name;
        std::vector<std::wstring> texts;
        std::vector<DWORD> effects;
        std::vector<std::wstring> pasted_into_target;
    };
    const std::vector<Case> cases{
        {"one folder, many files",
         {L"C:\\source\\a", L"C:\\source\\b", L"C:\\source\\c"},
         {DROPEFFECT_COPY, DROPEFFECT_NONE, DROPEFFECT_COPY},
         {L"C:\\source\\a", L"C:\\source\\b", L"C:\\source\\c"}},
        {"a name with a slash names no file",
         {L"C:\\source\\a", L"C:\\source\\sub/b"},
         {DROPEFFECT_COPY, DROPEFFECT_NONE, DROPEFFECT_COPY},
         {L"C:\\source\\a"}},
        {"after a text naming no file, one of another folder",
         {L"C:\\target\\sub/b", L"C:\\source\\a"},
         {DROPEFFECT_COPY, DROPEFFECT_NONE, DROPEFFECT_COPY},
         {L"C:\\source\\a"}},
        {"folders differing in case are one",
         {L"C:\\target\\a", L"c:\\TARGET\\b"},
         {DROPEFFECT_NONE, DROPEFFECT_COPY, DROPEFFECT_COPY},
         {}},
        {"a root goes anywhere",
         {L"C:\\target\\a", L"D:\\"},
         {DROPEFFECT_COPY, DROPEFFECT_COPY, DROPEFFECT_COPY},
         {L"D:\\"}},
        {"no valid path at all",
         {L"relative\\a", L"?:\\b"},
         {DROPEFFECT_NONE, DROPEFFECT_NONE, DROPEFFECT_NONE},
         {}},
        {"an invalid text then files of its folder",
         {L"C:\\target\\a<", L"C:\\target\\b"},
         {DROPEFFECT_NONE, DROPEFFECT_COPY, DROPEFFECT_COPY},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        carried.clear();
        odd_texts = c.texts;
        pastes.clear();
        helper.drag_enter(at(-1, 0));
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(helper.drag_over(at(x, 0)), c.effects[x]) << x;
        EXPECT_EQ(helper.drop(at(0, 0)), c.effects[0]);
        if (c.effects[0] == DROPEFFECT_NONE) {
            EXPECT_THAT(pastes, IsEmpty());
        } else {
            ASSERT_EQ(pastes.size(), 1u);
            EXPECT_EQ(pastes[0].files, c.pasted_into_target);
        }
    }
}

// A block of thousands of files is read on a thread of its own: until it is, the effect
// asked for shows; then the files' directories decide as for a small block, and a drop
// pastes only the files not in its target.
TEST_F(FileDropHelperTest, ALargeBlockIsReadOffThisThreadAndThenDecidesAsASmallOne) {
    carried.clear();
    for (int k = 0; k < 3000; ++k)
        carried.emplace_back(L"C:\\source\\file-" + std::to_wstring(k) + L".txt");
    ASSERT_GT(ui::file_drop_format({carried[0].get_path()}).bytes.size() * carried.size(), 64u * 1024);
    const DWORD entered = helper.drag_enter(at(1, 0));
    EXPECT_TRUE(entered == DROPEFFECT_COPY || entered == DROPEFFECT_NONE) << entered;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (helper.drag_over(at(1, 0)) != DROPEFFECT_NONE && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(helper.drag_over(at(1, 0)), static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_EQ(helper.drag_over(at(0, 0)), static_cast<DWORD>(DROPEFFECT_COPY));
    EXPECT_EQ(helper.drop(at(1, 0)), static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_THAT(pastes, IsEmpty());

    // Dropped at once, maybe before the thread is done: none of the files goes.
    helper.drag_enter(at(1, 0));
    if (helper.drop(at(1, 0)) != DROPEFFECT_NONE) {
        ASSERT_EQ(pastes.size(), 1u);
        EXPECT_THAT(pastes[0].files, IsEmpty());
        pastes.clear();
    }
    carried.emplace_back(L"C:\\other\\x.txt");
    helper.drag_enter(at(1, 0));
    EXPECT_EQ(helper.drop(at(1, 0)), static_cast<DWORD>(DROPEFFECT_COPY));
    ASSERT_EQ(pastes.size(), 1u);
    EXPECT_THAT(pastes[0].files, ElementsAre(L"C:\\other\\x.txt"));
    EXPECT_EQ(helper.drop(at(0, 0)), static_cast<DWORD>(DROPEFFECT_COPY));
    ASSERT_EQ(pastes.size(), 2u);
    EXPECT_EQ(pastes[1].files.size(), carried.size());
}

} // namespace
} // namespace zelk
