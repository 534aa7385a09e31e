/*
 * Tests how directory-change records are read and dispatched, without a real watch. notify_buffer
 * lays records out in the FILE_NOTIFY_INFORMATION shape, and parse_notify_buffer must read them
 * back and stop at one that does not fit the delivered length. dispatch_notify_records turns
 * action codes into handler calls, pairing old and new rename names where they are adjacent.
 * join_watch_path builds the full paths those handlers receive.
 */
#include "filesystem/notify_buffer.h"

#include <windows.h>

#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zelk {
namespace {

using ::testing::ElementsAre;

// Records laid out as ReadDirectoryChangesW writes them: DWORD-aligned, chained by offsets.
std::vector<DWORD> notify_buffer(const std::vector<NotifyRecord>& records) {
    std::vector<unsigned char> bytes;
    std::size_t previous = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::size_t start = bytes.size();
        if (i > 0) {
            // A record's next-offset field is filled in only once the following record's start is
            // known. The last record therefore keeps 0, which ends the chain.
            const DWORD offset = static_cast<DWORD>(start - previous);
            std::memcpy(&bytes[previous], &offset, 4);
        }
        const DWORD action = records[i].action;
        const DWORD length = static_cast<DWORD>(records[i].name.size() * 2);
        const DWORD zero = 0;
        // Each record has a 12-byte fixed part (next offset, action, name length) followed by the
        // name bytes, with no terminator.
        bytes.resize(start + 12 + length);
        std::memcpy(&bytes[start], &zero, 4);
        std::memcpy(&bytes[start + 4], &action, 4);
        std::memcpy(&bytes[start + 8], &length, 4);
        std::memcpy(&bytes[start + 12], records[i].name.data(), length);
        // Records are padded to a 4-byte boundary. L"a.txt" takes 12 + 10 = 22 bytes, padded to
        // 24, so the next record starts at 24.
        bytes.resize((bytes.size() + 3) / 4 * 4);
        previous = start;
    }
    // The bytes are copied into DWORDs so that the buffer has the alignment a real delivery has.
    std::vector<DWORD> aligned(bytes.size() / 4);
    std::memcpy(aligned.data(), bytes.data(), bytes.size());
    return aligned;
}

TEST(NotifyBuffer, ParsesChainedRecordsAndStopsAtATruncatedOne) {
    const std::vector<NotifyRecord> records{{1, L"a.txt"}, {3, L"sub\\b"}, {2, L"c"}};
    const auto buffer = notify_buffer(records);
    // The three records take 24 + 24 + 16 = 64 bytes. The last one starts at 48, and its name L"c"
    // occupies bytes 60 and 61.
    const auto parsed = parse_notify_buffer(buffer.data(), buffer.size() * 4);
    ASSERT_EQ(parsed.size(), 3u);
    EXPECT_EQ(parsed[1].action, 3u);
    EXPECT_EQ(parsed[1].name, L"sub\\b");
    EXPECT_EQ(parsed[2].name, L"c");

    // The last record's name reaches past the bytes delivered.
    EXPECT_EQ(parse_notify_buffer(buffer.data(), buffer.size() * 4 - 4).size(), 2u);
    // Eight bytes cannot hold even the 12-byte fixed part of the first record.
    EXPECT_TRUE(parse_notify_buffer(buffer.data(), 8).empty());
}

TEST(NotifyBuffer, PairsRenamesAndReportsLoneOldNames) {
    std::vector<std::wstring> calls;
    PlatformWatcherHandlers handlers;
    handlers.created = [&](const std::wstring& n, const std::wstring& p) { calls.push_back(L"created " + n + L" " + p); };
    handlers.deleted = [&](const std::wstring& n, const std::wstring&) { calls.push_back(L"deleted " + n); };
    handlers.changed = [&](const std::wstring& n, const std::wstring&) { calls.push_back(L"changed " + n); };
    handlers.renamed = [&](const auto& old_name, const auto& old_path, const auto& new_name, const auto& new_path) {
        calls.push_back(L"renamed " + old_name.value_or(L"-") + L" " + old_path.value_or(L"-") + L" " +
                        new_name.value_or(L"-") + L" " + new_path.value_or(L"-"));
    };
    // The codes are the platform's file actions: 1 added, 2 removed, 3 modified, 4 old rename
    // name, 5 new rename name. Old b is directly followed by new c, so they pair. Old d is
    // followed by a modification, so it is reported alone. New f has no old name before it, and
    // old h ends the list.
    dispatch_notify_records({{1, L"a"}, {4, L"b"}, {5, L"c"}, {4, L"d"}, {3, L"e"}, {5, L"f"}, {2, L"g"}, {4, L"h"}},
                            L"C:\\", handlers);
    EXPECT_THAT(calls, ElementsAre(L"created a C:\\a", L"renamed b C:\\b c C:\\c", L"renamed d C:\\d - -",
                                   L"changed e", L"renamed - - f C:\\f", L"deleted g", L"renamed h C:\\h - -"));
}

TEST(NotifyBuffer, JoinsPathsWithoutDoublingTheRootSeparator) {
    // The root already ends in a separator, so none is added. A path without one gets exactly one.
    EXPECT_EQ(join_watch_path(L"C:\\", L"a"), L"C:\\a");
    EXPECT_EQ(join_watch_path(L"C:\\dir", L"a\\b"), L"C:\\dir\\a\\b");
}

} // namespace
} // namespace zelk
