/*
 * Watches one directory through shell change notifications delivered as a message to a helper
 * window. The watcher collects what changed into a ChangesInfo, which the owner takes with
 * retrieve_and_clear_changes. The registrar ties the directory's item list to the window.
 * on_message turns the event in lparam into one of three callbacks, and the watcher marks a
 * whole-directory change, an image change, or one child's name. The observer is called only on the
 * first change after each retrieval, so a burst of notifications gives one call.
 */
#include "filesystem/shell_directory_watcher.h"

#include "core/shell_exception.h"
#include "core/thread_report.h"
#include "shell/shell_id_list.h"

namespace zelk {

namespace {

constexpr LONG event_update_dir = 0x1000;
constexpr LONG event_update_item = 0x2000;
constexpr LONG event_share_added = 0x200;
constexpr LONG event_share_removed = 0x400;
constexpr LONG event_update_image = 0x8000;
constexpr LONG event_association_changed = 0x08000000;
constexpr LONG watched_events = event_update_dir | event_update_item | event_share_added | event_share_removed |
                                event_update_image | event_association_changed;
// Shell-level notifications only.
constexpr int shell_level_sources = 0x2;

class ShellChangeRegistrar final : public IShellChangeRegistrar {
public:
    ULONG register_directory(HWND window, const AbsolutePath& directory) override {
        const ItemIdList folder = directory_to_shell_object(directory);
        SHChangeNotifyEntry entry{};
        entry.pidl = folder.get();
        // Only the directory's own items are reported, not those of its subfolders.
        entry.fRecursive = FALSE;
        const ULONG id = ::SHChangeNotifyRegister(window, shell_level_sources, watched_events,
                                                  ShellDirectoryWatcherWindow::WM_SHCHANGE_NOTIFY, 1, &entry);
        // An id of zero means the registration failed.
        if (id == 0)
            throw ShellException(ShellException::notify_register_failed);
        return id;
    }

    void deregister(ULONG id) noexcept override { ::SHChangeNotifyDeregister(id); }
};

} // namespace

std::unique_ptr<IShellChangeRegistrar> make_shell_change_registrar() {
    return std::make_unique<ShellChangeRegistrar>();
}

std::optional<LRESULT> ShellDirectoryWatcherWindow::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != WM_SHCHANGE_NOTIFY)
        return std::nullopt;
    try {
        // lparam is matched as one exact event value, so a value with several of these bits set
        // falls to default and is ignored.
        switch (static_cast<LONG>(lparam)) {
        case event_update_dir:
            if (on_update_dir_callback)
                on_update_dir_callback();
            break;
        case event_association_changed:
        case event_update_image:
            if (on_update_image_callback)
                on_update_image_callback();
            break;
        case event_update_item:
        case event_share_added:
        case event_share_removed: {
            // The word parameter points at the notification's pair of lists; either may be null.
            const auto* pair = reinterpret_cast<const LPCITEMIDLIST*>(wparam);
            // Only the first list of the pair is used.
            if (pair != nullptr && pair[0] != nullptr && on_update_item_callback)
                on_update_item_callback(pair[0]);
            break;
        }
        default:
            break;
        }
    } catch (const ShellException&) {
        // An item the shell cannot place: nothing to refresh.
    } catch (...) {
        report_thread_exception(std::current_exception());
    }
    return std::nullopt;
}

ShellDirectoryWatcher::ShellDirectoryWatcher(const AbsolutePath& directory, Observer observer,
                                             std::unique_ptr<IShellChangeRegistrar> registrar)
    : registrar_(std::move(registrar)), directory_(directory), observer_(std::move(observer)) {
    window_.on_update_dir_callback = [this] { on_update_dir(); };
    window_.on_update_image_callback = [this] { on_update_image(); };
    window_.on_update_item_callback = [this](LPCITEMIDLIST item) { on_update_item(item); };
    // The window's handle must exist before registering, since the notifications are sent to it.
    registration_ = registrar_->register_directory(window_.ensure_handle(), directory_);
}

ShellDirectoryWatcher::~ShellDirectoryWatcher() {
    // Deregistered before the window goes, so no notification is sent to the destroyed window.
    registrar_->deregister(registration_);
    window_.destroy();
}

void ShellDirectoryWatcher::change_directory(const AbsolutePath& new_directory) {
    // The new directory is registered before the old registration is dropped. If this throws, the
    // old registration and directory stay as they were.
    const ULONG registration = registrar_->register_directory(window_.handle(), new_directory);
    registrar_->deregister(registration_);
    registration_ = registration;
    directory_ = new_directory;
    // Discards whatever was gathered for the old directory and clears signalled_, so the next
    // change signals again.
    retrieve_and_clear_changes();
}

ShellDirectoryWatcher::ChangesInfo ShellDirectoryWatcher::retrieve_and_clear_changes() {
    ChangesInfo changes = std::move(changes_);
    // Reset explicitly, since a moved-from ChangesInfo need not be empty.
    changes_ = ChangesInfo{};
    signalled_ = false;
    return changes;
}

void ShellDirectoryWatcher::on_update_dir() {
    changes_.entire_directory_changed = true;
    notify();
}

void ShellDirectoryWatcher::on_update_image() {
    changes_.images_changed = true;
    // An image change also counts as a change of the whole directory and signals through it.
    on_update_dir();
}

void ShellDirectoryWatcher::on_update_item(LPCITEMIDLIST item) {
    // Throws ShellException 16 for an item without a file-system path: ignored by the window.
    const AbsolutePath path = get_absolute_path_from_pidl(item);
    if (path.is_root() || !path.is_parent(directory_))
        return;
    // Only the first component of the relative path is kept: for directory C:\a and item
    // C:\a\b\c.txt, the name recorded is "b".
    changes_.names.insert(path.get_relative_path(directory_).split().front());
    notify();
}

void ShellDirectoryWatcher::notify() {
    // signalled_ stays set until retrieve_and_clear_changes, so later changes only add to
    // changes_.
    if (!observer_ || signalled_)
        return;
    signalled_ = true;
    observer_();
}

} // namespace zelk
