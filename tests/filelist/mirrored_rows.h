/*
 * Each override first passes the call to a DirectoryPresenterImpl. It then calls mirror to copy
 * the presenter's index into the shared Rows. The log line it writes uses the format of
 * RecordingRows, built with the same sorted_names, change_line and last_component helpers, so a
 * test's checks match with either model. The "." parameters are recorded before the presenter's
 * own checks see them. The FakeListView is held by reference and must outlive the object.
 */
#pragma once

// The program's own row model over a headless list control, for driving DirectoryManager
// as the program does: fills are prepared on the worker while it lists, and every contract
// check of the rows and their columns runs. What the rows then hold is mirrored into the
// same Rows record that RecordingRows keeps, so that one test runs with either.

#include <memory>
#include <string>
#include <vector>

#include "filelist/columns_manager.h"
#include "filelist_view/directory_presenter_impl.h"
#include "tests/filelist/manager_fakes.h"
#include "tests/support/fake_list_view.h"
#include "toolkit/timer.h"

namespace zelk::testing {

class MirroredRows final : public IRowModel {
public:
    // On the UI thread, which owns `list`.
    MirroredRows(std::shared_ptr<Rows> rows, ui::FakeListView& list, const AbsolutePath& path,
                 const PresentationParameters& view)
        : rows_(std::move(rows)), list_(list),
          model_(list, path, PriorityGroups(), view, columns(), std::make_unique<ui::ManualTimer>()) {
        rows_->shows_time = contains_time(view);
        rows_->shows_size = contains_size(view);
    }

    void apply_begin_end_update(const std::function<void()>& update) override { model_.apply_begin_end_update(update); }
    void preserve_selection(const std::function<void()>& update) override { model_.preserve_selection(update); }
    // Preparing and using a prepared fill go straight to the presenter and are neither mirrored
    // nor logged here.
    std::unique_ptr<FillPreparation> begin_fill_preparation(const PresentationParameters& view) const override {
        return model_.begin_fill_preparation(view);
    }
    void use_prepared_fill(std::shared_ptr<PreparedFill> prepared) override {
        model_.use_prepared_fill(std::move(prepared));
    }
    void update_file_list(const std::vector<InitialFileInfo>& entries) override {
        model_.update_file_list(entries);
        rows_->log.push_back("fill" + mirror());
    }
    void refresh_file_list(const std::vector<InitialFileInfo>& entries) override {
        model_.refresh_file_list(entries);
        rows_->log.push_back("refresh" + mirror());
    }
    void change_directory(const AbsolutePath& directory, const AbsolutePath& file_to_select,
                          const std::vector<InitialFileInfo>& entries) override {
        model_.change_directory(directory, file_to_select, entries);
        rows_->directory = directory;
        rows_->selected = file_to_select;
        // Dropped as in RecordingRows: the new directory's "." values come later.
        rows_->dot.reset();
        rows_->log.push_back("cd " + last_component(directory) + mirror());
    }
    void change_view_mode(const PresentationParameters& view, const std::vector<InitialFileInfo>& entries) override {
        model_.change_view_mode(view, entries);
        rows_->shows_time = contains_time(view);
        rows_->shows_size = contains_size(view);
        rows_->log.push_back("view" + mirror());
    }
    void update_priorities(const PriorityGroups& groups) override {
        model_.update_priorities(groups);
        // The result is not logged, but mirror still refreshes the entries and checks the row
        // count.
        mirror();
        rows_->log.push_back("priorities");
    }
    void update_current_directory_parameters(const FileParameters& parameters) override {
        if (parameters.time.has_value() != rows_->shows_time || parameters.size.has_value() != rows_->shows_size)
            ++rows_->misfit_dots;
        rows_->dot = parameters;
        model_.update_current_directory_parameters(parameters);
    }
    void change_file_list(const std::vector<FileName>& deleted, const std::vector<InitialFileInfo>& added,
                          const std::vector<ChangedFileInfo>& changed) override {
        model_.change_file_list(deleted, added, changed);
        mirror();
        // The line is built from the batch given, not from the rows, so it reads the same as the
        // one RecordingRows writes.
        rows_->log.push_back(change_line(deleted, added, changed));
    }
    void update_file_icons(const std::vector<FileIcon>& icons) override {
        model_.update_file_icons(icons);
        // Every icon is counted, listed or not, as RecordingRows counts them.
        for (const auto& record : icons)
            ++rows_->icon_updates[lower_string(record.name.get_name())];
        mirror();
        rows_->log.push_back("icons");
    }
    void update_file_parameters(const std::vector<ChangedFileInfo>& changes) override {
        model_.update_file_parameters(changes);
        mirror();
        rows_->log.push_back("sizes");
    }
    void set_selection_and_focus_if_in_list(const AbsolutePath& path) override {
        model_.set_selection_and_focus_if_in_list(path);
        rows_->log.push_back("select " + last_component(path));
    }
    std::vector<AbsolutePath> selected_files() const override { return model_.selected_files(); }
    std::optional<AbsolutePath> focused_file() const override { return model_.focused_file(); }
    AbsolutePath list_item_to_path(int row) const override { return model_.list_item_to_path(row); }
    bool is_list_item_parent_directory(int row) const override { return model_.is_list_item_parent_directory(row); }
    bool is_list_item_current_directory(int row) const override {
        return model_.is_list_item_current_directory(row);
    }
    void select_by_lowercase_extenison(const std::set<std::wstring>& extensions) override {
        model_.select_by_lowercase_extenison(extensions);
    }
    void select_by_lowercase_name_without_extension(const std::set<std::wstring>& names) override {
        model_.select_by_lowercase_name_without_extension(names);
    }
    void select_all() override { model_.select_all(); }
    void select_all_files() override { model_.select_all_files(); }

private:
    static const ColumnsManager& columns() {
        // Built on the first call with default texts and shared by every MirroredRows for the rest
        // of the run.
        static const ColumnsManager catalogue{ColumnsManager::Texts{}};
        return catalogue;
    }

    // The entries the rows hold now, also the hidden ones; the fill's names as logged.
    std::string mirror() {
        const FileListIndex& index = model_.file_index();
        // Copied from the main index, which holds hidden entries too, so Rows sees everything the
        // presenter keeps.
        std::vector<InitialFileInfo> entries(index.main_index_begin(), index.main_index_end());
        rows_->entries.clear();
        for (const auto& entry : entries)
            rows_->entries.emplace(lower_string(entry.name.get_name()), entry);
        // Every visible entry has its row under the special rows.
        EXPECT_EQ(static_cast<std::size_t>(list_.row_count()), model_.first_entry_row() + index.visible_count());
        return sorted_names(entries);
    }

    std::shared_ptr<Rows> rows_;
    ui::FakeListView& list_;
    // Declared after list_ and built from the same list in the constructor.
    DirectoryPresenterImpl model_;
};

} // namespace zelk::testing
