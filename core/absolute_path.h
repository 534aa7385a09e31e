#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/file_name.h"
#include "core/relative_path.h"
#include "core/server_name.h"

namespace zelk {

// An absolute Windows path: a root ("c:\" or "\\server\share") and, below a root,
// a relative part. Kept exactly as typed, never normalised; compared and ordered
// case-insensitively on the full text. Held as that text (one allocation: a search
// makes one path per hit, and each allocation counts under Wine's heap).
class AbsolutePath {
public:
    static bool is_valid(std::wstring_view text);
    // An ASCII letter, ":" and "\", then nothing or a valid relative path.
    static bool is_valid_disk_path(std::wstring_view text);
    // Two backslashes, then a valid relative path of at least two components.
    static bool is_valid_unc_path(std::wstring_view text);

    // Precondition: is_valid(text).
    explicit AbsolutePath(std::wstring_view text);
    // Precondition: root_path.is_root().
    AbsolutePath(const AbsolutePath& root_path, const RelativePath& relative);
    // The root is the server, a backslash and the first component of `relative`; the
    // rest of `relative`, if any, is the relative part.
    AbsolutePath(const ServerName& server, const RelativePath& relative);

    bool is_network_path() const;
    bool is_disk_path() const { return !is_network_path(); }
    bool is_root() const { return path_.size() <= relative_start(); }

    // A disk root prints with its backslash ("c:\"), a network root without ("\\s\share").
    const std::wstring& get_path() const;
    AbsolutePath get_root() const;
    // Precondition: not is_root(). After a failed check: an empty name.
    FileName get_file_name() const;
    // Precondition: not is_root(). After a failed check: the path itself.
    AbsolutePath get_directory() const;

    AbsolutePath combine(const RelativePath& relative) const;
    AbsolutePath combine(const FileName& name) const;

    // True when `ancestor` is a proper ancestor of this path.
    bool is_parent(const AbsolutePath& ancestor) const;
    // Precondition: is_parent(ancestor). The part of this path below the ancestor.
    RelativePath get_relative_path(const AbsolutePath& ancestor) const;

    // Precondition: is_network_path(). "\\server" of "\\server\share\...".
    ServerName get_server_name() const;
    // Precondition: is_network_path(). "share\..." of "\\server\share\...".
    RelativePath get_relative_path_from_server() const;

    friend bool operator==(const AbsolutePath& a, const AbsolutePath& b);

private:
    AbsolutePath(std::wstring path, size_t root_size) : path_(std::move(path)), root_size_(root_size) {}
    std::wstring_view root() const { return std::wstring_view(path_).substr(0, root_size_); }
    // Where the relative part starts: a network root has no backslash of its own.
    size_t relative_start() const { return root_size_ + (is_network_path() ? 1 : 0); }
    // Precondition (unchecked): not is_root().
    std::wstring_view relative_text() const { return std::wstring_view(path_).substr(relative_start()); }
    // The server and share of a network root; empty after a failed check.
    std::optional<std::pair<std::wstring, std::wstring>> split_network_root() const;

    std::wstring path_;      // the whole text
    size_t root_size_ = 0;   // "c:\" or "\\server\share" at its start
};

std::wostream& operator<<(std::wostream& out, const AbsolutePath& path);

// Orders by the lower-cased full text: "c:\a b" < "c:\a\b" < "c:\a_b".
struct CompareAbsolutePath {
    bool operator()(const AbsolutePath& a, const AbsolutePath& b) const;
};

} // namespace zelk
