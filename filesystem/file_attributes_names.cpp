/*
 * Maps file attribute bits to their display names from UIStrings and back, through one table whose
 * order also orders names_list output. Lookups by name scan the table linearly and compare without
 * regard to case, so the first matching entry wins.
 */
#include "filesystem/file_attributes_names.h"

#include "core/contract.h"
#include "core/string_helper.h"
#include "core/ui_strings.h"

namespace zelk {

FileAttributesNames::FileAttributesNames(const UIStrings& strings)
    : pairs_{
          {0x80, strings.attribute_normal()},
          {0x10, strings.attribute_directory()},
          {0x40, strings.attribute_device()},
          {0x800, strings.attribute_compressed()},
          {0x4000, strings.attribute_encrypted()},
          {0x2, strings.attribute_hidden()},
          {0x1000, strings.attribute_offline()},
          {0x1, strings.attribute_read_only()},
          {0x400, strings.attribute_reparse_point()},
          {0x200, strings.attribute_sparse()},
          {0x4, strings.attribute_system()},
          {0x100, strings.attribute_temporary()},
          {0x10000, strings.attribute_virtual()},
          {0x2000, strings.attribute_not_content_indexed()},
          {0x20, strings.attribute_archive()},
      } {}

bool FileAttributesNames::is_valid(std::wstring_view name) const {
    for (const auto& [bit, text] : pairs_)
        if (lowercase_equal(text, name))
            return true;
    return false;
}

// An unknown name reaches the failed precondition, and the 0 after it is what a caller gets when
// that check does not stop execution.
std::uint32_t FileAttributesNames::attribute(std::wstring_view name) const {
    for (const auto& [bit, text] : pairs_)
        if (lowercase_equal(text, name))
            return bit;
    ZELK_PRECONDITION(false);
    return 0;
}

// Hidden and read-only set together give the hidden name, then ", ", then the read-only name,
// because the table lists hidden first; attributes with no listed bit give an empty string.
std::wstring FileAttributesNames::names_list(FileAttributes attributes) const {
    std::wstring list;
    for (const auto& [bit, text] : pairs_) {
        if ((attributes.value & bit) == 0)
            continue;
        if (!list.empty())
            list += L", ";
        list += text;
    }
    return list;
}

} // namespace zelk
