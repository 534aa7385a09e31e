#pragma once

// Lives on the UI thread.

namespace zelk::ui {

// Registers the common control classes in their version 6 form (visual styles come
// from the program's comctl32 version 6 manifest). Call once before the first window.
void enable_visual_styles();

} // namespace zelk::ui
