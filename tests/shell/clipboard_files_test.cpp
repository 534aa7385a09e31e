/*
 * Tests how lists of files become OLE data objects and come back out. files_to_data_object adds a
 * Shell IDList Array and so needs all files in one directory; different_files_to_data_object
 * leaves that list out. Both carry CF_HDROP, a four-byte Preferred DropEffect and the quoted names
 * as text. The readers get_files_from_data_object and get_preferred_drop_effect are also fed
 * hand-built objects with partial or malformed contents. The data object is checked for stream
 * access, SetData and held formats, and a copy to the system clipboard is read back through Win32
 * and through OLE.
 */
#include "shell/clipboard_files.h"

#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/shell_exception.h"
#include "tests/shell/shell_test_support.h"
#include "tests/support/contract_recorder.h"
#include "toolkit/data_object.h"

namespace zelk {
namespace {

using testing::ContractRecorder;
using testing::OleTest;
using testing::TempDirectory;

// Includes the terminating NUL: on Windows, L"ab" gives (2 + 1) * 2 = 6 bytes, matching
// CF_UNICODETEXT contents.
std::vector<std::uint8_t> wide_bytes(const std::wstring& text) {
    const auto* begin = reinterpret_cast<const std::uint8_t*>(text.c_str());
    return {begin, begin + (text.size() + 1) * sizeof(wchar_t)};
}

// Format ids in the order the object lists them; empty when enumeration cannot start.
std::vector<CLIPFORMAT> formats_of(IDataObject& object) {
    std::vector<CLIPFORMAT> formats;
    ComPtr<IEnumFORMATETC> list;
    if (FAILED(object.EnumFormatEtc(DATADIR_GET, list.put())))
        return formats;
    FORMATETC format{};
    while (list->Next(1, &format, nullptr) == S_OK)
        formats.push_back(format.cfFormat);
    return formats;
}

std::vector<std::wstring> texts_of(const std::vector<AbsolutePath>& paths) {
    std::vector<std::wstring> texts;
    for (const auto& path : paths)
        texts.push_back(path.get_path());
    return texts;
}

// Registered format ids looked up by name, shared by all tests below.
const CLIPFORMAT id_list = ui::clipboard_format(L"Shell IDList Array");
const CLIPFORMAT drop_effect = ui::clipboard_format(L"Preferred DropEffect");

using FileDataObjectTest = OleTest;

// For each object kind and effect, checks which formats appear and in what order, and the bytes
// each one holds.
TEST_F(FileDataObjectTest, FormatsComeInTheirOrderWithTheirContents) {
    const TempDirectory temp;
    const std::vector<AbsolutePath> files{temp.make_file(L"a b.txt"), temp.make_directory(L"sub")};
    const std::wstring quoted = L"\"" + files[0].get_path() + L"\" \"" + files[1].get_path() + L"\"";
    struct Case {
        const char* name;
        bool with_id_list;
        std::uint8_t effect;
    };
    // Effect 1 is copy and 2 is cut, as the case names say.
    for (const Case& c : {Case{"one directory, copy", true, 1}, Case{"one directory, cut", true, 2},
                          Case{"any directories, copy", false, 1}, Case{"any directories, cut", false, 2}}) {
        SCOPED_TRACE(c.name);
        const auto object = c.with_id_list ? files_to_data_object(c.effect, files)
                                           : different_files_to_data_object(c.effect, files);
        ASSERT_TRUE(object);
        std::vector<CLIPFORMAT> expected{CF_HDROP, drop_effect, CF_UNICODETEXT};
        if (c.with_id_list)
            expected.insert(expected.begin(), id_list);
        EXPECT_EQ(formats_of(*object.get()), expected);

        EXPECT_EQ(texts_of(get_files_from_data_object(object.get())), texts_of(files));
        // The drop effect is four bytes: the effect in the first byte, zeros after it.
        EXPECT_EQ(ui::get_format_bytes(*object.get(), drop_effect), (std::vector<std::uint8_t>{c.effect, 0, 0, 0}));
        EXPECT_EQ(get_preferred_drop_effect(object.get()), c.effect);
        // The text is each path in quotes, joined by one blank, ending in NUL.
        EXPECT_EQ(ui::get_format_bytes(*object.get(), CF_UNICODETEXT), wide_bytes(quoted));
        const auto cida = ui::get_format_bytes(*object.get(), id_list);
        ASSERT_EQ(cida.has_value(), c.with_id_list);
        if (cida) {
            // Reading the first byte needs at least the leading count field to be present.
            ASSERT_GE(cida->size(), 4u);
            EXPECT_EQ((*cida)[0], 2u); // two children below one parent
        }
    }
}

TEST_F(FileDataObjectTest, ADirectoryAloneAndARootAloneMakeObjects) {
    const TempDirectory temp;
    // A temporary directory alone and a drive root alone each make an object that reads back as
    // that one path.
    for (const AbsolutePath& path : {temp.path(), AbsolutePath(L"C:\\")}) {
        SCOPED_TRACE(path.get_path());
        const auto object = files_to_data_object(1, {path});
        ASSERT_TRUE(object);
        EXPECT_EQ(texts_of(get_files_from_data_object(object.get())), std::vector<std::wstring>{path.get_path()});
        EXPECT_EQ(get_preferred_drop_effect(object.get()), 1);
    }
}

// Files in a directory and its subdirectory have no single parent, so the id-list builder throws
// files_not_in_one_directory while the other builder accepts them.
TEST_F(FileDataObjectTest, FilesOfTwoDirectoriesNeedTheObjectWithoutIdList) {
    const TempDirectory temp;
    temp.make_directory(L"sub");
    const std::vector<AbsolutePath> files{temp.make_file(L"a.txt"), temp.make_file(L"sub\\b.txt")};
    try {
        files_to_data_object(1, files);
        ADD_FAILURE() << "no exception";
    } catch (const ShellException& e) {
        EXPECT_EQ(e.get_code(), ShellException::files_not_in_one_directory);
    }
    const auto object = different_files_to_data_object(2, files);
    EXPECT_EQ(texts_of(get_files_from_data_object(object.get())), texts_of(files));
    EXPECT_EQ(get_preferred_drop_effect(object.get()), 2);
}

// Effects 0 and 4 and an empty list are refused with an empty object; quote_files on an empty list
// returns an empty string, yet it is also recorded, which brings the count to four.
TEST_F(FileDataObjectTest, BadEffectOrNoFilesFailAContractCheck) {
    const TempDirectory temp;
    const auto file = temp.make_file(L"a.txt");
    const ContractRecorder recorder;
    EXPECT_FALSE(files_to_data_object(0, {file}));
    EXPECT_FALSE(different_files_to_data_object(4, {file}));
    EXPECT_FALSE(files_to_data_object(1, {}));
    EXPECT_EQ(quote_files({}), L"");
    EXPECT_EQ(recorder.count(), 4u);
}

// Only the first byte counts: 3 gives copy, values other than copy or move give 0, a one-byte
// format still works, and empty, absent or null input gives 0.
TEST(PreferredDropEffect, ReadsTheFirstByte) {
    struct Case {
        const char* name;
        std::optional<std::vector<std::uint8_t>> bytes;
        std::uint8_t expected;
    };
    const Case cases[] = {
        {"copy", std::vector<std::uint8_t>{1, 0, 0, 0}, 1},
        {"move", std::vector<std::uint8_t>{2, 0, 0, 0}, 2},
        {"copy and move: copy wins", std::vector<std::uint8_t>{3, 0, 0, 0}, 1},
        {"link", std::vector<std::uint8_t>{4, 0, 0, 0}, 0},
        {"none", std::vector<std::uint8_t>{0, 0, 0, 0}, 0},
        {"one byte", std::vector<std::uint8_t>{2}, 2},
        {"empty", std::vector<std::uint8_t>{}, 0},
        {"no format", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ui::DataFormat> formats{ui::unicode_text_format(L"x")};
        if (c.bytes)
            formats.push_back({drop_effect, *c.bytes});
        const auto object = ui::make_data_object(formats);
        EXPECT_EQ(get_preferred_drop_effect(object.get()), c.expected);
    }
    EXPECT_EQ(get_preferred_drop_effect(nullptr), 0);
}

// Relative, empty and malformed names are dropped, the remaining order is kept, and characters
// Windows forbids in names are accepted.
TEST(FilesFromDataObject, OnlyValidAbsolutePathsInTheirOrder) {
    struct Case {
        const char* name;
        std::vector<std::wstring> drop;
        std::vector<std::wstring> expected;
    };
    const Case cases[] = {
        {"relative, empty and valid", {L"relative\\a.txt", L"", L"c:\\dir\\b.txt"}, {L"c:\\dir\\b.txt"}},
        {"order kept", {L"d:\\z", L"c:\\a", L"\\\\server\\share\\x"}, {L"d:\\z", L"c:\\a", L"\\\\server\\share\\x"}},
        {"invalid paths", {L"c:", L"c:\\a\\\\b", L"c:\\ok"}, {L"c:\\ok"}},
        // Listed Linux names may hold them: the operation on them says what it can do.
        {"names holding characters Windows names forbid", {L"c:\\a|b", L"c:\\x\\c:olon"},
         {L"c:\\a|b", L"c:\\x\\c:olon"}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // file_drop_format builds a CF_HDROP block from the listed names.
        const auto object = ui::make_data_object({ui::file_drop_format(c.drop)});
        EXPECT_EQ(texts_of(get_files_from_data_object(object.get())), c.expected);
    }
    // A null object and an object holding only text both give an empty list.
    EXPECT_TRUE(get_files_from_data_object(nullptr).empty());
    const auto text_only = ui::make_data_object({ui::unicode_text_format(L"c:\\a")});
    EXPECT_TRUE(get_files_from_data_object(text_only.get()).empty());
}

TEST(FilesFromDataObject, ReadsAnEightBitFileDropAndRefusesACutOne) {
    DROPFILES header{};
    // pFiles is the offset of the first name from the start of the block; fWide is left zero, so
    // the names are 8-bit.
    header.pFiles = sizeof header;
    std::vector<std::uint8_t> block(reinterpret_cast<const std::uint8_t*>(&header),
                                    reinterpret_cast<const std::uint8_t*>(&header) + sizeof header);
    for (const char* text : {"c:\\a.txt", "c:\\b.txt"})
        block.insert(block.end(), text, text + std::strlen(text) + 1);
    // Each name has its own NUL, and one more NUL ends the list.
    block.push_back(0);
    const auto narrow = ui::make_data_object({{CF_HDROP, block}});
    EXPECT_EQ(texts_of(get_files_from_data_object(narrow.get())), (std::vector<std::wstring>{L"c:\\a.txt", L"c:\\b.txt"}));

    // Cutting three bytes removes both final NULs and the last letter, so the last name is
    // unterminated; the reader then returns no names at all, not just the first one.
    block.resize(block.size() - 3);
    const auto cut = ui::make_data_object({{CF_HDROP, block}});
    EXPECT_TRUE(get_files_from_data_object(cut.get()).empty());
}

TEST(QuoteFiles, EachInQuotesJoinedByBlanks) {
    EXPECT_EQ(quote_files({AbsolutePath(L"c:\\a b\\x.txt"), AbsolutePath(L"c:\\y")}), L"\"c:\\a b\\x.txt\" \"c:\\y\"");
    // Quotes inside a name are not escaped; the name is only wrapped in quotes.
    EXPECT_EQ(quote_string_files({L"one", L"t\"wo"}), L"\"one\" \"t\"wo\"");
}

// A stream reader gets the same bytes as a global-memory reader.
TEST(DataObject, OffersItsBytesAsAStreamToo) {
    const auto object = ui::make_data_object({{drop_effect, {2, 0, 0, 0}}});
    // Requests the format as an IStream only; lindex -1 asks for all of the data.
    FORMATETC request{drop_effect, nullptr, DVASPECT_CONTENT, -1, TYMED_ISTREAM};
    STGMEDIUM medium{};
    ASSERT_EQ(object->GetData(&request, &medium), S_OK);
    ASSERT_EQ(medium.tymed, static_cast<DWORD>(TYMED_ISTREAM));
    std::uint8_t bytes[8]{};
    ULONG read = 0;
    // The buffer is larger than the format, so read shows the exact size of 4.
    medium.pstm->Read(bytes, sizeof bytes, &read);
    ::ReleaseStgMedium(&medium);
    EXPECT_EQ(read, 4u);
    EXPECT_EQ(bytes[0], 2);
}

// Sets a format of four bytes as a drop target does.
HRESULT set_effect(IDataObject& object, CLIPFORMAT format, DWORD effect) {
    FORMATETC request{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = ::GlobalAlloc(GMEM_MOVEABLE, 4);
    *static_cast<DWORD*>(::GlobalLock(medium.hGlobal)) = effect;
    ::GlobalUnlock(medium.hGlobal);
    return object.SetData(&request, &medium, TRUE);
}

// A drop target's answer is kept and read back.
TEST(DataObject, KeepsWhatADropTargetSets) {
    const auto object = ui::make_data_object({ui::unicode_text_format(L"x")});
    // The object is built without this format; SetData adds it.
    const CLIPFORMAT performed = ui::clipboard_format(L"Performed DropEffect");
    ASSERT_EQ(set_effect(*object.get(), performed, DROPEFFECT_MOVE), S_OK);
    EXPECT_EQ(ui::get_format_bytes(*object.get(), performed), (std::vector<std::uint8_t>{2, 0, 0, 0}));
}

// Lent memory stays as it was read while it is held: after the format is set again,
// and after every other reference to the object is gone.
TEST(DataObject, AHeldFormatOutlivesWhatReplacesItAndTheObject) {
    auto object = ui::make_data_object({{drop_effect, {2, 0, 0, 0}}});
    // hold_format keeps the bytes it read; it is empty when the format is absent, as the last line
    // checks.
    const auto held = ui::hold_format(*object.get(), drop_effect);
    ASSERT_TRUE(held);
    ASSERT_EQ(set_effect(*object.get(), drop_effect, DROPEFFECT_COPY), S_OK);
    EXPECT_EQ(ui::get_format_bytes(*object.get(), drop_effect), (std::vector<std::uint8_t>{1, 0, 0, 0}));
    // Releasing the last reference destroys the object, yet held must still show 2, not the later
    // 1.
    object = ComPtr<IDataObject>();
    EXPECT_EQ(std::vector<std::uint8_t>(held->bytes().begin(), held->bytes().end()),
              (std::vector<std::uint8_t>{2, 0, 0, 0}));
    EXPECT_FALSE(ui::hold_format(*ui::make_data_object({}).get(), drop_effect));
}

using ClipboardFilesTest = OleTest;

// Uses the real system clipboard, so it needs OLE from the fixture, and it empties the clipboard
// at the end.
TEST_F(ClipboardFilesTest, CopiedFilesAreReadBackFromTheSystemClipboard) {
    const TempDirectory temp;
    const std::vector<AbsolutePath> files{temp.make_file(L"a.txt"), temp.make_file(L"b c.txt")};

    copy_files_to_clipboard(files, 2);

    // Through Win32, as another program reads it.
    ASSERT_TRUE(::OpenClipboard(nullptr));
    HDROP drop = static_cast<HDROP>(::GetClipboardData(CF_HDROP));
    std::vector<std::wstring> dropped;
    if (drop) {
        // Index 0xFFFFFFFF asks DragQueryFileW for the number of files instead of a name.
        const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            wchar_t name[MAX_PATH]{};
            ::DragQueryFileW(drop, i, name, MAX_PATH);
            dropped.push_back(name);
        }
    }
    // copy_files_to_clipboard puts the Shell IDList Array on the clipboard as well.
    EXPECT_TRUE(::IsClipboardFormatAvailable(id_list));
    ::CloseClipboard();
    EXPECT_EQ(dropped, texts_of(files));

    // Through OLE, as a paste does.
    const auto object = ui::get_clipboard();
    EXPECT_EQ(texts_of(get_files_from_data_object(object.get())), texts_of(files));
    EXPECT_EQ(get_preferred_drop_effect(object.get()), 2);
    // True when at least one listed format is present; CF_HDROP is.
    EXPECT_TRUE(ui::clipboard_has_any_format({ui::clipboard_format(L"FileContents"), CF_HDROP}));

    // The second copy replaces the first; it has no id list, so the id-list query becomes false.
    copy_different_files_to_clipboard({files[1]}, 1);
    const auto second = ui::get_clipboard();
    EXPECT_EQ(texts_of(get_files_from_data_object(second.get())), std::vector<std::wstring>{files[1].get_path()});
    EXPECT_EQ(get_preferred_drop_effect(second.get()), 1);
    EXPECT_FALSE(ui::clipboard_has_any_format({id_list}));
    ::OleSetClipboard(nullptr);
}

} // namespace
} // namespace zelk
