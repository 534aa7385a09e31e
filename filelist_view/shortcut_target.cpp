/*
 * Resolves a ".lnk" shortcut to the directory it names, using the shell's link object loaded from
 * the file. Every failed step, from the extension check to the attribute check, gives none rather
 * than an error. Callers can therefore treat an unreadable shortcut like any other file.
 */
#include "filelist_view/shortcut_target.h"

#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "core/com_ptr.h"
#include "core/file_name.h"
#include "core/string_helper.h"

namespace zelk {

std::optional<AbsolutePath> shortcut_directory_target(const AbsolutePath& path) {
    if (path.is_root() || !lowercase_equal(path.get_file_name().get_extension(), L"lnk"))
        return std::nullopt;
    ComPtr<IShellLinkW> link;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.put_void())))
        return std::nullopt;
    ComPtr<IPersistFile> file;
    if (FAILED(link->QueryInterface(IID_IPersistFile, file.put_void())))
        return std::nullopt;
    if (FAILED(file->Load(path.get_path().c_str(), STGM_READ)))
        return std::nullopt;
    wchar_t target[MAX_PATH] = {};
    WIN32_FIND_DATAW data{};
    // SLGP_RAWPATH asks for the stored path without expanding environment variables; any result
    // other than S_OK counts as no target.
    if (link->GetPath(target, MAX_PATH, &data, SLGP_RAWPATH) != S_OK)
        return std::nullopt;
    if (!AbsolutePath::is_valid(target))
        return std::nullopt;
    const DWORD attributes = ::GetFileAttributesW(target);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    return AbsolutePath(target);
}

} // namespace zelk
