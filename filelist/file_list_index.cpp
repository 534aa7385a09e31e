#include "filelist/file_list_index.h"

#include <string_view>

#include "core/contract.h"
#include "core/string_helper.h"

namespace zelk {

namespace {

constexpr std::uint32_t hidden_attribute = 0x2;

// FileName::get_name_without_extension without a copy.
std::wstring_view name_without_extension(const std::wstring& name) {
    const std::size_t dot = name.rfind(L'.');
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
    wchar_t lowered[16];
    if (text.size() > std::size(lowered))
        return priority_groups_.get_priority(text);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c >= 0x80)
            return priority_groups_.get_priority(text);
        lowered[i] = c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c;
    }
    const auto found = grouped_.find(std::wstring_view(lowered, text.size()));
    return found == grouped_.end() ? 0 : found->second;
}

bool FileListIndex::FileSorter::operator()(const InitialFileInfo& a, const InitialFileInfo& b) const {
    if (presentation_parameters_.group_directories_first) {
        const bool a_directory = a.attributes.is_directory();
        if (a_directory != b.attributes.is_directory())
            return a_directory;
    }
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
    const std::wstring_view base_a = name_without_extension(name_a);
    const std::wstring_view base_b = name_without_extension(name_b);
    if (!lowercase_equal(base_a, base_b))
        return lowercase_less(base_a, base_b);
    return lowercase_less(name_a, name_b);
}

bool FileListIndex::RowSorter::hidden(const InitialFileInfo& entry) const {
    return !show_hidden_ && entry.attributes.has(hidden_attribute);
}

bool FileListIndex::RowSorter::operator()(const InitialFileInfo& a, const InitialFileInfo& b) const {
    const bool ha = hidden(a);
    const bool hb = hidden(b);
    if (ha != hb)
        return hb;
    return sorter_(a, b);
}

bool FileListIndex::RowSorter::operator()(const InitialFileInfo& a, const AsVisible& b) const {
    return !hidden(a) && sorter_(a, b.record);
}

bool FileListIndex::RowSorter::operator()(const AsVisible& a, const InitialFileInfo& b) const {
    return hidden(b) || sorter_(a.record, b);
}

bool FileListIndex::RowSorter::operator()(const InitialFileInfo& a, FirstHidden) const { return !hidden(a); }

bool FileListIndex::RowSorter::operator()(FirstHidden, const InitialFileInfo&) const { return false; }

FileListIndex::Container::ctor_args_list FileListIndex::make_ctor_args(const FileSorter& sorter, bool show_hidden) {
    using boost::multi_index::identity;
    using boost::multi_index::member;
    Container::ctor_args_list args = boost::make_tuple(
        boost::make_tuple(identity<InitialFileInfo>(), sorter),
        boost::make_tuple(member<InitialFileInfo, FileName, &InitialFileInfo::name>(), CompareFileName()),
        boost::make_tuple(identity<InitialFileInfo>(), RowSorter(sorter, show_hidden)));
    return args;
}

FileListIndex::FileListIndex(const PriorityGroups& priority_groups,
                             const PresentationParameters& presentation_parameters, const ColumnsManager& columns)
    : container_(make_ctor_args(FileSorter(priority_groups, presentation_parameters,
                                           resolve_sort_column(presentation_parameters, columns)),
                                presentation_parameters.show_hidden_files)),
      presentation_parameters_(presentation_parameters) {}

std::pair<FileListIndex::MainPosition, bool> FileListIndex::insert(const InitialFileInfo& entry) {
    return container_.get<MainOrder>().insert(entry);
}

std::pair<FileListIndex::MainPosition, bool> FileListIndex::insert(InitialFileInfo&& entry) {
    return container_.get<MainOrder>().insert(std::move(entry));
}

bool FileListIndex::replace_by_name(NamePosition position, const InitialFileInfo& entry) {
    return container_.get<NameOrder>().replace(position, entry);
}

FileListIndex::NamePosition FileListIndex::erase(NamePosition position) {
    return container_.get<NameOrder>().erase(position);
}

FileListIndex::NamePosition FileListIndex::erase(const FileName& name) {
    auto& by_name = container_.get<NameOrder>();
    const auto position = by_name.find(name);
    return position == by_name.end() ? by_name.end() : by_name.erase(position);
}

FileListIndex::NamePosition FileListIndex::find_by_name(const FileName& name) const {
    return container_.get<NameOrder>().find(name);
}

FileListIndex::MainPosition FileListIndex::project_name_to_main(NamePosition position) const {
    return container_.project<MainOrder>(position);
}

bool FileListIndex::is_visible(const InitialFileInfo& entry) const {
    return presentation_parameters_.show_hidden_files || !entry.attributes.has(hidden_attribute);
}

std::size_t FileListIndex::visible_count() const {
    if (presentation_parameters_.show_hidden_files)
        return container_.size();
    const auto& rows = container_.get<RowOrder>();
    return rows.rank(rows.lower_bound(FirstHidden{}));
}

unsigned FileListIndex::main_index(MainPosition position) const {
    const auto& rows = container_.get<RowOrder>();
    if (!ZELK_PRECONDITION(is_visible(*position)))
        return static_cast<unsigned>(rows.rank(rows.lower_bound(AsVisible{*position})));
    return static_cast<unsigned>(rows.rank(container_.project<RowOrder>(position)));
}

FileListIndex::MainPosition FileListIndex::main_by_index(unsigned n) const {
    const std::size_t visible = visible_count();
    if (n < visible)
        return container_.project<MainOrder>(container_.get<RowOrder>().nth(n));
    // The row walk would run off the end: the result is the end, and n stays above 0
    // when it was beyond the last row.
    ZELK_CHECK(false);
    ZELK_CHECK(n == visible);
    return main_index_end();
}

FileListIndex::MainPosition FileListIndex::main_lower_bound(const InitialFileInfo& record) const {
    const auto& rows = container_.get<RowOrder>();
    const auto found = rows.lower_bound(AsVisible{record});
    if (found == rows.end() || !is_visible(*found))
        return main_index_end();
    return container_.project<MainOrder>(found);
}

} // namespace zelk
