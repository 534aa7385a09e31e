#pragma once

#include "shell/shell_icon_extraction.h"
#include "shell/shell_icon_extraction_model.h"

#include <optional>
#include <string>

namespace zelk {

class AbsolutePath;
struct FileAttributes;

// The icons the program shows, at any size from 16 to 256 pixels: every bitmap is
// size × size and ARGB. Each call asks the shell afresh (COM must be initialised on
// the thread); caching belongs to the callers.

// Vista from Windows 6.0 on, WXP from 5.1 on, else W2K.
ShellOS::OS get_os();

// SystemError when the shell knows no icon for the file.
SharedBitmap file_icon(const AbsolutePath& path, unsigned size);
// The file's icon with the share, link and shell overlays drawn over it, in that order.
SharedBitmap file_icon_with_overlay(const AbsolutePath& path, unsigned size, FileAttributes attributes);
// With `cache`, a file without overlays gets the cache's bitmap for its icon index
// (shared, and never read again by this call's thread). `other_links`: a file's other hard
// links when the caller read them already; else they are asked.
SharedBitmap file_icon_with_overlay(IShellIconExtraction& extraction, ShellOS::OS os, const AbsolutePath& path,
                                    unsigned size, FileAttributes attributes, IconIndexCache* cache = nullptr,
                                    std::optional<int> other_links = std::nullopt);

// Never fail: a transparent bitmap when the shell has nothing.
SharedBitmap extension_icon(const std::wstring& extension, unsigned size);
SharedBitmap directory_icon(unsigned size);

// The picture turned upright by its orientation tag and fitted into size × size.
// Errors of reading or decoding the file pass through (SystemError, GdiplusError).
SharedBitmap picture_thumbnail(const AbsolutePath& path, unsigned size);
// The same with the shell's overlay of the file, when it has one.
SharedBitmap picture_thumbnail_with_overlay(const AbsolutePath& path, unsigned size);
SharedBitmap picture_thumbnail_with_overlay(IShellIconExtraction& extraction, ShellOS::OS os,
                                            const AbsolutePath& path, unsigned size);

// On a system error the folder icon (roots and directories) or the icon of the
// name's extension.
SharedBitmap file_icon_no_fail(const AbsolutePath& path, unsigned size, bool is_directory);
SharedBitmap file_icon_with_overlay_no_fail(const AbsolutePath& path, unsigned size, FileAttributes attributes);

} // namespace zelk
