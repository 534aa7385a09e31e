/*
 * Declares a column that shows one optional time of FileParameters::Time, chosen by a pointer to
 * member, in long or short date form and with the given words for today and yesterday. The class
 * passes false to BaseColumnInfo, where SizeColumnInfo passes true.
 */
#pragma once

#include <optional>

#include "filelist/base_column_info.h"

namespace zelk {

// One time of FileParameters::Time, written by time_to_string.
class TimeColumnInfo final : public BaseColumnInfo {
public:
    using TimeMember = std::optional<LocalDateTime> FileParameters::Time::*;

    TimeColumnInfo(std::wstring title, std::wstring list_title, ColumnAlignment alignment, bool long_date,
                   std::wstring today_text, std::wstring yesterday_text, TimeMember time_member)
        : BaseColumnInfo(std::move(title), std::move(list_title), alignment, false), time_member_(time_member),
          long_date_(long_date), today_text_(std::move(today_text)), yesterday_text_(std::move(yesterday_text)) {}

    TimeMember get_time_member() const noexcept { return time_member_; }
    bool is_long_date() const noexcept { return long_date_; }

private:
    std::wstring to_string_impl(const FileParameters& parameters) const override;
    void append_text_impl(std::wstring& out, const FileParameters& parameters, ColumnTextCache& cache) const override;
    bool less_impl(const FileParameters& a, const FileParameters& b, bool descending) const override;

    // Chooses which time of the Time group this column reads; one class serves every time column
    // by pointing to a different member.
    TimeMember time_member_;
    bool long_date_;
    // Passed unchanged to the formatter, which writes it in place of the date for a time on the
    // current day; yesterday_text_ does the same for the day before.
    std::wstring today_text_;
    std::wstring yesterday_text_;
};

} // namespace zelk
