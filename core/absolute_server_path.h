#pragma once

#include <iosfwd>
#include <string_view>
#include <variant>

#include "core/absolute_path.h"
#include "core/server_name.h"

namespace zelk {

// What favourites and navigation accept: an absolute path or a bare server name.
// No text is valid as both.
class AbsoluteServerPath {
public:
    using Variant = std::variant<AbsolutePath, ServerName>;

    static bool is_valid(std::wstring_view text);

    // Precondition: is_valid(text). Holds an AbsolutePath when the text is one, else a
    // ServerName.
    explicit AbsoluteServerPath(std::wstring_view text);
    explicit AbsoluteServerPath(AbsolutePath path) : value_(std::move(path)) {}
    explicit AbsoluteServerPath(ServerName server) : value_(std::move(server)) {}
    explicit AbsoluteServerPath(Variant value) : value_(std::move(value)) {}

    bool is_absolute_path() const noexcept { return value_.index() == 0; }
    bool is_server_name() const noexcept { return value_.index() == 1; }

    // Precondition: the matching alternative is held. There is no neutral value to
    // give otherwise, so a failed check ends the process after its report.
    const AbsolutePath& get_absolute_path() const;
    const ServerName& get_server_name() const;
    Variant get_variant() const { return value_; }

    // Equal when both hold the same alternative and the held values are equal.
    friend bool operator==(const AbsoluteServerPath& a, const AbsoluteServerPath& b);

private:
    static Variant parse(std::wstring_view text);

    Variant value_;
};

// Writes the held value's text.
std::wostream& operator<<(std::wostream& out, const AbsoluteServerPath& path);

} // namespace zelk
