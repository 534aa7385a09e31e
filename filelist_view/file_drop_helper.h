#pragma once

// Lives on the UI thread of the window it serves.

#include <windows.h>
#include <objidl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/absolute_path.h"
#include "shell/paste_reply.h"
#include "toolkit/data_object.h"

namespace zelk {

namespace ui {
class DropTarget;
struct DragEvent;
} // namespace ui

// The effect a drop of files asks for: Ctrl copies, Shift moves, else the source's
// preferred effect (1 copy, 2 move, 0 none), else copy. An effect the source does not
// allow gives way to copy, then move; 0 when it allows neither.
std::uint8_t requested_drop_effect(DWORD key_state, std::uint8_t preferred, DWORD allowed);

// What the drop handler needs of the shell; tests give their own.
struct FileDropServices {
    // The raw file-drop block a dragged data object carries (none without one), held as
    // the object gave it: the paths of thousands of files are made on other threads.
    std::function<std::shared_ptr<const ui::HeldFormat>(IDataObject* data)> file_drop_block;
    // Its "Preferred DropEffect": 1, 2 or 0.
    std::function<std::uint8_t(IDataObject* data)> preferred_drop_effect;
    // The paste of the block's files not in the target already, on a thread of its own
    // (FileCommandServices): a drop leaves nothing of its files to decide on this thread.
    std::function<void(const AbsolutePath& target, std::shared_ptr<const ui::HeldFormat> block,
                       std::uint8_t effect, const PasteReply& reply)>
        paste_file_drop_threaded;
};

struct FileCommandServices;
// The drop services among the file commands' services.
FileDropServices file_drop_services(const FileCommandServices& services);

// Takes files dropped on a window (a list, the tab control's headers) and pastes them
// into the directory under the drop point.
class FileDropHelper {
public:
    // The directory a drop at this screen point goes into, or none (nothing to drop on).
    using TargetDirectory = std::function<std::optional<AbsolutePath>(POINT screen_point)>;
    // Called on every drag over the window (the list scrolls near its edges).
    using DropFeedback = std::function<void(POINT screen_point)>;

    // How a drop with this effect asks and reports (titled as its copy or move).
    using ReplyFor = std::function<PasteReply(std::uint8_t effect)>;

    FileDropHelper(FileDropServices services, TargetDirectory target_directory, DropFeedback feedback = {},
                   ReplyFor reply_for = {});
    ~FileDropHelper();
    FileDropHelper(const FileDropHelper&) = delete;
    FileDropHelper& operator=(const FileDropHelper&) = delete;

    // Registers `window` as an OLE drop target with these handlers (OLE must be
    // initialised on the thread); revoked by the destructor or detach().
    void attach(HWND window);
    void detach();

    // The drag's moments; each answers the DROPEFFECT to show (drop: the one started,
    // none for a move, which the source must not finish). A drop the paste refuses on
    // its thread (its directory gone, a directory into itself) is reported through the
    // reply and does nothing. The drag's file-drop block is held when it enters; a drop
    // reads it again only from data other than the entered drag's. No moment costs
    // anything per file: the directories of a large block's files are found on a thread
    // of their own, and until they are known any target shows the effect asked for (the
    // paste leaves out files already in its target, and does nothing when none is left);
    // the files' paths are made on the paste's thread.
    DWORD drag_enter(const ui::DragEvent& event);
    DWORD drag_over(const ui::DragEvent& event);
    void drag_leave();
    DWORD drop(const ui::DragEvent& event);

private:
    struct Scan;
    // Reads what the drag's data carries and starts finding its files' directories.
    void take(IDataObject* data);
    // The effect a drop at the event's point would have.
    std::uint8_t effect_at(const ui::DragEvent& event) const;

    FileDropServices services_;
    TargetDirectory target_directory_;
    DropFeedback feedback_;
    ReplyFor reply_for_;
    // What the drag carries, read once when it enters, and the data it was read from.
    std::shared_ptr<const ui::HeldFormat> block_;
    std::uint8_t preferred_ = 0;
    IDataObject* taken_from_ = nullptr;
    bool taken_ = false;
    // The directories of the block's files, found here for a small block, else on a
    // thread of their own.
    std::shared_ptr<Scan> scan_;
    std::unique_ptr<ui::DropTarget> target_;
};

} // namespace zelk
