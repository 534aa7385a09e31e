#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace zelk {

class AbsolutePath;

// The extensions whose files are shown with their own picture as icon, each with a
// size limit in kilobytes for small icons. A plain value, copied between threads.
class PicturesToIconInfo {
public:
    PicturesToIconInfo() = default;

    // The extension without the dot; stored lower-cased. A second call for the same
    // extension replaces its limit.
    void add(std::wstring_view extension, std::uint32_t limit_kilobytes);

    // Lower-cased extension to limit in kilobytes.
    const std::map<std::wstring, std::uint32_t>& get_extensions() const noexcept { return extensions_; }

    // The file's extension is listed. Precondition: the path is not a root (a
    // violation reports and gives false).
    bool is_picture(const AbsolutePath& path) const;
    // Listed, and 0 < size <= limit x 1000 bytes. Same precondition.
    bool is_small_picture(const AbsolutePath& path, std::uint64_t size) const;

    bool is_picture_extension(std::wstring_view extension) const;
    bool is_small_picture_extension(std::wstring_view extension, std::uint64_t size) const;

    bool operator==(const PicturesToIconInfo& other) const { return extensions_ == other.extensions_; }

private:
    std::map<std::wstring, std::uint32_t> extensions_;
};

} // namespace zelk
