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

RelativePath RelativePath::from_unchecked(std::wstring_view text) {
    std::vector<FileName> components;
    for (const auto piece : cut(text))
        components.push_back(FileName(FileName::Unchecked{}, std::wstring(piece)));
    return RelativePath(Unchecked{}, std::move(components));
}

RelativePath RelativePath::drop_front(size_t count) const {
    const size_t skip = std::min(count, components_.size());
    return RelativePath(Unchecked{}, std::vector<FileName>(components_.begin() + static_cast<std::ptrdiff_t>(skip),
                                                           components_.end()));
}

bool RelativePath::is_valid(std::wstring_view text) {
    if (text.empty())
        return false;
    const auto pieces = cut(text);
    return std::all_of(pieces.begin(), pieces.end(), [](std::wstring_view p) { return FileName::is_valid(p); });
}

RelativePath::RelativePath(std::wstring_view text) {
    ZELK_PRECONDITION(is_valid(text));
    if (!text.empty())
        components_ = from_unchecked(text).components_;
    ZELK_POSTCONDITION(!components_.empty());
}

RelativePath::RelativePath(std::vector<FileName> components) : components_(std::move(components)) {
    ZELK_PRECONDITION(!components_.empty());
    ZELK_POSTCONDITION(!components_.empty());
}

RelativePath::RelativePath(FileName name) {
    components_.push_back(std::move(name));
}

std::wstring RelativePath::get_path() const {
    ZELK_CHECK(!components_.empty());
    std::wstring path;
    for (const auto& c : components_) {
        if (!path.empty())
            path += L'\\';
        path += c.get_name();
    }
    return path;
}

std::vector<FileName> RelativePath::split() const {
    ZELK_POSTCONDITION(!components_.empty());
    return components_;
}

RelativePath RelativePath::combine(const RelativePath& other) const {
    auto components = components_;
    components.insert(components.end(), other.components_.begin(), other.components_.end());
    return RelativePath(Unchecked{}, std::move(components));
}

RelativePath RelativePath::combine(const FileName& name) const {
    auto components = components_;
    components.push_back(name);
    return RelativePath(Unchecked{}, std::move(components));
}

bool RelativePath::is_parent(const RelativePath& ancestor) const {
    if (ancestor.components_.size() >= components_.size())
        return false;
    return std::equal(ancestor.components_.begin(), ancestor.components_.end(), components_.begin());
}

RelativePath RelativePath::get_relative_path(const RelativePath& ancestor) const {
    ZELK_PRECONDITION(is_parent(ancestor));
    return drop_front(ancestor.components_.size());
}

bool operator==(const RelativePath& a, const RelativePath& b) {
    return lowercase_equal(a.get_path(), b.get_path());
}

std::wostream& operator<<(std::wostream& out, const RelativePath& path) {
    return out << path.get_path();
}

} // namespace zelk
