#pragma once

// The plug-in interface. A plug-in is a DLL in the "plugins" folder beside zelk.exe,
// built with the same compiler and runtime as the program, that exports
//
//     extern "C" __declspec(dllexport) zelk::IZelkPlugin* ZelkGetPlugin();
//
// returning its plug-in object (owned by the DLL, alive while the DLL is loaded; the
// program never deletes it). The program calls Init once, on the UI thread, after the
// main window is built and before it is shown. An entry point that throws or returns
// null gets its file skipped with a warning; an exception thrown by Init keeps the
// program from starting.

#include <windows.h>

namespace zelk {

// What the program offers a plug-in.
class IZelkEngine {
public:
    // The main window.
    virtual HWND GetMainForm() = 0;

protected:
    ~IZelkEngine() = default;
};

class IZelkPlugin {
public:
    virtual void Init(IZelkEngine& engine) = 0;

protected:
    ~IZelkPlugin() = default;
};

using ZelkGetPluginFunction = IZelkPlugin* (*)();
inline constexpr const char* zelk_plugin_entry_point = "ZelkGetPlugin";

} // namespace zelk
