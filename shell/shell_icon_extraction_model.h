#pragma once

#include "shell/shell_icon_extraction.h"

#include <cstddef>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

namespace zelk {

class AbsolutePath;

// Icons already converted, by what the shell returned: the image index, the size
// and whether it was padded. One bitmap serves every file with that index, so a
// directory of one kind of file converts one icon. Holds at most `max_bytes` of
// pixels, forgetting the icons used longest ago first. Thread-safe.
class IconIndexCache {
public:
    // 16 MiB: 64 icons of 256 pixels, thousands of small ones.
    static constexpr std::size_t default_max_bytes = std::size_t(16) << 20;

    explicit IconIndexCache(std::size_t max_bytes = default_max_bytes) : max_bytes_(max_bytes) {}

    SharedBitmap find(unsigned index, unsigned size, bool pad);
    void add(unsigned index, unsigned size, bool pad, const SharedBitmap& bitmap);
    // The shell reuses and renews the slots of its image lists: after it says so, an
    // index may stand for another picture.
    void clear();

    std::size_t bytes() const;

private:
    using Key = std::tuple<unsigned, unsigned, bool>;
    struct Entry {
        SharedBitmap bitmap;
        std::size_t bytes;
        std::list<Key>::iterator use;
    };

    const std::size_t max_bytes_;
    mutable std::mutex mutex_;
    std::map<Key, Entry> bitmaps_;
    // Most recently used first.
    std::list<Key> uses_;
    std::size_t bytes_ = 0;
};

// Turns the shell's fixed-size system image lists into icons of any size from 16 to
// 256 pixels. Every bitmap it returns is size × size and ARGB. Reads the shell only
// through the extraction interface, which it does not own.
class ShellIconExtractionModel {
public:
    // `cache`, when given, serves and keeps the icons by index; it outlives the model.
    ShellIconExtractionModel(ShellOS::OS os, IShellIconExtraction& extraction, IconIndexCache* cache = nullptr);

    // Never fail: a system error gives a transparent bitmap.
    SharedBitmap directory_icon(unsigned size);
    SharedBitmap extension_icon(const std::wstring& extension, unsigned size);

    // What a path names, for its icon: a file's type may give it (the extraction tells
    // where); a plain folder (neither read-only nor system, as a folder whose desktop.ini
    // gives it an icon is) shows the folder icon below its thumbnail; an entry of any
    // kind is asked for itself.
    enum class Named { any_entry, file, plain_folder };

    // A thumbnail first above 48 pixels, then the shell's icon; SystemError when the
    // shell has no index for the file.
    SharedBitmap file_icon(const AbsolutePath& path, unsigned size, Named named = Named::any_entry);
    SharedBitmap overlay_icon(const AbsolutePath& path, unsigned size);
    SharedBitmap share_overlay_icon(unsigned size);
    SharedBitmap link_overlay_icon(unsigned size);

    static SharedBitmap empty_bitmap(unsigned size);

    // The icon at the index, from the list that fits the size best. A smaller icon is
    // centred on a transparent canvas with pad, scaled up without. SystemError when no
    // list yields a usable icon.
    SharedBitmap icon_by_index(unsigned index, unsigned size, bool pad);

private:
    SharedBitmap convert_icon(unsigned index, unsigned size, bool pad);

    ShellOS::OS os_;
    IShellIconExtraction& extraction_;
    IconIndexCache* cache_;
};

} // namespace zelk
