/*
 * Turns a stored exception into user text by rethrowing it and catching the known failure types in
 * turn. Shell, application, file-operation and rename failures each get their own wording, and
 * anything else falls through to describe_exception. It also defines ApplicationFailure, which
 * keeps its wide message alongside the UTF-8 copy that what() returns.
 */
#include "filelist_view/list_failure.h"

#include <boost/format.hpp>

#include "core/file_operation_failure.h"
#include "core/rename_not_undone.h"
#include "core/shell_exception.h"
#include "core/string_helper.h"
#include "core/system_error.h"
#include "core/ui_strings.h"
#include "settings/zelk_exception.h"

namespace zelk {

// std::runtime_error takes the UTF-8 form for what(); message() returns the original wide text
// unchanged.
ApplicationFailure::ApplicationFailure(std::wstring message)
    : std::runtime_error(to_utf8(message)), message_(std::move(message)) {}

namespace {

// The failure's files are joined with ", " and substituted into the localized text. Each of these
// texts must hold exactly one placeholder, because boost::wformat throws when the argument count
// differs.
std::wstring operation_failure_message(const FileOperationFailure& failure, const UIStrings& strings) {
    using Kind = FileOperationFailure::Kind;
    std::wstring files;
    for (const AbsolutePath& file : failure.files())
        files += (files.empty() ? L"" : L", ") + file.get_path();
    std::wstring text;
    switch (failure.kind()) {
    case Kind::no_target_directory: text = strings.no_target_directory(); break;
    case Kind::into_itself: text = strings.into_itself(); break;
    case Kind::onto_itself: text = strings.onto_itself(); break;
    case Kind::not_copied: text = strings.not_copied(); break;
    case Kind::not_moved: text = strings.not_moved(); break;
    case Kind::not_deleted: text = strings.not_deleted(); break;
    case Kind::holds_links: text = strings.holds_links(); break;
    case Kind::copies_links: text = strings.copies_links(); break;
    case Kind::unreachable_names: text = strings.unreachable_names(); break;
    case Kind::twin_names: text = strings.twin_names(); break;
    }
    return (boost::wformat(text) % files).str();
}

} // namespace

// A null failure gives an empty string.
std::wstring failure_message(std::exception_ptr failure, const UIStrings& strings) {
    if (!failure)
        return {};
    try {
        std::rethrow_exception(failure);
    } catch (const ShellException& e) {
        return shell_exception_message(e, strings);
    } catch (const ApplicationFailure& e) {
        return e.message();
    } catch (const FileOperationFailure& e) {
        return operation_failure_message(e, strings);
    } catch (const RenameNotUndone& e) {
        // Built as the system error text, then the localized note, then the path the entry has
        // now, joined by single spaces.
        return system_error_text(e.error()) + L" " + strings.rename_not_undone() + L" " + e.left_as().get_path();
    } catch (...) {
    }
    // Reached for every type not caught above, since catch (...) only ends the try.
    return describe_exception(failure);
}

} // namespace zelk
