#pragma once

#include "shell/shell_icon_extraction.h"

#include <string>

namespace zelk {

class AbsolutePath;

// Turns the shell's fixed-size system image lists into icons of any size from 16 to
// 256 pixels. Every bitmap it returns is size × size and ARGB. Reads the shell only
// through the extraction interface, which it does not own.
class ShellIconExtractionModel {
public:
    ShellIconExtractionModel(ShellOS::OS os, IShellIconExtraction& extraction);

    // Never fail: a system error gives a transparent bitmap.
    SharedBitmap directory_icon(unsigned size);
    SharedBitmap extension_icon(const std::wstring& extension, unsigned size);

    // A thumbnail first above 48 pixels, then the shell's icon; SystemError when the
    // shell has no index for the file.
    SharedBitmap file_icon(const AbsolutePath& path, unsigned size);
    SharedBitmap overlay_icon(const AbsolutePath& path, unsigned size);
    SharedBitmap share_overlay_icon(unsigned size);
    SharedBitmap link_overlay_icon(unsigned size);

    static SharedBitmap empty_bitmap(unsigned size);

    // The icon at the index, from the list that fits the size best. A smaller icon is
    // centred on a transparent canvas with pad, scaled up without. SystemError when no
    // list yields a usable icon.
    SharedBitmap icon_by_index(unsigned index, unsigned size, bool pad);

private:
    ShellOS::OS os_;
    IShellIconExtraction& extraction_;
};

} // namespace zelk
