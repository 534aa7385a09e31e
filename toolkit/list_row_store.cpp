/*
 * Stores list rows compactly. Each row is a run of null-terminated cells in a shared text buffer,
 * described by a slot holding its start, length, image and colour. PackedListRows fills parts of
 * part_rows slots; ListRowStore keeps chunks of such slots and finds a row by binary search over
 * starts_, the index of each chunk's first row. Edits that grow a row append its cells to the
 * buffer and count the old span as unused until the chunk compacts. RowRanges keeps a set of
 * indices as sorted, disjoint half-open ranges and shifts them as rows come and go.
 */
#include "toolkit/list_row_store.h"

#include <algorithm>

#include "core/contract.h"

namespace zelk::ui {

// A new part opens only when the last one is full, so row r always sits in part r / part_rows at
// slot r % part_rows. With 2048 rows per part, row 5000 is in part 2 at slot 904.
void PackedListRows::add(std::wstring_view cells, int image, COLORREF colour) {
    if (parts_.empty() || parts_.back().slots.size() == part_rows)
        parts_.emplace_back().slots.reserve(part_rows);
    Part& part = parts_.back();
    part.slots.push_back(PackedRowSlot{static_cast<std::uint32_t>(part.texts.size()),
                                       static_cast<std::uint32_t>(cells.size()), image, colour});
    part.texts.append(cells);
    ++size_;
}

void PackedListRows::add(const ListRow& row) {
    // The text and each sub-item each get a terminating null, and the exact length is reserved.
    // Text "a" with sub-item "bc" gives "a\0bc\0", length 5.
    std::wstring cells;
    std::size_t length = row.text.size() + 1;
    for (const auto& subitem : row.subitems)
        length += subitem.size() + 1;
    cells.reserve(length);
    cells.append(row.text).push_back(L'\0');
    for (const auto& subitem : row.subitems)
        cells.append(subitem).push_back(L'\0');
    add(cells, row.image, row.colour);
}

std::wstring_view PackedListRows::cells(std::size_t row) const {
    const Part& part = parts_[row / part_rows];
    const PackedRowSlot& slot = part.slots[row % part_rows];
    return std::wstring_view(part.texts).substr(slot.start, slot.length);
}

ListRow PackedListRows::unpack(std::size_t row) const {
    ListRow unpacked;
    unpacked.image = image(row);
    unpacked.colour = colour(row);
    const std::wstring_view all = cells(row);
    // A row with no cells leaves the text empty.
    const int count = ListRowStore::cell_count(all);
    if (count > 0)
        unpacked.text = ListRowStore::cell(all, 0);
    for (int k = 1; k < count; ++k)
        unpacked.subitems.emplace_back(ListRowStore::cell(all, k));
    return unpacked;
}

std::optional<int> CharWidths::sum(std::wstring_view text) const {
    // The sum is computed only when the table covers every character below table_size. A character
    // at or beyond table_size also gives no sum.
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

// Texts that cannot be summed are kept whole up to 256; beyond that, only too_many_others is set.
// Among summed texts, the first with the largest sum wins ties.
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

// Each packed row is unpacked into a ListRow, and the rows are passed on in one insert_rows call.
void IListView::insert_packed_rows(int index, PackedListRows rows) {
    std::vector<ListRow> unpacked;
    unpacked.reserve(rows.size());
    for (std::size_t row = 0; row < rows.size(); ++row)
        unpacked.push_back(rows.unpack(row));
    insert_rows(index, std::move(unpacked));
}

// Counts the terminating nulls, so "a\0bc\0" has 2 cells.
int ListRowStore::cell_count(std::wstring_view cells) {
    return static_cast<int>(std::count(cells.begin(), cells.end(), L'\0'));
}

namespace {
// The start of the cell and its length; the end of the cells when there are fewer.
std::pair<std::size_t, std::size_t> find_cell(std::wstring_view cells, int cell) {
    // Skips one null per earlier cell. For "a\0bc\0", cell 1 starts at 2 and ends at the null at
    // 4, giving {2, 2}. Cell 2 reaches 5, the size, and gives {5, 0}.
    std::size_t start = 0;
    for (int k = 0; k < cell && start < cells.size(); ++k)
        start = cells.find(L'\0', start) + 1;
    if (start >= cells.size())
        return {cells.size(), 0};
    return {start, cells.find(L'\0', start) - start};
}

// A chunk is compacted only once at least this many characters are unused.
constexpr std::size_t least_compacted = 4096;
} // namespace

std::wstring_view ListRowStore::cell(std::wstring_view cells, int cell) {
    const auto [start, length] = find_cell(cells, cell);
    return cells.substr(start, length);
}

void ListRowStore::Chunk::append(std::wstring_view cells, int image, COLORREF colour) {
    slots.push_back(Slot{static_cast<std::uint32_t>(texts.size()), static_cast<std::uint32_t>(cells.size()), image,
                         colour});
    texts.append(cells);
}

void ListRowStore::Chunk::compact_if_sparse() {
    // Compaction also needs at least half the buffer to be unused. With 10000 characters, 5000
    // unused compacts, but 4000 unused does not, since it is below 4096.
    if (unused < least_compacted || unused * 2 < texts.size())
        return;
    RowTexts kept;
    kept.reserve(texts.size() - unused);
    // Each row's text is copied in slot order into a new buffer and its start is rebased, so the
    // gaps drop out.
    for (Slot& row : slots) {
        const auto start = static_cast<std::uint32_t>(kept.size());
        kept.append(texts, row.start, row.length);
        row.start = start;
    }
    texts = std::move(kept);
    unused = 0;
}

// The part gets its own buffer, reserved to the exact total length of its rows.
ListRowStore::Chunk ListRowStore::part_of(const Chunk& chunk, std::size_t first, std::size_t last) {
    Chunk part;
    part.slots.reserve(last - first);
    std::size_t length = 0;
    for (std::size_t k = first; k < last; ++k)
        length += chunk.slots[k].length;
    part.texts.reserve(length);
    for (std::size_t k = first; k < last; ++k) {
        const Slot& row = chunk.slots[k];
        part.append(std::wstring_view(chunk.texts).substr(row.start, row.length), row.image, row.colour);
    }
    return part;
}

// The chunk before the first start greater than index holds the row. With starts {0, 2048, 4096},
// index 3000 gives chunk 1 at offset 952.
std::pair<std::size_t, std::size_t> ListRowStore::locate(int index) const {
    const auto it = std::upper_bound(starts_.begin(), starts_.end(), index);
    const auto chunk = static_cast<std::size_t>(it - starts_.begin()) - 1;
    return {chunk, static_cast<std::size_t>(index - starts_[chunk])};
}

const ListRowStore::Slot& ListRowStore::slot(int index) const {
    ZELK_PRECONDITION(index >= 0 && index < size_);
    const auto [chunk, offset] = locate(index);
    return chunks_[chunk].slots[offset];
}

std::wstring_view ListRowStore::cells(int index) const {
    const auto [chunk, offset] = locate(index);
    const Slot& row = chunks_[chunk].slots[offset];
    return std::wstring_view(chunks_[chunk].texts).substr(row.start, row.length);
}

void ListRowStore::set_cell(int index, int cell, std::wstring_view text) {
    if (!ZELK_PRECONDITION(index >= 0 && index < size_))
        return;
    const auto [c, offset] = locate(index);
    Chunk& chunk = chunks_[c];
    Slot& row = chunk.slots[offset];
    // The edit is made on a copy of the row's cells, so the buffer is touched only once the new
    // length is known.
    std::wstring cells(std::wstring_view(chunk.texts).substr(row.start, row.length));
    const auto [start, length] = find_cell(cells, cell);
    // A start at the end of the cells means there is no such cell, so the text is appended as a
    // new null-terminated cell.
    if (start == cells.size())
        cells.append(text).push_back(L'\0');
    else
        cells.replace(start, length, text);
    // Setting cell 1 of "a\0bc\0" to "x" gives "a\0x\0". That fits in the old 5 characters, so it
    // is written in place and 1 character becomes unused.
    if (cells.size() <= row.length) {
        // In place: what it no longer needs stays unused until the chunk is compacted.
        std::copy(cells.begin(), cells.end(), chunk.texts.begin() + row.start);
        chunk.unused += row.length - cells.size();
    } else {
        // Longer cells go to the end of the buffer, and the whole old span becomes unused.
        chunk.unused += row.length;
        row.start = static_cast<std::uint32_t>(chunk.texts.size());
        chunk.texts.append(cells);
    }
    row.length = static_cast<std::uint32_t>(cells.size());
    // This runs after row.length is updated, so compaction copies the row's new length.
    chunk.compact_if_sparse();
}

void ListRowStore::update_starts(std::size_t from_chunk) {
    // Entries before from_chunk are kept; resizing also drops entries of removed chunks.
    starts_.resize(chunks_.size());
    int start =
        from_chunk == 0 ? 0 : starts_[from_chunk - 1] + static_cast<int>(chunks_[from_chunk - 1].slots.size());
    for (std::size_t c = from_chunk; c < chunks_.size(); ++c) {
        starts_[c] = start;
        start += static_cast<int>(chunks_[c].slots.size());
    }
}

void ListRowStore::split_if_large(std::size_t chunk) {
    const std::size_t count = chunks_[chunk].slots.size();
    // A chunk splits into two halves only above 4096 rows; 4097 rows give 2048 and 2049.
    if (count <= 2 * chunk_rows)
        return;
    Chunk upper = part_of(chunks_[chunk], count / 2, count);
    chunks_[chunk] = part_of(chunks_[chunk], 0, count / 2);
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(chunk) + 1, std::move(upper));
}

void ListRowStore::insert(int index, const PackedListRows& rows) {
    if (!ZELK_PRECONDITION(index >= 0 && index <= size_) || rows.empty())
        return;
    const int added = static_cast<int>(rows.size());
    // At the end of the list, the rows go after the last slot of the last chunk. Their texts are
    // appended to the target's buffer and their slots are inserted at the offset. Any split makes
    // a chunk after this one, which update_starts(chunk) also covers.
    if (rows.size() <= chunk_rows && !chunks_.empty()) {
        // A few rows go into the chunk that holds the place; their texts at its end.
        auto [chunk, offset] =
            index == size_ ? std::pair(chunks_.size() - 1, chunks_.back().slots.size()) : locate(index);
        Chunk& target = chunks_[chunk];
        std::vector<Slot> slots;
        slots.reserve(rows.size());
        for (std::size_t k = 0; k < rows.size(); ++k) {
            slots.push_back(Slot{static_cast<std::uint32_t>(target.texts.size()),
                                            static_cast<std::uint32_t>(rows.cells(k).size()), rows.image(k),
                                            rows.colour(k)});
            target.texts.append(rows.cells(k));
        }
        target.slots.insert(target.slots.begin() + static_cast<std::ptrdiff_t>(offset), slots.begin(), slots.end());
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
            Chunk upper = part_of(chunks_[chunk], offset, chunks_[chunk].slots.size());
            chunks_[chunk] = part_of(chunks_[chunk], 0, offset);
            chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(chunk) + 1, std::move(upper));
            at = chunk + 1;
        }
    }
    std::vector<Chunk> block;
    // The block is cut into chunks of chunk_rows rows, so 5000 rows make chunks of 2048, 2048 and
    // 904.
    for (std::size_t first = 0; first < rows.size(); first += chunk_rows) {
        const std::size_t last = std::min(rows.size(), first + chunk_rows);
        Chunk& part = block.emplace_back();
        part.slots.reserve(last - first);
        std::size_t length = 0;
        for (std::size_t k = first; k < last; ++k)
            length += rows.cells(k).size();
        part.texts.reserve(length);
        for (std::size_t k = first; k < last; ++k)
            part.append(rows.cells(k), rows.image(k), rows.colour(k));
    }
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(block.begin()),
                   std::make_move_iterator(block.end()));
    size_ += added;
    // All starts are recomputed, because chunks moved from the place on.
    update_starts(0);
}

void ListRowStore::insert(int index, PackedListRows&& rows) {
    // At the end: the parts become chunks as they are.
    if (index != size_ || rows.empty()) {
        insert(index, static_cast<const PackedListRows&>(rows));
        return;
    }
    const std::size_t from = chunks_.size();
    for (auto& part : rows.parts_)
        chunks_.push_back(Chunk{std::move(part.slots), std::move(part.texts)});
    size_ += static_cast<int>(rows.size_);
    // The moved-from rows are left empty.
    rows.parts_.clear();
    rows.size_ = 0;
    update_starts(from);
}

void ListRowStore::erase(int index) {
    if (!ZELK_PRECONDITION(index >= 0 && index < size_))
        return;
    const auto [chunk, offset] = locate(index);
    Chunk& rows = chunks_[chunk];
    // The row's text stays in the buffer and is counted as unused.
    rows.unused += rows.slots[offset].length;
    rows.slots.erase(rows.slots.begin() + static_cast<std::ptrdiff_t>(offset));
    if (rows.slots.empty())
        chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(chunk));
    else
        rows.compact_if_sparse();
    --size_;
    // When the last chunk is removed, chunk equals the new chunk count, and update_starts only
    // trims starts_.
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

// The range just before the first one starting after index is the only one that can hold it. With
// {[2,5), [8,9)}, index 4 finds [2,5) and is inside it.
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

// Returns from itself when a range holds it, otherwise the first of the next range, so from 6 with
// {[2,5), [8,9)} gives 8.
int RowRanges::next(int from) const {
    for (const auto& [first, last] : ranges_)
        if (last > from)
            return std::max(first, from);
    return -1;
}

// Turning indices on merges every range that overlaps or touches [first, last). With {[2,5),
// [8,9)}, set(5, 8, on) gives [2,9). Turning them off keeps touching ranges whole and trims
// overlapping ones, so {[2,9)} with set(4, 6, off) gives [2,4) and [6,9).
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
            // The new range goes before the first range wholly after it, which keeps the list
            // sorted.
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

// A range that starts before index and ends after it splits around the new rows. [2,6) with 3 rows
// inserted at 4 gives [2,4) and [7,9).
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

// Bounds above index move up by one, a range holding only that row vanishes, and ranges that
// become adjacent are joined. {[2,3), [4,6)} with row 3 removed gives [2,5).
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

// Starts from a copy of a and turns each range of b off.
RowRanges RowRanges::difference(const RowRanges& a, const RowRanges& b) {
    RowRanges out;
    out.ranges_ = a.ranges_;
    for (const auto& [first, last] : b.ranges_)
        out.set(first, last, false);
    return out;
}

} // namespace zelk::ui
