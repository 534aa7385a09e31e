#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zelk {

// UTF-16 code units from bytes in either order; an odd last byte is dropped.
inline std::wstring decode_utf16(const std::uint8_t* data, std::size_t size, bool big_endian) {
    std::wstring text(size / 2, L'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = big_endian ? static_cast<wchar_t>((data[2 * i] << 8) | data[2 * i + 1])
                             : static_cast<wchar_t>(data[2 * i] | (data[2 * i + 1] << 8));
    return text;
}

} // namespace zelk
