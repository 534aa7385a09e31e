#pragma once

// Lives on the thread that creates it, which must dispatch window messages while it waits
// (the notifications arrive as messages to the hidden window).

#include <windows.h>
#include <shlobj.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "core/absolute_path.h"
#include "core/file_name.h"
#include "toolkit/window.h"

namespace zelk {

// Registers a window for the shell's change notifications of one directory.
class IShellChangeRegistrar {
public:
    virtual ~IShellChangeRegistrar() = default;
    // The registration id; throws ShellException 15 when the shell refuses, or the failure of
    // turning the directory into an item identifier list.
    virtual ULONG register_directory(HWND window, const AbsolutePath& directory) = 0;
    virtual void deregister(ULONG id) noexcept = 0;
};

// SHChangeNotifyRegister: shell-level sources, the events of the hidden window's message, one
// non-recursive entry for the directory.
std::unique_ptr<IShellChangeRegistrar> make_shell_change_registrar();

// The hidden window that receives the shell's notification message. A ShellException of a
// callback is swallowed; any other exception goes to the "Thread" report. Nothing unwinds
// through the system's frames.
class ShellDirectoryWatcherWindow : public ui::Window {
public:
    static constexpr UINT WM_SHCHANGE_NOTIFY = 0x401;

    std::function<void()> on_update_dir_callback;
    // The shell changed images of its image lists or a file type's association.
    std::function<void()> on_update_image_callback;
    std::function<void(LPCITEMIDLIST item)> on_update_item_callback;

protected:
    std::optional<LRESULT> on_message(UINT message, WPARAM wparam, LPARAM lparam) override;
};

// Collects which names of a directory the shell asked to refresh, and whether the whole
// directory needs it, and tells the observer at most once per batch (on this thread).
class ShellDirectoryWatcher {
public:
    struct ChangesInfo {
        std::set<FileName, CompareFileName> names;
        bool entire_directory_changed = false;
        // Icons converted before may show old pictures (implies the whole directory).
        bool images_changed = false;
    };
    using Observer = std::function<void()>;

    // Throws when the registration fails.
    ShellDirectoryWatcher(const AbsolutePath& directory, Observer observer,
                          std::unique_ptr<IShellChangeRegistrar> registrar = make_shell_change_registrar());
    ~ShellDirectoryWatcher();

    ShellDirectoryWatcher(const ShellDirectoryWatcher&) = delete;
    ShellDirectoryWatcher& operator=(const ShellDirectoryWatcher&) = delete;

    // Registers for the new directory before dropping the old registration; on failure throws
    // and nothing has changed. On success the pending changes are dropped.
    void change_directory(const AbsolutePath& new_directory);
    // The pending changes; the batch is emptied and the observer re-armed.
    ChangesInfo retrieve_and_clear_changes();

    void on_update_dir();
    void on_update_image();
    // `item` is the first item identifier list of the notification.
    void on_update_item(LPCITEMIDLIST item);

    // The window the shell sends its notifications to.
    HWND window_handle() const { return window_.handle(); }

private:
    void notify();

    std::unique_ptr<IShellChangeRegistrar> registrar_;
    ULONG registration_ = 0;
    ChangesInfo changes_;
    AbsolutePath directory_;
    Observer observer_;
    bool signalled_ = false;
    ShellDirectoryWatcherWindow window_;
};

} // namespace zelk
