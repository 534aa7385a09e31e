/*
 * Converts between calendar dates and day numbers counted from 1970-01-01, and turns Windows file
 * times into local LocalDateTime values. Day numbers come from March-based arithmetic over
 * 400-year eras, and the weekday is taken from them. File times pass through FILETIME and
 * SYSTEMTIME using a time zone cached per thread. A time the system rejects, or one past year
 * 9999, becomes absent.
 */
#include "filelist/local_date_time.h"

#include <windows.h>

namespace zelk {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March so that the leap day ends the year, and January and February
    // belong to the year before. Example: 1970-01-01 gives era 4, yoe 369, doy 306 and doe 135080,
    // and 4 × 146097 + 135080 − 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

LocalDateTime civil_from_days(std::int64_t z) {
    // The inverse: 719468 moves day 0 to March 1 of year 0, and 146097 is the number of days in
    // one 400-year era. The month count mp starts at March, so m ≤ 2 moves the year up by one.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    LocalDateTime result;
    result.year = static_cast<std::uint16_t>(y + (m <= 2));
    result.month = static_cast<std::uint16_t>(m);
    result.day = static_cast<std::uint16_t>(d);
    return result;
}

LocalDateTime from_system_time(const SYSTEMTIME& st) {
    return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

} // namespace

std::int64_t LocalDateTime::day_number() const { return days_from_civil(year, month, day); }

LocalDateTime LocalDateTime::from_day_number(std::int64_t number) { return civil_from_days(number); }

int LocalDateTime::day_of_week() const {
    // 1970-01-01 was a Thursday.
    const std::int64_t w = (day_number() + 4) % 7;
    // % keeps the sign of a negative day number. Example: day −5 (1969-12-27) gives −1, which
    // becomes 6, Saturday.
    return static_cast<int>(w < 0 ? w + 7 : w);
}

void LocalDateTime::to_system_time(SYSTEMTIME& out) const {
    out.wYear = year;
    out.wMonth = month;
    out.wDayOfWeek = static_cast<WORD>(day_of_week());
    out.wDay = day;
    out.wHour = hour;
    out.wMinute = minute;
    out.wSecond = second;
    out.wMilliseconds = millisecond;
}

namespace {
// The system's time zone, asked at most once a second per thread: asking it for every
// file time (as a null zone does) costs a trip to Wine's server, three per listed entry.
const TIME_ZONE_INFORMATION* current_time_zone() {
    thread_local TIME_ZONE_INFORMATION zone{};
    thread_local bool valid = false;
    thread_local std::uint64_t asked = 0;
    const std::uint64_t now = ::GetTickCount64();
    // asked is 0 only before the first query, so a tick count of 0 is stored as 1. Each thread
    // keeps its own copy and needs no lock.
    if (asked == 0 || now - asked >= 1000) {
        valid = ::GetTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID;
        asked = now == 0 ? 1 : now;
    }
    // A null zone makes the conversion use the system's current zone itself.
    return valid ? &zone : nullptr;
}
} // namespace

std::optional<LocalDateTime> try_local_time_from_file_time(std::uint64_t file_time) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(file_time & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(file_time >> 32);
    SYSTEMTIME utc;
    if (!::FileTimeToSystemTime(&ft, &utc))
        return std::nullopt;
    SYSTEMTIME local;
    if (!::SystemTimeToTzSpecificLocalTime(current_time_zone(), &utc, &local))
        return std::nullopt;
    // LocalDateTime holds years up to 9999 only.
    if (local.wYear > 9999)
        return std::nullopt;
    return from_system_time(local);
}

LocalDateTime local_time_from_file_time(std::uint64_t file_time) {
    return try_local_time_from_file_time(file_time).value_or(LocalDateTime::min_value());
}

LocalDateTime current_local_time() {
    SYSTEMTIME st;
    ::GetLocalTime(&st);
    return from_system_time(st);
}

} // namespace zelk
