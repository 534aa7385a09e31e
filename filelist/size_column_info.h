#pragma once

#include <cstdint>

#include "filelist/base_column_info.h"
#include "filelist/locale_format.h"

namespace zelk {

// One count of FileParameters::Size: "~" while unknown, "~ 1,234" while being computed,
// the number when final. Unknown sizes lead and final ones trail in either direction.
class SizeColumnInfo final : public BaseColumnInfo {
public:
    using SizeMember = std::uint64_t FileParameters::Size::*;

    SizeColumnInfo(std::wstring title, std::wstring list_title, ColumnAlignment alignment, bool show_zero,
                   SizeMember size_member)
        : BaseColumnInfo(std::move(title), std::move(list_title), alignment, true), size_member_(size_member),
          show_zero_(show_zero) {}

    SizeMember get_size_member() const noexcept { return size_member_; }
    bool is_showing_zero() const noexcept { return show_zero_; }

private:
    std::wstring to_string_impl(const FileParameters& parameters) const override;
    void append_text_impl(std::wstring& out, const FileParameters& parameters, ColumnTextCache& cache) const override;
    void append(std::wstring& out, const FileParameters& parameters, const NumberFormat& format) const;
    bool less_impl(const FileParameters& a, const FileParameters& b, bool descending) const override;

    SizeMember size_member_;
    bool show_zero_;
};

} // namespace zelk
