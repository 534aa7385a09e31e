#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zelk {

inline constexpr std::uint32_t reparse_tag_mount_point = 0xA0000003;

// The substitute name of an NTFS mount point (junction) in a reparse buffer as
// FSCTL_GET_REPARSE_POINT returns it (it may begin with "\??\"); none for another tag or a
// buffer whose names do not lie inside its `size` bytes.
std::optional<std::wstring> mount_point_substitute_name(const void* data, std::size_t size);

} // namespace zelk
