/*
 * Maps caller ids to list-view columns. Shown columns get consecutive list indexes from shown_ in
 * registration order. add_to_item places each text in its row and records the column's longest
 * text. auto_resize uses grown() to measure widths again only after some longest text has passed
 * its last measured length by more than the threshold. clear resets the list, the map and the
 * counter together.
 */
#include "toolkit/dynamic_columns.h"

#include <algorithm>

namespace zelk::ui {

namespace {
// Room for the cell's margins beside the measured text.
constexpr int cell_padding = 16;
// Text growth (in characters) that makes auto_resize measure again.
constexpr std::size_t resize_threshold = 5;
} // namespace

DynamicColumns::DynamicColumns(IListView& list) : list_(list) {}

void DynamicColumns::add_column(int id, const std::wstring& header, bool shown) {
    if (columns_.count(id))
        return;
    Column column;
    column.header = header;
    if (shown) {
        // The counter gives each shown column the next list position, which matches the order in
        // which list_.add_column appends headers.
        column.index = shown_++;
        list_.add_column(ListColumn{header, list_.text_width(header) + cell_padding});
    }
    columns_.emplace(id, std::move(column));
}

bool DynamicColumns::is_enabled(int id) const {
    const auto found = columns_.find(id);
    return found != columns_.end() && found->second.index >= 0;
}

int DynamicColumns::column_index(int id) const {
    const auto found = columns_.find(id);
    return found == columns_.end() ? -1 : found->second.index;
}

void DynamicColumns::add_to_item(ListRow& row, int id, const std::wstring& text) {
    const auto found = columns_.find(id);
    if (found == columns_.end() || found->second.index < 0)
        return;
    auto& column = found->second;
    // Index 0 is the row's main text. Any other column is pushed as the next sub-item, so its
    // position follows the order of calls, not the index.
    if (column.index == 0)
        row.text = text;
    else
        row.subitems.push_back(text);
    // "Longest" means the most characters, not the widest measured text.
    if (text.size() > column.longest.size())
        column.longest = text;
}

void DynamicColumns::clear() {
    list_.remove_all_columns();
    columns_.clear();
    // Resetting the counter lets the next shown column take list index 0 again.
    shown_ = 0;
}

void DynamicColumns::resize(Column& column) {
    // The first column also shows the row's small icon.
    const int icon = column.index == 0 ? static_cast<int>(list_.image_list(ImageListKind::small).image_size()) + 4 : 0;
    const int width = std::max(list_.text_width(column.longest), list_.text_width(column.header)) + cell_padding + icon;
    list_.set_column_width(column.index, width);
    column.resized_length = column.longest.size();
}

bool DynamicColumns::grown() const {
    return std::any_of(columns_.begin(), columns_.end(), [](const auto& entry) {
        const auto& column = entry.second;
        // For example, with resized_length 10, a longest text of 16 characters triggers a resize
        // but one of 15 does not.
        return column.index >= 0 && column.longest.size() > column.resized_length + resize_threshold;
    });
}

void DynamicColumns::auto_resize() {
    if (grown())
        force_auto_resize();
}

void DynamicColumns::force_auto_resize() {
    for (auto& [id, column] : columns_)
        if (column.index >= 0)
            resize(column);
}

} // namespace zelk::ui
