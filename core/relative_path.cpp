/*
 * Keeps a relative path as one backslash-joined text, cutting it into pieces only to check or
 * split it. Contract failures yield the empty neutral value, which combine treats as adding
 * nothing and component_count as having no components.
 */
#include "core/relative_path.h"

#include <algorithm>
#include <ostream>

#include "core/contract.h"
#include "core/string_helper.h"

namespace zelk {

std::vector<std::wstring_view> RelativePath::cut(std::wstring_view text) {
    std::vector<std::wstring_view> pieces;
    size_t start = 0;
    for (;;) {
        const auto slash = text.find(L'\\', start);
        if (slash == std::wstring_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, slash - start));
        start = slash + 1;
    }
}

// Skips one backslash per component: "a\b\c" dropping 2 gives "c"; dropping 3 runs out of
// backslashes and gives the neutral value.
RelativePath RelativePath::drop_front(size_t count) const {
    size_t start = 0;
    for (size_t skipped = 0; skipped < count; ++skipped) {
        const auto slash = path_.find(L'\\', start);
        if (slash == std::wstring::npos)
            return RelativePath(Unchecked{}, std::wstring());
        start = slash + 1;
    }
    return RelativePath(Unchecked{}, path_.substr(start));
}

size_t RelativePath::component_count() const {
    if (path_.empty())
        return 0;
    // Components are one more than backslashes: "a\b" has 2.
    return static_cast<size_t>(std::count(path_.begin(), path_.end(), L'\\')) + 1;
}

bool RelativePath::is_valid(std::wstring_view text) {
    if (text.empty())
        return false;
    const auto pieces = cut(text);
    // Every piece between backslashes must pass FileName::is_valid, including empty pieces from
    // doubled, leading or trailing backslashes.
    return std::all_of(pieces.begin(), pieces.end(), [](std::wstring_view p) { return FileName::is_valid(p); });
}

RelativePath::RelativePath(std::wstring_view text) : path_(text) {
    ZELK_PRECONDITION(is_valid(text));
    ZELK_POSTCONDITION(!path_.empty());
}

RelativePath::RelativePath(std::vector<FileName> components) {
    ZELK_PRECONDITION(!components.empty());
    size_t length = 0;
    // One extra unit per component covers the separators, with one to spare.
    for (const auto& c : components)
        length += c.get_name().size() + 1;
    path_.reserve(length);
    for (const auto& c : components) {
        if (!path_.empty())
            path_ += L'\\';
        path_ += c.get_name();
    }
    ZELK_POSTCONDITION(!components.empty());
}

RelativePath::RelativePath(FileName name) : path_(name.get_name()) {}

const std::wstring& RelativePath::get_path() const {
    ZELK_CHECK(!path_.empty());
    return path_;
}

std::vector<FileName> RelativePath::split() const {
    ZELK_POSTCONDITION(!path_.empty());
    std::vector<FileName> components;
    // Reached only after the check above failed: the neutral value splits into nothing.
    if (path_.empty())
        return components;
    for (const auto piece : cut(path_))
        components.push_back(FileName(FileName::Unchecked{}, std::wstring(piece)));
    return components;
}

namespace {

// Two texts joined by one backslash; the neutral (empty) side adds nothing.
std::wstring join_components(const std::wstring& a, const std::wstring& b) {
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    std::wstring joined;
    joined.reserve(a.size() + 1 + b.size());
    joined += a;
    joined += L'\\';
    joined += b;
    return joined;
}

} // namespace

RelativePath RelativePath::combine(const RelativePath& other) const {
    return RelativePath(Unchecked{}, join_components(path_, other.path_));
}

RelativePath RelativePath::combine(const FileName& name) const {
    return RelativePath(Unchecked{}, join_components(path_, name.get_name()));
}

bool RelativePath::is_parent(const RelativePath& ancestor) const {
    // Components are equal case-insensitively; lower-casing never makes or removes a backslash.
    const size_t n = ancestor.path_.size();
    // The neutral ancestor counts as parent of any non-empty path.
    if (n == 0)
        return !path_.empty();
    // The prefix must end at a backslash: "a\b" has ancestor "A", but "ab" lacks ancestor "a"
    // since path_[1] is 'b'.
    return n < path_.size() && path_[n] == L'\\' && lowercase_equal(std::wstring_view(path_).substr(0, n), ancestor.path_);
}

RelativePath RelativePath::get_relative_path(const RelativePath& ancestor) const {
    if (!ZELK_PRECONDITION(is_parent(ancestor)))
        return drop_front(ancestor.component_count());
    if (ancestor.path_.empty())
        return *this;
    // Skips the ancestor and its backslash: "a\b\c" below "a\b" starts at 4, giving "c".
    return RelativePath(Unchecked{}, path_.substr(ancestor.path_.size() + 1));
}

bool operator==(const RelativePath& a, const RelativePath& b) {
    // get_path reports a neutral side through its check before the comparison.
    return lowercase_equal(a.get_path(), b.get_path());
}

std::wostream& operator<<(std::wostream& out, const RelativePath& path) {
    return out << path.get_path();
}

} // namespace zelk
