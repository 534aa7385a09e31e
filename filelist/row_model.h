#pragma once

// Lives on the UI thread: every operation is called on the list control's thread.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/absolute_path.h"
#include "core/file_name.h"
#include "filelist/file_parameters.h"
#include "filelist/file_records.h"
#include "settings/presentation_parameters.h"
#include "settings/priority_groups.h"

namespace zelk {

// The texts of the two special rows on top of every file list.
inline constexpr const wchar_t* current_directory_row_text = L"       .       ";
inline constexpr const wchar_t* parent_directory_row_text = L"      . .      ";

// The part of a whole-list fill a row model did ahead, off the UI thread; its own type.
struct PreparedFill {
    virtual ~PreparedFill() = default;
};

// A fill prepared while its entries are still being listed, on the listing's thread.
class FillPreparation {
public:
    virtual ~FillPreparation() = default;
    // Takes a run of entries (the vector is left empty). Of entries of one name (any case)
    // the first added stays.
    virtual void add(std::vector<InitialFileInfo>& entries) = 0;
    // The work of a fill of all the entries added that needs no UI (the order, the column
    // texts); once.
    virtual std::shared_ptr<PreparedFill> finish() = 0;
};

// The rows of one file list as DirectoryPresenter drives them. DirectoryPresenterImpl
// implements it over the list control; tests record the calls.
class IRowModel {
public:
    virtual ~IRowModel() = default;

    // Brackets: the update runs between the control's begin and end of update, and
    // the update is ended also when it throws.
    virtual void apply_begin_end_update(const std::function<void()>& update) = 0;
    // Runs the update, then restores the selection and the focus by path.
    virtual void preserve_selection(const std::function<void()>& update) = 0;

    // Any thread, while the rows live: a fill to prepare while its entries are listed, or
    // null. `view` is the view the entries are made for, which the rows show by the time
    // the fill reaches them. Its prepared fill, handed back by use_prepared_fill right
    // before a whole-list fill, gives that fill its entries, sorted as prepared unless the
    // rows' view or file groups differ by then.
    virtual std::unique_ptr<FillPreparation> begin_fill_preparation(const PresentationParameters& view) const {
        (void)view;
        return nullptr;
    }
    virtual void use_prepared_fill(std::shared_ptr<PreparedFill> prepared) { (void)prepared; }

    // Whole-list fills.
    virtual void update_file_list(const std::vector<InitialFileInfo>& entries) = 0;
    virtual void refresh_file_list(const std::vector<InitialFileInfo>& entries) = 0;
    virtual void change_directory(const AbsolutePath& directory, const AbsolutePath& file_to_select,
                                  const std::vector<InitialFileInfo>& entries) = 0;
    virtual void change_view_mode(const PresentationParameters& view, const std::vector<InitialFileInfo>& entries) = 0;
    virtual void update_priorities(const PriorityGroups& groups) = 0;

    // Single rows.
    virtual void update_current_directory_parameters(const FileParameters& parameters) = 0;
    virtual void change_file_list(const std::vector<FileName>& deleted, const std::vector<InitialFileInfo>& added,
                                  const std::vector<ChangedFileInfo>& changed) = 0;
    virtual void update_file_icons(const std::vector<FileIcon>& icons) = 0;
    virtual void update_file_parameters(const std::vector<ChangedFileInfo>& changes) = 0;

    // Selection and queries; rows are indices into the control.
    virtual void set_selection_and_focus_if_in_list(const AbsolutePath& path) = 0;
    virtual std::vector<AbsolutePath> selected_files() const = 0;
    virtual std::optional<AbsolutePath> focused_file() const = 0;
    virtual AbsolutePath list_item_to_path(int row) const = 0;
    virtual bool is_list_item_parent_directory(int row) const = 0;
    virtual bool is_list_item_current_directory(int row) const = 0;
    virtual void select_by_lowercase_extenison(const std::set<std::wstring>& extensions) = 0;
    virtual void select_by_lowercase_name_without_extension(const std::set<std::wstring>& names) = 0;
    virtual void select_all() = 0;
    virtual void select_all_files() = 0;
};

// A row model whose rows cannot be selected: the selection queries answer "nothing" and
// the selection commands do nothing. For benchmarks and tests that watch only the rows.
class RowModelWithoutSelection : public IRowModel {
public:
    void set_selection_and_focus_if_in_list(const AbsolutePath&) override {}
    std::vector<AbsolutePath> selected_files() const override { return {}; }
    std::optional<AbsolutePath> focused_file() const override { return std::nullopt; }
    AbsolutePath list_item_to_path(int) const override { return AbsolutePath(L"c:\\"); }
    bool is_list_item_parent_directory(int) const override { return false; }
    bool is_list_item_current_directory(int) const override { return false; }
    void select_by_lowercase_extenison(const std::set<std::wstring>&) override {}
    void select_by_lowercase_name_without_extension(const std::set<std::wstring>&) override {}
    void select_all() override {}
    void select_all_files() override {}
};

} // namespace zelk
