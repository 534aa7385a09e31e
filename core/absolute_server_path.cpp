/*
 * Holds either an absolute path or a bare server name in one variant. Text is parsed as an
 * absolute path first, and only then as a server name. The typed getters end the process when the
 * other alternative is held.
 */
#include "core/absolute_server_path.h"

#include <ostream>

#include "core/contract.h"
#include "core/end_process.h"

namespace zelk {

AbsoluteServerPath::Variant AbsoluteServerPath::parse(std::wstring_view text) {
    ZELK_PRECONDITION(is_valid(text));
    // "\\srv\share" is a UNC path and lands here; "\\srv" alone fails that test and becomes a
    // ServerName.
    if (AbsolutePath::is_valid(text))
        return AbsolutePath(text);
    // Only a valid server name is left; after a failed precondition the text is kept.
    return ServerName(ServerName::Unchecked{}, std::wstring(text));
}

bool AbsoluteServerPath::is_valid(std::wstring_view text) {
    return AbsolutePath::is_valid(text) || ServerName::is_valid(text);
}

AbsoluteServerPath::AbsoluteServerPath(std::wstring_view text) : value_(parse(text)) {}

const AbsolutePath& AbsoluteServerPath::get_absolute_path() const {
    if (!ZELK_PRECONDITION(is_absolute_path()))
        end_process_after_failed_check();
    return std::get<AbsolutePath>(value_);
}

const ServerName& AbsoluteServerPath::get_server_name() const {
    if (!ZELK_PRECONDITION(is_server_name()))
        end_process_after_failed_check();
    return std::get<ServerName>(value_);
}

bool operator==(const AbsoluteServerPath& a, const AbsoluteServerPath& b) {
    // Variant equality compares the alternative index first, so a path and a server name are never
    // equal; two paths compare case-insensitively.
    return a.value_ == b.value_;
}

std::wostream& operator<<(std::wostream& out, const AbsoluteServerPath& path) {
    if (path.is_absolute_path())
        return out << path.get_absolute_path();
    return out << path.get_server_name();
}

} // namespace zelk
