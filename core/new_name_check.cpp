/*
 * Checks a name the user typed for a new entry. It returns the first problem found, or none, and
 * words that problem through UIStrings. The order of the checks decides which problem is reported
 * when a name has several.
 */
#include "core/new_name_check.h"

#include <array>

#include "core/file_name.h"
#include "core/string_helper.h"
#include "core/ui_strings.h"

namespace zelk {

namespace {

// The longest single component allowed, counted in UTF-16 units of the wide string.
constexpr std::size_t max_component_length = 255;

// "CON.txt" has the base "CON" and is reserved, and "com1 .log" trims to "com1", which is reserved
// too. "com0" and "com10" are not, because only one digit from 1 to 9 is checked.
bool is_reserved_device_name(std::wstring_view name) {
    // The device is named by what comes before the first dot, blanks before it ignored.
    std::wstring_view base = name.substr(0, name.find(L'.'));
    while (!base.empty() && base.back() == L' ')
        base.remove_suffix(1);
    static constexpr std::array<std::wstring_view, 6> plain = {L"con", L"prn", L"aux", L"nul", L"conin$", L"conout$"};
    for (const std::wstring_view reserved : plain)
        if (lowercase_equal(base, reserved))
            return true;
    if (base.size() == 4 && base[3] >= L'1' && base[3] <= L'9')
        return lowercase_equal(base.substr(0, 3), L"com") || lowercase_equal(base.substr(0, 3), L"lpt");
    return false;
}

} // namespace

// Empty is tested before is_valid (which also rejects empty), so it gets its own message. "." and
// ".." fail is_valid and are reported as forbidden_characters. A 300-character name of valid
// characters gives too_long before the trailing dot or blank is looked at.
std::optional<NameProblem> new_name_problem(std::wstring_view name) {
    if (name.empty())
        return NameProblem::empty;
    if (!FileName::is_valid(name))
        return NameProblem::forbidden_characters;
    if (name.size() > max_component_length)
        return NameProblem::too_long;
    if (name.back() == L'.' || name.back() == L' ')
        return NameProblem::ends_in_dot_or_blank;
    if (is_reserved_device_name(name))
        return NameProblem::reserved_device_name;
    return std::nullopt;
}

// The result is the general invalid-name text, a blank, then the reason for that problem.
std::wstring invalid_name_message(NameProblem problem, const UIStrings& strings) {
    std::wstring reason;
    switch (problem) {
    case NameProblem::empty: reason = strings.name_is_empty(); break;
    case NameProblem::forbidden_characters: reason = strings.name_has_forbidden_characters(); break;
    case NameProblem::reserved_device_name: reason = strings.name_is_reserved(); break;
    case NameProblem::ends_in_dot_or_blank: reason = strings.name_ends_in_dot_or_blank(); break;
    case NameProblem::too_long: reason = strings.name_is_too_long(); break;
    }
    return strings.invalid_file_name() + L" " + reason;
}

} // namespace zelk
