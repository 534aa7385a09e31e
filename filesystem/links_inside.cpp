/*
 * Walks directory trees to find links, entries a lookup by name cannot reach, and names that
 * collide as Windows compares them, stopping once a limit of findings is reached; it also checks
 * whether one tree holds a copy of another. Surveyor keeps the findings and a stack of directories
 * still to list: add_root classifies each root and pushes plain directories, then walk pops them
 * and classifies each listed child. survey_trees lists each root's parent once to find root twins
 * before walking. links_inside keeps only directory roots that are not links and returns the paths
 * of the links found. holds_copy_of compares a source and a target pair by pair with its own stack
 * and does not descend into a directory link.
 */
#include "filesystem/links_inside.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <string>

#include "core/file_name.h"
#include "core/string_helper.h"
#include "core/unique_handle.h"
#include "filesystem/exact_path.h"
#include "filesystem/find_file_data.h"

namespace zelk {

namespace {

// INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a failed lookup would read
// as a link (and below, as a directory).
bool is_link(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool is_directory(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

struct Entry {
    std::wstring name;
    DWORD attributes = 0;
    // Zero size and not a directory; `unreachable` uses this to choose which entries to look up.
    bool empty_file = false;
};

// The entries of a directory, "." and ".." left out; none when it cannot be read.
std::vector<Entry> entries_of(const AbsolutePath& directory) {
    std::vector<Entry> entries;
    std::wstring pattern = extended_length_path(directory.get_path());
    // The verbatim form is used when the plain form would change the name and so list a different
    // directory.
    if (plain_form_changes_name(directory))
        pattern = verbatim_path(directory);
    // A root such as "c:\" already ends in a backslash; appending another would double it.
    if (pattern.back() != L'\\')
        pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW record{};
    const UniqueFindHandle search(
        ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &record, FindExSearchNameMatch, nullptr, 0));
    // A directory that cannot be listed gives no entries, so its subtree is passed over instead of
    // failing the survey.
    if (!search)
        return entries;
    do {
        const std::wstring name = record.cFileName;
        if (name != L"." && name != L"..")
            entries.push_back({name, record.dwFileAttributes,
                               record.nFileSizeHigh == 0 && record.nFileSizeLow == 0 &&
                                   !is_directory(record.dwFileAttributes)});
    } while (::FindNextFileW(search.get(), &record));
    return entries;
}

// The names of `entries` that another entry shares as Windows compares names.
std::vector<std::wstring> twin_names(const std::vector<Entry>& entries) {
    // Keyed by the lowercase name: "A.txt" and "a.txt" both count under "a.txt", giving 2, so both
    // original names are returned.
    std::map<std::wstring, int> counts;
    for (const Entry& entry : entries)
        ++counts[lower_string(entry.name)];
    std::vector<std::wstring> twins;
    for (const Entry& entry : entries)
        if (counts[lower_string(entry.name)] > 1)
            twins.push_back(entry.name);
    return twins;
}

// A listed entry no lookup by name reaches. Only names Windows forbids and empty files
// (what a FIFO or a device lists as) are looked up: the rest is reached as listed.
bool unreachable(const AbsolutePath& path, const Entry& entry) {
    // Ordinary names of non-empty files skip the lookup, which keeps the walk to one listing per
    // directory for them.
    if (entry.name.find_first_of(L"\"<>|*?") == std::wstring::npos && !entry.empty_file)
        return false;
    if (::GetFileAttributesW(exact_path(path).c_str()) != INVALID_FILE_ATTRIBUTES)
        return false;
    // An entry gone since the listing is not unreachable; only another lookup error makes it so.
    return !is_absent_error(::GetLastError());
}

class Surveyor {
public:
    explicit Surveyor(std::size_t limit) : limit_(limit) {}

    // With a limit of 0 the surveyor is full from the start and records nothing.
    bool full() const { return found() >= limit_; }

    void add_root(const AbsolutePath& root, const std::vector<std::wstring>& twins_beside) {
        if (full())
            return;
        const DWORD attributes = ::GetFileAttributesW(exact_path(root).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            if (!is_absent_error(::GetLastError()))
                survey_.unreachable.push_back(root);
            return;
        }
        // A drive root has no parent listing, so it is never a twin.
        if (!root.is_root() && std::find(twins_beside.begin(), twins_beside.end(),
                                         root.get_file_name().get_name()) != twins_beside.end())
            survey_.twins.push_back(root);
        // A link is recorded but never pushed, so no walk goes through it.
        if (is_link(attributes))
            survey_.links.push_back(root);
        else if (is_directory(attributes))
            pending_.push_back(root);
    }

    void walk(SurveyDepth depth) {
        // Only the roots' own classification is kept; their directories are not listed.
        if (depth == SurveyDepth::roots)
            pending_.clear();
        // A stack, not recursion: trees can be deep.
        while (!pending_.empty() && !full()) {
            // Taking from the back makes the walk depth-first: the last child pushed is listed
            // next.
            const AbsolutePath directory = std::move(pending_.back());
            pending_.pop_back();
            const std::vector<Entry> entries = entries_of(directory);
            const std::vector<std::wstring> twins = twin_names(entries);
            for (const Entry& entry : entries) {
                if (full())
                    return;
                if (!FileName::is_valid_entry_name(entry.name))
                    continue;
                const AbsolutePath child = directory.combine(FileName::entry_name(entry.name));
                // A twin is also classified below, so one entry can add two findings.
                if (std::find(twins.begin(), twins.end(), entry.name) != twins.end())
                    survey_.twins.push_back(child);
                if (unreachable(child, entry))
                    survey_.unreachable.push_back(child);
                else if (is_link(entry.attributes))
                    survey_.links.push_back(child);
                else if (is_directory(entry.attributes))
                    pending_.push_back(child);
            }
        }
    }

    TreeSurvey take() { return std::move(survey_); }

private:
    // A path in two lists counts twice toward the limit.
    std::size_t found() const { return survey_.links.size() + survey_.unreachable.size() + survey_.twins.size(); }

    std::size_t limit_;
    TreeSurvey survey_;
    std::vector<AbsolutePath> pending_;
};

} // namespace

TreeSurvey survey_trees(const std::vector<AbsolutePath>& roots, std::size_t limit, SurveyDepth depth) {
    Surveyor surveyor(limit);
    // Each parent is listed once for the roots' twins.
    std::map<std::wstring, std::vector<std::wstring>> twins_in;
    for (const AbsolutePath& root : roots) {
        if (root.is_root()) {
            surveyor.add_root(root, {});
            continue;
        }
        const AbsolutePath parent = root.get_directory();
        auto found = twins_in.find(parent.get_path());
        if (found == twins_in.end())
            found = twins_in.emplace(parent.get_path(), twin_names(entries_of(parent))).first;
        surveyor.add_root(root, found->second);
    }
    surveyor.walk(depth);
    return surveyor.take();
}

namespace {

// Size and last write time: what a copy keeps of a file. A file system that keeps times
// in 2 s steps (FAT) rounds them.
bool same_file_data(const WIN32_FILE_ATTRIBUTE_DATA& a, const WIN32_FILE_ATTRIBUTE_DATA& b) {
    const auto time = [](const FILETIME& t) { return (std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime; };
    const std::uint64_t first = time(a.ftLastWriteTime);
    const std::uint64_t second = time(b.ftLastWriteTime);
    return a.nFileSizeHigh == b.nFileSizeHigh && a.nFileSizeLow == b.nFileSizeLow &&
           (first > second ? first - second : second - first) <= 20'000'000;
}

std::optional<WIN32_FILE_ATTRIBUTE_DATA> file_data(const AbsolutePath& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(exact_path(path).c_str(), GetFileExInfoStandard, &data))
        return std::nullopt;
    return data;
}

} // namespace

bool holds_copy_of(const AbsolutePath& source, const AbsolutePath& target) {
    std::vector<std::pair<AbsolutePath, AbsolutePath>> pending{{source, target}};
    while (!pending.empty()) {
        const auto [from, to] = std::move(pending.back());
        pending.pop_back();
        const auto original = file_data(from);
        const auto copy = file_data(to);
        // A side that is missing, or a file against a directory, is not a copy.
        if (!original || !copy || is_directory(original->dwFileAttributes) != is_directory(copy->dwFileAttributes))
            return false;
        if (!is_directory(original->dwFileAttributes)) {
            if (!same_file_data(*original, *copy))
                return false;
            continue;
        }
        // Both are directories and the source is a link: its contents are not compared.
        if (is_link(original->dwFileAttributes))
            continue;
        // Only the source's entries are checked; extra entries in the target do not matter.
        for (const Entry& entry : entries_of(from))
            if (FileName::is_valid_entry_name(entry.name))
                pending.emplace_back(from.combine(FileName::entry_name(entry.name)),
                                     to.combine(FileName::entry_name(entry.name)));
    }
    return true;
}

std::vector<std::wstring> links_inside(const std::vector<AbsolutePath>& roots, std::size_t limit) {
    std::vector<AbsolutePath> searched;
    for (const AbsolutePath& root : roots) {
        const DWORD attributes = ::GetFileAttributesW(exact_path(root).c_str());
        // A root that cannot be looked up has no directory bit here and is dropped.
        if (is_directory(attributes) && !is_link(attributes))
            searched.push_back(root);
    }
    std::vector<std::wstring> links;
    for (const AbsolutePath& link : survey_trees(searched, limit).links)
        if (links.size() < limit)
            links.push_back(link.get_path());
    return links;
}

} // namespace zelk
