#include "shell/file_operations.h"

#include <windows.h>
#include <shellapi.h>


#include <algorithm>
#include <iterator>

#include "core/contract.h"
#include "core/file_operation_failure.h"
#include "core/replaceable_handler.h"
#include "core/string_helper.h"
#include "core/system_error.h"
#include "filesystem/file_helper.h"
#include "shell/com_task.h"
#include "shell/paste_plan.h"

namespace zelk {

namespace {

std::vector<std::wstring> source_texts(const std::vector<AbsolutePath>& sources) {
    if (sources.size() == 1 && sources.front().is_root()) {
        std::wstring root = sources.front().get_path();
        if (!root.empty() && root.back() == L'\\')
            root.pop_back();
        return {root + L"\\*.*"};
    }
    std::vector<std::wstring> texts;
    texts.reserve(sources.size());
    for (const AbsolutePath& source : sources)
        texts.push_back(source.get_path());
    return texts;
}

bool valid_paste(const std::vector<AbsolutePath>& sources, std::uint8_t effect) {
    return ZELK_PRECONDITION(effect == drop_effect_copy || effect == drop_effect_move) &&
           ZELK_PRECONDITION(!sources.empty());
}

ShellFileOperationOutcome run_with_shell(const ShellFileOperation& operation) {
    SHFILEOPSTRUCTW record{};
    record.wFunc = operation.function;
    record.pFrom = operation.sources.c_str();
    record.pTo = operation.target.empty() ? nullptr : operation.target.c_str();
    record.fFlags = static_cast<FILEOP_FLAGS>(operation.flags);
    const int result = ::SHFileOperationW(&record);
    return {result, record.fAnyOperationsAborted != FALSE};
}

ReplaceableHandler<ShellFileOperationRunner>& runner() {
    static ReplaceableHandler<ShellFileOperationRunner> handler;
    return handler;
}

ShellFileOperationOutcome run(const ShellFileOperation& operation) {
    if (const auto replaced = runner().get())
        return replaced(operation);
    return run_with_shell(operation);
}

bool succeeded(const ShellFileOperationOutcome& outcome) {
    return outcome.result == 0 && !outcome.aborted;
}

bool exists(const AbsolutePath& path) {
    return ::GetFileAttributesW(path.get_path().c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Runs on a task thread: the failure goes to the UI thread.
void report_later(const PasteReply& reply, std::exception_ptr failure) {
    if (reply.post && reply.report)
        reply.post([report = reply.report, failure] { report(failure); });
}

// What the shell left undone although nobody turned a question down: Wine reports
// nothing of a copy into a read-only directory or a delete of a file held open.
void report_unfinished(const PasteReply& reply, const ShellFileOperationOutcome& outcome,
                       FileOperationFailure::Kind kind, std::vector<AbsolutePath> unfinished) {
    if (outcome.aborted || unfinished.empty())
        return;
    report_later(reply, std::make_exception_ptr(FileOperationFailure(kind, std::move(unfinished))));
}

} // namespace

ShellFileOperationRunner replace_shell_file_operation_runner(ShellFileOperationRunner replacement) {
    return runner().replace(std::move(replacement));
}

ShellFileOperationOutcome run_shell_file_operation(const ShellFileOperation& operation) {
    return run_with_shell(operation);
}

ShellFileOperation paste_operation(const AbsolutePath& target, const std::vector<AbsolutePath>& sources,
                                   std::uint8_t effect, bool rename_on_collision) {
    if (!valid_paste(sources, effect))
        return {};
    ShellFileOperation operation;
    operation.function = effect == drop_effect_copy ? FO_COPY : FO_MOVE;
    operation.sources = zero_terminated(source_texts(sources));
    operation.target = zero_terminated({target.get_path()});
    operation.flags = rename_on_collision ? FOF_RENAMEONCOLLISION : 0;
    return operation;
}

bool paste_files(const AbsolutePath& target, const std::vector<AbsolutePath>& sources, std::uint8_t effect,
                 bool rename_on_collision) {
    const ShellFileOperation operation = paste_operation(target, sources, effect, rename_on_collision);
    if (operation.function == 0)
        return false;
    return succeeded(run(operation));
}

ShellFileOperation paste_operation(const AbsolutePath& target, const PastePlan& plan, std::uint8_t effect) {
    std::vector<AbsolutePath> sources;
    for (const PasteItem& item : plan.items)
        sources.push_back(item.source);
    ShellFileOperation operation = paste_operation(target, sources, effect, false);
    if (operation.function == 0)
        return operation;
    if (plan.renamed) {
        std::vector<std::wstring> targets;
        for (const PasteItem& item : plan.items)
            targets.push_back(item.target.get_path());
        operation.target = zero_terminated(targets);
        operation.flags |= FOF_MULTIDESTFILES;
    }
    // The user has answered; the shell (on Windows) would ask again.
    if (plan.replace_agreed && effect == drop_effect_move)
        operation.flags |= FOF_NOCONFIRMATION;
    return operation;
}

void paste_files_threaded(const AbsolutePath& target, const std::vector<AbsolutePath>& sources,
                          std::uint8_t effect, bool rename_on_collision, const PasteReply& reply) {
    if (!valid_paste(sources, effect))
        return;
    if (!is_directory(target))
        throw FileOperationFailure(FileOperationFailure::Kind::no_target_directory, {target});
    const bool with_root =
        std::any_of(sources.begin(), sources.end(), [](const AbsolutePath& source) { return source.is_root(); });
    if (with_root) {
        // A root's entries are not named here: the shell alone decides.
        run_COM_task([target, sources, effect, rename_on_collision] {
            paste_files(target, sources, effect, rename_on_collision);
        });
        return;
    }
    const PastePlan plan = plan_paste(target, sources, effect, rename_on_collision, reply.ask_replace);
    if (plan.items.empty())
        return;
    run_COM_task([target, plan, effect, reply] {
        const ShellFileOperationOutcome outcome = run(paste_operation(target, plan, effect));
        report_unfinished(reply, outcome,
                          effect == drop_effect_copy ? FileOperationFailure::Kind::not_copied
                                                     : FileOperationFailure::Kind::not_moved,
                          unfinished_items(plan.items, effect));
    });
}

ShellFileOperation delete_operation(const std::vector<AbsolutePath>& files, bool to_recycle_bin) {
    if (!ZELK_PRECONDITION(!files.empty()))
        return {};
    std::vector<std::wstring> texts;
    texts.reserve(files.size());
    for (const AbsolutePath& file : files)
        texts.push_back(file.get_path());
    ShellFileOperation operation;
    operation.function = FO_DELETE;
    operation.sources = zero_terminated(texts);
    operation.flags = to_recycle_bin ? FOF_ALLOWUNDO | FOF_WANTNUKEWARNING : 0;
    return operation;
}

ShellFileOperation rename_operation(const AbsolutePath& from, const AbsolutePath& to) {
    ShellFileOperation operation;
    operation.function = FO_RENAME;
    operation.sources = zero_terminated({from.get_path()});
    operation.target = zero_terminated({to.get_path()});
    return operation;
}

void delete_files(const std::vector<AbsolutePath>& files, bool to_recycle_bin) {
    const ShellFileOperation operation = delete_operation(files, to_recycle_bin);
    if (operation.function != 0)
        run(operation);
}

void delete_files_threaded(const std::vector<AbsolutePath>& files, bool to_recycle_bin, const PasteReply& reply) {
    if (!ZELK_PRECONDITION(!files.empty()))
        return;
    run_COM_task([files, to_recycle_bin, reply] {
        const ShellFileOperation operation = delete_operation(files, to_recycle_bin);
        const ShellFileOperationOutcome outcome = run(operation);
        std::vector<AbsolutePath> remaining;
        std::copy_if(files.begin(), files.end(), std::back_inserter(remaining), exists);
        report_unfinished(reply, outcome, FileOperationFailure::Kind::not_deleted, std::move(remaining));
    });
}

bool rename_file(const AbsolutePath& from, const AbsolutePath& to) {
    return succeeded(run(rename_operation(from, to)));
}

void rename_file_or_throw(const AbsolutePath& from, const AbsolutePath& to) {
    const auto exists = [](const AbsolutePath& path) {
        return ::GetFileAttributesW(path.get_path().c_str()) != INVALID_FILE_ATTRIBUTES;
    };
    if (!exists(from))
        throw_system_error(ERROR_FILE_NOT_FOUND);
    // A change of case only names the entry itself.
    if (from != to && exists(to))
        throw_system_error(ERROR_ALREADY_EXISTS);
    const ShellFileOperationOutcome outcome = run(rename_operation(from, to));
    if (succeeded(outcome))
        return;
    // Wine's shell (and its MoveFile) take a new case of the name for the entry itself:
    // the entry goes through a free temporary name in the same directory.
    if (from == to && from.get_path() != to.get_path() && !outcome.aborted) {
        std::wstring temporary;
        for (unsigned n = ::GetTickCount(); temporary.empty() || exists(AbsolutePath(temporary)); ++n)
            temporary = from.get_path() + L"." + std::to_wstring(n) + L".renaming";
        if (!::MoveFileW(from.get_path().c_str(), temporary.c_str()))
            throw_last_error();
        if (!::MoveFileW(temporary.c_str(), to.get_path().c_str())) {
            const DWORD error = ::GetLastError();
            ::MoveFileW(temporary.c_str(), from.get_path().c_str());
            throw_system_error(error);
        }
        return;
    }
    if (outcome.result == 0 || outcome.result == ERROR_CANCELLED)
        throw_system_error(ERROR_CANCELLED);
    // The shell's own codes (0x71 to 0xB7, 0x402) have no system text.
    const bool shell_code = (outcome.result >= 0x71 && outcome.result <= 0xB7) || outcome.result == 0x402;
    throw_system_error(shell_code ? ERROR_INVALID_NAME : static_cast<unsigned long>(outcome.result));
}

} // namespace zelk
