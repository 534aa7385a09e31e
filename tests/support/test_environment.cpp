/*
 * Installs the failing report handler, then starts one GDI+ session that lives until the process
 * exits.
 */
#include "tests/support/test_environment.h"

#include "core/gdiplus_session.h"
#include "tests/support/contract_recorder.h"

namespace zelk::testing {

void install_test_environment() {
    install_failing_report_handler();
    static const GdiplusSession gdiplus_session;
}

} // namespace zelk::testing
