#include "filelist/size_column_info.h"

#include "core/contract.h"
#include "filelist/locale_format.h"

namespace zelk {

std::wstring SizeColumnInfo::to_string_impl(const FileParameters& parameters) const {
    if (!ZELK_CHECK(parameters.size))
        return {};
    const FileParameters::Size& size = *parameters.size;
    if (size.state == SIZE_NOT_LOADED)
        return L"~";
    std::wstring text = size.state == SIZE_IS_LOADING ? L"~ " : L"";
    const std::uint64_t value = size.*size_member_;
    if (value > 0 || show_zero_)
        text += format_number_n0(value);
    return text;
}

bool SizeColumnInfo::less_impl(const FileParameters& a, const FileParameters& b, bool descending) const {
    if (!ZELK_CHECK(a.size && b.size))
        return false;
    if (a.size->state != b.size->state)
        return a.size->state < b.size->state;
    const std::uint64_t va = (*a.size).*size_member_;
    const std::uint64_t vb = (*b.size).*size_member_;
    return descending ? vb < va : va < vb;
}

} // namespace zelk
