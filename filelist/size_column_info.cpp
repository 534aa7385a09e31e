/*
 * Writes and orders one of the size values of FileParameters::Size, picked by the member pointer
 * size_member_. to_string_impl reads the locale's number format on each call, while
 * append_text_impl uses the one ColumnTextCache has already read.
 */
#include "filelist/size_column_info.h"

#include "core/contract.h"
#include "filelist/column_text_cache.h"
#include "filelist/locale_format.h"

namespace zelk {

std::wstring SizeColumnInfo::to_string_impl(const FileParameters& parameters) const {
    std::wstring text;
    append(text, parameters, number_format_n0());
    return text;
}

void SizeColumnInfo::append_text_impl(std::wstring& out, const FileParameters& parameters,
                                      ColumnTextCache& cache) const {
    append(out, parameters, cache.number_format());
}

void SizeColumnInfo::append(std::wstring& out, const FileParameters& parameters, const NumberFormat& format) const {
    // When the check on the size fails, nothing is written.
    if (!ZELK_CHECK(parameters.size))
        return;
    const FileParameters::Size& size = *parameters.size;
    if (size.state == SIZE_NOT_LOADED) {
        out += L'~';
        return;
    }
    if (size.state == SIZE_IS_LOADING)
        out += L"~ ";
    const std::uint64_t value = size.*size_member_;
    // A zero size is left blank unless show_zero_ is set.
    if (value > 0 || show_zero_)
        append_number_n0(out, value, format);
}

bool SizeColumnInfo::less_impl(const FileParameters& a, const FileParameters& b, bool descending) const {
    if (!ZELK_CHECK(a.size && b.size))
        return false;
    // Rows in different states sort by state alone and keep that order in both directions. Only
    // sizes in the same state flip when descending.
    if (a.size->state != b.size->state)
        return a.size->state < b.size->state;
    const std::uint64_t va = (*a.size).*size_member_;
    const std::uint64_t vb = (*b.size).*size_member_;
    return descending ? vb < va : va < vb;
}

} // namespace zelk
