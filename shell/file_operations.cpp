#include "shell/file_operations.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <string_view>


#include "core/contract.h"
#include "core/replaceable_handler.h"
#include "core/string_helper.h"
#include "core/system_error.h"
#include "shell/com_task.h"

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

// The shell reads `*` and `?` in a path as a pattern. A listed Linux name may hold them: the
// operation would reach other entries too, so it is refused as an invalid name.
bool names_a_pattern(const ShellFileOperation& operation) {
    for (const std::wstring* texts : {&operation.sources, &operation.target}) {
        for (std::size_t start = 0; start < texts->size() && (*texts)[start] != L'\0';) {
            const std::size_t end = std::min(texts->find(L'\0', start), texts->size());
            std::wstring_view text(texts->data() + start, end - start);
            // A root's own entries, which paste_operation asks for so.
            if (const std::wstring_view root = text.substr(0, text.size() - std::min<std::size_t>(text.size(), 3));
                text.ends_with(L"\\*.*") && AbsolutePath::is_valid(root) && AbsolutePath(root).is_root())
                text = root;
            if (text.find_first_of(L"*?") != std::wstring_view::npos)
                return true;
            start = end + 1;
        }
    }
    return false;
}

ShellFileOperationOutcome run(const ShellFileOperation& operation) {
    if (names_a_pattern(operation))
        return {ERROR_INVALID_NAME, false};
    if (const auto replaced = runner().get())
        return replaced(operation);
    return run_with_shell(operation);
}

bool succeeded(const ShellFileOperationOutcome& outcome) {
    return outcome.result == 0 && !outcome.aborted;
}

} // namespace

ShellFileOperationRunner replace_shell_file_operation_runner(ShellFileOperationRunner replacement) {
    return runner().replace(std::move(replacement));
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

void paste_files_threaded(const AbsolutePath& target, const std::vector<AbsolutePath>& sources,
                          std::uint8_t effect, bool rename_on_collision) {
    if (!valid_paste(sources, effect))
        return;
    run_COM_task([target, sources, effect, rename_on_collision] {
        paste_files(target, sources, effect, rename_on_collision);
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

void delete_files_threaded(const std::vector<AbsolutePath>& files, bool to_recycle_bin) {
    if (!ZELK_PRECONDITION(!files.empty()))
        return;
    run_COM_task([files, to_recycle_bin] { delete_files(files, to_recycle_bin); });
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
