/*
 * Turns shell queries into icon indices and ARGB bitmaps for the icon model. Indices come from
 * SHGetFileInfoW, either by a real path or by a made-up name plus attributes; type_sys_icon_index
 * adds a per-extension cache, filled from the registry and by file_extension_sys_icon_index, that
 * lasts until forget_types. Images come from the system image list, through SHGetImageList when
 * shell32 exports it and otherwise through the list handle SHGetFileInfoW returns, and each HICON
 * becomes a bitmap in icon_to_bitmap. Thumbnails come from the folder's IExtractImage, and
 * overlays from its IShellIconOverlay. Shell failures surface as SystemError, with a fallback code
 * where the call sets no last error.
 */
#include "shell/shell_icon_extraction.h"

#include "core/absolute_path.h"
#include "core/argb_image.h"
#include "core/com_ptr.h"
#include "core/contract.h"
#include "core/shell_exception.h"
#include "core/system_error.h"
#include "shell/shell_id_list.h"
#include "shell/unique_handles.h"

#include <commctrl.h>
#include <commoncontrols.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cwctype>
#include <limits>
#include <vector>

namespace zelk {

namespace {

// With SHGFI_USEFILEATTRIBUTES the shell does not look at the file, so this name only carries the
// attributes passed with it.
constexpr wchar_t dummy_path[] = L"dummy path";
constexpr UINT ild_image = 0x20;

// Shell calls that fail without setting the last error still end as a SystemError.
[[noreturn]] void throw_last_error_or(unsigned long fallback) {
    const DWORD code = ::GetLastError();
    throw_system_error(code != 0 ? code : fallback);
}

unsigned sys_icon_index(const std::wstring& path, DWORD attributes, UINT flags) {
    SHFILEINFOW info{};
    ::SetLastError(0);
    // The last error was cleared just before, so a zero after a failure means the shell set none.
    // A negative index counts as failure even when the call returns nonzero.
    if (::SHGetFileInfoW(path.c_str(), attributes, &info, sizeof info, flags) == 0 || info.iIcon < 0)
        throw_last_error_or(ERROR_FILE_NOT_FOUND);
    return static_cast<unsigned>(info.iIcon);
}

// Reads a bitmap handle as top-down 32-bit words (0xAARRGGBB).
std::vector<std::uint32_t> read_dib_words(HDC dc, HBITMAP bitmap, unsigned width, unsigned height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = static_cast<LONG>(width);
    // A negative height asks for top-down rows, so word y * width + x is pixel (x, y) counted from
    // the top.
    info.bmiHeader.biHeight = -static_cast<LONG>(height);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // Multiplied in size_t so that width * height cannot wrap in unsigned.
    std::vector<std::uint32_t> words(static_cast<size_t>(width) * height);
    if (::GetDIBits(dc, bitmap, 0, height, words.data(), &info, DIB_RGB_COLORS) == 0)
        throw_last_error_or(ERROR_INVALID_DATA);
    return words;
}

bool has_class_key(const std::wstring& key) {
    HKEY opened = nullptr;
    if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return false;
    ::RegCloseKey(opened);
    return true;
}

// A value of a key below HKEY_CLASSES_ROOT (the default one for null); empty when absent.
std::optional<std::wstring> class_value(const std::wstring& key, const wchar_t* name = nullptr) {
    wchar_t text[MAX_PATH * 2] = {};
    // One wchar_t is held back so the buffer keeps a terminating zero even when the value fills
    // the rest.
    DWORD bytes = sizeof text - sizeof(wchar_t);
    if (::RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                       nullptr, text, &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    // An absent value gives nullopt, while a present but empty one gives an empty string. The
    // IsShortcut check relies on that difference.
    return std::wstring(text);
}

// Whether files of the type may each show an icon or a thumbnail of their own: the types
// whose icon the shell takes from the file by its own code (whatever the registry holds:
// Wine registers no class for programs), then by the places the shell reads: the
// extension's and its class's icon and thumbnail handlers, a class icon taken from the
// file itself ("%1") and shortcut classes. `extension` is in lower case.
bool type_draws_each_file(const std::wstring& extension) {
    // These extensions answer true without any registry lookup.
    static const wchar_t* const own_icons[] = {L"exe", L"ico", L"cur", L"ani", L"lnk", L"url", L"pif", L"scr", L"cpl"};
    for (const wchar_t* own : own_icons)
        if (extension == own)
            return true;
    static const wchar_t* const handlers[] = {L"\\ShellEx\\IconHandler",
                                              L"\\ShellEx\\{BB2E617C-0920-11d1-9A0B-00C04FC2D6C1}",
                                              L"\\ShellEx\\{e357fccd-a995-4576-b01f-234630154e96}"};
    const std::wstring dotted = L"." + extension;
    // The handler keys are looked for under the extension, under SystemFileAssociations and, when
    // the extension names one, under its class.
    std::vector<std::wstring> keys{dotted, L"SystemFileAssociations\\" + dotted};
    // An empty default value is taken as naming no class.
    if (const auto type_class = class_value(dotted); type_class && !type_class->empty()) {
        keys.push_back(*type_class);
        if (const auto icon = class_value(*type_class + L"\\DefaultIcon"); icon && icon->find(L"%1") != std::wstring::npos)
            return true;
        // The IsShortcut value's presence alone counts, whatever it holds.
        if (class_value(*type_class, L"IsShortcut"))
            return true;
    }
    // For example, a thumbnail handler key under SystemFileAssociations\.png makes every ".png"
    // file be asked by path.
    for (const auto& key : keys)
        for (const wchar_t* handler : handlers)
            if (has_class_key(key + handler))
                return true;
    return false;
}

unsigned overlay_index_for_os(int shell_index, ShellOS::OS os) {
    // -1 is the shell's "no such overlay".
    if (shell_index == -1)
        throw_last_error_or(ERROR_NOT_FOUND);
    // Example: a shell index of 3 gives 4 on Vista and 2 before it; a shell index of 0 before
    // Vista gives -1 and throws ERROR_NOT_FOUND.
    const int index = os == ShellOS::Vista ? shell_index + 1 : shell_index - 1;
    if (index < 0)
        throw_system_error(ERROR_NOT_FOUND);
    return static_cast<unsigned>(index);
}

} // namespace

SharedBitmap icon_to_bitmap(HICON icon) {
    ICONINFO info{};
    if (!::GetIconInfo(icon, &info))
        throw_last_error_or(ERROR_INVALID_HANDLE);
    // Both bitmaps GetIconInfo returns belong to the caller and are freed on every exit. A null
    // colour bitmap marks a monochrome icon.
    const UniqueBitmapHandle colour(info.hbmColor);
    const UniqueBitmapHandle mask(info.hbmMask);
    if (!mask)
        throw_system_error(ERROR_INVALID_DATA);

    BITMAP mask_data{};
    if (::GetObjectW(mask.get(), sizeof mask_data, &mask_data) == 0)
        throw_last_error_or(ERROR_INVALID_DATA);
    const unsigned width = static_cast<unsigned>(mask_data.bmWidth);
    // A monochrome icon keeps its AND and XOR masks one above the other.
    const unsigned height = static_cast<unsigned>(colour ? mask_data.bmHeight : mask_data.bmHeight / 2);
    if (width == 0 || height == 0)
        throw_system_error(ERROR_INVALID_DATA);

    const UniqueMemoryDc dc(::CreateCompatibleDC(nullptr));
    if (!dc)
        throw_last_error_or(ERROR_NOT_ENOUGH_MEMORY);
    const std::vector<std::uint32_t> mask_words =
        read_dib_words(dc.get(), mask.get(), width, colour ? height : 2 * height);
    // A non-black AND-mask pixel lets the background through, so it becomes transparent.
    auto masked_out = [&](size_t i) { return (mask_words[i] & 0x00FFFFFF) != 0; };

    ArgbImage image(width, height);
    if (colour) {
        image.pixels = read_dib_words(dc.get(), colour.get(), width, height);
        bool has_alpha = false;
        // A single nonzero alpha anywhere is enough for the colour bitmap's alpha to be kept
        // unchanged.
        for (std::uint32_t word : image.pixels)
            has_alpha = has_alpha || alpha_of(word) != 0;
        if (!has_alpha) {
            // An icon without an alpha channel: the mask says what is transparent.
            for (size_t i = 0; i < image.pixels.size(); ++i)
                image.pixels[i] = masked_out(i) ? 0 : (image.pixels[i] | 0xFF000000u);
        }
    } else {
        // Top-down rows put the XOR half right after the first width * height words.
        const size_t xor_start = static_cast<size_t>(width) * height;
        for (size_t i = 0; i < image.pixels.size(); ++i)
            image.pixels[i] = masked_out(i) ? 0 : (0xFF000000u | (mask_words[xor_start + i] & 0x00FFFFFF));
    }
    SharedBitmap bitmap(make_argb_bitmap(image));
    ZELK_POSTCONDITION(!bitmap.empty());
    return bitmap;
}

// The module stays loaded for the wrapper's life, keeping function_ callable. If loading or the
// export lookup fails, available() is false and image_list_icon takes its other path.
SHGetImageListWrapper::SHGetImageListWrapper() : module_(::LoadLibraryW(L"shell32.dll")) {
    if (module_)
        function_ = reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module_.get(), "SHGetImageList")));
}

HRESULT SHGetImageListWrapper::get_image_list(int list, REFIID interface_id, void** object) const {
    // A broken precondition gives E_NOTIMPL instead of calling through a null pointer.
    if (!ZELK_PRECONDITION(available()))
        return E_NOTIMPL;
    return function_(list, interface_id, object);
}

unsigned ShellIconExtractionImpl::directory_sys_icon_index() {
    return sys_icon_index(dummy_path, FILE_ATTRIBUTE_DIRECTORY, SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES);
}

unsigned ShellIconExtractionImpl::file_extension_sys_icon_index(const std::wstring& extension) {
    // MAX_PATH - 2 leaves room for the "*." prefix: 258 characters plus 2 make 260.
    if (extension.size() > MAX_PATH - 2)
        throw_system_error(ERROR_FILENAME_EXCED_RANGE);
    return sys_icon_index(L"*." + extension, FILE_ATTRIBUTE_NORMAL, SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES);
}

unsigned ShellIconExtractionImpl::file_sys_icon_index(const AbsolutePath& path) {
    const std::wstring text = path.get_path();
    if (text.size() > MAX_PATH)
        throw_system_error(ERROR_FILENAME_EXCED_RANGE);
    // Without SHGFI_USEFILEATTRIBUTES the shell reads the file itself, so a missing file fails
    // here.
    return sys_icon_index(text, FILE_ATTRIBUTE_NORMAL, SHGFI_SYSICONINDEX);
}

std::optional<unsigned> ShellIconExtractionImpl::type_sys_icon_index(const AbsolutePath& path) {
    if (path.is_root())
        return std::nullopt;
    std::wstring extension = path.get_file_name().get_extension();
    // A name without one (or with a blank one) is asked as it is.
    if (extension.empty() || extension.size() > MAX_PATH - 2 || extension.find_first_not_of(L' ') == std::wstring::npos)
        return std::nullopt;
    for (auto& c : extension)
        c = static_cast<wchar_t>(::towlower(c));
    // The registry is read once per extension; later calls reuse the answer until forget_types.
    auto known = types_.find(extension);
    if (known == types_.end())
        known = types_.emplace(extension, TypeIcon{type_draws_each_file(extension), std::nullopt}).first;
    if (known->second.each_file_asked)
        return std::nullopt;
    // Only a file that is there: a missing one fails as when asked by path, and a
    // directory named like a file shows a folder.
    const DWORD attributes = ::GetFileAttributesW(path.get_path().c_str());
    // Checked before the index is filled, so the type's index is only ever taken on behalf of an
    // existing file.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    if (!known->second.index) {
        try {
            known->second.index = file_extension_sys_icon_index(extension);
        } catch (const SystemError&) {
            // A failed lookup leaves index empty and is not cached.
            return std::nullopt; // asked again next time
        }
    }
    return known->second.index;
}

void ShellIconExtractionImpl::forget_types() { types_.clear(); }

unsigned ShellIconExtractionImpl::overlay_icon_index(const AbsolutePath& path) {
    if (path.is_root())
        throw_system_error(error_bad_pathname);
    const AbsolutePath directory = path.get_directory();
    // The remembered folder fails at once with E_NOINTERFACE, skipping the binding.
    if (folder_without_overlays_ && *folder_without_overlays_ == directory)
        check_hresult(E_NOINTERFACE);
    try {
        const DirectoryObjects objects = directory_to_shell_objects(directory);
        ComPtr<IShellIconOverlay> overlay;
        const HRESULT result = objects.folder->QueryInterface(IID_IShellIconOverlay, overlay.put_void());
        // Only a missing interface is remembered, and only for one folder at a time: a later such
        // folder replaces it.
        if (result == E_NOINTERFACE)
            folder_without_overlays_ = directory;
        check_hresult(result);
        const ItemIdList item = get_relative_pidl(objects.folder, path.get_file_name());
        int index = OI_DEFAULT;
        check_hresult(overlay->GetOverlayIndex(item.get(), &index));
        // Zero or less is taken as "no overlay for this item".
        if (index <= 0)
            throw_system_error(ERROR_NOT_FOUND);
        return static_cast<unsigned>(index);
    } catch (const ShellException&) {
        throw_system_error(ERROR_FILE_NOT_FOUND);
    }
}

SharedBitmap ShellIconExtractionImpl::image_list_icon(unsigned index, int list) {
    UniqueIcon icon;
    if (image_lists_.available()) {
        ComPtr<IImageList> images;
        check_hresult(image_lists_.get_image_list(list, __uuidof(IImageList), images.put_void()));
        // Checked before the cast, since GetIcon takes an int index.
        if (index > static_cast<unsigned>(std::numeric_limits<int>::max()))
            throw_system_error(ERROR_INVALID_INDEX);
        HICON raw = nullptr;
        check_hresult(images->GetIcon(static_cast<int>(index), ild_image, &raw));
        icon = UniqueIcon(raw);
    } else {
        SHFILEINFOW info{};
        // Only list 1 selects the small icons; every other list value falls back to the large list
        // here.
        const UINT flags = SHGFI_SYSICONINDEX | SHGFI_ICON | SHGFI_USEFILEATTRIBUTES | (list == 1 ? SHGFI_SMALLICON : 0);
        ::SetLastError(0);
        const auto images = reinterpret_cast<HIMAGELIST>(
            ::SHGetFileInfoW(dummy_path, FILE_ATTRIBUTE_NORMAL, &info, sizeof info, flags));
        // SHGFI_ICON also returns an icon owned by the caller; it is wrapped only so it gets
        // destroyed.
        const UniqueIcon unused(info.hIcon);
        if (images == nullptr)
            throw_last_error_or(ERROR_FILE_NOT_FOUND);
        if (index > static_cast<unsigned>(std::numeric_limits<int>::max()))
            throw std::overflow_error("image index does not fit an int");
        // An index beyond the list's count is refused rather than passed to ImageList_GetIcon.
        if (static_cast<int>(index) >= ::ImageList_GetImageCount(images))
            throw_system_error(ERROR_INVALID_INDEX);
        icon = UniqueIcon(::ImageList_GetIcon(images, static_cast<int>(index), ILD_TRANSPARENT));
    }
    if (!icon)
        throw_last_error_or(ERROR_NOT_FOUND);
    return icon_to_bitmap(icon.get());
}

SharedBitmap ShellIconExtractionImpl::extract_image(const AbsolutePath& path, unsigned size) {
    if (path.is_root())
        throw_system_error(error_bad_pathname);
    ComPtr<IExtractImage> extractor;
    try {
        const DirectoryObjects directory = directory_to_shell_objects(path.get_directory());
        const ItemIdList item = get_relative_pidl(directory.folder, path.get_file_name());
        LPCITEMIDLIST items[] = {item.get()};
        if (FAILED(directory.folder->GetUIObjectOf(nullptr, 1, items, IID_IExtractImage, nullptr,
                                                   extractor.put_void())) || !extractor)
            throw ShellException(ShellException::get_ui_object_failed);
    } catch (const ShellException&) {
        // Any binding or GetUIObjectOf failure is reported as E_NOINTERFACE carried as a system
        // error code.
        throw_system_error(static_cast<unsigned long>(E_NOINTERFACE));
    }

    wchar_t location[MAX_PATH] = {};
    DWORD priority = 0;
    SIZE requested{static_cast<LONG>(size), static_cast<LONG>(size)};
    DWORD flags = IEIFLAG_SCREEN | IEIFLAG_ORIGSIZE | IEIFLAG_QUALITY;
    // The 32 is the colour depth asked of the extractor; it may change flags and the requested
    // size.
    check_hresult(extractor->GetLocation(location, MAX_PATH, &priority, &requested, 32, &flags));
    HBITMAP raw = nullptr;
    check_hresult(extractor->Extract(&raw));
    const UniqueBitmapHandle handle(raw);
    if (!handle)
        throw_system_error(static_cast<unsigned long>(E_FAIL));

    std::unique_ptr<Gdiplus::Bitmap> extracted(Gdiplus::Bitmap::FromHBITMAP(handle.get(), nullptr));
    if (!extracted || extracted->GetLastStatus() != Gdiplus::Ok || extracted->GetWidth() == 0)
        throw_system_error(static_cast<unsigned long>(E_FAIL));
    // A bitmap that is already ARGB is returned as it is, with no conversion.
    if (is_argb(*extracted))
        return SharedBitmap(std::move(extracted));

    // From Vista on a 32-bit thumbnail's fourth byte is its alpha.
    OSVERSIONINFOW version{sizeof version};
    ::GetVersionExW(&version);
    // Only a 32-bit RGB bitmap on major version 6 or later has its fourth byte taken as alpha;
    // every other format is converted to 32 bpp.
    const bool alpha_in_fourth_byte =
        version.dwMajorVersion >= 6 && extracted->GetPixelFormat() == PixelFormat32bppRGB;
    SharedBitmap result = alpha_in_fourth_byte ? fix_alpha(*extracted) : convert_bitmap_to_32bpp(*extracted);
    ZELK_POSTCONDITION(!result.empty() && is_argb(*result));
    return result;
}

unsigned ShellIconExtractionImpl::share_overlay_icon_index(ShellOS::OS os) {
    // Both overlay calls pass a null path, so they ask for the shell's stock overlay of that kind
    // rather than one for a particular file.
    return overlay_index_for_os(::SHGetIconOverlayIndexW(nullptr, IDO_SHGIOI_SHARE), os);
}

unsigned ShellIconExtractionImpl::link_overlay_icon_index(ShellOS::OS os) {
    return overlay_index_for_os(::SHGetIconOverlayIndexW(nullptr, IDO_SHGIOI_LINK), os);
}

} // namespace zelk
