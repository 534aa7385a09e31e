/*
 * Table-driven tests for the path types FileName, RelativePath, AbsolutePath, ServerName and
 * AbsoluteServerPath. They fix which texts each type accepts, how a path splits into FileName
 * components and joins back with single backslashes, and that equality and ordering ignore case
 * while the stored text keeps it. Later tests build on earlier types: AbsolutePath combines with
 * RelativePath and FileName, and AbsoluteServerPath holds either an AbsolutePath or a ServerName.
 * The last tests feed invalid input under a ContractRecorder to see which reports each misuse
 * raises and what neutral value comes back, and one death test checks a misuse that ends the
 * process.
 */
#include "core/absolute_path.h"
#include "core/absolute_server_path.h"
#include "core/file_name.h"
#include "core/relative_path.h"
#include "core/server_name.h"

#include <windows.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/format.hpp>
#include <gtest/gtest.h>

#include "core/assertion_report.h"
#include "tests/support/contract_recorder.h"

namespace zelk {
namespace {

// These match the messages the contract tests expect, so the recorded report lists compare as
// plain strings.
const std::string precondition_failed = "[Zelk] Precondition failed. Program terminated.";
const std::string postcondition_failed = "[Zelk] Postcondition failed. Program terminated.";
const std::string check_failed = "[Zelk] Check failed. Program terminated.";

// Turns split() output into strings so gtest can compare and print whole component lists.
std::vector<std::wstring> names(const std::vector<FileName>& components) {
    std::vector<std::wstring> out;
    for (const auto& c : components)
        out.push_back(c.get_name());
    return out;
}

// Renders a value through its wide operator<<, to check that stream output matches get_path or
// get_name.
template <typename T>
std::wstring printed(const T& value) {
    std::wostringstream out;
    out << value;
    return out.str();
}

// The valid list shows no length limit at 300 characters, no reserved device names, and that
// leading, trailing and repeated dots or blanks, DEL and non-ASCII letters all pass.
TEST(FileName, ValidityFollowsTheForbiddenCharacters) {
    const std::wstring valid[] = {L"a",   L"...",      L"name.", L" name ", L"a b.txt", L".profile", L"\u00E4\u4E2D",
                                  L"CON", L"x\u007F", std::wstring(300, L'n')};
    for (const auto& text : valid) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(FileName::is_valid(text));
    }
    // Among texts without forbidden characters only the empty text, "." and ".." are refused;
    // "..." passes.
    for (const wchar_t* text : {L"", L".", L".."}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(FileName::is_valid(text));
    }
    // Every one of the 41 forbidden characters, alone and inside a name.
    std::wstring forbidden = L"\"<>|:*?\\/";
    // Appending the 32 control characters 0 to 31, NUL included, to the nine punctuation marks
    // gives the 41.
    for (wchar_t c = 0; c < 32; ++c)
        forbidden += c;
    ASSERT_EQ(forbidden.size(), 41u);
    for (const wchar_t c : forbidden) {
        SCOPED_TRACE(static_cast<int>(c));
        EXPECT_FALSE(FileName::is_valid(std::wstring(1, c)));
        EXPECT_FALSE(FileName::is_valid(std::wstring(L"a") + c + L"b"));
    }
}

// The extension is what follows the last dot, so ".profile" is all extension with an empty rest, a
// trailing dot gives an empty extension, and "..." loses only its last dot.
TEST(FileName, ExtensionAndNameWithoutExtension) {
    struct Case {
        const wchar_t* name;
        const wchar_t* extension;
        const wchar_t* without_extension;
    };
    const Case cases[] = {
        {L"a.txt", L"txt", L"a"},
        {L"archive.tar.gz", L"gz", L"archive.tar"},
        {L".profile", L"profile", L""},
        {L"name.", L"", L"name"},
        {L"name", L"", L"name"},
        {L"...", L"", L".."},
        {L"A.TXT", L"TXT", L"A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FileName name(c.name);
        EXPECT_EQ(name.get_name(), c.name);
        EXPECT_EQ(name.get_extension(), c.extension);
        EXPECT_EQ(name.get_name_without_extension(), c.without_extension);
    }
}

// Equality folds case, non-ASCII letters such as Ä included, but a trailing blank still makes
// names differ; get_name and stream output keep the spelling given.
TEST(FileName, ComparesCaseInsensitivelyAndKeepsItsCase) {
    EXPECT_EQ(FileName(L"ReadMe.TXT"), FileName(L"readme.txt"));
    EXPECT_NE(FileName(L"readme.txt"), FileName(L"readme.txt "));
    EXPECT_EQ(FileName(L"\u00C4rger"), FileName(L"\u00E4RGER"));
    EXPECT_EQ(FileName(L"ReadMe.TXT").get_name(), L"ReadMe.TXT");
    EXPECT_EQ(printed(FileName(L"ReadMe.TXT")), L"ReadMe.TXT");

    // CompareFileName is a case-insensitive less-than: "A" and "a" are equivalent, and "ab" sorts
    // before "AB_" as its prefix, so a map keyed by FileName finds "FILE" under "File".
    const CompareFileName less;
    EXPECT_TRUE(less(FileName(L"a"), FileName(L"B")));
    EXPECT_FALSE(less(FileName(L"B"), FileName(L"a")));
    EXPECT_FALSE(less(FileName(L"A"), FileName(L"a")));
    EXPECT_TRUE(less(FileName(L"ab"), FileName(L"AB_")));
    std::map<FileName, int, CompareFileName> by_name;
    by_name.emplace(FileName(L"File"), 1);
    EXPECT_EQ(by_name.count(FileName(L"FILE")), 1u);
}

// The address checks show that copies and assignments, self-assignment included, point at one
// shared text rather than each holding its own.
TEST(FileName, CopiesShareOneTextThatOutlivesTheOriginal) {
    std::optional<FileName> original(FileName(L"Shared Name.txt"));
    FileName copy = *original;
    FileName assigned(L"other");
    assigned = copy;
    const FileName& same = assigned;
    assigned = same;
    EXPECT_EQ(&copy.get_name(), &original->get_name());
    EXPECT_EQ(&assigned.get_name(), &original->get_name());

    // Copies made and dropped on several threads at once.
    std::vector<std::thread> threads;
    // Four threads each copy and assign 20000 times at once, so the shared text is taken and
    // released concurrently and must still be intact afterwards.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&copy] {
            for (int i = 0; i < 20000; ++i) {
                FileName local = copy;
                FileName other(L"x");
                other = local;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    // Dropping the original must not free the text the copies still hold; moving leaves the source
    // with an empty name that can be assigned again.
    original.reset();
    EXPECT_EQ(copy.get_name(), L"Shared Name.txt");
    const FileName moved = std::move(copy);
    EXPECT_EQ(moved.get_name(), L"Shared Name.txt");
    EXPECT_EQ(assigned.get_name(), L"Shared Name.txt");
    EXPECT_TRUE(copy.get_name().empty());
    copy = moved;
    EXPECT_EQ(copy, FileName(L"shared name.TXT"));
}

// Under Turkish casing rules "I" lowers to a dotless i, so these equalities hold only if
// comparison ignores the thread locale; the old locale is set back afterwards.
TEST(FileName, TurkishUserLocaleDoesNotChangeEquality) {
    const LCID before = ::GetThreadLocale();
    ::SetThreadLocale(MAKELCID(MAKELANGID(LANG_TURKISH, SUBLANG_TURKISH_TURKEY), SORT_DEFAULT));
    EXPECT_EQ(FileName(L"FILE.TXT"), FileName(L"file.txt"));
    EXPECT_EQ(AbsolutePath(L"C:\\WINDOWS\\SYSTEM"), AbsolutePath(L"c:\\windows\\system"));
    ::SetThreadLocale(before);
}

// A valid relative path is one or more valid file names joined by single backslashes: no leading
// or trailing separator, no empty, "." or ".." component, no forward slash and no colon.
TEST(RelativePath, ValidityAndComponents) {
    struct Case {
        const wchar_t* text;
        std::vector<std::wstring> components; // empty: invalid
    };
    const Case cases[] = {
        {L"a", {L"a"}},
        {L"a\\b", {L"a", L"b"}},
        {L"Dir\\sub dir\\file.txt", {L"Dir", L"sub dir", L"file.txt"}},
        {L"...\\a.", {L"...", L"a."}},
        {L"", {}},
        {L"\\a", {}},
        {L"a\\", {}},
        {L"a\\\\b", {}},
        {L"\\", {}},
        {L"a/b", {}},
        {L"a\\.\\b", {}},
        {L"a\\..\\b", {}},
        {L"a\\b:c", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RelativePath::is_valid(c.text), !c.components.empty());
        if (c.components.empty())
            continue;
        const RelativePath path(c.text);
        // split gives the components in order, while get_path and stream output return the text
        // unchanged.
        EXPECT_EQ(names(path.split()), c.components);
        EXPECT_EQ(path.get_path(), c.text);
        EXPECT_EQ(printed(path), c.text);
    }
}

// Building from components joins them with one backslash; combine appends a whole relative path or
// one file name into a new path; equality ignores case but needs the same components.
TEST(RelativePath, BuildCombineAndCompare) {
    const RelativePath ab({FileName(L"a"), FileName(L"b")});
    EXPECT_EQ(ab.get_path(), L"a\\b");
    EXPECT_EQ(RelativePath(FileName(L"x")).get_path(), L"x");
    EXPECT_EQ(ab.combine(RelativePath(L"c\\d")).get_path(), L"a\\b\\c\\d");
    EXPECT_EQ(ab.combine(FileName(L"c")).get_path(), L"a\\b\\c");
    EXPECT_EQ(ab.get_path(), L"a\\b"); // combine leaves the original alone
    EXPECT_EQ(RelativePath(L"A\\B"), ab);
    EXPECT_NE(RelativePath(L"a\\b\\c"), ab);
}

// is_parent asks for a proper ancestor made of whole leading components, compared without case, so
// "a" is no ancestor of "ab\c" and no path is its own parent; get_relative_path then gives what
// lies below, e.g. "a\b\c" below "A\B" is "c".
TEST(RelativePath, IsParentAndRelativePathBelowAnAncestor) {
    struct Case {
        const wchar_t* path;
        const wchar_t* ancestor;
        bool is_parent;
        const wchar_t* below; // when is_parent
    };
    const Case cases[] = {
        {L"a\\b\\c", L"a", true, L"b\\c"},
        {L"a\\b\\c", L"A\\B", true, L"c"},
        {L"a\\b", L"a\\b", false, nullptr},
        {L"a", L"a\\b", false, nullptr},
        {L"ab\\c", L"a", false, nullptr},
        {L"a\\b", L"b", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::wstring(c.path) + L" / " + c.ancestor);
        const RelativePath path(c.path);
        const RelativePath ancestor(c.ancestor);
        EXPECT_EQ(path.is_parent(ancestor), c.is_parent);
        if (c.is_parent) {
            EXPECT_EQ(path.get_relative_path(ancestor).get_path(), c.below);
        }
    }
}

// A disk path is a drive letter, a colon and a backslash, then optional components; a network path
// is two backslashes, a server and a share, then optional components. Trailing or doubled
// separators, dot components, forward slashes, a "\\?\" prefix and forbidden characters are all
// refused, and so are a digit or "ä" as the drive.
TEST(AbsolutePath, ValidAndInvalidTexts) {
    struct Case {
        const wchar_t* text;
        bool disk;
        bool unc;
    };
    const Case cases[] = {
        {L"c:\\", true, false},
        {L"C:\\Windows", true, false},
        {L"z:\\a\\b.txt", true, false},
        {L"\\\\server\\share", false, true},
        {L"\\\\server\\share\\dir\\file.txt", false, true},
        {L"c:", false, false},
        {L"c:dir", false, false},
        {L"c:/dir", false, false},
        {L"1:\\dir", false, false},
        {L"\u00E4:\\dir", false, false},
        {L"c:\\dir\\", false, false},
        {L"c:\\\\dir", false, false},
        {L"c:\\a\\\\b", false, false},
        {L"c:\\a\\.\\b", false, false},
        {L"c:\\a\\..\\b", false, false},
        {L"\\\\server", false, false},
        {L"\\\\server\\", false, false},
        {L"\\\\\\server\\share", false, false},
        {L"\\\\server\\share\\", false, false},
        {L"\\\\?\\c:\\dir", false, false},
        {L"c:\\a<b", false, false},
        {L"", false, false},
        {L"dir\\file", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // is_valid agrees with the union of the two forms in every case.
        EXPECT_EQ(AbsolutePath::is_valid_disk_path(c.text), c.disk);
        EXPECT_EQ(AbsolutePath::is_valid_unc_path(c.text), c.unc);
        EXPECT_EQ(AbsolutePath::is_valid(c.text), c.disk || c.unc);
    }
}

// Parsing keeps the text as given; a disk root is the drive with its colon and backslash, so
// "C:\Windows" gives "C:\", and a network root is "\\server\share". is_root holds only when a path
// equals its own root.
TEST(AbsolutePath, ParsesAndPrintsUnchanged) {
    struct Case {
        const wchar_t* text;
        const wchar_t* root;
        bool network;
        bool is_root;
    };
    const Case cases[] = {
        {L"c:\\", L"c:\\", false, true},
        {L"C:\\Windows", L"C:\\", false, false},
        {L"c:\\a\\b", L"c:\\", false, false},
        {L"\\\\server\\share", L"\\\\server\\share", true, true},
        {L"\\\\server\\share\\dir\\file.txt", L"\\\\server\\share", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const AbsolutePath path(c.text);
        EXPECT_EQ(path.get_path(), c.text);
        EXPECT_EQ(printed(path), c.text);
        EXPECT_EQ(path.get_root().get_path(), c.root);
        EXPECT_TRUE(path.get_root().is_root());
        EXPECT_EQ(path.is_network_path(), c.network);
        EXPECT_EQ(path.is_disk_path(), !c.network);
        EXPECT_EQ(path.is_root(), c.is_root);
    }
    // Equality ignores case but not the drive.
    EXPECT_EQ(AbsolutePath(L"C:\\Windows"), AbsolutePath(L"c:\\windows"));
    EXPECT_NE(AbsolutePath(L"c:\\windows"), AbsolutePath(L"d:\\windows"));
    // Paths enter formatted messages through their stream output.
    EXPECT_EQ((boost::wformat(L"%1% - %2%") % AbsolutePath(L"\\\\s\\sh") % RelativePath(L"a\\b")).str(),
              L"\\\\s\\sh - a\\b");
}

// get_directory drops the last component and keeps the root's backslash, so "c:\a" gives "c:\";
// combining directory and file name rebuilds the path.
TEST(AbsolutePath, DirectoryAndFileName) {
    struct Case {
        const wchar_t* path;
        const wchar_t* directory;
        const wchar_t* file_name;
    };
    const Case cases[] = {
        {L"c:\\a", L"c:\\", L"a"},
        {L"c:\\a\\b", L"c:\\a", L"b"},
        {L"c:\\a\\b\\c.txt", L"c:\\a\\b", L"c.txt"},
        {L"\\\\server\\share\\x", L"\\\\server\\share", L"x"},
        {L"\\\\server\\share\\x\\y", L"\\\\server\\share\\x", L"y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const AbsolutePath path(c.path);
        EXPECT_EQ(path.get_directory().get_path(), c.directory);
        EXPECT_EQ(path.get_file_name().get_name(), c.file_name);
        EXPECT_EQ(path.get_directory().combine(path.get_file_name()), path);
    }
}

// A root already ends in a separator, so a backslash is added only after a non-root base: "c:\"
// plus "a\b" gives "c:\a\b", "c:\x" plus the same gives "c:\x\a\b". The result has the base as
// ancestor, and get_relative_path undoes the combine.
TEST(AbsolutePath, CombineNeverDoublesTheSeparator) {
    struct Case {
        const wchar_t* base;
        const wchar_t* relative;
        const wchar_t* combined;
    };
    const Case cases[] = {
        {L"c:\\", L"a", L"c:\\a"},
        {L"c:\\", L"a\\b", L"c:\\a\\b"},
        {L"c:\\x", L"a\\b", L"c:\\x\\a\\b"},
        {L"\\\\server\\share", L"a", L"\\\\server\\share\\a"},
        {L"\\\\server\\share\\x", L"a\\b", L"\\\\server\\share\\x\\a\\b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.combined);
        const AbsolutePath base(c.base);
        const AbsolutePath combined = base.combine(RelativePath(c.relative));
        EXPECT_EQ(combined.get_path(), c.combined);
        EXPECT_TRUE(combined.is_parent(base));
        EXPECT_EQ(combined.get_relative_path(base).get_path(), c.relative);
        // The two-argument constructor gets only a root base here; a non-root base is a violation
        // tested further down.
        if (base.is_root()) {
            EXPECT_EQ(AbsolutePath(base, RelativePath(c.relative)).get_path(), c.combined);
        }
    }
    EXPECT_EQ(AbsolutePath(L"c:\\x").combine(FileName(L"y")).get_path(), L"c:\\x\\y");
}

// Ancestry goes by whole components without case, across drives and shares: "c:\ab" is not under
// "c:\a", "share2" is not under "share", and no path, root or share included, is its own parent.
TEST(AbsolutePath, IsParentAsksForAProperAncestor) {
    struct Case {
        const wchar_t* path;
        const wchar_t* ancestor;
        bool is_parent;
    };
    const Case cases[] = {
        {L"c:\\a\\b", L"c:\\a", true},
        {L"c:\\a\\b", L"C:\\", true},
        {L"c:\\a\\b", L"C:\\A", true},
        {L"c:\\a", L"c:\\a", false},
        {L"c:\\a", L"c:\\a\\b", false},
        {L"c:\\ab", L"c:\\a", false},
        {L"c:\\", L"c:\\", false},
        {L"c:\\", L"d:\\a", false},
        {L"d:\\a", L"c:\\", false},
        {L"\\\\server\\share\\a", L"\\\\SERVER\\SHARE", true},
        {L"c:\\\u00c4\\b", L"c:\\\u00e4", true},
        {L"c:\\a\\b\\c", L"c:\\a\\B", true},
        {L"c:\\a\\bc", L"c:\\a\\b", false},
        {L"\\\\server\\share\\a\\b", L"\\\\server\\share\\a", true},
        {L"\\\\server\\share2\\a", L"\\\\server\\share", false},
        {L"\\\\server\\share", L"\\\\server\\share", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::wstring(c.path) + L" / " + c.ancestor);
        EXPECT_EQ(AbsolutePath(c.path).is_parent(AbsolutePath(c.ancestor)), c.is_parent);
    }
}

// The part below the ancestor keeps the descendant's spelling while the ancestor matches without
// case, non-ASCII letters included.
TEST(AbsolutePath, RelativePathBelowAnAncestor) {
    EXPECT_EQ(AbsolutePath(L"c:\\a\\b\\c").get_relative_path(AbsolutePath(L"c:\\a")).get_path(), L"b\\c");
    EXPECT_EQ(AbsolutePath(L"c:\\a\\b").get_relative_path(AbsolutePath(L"c:\\")).get_path(), L"a\\b");
    EXPECT_EQ(AbsolutePath(L"\\\\s\\sh\\a\\b").get_relative_path(AbsolutePath(L"\\\\S\\SH\\A")).get_path(), L"b");
    EXPECT_EQ(AbsolutePath(L"c:\\\u00c4\\b\\c").get_relative_path(AbsolutePath(L"c:\\\u00e4")).get_path(), L"b\\c");
}

// For a network path the server part is the two backslashes and host, and the rest starts with the
// share, e.g. "\\server\share\x\y" gives "\\server" and "share\x\y".
TEST(AbsolutePath, ServerAndShareOfNetworkPaths) {
    struct Case {
        const wchar_t* path;
        const wchar_t* server;
        const wchar_t* from_server;
    };
    const Case cases[] = {
        {L"\\\\server\\share\\x\\y", L"\\\\server", L"share\\x\\y"},
        {L"\\\\server\\share", L"\\\\server", L"share"},
        {L"\\\\Host.Domain\\C$\\a", L"\\\\Host.Domain", L"C$\\a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const AbsolutePath path(c.path);
        EXPECT_EQ(path.get_server_name().get_name(), c.server);
        EXPECT_EQ(path.get_relative_path_from_server().get_path(), c.from_server);
        // Going back through the server gives the same path.
        EXPECT_EQ(AbsolutePath(path.get_server_name(), path.get_relative_path_from_server()).get_path(), c.path);
    }
    // A server plus a one-component relative path is a share root, and one more component gives a
    // path whose directory is that root.
    const AbsolutePath share(ServerName(L"\\\\server"), RelativePath(L"share"));
    EXPECT_EQ(share.get_path(), L"\\\\server\\share");
    EXPECT_TRUE(share.is_root());
    const AbsolutePath below(ServerName(L"\\\\server"), RelativePath(L"share\\x"));
    EXPECT_EQ(below.get_path(), L"\\\\server\\share\\x");
    EXPECT_FALSE(below.is_root());
    EXPECT_EQ(below.get_directory(), share);
}

TEST(AbsolutePath, OrderIsTheOrderOfTheTextAndAgreesWithEquality) {
    // A backslash (92) sorts after a blank and a hyphen, before an underscore and letters.
    const std::vector<std::wstring> sorted = {
        L"c:\\a", L"c:\\a b", L"c:\\a-b", L"c:\\A\\b", L"c:\\a_b", L"c:\\ab", L"d:\\",
    };
    std::vector<AbsolutePath> paths;
    // Filling from the reversed list forces the sort to move every element. "c:\A\b" landing
    // between "a-b" and "a_b" shows letters compare as lowercase: as uppercase, "AB" (66) would
    // sort before "a_b" (95).
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it)
        paths.emplace_back(*it);
    std::sort(paths.begin(), paths.end(), CompareAbsolutePath());
    std::vector<std::wstring> texts;
    for (const auto& p : paths)
        texts.push_back(p.get_path());
    EXPECT_EQ(texts, sorted);

    const CompareAbsolutePath less;
    const AbsolutePath pairs[][2] = {
        {AbsolutePath(L"C:\\Windows"), AbsolutePath(L"c:\\windows")},
        {AbsolutePath(L"c:\\a"), AbsolutePath(L"c:\\b")},
        {AbsolutePath(L"\\\\S\\x"), AbsolutePath(L"\\\\s\\X")},
        {AbsolutePath(L"c:\\a"), AbsolutePath(L"c:\\a\\b")},
    };
    for (const auto& p : pairs) {
        SCOPED_TRACE(p[0].get_path() + L" ? " + p[1].get_path());
        // Equality must agree with the comparator's equivalence for case-only differences,
        // distinct paths and a prefix, so sorted containers and == treat these pairs alike.
        EXPECT_EQ(p[0] == p[1], !less(p[0], p[1]) && !less(p[1], p[0]));
    }
}

// A server name is two backslashes and a non-empty host with no further separator; "." and "?"
// alone are refused and forward slashes do not count. Equality folds case while get_name keeps it.
TEST(ServerName, ValidityAndEquality) {
    for (const wchar_t* text : {L"\\\\server", L"\\\\10.0.0.1", L"\\\\a"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(ServerName::is_valid(text));
    }
    for (const wchar_t* text : {L"", L"\\\\", L"\\server", L"server", L"\\\\server\\share", L"\\\\server\\",
                                L"\\\\.", L"\\\\?", L"//server"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ServerName::is_valid(text));
    }
    EXPECT_EQ(ServerName(L"\\\\SERVER"), ServerName(L"\\\\server"));
    EXPECT_EQ(ServerName(L"\\\\SERVER").get_name(), L"\\\\SERVER");
    EXPECT_EQ(printed(ServerName(L"\\\\s")), L"\\\\s");
}

// A bare server text gives a ServerName at variant index 1; a valid absolute path, share included,
// gives an AbsolutePath at index 0; texts valid as neither are refused.
TEST(AbsoluteServerPath, HoldsAPathOrAServer) {
    struct Case {
        const wchar_t* text;
        bool valid;
        bool path;
    };
    const Case cases[] = {
        {L"\\\\server", true, false},   {L"\\\\server\\share", true, true}, {L"c:\\x", true, true},
        {L"c:\\", true, true},          {L"\\\\server\\", false, false},    {L"server", false, false},
        {L"\\\\server\\share\\", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AbsoluteServerPath::is_valid(c.text), c.valid);
        if (!c.valid)
            continue;
        const AbsoluteServerPath value(c.text);
        EXPECT_EQ(value.is_absolute_path(), c.path);
        EXPECT_EQ(value.is_server_name(), !c.path);
        EXPECT_EQ(printed(value), c.text);
        if (c.path) {
            EXPECT_EQ(value.get_absolute_path().get_path(), c.text);
        } else {
            EXPECT_EQ(value.get_server_name().get_name(), c.text);
        }
        EXPECT_EQ(value.get_variant().index(), c.path ? 0u : 1u);
    }

    // Equality compares the held alternative too, so a share differs from its server, while the
    // same server or path matches without case whichever constructor made it.
    EXPECT_NE(AbsoluteServerPath(L"\\\\server\\share"), AbsoluteServerPath(ServerName(L"\\\\server")));
    EXPECT_EQ(AbsoluteServerPath(L"\\\\SERVER"), AbsoluteServerPath(ServerName(L"\\\\server")));
    EXPECT_EQ(AbsoluteServerPath(AbsolutePath(L"C:\\A")), AbsoluteServerPath(L"c:\\a"));
    EXPECT_EQ(AbsoluteServerPath(AbsoluteServerPath::Variant(ServerName(L"\\\\s"))), AbsoluteServerPath(L"\\\\S"));
}

TEST(PathContracts, ValidInputReportsNothing) {
    // The test main fails any report; this exercises every checked path once.
    const AbsolutePath net(L"\\\\s\\sh\\a");
    // A network descendant, a component-list constructor and a root-plus-relative constructor are
    // the checked calls used here.
    EXPECT_EQ(net.get_relative_path(AbsolutePath(L"\\\\s\\sh")).get_path(), L"a");
    EXPECT_EQ(RelativePath(std::vector<FileName>{FileName(L"x")}).split().size(), 1u);
    EXPECT_EQ(AbsolutePath(AbsolutePath(L"c:\\"), RelativePath(L"a")).get_path(), L"c:\\a");
}

// With the recorder in scope each violation reports and the call returns. The file name of a root
// is empty, the directory of a root is the root itself, a path relative to a non-ancestor keeps
// all below its own root, and an invalid file or server name keeps its text. Where that fallback
// also fails a postcondition, further reports follow the precondition report in order.
TEST(PathContracts, ViolationsReportAndReturnANeutralValue) {
    testing::ContractRecorder recorder;
    const AbsolutePath root(L"c:\\");
    const AbsolutePath disk(L"c:\\a");

    struct Case {
        const char* what;
        std::function<std::wstring()> run;
        std::wstring result;
        std::vector<std::string> reports;
    };
    const Case cases[] = {
        {"file name of a root", [&] { return root.get_file_name().get_name(); }, L"", {precondition_failed}},
        {"directory of a root", [&] { return root.get_directory().get_path(); }, L"c:\\", {precondition_failed}},
        {"server of a disk path", [&] { return disk.get_server_name().get_name(); }, L"", {precondition_failed}},
        {"share of a disk path",
         [&] { return disk.get_relative_path_from_server().split().size() == 0 ? L"" : L"?"; },
         L"",
         {precondition_failed, postcondition_failed}},
        {"relative path to a non-ancestor",
         [&] { return disk.get_relative_path(AbsolutePath(L"d:\\")).get_path(); },
         L"a",
         {precondition_failed}},
        {"relative path of a root",
         [&] { return root.get_relative_path(root).split().empty() ? L"" : L"?"; },
         L"",
         {precondition_failed, postcondition_failed}},
        {"relative path to itself",
         [&] { return RelativePath(L"a\\b").get_relative_path(RelativePath(L"a\\b")).split().empty() ? L"" : L"?"; },
         L"",
         {precondition_failed, postcondition_failed}},
        {"invalid file name keeps its text", [] { return FileName(L"a/b").get_name(); }, L"a/b", {precondition_failed}},
        {"invalid server keeps its text", [] { return ServerName(L"server").get_name(); }, L"server",
         {precondition_failed}},
        {"empty relative path",
         [] { return RelativePath(L"").split().empty() ? L"" : L"?"; },
         L"",
         {precondition_failed, postcondition_failed, postcondition_failed}},
        {"empty component list",
         [] { return RelativePath(std::vector<FileName>{}).split().empty() ? L"" : L"?"; },
         L"",
         {precondition_failed, postcondition_failed, postcondition_failed}},
        {"too short disk path", [] { return AbsolutePath(L"c:").is_root() ? L"root" : L"?"; }, L"root",
         {precondition_failed, postcondition_failed}},
        {"bare server as a path", [] { return AbsolutePath(L"\\\\server").get_path(); }, L"\\\\server",
         {precondition_failed, check_failed}},
        {"root built from a non-root keeps every component",
         [&] { return AbsolutePath(disk, RelativePath(L"b")).get_path(); },
         L"c:\\a\\b",
         {precondition_failed}},
        {"invalid text for a server path",
         [] { return AbsoluteServerPath(L"server").get_server_name().get_name(); },
         L"server",
         {precondition_failed}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only messages added by this case are compared, so each case's reports are judged alone
        // while the recorder keeps them all.
        const size_t before = recorder.count();
        EXPECT_EQ(c.run(), c.result);
        const auto messages = recorder.messages();
        EXPECT_EQ(std::vector<std::string>(messages.begin() + static_cast<std::ptrdiff_t>(before), messages.end()),
                  c.reports);
    }
    // The report names the function that was called.
    const auto first = recorder.reports().front().detail;
    EXPECT_NE(first.find("absolute_path.cpp\nLine: "), std::string::npos) << first;
    EXPECT_NE(first.find("zelk::AbsolutePath::get_file_name() const"), std::string::npos) << first;
}

// The threadsafe style makes gtest re-run the test binary in a child process for the death test.
// Even with a recorder in scope, asking a server alternative for its path ends the child with
// unattended_report_exit_code instead of returning.
TEST(PathContractsDeathTest, WrongAlternativeOfAServerPathEndsTheProcess) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    const AbsoluteServerPath server(L"\\\\server");
    EXPECT_EXIT(
        {
            testing::ContractRecorder recorder;
            server.get_absolute_path();
        },
        ::testing::ExitedWithCode(static_cast<int>(unattended_report_exit_code)), "");
}

} // namespace
} // namespace zelk
