/*
 * Converts general settings to and from name/value text pairs. set_general_setting matches a name,
 * parses the value in that setting's form and stores it only when it parses. general_setting_texts
 * writes each field in a form the same parsers accept, so its pairs can be fed back one by one.
 * Every parser returns an empty optional for text it rejects, and assign turns that into false
 * with the field untouched.
 */
#include "settings/general_settings.h"

#include <array>

#include "core/string_helper.h"

namespace zelk {

namespace {

// Only the two words are accepted, compared through lowercase_equal; any other text, an empty one
// included, gives no value.
std::optional<bool> parse_bool(std::wstring_view text) {
    if (lowercase_equal(text, L"true"))
        return true;
    if (lowercase_equal(text, L"false"))
        return false;
    return std::nullopt;
}

std::optional<unsigned> parse_hex_digit(wchar_t c) {
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return std::nullopt;
}

// "RRGGBB" or "#RRGGBB".
std::optional<std::uint32_t> parse_color(std::wstring_view text) {
    // The leading '#' is optional; after it exactly six hex digits must remain, read most
    // significant first: "#1A2b3C" gives 0x1A2B3C.
    if (!text.empty() && text.front() == L'#')
        text.remove_prefix(1);
    if (text.size() != 6)
        return std::nullopt;
    std::uint32_t color = 0;
    for (wchar_t c : text) {
        auto digit = parse_hex_digit(c);
        if (!digit)
            return std::nullopt;
        color = color * 16 + *digit;
    }
    return color;
}

// One ASCII letter, returned upper-case: "q" gives L'Q'; digits, longer text and non-ASCII letters
// give no value.
std::optional<wchar_t> parse_letter(std::wstring_view text) {
    if (text.size() != 1)
        return std::nullopt;
    wchar_t c = text.front();
    if (c >= L'a' && c <= L'z')
        return static_cast<wchar_t>(c - L'a' + L'A');
    if (c >= L'A' && c <= L'Z')
        return c;
    return std::nullopt;
}

// Decimal digits only, no sign, within the limit.
std::optional<unsigned> parse_unsigned(std::wstring_view text, unsigned limit) {
    // Nine digits at most keeps value * 10 + digit from wrapping (999999999 is the largest), so
    // the limit check sees the true number.
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    unsigned value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9')
            return std::nullopt;
        value = value * 10 + (c - L'0');
    }
    if (value > limit)
        return std::nullopt;
    return value;
}

// T is deduced from both arguments, so each parser's result type must match its field's type
// exactly.
template <typename T>
bool assign(T& field, std::optional<T> value) {
    if (!value)
        return false;
    field = *value;
    return true;
}

std::wstring bool_text(bool value) {
    return value ? L"true" : L"false";
}

std::wstring color_text(std::uint32_t color) {
    static constexpr wchar_t digits[] = L"0123456789ABCDEF";
    std::wstring text = L"#";
    // Six upper-case digits, from bit 20 down to bit 0: 0xF0F0F0 gives "#F0F0F0", and bits above
    // 23 are not written.
    for (int shift = 20; shift >= 0; shift -= 4)
        text += digits[(color >> shift) & 0xF];
    return text;
}

} // namespace

std::vector<std::pair<std::wstring, std::wstring>> general_setting_texts(const GeneralSettings& s) {
    // custom_color is masked to 24 bits so its text always has the six digits parse_color
    // requires; hot_key_letter becomes a one-character string, the only length parse_letter takes.
    return {
        {L"use_custom_color", bool_text(s.use_custom_color)},
        {L"custom_color", color_text(s.custom_color & 0xFFFFFF)},
        {L"use_hot_key", bool_text(s.use_hot_key)},
        {L"hot_key_letter", std::wstring(1, s.hot_key_letter)},
        {L"hide_when_minimized", bool_text(s.hide_when_minimized)},
        {L"show_tray_icon", bool_text(s.show_tray_icon)},
        {L"start_state", std::wstring(start_state_name(s.start_state))},
        {L"show_toolbar", bool_text(s.show_toolbar)},
        {L"use_fading", bool_text(s.use_fading)},
        {L"fading_duration_ms", std::to_wstring(s.fading_duration_ms)},
    };
}

std::wstring_view start_state_name(StartState state) noexcept {
    switch (state) {
    case StartState::maximized:
        return L"maximized";
    case StartState::minimized:
        return L"minimized";
    case StartState::normal:
        // Normal, and any value outside the three enumerators, falls through to "normal".
        break;
    }
    return L"normal";
}

std::optional<StartState> parse_start_state(std::wstring_view text) noexcept {
    // The comparison is exact and case-sensitive against the names start_state_name gives, so the
    // two round-trip while "Normal" is rejected.
    for (auto state : {StartState::normal, StartState::maximized, StartState::minimized}) {
        if (text == start_state_name(state))
            return state;
    }
    return std::nullopt;
}

bool set_general_setting(GeneralSettings& s, std::wstring_view name, std::wstring_view value) {
    if (name == L"use_custom_color")
        return assign(s.use_custom_color, parse_bool(value));
    if (name == L"custom_color")
        return assign(s.custom_color, parse_color(value));
    if (name == L"use_hot_key")
        return assign(s.use_hot_key, parse_bool(value));
    if (name == L"hot_key_letter")
        return assign(s.hot_key_letter, parse_letter(value));
    if (name == L"hide_when_minimized")
        return assign(s.hide_when_minimized, parse_bool(value));
    if (name == L"show_tray_icon")
        return assign(s.show_tray_icon, parse_bool(value));
    if (name == L"start_state")
        return assign(s.start_state, parse_start_state(value));
    if (name == L"show_toolbar")
        return assign(s.show_toolbar, parse_bool(value));
    if (name == L"use_fading")
        return assign(s.use_fading, parse_bool(value));
    if (name == L"fading_duration_ms")
        return assign(s.fading_duration_ms, parse_unsigned(value, max_fading_duration_ms));
    // An unknown name reaches here and leaves the settings unchanged.
    return false;
}

} // namespace zelk
