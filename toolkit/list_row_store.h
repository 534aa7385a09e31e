#pragma once

// Lives with its list view on the UI thread.

#include <windows.h>

#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolkit/list_view.h"

namespace zelk::ui {

// The rows of an owner-data list: what the control asks for when it draws.
// Kept in chunks of a few thousand rows, each with its rows' texts in one buffer, so that
// a row inserted or removed in a list of 100,000 moves one chunk, not the whole list, and
// a whole list is a few hundred allocations, not one per row.
class ListRowStore {
public:
    // A row's cells: its text, then each sub-item, each ended by a null.
    // 1 + the number of sub-items.
    static int cell_count(std::wstring_view cells);
    // The cell's text; empty when the row has fewer cells.
    static std::wstring_view cell(std::wstring_view cells, int cell);

    int size() const { return size_; }
    // Preconditions: index < size().
    std::wstring_view cells(int index) const;
    std::wstring_view cell(int index, int cell) const { return cell_of(cells(index), cell); }
    // cell from 0 to cell_count: overwrites, or appends at cell_count.
    void set_cell(int index, int cell, std::wstring_view text);
    int image(int index) const { return slot(index).image; }
    void set_image(int index, int image) { slot(index).image = image; }
    COLORREF colour(int index) const { return slot(index).colour; }
    void set_colour(int index, COLORREF colour) { slot(index).colour = colour; }
    // Each row's cells in order.
    template <class F>
    void for_each(F&& f) const {
        for (const auto& chunk : chunks_)
            for (const auto& row : chunk.slots)
                f(std::wstring_view(chunk.texts).substr(row.start, row.length));
    }
    // index == size() appends; the rows go in as one block.
    void insert(int index, const PackedListRows& rows);
    // The same; appended at the end, their parts are taken as they are.
    void insert(int index, PackedListRows&& rows);
    void erase(int index);
    void clear();

private:
    static constexpr std::size_t chunk_rows = 2048;

    using Slot = PackedRowSlot;
    static_assert(chunk_rows == PackedListRows::part_rows);
    struct Chunk {
        std::vector<Slot> slots;
        RowTexts texts;
        // Characters of texts no row uses any more.
        std::size_t unused = 0;

        void append(std::wstring_view cells, int image, COLORREF colour);
        // Drops the unused characters once they are the most.
        void compact_if_sparse();
    };
    static std::wstring_view cell_of(std::wstring_view cells, int cell) { return ListRowStore::cell(cells, cell); }

    // The chunk holding the index, and the index within it.
    std::pair<std::size_t, std::size_t> locate(int index) const;
    const Slot& slot(int index) const;
    Slot& slot(int index) { return const_cast<Slot&>(static_cast<const ListRowStore*>(this)->slot(index)); }
    void update_starts(std::size_t from_chunk);
    void split_if_large(std::size_t chunk);
    // A chunk of rows [first, last) of `chunk`, their texts copied.
    static Chunk part_of(const Chunk& chunk, std::size_t first, std::size_t last);

    std::vector<Chunk> chunks_;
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
