/*
 * Translates between file-system paths, backslash-joined display-name paths and shell item ID
 * lists, and binds shell folders for them. Most calls start at the desktop folder: a path is
 * parsed into a list relative to it, and that list is bound to an IShellFolder held through
 * share_shell_folder. Names ending in a dot or blank are found by enumerating a folder's items
 * instead of parsing. files_to_shell_objects groups paths under one parent folder, and create_cida
 * packs that grouping into a single byte block. shell_path_to_pidl walks display names down from
 * the desktop, one enumerated level at a time.
 */
#include "shell/shell_id_list.h"

#include "core/absolute_path.h"
#include "core/com_ptr.h"
#include "core/contract.h"
#include "core/shell_exception.h"
#include "core/system_error.h"
#include "filesystem/exact_path.h"
#include "filesystem/file_helper.h"

#include <shlwapi.h>

#include <cstring>
#include <new>

namespace zelk {

namespace {

// Returns nullopt for a null list, for a list without a file-system path, and for text that
// AbsolutePath rejects. The path is read into a MAX_PATH buffer.
std::optional<AbsolutePath> path_of(LPCITEMIDLIST absolute) {
    wchar_t buffer[MAX_PATH] = {};
    if (absolute == nullptr || !SHGetPathFromIDListW(absolute, buffer) || !AbsolutePath::is_valid(buffer))
        return std::nullopt;
    return AbsolutePath(buffer);
}

} // namespace

// A null object fails the precondition and is ignored; otherwise exactly one reference is
// released.
void com_deleter(IUnknown* object) noexcept {
    if (!ZELK_PRECONDITION(object != nullptr))
        return;
    object->Release();
}

// No AddRef is made, so the returned pointer owns the reference the caller held, and the last copy
// releases it.
SharedShellFolder share_shell_folder(IShellFolder* folder) {
    return SharedShellFolder(folder, [](IShellFolder* f) { com_deleter(f); });
}

ItemIdList get_folder_location(int csidl) {
    LPITEMIDLIST list = nullptr;
    check_hresult(SHGetFolderLocation(nullptr, csidl, nullptr, 0, &list));
    // A success code with no list is still turned into an E_FAIL SystemError, so callers never get
    // an empty list.
    if (list == nullptr)
        throw_system_error(static_cast<unsigned long>(E_FAIL));
    return ItemIdList(list);
}

// The name is copied into a MAX_PATH buffer, and the result holds the text up to its first null.
std::wstring get_display_name(IShellFolder& folder, LPCITEMIDLIST relative) {
    STRRET name{};
    check_hresult(folder.GetDisplayNameOf(relative, SHGDN_NORMAL, &name));
    wchar_t buffer[MAX_PATH] = {};
    check_hresult(StrRetToBufW(&name, relative, buffer, MAX_PATH));
    return buffer;
}

ItemIdList get_relative_pidl(const SharedShellFolder& folder, const std::wstring& name) {
    if (!ZELK_PRECONDITION(folder != nullptr))
        throw ShellException(ShellException::parse_display_name_failed);
    std::wstring text = name;  // the shell wants a writable buffer
    LPITEMIDLIST list = nullptr;
    const HRESULT result = folder->ParseDisplayName(nullptr, nullptr, text.data(), nullptr, &list, nullptr);
    // The list is wrapped before the result is checked, so a list returned alongside a failure is
    // still owned and freed.
    ItemIdList parsed = list != nullptr ? ItemIdList(list) : ItemIdList();
    if (FAILED(result) || parsed.empty())
        throw ShellException(ShellException::parse_display_name_failed);
    return parsed;
}

// Example: if plain_form_changes_name holds for C:\a\b.\c and C:\a\b. but not for C:\a, then below
// becomes [c, b.] and C:\a is parsed. Then b. and c are each found by enumeration in the folder
// bound so far and appended.
ItemIdList get_relative_pidl(const SharedShellFolder& folder, const AbsolutePath& path) {
    if (!plain_form_changes_name(path))
        return get_relative_pidl(folder, path.get_path());
    // The shell parses a component ending in a dot or blank as another entry: the
    // longest ancestor without one is parsed, each component below it found exactly.
    std::vector<FileName> below;
    AbsolutePath parsed = path;
    while (!parsed.is_root() && plain_form_changes_name(parsed)) {
        below.push_back(parsed.get_file_name());
        parsed = parsed.get_directory();
    }
    ItemIdList current = get_relative_pidl(folder, parsed.get_path());
    for (auto name = below.rbegin(); name != below.rend(); ++name) {
        // Each step binds a folder from the list built so far. ILCombine allocates a new joined
        // list, and a null from it is reported as bad_alloc.
        const ItemIdList child = get_relative_pidl(get_folder_from_pidl(folder, current), *name);
        LPITEMIDLIST joined = ILCombine(current.get(), child.get());
        if (joined == nullptr)
            throw std::bad_alloc();
        current = ItemIdList(joined);
    }
    // Below such a component Wine's folders join plain paths again: an item whose path
    // is not exactly this one would name another entry.
    const std::optional<AbsolutePath> named = path_of(current.get());
    if (!named || named->get_path() != path.get_path())
        throw ShellException(ShellException::parse_display_name_failed);
    return current;
}

namespace {

// The folder's child named exactly `name`, found among its items: the shell parses a
// name ending in a dot or blank as the name without it, another entry.
ItemIdList exact_child_pidl(const SharedShellFolder& folder, const std::wstring& name) {
    // Enumerates folders, files and hidden items, and compares each item's in-folder parsing name
    // with the name case-sensitively. The first match is returned, and items that do not match are
    // freed as their ItemIdList goes out of scope. Enumeration stops at any code other than S_OK,
    // and a folder that cannot be enumerated or has no match raises the parse failure.
    ComPtr<IEnumIDList> items;
    const SHCONTF flags = SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN;
    if (folder->EnumObjects(nullptr, flags, items.put()) == S_OK && items) {
        for (;;) {
            LPITEMIDLIST raw = nullptr;
            ULONG fetched = 0;
            const HRESULT fetch = items->Next(1, &raw, &fetched);
            ItemIdList item = raw != nullptr ? ItemIdList(raw) : ItemIdList();
            if (fetch != S_OK || item.empty())
                break;
            STRRET text{};
            wchar_t buffer[MAX_PATH] = {};
            if (SUCCEEDED(folder->GetDisplayNameOf(item.get(), SHGDN_INFOLDER | SHGDN_FORPARSING, &text)) &&
                SUCCEEDED(StrRetToBufW(&text, item.get(), buffer, MAX_PATH)) && name == buffer)
                return item;
        }
    }
    throw ShellException(ShellException::parse_display_name_failed);
}

} // namespace

ItemIdList get_relative_pidl(const SharedShellFolder& folder, const FileName& name) {
    const std::wstring& text = name.get_name();
    // Only names ending in a dot or blank take the enumerating path. When the folder is null the
    // call falls to the string overload, whose own precondition then throws.
    if (!text.empty() && (text.back() == L'.' || text.back() == L' ') && ZELK_PRECONDITION(folder != nullptr))
        return exact_child_pidl(folder, text);
    return get_relative_pidl(folder, text);
}

std::wstring pidl_to_last_display_name(const ItemIdList& absolute) {
    if (!ZELK_PRECONDITION(!absolute.empty()))
        return {};
    ComPtr<IShellFolder> parent;
    LPCITEMIDLIST last = nullptr;
    // last points into absolute and is not separately owned. parent releases its reference when
    // the ComPtr goes out of scope.
    check_hresult(SHBindToParent(absolute.get(), IID_IShellFolder, parent.put_void(), &last));
    return get_display_name(*parent.get(), last);
}

std::wstring pidl_to_shell_path(const ItemIdList& absolute) {
    if (!ZELK_PRECONDITION(!absolute.empty()))
        return {};
    std::wstring result;
    ItemIdList rest = absolute;
    // Names are taken from the last ID upward and prepended, stopping when one ID is left, the
    // count this file treats as the desktop. For items A then B below the desktop, the first pass
    // gives "B" and the second "A\B".
    while (rest.count() > 1) {
        std::wstring name = pidl_to_last_display_name(rest);
        result = result.empty() ? std::move(name) : name + L'\\' + result;
        rest.remove_last_id();
    }
    return result;
}

SharedShellFolder get_desktop_folder() {
    IShellFolder* desktop = nullptr;
    if (FAILED(SHGetDesktopFolder(&desktop)) || desktop == nullptr)
        throw ShellException(ShellException::get_desktop_folder_failed);
    return share_shell_folder(desktop);
}

SharedShellFolder get_folder_from_pidl(const SharedShellFolder& parent, const ItemIdList& relative) {
    if (!ZELK_PRECONDITION(parent != nullptr && !relative.empty()))
        throw ShellException(ShellException::bind_to_folder_failed);
    ComPtr<IShellFolder> folder;
    // A failed bind and a success with no interface both raise the bind failure. detach hands the
    // ComPtr's reference to the shared pointer.
    if (FAILED(parent->BindToObject(relative.get(), nullptr, IID_IShellFolder, folder.put_void())) || !folder)
        throw ShellException(ShellException::bind_to_folder_failed);
    return share_shell_folder(folder.detach());
}

SharedShellFolder absolute_pidl_to_shell_folder(const ItemIdList& absolute) {
    if (!ZELK_PRECONDITION(!absolute.empty()))
        return get_desktop_folder();
    SharedShellFolder desktop = get_desktop_folder();
    // A one-ID list is the desktop itself, which is returned directly instead of being bound from
    // the desktop.
    if (absolute.count() == 1)
        return desktop;
    return get_folder_from_pidl(desktop, absolute);
}

ItemIdList directory_to_shell_object(const AbsolutePath& path) {
    return get_relative_pidl(get_desktop_folder(), path);
}

ItemIdList directory_to_shell_object(const FileName& name) {
    return get_relative_pidl(get_desktop_folder(), name);
}

DirectoryObjects directory_to_shell_objects(const AbsolutePath& directory) {
    SharedShellFolder desktop = get_desktop_folder();
    ItemIdList list = get_relative_pidl(desktop, directory);
    SharedShellFolder folder = get_folder_from_pidl(desktop, list);
    ZELK_CHECK(folder != nullptr && !list.empty());
    return {std::move(folder), std::move(list)};
}

RootObjects root_directory_to_shell_object(const AbsolutePath& root) {
    SharedShellFolder desktop = get_desktop_folder();
    const ItemIdList absolute = get_relative_pidl(desktop, root);
    // A list with fewer than two IDs has no parent to strip off.
    if (absolute.count() < 2)
        throw ShellException(ShellException::remove_last_id_failed);
    ItemIdList parent = absolute;
    parent.remove_last_id();
    // A parent that is the desktop itself cannot be bound from the desktop.
    SharedShellFolder folder = parent.count() == 1 ? desktop : get_folder_from_pidl(desktop, parent);
    // ILFindLastID points inside absolute, so ILCloneFirst copies just that ID into a new list
    // owned by child.
    LPITEMIDLIST last = ILCloneFirst(ILFindLastID(absolute.get()));
    if (last == nullptr)
        throw ShellException(ShellException::copy_id_list_failed);
    ItemIdList child(last);
    ZELK_CHECK(folder != nullptr && !parent.empty() && !child.empty());
    return {std::move(folder), std::move(parent), std::move(child)};
}

FileObjects files_to_shell_objects(const std::vector<AbsolutePath>& paths) {
    if (!ZELK_PRECONDITION(!paths.empty()))
        throw ShellException(ShellException::parse_display_name_failed);
    // A single root is grouped under its parent folder. A root among several paths is rejected
    // next.
    if (paths.size() == 1 && paths.front().is_root()) {
        RootObjects root = root_directory_to_shell_object(paths.front());
        FileObjects result{std::move(root.folder), std::move(root.parent), {}};
        result.files.push_back(std::move(root.root));
        return result;
    }
    for (const AbsolutePath& path : paths)
        if (path.is_root())
            throw ShellException(ShellException::root_with_other_files);
    // The parent directory is taken from the first path. Names are resolved one by one, keeping
    // input order.
    const AbsolutePath directory = paths.front().get_directory();
    const std::vector<FileName> names = extract_file_names(paths, directory);
    DirectoryObjects objects = directory_to_shell_objects(directory);
    FileObjects result{std::move(objects.folder), std::move(objects.directory), {}};
    result.files.reserve(names.size());
    for (const FileName& name : names)
        result.files.push_back(get_relative_pidl(result.folder, name));
    return result;
}

// Example with two files: n = 2 and the header is 4 × 4 = 16 bytes, holding the count at 0 and
// offsets at 4, 8 and 12. The parent list starts at 16, and each file list follows the previous
// one directly.
std::vector<std::uint8_t> create_cida(const std::vector<AbsolutePath>& paths) {
    if (!ZELK_PRECONDITION(!paths.empty()))
        return {};
    const FileObjects objects = files_to_shell_objects(paths);
    std::vector<LPCITEMIDLIST> lists;
    lists.push_back(objects.parent.get());
    for (const ItemIdList& file : objects.files)
        lists.push_back(file.get());
    if (!ZELK_CHECK(lists.size() >= 1))
        return {};

    const std::size_t n = lists.size() - 1;
    std::vector<std::size_t> sizes;
    // Header size is 4 bytes of count plus 4 per offset, one offset for each of the n + 1 lists.
    std::size_t total = 4 * (n + 2);
    for (LPCITEMIDLIST list : lists) {
        sizes.push_back(ILGetSize(list));
        total += sizes.back();
    }
    std::vector<std::uint8_t> block(total, 0);
    // Writes the low 32 bits of value in little-endian byte order.
    auto put_u32 = [&block](std::size_t at, std::size_t value) {
        const auto v = static_cast<std::uint32_t>(value);
        for (int i = 0; i < 4; ++i)
            block[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put_u32(0, n);
    std::size_t offset = 4 * (n + 2);
    for (std::size_t i = 0; i < lists.size(); ++i) {
        put_u32(4 + 4 * i, offset);
        std::memcpy(block.data() + offset, lists[i], sizes[i]);
        offset += sizes[i];
    }
    return block;
}

std::vector<ItemIdList> absolute_pidl_subitems(const ItemIdList& absolute) {
    std::vector<ItemIdList> result;
    if (!ZELK_PRECONDITION(!absolute.empty()))
        return result;
    SharedShellFolder folder = absolute_pidl_to_shell_folder(absolute);
    ComPtr<IEnumIDList> items;
    const SHCONTF flags = SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN;  // 0xE0
    // Any code but S_OK, including a folder with nothing to enumerate, gives an empty result.
    if (folder->EnumObjects(nullptr, flags, items.put()) != S_OK || !items)
        return result;
    for (;;) {
        LPITEMIDLIST raw = nullptr;
        ULONG fetched = 0;
        const HRESULT fetch = items->Next(1, &raw, &fetched);
        const ItemIdList item = raw != nullptr ? ItemIdList(raw) : ItemIdList();
        if (fetch != S_OK || item.empty())
            break;
        // Joins the folder's absolute list with the child's relative one into a new absolute list.
        // The relative item is freed at the end of each iteration.
        LPITEMIDLIST joined = ILCombine(absolute.get(), item.get());
        if (joined == nullptr)
            throw std::bad_alloc();
        result.emplace_back(joined);
    }
    return result;
}

std::optional<ItemIdList> find_shell_item(const ItemIdList& folder, const std::wstring& name) {
    // A child whose display name cannot be read is skipped rather than ending the search.
    for (ItemIdList& child : absolute_pidl_subitems(folder)) {
        try {
            if (pidl_to_last_display_name(child) == name)
                return std::move(child);
        } catch (const SystemError&) {
        } catch (const ShellException&) {
        }
    }
    return std::nullopt;
}

ItemIdList shell_path_to_pidl(const std::wstring& shell_path) {
    if (!ZELK_PRECONDITION(!shell_path.empty()))
        throw ShellException(ShellException::shell_path_not_resolved);
    // Each backslash-separated part is matched against the display names of the current item's
    // children. For "A\B", A is looked up among the desktop's children and B among A's. An empty
    // part, from a doubled or trailing backslash, is looked up as an empty name.
    ItemIdList current = get_folder_location(CSIDL_DESKTOP);
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = shell_path.find(L'\\', begin);
        const std::wstring part = shell_path.substr(begin, end == std::wstring::npos ? std::wstring::npos : end - begin);
        std::optional<ItemIdList> match = find_shell_item(current, part);
        if (!match)
            throw ShellException(ShellException::shell_path_not_resolved);
        current = std::move(*match);
        if (end == std::wstring::npos)
            break;
        begin = end + 1;
    }
    ZELK_CHECK(!current.empty());
    return current;
}

// Same rules as path_of, but a missing path raises instead of returning nullopt.
AbsolutePath get_absolute_path_from_pidl(LPCITEMIDLIST absolute) {
    if (std::optional<AbsolutePath> path = path_of(absolute))
        return *path;
    throw ShellException(ShellException::no_file_system_path);
}

// An empty list gives nullopt without calling the shell.
std::optional<AbsolutePath> pidl_to_path(const ItemIdList& absolute) {
    return absolute.empty() ? std::nullopt : path_of(absolute.get());
}

} // namespace zelk
