#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_name.h"

namespace zelk {

// A non-empty sequence of file names, printed joined by single backslashes.
// Nothing is normalised: "a\\b", "\a", "a\" and "a/b" are simply invalid.
class RelativePath {
public:
    static bool is_valid(std::wstring_view text);

    // Precondition: is_valid(text). Cuts at every backslash.
    explicit RelativePath(std::wstring_view text);
    // Precondition: not empty.
    explicit RelativePath(std::vector<FileName> components);
    explicit RelativePath(FileName name);

    std::wstring get_path() const;
    std::vector<FileName> split() const;

    RelativePath combine(const RelativePath& other) const;
    RelativePath combine(const FileName& name) const;

    // True when `ancestor` is a proper ancestor of this path: fewer components, each
    // equal (case-insensitively) to the one at the same place here.
    bool is_parent(const RelativePath& ancestor) const;
    // Precondition: is_parent(ancestor). The components below the ancestor.
    RelativePath get_relative_path(const RelativePath& ancestor) const;

    friend bool operator==(const RelativePath& a, const RelativePath& b);

private:
    friend class AbsolutePath;
    struct Unchecked {};
    // An empty sequence is the neutral value returned after a failed contract check.
    RelativePath(Unchecked, std::vector<FileName> components) : components_(std::move(components)) {}
    // Cuts at every backslash, keeping empty pieces: "\\a" gives "", "", "a".
    static std::vector<std::wstring_view> cut(std::wstring_view text);
    // Builds from text without testing it (the caller has, or has reported).
    static RelativePath from_unchecked(std::wstring_view text);
    // The components after the first `count` ones.
    RelativePath drop_front(size_t count) const;

    std::vector<FileName> components_;
};

std::wostream& operator<<(std::wostream& out, const RelativePath& path);

} // namespace zelk
