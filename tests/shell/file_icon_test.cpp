/*
 * Tests how the Exif orientation is read from JPEG bytes, how picture thumbnails are fitted and
 * turned, and how file and folder icons get their overlays. Helpers build the inputs by hand.
 * tiff_block writes a TIFF header and one IFD in either byte order, and with_exif wraps that in an
 * Exif segment inside a JPEG. grey_tiff makes a whole uncompressed TIFF, and save_halves writes a
 * red-and-blue picture through a GDI+ encoder. The icon tests pass FakeIconExtraction to
 * file_icon_with_overlay, so the resulting pixels and the recorded calls show which indexes,
 * overlays and cache entries were used.
 */
#include "shell/file_icon.h"

#include "core/absolute_path.h"
#include "core/argb_image.h"
#include "core/bitmap_helper.h"
#include "core/system_error.h"
#include "filesystem/find_file_data.h"
#include "shell/exif_orientation.h"
#include "tests/shell/fake_icon_extraction.h"
#include "tests/shell/shell_test_support.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zelk {
namespace {

using testing::ComTest;
using testing::FakeIconExtraction;
using testing::pixel;
using testing::solid_bitmap;
using testing::TempDirectory;

constexpr std::uint32_t red = argb(255, 255, 0, 0);
constexpr std::uint32_t green = argb(255, 0, 255, 0);
constexpr std::uint32_t blue = argb(255, 0, 0, 255);
const FileAttributes directory_attributes(FILE_ATTRIBUTE_DIRECTORY);
const FileAttributes file_attributes(FILE_ATTRIBUTE_ARCHIVE);

bool is_square_argb(const SharedBitmap& bitmap, unsigned size) {
    // An empty bitmap fails before any dimension is read.
    return !bitmap.empty() && bitmap->GetWidth() == size && bitmap->GetHeight() == size && is_argb(*bitmap);
}

std::vector<std::uint8_t> read_bytes(const AbsolutePath& path) {
    // A missing file gives an empty vector, because the stream then reads nothing.
    std::ifstream in(std::filesystem::path(path.get_path()), std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const AbsolutePath& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(std::filesystem::path(path.get_path()), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

CLSID encoder_of(const wchar_t* mime) {
    // The first call gives the count and the byte size, and the second fills a buffer of that
    // size. If no encoder has the MIME type, the failure is recorded and CLSID{} is returned.
    UINT count = 0, size = 0;
    Gdiplus::GetImageEncodersSize(&count, &size);
    std::vector<std::uint8_t> buffer(size);
    auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    Gdiplus::GetImageEncoders(count, size, encoders);
    for (UINT i = 0; i < count; ++i)
        if (std::wstring(encoders[i].MimeType) == mime)
            return encoders[i].Clsid;
    ADD_FAILURE() << "no encoder";
    return CLSID{};
}

// 12 × 6 pixels: the left half red, the right half blue.
void save_halves(const AbsolutePath& path, const wchar_t* mime) {
    // Starts all blue and paints columns 0 to 5 red, so the halves meet between x = 5 and x = 6.
    ArgbImage image(12, 6, blue);
    for (unsigned y = 0; y < 6; ++y)
        for (unsigned x = 0; x < 6; ++x)
            image.at(x, y) = red;
    const auto bitmap = make_argb_bitmap(image);
    const CLSID encoder = encoder_of(mime);
    ASSERT_EQ(bitmap->Save(path.get_path().c_str(), &encoder, nullptr), Gdiplus::Ok);
}

void put16(std::vector<std::uint8_t>& out, unsigned value, bool little) {
    // Little-endian puts the low byte first: 42 gives 2A 00, while big-endian gives 00 2A.
    out.push_back(static_cast<std::uint8_t>(little ? value : value >> 8));
    out.push_back(static_cast<std::uint8_t>(little ? value >> 8 : value));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t value, bool little) {
    // Splits the value into 16-bit halves, low half first when little: 8 gives 08 00 00 00, or 00
    // 00 00 08 in big-endian.
    put16(out, little ? value & 0xFFFF : value >> 16, little);
    put16(out, little ? value >> 16 : value & 0xFFFF, little);
}

// One 12-byte IFD entry: tag, type and count, then a 4-byte value field.
struct IfdEntry {
    unsigned tag, type;
    std::uint32_t count, value;  // a SHORT value sits in the first two bytes
};

// A TIFF header and IFD0 with the entries, in either byte order.
std::vector<std::uint8_t> tiff_block(bool little, const std::vector<IfdEntry>& entries) {
    // Layout: the byte order mark, 42, and IFD offset 8 (right after this 8-byte header); then the
    // entry count, 12 bytes per entry, and a zero next-IFD offset.
    std::vector<std::uint8_t> out = {std::uint8_t(little ? 'I' : 'M'), std::uint8_t(little ? 'I' : 'M')};
    put16(out, 42, little);
    put32(out, 8, little);
    put16(out, static_cast<unsigned>(entries.size()), little);
    for (const IfdEntry& e : entries) {
        put16(out, e.tag, little);
        put16(out, e.type, little);
        put32(out, e.count, little);
        // A single SHORT goes in the first two bytes and is padded. Every other type writes value
        // as a 32-bit number, so two BYTEs 0x0503 in little-endian give 03 05 00 00, whose first
        // byte is 3.
        if (e.type == 3 && e.count == 1) {
            put16(out, e.value, little);
            put16(out, 0, little);
        } else {
            put32(out, e.value, little);
        }
    }
    put32(out, 0, little);
    return out;
}

// A JPEG with an Exif segment holding the TIFF block inserted right after its start.
std::vector<std::uint8_t> with_exif(const std::vector<std::uint8_t>& jpeg, const std::vector<std::uint8_t>& tiff) {
    std::vector<std::uint8_t> segment = {0xFF, 0xE1};
    // The length field counts itself (2), the "Exif\0\0" identifier (6) and the TIFF block, but
    // not the FF E1 marker.
    const std::size_t length = 2 + 6 + tiff.size();
    segment.push_back(static_cast<std::uint8_t>(length >> 8));
    segment.push_back(static_cast<std::uint8_t>(length));
    for (char c : {'E', 'x', 'i', 'f', '\0', '\0'})
        segment.push_back(static_cast<std::uint8_t>(c));
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    std::vector<std::uint8_t> out;
    out.reserve(jpeg.size() + segment.size());
    // The first two bytes are the start-of-image marker, and the segment goes right after them.
    out.insert(out.end(), jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

std::vector<std::uint8_t> jpeg_start_with(const std::vector<std::uint8_t>& tiff) {
    // A JPEG made of only its start and end markers is enough for the orientation reader.
    return with_exif({0xFF, 0xD8, 0xFF, 0xD9}, tiff);
}

std::optional<unsigned> orientation_of(const std::vector<std::uint8_t>& bytes) {
    return jpeg_exif_orientation(bytes.data(), bytes.size());
}

TEST(JpegExifOrientation, ReadsTheFirstTwoByteTagInEitherByteOrder) {
    // An image width entry placed before the orientation tag, so the reader must step over it.
    const IfdEntry width{0x0100, 3, 1, 12};
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::optional<unsigned> expected;
    };
    // Only a single SHORT or two BYTEs, both two bytes long, are read. The first orientation entry
    // decides even when a later one would be readable, and bytes without the JPEG start give none.
    const Case cases[] = {
        {"little-endian SHORT", jpeg_start_with(tiff_block(true, {width, {0x0112, 3, 1, 6}})), 6u},
        {"big-endian SHORT", jpeg_start_with(tiff_block(false, {width, {0x0112, 3, 1, 8}})), 8u},
        {"two BYTEs: the first", jpeg_start_with(tiff_block(true, {{0x0112, 1, 2, 0x0503}})), 3u},
        {"a LONG is not 2 bytes", jpeg_start_with(tiff_block(true, {{0x0112, 4, 1, 6}})), std::nullopt},
        {"two SHORTs are not 2 bytes", jpeg_start_with(tiff_block(true, {{0x0112, 3, 2, 6}})), std::nullopt},
        {"the first tag decides", jpeg_start_with(tiff_block(true, {{0x0112, 4, 1, 6}, {0x0112, 3, 1, 6}})),
         std::nullopt},
        {"no orientation tag", jpeg_start_with(tiff_block(true, {width})), std::nullopt},
        {"not a JPEG", tiff_block(true, {{0x0112, 3, 1, 6}}), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(orientation_of(c.bytes), c.expected) << c.what;
}

TEST(JpegExifOrientation, DamagedHeadersMeanNoOrientation) {
    const std::vector<std::uint8_t> good = jpeg_start_with(tiff_block(false, {{0x0112, 3, 1, 6}}));
    ASSERT_EQ(orientation_of(good), 6u);

    // Cut anywhere inside the Exif segment (it ends 2 bytes before the end): none.
    for (std::size_t length = 0; length + 2 < good.size(); ++length)
        EXPECT_EQ(jpeg_exif_orientation(good.data(), length), std::nullopt) << length;
    // Any single damaged byte is read safely.
    for (std::size_t at = 0; at < good.size(); ++at)
        for (std::uint8_t value : {0x00, 0x7F, 0xFF}) {
            // The check is only that the reading returns; the value it gives is not examined.
            std::vector<std::uint8_t> damaged = good;
            damaged[at] = value;
            (void)orientation_of(damaged);
        }

    constexpr std::size_t tiff_at = 2 + 4 + 6;  // SOI, marker and length, "Exif\0\0"
    struct Case {
        const char* what;
        std::size_t at;
        std::uint8_t value;
    };
    // good is big-endian, so high bytes come first. tiff_at + 4 is the top byte of IFD offset 8,
    // which pushes the offset past the end. Byte 4 is the high byte of the segment length. tiff_at
    // + 9 is the low byte of entry count 1, and tiff_at + 3 is the low byte of 42. tiff_at + 13 is
    // the low byte of the first entry's type, turning 3 into 13.
    const Case cases[] = {
        {"IFD offset past the segment", tiff_at + 4, 0xF0},
        {"segment length past the data", 4, 0x7F},
        {"no entries", tiff_at + 9, 0x00},
        {"unknown byte order", tiff_at, 'X'},
        {"wrong TIFF magic", tiff_at + 3, 43},
        {"unknown value type", tiff_at + 8 + 2 + 3, 0x0D},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> damaged = good;
        damaged[c.at] = c.value;
        EXPECT_EQ(orientation_of(damaged), std::nullopt) << c.what;
    }
}

class PictureThumbnailTest : public ComTest {
protected:
    TempDirectory temp;

    // The upright picture is 6 wide and 12 tall, red above blue, centred in 16 × 16.
    static void expect_upright(const SharedBitmap& thumbnail) {
        // Upright, the 6 × 12 picture scales by 16/12 to about 8 × 16, centred in columns 4 to 11.
        // Column 2 is therefore transparent, with red above and blue below.
        ASSERT_TRUE(is_square_argb(thumbnail, 16));
        EXPECT_EQ(alpha_of(pixel(thumbnail, 2, 8)), 0u);
        EXPECT_EQ(alpha_of(pixel(thumbnail, 8, 0)), 0u);
        const std::uint32_t top = pixel(thumbnail, 8, 4), bottom = pixel(thumbnail, 8, 11);
        EXPECT_GT(red_of(top), 200u);
        EXPECT_LT(blue_of(top), 60u);
        EXPECT_GT(blue_of(bottom), 200u);
        EXPECT_LT(red_of(bottom), 60u);
    }
    // As stored: 12 wide and 6 tall, red left of blue.
    static void expect_unturned(const SharedBitmap& thumbnail) {
        // As stored, the 12 × 6 picture scales to 16 × 8, centred in rows 4 to 11, so row 2 is
        // transparent.
        ASSERT_TRUE(is_square_argb(thumbnail, 16));
        EXPECT_EQ(alpha_of(pixel(thumbnail, 8, 2)), 0u);
        EXPECT_GT(red_of(pixel(thumbnail, 4, 8)), 200u);
        EXPECT_GT(blue_of(pixel(thumbnail, 11, 8)), 200u);
    }
};

TEST_F(PictureThumbnailTest, PicturesOfEveryFormatAreFittedIntoTheSize) {
    const std::pair<const wchar_t*, const wchar_t*> formats[] = {
        {L"p.bmp", L"image/bmp"}, {L"p.png", L"image/png"}, {L"p.jpg", L"image/jpeg"}, {L"p.tif", L"image/tiff"}};
    for (const auto& [name, mime] : formats) {
        // Each format is written by GDI+'s own encoder and then read back through
        // picture_thumbnail.
        const AbsolutePath path = temp.path().combine(FileName(name));
        save_halves(path, mime);
        SCOPED_TRACE(std::string(name, name + std::wcslen(name)));
        expect_unturned(picture_thumbnail(path, 16));
        const SharedBitmap large = picture_thumbnail(path, 256);
        ASSERT_TRUE(is_square_argb(large, 256));
    }
}

TEST_F(PictureThumbnailTest, JpegOrientationTagTurnsThePictureUpright) {
    const AbsolutePath plain = temp.path().combine(FileName(L"plain.jpg"));
    save_halves(plain, L"image/jpeg");
    const std::vector<std::uint8_t> jpeg = read_bytes(plain);

    // Orientation 6 in either byte order turns the picture with red on the left into one with red
    // on top.
    for (bool little : {true, false}) {
        const AbsolutePath turned = temp.path().combine(FileName(little ? L"turned_ii.jpg" : L"turned_mm.jpg"));
        write_bytes(turned, with_exif(jpeg, tiff_block(little, {{0x0112, 3, 1, 6}})));
        SCOPED_TRACE(little ? "II" : "MM");
        expect_upright(picture_thumbnail(turned, 16));
    }
    // Orientation 1 and a LONG orientation value both leave the picture as stored; the LONG does
    // so because the reader takes only two-byte values.
    const AbsolutePath one = temp.path().combine(FileName(L"one.jpg"));
    write_bytes(one, with_exif(jpeg, tiff_block(true, {{0x0112, 3, 1, 1}})));
    expect_unturned(picture_thumbnail(one, 16));
    const AbsolutePath long_value = temp.path().combine(FileName(L"long.jpg"));
    write_bytes(long_value, with_exif(jpeg, tiff_block(true, {{0x0112, 4, 1, 6}})));
    expect_unturned(picture_thumbnail(long_value, 16));
}

// An uncompressed 8-bit grey TIFF, 12 × 6, dark left half and light right half,
// with the orientation tag when given.
std::vector<std::uint8_t> grey_tiff(std::optional<unsigned> orientation) {
    // TIFF tags: width 12, height 6, 8 bits per sample, no compression, photometric 1 (black is
    // zero), and strip offset 273, filled in below. Then one sample per pixel, 6 rows per strip,
    // and 72 = 12 × 6 strip bytes.
    std::vector<IfdEntry> entries = {{256, 3, 1, 12}, {257, 3, 1, 6}, {258, 3, 1, 8}, {259, 3, 1, 1},
                                     {262, 3, 1, 1},  {273, 4, 1, 0}, {277, 3, 1, 1}, {278, 3, 1, 6},
                                     {279, 4, 1, 72}};
    if (orientation)
        entries.insert(entries.begin() + 6, IfdEntry{274, 3, 1, *orientation});
    std::vector<std::uint8_t> out = tiff_block(true, entries);
    // The first block only measures the header, after any orientation entry was added. The second
    // block has the same size because only one value changes, so the 72 pixel bytes start exactly
    // at data_at.
    const std::uint32_t data_at = static_cast<std::uint32_t>(out.size());
    for (IfdEntry& e : entries)
        if (e.tag == 273)
            e.value = data_at;
    out = tiff_block(true, entries);
    for (unsigned y = 0; y < 6; ++y)
        for (unsigned x = 0; x < 12; ++x)
            out.push_back(x < 6 ? 0x10 : 0xF0);
    return out;
}

TEST_F(PictureThumbnailTest, TiffOrientationTagTurnsThePictureUpright) {
    const AbsolutePath turned = temp.path().combine(FileName(L"turned.tif"));
    write_bytes(turned, grey_tiff(6u));
    const SharedBitmap thumbnail = picture_thumbnail(turned, 16);
    ASSERT_TRUE(is_square_argb(thumbnail, 16));
    // A transparent column 2 means the picture became taller than wide, with the dark half now on
    // top.
    EXPECT_EQ(alpha_of(pixel(thumbnail, 2, 8)), 0u);
    EXPECT_LT(red_of(pixel(thumbnail, 8, 4)), 60u);
    EXPECT_GT(red_of(pixel(thumbnail, 8, 11)), 200u);

    const AbsolutePath plain = temp.path().combine(FileName(L"plain.tif"));
    write_bytes(plain, grey_tiff(std::nullopt));
    const SharedBitmap unturned = picture_thumbnail(plain, 16);
    // A transparent row 2 means the picture was left as stored, dark on the left.
    EXPECT_EQ(alpha_of(pixel(unturned, 8, 2)), 0u);
    EXPECT_LT(red_of(pixel(unturned, 4, 8)), 60u);
}

TEST_F(PictureThumbnailTest, UnreadablePicturesThrow) {
    const AbsolutePath damaged = temp.make_file(L"bad_image.gif", "GIF89a\x10\x00\x10\x00 not really a picture");
    // A GIF header followed by text may fail with any exception type, while a missing file must
    // raise SystemError.
    EXPECT_ANY_THROW(picture_thumbnail_with_overlay(damaged, 32));
    EXPECT_THROW(picture_thumbnail_with_overlay(temp.path().combine(FileName(L"missing.png")), 32), SystemError);
}

class FileIconTest : public ComTest {
protected:
    TempDirectory temp;
};

TEST_F(FileIconTest, EverySizeIsASquareArgbBitmap) {
    const AbsolutePath directory = temp.make_directory(L"folder");
    const AbsolutePath file = temp.make_file(L"plain.txt");
    const AbsolutePath missing = temp.path().combine(FileName(L"missing.doc"));
    const AbsolutePath picture = temp.path().combine(FileName(L"picture.png"));
    save_halves(picture, L"image/png");

    // Every multiple of 16 from 16 to 256, using the real shell for a directory, a file, a missing
    // file through the no-fail call, the drive root and a picture.
    for (unsigned size = 16; size <= 256; size += 16) {
        SCOPED_TRACE(size);
        EXPECT_TRUE(is_square_argb(file_icon_with_overlay(directory, size, directory_attributes), size));
        EXPECT_TRUE(is_square_argb(file_icon_with_overlay(file, size, file_attributes), size));
        EXPECT_TRUE(is_square_argb(file_icon_with_overlay_no_fail(missing, size, file_attributes), size));
        EXPECT_TRUE(is_square_argb(file_icon_with_overlay_no_fail(AbsolutePath(L"C:\\"), size, directory_attributes), size));
        EXPECT_TRUE(is_square_argb(picture_thumbnail_with_overlay(picture, size), size));
    }
}

TEST_F(FileIconTest, DefaultIconsNeverFail) {
    // Extension and directory icons depend on the type alone, so an empty or unknown extension
    // still gives an icon.
    for (const SharedBitmap& icon : {extension_icon(L"", 16), extension_icon(L"txt", 16), extension_icon(L"xyz", 16),
                                     directory_icon(16)})
        EXPECT_TRUE(is_square_argb(icon, 16));

    const AbsolutePath missing = temp.path().combine(FileName(L"missing.txt"));
    EXPECT_THROW(file_icon(missing, 32), SystemError);
    EXPECT_THROW(file_icon_with_overlay(missing, 32, file_attributes), SystemError);
    // file_icon_no_fail falls back by type: the .txt extension icon for a file, or the folder icon
    // when the flag is true.
    EXPECT_TRUE(bitmaps_equal(*file_icon_no_fail(missing, 32, false), *extension_icon(L"txt", 32)));
    EXPECT_TRUE(bitmaps_equal(*file_icon_no_fail(missing, 32, true), *directory_icon(32)));
}

// Overlays that each cover a few pixels, so the drawing order shows where they meet.
SharedBitmap dots(std::uint32_t colour, std::initializer_list<std::pair<unsigned, unsigned>> where) {
    // Transparent except at the listed pixels, so drawing it changes only those.
    ArgbImage image(16, 16);
    for (auto [x, y] : where)
        image.at(x, y) = colour;
    return SharedBitmap(make_argb_bitmap(image));
}

TEST_F(FileIconTest, OverlaysAreDrawnLinkThenShell) {
    const AbsolutePath linked = temp.make_file(L"linked.txt");
    // A second hard link gives linked.txt two names, which the cases use to trigger the link
    // overlay.
    ASSERT_TRUE(::CreateHardLinkW((temp.path().get_path() + L"\\other name.txt").c_str(),
                                  linked.get_path().c_str(), nullptr));
    const AbsolutePath single = temp.make_file(L"single.txt");
    const AbsolutePath junction = temp.make_directory(L"junction");

    FakeIconExtraction fake;
    fake.has_overlay = true;
    // The base is green, with red link dots at (0,0) and (5,5) and blue shell overlay dots at
    // (5,5) and (10,10). (0,0) shows the link overlay, (10,10) the shell overlay, (5,5) whichever
    // was drawn last, and (15,15) the base.
    fake.set_icon(FakeIconExtraction::file_index, SHIL_SMALL_LIST, solid_bitmap(16, green));
    // A plain directory shows the folder icon.
    fake.set_icon(FakeIconExtraction::directory_index, SHIL_SMALL_LIST, solid_bitmap(16, green));
    fake.set_icon(FakeIconExtraction::link_index, SHIL_SMALL_LIST, dots(red, {{0, 0}, {5, 5}}));
    fake.set_icon(FakeIconExtraction::overlay_index, SHIL_SMALL_LIST, dots(blue, {{5, 5}, {10, 10}}));

    const SharedBitmap icon = file_icon_with_overlay(fake, ShellOS::Vista, linked, 16, file_attributes);
    EXPECT_EQ(pixel(icon, 0, 0), red);
    EXPECT_EQ(pixel(icon, 5, 5), blue) << "the shell overlay goes over the link overlay";
    EXPECT_EQ(pixel(icon, 10, 10), blue);
    EXPECT_EQ(pixel(icon, 15, 15), green);

    struct Case {
        const char* what;
        AbsolutePath path;
        ShellOS::OS os;
        FileAttributes attributes;
        bool link;
        // What the caller read of the file's links already: then the file is not asked.
        std::optional<int> given_links = std::nullopt;
    };
    const FileAttributes reparse_directory(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
    // Red at (0,0) and one "link" call mean the link overlay was applied. A given link count
    // replaces the file's own: 1 adds the overlay to single.txt and 0 removes it from linked.txt.
    // A reparse directory gets it only before Vista, and the shell overlay is asked for once in
    // every case.
    const Case cases[] = {
        {"file with one link", single, ShellOS::Vista, file_attributes, false},
        {"file with two links", linked, ShellOS::WXP, file_attributes, true},
        {"file with one link, read as two", single, ShellOS::Vista, file_attributes, true, 1},
        {"file with two links, read as one", linked, ShellOS::Vista, file_attributes, false, 0},
        {"reparse directory before Vista", junction, ShellOS::WXP, reparse_directory, true},
        {"reparse directory on Vista", junction, ShellOS::Vista, reparse_directory, false},
        {"plain directory", junction, ShellOS::W2K, directory_attributes, false},
    };
    for (const Case& c : cases) {
        // calls accumulates across the loop, so it is cleared before each count.
        fake.calls.clear();
        const SharedBitmap result = file_icon_with_overlay(fake, c.os, c.path, 16, c.attributes, nullptr, c.given_links);
        EXPECT_EQ(pixel(result, 0, 0), c.link ? red : green) << c.what;
        EXPECT_EQ(pixel(result, 10, 10), blue) << c.what;
        EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "link"), c.link ? 1 : 0) << c.what;
        EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "overlay"), 1) << c.what;
    }

    // Overlays that GDI+ cannot convert change nothing.
    fake.gdiplus_failures = {{FakeIconExtraction::link_index, SHIL_SMALL_LIST},
                             {FakeIconExtraction::overlay_index, SHIL_SMALL_LIST}};
    // With both overlays failing in GDI+, and later with both missing, the result equals the plain
    // file icon pixel for pixel.
    EXPECT_TRUE(bitmaps_equal(*file_icon_with_overlay(fake, ShellOS::WXP, linked, 16, file_attributes),
                              *fake.icon(FakeIconExtraction::file_index, SHIL_SMALL_LIST)));
    fake.gdiplus_failures.clear();

    // Missing overlays change nothing.
    fake.has_overlay = false;
    fake.has_share_and_link = false;
    EXPECT_TRUE(bitmaps_equal(*file_icon_with_overlay(fake, ShellOS::WXP, linked, 16, file_attributes),
                              *fake.icon(FakeIconExtraction::file_index, SHIL_SMALL_LIST)));
}

// An overlay that cannot be drawn (its pixels cannot be read while somebody holds them
// locked) leaves the icon with the overlays that could be drawn.
TEST_F(FileIconTest, AnOverlayThatCannotBeDrawnKeepsTheIconWithoutIt) {
    const AbsolutePath linked = temp.make_file(L"linked.txt");
    ASSERT_TRUE(::CreateHardLinkW((temp.path().get_path() + L"\\other name.txt").c_str(),
                                  linked.get_path().c_str(), nullptr));
    FakeIconExtraction fake;
    fake.has_overlay = true;
    fake.set_icon(FakeIconExtraction::file_index, SHIL_SMALL_LIST, solid_bitmap(16, green));
    fake.set_icon(FakeIconExtraction::link_index, SHIL_SMALL_LIST, dots(red, {{0, 0}}));
    const SharedBitmap locked = dots(blue, {{10, 10}});
    fake.set_icon(FakeIconExtraction::overlay_index, SHIL_SMALL_LIST, locked);

    Gdiplus::BitmapData data{};
    const Gdiplus::Rect all(0, 0, 16, 16);
    ASSERT_EQ(locked->LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &data), Gdiplus::Ok);
    SharedBitmap icon;
    EXPECT_NO_THROW(icon = file_icon_with_overlay(fake, ShellOS::Vista, linked, 16, file_attributes));
    // The lock is released after the icon is built and before the pixel checks, so those reads
    // succeed.
    locked->UnlockBits(&data);

    ASSERT_FALSE(icon.empty());
    EXPECT_EQ(pixel(icon, 0, 0), red) << "the link overlay is drawn";
    EXPECT_EQ(pixel(icon, 10, 10), green) << "the failed overlay is left out";
}

TEST_F(FileIconTest, APlainFolderShowsTheFolderIconAndOnlyAFolderThatMayBeCustomisedIsAskedByPath) {
    const AbsolutePath folder = temp.make_directory(L"folder");
    FakeIconExtraction fake;
    fake.has_share_and_link = false;
    // Green for the folder index and blue for the per-path index, so the colour shows which of the
    // two was asked.
    fake.set_icon(FakeIconExtraction::directory_index, SHIL_SMALL_LIST, solid_bitmap(16, green));
    fake.set_icon(FakeIconExtraction::file_index, SHIL_SMALL_LIST, solid_bitmap(16, blue));
    struct Case {
        const char* what;
        std::uint32_t attributes;
        std::uint32_t colour;
    };
    // 0x10 is the directory bit; adding read-only (0x01) or system (0x04) makes the folder be
    // asked by path.
    for (const Case c : {Case{"plain", 0x10, green}, Case{"read-only", 0x11, blue}, Case{"system", 0x14, blue}}) {
        const SharedBitmap icon = file_icon_with_overlay(fake, ShellOS::Vista, folder, 16, FileAttributes(c.attributes));
        EXPECT_EQ(pixel(icon, 8, 8), c.colour) << c.what;
    }
}

TEST_F(FileIconTest, FilesOfOneIconIndexShareOneConvertedIconAndOverlaidOnesGetTheirOwn) {
    const AbsolutePath first_file = temp.make_file(L"first.txt");
    const AbsolutePath second_file = temp.make_file(L"second.txt");
    FakeIconExtraction fake;
    fake.has_share_and_link = false;
    fake.set_icon(FakeIconExtraction::file_index, SHIL_SMALL_LIST, solid_bitmap(16, green));
    fake.set_icon(FakeIconExtraction::overlay_index, SHIL_SMALL_LIST, dots(blue, {{10, 10}}));
    // Shared between the calls below; both files map to file_index, so both use its entry.
    IconIndexCache cache;

    const SharedBitmap first = file_icon_with_overlay(fake, ShellOS::Vista, first_file, 16, file_attributes, &cache);
    // lists_asked grows with each conversion, so an equal size after the second file means no
    // second conversion took place.
    const std::size_t lists_asked = fake.lists_asked.size();
    const SharedBitmap second = file_icon_with_overlay(fake, ShellOS::Vista, second_file, 16, file_attributes, &cache);
    // The same address shows that both results are the one cached bitmap.
    EXPECT_EQ(&*first, &*second) << "one bitmap for the index";
    EXPECT_EQ(fake.lists_asked.size(), lists_asked) << "the icon is converted once";
    EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "file"), 2) << "each file asks for its index";

    fake.has_overlay = true;
    // With a shell overlay the result is a separate bitmap, while the cached one stays green at
    // (10,10).
    const SharedBitmap overlaid = file_icon_with_overlay(fake, ShellOS::Vista, second_file, 16, file_attributes, &cache);
    EXPECT_NE(&*overlaid, &*first);
    EXPECT_EQ(pixel(overlaid, 10, 10), blue);
    EXPECT_EQ(pixel(first, 10, 10), green) << "the shared icon is not drawn on";
}

} // namespace
} // namespace zelk
