#include "filelist_view/list_failure.h"

#include "core/rename_not_undone.h"
#include "core/shell_exception.h"
#include "core/string_helper.h"
#include "core/system_error.h"
#include "core/ui_strings.h"
#include "settings/zelk_exception.h"

namespace zelk {

ApplicationFailure::ApplicationFailure(std::wstring message)
    : std::runtime_error(to_utf8(message)), message_(std::move(message)) {}

std::wstring failure_message(std::exception_ptr failure, const UIStrings& strings) {
    if (!failure)
        return {};
    try {
        std::rethrow_exception(failure);
    } catch (const ShellException& e) {
        return shell_exception_message(e, strings);
    } catch (const ApplicationFailure& e) {
        return e.message();
    } catch (const RenameNotUndone& e) {
        return system_error_text(e.error()) + L" " + strings.rename_not_undone() + L" " + e.left_as().get_path();
    } catch (...) {
    }
    return describe_exception(failure);
}

} // namespace zelk
