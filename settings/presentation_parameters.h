#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zelk {

// Numeric id of an optional file-list column (1000-1003 times, 2000-2003 sizes).
// The ids are fixed by the column catalogue and are what saved views store.
using ColumnId = int;

// Id of a view picture among the pictures of ViewsPicturesManager.
using ViewPictureId = int;

inline constexpr unsigned min_icon_size = 16;
inline constexpr unsigned max_icon_size = 256;
inline constexpr unsigned icon_size_step = 16;

// 16 to 256 in steps of 16.
bool is_valid_icon_size(unsigned size) noexcept;

// One view of a file list. A plain value: copied and assigned as a whole, also
// between threads.
struct PresentationParameters {
    // The optional columns shown after the name, in display order.
    std::vector<ColumnId> columns;
    // Absent: ordered by name.
    std::optional<ColumnId> sort_column;
    bool ascending_column_sorting = true;
    bool group_directories_first = true;
    bool sort_by_groups = false;
    bool show_hidden_files = false;
    unsigned icon_size = min_icon_size;
    std::wstring name;
    std::optional<ViewPictureId> picture;

    bool operator==(const PresentationParameters&) const = default;
};

// The saved views and which of them is the default. The views are shared with the
// tabs that use them.
class PresentationParametersList {
public:
    using ViewPtr = std::shared_ptr<PresentationParameters>;

    // Precondition: at least one view and default_index below their number; a
    // violation reports and falls back to the built-in list.
    PresentationParametersList(std::vector<PresentationParameters> views, std::size_t default_index);

    // The view used before anything was configured: the name and two columns.
    static PresentationParametersList built_in();

    const std::vector<ViewPtr>& get_views() const noexcept { return views_; }
    std::size_t get_default_index() const noexcept { return default_index_; }
    ViewPtr get_default() const { return views_[default_index_]; }

    // Equal when the views are equal by value, in the same order, with the same default.
    bool operator==(const PresentationParametersList& other) const;

private:
    std::vector<ViewPtr> views_;
    std::size_t default_index_ = 0;
};

} // namespace zelk
