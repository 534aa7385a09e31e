// The main of every test executable. mingw's GoogleTest catches no structured
// exceptions, and Wine's debugger may exit 0 after a crash, so a crash must end
// the process here with a code ctest cannot mistake for success.
#include <windows.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "tests/support/temp_cleanup.h"
#include "tests/support/test_environment.h"

namespace {

constexpr UINT crash_exit_code = 97;

LONG WINAPI report_crash(EXCEPTION_POINTERS* info) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::fprintf(stderr, "\nCRASH: exception 0x%08lX at %p in %s.%s\n",
                 info->ExceptionRecord->ExceptionCode, info->ExceptionRecord->ExceptionAddress,
                 test ? test->test_suite_name() : "(no test)", test ? test->name() : "");
    std::fflush(stderr);
    ::TerminateProcess(::GetCurrentProcess(), crash_exit_code);
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    ::SetUnhandledExceptionFilter(&report_crash);
    ::testing::InitGoogleTest(&argc, argv);
    zelk::testing::install_test_environment();
    // Also what an earlier process could not remove: a death test ends without its
    // destructors, and a loaded plug-in keeps its file until the process ends.
    zelk::testing::remove_temp_directories_of_ended_processes();
    return RUN_ALL_TESTS();
}
