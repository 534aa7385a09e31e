#pragma once

#include <string>

#include "filelist/file_parameters.h"

namespace zelk {

class ColumnTextCache;

// Horizontal alignment of a column's header and cells, as the toolkit numbers it.
enum class ColumnAlignment { left = 0, right = 1, center = 2 };

// One optional column of a file list: turns one value of an entry's FileParameters into
// cell text and orders entries by it. Column objects never change after construction and
// are identified by identity (views hold the catalogue's own objects).
class BaseColumnInfo {
public:
    virtual ~BaseColumnInfo() = default;
    BaseColumnInfo(const BaseColumnInfo&) = delete;
    BaseColumnInfo& operator=(const BaseColumnInfo&) = delete;

    const std::wstring& get_title() const noexcept { return title_; }
    const std::wstring& get_list_title() const noexcept { return list_title_; }
    ColumnAlignment get_alignment() const noexcept { return alignment_; }
    // The width comes from the header text and is not fitted to the cells.
    bool is_using_header_width() const noexcept { return using_header_width_; }

    std::wstring to_string(const FileParameters& parameters) const { return to_string_impl(parameters); }
    // The same text appended to `out`, for the texts of many entries at once: what they
    // share is asked of the system once, through `cache`.
    void append_text(std::wstring& out, const FileParameters& parameters, ColumnTextCache& cache) const {
        append_text_impl(out, parameters, cache);
    }
    // Whether `a` is shown before `b`.
    bool less(const FileParameters& a, const FileParameters& b, bool descending) const {
        return less_impl(a, b, descending);
    }
    bool equal(const FileParameters& a, const FileParameters& b) const {
        return !less_impl(a, b, false) && !less_impl(b, a, false);
    }

protected:
    BaseColumnInfo(std::wstring title, std::wstring list_title, ColumnAlignment alignment, bool using_header_width)
        : title_(std::move(title)), list_title_(std::move(list_title)), alignment_(alignment),
          using_header_width_(using_header_width) {}

private:
    virtual std::wstring to_string_impl(const FileParameters& parameters) const = 0;
    virtual void append_text_impl(std::wstring& out, const FileParameters& parameters, ColumnTextCache&) const {
        out += to_string_impl(parameters);
    }
    virtual bool less_impl(const FileParameters& a, const FileParameters& b, bool descending) const = 0;

    std::wstring title_;
    std::wstring list_title_;
    ColumnAlignment alignment_;
    bool using_header_width_;
};

} // namespace zelk
