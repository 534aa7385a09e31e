#include "toolkit/exception_report.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <typeinfo>
#include <utility>

#include "core/assertion_report.h"
#include "core/call_stack.h"
#include "core/replaceable_handler.h"
#include "core/system_error.h"

namespace zelk::ui {

namespace {

ReplaceableHandler<ExceptionReport> installed_report;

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

ExceptionReport set_exception_report(ExceptionReport report) {
    return installed_report.replace(std::move(report));
}

std::string describe_exception(std::exception_ptr error) {
    std::string text;
    try {
        if (!error)
            text = "no exception";
        else
            std::rethrow_exception(error);
    } catch (const SystemError& e) {
        text = current_exception_type() + ": " + e.what() + " (error " + std::to_string(e.error_code()) + ")";
    } catch (const std::exception& e) {
        text = current_exception_type() + ": " + e.what();
    } catch (...) {
        text = current_exception_type();
    }
    return text + "\r\n" + current_call_stack();
}

void report_gui_exception(std::exception_ptr error) noexcept {
    try {
        const ExceptionReport report = installed_report.get();
        if (report)
            report(error);
        else
            show_assertion_report("[Zelk] GUI unhandled exception. Program terminated.", describe_exception(error));
    } catch (...) {
        // The report itself failed: nothing is left that could show it.
    }
}

} // namespace zelk::ui
