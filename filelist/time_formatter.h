#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "filelist/local_date_time.h"

namespace zelk {

// What a time text depends on besides the time: the clock and the locale.
struct TimeFormatContext {
    LocalDateTime now;
    const wchar_t* locale = nullptr;  // null: the user's locale
};

// "Today", "Yesterday", the weekday name (back to the first day of this week) or the
// date (long or short form), then a blank and the long time. An absent time is empty.
std::wstring time_to_string(const std::optional<LocalDateTime>& t, bool long_date, std::wstring_view today_text,
                            std::wstring_view yesterday_text);
std::wstring time_to_string(const std::optional<LocalDateTime>& t, bool long_date, std::wstring_view today_text,
                            std::wstring_view yesterday_text, const TimeFormatContext& context);
// The part before the blank: the same for every time of one day.
std::wstring day_text(const LocalDateTime& t, bool long_date, std::wstring_view today_text,
                      std::wstring_view yesterday_text, const TimeFormatContext& context);

} // namespace zelk
