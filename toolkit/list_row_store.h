#pragma once

// Lives with its list view on the UI thread.

#include <windows.h>

#include <climits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolkit/list_view.h"

namespace zelk::ui {

// The rows of an owner-data list: what the control asks for when it draws.
// Kept in chunks of a few hundred rows, so that a row inserted or removed in a
// list of 100,000 moves one chunk, not the whole list.
class ListRowStore {
public:
    // One allocation per row for its texts.
    using Row = PackedListRow;

    static Row make_row(const ListRow& row);
    // 1 + the number of sub-items.
    static int cell_count(const Row& row);
    // Precondition: cell < cell_count(row).
    static std::wstring_view cell(const Row& row, int cell);
    // cell from 0 to cell_count(row): overwrites, or appends at cell_count(row).
    static void set_cell(Row& row, int cell, std::wstring_view text);

    int size() const { return size_; }
    // Precondition: index < size().
    const Row& at(int index) const;
    Row& at(int index);
    // Each row in order.
    template <class F>
    void for_each(F&& f) const {
        for (const auto& chunk : chunks_)
            for (const auto& row : chunk)
                f(row);
    }
    // index == size() appends; the rows go in as one block.
    void insert(int index, std::vector<Row> rows);
    void erase(int index);
    void clear();

private:
    static constexpr std::size_t chunk_rows = 512;

    // The chunk holding the index, and the index within it.
    std::pair<std::size_t, std::size_t> locate(int index) const;
    void update_starts(std::size_t from_chunk);
    void split_if_large(std::size_t chunk);

    std::vector<std::vector<Row>> chunks_;
    std::vector<int> starts_; // the index of each chunk's first row
    int size_ = 0;
};

// Row indices as sorted, disjoint half-open ranges: the selection of a list whose
// control does not move it with the rows. A whole selected list is one range.
class RowRanges {
public:
    using Range = std::pair<int, int>; // [first, last)

    bool empty() const { return ranges_.empty(); }
    int count() const;
    bool contains(int index) const;
    const std::vector<Range>& ranges() const { return ranges_; }
    std::vector<int> indices() const;
    // The first index at or after `from`, or -1.
    int next(int from) const;

    void set(int first, int last, bool on);
    void set(int index, bool on) { set(index, index + 1, on); }
    void clear() { ranges_.clear(); }
    // `count` rows were inserted at `index`: later indices move down, and a range
    // around the insertion splits (the new rows are not in it).
    void insert_rows(int index, int count);
    // The row at `index` was removed: it leaves, later indices move up.
    void erase_row(int index);
    // Keeps indices below `count`.
    void truncate(int count) { set(count, INT_MAX, false); }

    // The indices in `a` and not in `b`.
    static RowRanges difference(const RowRanges& a, const RowRanges& b);
    bool operator==(const RowRanges&) const = default;

private:
    std::vector<Range> ranges_;
};

} // namespace zelk::ui
