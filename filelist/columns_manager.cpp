/*
 * Builds the fixed catalogue of eight columns and answers lookups by id or by object identity. The
 * UIStrings constructor only copies texts into Texts and delegates, so both constructors make the
 * same columns. The static kind tests use the id ranges 1000-1003 and 2000-2003 rather than the
 * map, and contains_time and contains_size apply them to a view's shown columns and then its sort
 * column.
 */
#include "filelist/columns_manager.h"

#include "core/contract.h"
#include "core/string_helper.h"
#include "core/ui_strings.h"
#include "filelist/size_column_info.h"
#include "filelist/time_column_info.h"
#include "settings/presentation_parameters.h"

namespace zelk {

namespace {

ColumnsManager::Texts texts_of(const UIStrings& strings) {
    ColumnsManager::Texts texts;
    texts.modified_extended_date = strings.modified_extended_date();
    texts.modified = strings.modified();
    texts.accessed = strings.accessed();
    texts.created = strings.created();
    texts.size_on_disk = strings.size_on_disk();
    texts.size = strings.size();
    texts.directories = strings.directories();
    texts.files = strings.files();
    texts.today = strings.today();
    texts.yesterday = strings.yesterday();
    return texts;
}

} // namespace

ColumnsManager::ColumnsManager(const UIStrings& strings) : ColumnsManager(texts_of(strings)) {}

ColumnsManager::ColumnsManager(const Texts& texts) {
    using Time = FileParameters::Time;
    using Size = FileParameters::Size;
    // All time columns are centred; a long-date column lists under the Modified text, the others
    // under their own title.
    const auto time_column = [&](const std::wstring& title, bool long_date, TimeColumnInfo::TimeMember member) {
        return std::make_shared<TimeColumnInfo>(title, long_date ? texts.modified : title, ColumnAlignment::center,
                                                long_date, texts.today, texts.yesterday, member);
    };
    const auto size_column = [&](const std::wstring& title, unsigned width, bool show_zero,
                                 SizeColumnInfo::SizeMember member) {
        // Size columns align right; show_zero is true for the two byte sizes and false for the
        // directory and file counts.
        return std::make_shared<SizeColumnInfo>(title, pad_left(title, width), ColumnAlignment::right, show_zero,
                                                member);
    };
    // Both modified columns read Time::modified and differ only in title and long_date.
    columns_[Column::modified_extended_date] = time_column(texts.modified_extended_date, true, &Time::modified);
    columns_[Column::modified] = time_column(texts.modified, false, &Time::modified);
    columns_[Column::accessed] = time_column(texts.accessed, false, &Time::accessed);
    columns_[Column::created] = time_column(texts.created, false, &Time::created);
    columns_[Column::size_on_disk] = size_column(texts.size_on_disk, 24, true, &Size::size_on_disk);
    columns_[Column::size] = size_column(texts.size, 24, true, &Size::size);
    columns_[Column::directories] = size_column(texts.directories, 15, false, &Size::directories);
    columns_[Column::files] = size_column(texts.files, 15, false, &Size::files);
}

ColumnPtr ColumnsManager::get_column(Column id) const {
    // After a failed check this returns null rather than letting at throw.
    if (!ZELK_PRECONDITION(is_valid(id)))
        return nullptr;
    return columns_.at(id);
}

ColumnsManager::Column ColumnsManager::get_column(const ColumnPtr& column) const {
    ZELK_PRECONDITION(is_valid(column));
    // Compared by pointer, so a separate object with equal contents is not found.
    for (const auto& [id, object] : columns_)
        if (object == column)
            return id;
    // The default Column, value 0, matches no catalogue id.
    ZELK_FAIL();
    return Column{};
}

bool ColumnsManager::is_valid(Column id) const { return columns_.count(id) != 0; }

bool ColumnsManager::is_valid(const ColumnPtr& column) const {
    for (const auto& entry : columns_)
        if (entry.second == column)
            return true;
    return false;
}

// std::map iterates in key order, so the result runs 1000 to 1003, then 2000 to 2003.
std::vector<ColumnPtr> ColumnsManager::get_all_columns() const {
    std::vector<ColumnPtr> result;
    for (const auto& entry : columns_)
        result.push_back(entry.second);
    return result;
}

bool ColumnsManager::is_time_column(Column id) {
    // A pure range test: any value from 1000 to 1003 counts, whether or not the map holds it.
    const auto value = static_cast<std::int32_t>(id);
    return value >= 1000 && value <= 1003;
}

bool ColumnsManager::is_size_column(Column id) {
    const auto value = static_cast<std::int32_t>(id);
    return value >= 2000 && value <= 2003;
}

namespace {

template <class Predicate>
bool view_contains(const PresentationParameters& view, Predicate is_kind) {
    // Each stored id is cast unchecked; an id outside both ranges fails both tests.
    for (ColumnId id : view.columns)
        if (is_kind(static_cast<ColumnsManager::Column>(id)))
            return true;
    // A view showing only Size but sorted by Modified (1001) still needs its times.
    return view.sort_column && is_kind(static_cast<ColumnsManager::Column>(*view.sort_column));
}

} // namespace

bool contains_time(const PresentationParameters& view) { return view_contains(view, &ColumnsManager::is_time_column); }

bool contains_size(const PresentationParameters& view) { return view_contains(view, &ColumnsManager::is_size_column); }

} // namespace zelk
