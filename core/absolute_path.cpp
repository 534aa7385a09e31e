/*
 * Builds, checks and takes apart absolute Windows paths, each held as one string plus the length
 * of its root. A disk root such as "c:\" keeps its backslash inside root_size_, but a network root
 * such as "\\srv\share" does not, so relative_start() adds one for network paths. Every derived
 * path (root, directory, joined path) reuses the root length instead of parsing again. Ancestor
 * tests, equality and ordering lower-case the text, while the stored text keeps its case. Network
 * paths are also split back into their server and share.
 */
#include "core/absolute_path.h"

#include <algorithm>
#include <ostream>

#include "core/contract.h"
#include "core/string_helper.h"

namespace zelk {

namespace {

bool is_ascii_letter(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

bool starts_with_two_backslashes(std::wstring_view text) {
    return text.size() >= 2 && text[0] == L'\\' && text[1] == L'\\';
}

} // namespace

bool AbsolutePath::is_valid(std::wstring_view text) {
    return is_valid_disk_path(text) || is_valid_unc_path(text);
}

bool AbsolutePath::is_valid_disk_path(std::wstring_view text) {
    if (text.size() < 3 || !is_ascii_letter(text[0]) || text[1] != L':' || text[2] != L'\\')
        return false;
    // "c:\" alone is valid; otherwise the text after the root must be a relative path, so "c:\a\b"
    // checks "a\b".
    return text.size() == 3 || RelativePath::is_valid(text.substr(3));
}

bool AbsolutePath::is_valid_unc_path(std::wstring_view text) {
    if (!starts_with_two_backslashes(text))
        return false;
    const auto rest = text.substr(2);
    // The server and the share are both required: "\\srv" alone has one component and is not a UNC
    // path.
    return RelativePath::is_valid(rest) && RelativePath::cut(rest).size() >= 2;
}

AbsolutePath::AbsolutePath(std::wstring_view text) : path_(text) {
    ZELK_PRECONDITION(is_valid(text));
    if (starts_with_two_backslashes(text)) {
        const auto pieces = RelativePath::cut(text.substr(2));
        // For "\\srv\share\a" the pieces are srv, share and a, so root_size_ = 2 + 3 + 1 + 5 = 11,
        // the "\\srv\share" part. After a failed check the whole text counts as the root.
        if (ZELK_CHECK(pieces.size() >= 2))
            root_size_ = 2 + pieces[0].size() + 1 + pieces[1].size();
        else
            root_size_ = text.size();
    } else {
        // A valid disk path has at least three characters; min keeps root_size_ within a shorter
        // text after a failed precondition.
        root_size_ = std::min<size_t>(3, text.size());
    }
    ZELK_POSTCONDITION(root_size_ >= 3);
}

AbsolutePath::AbsolutePath(const AbsolutePath& root_path, const RelativePath& relative) {
    // Not at a root, every component is still kept rather than gluing the text to a root.
    ZELK_PRECONDITION(root_path.is_root());
    *this = root_path.combine(relative);
}

AbsolutePath::AbsolutePath(const ServerName& server, const RelativePath& relative) {
    const std::wstring& name = server.get_name();
    path_ = name;
    root_size_ = name.size();
    if (!relative.path_.empty()) {
        const size_t first = relative.path_.find(L'\\');
        // Server "\\srv" with relative "share\a" gives first = 5 and root_size_ = 4 + 1 + 5 = 10,
        // so the root is "\\srv\share". An empty relative leaves the server name alone as the
        // root.
        root_size_ += 1 + (first == std::wstring::npos ? relative.path_.size() : first);
        path_ += L'\\';
        path_ += relative.path_;
    }
    ZELK_POSTCONDITION(is_network_path());
}

bool AbsolutePath::is_network_path() const {
    return !path_.empty() && path_[0] == L'\\';
}

const std::wstring& AbsolutePath::get_path() const {
    ZELK_POSTCONDITION(path_.size() >= 3);
    return path_;
}

AbsolutePath AbsolutePath::get_root() const {
    // The private constructor reuses root_size_, so the root is not parsed again; a network root
    // comes out without a trailing backslash.
    return AbsolutePath(path_.substr(0, root_size_), root_size_);
}

FileName AbsolutePath::get_file_name() const {
    if (!ZELK_PRECONDITION(!is_root()))
        return FileName(FileName::Unchecked{}, std::wstring());
    const size_t slash = path_.rfind(L'\\');
    // "c:\a" gives slash 2 and start 3; "\\srv\share\a" gives slash 10 and start 11, which equals
    // relative_start().
    const size_t start = slash == std::wstring::npos ? 0 : std::max(slash + 1, relative_start());
    return FileName(FileName::Unchecked{}, path_.substr(start));
}

AbsolutePath AbsolutePath::get_directory() const {
    if (!ZELK_PRECONDITION(!is_root()))
        return *this;
    const size_t slash = path_.rfind(L'\\');
    // "c:\a\b" gives "c:\a". For "c:\a" the slash at 2 lies before relative_start() (3), so the
    // result is the root "c:\".
    if (slash == std::wstring::npos || slash < relative_start())
        return get_root();
    return AbsolutePath(path_.substr(0, slash), root_size_);
}

namespace {

// `base` and `relative` joined by one backslash, unless `base` ends in one (a disk root).
std::wstring join_below(const std::wstring& base, bool base_has_separator, std::wstring_view relative) {
    std::wstring joined;
    joined.reserve(base.size() + 1 + relative.size());
    joined += base;
    if (!base_has_separator)
        joined += L'\\';
    joined += relative;
    return joined;
}

} // namespace

AbsolutePath AbsolutePath::combine(const RelativePath& relative) const {
    // An empty part returns the path unchanged rather than adding a trailing backslash.
    if (relative.path_.empty())
        return *this;
    // A disk root already ends in a backslash, so "c:\" plus "a" gives "c:\a", while "\\s\sh" plus
    // "a" gets a separator. The root length is unchanged, so it is carried over.
    return AbsolutePath(join_below(path_, is_root() && is_disk_path(), relative.path_), root_size_);
}

AbsolutePath AbsolutePath::combine(const FileName& name) const {
    if (name.get_name().empty())
        return *this;
    return AbsolutePath(join_below(path_, is_root() && is_disk_path(), name.get_name()), root_size_);
}

bool AbsolutePath::is_parent(const AbsolutePath& ancestor) const {
    if (is_root())
        return false;
    if (!lowercase_equal(root(), ancestor.root()))
        return false;
    // Every non-root path under the same root lies below that root.
    if (ancestor.is_root())
        return true;
    // The same root: the ancestor's whole text, then a backslash. Lower-casing never makes
    // or removes a backslash, so this compares component by component.
    const size_t n = ancestor.path_.size();
    // The backslash test rejects siblings that share a prefix: for "c:\ab" and ancestor "c:\a", n
    // = 4 and path_[4] is 'b', so the result is false.
    return n < path_.size() && path_[n] == L'\\' && lowercase_equal(std::wstring_view(path_).substr(0, n), ancestor.path_);
}

RelativePath AbsolutePath::get_relative_path(const AbsolutePath& ancestor) const {
    const bool parent = ZELK_PRECONDITION(is_parent(ancestor));
    if (is_root())
        return RelativePath(RelativePath::Unchecked{}, std::wstring());
    const RelativePath relative = RelativePath::from_unchecked(relative_text());
    if (ancestor.is_root())
        return relative;
    // When the check failed, the result drops as many leading components as the ancestor's
    // relative part has, without comparing them.
    if (!parent)
        return relative.drop_front(RelativePath::from_unchecked(ancestor.relative_text()).component_count());
    // "c:\a\b\c" below "c:\a" skips the ancestor's text and one backslash, giving "b\c".
    return RelativePath(RelativePath::Unchecked{}, path_.substr(ancestor.path_.size() + 1));
}

std::optional<std::pair<std::wstring, std::wstring>> AbsolutePath::split_network_root() const {
    if (!ZELK_PRECONDITION(is_network_path()))
        return std::nullopt;
    // "\\srv\share" loses its two leading backslashes and is cut into srv and share.
    const auto pieces = RelativePath::cut(root_size_ >= 2 ? root().substr(2) : std::wstring_view());
    if (!ZELK_CHECK(pieces.size() == 2))
        return std::nullopt;
    return std::make_pair(std::wstring(pieces[0]), std::wstring(pieces[1]));
}

ServerName AbsolutePath::get_server_name() const {
    const auto parts = split_network_root();
    if (!parts)
        return ServerName(ServerName::Unchecked{}, std::wstring());
    return ServerName(ServerName::Unchecked{}, L"\\\\" + parts->first);
}

RelativePath AbsolutePath::get_relative_path_from_server() const {
    const auto parts = split_network_root();
    if (!parts)
        return RelativePath(RelativePath::Unchecked{}, std::wstring());
    RelativePath share(FileName(FileName::Unchecked{}, parts->second));
    // "\\srv\share\a\b" gives "share\a\b"; a root gives just "share".
    return is_root() ? share : share.combine(RelativePath::from_unchecked(relative_text()));
}

bool operator==(const AbsolutePath& a, const AbsolutePath& b) {
    // The whole text is compared case-insensitively, so "C:\A" equals "c:\a".
    return lowercase_equal(a.path_, b.path_);
}

std::wostream& operator<<(std::wostream& out, const AbsolutePath& path) {
    return out << path.get_path();
}

bool CompareAbsolutePath::operator()(const AbsolutePath& a, const AbsolutePath& b) const {
    return lowercase_less(a.get_path(), b.get_path());
}

} // namespace zelk
