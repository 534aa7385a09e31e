#include "toolkit/list_row_store.h"

#include <algorithm>

#include "core/contract.h"

namespace zelk::ui {

PackedListRow PackedListRow::pack(const ListRow& row) {
    PackedListRow stored;
    std::size_t length = row.text.size() + 1;
    for (const auto& subitem : row.subitems)
        length += subitem.size() + 1;
    stored.cells.reserve(length);
    stored.cells.append(row.text).push_back(L'\0');
    for (const auto& subitem : row.subitems)
        stored.cells.append(subitem).push_back(L'\0');
    stored.image = row.image;
    stored.colour = row.colour;
    return stored;
}

ListRow PackedListRow::unpack() const {
    ListRow row;
    row.image = image;
    row.colour = colour;
    const int cells_count = ListRowStore::cell_count(*this);
    if (cells_count > 0)
        row.text = ListRowStore::cell(*this, 0);
    for (int k = 1; k < cells_count; ++k)
        row.subitems.emplace_back(ListRowStore::cell(*this, k));
    return row;
}

std::optional<int> CharWidths::sum(std::wstring_view text) const {
    if (widths.size() < table_size)
        return std::nullopt;
    int total = 0;
    for (const wchar_t c : text) {
        if (c >= table_size)
            return std::nullopt;
        total += widths[c];
    }
    return total;
}

void WidestCells::add(std::wstring_view text, const CharWidths& widths) {
    if (text.empty())
        return;
    const auto width = widths.sum(text);
    if (!width) {
        constexpr std::size_t most_others = 256;
        if (others.size() < most_others)
            others.emplace_back(text);
        else
            too_many_others = true;
    }
    else if (*width > summed_width) {
        summed_width = *width;
        summed = text;
    }
}

void IListView::insert_packed_rows(int index, std::vector<PackedListRow> rows) {
    std::vector<ListRow> unpacked;
    unpacked.reserve(rows.size());
    for (const auto& row : rows)
        unpacked.push_back(row.unpack());
    insert_rows(index, std::move(unpacked));
}

ListRowStore::Row ListRowStore::make_row(const ListRow& row) { return PackedListRow::pack(row); }

int ListRowStore::cell_count(const Row& row) {
    return static_cast<int>(std::count(row.cells.begin(), row.cells.end(), L'\0'));
}

namespace {
// The start of the cell and its length; the end of the cells when there are fewer.
std::pair<std::size_t, std::size_t> find_cell(const std::wstring& cells, int cell) {
    std::size_t start = 0;
    for (int k = 0; k < cell && start < cells.size(); ++k)
        start = cells.find(L'\0', start) + 1;
    if (start >= cells.size())
        return {cells.size(), 0};
    return {start, cells.find(L'\0', start) - start};
}
} // namespace

std::wstring_view ListRowStore::cell(const Row& row, int cell) {
    const auto [start, length] = find_cell(row.cells, cell);
    return std::wstring_view(row.cells).substr(start, length);
}

void ListRowStore::set_cell(Row& row, int cell, std::wstring_view text) {
    const auto [start, length] = find_cell(row.cells, cell);
    if (start == row.cells.size()) {
        row.cells.append(text).push_back(L'\0');
        return;
    }
    row.cells.replace(start, length, text);
}

std::pair<std::size_t, std::size_t> ListRowStore::locate(int index) const {
    const auto it = std::upper_bound(starts_.begin(), starts_.end(), index);
    const auto chunk = static_cast<std::size_t>(it - starts_.begin()) - 1;
    return {chunk, static_cast<std::size_t>(index - starts_[chunk])};
}

const ListRowStore::Row& ListRowStore::at(int index) const {
    ZELK_PRECONDITION(index >= 0 && index < size_);
    const auto [chunk, offset] = locate(index);
    return chunks_[chunk][offset];
}

ListRowStore::Row& ListRowStore::at(int index) {
    return const_cast<Row&>(static_cast<const ListRowStore*>(this)->at(index));
}

void ListRowStore::update_starts(std::size_t from_chunk) {
    starts_.resize(chunks_.size());
    int start = from_chunk == 0 ? 0 : starts_[from_chunk - 1] + static_cast<int>(chunks_[from_chunk - 1].size());
    for (std::size_t c = from_chunk; c < chunks_.size(); ++c) {
        starts_[c] = start;
        start += static_cast<int>(chunks_[c].size());
    }
}

void ListRowStore::split_if_large(std::size_t chunk) {
    if (chunks_[chunk].size() <= 2 * chunk_rows)
        return;
    auto& full = chunks_[chunk];
    std::vector<Row> upper(std::make_move_iterator(full.begin() + static_cast<std::ptrdiff_t>(full.size() / 2)),
                           std::make_move_iterator(full.end()));
    full.resize(full.size() / 2);
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(chunk) + 1, std::move(upper));
}

void ListRowStore::insert(int index, std::vector<Row> rows) {
    if (!ZELK_PRECONDITION(index >= 0 && index <= size_) || rows.empty())
        return;
    const int added = static_cast<int>(rows.size());
    if (rows.size() <= chunk_rows && !chunks_.empty()) {
        // A few rows go into the chunk that holds the place.
        auto [chunk, offset] = index == size_ ? std::pair(chunks_.size() - 1, chunks_.back().size()) : locate(index);
        auto& target = chunks_[chunk];
        target.insert(target.begin() + static_cast<std::ptrdiff_t>(offset), std::make_move_iterator(rows.begin()),
                      std::make_move_iterator(rows.end()));
        split_if_large(chunk);
        size_ += added;
        update_starts(chunk);
        return;
    }
    // A block: the chunk at the place splits and the block goes in between as new chunks.
    std::size_t at = chunks_.size();
    if (index < size_) {
        const auto [chunk, offset] = locate(index);
        at = chunk;
        if (offset > 0) {
            auto& split = chunks_[chunk];
            std::vector<Row> upper(std::make_move_iterator(split.begin() + static_cast<std::ptrdiff_t>(offset)),
                                   std::make_move_iterator(split.end()));
            split.resize(offset);
            chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(chunk) + 1, std::move(upper));
            at = chunk + 1;
        }
    }
    std::vector<std::vector<Row>> block;
    for (std::size_t first = 0; first < rows.size(); first += chunk_rows) {
        const std::size_t last = std::min(rows.size(), first + chunk_rows);
        block.emplace_back(std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(first)),
                           std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(last)));
    }
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(block.begin()),
                   std::make_move_iterator(block.end()));
    size_ += added;
    update_starts(0);
}

void ListRowStore::erase(int index) {
    if (!ZELK_PRECONDITION(index >= 0 && index < size_))
        return;
    const auto [chunk, offset] = locate(index);
    auto& rows = chunks_[chunk];
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(offset));
    if (rows.empty())
        chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(chunk));
    --size_;
    update_starts(std::min(chunk, chunks_.size()));
}

void ListRowStore::clear() {
    chunks_.clear();
    starts_.clear();
    size_ = 0;
}

int RowRanges::count() const {
    int total = 0;
    for (const auto& [first, last] : ranges_)
        total += last - first;
    return total;
}

bool RowRanges::contains(int index) const {
    const auto it = std::upper_bound(ranges_.begin(), ranges_.end(), index,
                                     [](int i, const Range& r) { return i < r.first; });
    return it != ranges_.begin() && index < std::prev(it)->second;
}

std::vector<int> RowRanges::indices() const {
    std::vector<int> out;
    out.reserve(static_cast<std::size_t>(count()));
    for (const auto& [first, last] : ranges_)
        for (int i = first; i < last; ++i)
            out.push_back(i);
    return out;
}

int RowRanges::next(int from) const {
    for (const auto& [first, last] : ranges_)
        if (last > from)
            return std::max(first, from);
    return -1;
}

void RowRanges::set(int first, int last, bool on) {
    if (first >= last)
        return;
    std::vector<Range> out;
    out.reserve(ranges_.size() + 2);
    bool placed = false;
    for (const auto& range : ranges_) {
        if (range.second < first || (range.second == first && !on)) {
            out.push_back(range);
        } else if (range.first > last || (range.first == last && !on)) {
            if (on && !placed) {
                out.emplace_back(first, last);
                placed = true;
            }
            out.push_back(range);
        } else if (on) {
            // Touching or overlapping: merged into the new range.
            first = std::min(first, range.first);
            last = std::max(last, range.second);
        } else {
            if (range.first < first)
                out.emplace_back(range.first, first);
            if (range.second > last)
                out.emplace_back(last, range.second);
        }
    }
    if (on && !placed)
        out.emplace_back(first, last);
    ranges_ = std::move(out);
}

void RowRanges::insert_rows(int index, int count) {
    std::vector<Range> out;
    out.reserve(ranges_.size() + 1);
    for (const auto& [first, last] : ranges_) {
        if (last <= index) {
            out.emplace_back(first, last);
        } else if (first >= index) {
            out.emplace_back(first + count, last + count);
        } else {
            out.emplace_back(first, index);
            out.emplace_back(index + count, last + count);
        }
    }
    ranges_ = std::move(out);
}

void RowRanges::erase_row(int index) {
    std::vector<Range> out;
    out.reserve(ranges_.size());
    for (auto [first, last] : ranges_) {
        if (first > index)
            --first;
        if (last > index)
            --last;
        if (first >= last)
            continue;
        if (!out.empty() && out.back().second == first)
            out.back().second = last;
        else
            out.emplace_back(first, last);
    }
    ranges_ = std::move(out);
}

RowRanges RowRanges::difference(const RowRanges& a, const RowRanges& b) {
    RowRanges out;
    out.ranges_ = a.ranges_;
    for (const auto& [first, last] : b.ranges_)
        out.set(first, last, false);
    return out;
}

} // namespace zelk::ui
