#pragma once

namespace zelk {

// Ends the process right after a failed contract check whose caller has no neutral
// value to go on with, with the exit code of an abandoned assertion report.
[[noreturn]] void end_process_after_failed_check() noexcept;

} // namespace zelk
