/*
 * Turns exceptions from a settings load into wide text for the user, checking ZelkException,
 * SystemError and std::exception in that order.
 */
#include "settings/zelk_exception.h"

#include <stdexcept>

#include "core/string_helper.h"
#include "core/system_error.h"

namespace zelk {

std::wstring describe(const ZelkException& exception) {
    if (exception.get_code() == ZelkException::views_do_not_convert)
        return L"The views stored in the settings file are not valid.";
    // Other codes show their number: a code of 3 gives "Program error 3."
    return L"Program error " + std::to_wstring(static_cast<int>(exception.get_code())) + L".";
}

std::wstring describe_exception(std::exception_ptr exception) {
    try {
        std::rethrow_exception(exception);
    } catch (const ZelkException& e) {
        return describe(e);
    } catch (const SystemError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return from_utf8(e.what());
    } catch (...) {
    }
    return L"Unknown error.";
}

} // namespace zelk
