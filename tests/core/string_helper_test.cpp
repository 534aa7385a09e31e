/*
 * Tests the string helpers. The case-insensitive compare, equal, less and hash functions are
 * checked against lower_string, which is locale-independent. The file also covers quote, pad_left,
 * the narrowing and UTF-8 conversions, the double-NUL list builder, and system_error_text's
 * filling of message inserts.
 */
#include "core/string_helper.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "core/system_error.h"
#include "tests/support/contract_recorder.h"

namespace zelk {
namespace {

TEST(StringHelper, LowerCasingIsInvariantUnderEveryUserLocale) {
    const LCID before = ::GetThreadLocale();
    ::SetThreadLocale(MAKELCID(MAKELANGID(LANG_TURKISH, SUBLANG_TURKISH_TURKEY), SORT_DEFAULT));
    EXPECT_EQ(lower_string(L"FILE.TXT"), L"file.txt");
    EXPECT_TRUE(lowercase_equal(L"FILE", L"file"));
    ::SetThreadLocale(before);
    EXPECT_EQ(lower_string(L"\u00C4RGER \u0416"), L"\u00E4rger \u0436");
    EXPECT_EQ(lower_string(L""), L"");
}

TEST(StringHelper, LowercaseLessOrdersByCodeUnitsWithPrefixFirst) {
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        bool less;
    };
    // Order goes by lowered code units. So "Z" becomes 'z' and sorts after 'a', and a string sorts
    // before any longer string it is a prefix of.
    const Case cases[] = {
        {L"abc", L"ABD", true}, {L"ABD", L"abc", false}, {L"ab", L"AB", false},
        {L"ab", L"abc", true},  {L"Z", L"a", false},     {L"_", L"a", true}, // '_' (0x5F) < 'a'
        {L"", L"a", true},      {L"a", L"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::wstring(c.a) + L" < " + c.b);
        EXPECT_EQ(lowercase_less(c.a, c.b), c.less);
    }
}

// The comparisons skip the system call for ASCII: they must answer exactly as comparing
// the system's lower-cased texts does.
TEST(StringHelper, ComparisonsAgreeWithTheInvariantLowerCasing) {
    // The names mix ASCII with Latin, Cyrillic and Turkish letters, sharp s and a surrogate pair.
    // That covers both the ASCII shortcut and the system path, and pairs where they meet.
    const std::wstring names[] = {
        L"",           L"a",         L"A",          L"ab",        L"aB.txt",      L"a.txt",    L"a-b",
        L"a_b",        L"a b",       L"Z",          L"[",         L"`",           L"~",        L"\u00C4pfel",
        L"\u00E4pfel", L"apfel",     L"x\u00C4",    L"x\u00E4",   L"X\u00E4b",    L"\u0416",   L"\u0436",
        L"stra\u00DFe", L"STRASSE",  L"\u0130i",    L"I\u0131",   L"\U0001F600a", L"\U0001F600A", L"\u00FF",
    };
    for (const auto& a : names) {
        for (const auto& b : names) {
            SCOPED_TRACE(to_utf8(a) + " | " + to_utf8(b));
            EXPECT_EQ(lowercase_less(a, b), lower_string(a) < lower_string(b));
            EXPECT_EQ(lowercase_equal(a, b), lower_string(a) == lower_string(b));
            const int order = lowercase_compare(a, b);
            EXPECT_EQ(order < 0, lowercase_less(a, b));
            EXPECT_EQ(order == 0, lowercase_equal(a, b));
            EXPECT_EQ(order > 0, lowercase_less(b, a));
            // Equal strings must hash equally for hashed containers, but unequal ones may collide,
            // so only this direction is checked.
            if (lowercase_equal(a, b)) {
                EXPECT_EQ(lowercase_hash(a), lowercase_hash(b));
            }
        }
    }
}

TEST(StringHelper, QuotePadAndNarrow) {
    EXPECT_EQ(quote(L"C:\\a b"), L"\"C:\\a b\"");
    // Inner quotes are kept as they are, not escaped.
    EXPECT_EQ(quote(L"x\"y"), L"\"x\"y\"");
    EXPECT_EQ(pad_left(L"7", 3), L"  7");
    // pad_left only pads and never truncates a longer text.
    EXPECT_EQ(pad_left(L"1234", 3), L"1234");
    EXPECT_EQ(wstring_to_string(L"abc"), "abc");
    // A character with no narrow equivalent becomes '?'.
    EXPECT_EQ(wstring_to_string(L"a\u4E2Db"), "a?b");
    EXPECT_EQ(from_utf8(to_utf8(L"\u00E9\u4E2D\U0001F600")), L"\u00E9\u4E2D\U0001F600");
}

TEST(StringHelper, ZeroTerminatedListEndsWithTwoNuls) {
    const std::wstring block = zero_terminated({L"C:\\a", L"b"});
    // The explicit length is needed because the literal contains NULs, which would otherwise end
    // it early.
    EXPECT_EQ(block, std::wstring(L"C:\\a\0b\0\0", 8));

    testing::ContractRecorder recorder;
    // An empty list fails the precondition and yields an empty string.
    EXPECT_EQ(zero_terminated({}), L"");
    EXPECT_EQ(recorder.count(), 1u);
}

} // namespace
} // namespace zelk

namespace zelk {
namespace {

// "Bad EXE format for %1." under Wine, "%1 is not a valid Win32 application." on Windows.
TEST(SystemErrorText, InsertsAreFilledWithTheFileOrLeftOutNeverShownRaw) {
    // Without a file name, the % insert is removed rather than shown, and some text remains.
    const std::wstring bare = system_error_text(ERROR_BAD_EXE_FORMAT);
    EXPECT_EQ(bare.find(L'%'), std::wstring::npos) << to_utf8(bare);
    EXPECT_FALSE(bare.empty());
    const std::wstring named = system_error_text(ERROR_BAD_EXE_FORMAT, L"C:\\tools\\x.exe");
    EXPECT_NE(named.find(L"C:\\tools\\x.exe"), std::wstring::npos) << to_utf8(named);
    EXPECT_EQ(named.find(L'%'), std::wstring::npos);
    EXPECT_EQ(SystemError(ERROR_BAD_EXE_FORMAT).message(), bare);
}

} // namespace
} // namespace zelk
