#pragma once

#include <compare>
#include <cstdint>
#include <optional>

struct _SYSTEMTIME;

namespace zelk {

// A local calendar date and time, proleptic Gregorian, years 1 to 9999. Our own type
// because SYSTEMTIME and FILETIME cannot hold the smallest value (year 1), which stands
// for file times that do not convert.
struct LocalDateTime {
    std::uint16_t year = 1;
    std::uint16_t month = 1;
    std::uint16_t day = 1;
    std::uint16_t hour = 0;
    std::uint16_t minute = 0;
    std::uint16_t second = 0;
    std::uint16_t millisecond = 0;

    friend auto operator<=>(const LocalDateTime&, const LocalDateTime&) = default;

    // 0001-01-01 00:00:00.000.
    static LocalDateTime min_value() { return {}; }

    // Midnight of the same day.
    LocalDateTime date() const { return {year, month, day}; }
    // Consecutive days have consecutive numbers.
    std::int64_t day_number() const;
    static LocalDateTime from_day_number(std::int64_t number);
    // 0 Sunday to 6 Saturday, as SYSTEMTIME counts.
    int day_of_week() const;

    void to_system_time(_SYSTEMTIME& out) const;
};

// A Windows file time (100 ns units since 1601 UTC) in local time under the rules of
// that date; absent when it cannot be converted or lies beyond year 9999.
std::optional<LocalDateTime> try_local_time_from_file_time(std::uint64_t file_time);
// The same, but a time that does not convert gives LocalDateTime::min_value().
LocalDateTime local_time_from_file_time(std::uint64_t file_time);

LocalDateTime current_local_time();

} // namespace zelk
