#include "core/thread_report.h"

#include <windows.h>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <typeinfo>

#include "core/assertion_report.h"
#include "core/call_stack.h"
#include "core/shell_exception.h"
#include "core/system_error.h"

namespace zelk {

namespace {

std::string demangle(const char* name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && text ? std::string(text.get()) : std::string(name);
}

// The dynamic type of the exception being handled in the current catch block.
std::string current_exception_type() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type ? demangle(type->name()) : std::string("unknown exception");
}

} // namespace

std::string describe_escaped_exception(std::exception_ptr error) {
    std::string text;
    try {
        if (!error)
            text = "no exception";
        else
            std::rethrow_exception(error);
    } catch (const SystemError& e) {
        text = current_exception_type() + ": " + e.what() + " (error " + std::to_string(e.error_code()) + ")";
    } catch (const ShellException& e) {
        text = current_exception_type() + " (code " + std::to_string(static_cast<int>(e.get_code())) + ")";
    } catch (const std::exception& e) {
        text = current_exception_type() + ": " + e.what();
    } catch (...) {
        text = current_exception_type();
    }
    return text + "\r\n" + current_call_stack();
}

void report_thread_exception(std::exception_ptr error) noexcept {
    std::string text = "Unknown exception";
    try {
        text = describe_escaped_exception(error);
    } catch (...) {
        // Out of memory: the report goes out with the general text.
    }
    show_assertion_report("[Zelk] Thread unhandled exception. Program terminated.", text);
    // The thread's work is lost and the program's state with it: going on is not safe.
    ::TerminateProcess(::GetCurrentProcess(), failure_report_exit_code);
    std::abort();
}

} // namespace zelk
