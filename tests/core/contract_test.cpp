/*
 * Checks that each contract kind reports its own fixed message, that a report's detail starts with
 * File, Line and Function lines followed by the call stack, that the check macros yield their
 * condition as a bool and let the caller go on after a failure, and that the report handler runs
 * on the failing thread. A ContractRecorder in scope collects the reports so each test can inspect
 * them.
 */
#include "core/contract.h"

#include <windows.h>

#include <thread>

#include <gtest/gtest.h>

#include "core/assertion_report.h"
#include "tests/support/contract_recorder.h"

namespace zelk {
namespace {

// With a negative value the precondition reports and yields false, so both increments run and the
// result is 2; a valid value gives 1.
int checked_half(int value) {
    int steps = 0;
    if (!ZELK_PRECONDITION(value >= 0))
        ++steps; // the function goes on after the report
    ++steps;
    return steps;
}

TEST(Contract, EachCheckReportsItsOwnMessage) {
    testing::ContractRecorder recorder;
    // Calling the raise functions directly with a file, line and function records one message
    // each, in call order.
    raise_precondition("a.cpp", 1, "f");
    raise_postcondition("a.cpp", 1, "f");
    raise_check("a.cpp", 1, "f");
    raise_fail("a.cpp", 1, "f");
    EXPECT_EQ(recorder.messages(), (std::vector<std::string>{
                                       "[Zelk] Precondition failed. Program terminated.",
                                       "[Zelk] Postcondition failed. Program terminated.",
                                       "[Zelk] Check failed. Program terminated.",
                                       "[Zelk] Impossible code path. Program terminated.",
                                   }));
}

TEST(Contract, DescriptionHasThreeLinesThenTheCallStack) {
    // format_description joins the three labelled lines with "\n" and adds no trailing newline.
    EXPECT_EQ(format_description("core/x.cpp", 42, "int f(int)"), "File: core/x.cpp\nLine: 42\nFunction: int f(int)");
    EXPECT_EQ(format_description("x", 7, "g"), "File: x\nLine: 7\nFunction: g");

    testing::ContractRecorder recorder;
    EXPECT_EQ(checked_half(-1), 2);
    ASSERT_EQ(recorder.count(), 1u);
    const std::string detail = recorder.reports()[0].detail;
    // rfind from position 0 tests that the detail starts with "File: ".
    EXPECT_EQ(detail.rfind("File: ", 0), 0u) << detail;
    EXPECT_NE(detail.find("contract_test.cpp\nLine: "), std::string::npos) << detail;
    // The function line holds the full signature, anonymous namespace included, and ends in
    // "\r\n", which is where the stack begins.
    EXPECT_NE(detail.find("\nFunction: int zelk::{anonymous}::checked_half(int)\r\n"), std::string::npos) << detail;
    // The call stack follows the three lines, one frame a line.
    EXPECT_NE(detail.find("core_tests.exe+0x"), std::string::npos) << detail;
}

TEST(Contract, PassingCheckReportsNothingAndYieldsTrue) {
    testing::ContractRecorder recorder;
    // ZELK_CHECK yields its condition's value, so it can drive an if.
    EXPECT_TRUE(ZELK_CHECK(1 + 1 == 2));
    EXPECT_FALSE(ZELK_POSTCONDITION(false));
    EXPECT_EQ(recorder.count(), 1u);
}

TEST(Contract, ReportOnAWorkerThreadHoldsOnlyThatThread) {
    testing::ContractRecorder recorder;
    DWORD reporting_thread = 0;
    // The lambda records the id of whichever thread runs the handler.
    set_assertion_report_handler([&](const std::string&, const std::string&) {
        reporting_thread = ::GetCurrentThreadId();
    });
    DWORD worker = 0;
    std::thread t([&] {
        worker = ::GetCurrentThreadId();
        ZELK_FAIL();
    });
    t.join();
    // The report ran on the worker that failed, not on the test's own thread.
    EXPECT_EQ(reporting_thread, worker);
    EXPECT_NE(reporting_thread, ::GetCurrentThreadId());
}

} // namespace
} // namespace zelk
