#include "core/absolute_path.h"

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
    return text.size() == 3 || RelativePath::is_valid(text.substr(3));
}

bool AbsolutePath::is_valid_unc_path(std::wstring_view text) {
    if (!starts_with_two_backslashes(text))
        return false;
    const auto rest = text.substr(2);
    return RelativePath::is_valid(rest) && RelativePath::cut(rest).size() >= 2;
}

AbsolutePath::AbsolutePath(std::wstring_view text) {
    ZELK_PRECONDITION(is_valid(text));
    if (starts_with_two_backslashes(text)) {
        const auto pieces = RelativePath::cut(text.substr(2));
        if (ZELK_CHECK(pieces.size() >= 2)) {
            root_ = L"\\\\" + std::wstring(pieces[0]) + L"\\" + std::wstring(pieces[1]);
            const size_t root_length = root_.size() + 1;
            if (text.size() > root_length)
                relative_ = RelativePath::from_unchecked(text.substr(root_length));
        } else {
            root_ = std::wstring(text);
        }
    } else {
        root_ = std::wstring(text.substr(0, 3));
        if (text.size() > 3)
            relative_ = RelativePath::from_unchecked(text.substr(3));
    }
    ZELK_POSTCONDITION(root_.size() >= 3);
}

AbsolutePath::AbsolutePath(const AbsolutePath& root_path, const RelativePath& relative) {
    if (!ZELK_PRECONDITION(root_path.is_root())) {
        // Keep every component rather than gluing the path's text to a root.
        *this = root_path.combine(relative);
        return;
    }
    root_ = root_path.root_;
    relative_ = relative;
}

AbsolutePath::AbsolutePath(const ServerName& server, const RelativePath& relative) {
    const auto& components = relative.components_;
    if (components.empty()) {
        root_ = server.get_name();
    } else {
        root_ = server.get_name() + L"\\" + components.front().get_name();
        if (components.size() > 1)
            relative_ = relative.drop_front(1);
    }
    ZELK_POSTCONDITION(is_network_path());
}

bool AbsolutePath::is_network_path() const {
    return !root_.empty() && root_[0] == L'\\';
}

std::wstring AbsolutePath::get_path() const {
    if (!relative_) {
        ZELK_POSTCONDITION(root_.size() >= 3);
        return root_;
    }
    return root_ + (is_network_path() ? L"\\" : L"") + relative_->get_path();
}

AbsolutePath AbsolutePath::get_root() const {
    return AbsolutePath(root_, std::nullopt);
}

FileName AbsolutePath::get_file_name() const {
    if (!ZELK_PRECONDITION(!is_root()) || relative_->components_.empty())
        return FileName(FileName::Unchecked{}, std::wstring());
    return relative_->components_.back();
}

AbsolutePath AbsolutePath::get_directory() const {
    if (!ZELK_PRECONDITION(!is_root()))
        return *this;
    const auto& components = relative_->components_;
    if (components.size() <= 1)
        return get_root();
    return AbsolutePath(root_, RelativePath(RelativePath::Unchecked{},
                                            std::vector<FileName>(components.begin(), components.end() - 1)));
}

AbsolutePath AbsolutePath::combine(const RelativePath& relative) const {
    if (is_root())
        return AbsolutePath(root_, relative);
    return AbsolutePath(root_, relative_->combine(relative));
}

AbsolutePath AbsolutePath::combine(const FileName& name) const {
    return combine(RelativePath(name));
}

bool AbsolutePath::is_parent(const AbsolutePath& ancestor) const {
    if (is_root())
        return false;
    if (!lowercase_equal(root_, ancestor.root_))
        return false;
    if (ancestor.is_root())
        return true;
    return relative_->is_parent(*ancestor.relative_);
}

RelativePath AbsolutePath::get_relative_path(const AbsolutePath& ancestor) const {
    const bool parent = ZELK_PRECONDITION(is_parent(ancestor));
    if (is_root())
        return RelativePath(RelativePath::Unchecked{}, {});
    if (ancestor.is_root())
        return *relative_;
    if (!parent)
        return relative_->drop_front(ancestor.relative_->components_.size());
    return relative_->get_relative_path(*ancestor.relative_);
}

std::optional<std::pair<std::wstring, std::wstring>> AbsolutePath::split_network_root() const {
    if (!ZELK_PRECONDITION(is_network_path()))
        return std::nullopt;
    const auto pieces = RelativePath::cut(root_.size() >= 2 ? std::wstring_view(root_).substr(2) : std::wstring_view());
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
        return RelativePath(RelativePath::Unchecked{}, {});
    RelativePath share(FileName(FileName::Unchecked{}, parts->second));
    return relative_ ? share.combine(*relative_) : share;
}

bool operator==(const AbsolutePath& a, const AbsolutePath& b) {
    return lowercase_equal(a.get_path(), b.get_path());
}

std::wostream& operator<<(std::wostream& out, const AbsolutePath& path) {
    return out << path.get_path();
}

bool CompareAbsolutePath::operator()(const AbsolutePath& a, const AbsolutePath& b) const {
    return lowercase_less(a.get_path(), b.get_path());
}

} // namespace zelk
