#pragma once

// Any thread.

#include <optional>
#include <string>
#include <string_view>

namespace zelk {

class UIStrings;

// Why a name typed for a new or renamed entry cannot be made under exactly that name.
enum class NameProblem {
    empty,
    forbidden_characters,
    // CON, PRN, AUX, NUL, COM1-9, LPT1-9, also with an extension ("nul.txt"): Windows
    // takes them for devices.
    reserved_device_name,
    // Win32 drops a trailing dot or blank, so the entry would get another name.
    ends_in_dot_or_blank,
    // Longer than a component may be (255 characters).
    too_long,
};

std::optional<NameProblem> new_name_problem(std::wstring_view name);

// "Invalid file name." followed by what is wrong.
std::wstring invalid_name_message(NameProblem problem, const UIStrings& strings);

} // namespace zelk
