#pragma once

namespace zelk::testing {

// Process-wide set-up shared by every test executable (report hooks, GDI+).
void install_test_environment();

} // namespace zelk::testing
