/*
 * Checks that FileAttributesNames, built from a UIStrings table, pairs attribute bits with display
 * names in one fixed table order. It also checks that names are looked up without regard to case
 * and that the set bits of a FileAttributes value are joined into a comma-separated list in that
 * same order. Each test builds its own strings and names, so no state is shared between them.
 */
#include "filesystem/file_attributes_names.h"

#include <gtest/gtest.h>

#include "core/ui_strings.h"
#include "tests/support/contract_recorder.h"

namespace zelk {
namespace {

TEST(FileAttributesNames, TableOrderFromTheStringTable) {
    const UIStrings strings;
    const FileAttributesNames names(strings);
    // The order is the table's, not ascending bit value: 0x80 comes first and 0x20 comes last.
    const std::vector<std::pair<std::uint32_t, std::wstring>> expected{
        {0x80, L"Normal"},      {0x10, L"Directory"}, {0x40, L"Device"},          {0x800, L"Compressed"},
        {0x4000, L"Encrypted"}, {0x2, L"Hidden"},     {0x1000, L"Offline"},       {0x1, L"Read-only"},
        {0x400, L"Reparse point"}, {0x200, L"Sparse"}, {0x4, L"System"},          {0x100, L"Temporary"},
        {0x10000, L"Virtual"},  {0x2000, L"Not content indexed"},                 {0x20, L"Archive"},
    };
    EXPECT_EQ(names.pairs(), expected);
}

TEST(FileAttributesNames, LooksUpNamesWithoutRegardToCase) {
    const UIStrings strings;
    const FileAttributesNames names(strings);
    EXPECT_TRUE(names.is_valid(L"read-ONLY"));
    // Case is ignored, but the spelling must match exactly, hyphen and blanks included.
    EXPECT_EQ(names.attribute(L"read-ONLY"), 0x1u);
    EXPECT_EQ(names.attribute(L"not content indexed"), 0x2000u);
    EXPECT_FALSE(names.is_valid(L"Readonly"));
    EXPECT_FALSE(names.is_valid(L""));

    testing::ContractRecorder recorder;
    // An unknown name returns 0 and reports one contract violation instead of throwing. The
    // recorder is created just before, so it sees only this call.
    EXPECT_EQ(names.attribute(L"Readonly"), 0u);
    EXPECT_EQ(recorder.count(), 1u);
}

TEST(FileAttributesNames, ListsSetBitsInTableOrder) {
    const UIStrings strings;
    const FileAttributesNames names(strings);
    // The bits 0x1|0x2|0x10|0x20 come out in table order, Directory before Hidden before Read-only
    // before Archive, not in bit order.
    EXPECT_EQ(names.names_list(FileAttributes(0x1 | 0x2 | 0x10 | 0x20)), L"Directory, Hidden, Read-only, Archive");
    // A default FileAttributes holds 0x80, which lists as "Normal", while zero has no set bits and
    // lists as an empty string.
    EXPECT_EQ(names.names_list(FileAttributes()), L"Normal");
    EXPECT_EQ(names.names_list(FileAttributes(0)), L"");
}

} // namespace
} // namespace zelk
