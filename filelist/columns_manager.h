#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "filelist/base_column_info.h"

namespace zelk {

struct PresentationParameters;
class UIStrings;

using ColumnPtr = std::shared_ptr<const BaseColumnInfo>;

// The catalogue of optional columns, made once at start-up. Saved views store the ids.
class ColumnsManager {
public:
    // Stored in saved views: these numbers never change.
    enum class Column : std::int32_t {
        modified_extended_date = 1000,
        modified = 1001,
        accessed = 1002,
        created = 1003,
        size_on_disk = 2000,
        size = 2001,
        directories = 2002,
        files = 2003,
    };

    // The string-table texts the columns show.
    struct Texts {
        std::wstring modified_extended_date = L"Modified extended date";
        std::wstring modified = L"Modified";
        std::wstring accessed = L"Accessed";
        std::wstring created = L"Created";
        std::wstring size_on_disk = L"Size on disk";
        std::wstring size = L"Size";
        std::wstring directories = L"Directories";
        std::wstring files = L"Files";
        std::wstring today = L"Today";
        std::wstring yesterday = L"Yesterday";
    };

    // Creates 1000-1003 and 2000-2003 with the string table's texts.
    explicit ColumnsManager(const UIStrings& strings);
    explicit ColumnsManager(const Texts& texts);
    ColumnsManager(const ColumnsManager&) = delete;
    ColumnsManager& operator=(const ColumnsManager&) = delete;

    // Precondition: is_valid(id); null after a failed check.
    ColumnPtr get_column(Column id) const;
    // Precondition: is_valid(column).
    Column get_column(const ColumnPtr& column) const;
    bool is_valid(Column id) const;
    // This very object belongs to the catalogue (identity, not contents).
    bool is_valid(const ColumnPtr& column) const;
    // In ascending id order.
    std::vector<ColumnPtr> get_all_columns() const;

    static bool is_time_column(Column id);
    static bool is_size_column(Column id);

private:
    std::map<Column, ColumnPtr> columns_;
};

// Whether entries listed under the view need their time or size part: some shown column
// or the sort column is of that kind. (Saved views may sort by a column they do not show;
// its part must still be there for the sort order.)
bool contains_time(const PresentationParameters& view);
bool contains_size(const PresentationParameters& view);

} // namespace zelk
