// A plug-in that fails: its Init throws; built with ZELK_ENTRY_THROWS its entry point
// throws instead, and with ZELK_ENTRY_RETURNS_NULL the entry point gives no object.
#include <stdexcept>

#include "app/zelk_plugin.h"

namespace {

class ThrowingPlugin final : public zelk::IZelkPlugin {
public:
    void Init(zelk::IZelkEngine&) override { throw std::runtime_error("The plug-in refuses to start."); }
};

ThrowingPlugin plugin;

} // namespace

extern "C" __declspec(dllexport) zelk::IZelkPlugin* ZelkGetPlugin() {
#if defined(ZELK_ENTRY_THROWS)
    throw std::runtime_error("The plug-in cannot be made.");
#elif defined(ZELK_ENTRY_RETURNS_NULL)
    return nullptr;
#else
    return &plugin;
#endif
}
