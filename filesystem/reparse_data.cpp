/*
 * Pulls the substitute name out of a mount-point reparse buffer. It copies the fixed header out,
 * rejects any other tag, and checks that the name lies inside both the given size and the length
 * the header claims before copying its text.
 */
#include "filesystem/reparse_data.h"

#include <algorithm>
#include <cstring>

namespace zelk {

namespace {

// The fixed part of a mount-point reparse buffer; the name texts follow it.
struct MountPointHeader {
    std::uint32_t reparse_tag;
    std::uint16_t reparse_data_length;
    std::uint16_t reserved;
    std::uint16_t substitute_name_offset;
    std::uint16_t substitute_name_length;
    std::uint16_t print_name_offset;
    std::uint16_t print_name_length;
};

// Where reparse_data_length counts from.
constexpr std::size_t data_start = 8;

} // namespace

std::optional<std::wstring> mount_point_substitute_name(const void* data, std::size_t size) {
    MountPointHeader header;
    if (data == nullptr || size < sizeof header)
        return std::nullopt;
    std::memcpy(&header, data, sizeof header);
    if (header.reparse_tag != reparse_tag_mount_point)
        return std::nullopt;
    // The name must end within both bounds: for a size of 100 and a data length of 60, end is 68.
    const std::size_t end = std::min(size, data_start + header.reparse_data_length);
    // Name offsets count from the end of the 16-byte header, so an offset of 4 gives 20.
    const std::size_t first = sizeof header + header.substitute_name_offset;
    const std::size_t length = header.substitute_name_length;
    // An odd byte count cannot hold whole characters and is rejected.
    if (length % sizeof(wchar_t) != 0 || first + length > end)
        return std::nullopt;
    std::wstring name(length / sizeof(wchar_t), L'\0');
    std::memcpy(name.data(), static_cast<const unsigned char*>(data) + first, length);
    return name;
}

} // namespace zelk
