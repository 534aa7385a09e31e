#pragma once

// Lives on the UI thread.

#include "app/zelk_plugin.h"

namespace zelk {

class MainForm;

// The program as plug-ins see it: the main window, which must outlive the engine.
class ZelkEngine final : public IZelkEngine {
public:
    explicit ZelkEngine(MainForm& main_form) : main_form_(main_form) {}

    HWND GetMainForm() override;
    MainForm& main_form() const noexcept { return main_form_; }

private:
    MainForm& main_form_;
};

} // namespace zelk
