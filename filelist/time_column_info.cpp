#include "filelist/time_column_info.h"

#include "core/contract.h"
#include "filelist/time_formatter.h"

namespace zelk {

std::wstring TimeColumnInfo::to_string_impl(const FileParameters& parameters) const {
    if (!ZELK_CHECK(parameters.time))
        return {};
    return time_to_string((*parameters.time).*time_member_, long_date_, today_text_, yesterday_text_);
}

bool TimeColumnInfo::less_impl(const FileParameters& a, const FileParameters& b, bool descending) const {
    if (!ZELK_CHECK(a.time && b.time))
        return false;
    // Listings always fill all three; an absent time (the "." row) orders as the earliest.
    const std::optional<LocalDateTime>& ta = (*a.time).*time_member_;
    const std::optional<LocalDateTime>& tb = (*b.time).*time_member_;
    return descending ? tb < ta : ta < tb;
}

} // namespace zelk
