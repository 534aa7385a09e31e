#include "tests/support/test_environment.h"

#include "tests/support/contract_recorder.h"

namespace zelk::testing {

void install_test_environment() {
    install_failing_report_handler();
}

} // namespace zelk::testing
