#pragma once

#include "core/bitmap_helper.h"
#include "core/unique_handle.h"

#include <windows.h>

#include <map>
#include <optional>
#include <string>

#include "core/absolute_path.h"

namespace zelk {

// The Windows generation as the icon code tells them apart.
struct ShellOS {
    enum OS : int { W2K = 0, WXP = 1, Vista = 2 };
};

// System image lists, by the shell's identifiers.
inline constexpr int SHIL_LARGE_LIST = 0;       // normally 32 pixels
inline constexpr int SHIL_SMALL_LIST = 1;       // 16
inline constexpr int SHIL_EXTRALARGE_LIST = 2;  // 48
inline constexpr int SHIL_JUMBO_LIST = 4;       // 256, from Vista on

// What the icon size model reads from the shell. Every operation returns a usable
// value or throws (SystemError); none returns an empty marker. Needs COM on the thread.
class IShellIconExtraction {
public:
    virtual ~IShellIconExtraction() = default;

    virtual unsigned directory_sys_icon_index() = 0;
    // The extension without its dot.
    virtual unsigned file_extension_sys_icon_index(const std::wstring& extension) = 0;
    virtual unsigned file_sys_icon_index(const AbsolutePath& path) = 0;
    virtual unsigned overlay_icon_index(const AbsolutePath& path) = 0;
    // An ARGB bitmap of the icon at the index in the list.
    virtual SharedBitmap image_list_icon(unsigned index, int list) = 0;
    // A thumbnail asked for at size × size; its real size is the extractor's.
    virtual SharedBitmap extract_image(const AbsolutePath& path, unsigned size) = 0;
    virtual unsigned share_overlay_icon_index(ShellOS::OS os) = 0;
    virtual unsigned link_overlay_icon_index(ShellOS::OS os) = 0;
    // For a file (not a directory) whose type gives every file the same icon and no
    // thumbnail, that icon's index; none when the file itself must be asked.
    virtual std::optional<unsigned> type_sys_icon_index(const AbsolutePath& path) {
        (void)path;
        return std::nullopt;
    }
    // Forgets what type_sys_icon_index kept of each type: the shell said its images or
    // its associations changed, or the list is refreshed.
    virtual void forget_types() {}
};

// Finds the shell's SHGetImageList at run time.
class SHGetImageListWrapper {
public:
    SHGetImageListWrapper();
    SHGetImageListWrapper(const SHGetImageListWrapper&) = delete;
    SHGetImageListWrapper& operator=(const SHGetImageListWrapper&) = delete;

    bool available() const noexcept { return function_ != nullptr; }
    // Precondition available(); the export's result unchanged.
    HRESULT get_image_list(int list, REFIID interface_id, void** object) const;

private:
    using Function = HRESULT(WINAPI*)(int, REFIID, void**);
    UniqueModule module_;
    Function function_ = nullptr;
};

// The extraction over the Windows shell; one thread at a time. Kept between requests
// it remembers the last folder that offers no overlays at all (as under Wine), whose
// files then cost no binding of the folder, which costs more than the icon call
// itself. It holds no shell object: those must not outlive their thread's apartment.
class ShellIconExtractionImpl : public IShellIconExtraction {
public:
    unsigned directory_sys_icon_index() override;
    unsigned file_extension_sys_icon_index(const std::wstring& extension) override;
    unsigned file_sys_icon_index(const AbsolutePath& path) override;
    unsigned overlay_icon_index(const AbsolutePath& path) override;
    SharedBitmap image_list_icon(unsigned index, int list) override;
    SharedBitmap extract_image(const AbsolutePath& path, unsigned size) override;
    unsigned share_overlay_icon_index(ShellOS::OS os) override;
    unsigned link_overlay_icon_index(ShellOS::OS os) override;
    // Asking the shell by path costs milliseconds a file under Wine (more in big
    // directories), by type a twentieth of one: the registry tells, once per extension,
    // whether the type draws each file itself (programs, icon files, shortcuts, icon
    // handlers) or may have thumbnails. The type's index is kept too until forget_types:
    // asking the shell for it costs 0.2 ms a file under Wine, as much as the rest of a
    // file's icon, and the icons kept by index (IconIndexCache) hold as long.
    std::optional<unsigned> type_sys_icon_index(const AbsolutePath& path) override;
    void forget_types() override;

private:
    struct TypeIcon {
        bool each_file_asked = false;
        std::optional<unsigned> index;
    };

    SHGetImageListWrapper image_lists_;
    // By lower-case extension.
    std::map<std::wstring, TypeIcon> types_;
    std::optional<AbsolutePath> folder_without_overlays_;
};

// An icon as a new ARGB bitmap, keeping its alpha channel. An icon whose colour
// bitmap carries no alpha at all takes its transparency from the mask.
SharedBitmap icon_to_bitmap(HICON icon);

} // namespace zelk
