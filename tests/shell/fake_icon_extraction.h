/*
 * Provides test helpers for solid ARGB bitmaps and single-pixel reads, and FakeIconExtraction, an
 * IShellIconExtraction driven by public fields a test fills in. Its index getters return fixed
 * constants, or throw SystemError when a flag says so. image_list_icon looks bitmaps up by (index,
 * list). calls and lists_asked record what was requested, so a test can count the requests
 * afterwards.
 */
#pragma once

#include "shell/shell_icon_extraction.h"

#include "core/absolute_path.h"
#include "core/argb_image.h"
#include "core/gdiplus_error.h"
#include "core/system_error.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zelk::testing {

// A solid size × size ARGB bitmap (or width × height).
inline SharedBitmap solid_bitmap(unsigned width, unsigned height, std::uint32_t colour) {
    return SharedBitmap(make_argb_bitmap(ArgbImage(width, height, colour)));
}
inline SharedBitmap solid_bitmap(unsigned size, std::uint32_t colour) { return solid_bitmap(size, size, colour); }

inline std::uint32_t pixel(const SharedBitmap& bitmap, unsigned x, unsigned y) {
    return read_argb_pixels(*bitmap).at(x, y);
}

// A scripted shell: icons by (index, list), indexes by kind; records what is asked.
class FakeIconExtraction : public IShellIconExtraction {
public:
    // Each index getter returns its own constant, so the key used in icons shows which getter's
    // result the code under test used.
    static constexpr unsigned directory_index = 1;
    static constexpr unsigned extension_index = 2;
    static constexpr unsigned file_index = 3;
    static constexpr unsigned overlay_index = 4;
    static constexpr unsigned share_index = 5;
    static constexpr unsigned link_index = 6;

    // Keyed by (index, image list); a key that is not present makes image_list_icon throw
    // ERROR_NOT_FOUND.
    std::map<std::pair<unsigned, int>, SharedBitmap> icons;
    // Candidates whose conversion fails in GDI+.
    std::set<std::pair<unsigned, int>> gdiplus_failures;
    std::optional<SharedBitmap> thumbnail;
    bool knows_file = true;
    bool has_overlay = false;
    bool has_share_and_link = true;
    // What type_sys_icon_index answers.
    std::optional<unsigned> type_index;

    // Every image_list_icon call appends its list, including calls that throw, so an unchanged
    // size shows that no icon was converted.
    std::vector<int> lists_asked;
    // Names of the index, overlay and extract_image calls in order; image_list_icon is not
    // recorded here.
    std::vector<std::string> calls;

    void set_icon(unsigned index, int list, SharedBitmap bitmap) { icons[{index, list}] = std::move(bitmap); }
    // at throws std::out_of_range for a key that was never set.
    SharedBitmap icon(unsigned index, int list) const { return icons.at({index, list}); }

    unsigned directory_sys_icon_index() override {
        calls.push_back("directory");
        return directory_index;
    }
    unsigned file_extension_sys_icon_index(const std::wstring&) override {
        calls.push_back("extension");
        return extension_index;
    }
    unsigned file_sys_icon_index(const AbsolutePath&) override {
        calls.push_back("file");
        // With knows_file false, the per-file index fails as it would for a missing file.
        if (!knows_file)
            throw_system_error(ERROR_FILE_NOT_FOUND);
        return file_index;
    }
    unsigned overlay_icon_index(const AbsolutePath&) override {
        calls.push_back("overlay");
        if (!has_overlay)
            throw_system_error(ERROR_NOT_FOUND);
        return overlay_index;
    }
    SharedBitmap image_list_icon(unsigned index, int list) override {
        lists_asked.push_back(list);
        // Listed failures are checked before the map, so they throw a GdiplusError even for an
        // index that has a bitmap.
        if (gdiplus_failures.contains({index, list}))
            throw GdiplusError(7, "icon_to_bitmap");
        const auto found = icons.find({index, list});
        if (found == icons.end())
            throw_system_error(ERROR_NOT_FOUND);
        return found->second;
    }
    SharedBitmap extract_image(const AbsolutePath&, unsigned) override {
        calls.push_back("extract_image");
        // Without a thumbnail the call fails with E_NOINTERFACE passed as the system error code.
        if (!thumbnail)
            throw_system_error(static_cast<unsigned long>(E_NOINTERFACE));
        return *thumbnail;
    }
    unsigned share_overlay_icon_index(ShellOS::OS) override {
        calls.push_back("share");
        if (!has_share_and_link)
            throw_system_error(ERROR_NOT_FOUND);
        return share_index;
    }
    unsigned link_overlay_icon_index(ShellOS::OS) override {
        calls.push_back("link");
        if (!has_share_and_link)
            throw_system_error(ERROR_NOT_FOUND);
        return link_index;
    }
    std::optional<unsigned> type_sys_icon_index(const AbsolutePath&) override {
        calls.push_back("type");
        return type_index;
    }
};

} // namespace zelk::testing
