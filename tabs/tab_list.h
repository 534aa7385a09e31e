#pragma once

// Lives on the UI thread.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/absolute_path.h"
#include "filelist_view/list_commands.h"
#include "settings/presentation_parameters.h"

namespace zelk {

namespace ui {
class Window;
}

using ViewPtr = PresentationParametersList::ViewPtr;

// What a list tells the page that hosts it.
class ITabListHost {
public:
    virtual ~ITabListHost() = default;

    // The first listing failed after the list was already shown.
    virtual void waiting_failed(const std::wstring& message) = 0;
    // Directory, view, waiting state or monitoring changed: the host reads them afresh.
    virtual void update() = 0;
    virtual void show_warning_tooltip(const std::wstring& title, const std::wstring& text) = 0;
    virtual void show_info_tooltip(const std::wstring& title, const std::wstring& text) = 0;
    // A new tab following the same saved view with these values.
    virtual void create_tab(const ViewPtr& view, const PresentationParameters& values, const AbsolutePath& path,
                            bool fixed, const std::optional<AbsolutePath>& file_to_select) = 0;
    // The list's directory changed (or was restored after a failed change).
    virtual void browse(const AbsolutePath& /*path*/) {}
    // A copy was started from the list: the host shows it (the tab title blinks).
    virtual void indicate_operation() {}
    // A key of the key map for a command of the window (not the list's own); a host
    // without such commands ignores it.
    virtual void key_down(ListCommand /*command*/) {}
};

// The file list one tab page holds.
class ITabList {
public:
    virtual ~ITabList() = default;

    // The control, a child of the window the list was made in.
    virtual HWND handle() const = 0;
    virtual AbsolutePath get_current_directory() const = 0;
    virtual bool is_fixed() const = 0;
    virtual bool is_waiting() const = 0;
    virtual bool get_monitoring() const = 0;
    virtual bool get_monitoring_subdirectories() const = 0;
    virtual ViewPtr get_presentation_parameters_ref() const = 0;
    // The view values in force (they may differ from the saved view after edits).
    virtual PresentationParameters get_presentation_parameters() const {
        const ViewPtr view = get_presentation_parameters_ref();
        return view ? *view : PresentationParameters{};
    }

    // Runs one of the list's own commands (from the menu); false when it is not one
    // (a list without commands runs none).
    virtual bool run_command(ListCommand /*command*/) { return false; }
    // Switches the list to another saved view.
    virtual void change_view_mode(const ViewPtr& /*view*/) {}

    // The tab became, or stopped being, the selected one.
    virtual void got_selection() = 0;
    virtual void lost_selection() = 0;
    // Stops the list's work before the page disposes it; later calls do nothing.
    virtual void close() = 0;
};

struct TabListArguments {
    ViewPtr view;
    PresentationParameters values;
    AbsolutePath path;
    bool monitoring = true;
    bool fixed = false;
    std::optional<AbsolutePath> file_to_select;
};

// Makes the list of a new page as a child of `parent` within `bounds`. Throws when
// the list cannot be made (the first listing failed): the message becomes the
// "New tab" warning.
using TabListFactory = std::function<std::unique_ptr<ITabList>(ui::Window& parent, const RECT& bounds,
                                                                const TabListArguments& arguments,
                                                                ITabListHost& host)>;

} // namespace zelk
