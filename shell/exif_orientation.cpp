/*
 * Finds a picture's orientation value and turns the image by it. jpeg_exif_orientation walks the
 * JPEG marker segments up to the first start of scan. It hands the payload of the first APP1
 * segment that opens with the Exif header to tiff_orientation. That function reads the first TIFF
 * directory through TiffReader, where every read is bounds-checked and gives none when it would
 * pass the end. property_orientation asks GDI+ for the same tag instead, and apply_orientation
 * maps values 2 to 8 to a GDI+ rotate-and-flip.
 */
#include "shell/exif_orientation.h"

#include "core/gdiplus_error.h"

#include <cstring>
#include <vector>

namespace zelk {

namespace {

constexpr std::uint8_t marker_start = 0xFF;
constexpr std::uint8_t start_of_image = 0xD8;
constexpr std::uint8_t start_of_scan = 0xDA;
constexpr std::uint8_t end_of_image = 0xD9;
constexpr std::uint8_t app1 = 0xE1;

// A bounds-checked view of the TIFF block inside an Exif segment.
class TiffReader {
public:
    TiffReader(const std::uint8_t* data, std::size_t length) : data_(data), length_(length) {}

    // Sets the byte order from the first two bytes ("II" little-endian, "MM" big-endian), then
    // requires 42 at offset 2 read in that order. The 8 bytes cover this header and the first
    // directory's offset that tiff_orientation reads at 4.
    bool read_byte_order() {
        if (length_ < 8)
            return false;
        if (data_[0] == 'I' && data_[1] == 'I')
            little_endian_ = true;
        else if (data_[0] == 'M' && data_[1] == 'M')
            little_endian_ = false;
        else
            return false;
        const auto magic = u16(2);
        return magic && *magic == 42;
    }

    std::optional<std::uint16_t> u16(std::size_t at) const {
        // Written as a subtraction so a huge offset cannot wrap: at == length_ - 1 leaves one byte
        // and fails.
        if (at > length_ || length_ - at < 2)
            return std::nullopt;
        const std::uint16_t a = data_[at], b = data_[at + 1];
        // Bytes 0x2A 0x00 give 42 in little-endian order and 0x2A00 in big-endian order.
        return static_cast<std::uint16_t>(little_endian_ ? a | (b << 8) : (a << 8) | b);
    }

    std::optional<std::uint32_t> u32(std::size_t at) const {
        const auto first = u16(at), second = u16(at + 2);
        if (!first || !second)
            return std::nullopt;
        // Built from two 16-bit halves, each already in file order: little-endian puts the second
        // half on top, so bytes 08 00 00 00 give 8.
        return little_endian_ ? (std::uint32_t{*second} << 16) | *first : (std::uint32_t{*first} << 16) | *second;
    }

    std::optional<std::uint8_t> byte(std::size_t at) const {
        return at < length_ ? std::optional<std::uint8_t>(data_[at]) : std::nullopt;
    }

private:
    const std::uint8_t* data_;
    std::size_t length_;
    bool little_endian_ = true;
};

// Bytes per value of a TIFF field type; 0 for a type not listed, which tiff_orientation treats as
// an unusable tag.
std::size_t tiff_type_size(std::uint16_t type) {
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;  // BYTE, ASCII, SBYTE, UNDEFINED
    case 3: case 8: return 2;                  // SHORT, SSHORT
    case 4: case 9: case 11: return 4;         // LONG, SLONG, FLOAT
    case 5: case 10: case 12: return 8;        // RATIONAL, SRATIONAL, DOUBLE
    default: return 0;
    }
}

std::optional<unsigned> tiff_orientation(const std::uint8_t* data, std::size_t length) {
    TiffReader tiff(data, length);
    if (!tiff.read_byte_order())
        return std::nullopt;
    const auto ifd = tiff.u32(4);
    if (!ifd)
        return std::nullopt;
    const auto entries = tiff.u16(*ifd);
    if (!entries)
        return std::nullopt;
    for (std::size_t i = 0; i < *entries; ++i) {
        // Each 12-byte entry follows the directory's 2-byte count: with the directory at 8, entry
        // 1 starts at 8 + 2 + 12 = 22. An entry whose four fields cannot all be read ends the
        // search with none rather than being skipped.
        const std::size_t entry = std::size_t{*ifd} + 2 + 12 * i;
        const auto tag = tiff.u16(entry);
        const auto type = tiff.u16(entry + 2);
        const auto count = tiff.u32(entry + 4);
        if (!tag || !type || !count || !tiff.u32(entry + 8))
            return std::nullopt;
        if (*tag != orientation_tag)
            continue;
        // The first orientation tag decides; only a 2-byte value counts.
        const std::size_t type_size = tiff_type_size(*type);
        // The value's size is type size times count. A SHORT with count 1 gives 2 and is read as
        // 16 bits. BYTE or UNDEFINED with count 2 also gives 2 and yields its first byte. A LONG,
        // or two SHORTs, gives 4 and yields none. The value sits inline in the entry's last four
        // bytes, already bounds-checked above.
        if (type_size == 0 || type_size * *count != 2)
            return std::nullopt;
        if (type_size == 2)
            return *tiff.u16(entry + 8);
        return *tiff.byte(entry + 8);
    }
    return std::nullopt;
}

} // namespace

std::optional<unsigned> property_orientation(Gdiplus::Image& image) {
    if (image.GetPropertyCount() == 0)
        return std::nullopt;
    const UINT size = image.GetPropertyItemSize(orientation_tag);
    // A size smaller than the item header means GDI+ has no usable item for the tag.
    if (size < sizeof(Gdiplus::PropertyItem))
        return std::nullopt;
    // The item header and its value share this one buffer, so value points into it and stays valid
    // until return.
    std::vector<std::uint8_t> buffer(size);
    auto* item = reinterpret_cast<Gdiplus::PropertyItem*>(buffer.data());
    if (image.GetPropertyItem(orientation_tag, size, item) != Gdiplus::Ok || item->length != 2 || item->value == nullptr)
        return std::nullopt;
    return *static_cast<const std::uint8_t*>(item->value);
}

std::optional<unsigned> jpeg_exif_orientation(const std::uint8_t* bytes, std::size_t length) {
    // JPEG bytes must open with the start-of-image marker; anything shorter than one marker plus a
    // length is rejected.
    if (bytes == nullptr || length < 4 || bytes[0] != marker_start || bytes[1] != start_of_image)
        return std::nullopt;
    std::size_t at = 2;
    // Each pass needs a marker and its 2-byte length, four bytes in all.
    while (at + 4 <= length) {
        if (bytes[at] != marker_start)
            return std::nullopt;
        const std::uint8_t marker = bytes[at + 1];
        if (marker == marker_start) {  // fill byte
            ++at;
            continue;
        }
        // The Exif segment comes before the image data, so reaching the scan or the end stops the
        // search.
        if (marker == start_of_scan || marker == end_of_image)
            return std::nullopt;
        // These standalone markers carry no length field and take only their own two bytes.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length follows
            at += 2;
            continue;
        }
        // A big-endian length that counts its own two bytes but not the marker: 0x0010 means 14
        // data bytes, and the next marker lies 2 + 16 = 18 bytes on. A segment running past the
        // end means none.
        const std::size_t segment = (std::size_t{bytes[at + 2]} << 8) | bytes[at + 3];
        if (segment < 2 || segment > length - at - 2)
            return std::nullopt;
        const std::uint8_t* data = bytes + at + 4;
        const std::size_t data_length = segment - 2;
        static constexpr std::uint8_t exif_header[] = {'E', 'x', 'i', 'f', 0, 0};
        // The first APP1 segment with the Exif header decides, even when its TIFF block yields
        // none.
        if (marker == app1 && data_length >= sizeof exif_header &&
            std::memcmp(data, exif_header, sizeof exif_header) == 0)
            return tiff_orientation(data + sizeof exif_header, data_length - sizeof exif_header);
        at += 2 + segment;
    }
    return std::nullopt;
}

void apply_orientation(Gdiplus::Image& image, unsigned orientation) {
    Gdiplus::RotateFlipType turn;
    switch (orientation) {
    case 2: turn = Gdiplus::RotateNoneFlipX; break;
    case 3: turn = Gdiplus::Rotate180FlipNone; break;
    case 4: turn = Gdiplus::Rotate180FlipX; break;
    case 5: turn = Gdiplus::Rotate90FlipX; break;
    case 6: turn = Gdiplus::Rotate90FlipNone; break;
    case 7: turn = Gdiplus::Rotate270FlipX; break;
    case 8: turn = Gdiplus::Rotate270FlipNone; break;
    default: return;
    }
    check_gdiplus(image.RotateFlip(turn), "RotateFlip");
}

} // namespace zelk
