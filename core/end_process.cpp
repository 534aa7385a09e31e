#include "core/end_process.h"

#include <windows.h>

#include "core/assertion_report.h"

namespace zelk {

void end_process_after_failed_check() noexcept {
    ::TerminateProcess(::GetCurrentProcess(), unattended_report_exit_code);
    for (;;)
        ::Sleep(INFINITE); // TerminateProcess does not return for the current process
}

} // namespace zelk
