// The main of every test executable. mingw's GoogleTest catches no structured
// exceptions, and Wine's debugger may exit 0 after a crash, so a crash must end
// the process here with a code ctest cannot mistake for success. However the
// process ends, what it printed is on its way out first: a test program that fails
// always leaves its output, and says which test it was in.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/temp_cleanup.h"
#include "tests/support/test_environment.h"

namespace {

// Exit codes, one per way of ending, so that a bare code in a log still tells which.
constexpr UINT timeout_exit_code = 96;
constexpr UINT crash_exit_code = 97; // also written out in report_crash
constexpr UINT terminate_exit_code = 98;
constexpr UINT abort_exit_code = 99;

// The running test, for reports from handlers and other threads (TestInfo objects
// live as long as the process).
std::atomic<const ::testing::TestInfo*> running_test{nullptr};

class RunningTestListener final : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& test) override { running_test = &test; }
    void OnTestEnd(const ::testing::TestInfo&) override { running_test = nullptr; }
};

// One line on standard error naming the running test, then the process ends at once:
// nothing of the test may run on (it is broken) and no destructor may hang.
[[noreturn]] void report_and_end(const char* what, UINT code) {
    const ::testing::TestInfo* test = running_test.load();
    std::fprintf(stderr, "\n%s in %s%s%s (exit code %u)\n", what, test ? test->test_suite_name() : "no test",
                 test ? "." : "", test ? test->name() : "", code);
    std::fflush(stdout);
    std::fflush(stderr);
    ::TerminateProcess(::GetCurrentProcess(), code);
    std::_Exit(static_cast<int>(code));
}

// Plain writes of constant texts: after a stack overflow little stack is left, and the
// formatted report would overflow again and end the process without a word.
void write_error(const char* text) {
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

LONG WINAPI report_crash(EXCEPTION_POINTERS* info) {
    if (info->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW) {
        const ::testing::TestInfo* test = running_test.load();
        write_error("\nCRASH: stack overflow in ");
        write_error(test ? test->test_suite_name() : "no test");
        write_error(test ? "." : "");
        write_error(test ? test->name() : "");
        write_error(" (exit code 97)\n");
        ::TerminateProcess(::GetCurrentProcess(), crash_exit_code);
    }
    // The module and offset of the fault: enough to find the function without a debugger.
    char module[MAX_PATH] = "?";
    HMODULE owner = nullptr;
    const auto* address = static_cast<const char*>(info->ExceptionRecord->ExceptionAddress);
    if (::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                             address, &owner))
        ::GetModuleFileNameA(owner, module, sizeof module);
    char what[MAX_PATH + 96];
    std::snprintf(what, sizeof what, "CRASH: exception 0x%08lX at %p (%s+0x%llX)",
                  info->ExceptionRecord->ExceptionCode, static_cast<const void*>(address), module,
                  owner ? static_cast<unsigned long long>(address - reinterpret_cast<const char*>(owner)) : 0ull);
    report_and_end(what, crash_exit_code);
}

void report_terminate() {
    char what[512] = "TERMINATE: no exception";
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            std::snprintf(what, sizeof what, "TERMINATE: uncaught exception \"%s\"", e.what());
        } catch (...) {
            std::snprintf(what, sizeof what, "TERMINATE: uncaught exception of an unknown type");
        }
    }
    report_and_end(what, terminate_exit_code);
}

void report_abort(int) { report_and_end("ABORT", abort_exit_code); }

// ctest kills a test program at its time-out and keeps only what it printed: shortly
// before that the program says which test was still running, and ends itself.
void watch_time(unsigned seconds) {
    const unsigned margin = seconds / 10 < 5 ? 5 : seconds / 10;
    if (seconds <= margin)
        return;
    std::thread([limit = seconds - margin, seconds] {
        std::this_thread::sleep_for(std::chrono::seconds(limit));
        char what[96];
        std::snprintf(what, sizeof what, "TIMEOUT: still running after %u s of %u s", limit, seconds);
        report_and_end(what, timeout_exit_code);
    }).detach();
}

// Set-up shared by every test program, run once GoogleTest has printed its first lines.
class ProcessEnvironment final : public ::testing::Environment {
    void SetUp() override {
        zelk::testing::install_test_environment();
        // Also what an earlier process could not remove: a death test ends without its
        // destructors, and a loaded plug-in keeps its file until the process ends.
        zelk::testing::remove_temp_directories_of_ended_processes();
    }
};

} // namespace

int wmain(int argc, wchar_t** argv) {
    // Unbuffered: a process ended from outside or in a handler has written everything.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    ::SetUnhandledExceptionFilter(&report_crash);
    std::set_terminate(&report_terminate);
    std::signal(SIGABRT, &report_abort);
    if (const char* timeout = std::getenv("ZELK_TEST_TIMEOUT"))
        watch_time(static_cast<unsigned>(std::strtoul(timeout, nullptr, 10)));

    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new RunningTestListener);
    ::testing::AddGlobalTestEnvironment(new ProcessEnvironment);
    return RUN_ALL_TESTS();
}
