/*
 * Gives plug-ins the main window's handle through the engine interface.
 */
#include "app/zelk_engine.h"

#include "app/main_form.h"

namespace zelk {

HWND ZelkEngine::GetMainForm() { return main_form_.handle(); }

} // namespace zelk
