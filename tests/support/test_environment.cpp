#include "tests/support/test_environment.h"

namespace zelk::testing {

void install_test_environment() {}

} // namespace zelk::testing
