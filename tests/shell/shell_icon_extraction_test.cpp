/*
 * Tests ShellIconExtractionImpl against the live system shell. System image list icons must come
 * back as 32-bit ARGB bitmaps of each list's size. Index lookups for files, extensions and types
 * must agree with one another and throw SystemError for missing or over-long names. A type's index
 * stays cached until forget_types, and overlay and thumbnail requests for roots and plain files
 * throw. icon_to_bitmap keeps an icon's colour alpha, or builds alpha from the mask when every
 * alpha byte is zero.
 */
#include "shell/shell_icon_extraction.h"

#include "core/absolute_path.h"
#include "core/argb_image.h"
#include "core/system_error.h"
#include "shell/unique_handles.h"
#include "tests/shell/shell_test_support.h"

#include <cstring>
#include <vector>

namespace zelk {
namespace {

using testing::ComTest;
using testing::TempDirectory;

// Adds nothing to ComTest, so each test here runs with COM initialised apartment-threaded on its
// thread and uninitialised after it.
class ShellIconExtractionTest : public ComTest {};

TEST_F(ShellIconExtractionTest, SystemImageListsGiveAlphaIconsOfTheirSizes) {
    ShellIconExtractionImpl extraction;
    // The folder's index is used for every list, so only the list, and with it the expected size,
    // changes from case to case.
    const unsigned folder = extraction.directory_sys_icon_index();

    struct Case {
        int list;
        unsigned size;
    };
    // Each list is paired with the pixel size its bitmaps must have, for example the small list
    // with 16 by 16.
    for (const Case c : {Case{SHIL_LARGE_LIST, 32}, Case{SHIL_SMALL_LIST, 16}, Case{SHIL_EXTRALARGE_LIST, 48},
                         Case{SHIL_JUMBO_LIST, 256}}) {
        const SharedBitmap icon = extraction.image_list_icon(folder, c.list);
        ASSERT_FALSE(icon.empty());
        EXPECT_EQ(icon->GetWidth(), c.size) << "list " << c.list;
        EXPECT_EQ(icon->GetHeight(), c.size) << "list " << c.list;
        EXPECT_TRUE(is_argb(*icon));
        const ArgbImage pixels = read_argb_pixels(*icon);
        // A folder icon has both fully opaque and fully clear pixels, so if the alpha were dropped
        // or forced opaque, `clear` would stay false and the check below would fail.
        bool opaque = false, clear = false;
        for (std::uint32_t p : pixels.pixels) {
            opaque = opaque || alpha_of(p) == 255;
            clear = clear || alpha_of(p) == 0;
        }
        EXPECT_TRUE(opaque && clear) << "list " << c.list << " keeps the icon's own alpha";
    }
}

TEST_F(ShellIconExtractionTest, IndexesOfFilesAndTypes) {
    TempDirectory temp;
    ShellIconExtractionImpl extraction;
    const AbsolutePath file = temp.make_file(L"file.txt");
    // Asking twice for the same file must give the same index.
    EXPECT_EQ(extraction.file_sys_icon_index(file), extraction.file_sys_icon_index(file));
    // Two extensions that no type registers share one index, the generic icon of unknown types.
    EXPECT_EQ(extraction.file_extension_sys_icon_index(L"unknown235"),
              extraction.file_extension_sys_icon_index(L"unknown764"));
    // An empty extension must give some index rather than throw.
    EXPECT_NO_THROW(extraction.file_extension_sys_icon_index(L""));

    EXPECT_THROW(extraction.file_sys_icon_index(temp.path().combine(FileName(L"missing.txt"))), SystemError);
    // An extension of 259 characters and a file name of 261 characters are both expected to be
    // refused with SystemError.
    EXPECT_THROW(extraction.file_extension_sys_icon_index(std::wstring(259, L'x')), SystemError);
    EXPECT_THROW(extraction.file_sys_icon_index(temp.path().combine(FileName(std::wstring(261, L'y')))), SystemError);
}

TEST_F(ShellIconExtractionTest, ATypeGivesTheIconOfFilesThatDoNotDrawTheirOwn) {
    TempDirectory temp;
    ShellIconExtractionImpl extraction;
    // Resolves a name inside the temporary directory; the result converts to bool and is
    // dereferenced, so an empty result means there is no type index to use.
    const auto type_index = [&](const wchar_t* name) {
        return extraction.type_sys_icon_index(temp.path().combine(FileName(name)));
    };
    // Programs take their icon from the file; names without an extension, missing files
    // and directories are asked as they are.
    temp.make_directory(L"folder.txt");
    // missing.txt is deliberately never created, and folder.txt is a directory despite its
    // extension.
    for (const wchar_t* name : {L"tool.exe", L"TOOL2.EXE", L"readme", L"notes.txt", L"Other.TXT", L"file.unknown235"})
        temp.make_file(name);
    for (const wchar_t* own : {L"tool.exe", L"TOOL2.EXE", L"readme", L"missing.txt", L"folder.txt"}) {
        SCOPED_TRACE(own);
        // An empty result tells the caller to ask for the item's own icon instead.
        EXPECT_FALSE(type_index(own));
    }
    struct Typed {
        const wchar_t* name;
        const wchar_t* extension;
    };
    // The case of the extension does not matter: Other.TXT must map to the same index as txt.
    for (const Typed c : {Typed{L"notes.txt", L"txt"}, Typed{L"Other.TXT", L"txt"}, Typed{L"file.unknown235", L"unknown235"}}) {
        SCOPED_TRACE(c.name);
        const auto index = type_index(c.name);
        ASSERT_TRUE(index);
        EXPECT_EQ(*index, extraction.file_extension_sys_icon_index(c.extension));
    }
}

// The type's index is kept: a type given an icon of its own meanwhile shows it only once the
// types are forgotten (as when the shell says its images changed, or the list is refreshed).
TEST_F(ShellIconExtractionTest, ATypesIconIsKeptUntilTheTypesAreForgotten) {
    TempDirectory temp;
    // The process id keeps the extension unique, so the type starts out unregistered and runs of
    // the test do not share registry keys.
    const std::wstring extension = L"zelkkept" + std::to_wstring(::GetCurrentProcessId());
    const AbsolutePath file = temp.make_file(L"file." + extension);
    ShellIconExtractionImpl extraction;
    // This first lookup caches the unknown type's index for the extension.
    const auto unknown = extraction.type_sys_icon_index(file);
    ASSERT_TRUE(unknown);

    const std::wstring type_class = extension + L".file";
    // Writes the default value of a key under HKEY_CLASSES_ROOT, creating the key if needed; the
    // byte count includes the terminating null.
    const auto set_default = [](const std::wstring& key, const std::wstring& value) {
        HKEY opened = nullptr;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened,
                                    nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(::RegSetValueExW(opened, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
        ::RegCloseKey(opened);
    };
    // Links the extension to a class whose DefaultIcon names a resource of shell32.dll.
    set_default(L"." + extension, type_class);
    set_default(type_class + L"\\DefaultIcon", L"shell32.dll,-4");
    // The cached index is returned even though the type now has an icon of its own.
    EXPECT_EQ(extraction.type_sys_icon_index(file), unknown);
    // After the cache is dropped, the next lookup reads the type again.
    extraction.forget_types();
    // The result is taken before the registry keys are deleted, and the assertions come after the
    // deletion, so a failing ASSERT cannot leave the keys behind.
    const auto own = extraction.type_sys_icon_index(file);
    ::RegDeleteTreeW(HKEY_CLASSES_ROOT, (L"." + extension).c_str());
    ::RegDeleteKeyW(HKEY_CLASSES_ROOT, (L"." + extension).c_str());
    ::RegDeleteTreeW(HKEY_CLASSES_ROOT, type_class.c_str());
    ::RegDeleteKeyW(HKEY_CLASSES_ROOT, type_class.c_str());
    ASSERT_TRUE(own);
    EXPECT_NE(*own, *unknown);
}

TEST_F(ShellIconExtractionTest, RootsAndItemsWithoutOverlaysOrThumbnailsThrow) {
    TempDirectory temp;
    ShellIconExtractionImpl extraction;
    const AbsolutePath file = temp.make_file(L"plain.txt");
    // A drive root has neither an overlay nor an extractable image.
    EXPECT_THROW(extraction.overlay_icon_index(AbsolutePath(L"C:\\")), SystemError);
    EXPECT_THROW(extraction.extract_image(AbsolutePath(L"C:\\"), 64), SystemError);
    // A plain new file has no overlay, so the lookup throws rather than returning an index.
    EXPECT_THROW(extraction.overlay_icon_index(file), SystemError);
    // A missing path throws for both the overlay and the image lookup.
    EXPECT_THROW(extraction.overlay_icon_index(temp.path().combine(FileName(L"missing.txt"))), SystemError);
    EXPECT_THROW(extraction.extract_image(temp.path().combine(FileName(L"missing.txt")), 64), SystemError);
}

// A 32-bit icon from the colour words and a mask (true = transparent).
UniqueIcon make_icon(const std::vector<std::uint32_t>& colour, const std::vector<bool>& mask, unsigned size) {
    // A negative height makes the DIB top-down, so row 0 is the top row and pixel (x, y) is
    // colour[y * size + x].
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = static_cast<LONG>(size);
    header.bV5Height = -static_cast<LONG>(size);
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_RGB;
    void* bits = nullptr;
    HDC screen = ::GetDC(nullptr);
    UniqueBitmapHandle colour_bitmap(::CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header),
                                                        DIB_RGB_COLORS, &bits, nullptr, 0));
    ::ReleaseDC(nullptr, screen);
    // Copies size * size words, so `colour` must hold at least that many.
    std::memcpy(bits, colour.data(), colour.size() * 4);

    // Monochrome rows are padded to 16 bits.
    const unsigned stride = ((size + 15) / 16) * 2;
    std::vector<std::uint8_t> mask_bits(stride * size, 0);
    for (unsigned y = 0; y < size; ++y)
        for (unsigned x = 0; x < size; ++x)
            if (mask[y * size + x])
                mask_bits[y * stride + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    // A one-plane, one-bit bitmap built from the padded rows.
    UniqueBitmapHandle mask_bitmap(::CreateBitmap(static_cast<int>(size), static_cast<int>(size), 1, 1, mask_bits.data()));

    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = colour_bitmap.get();
    info.hbmMask = mask_bitmap.get();
    // The icon is created before colour_bitmap and mask_bitmap release their handles when the
    // function returns.
    return UniqueIcon(::CreateIconIndirect(&info));
}

TEST_F(ShellIconExtractionTest, IconConversionKeepsAlphaOrTakesItFromTheMask) {
    constexpr unsigned size = 16;
    // Pixels with x from 0 to 7 are masked (transparent), and pixels with x from 8 to 15 are not.
    std::vector<bool> left_half_masked(size * size);
    for (unsigned i = 0; i < size * size; ++i)
        left_half_masked[i] = i % size < size / 2;

    {
        SCOPED_TRACE("a colour bitmap with alpha keeps it");
        // A non-zero alpha of 128 is used as it stands, and pixel (3, 3) must keep all four
        // channels exactly.
        std::vector<std::uint32_t> colour(size * size, argb(128, 200, 10, 20));
        const UniqueIcon icon = make_icon(colour, std::vector<bool>(size * size, false), size);
        ASSERT_TRUE(icon);
        const ArgbImage pixels = read_argb_pixels(*icon_to_bitmap(icon.get()));
        EXPECT_EQ(pixels.at(3, 3), argb(128, 200, 10, 20));
    }
    {
        SCOPED_TRACE("every alpha byte 0: the mask decides");
        // With every alpha zero, x = 2 falls in the masked half and must be clear, while x = 12
        // must become opaque with its colour kept.
        std::vector<std::uint32_t> colour(size * size, argb(0, 200, 10, 20));
        const UniqueIcon icon = make_icon(colour, left_half_masked, size);
        ASSERT_TRUE(icon);
        const SharedBitmap bitmap = icon_to_bitmap(icon.get());
        ASSERT_TRUE(is_argb(*bitmap));
        const ArgbImage pixels = read_argb_pixels(*bitmap);
        EXPECT_EQ(alpha_of(pixels.at(2, 5)), 0u);
        EXPECT_EQ(pixels.at(12, 5), argb(255, 200, 10, 20));
    }
}

TEST_F(ShellIconExtractionTest, ImageListWrapperFindsTheExport) {
    SHGetImageListWrapper wrapper;
    // Only checks that the wrapper found the function it wraps.
    EXPECT_TRUE(wrapper.available());
}

} // namespace
} // namespace zelk
