// The presenter queue over the real row model and the headless list control.

#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/argb_image.h"
#include "filelist/directory_presenter.h"
#include "filelist_view/directory_presenter_impl.h"
#include "tests/support/fake_list_view.h"
#include "toolkit/timer.h"
#include "toolkit/window.h"

namespace zelk {
namespace {

using ::testing::ElementsAre;

const std::wstring dot = L"       .       ";

class PresenterRowsTest : public ::testing::Test {
protected:
    PresenterRowsTest() {
        owner.ensure_handle();
        auto model = std::make_unique<DirectoryPresenterImpl>(list, AbsolutePath(L"c:\\"), PriorityGroups(),
                                                              PresentationParameters(), columns,
                                                              std::make_unique<ui::ManualTimer>());
        rows = model.get();
        presenter = std::make_unique<DirectoryPresenter>(owner, std::move(model), false,
                                                         std::make_unique<ui::ManualTimer>());
    }

    InitialFileInfo file(const wchar_t* name) { return InitialFileInfo(FileName(name), icon, FileAttributes(), 0); }

    ui::Window owner;
    ui::FakeListView list;
    ColumnsManager columns{ColumnsManager::Texts{}};
    SharedBitmap icon{make_argb_bitmap(ArgbImage(16, 16, argb(255, 1, 2, 3)))};
    DirectoryPresenterImpl* rows = nullptr;
    std::unique_ptr<DirectoryPresenter> presenter;
};

TEST_F(PresenterRowsTest, DeliveriesOnTheUiThreadShowBeforeTheyReturn) {
    presenter->update_file_list({file(L"1"), file(L"3")});
    presenter->change_file_list({}, {file(L"2")}, {});
    EXPECT_THAT(list.row_texts(), ElementsAre(dot, L"1", L"2", L"3"));
    EXPECT_EQ(presenter->list_item_to_path(0), AbsolutePath(L"c:\\"));
    EXPECT_EQ(presenter->list_item_to_path(2), AbsolutePath(L"c:\\2"));
    presenter->change_file_list({FileName(L"2")}, {}, {});
    EXPECT_THAT(list.row_texts(), ElementsAre(dot, L"1", L"3"));
    EXPECT_EQ(list.update_depth(), 0);
}

TEST_F(PresenterRowsTest, ChangeBatchesKeepTheSelectionAndResultsNeverMoveTheFocus) {
    presenter->update_file_list({file(L"1"), file(L"2"), file(L"3")});
    presenter->set_selection_and_focus_if_in_list(AbsolutePath(L"c:\\3"));
    EXPECT_EQ(presenter->focused_file(), AbsolutePath(L"c:\\3"));

    presenter->change_file_list({FileName(L"1")}, {file(L"0")}, {});
    EXPECT_EQ(presenter->focused_file(), AbsolutePath(L"c:\\3"));
    EXPECT_THAT(presenter->selected_files(), ElementsAre(AbsolutePath(L"c:\\3")));

    presenter->update_file_icons({FileIcon(FileName(L"3"), SharedBitmap(make_argb_bitmap(ArgbImage(16, 16, 5))))});
    presenter->update_file_parameters({ChangedFileInfo(FileName(L"2"), FileParameters())});
    EXPECT_EQ(presenter->focused_file(), AbsolutePath(L"c:\\3"));
    EXPECT_THAT(presenter->selected_files(), ElementsAre(AbsolutePath(L"c:\\3")));
}

TEST_F(PresenterRowsTest, AFailingUpdateStillEndsTheControlsUpdate) {
    EXPECT_THROW(rows->apply_begin_end_update([] { throw std::runtime_error("row"); }), std::runtime_error);
    EXPECT_EQ(list.update_depth(), 0);
    EXPECT_EQ(list.begin_update_count, list.end_update_count);
}

// A job of many entries goes to the rows in runs over several batches. Whatever comes
// meanwhile (a removal, a rename or a change of an entry still waiting in the job, the
// removal of one shown) applies after the rest of the job, and the rows end equal to the
// directory; a change of directory drops what the job still held.
TEST(PresenterRowsSlices, RowsConvergeWhateverComesWhileABigJobIsStillGoingIn) {
    using namespace std::chrono_literals;
    ui::Window owner;
    owner.ensure_handle();
    ui::FakeListView list;
    ColumnsManager columns{ColumnsManager::Texts{}};
    const SharedBitmap icon{make_argb_bitmap(ArgbImage(16, 16, argb(255, 1, 2, 3)))};
    auto model = std::make_unique<DirectoryPresenterImpl>(list, AbsolutePath(L"c:\\"), PriorityGroups(),
                                                          PresentationParameters(), columns,
                                                          std::make_unique<ui::ManualTimer>());
    auto timer = std::make_unique<ui::ManualTimer>();
    ui::ManualTimer& ticks = *timer;
    DirectoryPresenter presenter(owner, std::move(model), true, std::move(timer));
    presenter.set_batch_budget(0ms);
    presenter.set_pause_after_runs(false);
    const auto file = [&](const std::wstring& name, std::uint64_t size = 0) {
        return InitialFileInfo(FileName(name), icon, FileAttributes(), size);
    };
    const auto name_of = [](const wchar_t* prefix, int k) {
        std::wstring digits = std::to_wstring(k);
        return prefix + std::wstring(3 - digits.size(), L'0') + digits;
    };
    // The directory as the rows must end: name -> size.
    std::map<std::wstring, std::uint64_t> truth;
    const auto expected_rows = [&](const std::vector<std::wstring>& top) {
        std::vector<std::wstring> rows = top;
        for (const auto& [name, size] : truth)
            rows.push_back(name);
        return rows;
    };

    presenter.update_file_list({file(L"a"), file(L"b")});
    truth = {{L"a", 0}, {L"b", 0}};
    ASSERT_EQ(list.row_texts(), expected_rows({dot}));

    std::vector<InitialFileInfo> many;
    for (int k = 0; k < 600; ++k) {
        many.push_back(file(name_of(L"f", k)));
        truth.emplace(name_of(L"f", k), 0);
    }
    presenter.change_file_list({}, many, {});
    ASSERT_TRUE(ticks.tick());
    // One run of the job is in, the rest waits.
    EXPECT_EQ(list.row_count(), 1 + 2 + 256);
    EXPECT_EQ(list.row_text(list.row_count() - 1), name_of(L"f", 255));

    // f300 and f400 are still waiting in the job.
    FileParameters bigger;
    bigger.size = FileParameters::Size{0, 77, 0, 0, SIZE_LOADING_FINISHED};
    presenter.change_file_list({FileName(L"f300"), FileName(L"f400"), FileName(L"a")}, {file(L"g400")},
                               {ChangedFileInfo(FileName(L"f500"), bigger)});
    truth.erase(L"f300");
    truth.erase(L"f400");
    truth.erase(L"a");
    truth.emplace(L"g400", 0);
    int runs = 0;
    while (ticks.tick())
        ++runs;
    EXPECT_GE(runs, 2);
    EXPECT_EQ(list.row_texts(), expected_rows({dot}));

    // A change of directory in the middle of a job: the rest of the job never shows.
    many.clear();
    for (int k = 0; k < 600; ++k)
        many.push_back(file(name_of(L"h", k)));
    presenter.change_file_list({}, many, {});
    ASSERT_TRUE(ticks.tick());
    presenter.change_directory(AbsolutePath(L"c:\\other"), AbsolutePath(L"c:\\"), {file(L"x")});
    while (ticks.tick()) {
    }
    truth = {{L"x", 0}};
    EXPECT_EQ(list.row_texts(), expected_rows({L"      . .      ", dot}));
    EXPECT_EQ(list.update_depth(), 0);
}

} // namespace
} // namespace zelk
