#include "filesystem/find_file_data.h"

#include <windows.h>

#include "core/contract.h"
#include "core/system_error.h"
#include "core/unique_handle.h"

namespace zelk {

namespace {

constexpr std::size_t max_path_length = 260;

std::uint64_t join(DWORD high, DWORD low) {
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

std::uint64_t join(const FILETIME& time) {
    return join(time.dwHighDateTime, time.dwLowDateTime);
}

// The record's own fields are fixed-size arrays; read at most that many characters.
template <std::size_t N>
std::wstring bounded_text(const wchar_t (&text)[N]) {
    std::size_t length = 0;
    while (length < N && text[length] != L'\0')
        ++length;
    return std::wstring(text, length);
}

// `name` is the record's valid long name.
FindFileData convert_valid_record(const WIN32_FIND_DATAW& record, std::wstring name) {
    FindFileData data{FileName(std::move(name))};
    data.attributes = FileAttributes(record.dwFileAttributes);
    data.creation_time = join(record.ftCreationTime);
    data.last_access_time = join(record.ftLastAccessTime);
    data.last_write_time = join(record.ftLastWriteTime);
    data.size = join(record.nFileSizeHigh, record.nFileSizeLow);
    std::wstring short_name = bounded_text(record.cAlternateFileName);
    if (FileName::is_valid(short_name))
        data.short_name = FileName(std::move(short_name));
    return data;
}

} // namespace

std::vector<FileName> DirectoryContents::files() const {
    std::vector<FileName> names;
    for (const auto& entry : entries_)
        if (entry.attributes.is_file())
            names.push_back(entry.name);
    return names;
}

std::vector<FileName> DirectoryContents::directories() const {
    std::vector<FileName> names;
    for (const auto& entry : entries_)
        if (entry.attributes.is_directory())
            names.push_back(entry.name);
    return names;
}

FindFileData convert_win32_find_data(const WIN32_FIND_DATAW& record) {
    std::wstring name = bounded_text(record.cFileName);
    if (!FileName::is_valid(name))
        throw_system_error(error_bad_pathname);
    return convert_valid_record(record, std::move(name));
}

FindFileData find_file_data(const AbsolutePath& path) {
    ZELK_PRECONDITION(!path.is_root());
    const std::wstring text = path.get_path();
    if (text.size() > max_path_length)
        throw_system_error(error_bad_pathname);

    WIN32_FIND_DATAW record{};
    const UniqueFindHandle search(::FindFirstFileW(text.c_str(), &record));
    if (!search.valid())
        throw_last_error();
    return convert_win32_find_data(record);
}

std::wstring extended_length_path(const std::wstring& path) {
    // Below the shortest plain limit, that of directories (MAX_PATH less an 8.3 name).
    constexpr std::size_t plain_limit = max_path_length - 12;
    if (path.size() < plain_limit || path.starts_with(L"\\\\?\\"))
        return path;
    if (path.starts_with(L"\\\\"))
        return L"\\\\?\\UNC\\" + path.substr(2);
    return L"\\\\?\\" + path;
}

DirectoryContents list_directory(const AbsolutePath& directory) {
    // A pattern too long for the plain form goes through the extended-length form.
    const std::wstring pattern = extended_length_path(directory.get_path() + L"\\*");

    WIN32_FIND_DATAW record{};
    const UniqueFindHandle search(::FindFirstFileW(pattern.c_str(), &record));
    if (!search.valid()) {
        const DWORD error = ::GetLastError();
        // Only an empty root has not even "." to list.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES)
            return {};
        throw_system_error(error);
    }

    std::vector<FindFileData> entries;
    do {
        // Each name is read and checked once.
        std::wstring name = bounded_text(record.cFileName);
        if (FileName::is_valid(name))
            entries.push_back(convert_valid_record(record, std::move(name)));
    } while (::FindNextFileW(search.get(), &record));
    return DirectoryContents(std::move(entries));
}

DirectoryContents directory_contents(const AbsolutePath& directory) {
    try {
        return list_directory(directory);
    } catch (const SystemError&) {
        return {};
    }
}

std::vector<RelativePath> all_subdirectories(const AbsolutePath& directory, unsigned depth) {
    std::vector<RelativePath> result;
    if (depth == 0)
        return result;

    const std::vector<FileName> children = directory_contents(directory).directories();
    for (const auto& child : children)
        result.emplace_back(child);
    for (const auto& child : children) {
        const RelativePath prefix(child);
        for (const auto& below : all_subdirectories(directory.combine(child), depth - 1))
            result.push_back(prefix.combine(below));
    }
    return result;
}

} // namespace zelk
