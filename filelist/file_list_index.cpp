/*
 * Keeps one directory's entries in a Boost multi-index container with two views: a ranked ordered
 * index in display order, with hidden entries placed after visible ones, and a hash index by name.
 * FileSorter applies the view's rules in order: directories, sort column, group priority, then
 * name. RowSorter wraps it and moves hidden entries to the back. Because of that split, the rank
 * of a visible entry is its row number, and the rank of the first hidden entry is the count of
 * visible ones. insert_all builds compact lower-cased keys, sorts them once, then inserts in
 * order.
 */
#include "filelist/file_list_index.h"

#include <algorithm>
#include <functional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/contract.h"
#include "core/string_helper.h"

namespace zelk {

namespace {

constexpr std::uint32_t hidden_attribute = 0x2;

// FileName::get_name_without_extension without a copy.
std::wstring_view name_without_extension(const std::wstring& name) {
    const std::size_t dot = name.rfind(L'.');
    // For "archive.tar.gz" the base is "archive.tar" and the extension (below) "gz"; rfind takes
    // the last dot only, and a name without a dot is all base with an empty extension.
    return dot == std::wstring::npos ? std::wstring_view(name) : std::wstring_view(name).substr(0, dot);
}

std::wstring_view extension(const std::wstring& name) {
    const std::size_t dot = name.rfind(L'.');
    return dot == std::wstring::npos ? std::wstring_view() : std::wstring_view(name).substr(dot + 1);
}

ColumnPtr resolve_sort_column(const PresentationParameters& view, const ColumnsManager& columns) {
    if (!view.sort_column)
        return nullptr;
    return columns.get_column(static_cast<ColumnsManager::Column>(*view.sort_column));
}

} // namespace

FileListIndex::FileSorter::FileSorter(PriorityGroups priority_groups, PresentationParameters presentation_parameters,
                                      ColumnPtr sort_column)
    : priority_groups_(std::move(priority_groups)), presentation_parameters_(std::move(presentation_parameters)),
      sort_column_(std::move(sort_column)) {
    // Keys are stored lower-cased so that priority can look up an extension after lowering only
    // ASCII letters itself.
    for (const auto& group : priority_groups_.get_groups())
        for (const auto& extension : group.extensions)
            grouped_[lower_string(extension)] = priority_groups_.get_priority(extension);
}

std::int32_t FileListIndex::FileSorter::priority(const InitialFileInfo& entry) const {
    // Directories are never grouped; giving them 0 rather than skipping the rule for a
    // directory and a file keeps the order transitive.
    if (entry.attributes.is_directory())
        return 0;
    const std::wstring_view text = extension(entry.name.get_name());
    // Fast path for short ASCII extensions: "JPG" is lowered by hand to "jpg" and looked up in
    // grouped_. Longer text, or any character at 0x80 or above, goes to get_priority, which does
    // its own case handling.
    wchar_t lowered[16];
    // A 16-character extension still fits exactly; only longer ones leave the fast path.
    if (text.size() > std::size(lowered))
        return priority_groups_.get_priority(text);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c >= 0x80)
            return priority_groups_.get_priority(text);
        lowered[i] = c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c;
    }
    const auto found = grouped_.find(std::wstring_view(lowered, text.size()));
    // An extension in no group gets 0, the same priority as a directory.
    return found == grouped_.end() ? 0 : found->second;
}

bool FileListIndex::FileSorter::operator()(const InitialFileInfo& a, const InitialFileInfo& b) const {
    if (presentation_parameters_.group_directories_first) {
        const bool a_directory = a.attributes.is_directory();
        // Only a directory paired with a file decides here; returning a_directory puts the
        // directory first.
        if (a_directory != b.attributes.is_directory())
            return a_directory;
    }
    // The column decides only when the two values differ; equal values fall through to the later
    // rules.
    if (sort_column_ && !sort_column_->equal(a.parameters, b.parameters))
        return sort_column_->less(a.parameters, b.parameters, !presentation_parameters_.ascending_column_sorting);
    if (presentation_parameters_.sort_by_groups) {
        const std::int32_t pa = priority(a);
        const std::int32_t pb = priority(b);
        if (pa != pb)
            return pa > pb;
    }
    const std::wstring& name_a = a.name.get_name();
    const std::wstring& name_b = b.name.get_name();
    // Bases are compared before full names so that "a.txt" comes before "a-b.txt", although '-'
    // sorts below '.' in a full-name compare.
    const int bases = lowercase_compare(name_without_extension(name_a), name_without_extension(name_b));
    if (bases != 0)
        return bases < 0;
    // Entries that this tie-break also finds equal are equivalent, and the ranked unique index
    // refuses the second one.
    return lowercase_less(name_a, name_b);
}

bool FileListIndex::RowSorter::hidden(const InitialFileInfo& entry) const {
    // Hidden entries count as hidden only when the view does not show them, so with show_hidden_
    // set every entry is visible here.
    return !show_hidden_ && entry.attributes.has(hidden_attribute);
}

bool FileListIndex::RowSorter::operator()(const InitialFileInfo& a, const InitialFileInfo& b) const {
    const bool ha = hidden(a);
    const bool hb = hidden(b);
    // Visible before hidden; two entries on the same side go to the display order.
    if (ha != hb)
        return hb;
    return sorter_(a, b);
}

bool FileListIndex::RowSorter::operator()(const InitialFileInfo& a, const AsVisible& b) const {
    // The key is treated as visible, so a hidden entry never orders before it.
    return !hidden(a) && sorter_(a, b.record);
}

bool FileListIndex::RowSorter::operator()(const AsVisible& a, const InitialFileInfo& b) const {
    // The visible key orders before every hidden entry.
    return hidden(b) || sorter_(a.record, b);
}

// lower_bound(FirstHidden{}) calls only this entry-first overload, so it stops at the first hidden
// entry.
bool FileListIndex::RowSorter::operator()(const InitialFileInfo& a, FirstHidden) const { return !hidden(a); }

bool FileListIndex::RowSorter::operator()(FirstHidden, const InitialFileInfo&) const { return false; }

FileListIndex::Container::ctor_args_list FileListIndex::make_ctor_args(const FileSorter& sorter, bool show_hidden) {
    using boost::multi_index::identity;
    using boost::multi_index::member;
    // The second tuple gives the hash index an initial bucket count of 0, its name key, hash and
    // equality.
    Container::ctor_args_list args = boost::make_tuple(
        boost::make_tuple(identity<InitialFileInfo>(), RowSorter(sorter, show_hidden)),
        boost::make_tuple(0, member<InitialFileInfo, FileName, &InitialFileInfo::name>(), FileNameHash(),
                          std::equal_to<FileName>()));
    return args;
}

FileListIndex::FileListIndex(const PriorityGroups& priority_groups,
                             const PresentationParameters& presentation_parameters, const ColumnsManager& columns)
    : container_(make_ctor_args(FileSorter(priority_groups, presentation_parameters,
                                           resolve_sort_column(presentation_parameters, columns)),
                                presentation_parameters.show_hidden_files)),
      presentation_parameters_(presentation_parameters) {}

// Only a different spelling makes a twin; the same name given again exactly leaves the flag alone.
// modify is needed because elements are const, and case_twin is read by neither index's key, so
// the entry does not move.
void FileListIndex::mark_twin(MainPosition in_way, const FileName& given) {
    if (!in_way->case_twin && in_way->name.get_name() != given.get_name())
        container_.get<MainOrder>().modify(in_way, [](InitialFileInfo& kept) { kept.case_twin = true; });
}

std::pair<FileListIndex::MainPosition, bool> FileListIndex::insert(const InitialFileInfo& entry) {
    // The insert fails when either index refuses it (same name, or equivalent in display order);
    // result.first then points at the entry in the way.
    const auto result = container_.get<MainOrder>().insert(entry);
    if (!result.second)
        mark_twin(result.first, entry.name);
    return result;
}

std::pair<FileListIndex::MainPosition, bool> FileListIndex::insert(InitialFileInfo&& entry) {
    const auto result = container_.get<MainOrder>().insert(std::move(entry));
    if (!result.second)
        mark_twin(result.first, entry.name); // not moved from when refused
    return result;
}

bool FileListIndex::replace_by_name(NamePosition position, const InitialFileInfo& entry) {
    return container_.get<NameOrder>().replace(position, entry);
}

void FileListIndex::insert_all(std::vector<InitialFileInfo>&& entries) {
    // One compare of the display order follows two names through the heap; these keys
    // sit side by side, their names lower-cased once into one buffer.
    struct Key {
        // Index into `entries`, used to reach the parameters and to move the record at the end.
        std::uint32_t entry;
        std::uint32_t name;     // offset in `names`
        std::uint32_t base;     // length of the name without extension
        std::uint32_t length;
        std::int32_t priority;
        bool hidden;
        bool directory;
    };
    // Copying the comparator gives access to the same sorter and flags the index itself uses.
    const RowSorter order = container_.get<MainOrder>().key_comp(); // a copy
    const FileSorter& sorter = order.sorter();
    const bool show_hidden = presentation_parameters_.show_hidden_files;
    const bool directories_first = sorter.presentation_parameters_.group_directories_first;
    const bool by_groups = sorter.presentation_parameters_.sort_by_groups;
    const bool descending = !sorter.presentation_parameters_.ascending_column_sorting;
    // A raw pointer is enough because sorter_ keeps its ColumnPtr alive for the whole call.
    const BaseColumnInfo* column = sorter.sort_column_.get();

    // The buffer is sized once for every name, so it never reallocates and the views kept in
    // `given` stay valid.
    std::size_t total = 0;
    for (const auto& entry : entries)
        total += entry.name.get_name().size();
    std::wstring names(total, L'\0');
    std::vector<Key> keys;
    keys.reserve(entries.size());
    // Of names differing only in case the first given stays, as everywhere a listing is
    // kept (the monitor, the worker's mirror, a fill prepared while listing).
    std::unordered_map<std::wstring_view, std::uint32_t> given;
    given.reserve(entries.size());
    std::size_t offset = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const InitialFileInfo& entry = entries[i];
        const std::wstring& name = entry.name.get_name();
        std::wstring unused; // the buffer is as long as the name
        lower_string(name, std::span<wchar_t>(names.data() + offset, name.size()), unused);
        // at takes the old offset and offset moves past this name: for "Ab" then "c.txt", at is 0
        // and then 2.
        const std::size_t at = std::exchange(offset, offset + name.size());
        // Keyed by the lower-cased name, "Readme" listed before "README" wins; the later entry
        // gets no key and is never inserted.
        const auto [first, fresh] =
            given.emplace(std::wstring_view(names.data() + at, name.size()), static_cast<std::uint32_t>(i));
        if (!fresh) {
            InitialFileInfo& kept = entries[first->second];
            kept.case_twin = kept.case_twin || kept.name.get_name() != name;
            continue;
        }
        // Priority is computed once per entry here, instead of twice per comparison.
        keys.push_back(Key{static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(at),
                           static_cast<std::uint32_t>(name_without_extension(name).size()),
                           static_cast<std::uint32_t>(name.size()), by_groups ? sorter.priority(entry) : 0,
                           !show_hidden && entry.attributes.has(hidden_attribute), entry.attributes.is_directory()});
    }
    // The rules of RowSorter over FileSorter, in their order.
    const auto before = [&](const Key& a, const Key& b) {
        if (a.hidden != b.hidden)
            return b.hidden;
        if (directories_first && a.directory != b.directory)
            return a.directory;
        if (column) {
            const FileParameters& pa = entries[a.entry].parameters;
            const FileParameters& pb = entries[b.entry].parameters;
            if (!column->equal(pa, pb))
                return column->less(pa, pb, descending);
        }
        if (a.priority != b.priority)
            return a.priority > b.priority;
        // The lower-cased copies stand in for the case-insensitive name compares of FileSorter.
        const std::wstring_view name_a(names.data() + a.name, a.length);
        const std::wstring_view name_b(names.data() + b.name, b.length);
        if (const int bases = name_a.substr(0, a.base).compare(name_b.substr(0, b.base)); bases != 0)
            return bases < 0;
        if (const int full = name_a.compare(name_b); full != 0)
            return full < 0;
        return a.entry < b.entry;
    };
    std::sort(keys.begin(), keys.end(), before);
    // The keys no longer read the name buffer, so its memory is released before the inserts.
    std::wstring().swap(names);

    // In order, each goes in next to the last one (a wrong hint only costs a search).
    auto& main = container_.get<MainOrder>();
    // Buckets for every new entry are reserved at once, so the hash index does not rehash during
    // the loop.
    reserve(size() + entries.size());
    for (const Key& key : keys)
        main.insert(main.end(), std::move(entries[key.entry]));
    // Swapping with an empty vector also releases the capacity, which clear() would keep.
    std::vector<InitialFileInfo>().swap(entries);
}

FileListIndex::NamePosition FileListIndex::erase(NamePosition position) {
    return container_.get<NameOrder>().erase(position);
}

FileListIndex::NamePosition FileListIndex::erase(const FileName& name) {
    auto& by_name = container_.get<NameOrder>();
    const auto position = by_name.find(name);
    // A name that is not present erases nothing and returns the end.
    return position == by_name.end() ? by_name.end() : by_name.erase(position);
}

FileListIndex::NamePosition FileListIndex::find_by_name(const FileName& name) const {
    return container_.get<NameOrder>().find(name);
}

FileListIndex::MainPosition FileListIndex::project_name_to_main(NamePosition position) const {
    // Maps a name position to the same entry's position in the main order; the end maps to the
    // end.
    return container_.project<MainOrder>(position);
}

bool FileListIndex::is_visible(const InitialFileInfo& entry) const {
    return presentation_parameters_.show_hidden_files || !entry.attributes.has(hidden_attribute);
}

std::size_t FileListIndex::visible_count() const {
    // With hidden files shown, every entry is a row.
    if (presentation_parameters_.show_hidden_files)
        return container_.size();
    const auto& rows = container_.get<MainOrder>();
    // Hidden entries sit behind the visible ones, so the rank of the first hidden entry counts the
    // visible ones: 5 visible and 2 hidden give 5.
    return rows.rank(rows.lower_bound(FirstHidden{}));
}

unsigned FileListIndex::main_index(MainPosition position) const {
    const auto& rows = container_.get<MainOrder>();
    if (!ZELK_PRECONDITION(is_visible(*position)))
        return static_cast<unsigned>(rows.rank(rows.lower_bound(AsVisible{*position})));
    return static_cast<unsigned>(rows.rank(position));
}

FileListIndex::MainPosition FileListIndex::main_by_index(unsigned n) const {
    const std::size_t visible = visible_count();
    // nth on the ranked index gives the entry with that row number.
    if (n < visible)
        return container_.get<MainOrder>().nth(n);
    // The row walk would run off the end: the result is the end, and n stays above 0
    // when it was beyond the last row.
    ZELK_CHECK(false);
    ZELK_CHECK(n == visible);
    // Any n at or beyond the visible count gives the end.
    return main_index_end();
}

FileListIndex::MainPosition FileListIndex::main_lower_bound(const InitialFileInfo& record) const {
    const auto& rows = container_.get<MainOrder>();
    const auto found = rows.lower_bound(AsVisible{record});
    // A hidden entry found here means the record orders after every visible entry, so the result
    // is the end.
    if (found == rows.end() || !is_visible(*found))
        return main_index_end();
    return found;
}

} // namespace zelk
