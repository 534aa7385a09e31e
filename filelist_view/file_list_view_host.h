#pragma once

// Lives on the UI thread: the list calls its host only there.

#include <windows.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/absolute_path.h"
#include "filelist_view/list_commands.h"
#include "settings/presentation_parameters.h"

namespace zelk {

// The first listing of a list failed after its time-out.
//
// The list calls this as the last thing of a posted call. A host that destroys the
// list because of it (closing its tab) must defer that by a post: the list's own
// call is still on the stack.
class IWaitingFailed {
public:
    virtual ~IWaitingFailed() = default;
    virtual void waiting_failed(std::exception_ptr failure) = 0;
};

// The host tells its list when it becomes or stops being the selected tab.
class IChangeableSelection {
public:
    virtual ~IChangeableSelection() = default;
    // Replaces the handlers (empty functions remove them).
    virtual void set_selection_handlers(std::function<void()> got_selection,
                                        std::function<void()> lost_selection) = 0;
};

// Directory, view, waiting state or monitoring changed: the host rebuilds its title
// and images from the list's getters.
class INotify {
public:
    virtual ~INotify() = default;
    virtual void update() = 0;
};

// A key of the key map whose command is not the list's own goes to the host (the
// window's shortcuts: tabs, opening a directory).
class IKeyDown {
public:
    virtual ~IKeyDown() = default;
    virtual void key_down(ListCommand command) = 0;
};

// A started copy is shown by the host (the tab title blinks).
class IIndicateOperation {
public:
    virtual ~IIndicateOperation() = default;
    virtual void indicate_operation() = 0;
};

class IShowToolTip {
public:
    virtual ~IShowToolTip() = default;
    virtual void show_warning_tooltip(const std::wstring& title, const std::wstring& text) = 0;
    virtual void show_info_tooltip(const std::wstring& title, const std::wstring& text) = 0;
};

class ITabCreator {
public:
    virtual ~ITabCreator() = default;
    virtual void create_tab(std::shared_ptr<PresentationParameters> view_ref, const PresentationParameters& view,
                            const AbsolutePath& path, bool fixed, const std::optional<AbsolutePath>& file_to_select) = 0;
};

// What a file list needs of the tab page or the detached window that holds it.
class IBaseFileListViewHost : public IWaitingFailed,
                              public IChangeableSelection,
                              public INotify,
                              public IKeyDown,
                              public IIndicateOperation,
                              public IShowToolTip,
                              public ITabCreator {};

} // namespace zelk
