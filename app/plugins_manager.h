#pragma once

// Lives on the UI thread.

#include <windows.h>

#include <string>
#include <vector>

#include "app/zelk_plugin.h"

namespace zelk {

// Loads the plug-ins and initialises each once.
class PluginsManager {
public:
    // Loads every file of `folder` in listing order, by its full path; a file that is
    // no loadable DLL or lacks the entry point is skipped, and one whose entry point
    // throws or gives no plug-in object is skipped with a warning box naming it. Then
    // calls Init with `engine` on each plug-in in load order; what Init throws goes on
    // to the caller, naming the plug-in's file.
    PluginsManager(IZelkEngine& engine, const std::wstring& folder);
    // The "plugins" folder beside the program.
    explicit PluginsManager(IZelkEngine& engine);
    // Drops the plug-in references; no plug-in is called.
    ~PluginsManager();
    PluginsManager(const PluginsManager&) = delete;
    PluginsManager& operator=(const PluginsManager&) = delete;

    std::size_t count() const noexcept { return plugins_.size(); }

    // "<folder of the running program>\plugins".
    static std::wstring default_folder();

private:
    // Owned by their libraries, which stay loaded (pinned) for the rest of the
    // process: a plug-in may leave its code hooked into the main window (which
    // outlives this object), and an exception thrown by Init carries code of its
    // library up to the program's last report.
    std::vector<IZelkPlugin*> plugins_;
};

} // namespace zelk
