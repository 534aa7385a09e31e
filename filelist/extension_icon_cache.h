#pragma once

#include <map>
#include <string>

#include "filelist/file_records.h"

namespace zelk {

class ILoaderPlatform;

// One default icon per extension (compared exactly, case kept) and one for directories,
// made on first use at the current size. Not locked: the loader guards it.
class ExtensionIconCache {
public:
    ExtensionIconCache(ILoaderPlatform& platform, unsigned icon_size) : platform_(platform), icon_size_(icon_size) {}

    // Postcondition: not empty.
    IconBitmap default_icon(const FileName& name, bool is_directory);
    // Forgets every icon made at the old size.
    void set_icon_size(unsigned icon_size);
    void clear();

private:
    ILoaderPlatform& platform_;
    unsigned icon_size_;
    std::map<std::wstring, IconBitmap> extension_icons_;
    IconBitmap directory_icon_;
};

} // namespace zelk
