#include "filesystem/find_file_data.h"

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "core/contract.h"
#include "core/string_helper.h"
#include "core/system_error.h"
#include "core/unique_handle.h"
#include "filesystem/exact_path.h"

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

// `name` is the record's long name, valid as an entry name.
FindFileData convert_valid_record(const WIN32_FIND_DATAW& record, std::wstring name) {
    FindFileData data{FileName::entry_name(std::move(name))};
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

// An open enumeration of a directory's entries.
class DirectorySearch {
public:
    // Throws SystemError when the directory cannot be listed.
    explicit DirectorySearch(const AbsolutePath& directory) {
        // A pattern too long for the plain form goes through the extended-length form.
        const std::wstring pattern = extended_length_path(directory.get_path() + L"\\*");
        search_.reset(::FindFirstFileW(pattern.c_str(), &record_));
        if (!search_.valid()) {
            const DWORD error = ::GetLastError();
            // Only an empty root has not even "." to list.
            if (error != ERROR_FILE_NOT_FOUND && error != ERROR_NO_MORE_FILES)
                throw_system_error(error);
            more_ = false;
        }
    }

    // Appends up to `count` more entries; false once the enumeration has ended. A set
    // `stop` ends the chunk early.
    bool read(ListingChunk& into, std::size_t count, const std::atomic<bool>* stop = nullptr) {
        for (std::size_t added = 0; more_ && added < count && !(stop && *stop);) {
            // Each name is read and checked once.
            std::wstring name = bounded_text(record_.cFileName);
            if (FileName::is_valid_entry_name(name)) {
                into.push_back(convert_valid_record(record_, std::move(name)));
                ++added;
            }
            more_ = ::FindNextFileW(search_.get(), &record_) != FALSE;
        }
        return more_;
    }

private:
    WIN32_FIND_DATAW record_{};
    UniqueFindHandle search_;
    bool more_ = true;
};

// Chunks handed from the reading thread to the taking one.
class ChunkQueue {
public:
    void push(ListingChunk chunk) {
        {
            std::lock_guard lock(mutex_);
            chunks_.push_back(std::move(chunk));
        }
        ready_.notify_one();
    }
    void finish(std::exception_ptr failure) {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
            failure_ = std::move(failure);
        }
        ready_.notify_one();
    }
    // The next chunk; false once the reader has finished. Rethrows the reader's failure.
    bool pop(ListingChunk& chunk) {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !chunks_.empty() || finished_; });
        if (!chunks_.empty()) {
            chunk = std::move(chunks_.front());
            chunks_.pop_front();
            return true;
        }
        if (failure_)
            std::rethrow_exception(failure_);
        return false;
    }
    void stop() { stopped_ = true; }
    bool stopped() const { return stopped_; }
    const std::atomic<bool>* stop_flag() const { return &stopped_; }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<ListingChunk> chunks_;
    bool finished_ = false;
    // Read by the reader between entries: a taker that gave up is not kept waiting for a chunk.
    std::atomic<bool> stopped_{false};
    std::exception_ptr failure_;
};

} // namespace

void DirectoryContents::append(ListingChunk& chunk) {
    if (entries_.empty()) {
        entries_ = std::move(chunk);
        return;
    }
    entries_.insert(entries_.end(), std::make_move_iterator(chunk.begin()), std::make_move_iterator(chunk.end()));
}

ListingChunks collect_into(DirectoryContents& contents) {
    return [&contents](ListingChunk& chunk) { contents.append(chunk); };
}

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
    if (!FileName::is_valid_entry_name(name))
        throw_system_error(error_bad_pathname);
    return convert_valid_record(record, std::move(name));
}

FindFileData find_file_data(const AbsolutePath& path) {
    ZELK_PRECONDITION(!path.is_root());
    // Exactly this entry, as the listing names it: the plain form drops a trailing dot or
    // blank and would find its twin, and cannot take a long path.
    const std::wstring text = exact_path(path);
    WIN32_FIND_DATAW record{};
    const UniqueFindHandle search(::FindFirstFileW(text.c_str(), &record));
    if (!search.valid())
        throw_last_error();
    // A listed name may hold `*` or `?` (a Linux name): the lookup takes them as a pattern
    // and the entry itself is among what it matches.
    const std::wstring wanted = path.get_file_name().get_name();
    if (wanted.find_first_of(L"*?") != std::wstring::npos) {
        while (!lowercase_equal(bounded_text(record.cFileName), wanted)) {
            if (!::FindNextFileW(search.get(), &record))
                throw_system_error(ERROR_FILE_NOT_FOUND);
        }
    }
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
    DirectorySearch search(directory);
    std::vector<FindFileData> entries;
    search.read(entries, SIZE_MAX);
    return DirectoryContents(std::move(entries));
}

void list_directory_in_chunks(const AbsolutePath& directory, const ListingChunks& take,
                              std::size_t chunk_entries) {
    ZELK_PRECONDITION(chunk_entries > 0);
    DirectorySearch search(directory);
    ListingChunk chunk;
    // Most directories end within the first chunk: no thread for them.
    if (!search.read(chunk, chunk_entries)) {
        if (!chunk.empty())
            take(chunk);
        return;
    }
    ChunkQueue queue;
    std::thread reader([&search, &queue, chunk_entries] {
        try {
            bool more = true;
            while (more && !queue.stopped()) {
                ListingChunk next;
                next.reserve(chunk_entries);
                more = search.read(next, chunk_entries, queue.stop_flag());
                if (!next.empty())
                    queue.push(std::move(next));
            }
            queue.finish(nullptr);
        } catch (...) {
            queue.finish(std::current_exception());
        }
    });
    try {
        take(chunk);
        while (queue.pop(chunk))
            take(chunk);
    } catch (...) {
        queue.stop();
        reader.join();
        throw;
    }
    reader.join();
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
