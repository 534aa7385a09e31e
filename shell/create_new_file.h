#pragma once

// UI thread: the new-file dialog walks the registry when it opens and creates when the
// user confirms. Nothing is cached between calls.

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/absolute_path.h"
#include "core/bitmap_helper.h"

namespace zelk {

// One file type the registry says how to make new ("ShellNew").
struct FileTypeCreateInfo {
    // The extension's key name as listed, with its dot (".txt").
    std::wstring extension;
    // The shell's type name; empty when it gives none.
    std::wstring description;
    // The extension's icon at 32 pixels.
    SharedBitmap icon;
    // Makes the new file at the path; throws SystemError with the Windows code (80
    // when the name is taken, 2 when no template file is found).
    std::function<void(const AbsolutePath& path)> create;
};

// Where the types and their template files come from. The defaults are the system's;
// tests give a private registry key and folders of their own.
struct NewFileSources {
    // A folder text, or none; a text that is not a valid absolute path counts as none.
    using FolderLookup = std::function<std::optional<std::wstring>()>;

    HKEY classes_root = HKEY_CLASSES_ROOT;
    // Searched in order for a "FileName" template: the user's templates folder, the
    // common templates folder, the Windows folder's "ShellNew".
    std::vector<FolderLookup> template_folders = default_template_folders();

    static std::vector<FolderLookup> default_template_folders();
};

// Every extension of the classes root with a usable "ShellNew" key, in the registry's
// listing order. Never throws: an unreadable type is not offered, and a failure of
// anything else ends the walk with the types found so far.
std::vector<FileTypeCreateInfo> get_new_file_types(const NewFileSources& sources = {});

// Starts a "Command" entry for a new file at `path` (exposed for tests). The program
// is the quoted first word, else the longest prefix naming an existing file, else the
// first word found on the search path; it goes to the system as the application
// name, and quoted in the command line. "%1" and "%L" become the path, quoted where
// the value did not quote them; "%2!d!" becomes "1". With `create_first` an empty file
// is made at the path before, and removed again when the start fails.
// Throws SystemError (80 when create_first and the name is taken; the start's own code).
void create_via_external_app(const AbsolutePath& path, const std::wstring& command, bool create_first);

// The command line and application name create_via_external_app starts (exposed for
// tests). The application name is empty when no program was found.
struct ExternalCommand {
    std::wstring application;
    std::wstring command_line;
};
ExternalCommand external_command(const std::wstring& command, const std::wstring& path);

} // namespace zelk
