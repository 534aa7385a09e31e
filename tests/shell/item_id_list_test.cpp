/*
 * Tests ItemIdList, the owning wrapper of shell item id lists, together with the helpers that
 * convert between paths, shell paths, folder lists and CIDA blocks. Every fixture runs inside
 * ComTest. Helper failures are checked by the numeric code of the ShellException they throw, taken
 * through shell_code, and contract failures through a ContractRecorder. parse_cida reads a built
 * CIDA block back to check its layout and the paths it names.
 */
#include "shell/item_id_list.h"
#include "shell/shell_id_list.h"

#include "core/absolute_path.h"
#include "core/shell_exception.h"
#include "core/system_error.h"
#include "tests/shell/shell_test_support.h"
#include "tests/support/contract_recorder.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace zelk {
namespace {

using testing::ComTest;
using testing::ContractRecorder;
using testing::TempDirectory;

// Returns the code of a ShellException thrown by action, or -1 when action returns normally; any
// other exception passes through.
int shell_code(const std::function<void()>& action) {
    try {
        action();
    } catch (const ShellException& e) {
        return static_cast<int>(e.get_code());
    }
    return -1;
}

// Counts the components below the root, 0 for a root itself; for C:\x\a\b the relative path x\a\b
// gives 3.
unsigned components(const AbsolutePath& path) {
    return path.is_root() ? 0 : static_cast<unsigned>(path.get_relative_path(path.get_root()).split().size());
}

class ItemIdListTest : public ComTest {};

// The desktop's count of 1 is the terminator alone; removing its last id fails a contract and
// leaves the count at 1.
TEST_F(ItemIdListTest, DesktopIsTheTerminatorAlone) {
    const ItemIdList desktop = get_folder_location(CSIDL_DESKTOP);
    ASSERT_FALSE(desktop.empty());
    EXPECT_EQ(desktop.count(), 1u);
    EXPECT_EQ(pidl_to_shell_path(desktop), L"");
    EXPECT_NE(absolute_pidl_to_shell_folder(desktop), nullptr);

    ContractRecorder recorder;
    ItemIdList copy = desktop;
    copy.remove_last_id();
    EXPECT_EQ(recorder.count(), 1u);
    EXPECT_EQ(copy.count(), 1u);
}

TEST_F(ItemIdListTest, CountFollowsTheDepthAndRemoveLastIdWalksUp) {
    TempDirectory temp;
    const AbsolutePath leaf = temp.make_directory(L"a");
    const AbsolutePath deeper = temp.make_directory(L"a\\b");

    // The computer, the drive, then one item per component, then the terminator.
    EXPECT_EQ(directory_to_shell_object(AbsolutePath(L"C:\\")).count(), 3u);
    // Each remove_last_id lowers the count by one and makes the list name the parent directory.
    ItemIdList list = directory_to_shell_object(deeper);
    const unsigned expected = components(deeper) + 3;
    ASSERT_EQ(list.count(), expected);

    list.remove_last_id();
    EXPECT_EQ(list.count(), expected - 1);
    EXPECT_EQ(pidl_to_path(list), leaf);
    list.remove_last_id();
    EXPECT_EQ(list.count(), expected - 2);
    EXPECT_EQ(pidl_to_path(list), temp.path());
}

// Empty lists compare equal to each other; a copy gets its own buffer (a different pointer) yet
// compares equal.
TEST_F(ItemIdListTest, CopiesOwnTheirOwnMemoryAndCompareByTheShell) {
    TempDirectory temp;
    const ItemIdList empty;
    const ItemIdList empty_copy = empty;
    EXPECT_TRUE(empty_copy.empty());
    EXPECT_TRUE(empty == empty_copy);

    ItemIdList original = directory_to_shell_object(temp.path());
    EXPECT_TRUE(original != empty);
    EXPECT_TRUE(empty != original);

    ItemIdList copy = original;
    EXPECT_NE(copy.get(), original.get());
    EXPECT_TRUE(copy == original);

    // Changing the copy leaves the original whole; both are freed once.
    copy.remove_last_id();
    EXPECT_TRUE(copy != original);
    EXPECT_EQ(pidl_to_path(original), temp.path());

    ItemIdList assigned;
    assigned = original;
    // Self-assignment must keep the value; after the move the source is empty.
    assigned = assigned;
    EXPECT_TRUE(assigned == original);
    ItemIdList moved = std::move(assigned);
    EXPECT_TRUE(assigned.empty());
    EXPECT_TRUE(moved == original);
}

// Each of the three calls on an empty list records one contract failure and returns a neutral
// value: 0, null, an empty string.
TEST_F(ItemIdListTest, EmptyListsFailTheirContracts) {
    ContractRecorder recorder;
    const ItemIdList empty;
    EXPECT_EQ(empty.count(), 0u);
    EXPECT_EQ(empty.get(), nullptr);
    EXPECT_EQ(pidl_to_shell_path(empty), L"");
    EXPECT_EQ(recorder.count(), 3u);
}

struct ParsedCida {
    std::uint32_t count = 0;
    std::vector<std::uint32_t> offsets;
    std::vector<std::wstring> paths;  // of the parent combined with each child
    std::wstring parent_path;
    std::size_t expected_length = 0;
};

// Reads a block back the way a drop target does.
ParsedCida parse_cida(const std::vector<std::uint8_t>& block) {
    ParsedCida parsed;
    std::memcpy(&parsed.count, block.data(), 4);
    for (std::uint32_t i = 0; i <= parsed.count; ++i) {
        std::uint32_t offset = 0;
        std::memcpy(&offset, block.data() + 4 + 4 * i, 4);
        parsed.offsets.push_back(offset);
    }
    auto list_at = [&](std::uint32_t offset) { return reinterpret_cast<LPCITEMIDLIST>(block.data() + offset); };
    LPCITEMIDLIST parent = list_at(parsed.offsets[0]);
    wchar_t buffer[MAX_PATH] = {};
    if (SHGetPathFromIDListW(parent, buffer))
        parsed.parent_path = buffer;
    // The header holds 4 bytes of count plus 4 for each of count + 1 offsets: count 2 gives 16,
    // which is where a packed block's parent list starts.
    parsed.expected_length = 4 * (parsed.count + 2);
    for (std::uint32_t i = 0; i <= parsed.count; ++i) {
        const UINT size = ILGetSize(list_at(parsed.offsets[i]));
        if (i < parsed.count) {
            EXPECT_EQ(parsed.offsets[i + 1], parsed.offsets[i] + size) << "lists are packed without gaps";
        }
        parsed.expected_length += size;
    }
    for (std::uint32_t i = 1; i <= parsed.count; ++i) {
        ItemIdList joined(ILCombine(parent, list_at(parsed.offsets[i])));
        std::wstring path;
        if (SHGetPathFromIDListW(joined.get(), buffer))
            path = buffer;
        parsed.paths.push_back(path);
    }
    return parsed;
}

TEST_F(ItemIdListTest, CidaOfFilesParsesBackIntoTheSamePaths) {
    TempDirectory temp;
    const AbsolutePath second = temp.make_file(L"second.txt");
    const AbsolutePath first = temp.make_file(L"first.txt");

    // The order is second, then first, to show that the block keeps the order it was given.
    const std::vector<std::uint8_t> block = create_cida({second, first});
    const ParsedCida parsed = parse_cida(block);
    EXPECT_EQ(parsed.count, 2u);
    ASSERT_EQ(parsed.offsets.size(), 3u);
    EXPECT_EQ(parsed.offsets[0], 16u);
    EXPECT_EQ(block.size(), parsed.expected_length);
    EXPECT_EQ(parsed.parent_path, temp.path().get_path());
    EXPECT_EQ(parsed.paths, (std::vector<std::wstring>{second.get_path(), first.get_path()}));
}

TEST_F(ItemIdListTest, CidaOfARootHasTheComputerAsParent) {
    const std::vector<std::uint8_t> block = create_cida({AbsolutePath(L"C:\\")});
    const ParsedCida parsed = parse_cida(block);
    EXPECT_EQ(parsed.count, 1u);
    // For one item the header is 4 × (1 + 2) = 12 bytes.
    EXPECT_EQ(parsed.offsets[0], 12u);
    EXPECT_EQ(block.size(), parsed.expected_length);
    EXPECT_EQ(parsed.parent_path, L"") << "the computer folder has no file-system path";
    ASSERT_EQ(parsed.paths.size(), 1u);
    EXPECT_TRUE(lstrcmpiW(parsed.paths[0].c_str(), L"C:\\") == 0) << parsed.paths[0];

    const ItemIdList computer = get_folder_location(CSIDL_DRIVES);
    const FileObjects objects = files_to_shell_objects({AbsolutePath(L"C:\\")});
    // For a root, the parent is the computer folder.
    EXPECT_TRUE(objects.parent == computer);
    EXPECT_EQ(objects.files.size(), 1u);
}

TEST_F(ItemIdListTest, FilesThatCannotBeResolvedRaiseTheirCodes) {
    TempDirectory temp;
    const AbsolutePath file = temp.make_file(L"file.txt");
    const AbsolutePath other = temp.make_directory(L"sub");
    const AbsolutePath elsewhere = temp.make_file(L"sub\\inner.txt");
    const AbsolutePath missing = temp.path().combine(FileName(L"missing.txt"));

    struct Case {
        const char* what;
        std::vector<AbsolutePath> paths;
        int code;
    };
    // Both functions must raise the same code for each case; a file and a directory in one parent
    // are accepted, as the last check shows.
    const Case cases[] = {
        {"files of two directories", {file, elsewhere}, 7},
        {"a root with another file", {AbsolutePath(L"C:\\"), file}, 5},
        {"a file with a root", {file, AbsolutePath(L"C:\\")}, 5},
        {"a missing file", {file, missing}, 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shell_code([&] { files_to_shell_objects(c.paths); }), c.code) << c.what;
        EXPECT_EQ(shell_code([&] { create_cida(c.paths); }), c.code) << c.what;
    }
    EXPECT_EQ(files_to_shell_objects({file, other}).files.size(), 2u);
}

TEST_F(ItemIdListTest, ChildrenAndFindingByExactName) {
    TempDirectory temp;
    temp.make_file(L"alpha");
    // The hidden file is still listed among the children.
    temp.make_file(L"Beta", "x", FILE_ATTRIBUTE_HIDDEN);
    temp.make_directory(L"gamma");
    const ItemIdList folder = directory_to_shell_object(temp.path());

    std::vector<std::wstring> paths;
    for (const ItemIdList& child : absolute_pidl_subitems(folder))
        if (std::optional<AbsolutePath> path = pidl_to_path(child))
            paths.push_back(path->get_path());
    std::sort(paths.begin(), paths.end());
    const std::wstring base = temp.path().get_path() + L"\\";
    EXPECT_EQ(paths, (std::vector<std::wstring>{base + L"Beta", base + L"alpha", base + L"gamma"}));

    const std::optional<ItemIdList> beta = find_shell_item(folder, L"Beta");
    ASSERT_TRUE(beta.has_value());
    EXPECT_EQ(pidl_to_path(*beta), temp.path().combine(FileName(L"Beta")));
    EXPECT_FALSE(find_shell_item(folder, L"beta").has_value()) << "names match with case";
    EXPECT_FALSE(find_shell_item(folder, L"delta").has_value());
}

TEST_F(ItemIdListTest, ShellPathRoundTrip) {
    TempDirectory temp;
    const AbsolutePath directory = temp.make_directory(L"round trip");
    const ItemIdList list = directory_to_shell_object(directory);

    const std::wstring shell_path = pidl_to_shell_path(list);
    ASSERT_FALSE(shell_path.empty());
    // 11 is the length of "\round trip"; the shell path has no doubled separator and parses back
    // to an equal list.
    EXPECT_EQ(shell_path.substr(shell_path.size() - 11), L"\\round trip");
    EXPECT_EQ(shell_path.find(L"\\\\"), std::wstring::npos);

    const ItemIdList resolved = shell_path_to_pidl(shell_path);
    EXPECT_TRUE(resolved == list);
    EXPECT_EQ(pidl_to_path(resolved), directory);
}

TEST_F(ItemIdListTest, ShellPathsThatDoNotResolveRaise14) {
    TempDirectory temp;
    const std::wstring parent_path = pidl_to_shell_path(directory_to_shell_object(temp.path()));
    const size_t cut = parent_path.rfind(L'\\');
    ASSERT_NE(cut, std::wstring::npos);
    // Doubles the separator before the last component; that text, a trailing separator, a lone
    // separator and an unknown name all raise 14.
    const std::wstring doubled = parent_path.substr(0, cut) + L"\\\\" + parent_path.substr(cut + 1);

    for (const std::wstring& text : {std::wstring(L"no such child of the desktop 7f3a"), std::wstring(L"\\"), doubled,
                                     parent_path + L"\\"})
        EXPECT_EQ(shell_code([&] { shell_path_to_pidl(text); }), 14) << std::string(text.begin(), text.end());
}

TEST_F(ItemIdListTest, VirtualFoldersHaveNoPath) {
    const ItemIdList computer = get_folder_location(CSIDL_DRIVES);
    EXPECT_FALSE(pidl_to_path(computer).has_value());
    // The computer folder has no file-system path: pidl_to_path gives an empty optional, and
    // get_absolute_path_from_pidl raises 16.
    EXPECT_EQ(shell_code([&] { get_absolute_path_from_pidl(computer.get()); }), 16);

    TempDirectory temp;
    const ItemIdList list = directory_to_shell_object(temp.path());
    EXPECT_EQ(get_absolute_path_from_pidl(list.get()), temp.path());
}

TEST_F(ItemIdListTest, FailedSystemCallsCarryTheirHresult) {
    try {
        get_folder_location(0x7E);  // no such special folder
        FAIL() << "no exception";
    } catch (const SystemError& e) {
        // The SystemError must carry a nonzero code from the failed call.
        EXPECT_NE(e.error_code(), 0u);
    }
}

} // namespace
} // namespace zelk
