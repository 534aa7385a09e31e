/*
 * Checks, compares and prints server names of the form two backslashes plus a file name.
 */
#include "core/server_name.h"

#include <ostream>

#include "core/contract.h"
#include "core/file_name.h"
#include "core/string_helper.h"

namespace zelk {

bool ServerName::is_valid(std::wstring_view text) {
    // A size above 2 keeps the name part non-empty.
    return text.size() > 2 && text[0] == L'\\' && text[1] == L'\\' && FileName::is_valid(text.substr(2));
}

ServerName::ServerName(std::wstring name) : name_(std::move(name)) {
    ZELK_PRECONDITION(is_valid(name_));
}

// Case-insensitive over the whole text, so "\\Srv" equals "\\srv".
bool operator==(const ServerName& a, const ServerName& b) {
    return lowercase_equal(a.get_name(), b.get_name());
}

std::wostream& operator<<(std::wostream& out, const ServerName& server) {
    return out << server.get_name();
}

} // namespace zelk
