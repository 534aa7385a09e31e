// The tests' own main: a test program that ends badly says how, and in which test. (A
// stack overflow and an exception left uncaught on a thread are reported too, but only
// when Wine starts the program from Linux, as ctest does: in a child of a Windows
// process Wine 8 handles them for ever, so they cannot be run from here.)

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// Run only as children of the test below.
TEST(EndingBadly, DISABLED_Crash) {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

TEST(EndingBadly, DISABLED_Abort) { std::abort(); }

TEST(EndingBadly, DISABLED_RunPastTheTimeOut) { std::this_thread::sleep_for(std::chrono::seconds(60)); }

struct Ending {
    const char* test;
    const char* timeout_seconds;
    DWORD exit_code;
    std::string said;
};

// This program again with one test and a time-out; what it printed and its exit code.
std::pair<std::string, DWORD> run_child(const Ending& ending) {
    wchar_t program[MAX_PATH]{};
    ::GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(program) + L"\" --gtest_also_run_disabled_tests --gtest_filter=";
    for (const char* c = ending.test; *c; ++c)
        command += static_cast<wchar_t>(*c);

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!::CreatePipe(&read_end, &write_end, &inherit, 0))
        return {"no pipe", 0};
    ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    ::SetEnvironmentVariableA("ZELK_TEST_TIMEOUT", ending.timeout_seconds);
    PROCESS_INFORMATION process{};
    const bool started = ::CreateProcessW(program, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                          &startup, &process);
    ::CloseHandle(write_end);
    std::string output;
    char buffer[4096];
    DWORD got = 0;
    while (started && ::ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0)
        output.append(buffer, got);
    ::CloseHandle(read_end);
    if (!started)
        return {"not started", 0};
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return {output, code};
}

TEST(TestMain, AProgramThatEndsBadlySaysHowAndInWhichTest) {
    const Ending endings[] = {
        {"EndingBadly.DISABLED_Crash", "600", 97, ") in EndingBadly.DISABLED_Crash (exit code 97)"},
        {"EndingBadly.DISABLED_Abort", "600", 99, "ABORT in EndingBadly.DISABLED_Abort (exit code 99)"},
        {"EndingBadly.DISABLED_RunPastTheTimeOut", "8", 96,
         "TIMEOUT: still running after 3 s of 8 s in EndingBadly.DISABLED_RunPastTheTimeOut (exit code 96)"},
    };
    char previous[16] = "";
    ::GetEnvironmentVariableA("ZELK_TEST_TIMEOUT", previous, sizeof previous);
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.test);
        const auto [output, code] = run_child(ending);
        EXPECT_EQ(code, ending.exit_code);
        EXPECT_NE(output.find(std::string("[ RUN      ] ") + ending.test), std::string::npos) << output;
        EXPECT_NE(output.find(ending.said), std::string::npos) << output;
    }
    ::SetEnvironmentVariableA("ZELK_TEST_TIMEOUT", previous[0] ? previous : nullptr);
}

} // namespace
