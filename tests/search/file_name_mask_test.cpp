/*
 * Checks FileNameMask, which matches a file name against a mask read in turn as a substring, a
 * shell wildcard and a case-insensitive regular expression. Masks can also be combined with "|",
 * "&" and "!", but only when these are set off by blanks. The tests compare masks led by "*" with
 * PathMatchSpecW and pin down which texts are valid. They build negations a million deep and run
 * them through program_stack::run. They also show that a regular expression that fails counts as
 * no match, and that one const mask can be used from several threads at once.
 */
#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "search/file_name_mask.h"
#include "tests/search/program_stack.h"

namespace zelk {
namespace {

// One mask, one name and the expected result of matching them.
struct MaskCase {
    const wchar_t* mask;
    const wchar_t* name;
    bool match;
};

TEST(FileNameMask, MatchesBySubstringThenWildcardThenRegularExpression) {
    // For example, "123" matches "01234" as a substring, and "Ab" matches "aBc" because case is
    // ignored.
    const MaskCase cases[] = {
        {L"", L"1", true},
        {L"123", L"01234", true},
        {L"123", L"1", false},
        {L"Ab", L"aBc", true},
        {L"Ab$$", L"aB$$c", true},
        {L"*.txt", L"1.txt", true},
        {L"t?t", L"txt", true},
        {L"t?t", L"tt", true},            // not a wildcard match, but "t?t" as a regex finds "tt"
        {L"a*.doc", L"xdoc.txt", true},    // the same: the regex finds "xdoc"
        {L"txt*", L"tt", false},
        {L"*.tXt", L"2.TXt", true},
        {L"\\", L"1.txt", false},
        {L"t[xyz]t", L"txt", true},
        {L"^txt$", L"TxT", true},
        {L"^txt$", L"TxTx", false},
        {L"a;b", L"b", true},             // the wildcard matcher reads ";" as a list of masks
        {L"*.*", L"noext", true},
        {L"^\u00c9t\u00e9$", L"\u00e9T\u00c9", true},  // case-insensitive beyond ASCII
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mask " << testing::PrintToString(std::wstring(c.mask)) << " name "
                                        << testing::PrintToString(std::wstring(c.name)));
        // SCOPED_TRACE names the mask and the name in any failure, since many cases share this one
        // EXPECT.
        EXPECT_EQ(FileNameMask(c.mask).match(std::wstring_view(c.name)), c.match);
    }
}

TEST(FileNameMask, StarAndTailAgreesWithTheShellsWildcardMatcher) {
    // "*" first is no regular expression, and no name holds "*": the wildcard matcher alone
    // decides, and the shortcut for ASCII names must give its answers.
    const wchar_t* const masks[] = {L"*.doc", L"*.DoC", L"*", L"*.", L"*x", L"*.tar.gz", L"*.d\\oc", L"*.doc*",
                                    L"*.d?c", L"*.doc;*.txt", L"*\u00e9.doc", L"*[a].doc"};
    // The names include ";", "[", non-ASCII letters and names without a dot, so both the ASCII
    // shortcut and the path for other names are measured against the shell.
    const wchar_t* const names[] = {L"a.doc", L"A.DOC", L".doc", L"doc", L"a.doc.txt", L"a.docx", L"x.tar.gz",
                                    L"x;.doc", L"a.txt", L"\u00e9.doc", L"\u00c9.DOC", L"a.d\u00f6c", L"noext",
                                    L"a.", L"a[a].doc", L"x"};
    for (const wchar_t* mask : masks)
        for (const wchar_t* name : names) {
            SCOPED_TRACE(testing::Message() << "mask " << testing::PrintToString(std::wstring(mask)) << " name "
                                            << testing::PrintToString(std::wstring(name)));
            // PathMatchSpecW returns a BOOL, so it is compared with FALSE rather than used as a
            // bool.
            EXPECT_EQ(FileNameMask(mask).match(std::wstring_view(name)), ::PathMatchSpecW(name, mask) != FALSE);
        }
}

TEST(FileNameMask, OperatorsActOnlyAfterABlank) {
    struct Case {
        const wchar_t* mask;
        std::vector<const wchar_t*> matching;
        std::vector<const wchar_t*> not_matching;
    };
    // Without blanks the operators are literal text: "1&2" matches only the name "1&2", and "|"
    // inside "x[1|2]x" stays part of the regular expression.
    const Case cases[] = {
        {L"*.h | *.cpp", {L"1.h", L"1.cpp"}, {L"1.hpp"}},
        {L"h | cpp", {L"1.cpp", L"1.h"}, {L"1.txt"}},
        {L"x[1|2]x", {L"x1x", L"x2x"}, {L"x3x", L"x1", L"2x"}},
        {L"x[1|2]x | y[7|8]y", {L"x1x", L"y8y"}, {L"x1", L"8y"}},
        {L"!*.cpp", {L"1.h"}, {L"1.cpp"}},
        {L"1 & 2", {L"12"}, {L"1", L"2"}},
        {L"!1 & !2", {L"3"}, {L"12", L"1"}},
        {L"1&2", {L"1&2"}, {L"12"}},
        {L"!1 | !2", {L"1", L"3"}, {L"12"}},
        {L"! ! 1", {L"1"}, {L"2"}},
        {L"a | b & c", {L"ac", L"bc"}, {L"a", L"b", L"c"}},   // (a or b) and c
        {L"|", {L"anything"}, {}},                            // a lone "|" is an empty alternative
        {L"&", {L"a&b"}, {L"ab"}},                            // a lone "&" is a literal
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.mask)));
        const FileNameMask mask(c.mask);
        for (const auto* name : c.matching)
            EXPECT_TRUE(mask.match(std::wstring_view(name))) << testing::PrintToString(std::wstring(name));
        for (const auto* name : c.not_matching)
            EXPECT_FALSE(mask.match(std::wstring_view(name))) << testing::PrintToString(std::wstring(name));
    }
}

TEST(FileNameMask, ValidityDependsOnTheGrammarAlone) {
    struct Case {
        const wchar_t* text;
        bool valid;
    };
    const Case cases[] = {
        {L"", true},   {L"x", true},       {L"   ", false}, {L"x |", false},
        {L"a!b", false}, {L"! x", true},   {L"!", false},   {L"x | | y", false},
        {L"\\", true},   {L"(a|aa)*c", true}, {L"a | b & !c", true}, {L"x  ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        EXPECT_EQ(FileNameMask::is_valid(c.text), c.valid);
    }
    // A text that does not parse matches nothing, not even through its first operand.
    EXPECT_FALSE(FileNameMask(L"   ").match(std::wstring_view(L"a")));
    // Here "a" alone would match the name "a", so a false result shows that the whole text was
    // refused.
    EXPECT_FALSE(FileNameMask(L"a!b").match(std::wstring_view(L"a")));
}

// "!"s of any number parse, on a stack the size of the program's: never by recursion.
TEST(FileNameMask, NegationsOfAnyDepth) {
    struct Case {
        std::wstring text;
        bool valid;
        std::vector<const wchar_t*> matching;
        std::vector<const wchar_t*> not_matching;
    };
    // nots(3, L"", L"y") gives "!!!y", and with separator L" " it gives "! ! ! y".
    const auto nots = [](std::size_t count, const std::wstring& separator, const std::wstring& tail) {
        std::wstring text;
        for (std::size_t i = 0; i < count; ++i)
            text += L"!" + separator;
        return text + tail;
    };
    // An even count of "!" cancels out, so 100,000 of them match "x". 100,001 negate "x". The
    // fourth case reads as (not x) & (not y), so only "a" matches.
    const Case cases[] = {
        {nots(100'000, L"", L"x"), true, {L"x"}, {L"a"}},
        {nots(100'001, L"", L"x"), true, {L"a"}, {L"x"}},
        {nots(100'000, L" ", L"x | y"), true, {L"x", L"y"}, {L"a"}},
        {nots(1'000'001, L"", L"x & ") + nots(3, L"", L"y"), true, {L"a"}, {L"x", L"y"}},
        {nots(100'000, L"", L""), false, {}, {L"a"}},
        {nots(100'000, L"", L"x | "), false, {}, {L"x"}},
        {nots(100'000, L"", L"x!"), false, {}, {L"x"}},
    };
    // The cases run inside program_stack::run, so that a parser which recursed once per "!" would
    // run out of stack.
    program_stack::run([&] {
        for (const auto& c : cases) {
            // The last 8 characters tell the cases apart, because each text begins with a long run
            // of "!".
            SCOPED_TRACE(::testing::Message() << c.text.size() << " characters ending "
                                              << ::testing::PrintToString(c.text.substr(c.text.size() - 8)));
            EXPECT_EQ(FileNameMask::is_valid(c.text), c.valid);
            const FileNameMask mask(c.text);
            for (const auto* name : c.matching)
                EXPECT_TRUE(mask.match(std::wstring_view(name))) << ::testing::PrintToString(std::wstring(name));
            for (const auto* name : c.not_matching)
                EXPECT_FALSE(mask.match(std::wstring_view(name))) << ::testing::PrintToString(std::wstring(name));
        }
    });
}

TEST(FileNameMask, RegularExpressionEscapesKeepTheirCase) {
    // "\D" is a non-digit, not lower-cased into "\d".
    EXPECT_TRUE(FileNameMask(L"^\\D+$").match(std::wstring_view(L"abc")));
    EXPECT_FALSE(FileNameMask(L"^\\D+$").match(std::wstring_view(L"123")));
    EXPECT_TRUE(FileNameMask(L"^\\d+$").match(std::wstring_view(L"123")));
    // "\B" must stay a non-boundary assertion: between "a" and "b" there is no word boundary, so
    // "b" is found.
    EXPECT_TRUE(FileNameMask(L"\\Bb").match(std::wstring_view(L"ab")));
}

TEST(FileNameMask, RegularExpressionFailuresAreNoMatch) {
    // "(a|aa)*c" runs away on a long run of "a": the search raises a complexity error.
    const std::wstring name(255, L'a');
    // With 255 letters the regular-expression search gives up, and the mask reports no match
    // rather than propagating the error.
    EXPECT_FALSE(FileNameMask(L"(a|aa)*c").match(std::wstring_view(name)));
    // The failed alternative counts as false, and "a" then matches as a substring.
    EXPECT_TRUE(FileNameMask(L"(a|aa)*c | a").match(std::wstring_view(name)));
    EXPECT_FALSE(FileNameMask(L"[z").match(std::wstring_view(L"x")));
    // The failure counts as false before negation, so "!" turns it into a match.
    EXPECT_TRUE(FileNameMask(L"!(a|aa)*c").match(std::wstring_view(name)));
}

TEST(FileNameMask, ThreadsMatchingAtOnceAgreeWithOne) {
    const FileNameMask mask(L"*.cpp | !t?t & x");
    const std::vector<std::wstring> names = {L"a.cpp", L"txt", L"x", L"tx", L"y.h", L"xyz.cpp"};
    std::vector<bool> expected;
    // Expected answers come from one thread first, and the threads then check that they get the
    // same ones.
    for (const auto& n : names)
        expected.push_back(mask.match(std::wstring_view(n)));
    std::vector<std::thread> threads;
    // Each thread counts into its own slot, so no counter is written by two threads.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round)
                for (std::size_t i = 0; i < names.size(); ++i) {
                    if (mask.match(std::wstring_view(names[i])) != expected[i])
                        ++failures[t];
                    // is_valid is called at the same time as match, so parsing and matching run
                    // side by side.
                    if (!FileNameMask::is_valid(L"a | !b"))
                        ++failures[t];
                }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

} // namespace
} // namespace zelk
