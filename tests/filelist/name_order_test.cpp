/*
 * Checks that the fast name comparisons, name_less and name_equal, give the same answers as
 * lowercase_less and lowercase_equal for every ordered pair drawn from a fixed list of names.
 */
#include <gtest/gtest.h>

#include "core/string_helper.h"
#include "filelist/name_order.h"

namespace zelk {
namespace {

// The fast comparisons must answer exactly as the system's lower-casing does.
TEST(NameOrder, AgreesWithTheInvariantLowerCasing) {
    // The names cover several cases: empty, ASCII punctuation, accented Latin in both cases,
    // Cyrillic, sharp s, dotted and dotless I, and a character outside the basic plane.
    const std::wstring names[] = {
        L"",           L"a",         L"A",          L"ab",        L"aB.txt",      L"a.txt",    L"a-b",
        L"a_b",        L"a b",       L"Z",          L"[",         L"`",           L"~",        L"\u00C4pfel",
        L"\u00E4pfel", L"apfel",     L"x\u00C4",    L"x\u00E4",   L"X\u00E4b",    L"\u0416",   L"\u0436",
        L"stra\u00DFe", L"STRASSE",  L"\u0130i",    L"I\u0131",   L"\U0001F600a", L"\U0001F600A", L"\u00FF",
    };
    for (const auto& a : names) {
        for (const auto& b : names) {
            SCOPED_TRACE(to_utf8(a) + " | " + to_utf8(b));
            EXPECT_EQ(name_less(a, b), lowercase_less(a, b));
            EXPECT_EQ(name_equal(a, b), lowercase_equal(a, b));
        }
    }
}

} // namespace
} // namespace zelk
