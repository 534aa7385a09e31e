/*
 * Turns a local time into text: a day part, then a blank, then the long time in the locale's form.
 * day_word picks a relative word; day_text falls back to the locale's date when that word is
 * empty, and time_to_string joins the day part with the time. The overload without a context reads
 * the clock and uses the user's locale. Passing a context fixes both, so many rows can be
 * formatted against one "now".
 */
#include "filelist/time_formatter.h"

#include "filelist/locale_format.h"

namespace zelk {

namespace {

std::wstring day_word(const LocalDateTime& t, std::wstring_view today_text, std::wstring_view yesterday_text,
                      const TimeFormatContext& context) {
    // Days are compared by day number, so the hour does not matter: 00:01 and 23:59 of one date
    // give the same word.
    const std::int64_t day = t.day_number();
    const std::int64_t today = context.now.day_number();
    if (day == today)
        return std::wstring(today_text);
    if (day == today - 1)
        return std::wstring(yesterday_text);
    const int first_day = first_day_of_week(context.locale);
    // Walk back from today to the first day of the week: those days go by their names.
    for (std::int64_t considered = today; considered > day;) {
        if (LocalDateTime::from_day_number(considered).day_of_week() == first_day)
            break;
        --considered;
        if (considered == day)
            return day_name(t.day_of_week(), context.locale);
    }
    // Empty means "no word": day_text then writes the date instead.
    return {};
}

} // namespace

std::wstring time_to_string(const std::optional<LocalDateTime>& t, bool long_date, std::wstring_view today_text,
                            std::wstring_view yesterday_text) {
    return time_to_string(t, long_date, today_text, yesterday_text, TimeFormatContext{current_local_time(), nullptr});
}

std::wstring time_to_string(const std::optional<LocalDateTime>& t, bool long_date, std::wstring_view today_text,
                            std::wstring_view yesterday_text, const TimeFormatContext& context) {
    if (!t)
        return {};
    return day_text(*t, long_date, today_text, yesterday_text, context) + L' ' + format_long_time(*t, context.locale);
}

std::wstring day_text(const LocalDateTime& t, bool long_date, std::wstring_view today_text,
                      std::wstring_view yesterday_text, const TimeFormatContext& context) {
    std::wstring word = day_word(t, today_text, yesterday_text, context);
    if (word.empty())
        word = format_date(t, long_date, context.locale);
    return word;
}

} // namespace zelk
