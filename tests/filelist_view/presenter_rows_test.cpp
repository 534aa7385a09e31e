// The presenter queue over the real row model and the headless list control.

#include <memory>
#include <stdexcept>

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

} // namespace
} // namespace zelk
