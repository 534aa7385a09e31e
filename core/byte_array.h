#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelk {

// The window toolkit's byte array (clipboard and drag data) and the byte vectors of
// the logic code: the same bytes, the same length.
using ByteArray = std::vector<std::byte>;

inline ByteArray vector_to_array(const std::vector<std::uint8_t>& bytes) {
    ByteArray array(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        array[i] = static_cast<std::byte>(bytes[i]);
    return array;
}

inline std::vector<std::uint8_t> array_to_vector(const ByteArray& array) {
    std::vector<std::uint8_t> bytes(array.size());
    for (size_t i = 0; i < array.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(array[i]);
    return bytes;
}

} // namespace zelk
