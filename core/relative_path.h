#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_name.h"

namespace zelk {

// A non-empty sequence of file names, printed joined by single backslashes.
// Nothing is normalised: "a\\b", "\a", "a\" and "a/b" are simply invalid.
// Held as that text: one allocation per path (Wine's heap makes each one count).
class RelativePath {
public:
    static bool is_valid(std::wstring_view text);

    // Precondition: is_valid(text). Cuts at every backslash.
    explicit RelativePath(std::wstring_view text);
    // Precondition: not empty.
    explicit RelativePath(std::vector<FileName> components);
    explicit RelativePath(FileName name);

    const std::wstring& get_path() const;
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
    // Empty text is the neutral value returned after a failed contract check.
    RelativePath(Unchecked, std::wstring path) : path_(std::move(path)) {}
    // Cuts at every backslash, keeping empty pieces: "\\a" gives "", "", "a".
    static std::vector<std::wstring_view> cut(std::wstring_view text);
    // Builds from text without testing it (the caller has, or has reported).
    static RelativePath from_unchecked(std::wstring_view text) { return RelativePath(Unchecked{}, std::wstring(text)); }
    // The components after the first `count` ones.
    RelativePath drop_front(size_t count) const;
    // The number of components: the neutral value has none.
    size_t component_count() const;

    std::wstring path_;   // the components joined by single backslashes
};

std::wostream& operator<<(std::wostream& out, const RelativePath& path);

} // namespace zelk
