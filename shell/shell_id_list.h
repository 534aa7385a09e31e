#pragma once

#include "shell/item_id_list.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zelk {

class AbsolutePath;
class FileName;

// Shell folders are shared; the deleter releases the interface exactly once.
void com_deleter(IUnknown* object) noexcept;
using SharedShellFolder = std::shared_ptr<IShellFolder>;

// Takes over one reference of the folder.
SharedShellFolder share_shell_folder(IShellFolder* folder);

// Everything below needs COM initialised on the calling thread. Failed HRESULTs of
// the shell's own calls are raised as SystemError carrying the HRESULT; the steps
// that have a ShellException code raise that instead.

struct DirectoryObjects {
    SharedShellFolder folder;   // of the directory
    ItemIdList directory;       // absolute
};

struct RootObjects {
    SharedShellFolder folder;   // of the root's parent (the computer for a drive)
    ItemIdList parent;          // absolute
    ItemIdList root;            // relative to the parent
};

struct FileObjects {
    SharedShellFolder folder;        // of the files' common parent
    ItemIdList parent;               // absolute
    std::vector<ItemIdList> files;   // relative, in input order
};

// The special folder's list (0 is the desktop).
ItemIdList get_folder_location(int csidl);
// The folder's normal display name of one of its items.
std::wstring get_display_name(IShellFolder& folder, LPCITEMIDLIST relative);

// The folder parses the name into a list relative to it; ShellException 6 on failure.
ItemIdList get_relative_pidl(const SharedShellFolder& folder, const std::wstring& name);
ItemIdList get_relative_pidl(const SharedShellFolder& folder, const AbsolutePath& path);
ItemIdList get_relative_pidl(const SharedShellFolder& folder, const FileName& name);

std::wstring pidl_to_last_display_name(const ItemIdList& absolute);
// Display names below the desktop joined by backslashes; the desktop gives "".
std::wstring pidl_to_shell_path(const ItemIdList& absolute);

SharedShellFolder get_desktop_folder();                                                   // ShellException 19
SharedShellFolder get_folder_from_pidl(const SharedShellFolder& parent, const ItemIdList& relative);  // 4
SharedShellFolder absolute_pidl_to_shell_folder(const ItemIdList& absolute);

ItemIdList directory_to_shell_object(const AbsolutePath& path);
ItemIdList directory_to_shell_object(const FileName& name);
DirectoryObjects directory_to_shell_objects(const AbsolutePath& directory);
RootObjects root_directory_to_shell_object(const AbsolutePath& root);

// The files of one directory, or one root alone. ShellException 5 for a root among
// several paths, 7 for files of different directories, 6 for a name not parsed.
FileObjects files_to_shell_objects(const std::vector<AbsolutePath>& paths);

// The "Shell IDList Array" block: count N, N + 1 offsets, the parent's absolute
// list, then each file's relative list, packed without gaps (little-endian).
std::vector<std::uint8_t> create_cida(const std::vector<AbsolutePath>& paths);

// Absolute lists of the folder's children (folders, files, hidden), enumerator order.
std::vector<ItemIdList> absolute_pidl_subitems(const ItemIdList& absolute);
// The first child whose display name equals the name exactly, case included.
std::optional<ItemIdList> find_shell_item(const ItemIdList& folder, const std::wstring& name);
// Resolves display names joined by backslashes from the desktop down; ShellException 14.
ItemIdList shell_path_to_pidl(const std::wstring& shell_path);

// The file-system path of an absolute list; ShellException 16 when it has none
// or it is not a valid absolute path.
AbsolutePath get_absolute_path_from_pidl(LPCITEMIDLIST absolute);
std::optional<AbsolutePath> pidl_to_path(const ItemIdList& absolute);

} // namespace zelk
