#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelk {

// How the main window appears when the program starts.
enum class StartState { normal, maximized, minimized };

// The general settings. A plain value; edited as a copy and stored back whole.
struct GeneralSettings {
    bool use_custom_color = false;
    // 0xRRGGBB.
    std::uint32_t custom_color = 0xF0F0F0;
    bool use_hot_key = false;
    // With the Windows key; an ASCII letter A-Z.
    wchar_t hot_key_letter = L'Z';
    bool hide_when_minimized = false;
    bool show_tray_icon = false;
    StartState start_state = StartState::normal;
    bool show_toolbar = true;
    bool use_fading = false;
    unsigned fading_duration_ms = 200;

    bool operator==(const GeneralSettings&) const = default;
};

inline constexpr unsigned max_fading_duration_ms = 10000;

// Sets one setting from its name and value text, the names and value forms of
// FORMAT.md ("use_hot_key", "true"). Returns false and changes nothing when the name
// is unknown or the value does not fit the setting.
bool set_general_setting(GeneralSettings& settings, std::wstring_view name, std::wstring_view value);

// Every setting as a name and value text that set_general_setting accepts back.
std::vector<std::pair<std::wstring, std::wstring>> general_setting_texts(const GeneralSettings& settings);

// "normal", "maximized", "minimized".
std::wstring_view start_state_name(StartState state) noexcept;
std::optional<StartState> parse_start_state(std::wstring_view text) noexcept;

} // namespace zelk
