// A plug-in whose initialisation fails.
#include <stdexcept>

#include "app/zelk_plugin.h"

namespace {

class ThrowingPlugin final : public zelk::IZelkPlugin {
public:
    void Init(zelk::IZelkEngine&) override { throw std::runtime_error("The plug-in refuses to start."); }
};

ThrowingPlugin plugin;

} // namespace

extern "C" __declspec(dllexport) zelk::IZelkPlugin* ZelkGetPlugin() { return &plugin; }
