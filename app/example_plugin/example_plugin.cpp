// The example plug-in: marks the main window with the property "Zelk.ExamplePlugin",
// which shows that it was loaded and reached the main window.
#include "app/zelk_plugin.h"

namespace {

class ExamplePlugin final : public zelk::IZelkPlugin {
public:
    void Init(zelk::IZelkEngine& engine) override {
        if (HWND window = engine.GetMainForm())
            ::SetPropW(window, L"Zelk.ExamplePlugin", reinterpret_cast<HANDLE>(1));
    }
};

ExamplePlugin plugin;

} // namespace

extern "C" __declspec(dllexport) zelk::IZelkPlugin* ZelkGetPlugin() { return &plugin; }
