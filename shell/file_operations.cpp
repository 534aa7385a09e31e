#include "shell/file_operations.h"

#include <windows.h>
#include <shellapi.h>

#include "core/contract.h"
#include "core/string_helper.h"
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

} // namespace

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
    SHFILEOPSTRUCTW record{};
    record.wFunc = operation.function;
    record.pFrom = operation.sources.c_str();
    record.pTo = operation.target.c_str();
    record.fFlags = static_cast<FILEOP_FLAGS>(operation.flags);
    const int result = ::SHFileOperationW(&record);
    return result == 0 && !record.fAnyOperationsAborted;
}

void paste_files_threaded(const AbsolutePath& target, const std::vector<AbsolutePath>& sources,
                          std::uint8_t effect, bool rename_on_collision) {
    if (!valid_paste(sources, effect))
        return;
    run_COM_task([target, sources, effect, rename_on_collision] {
        paste_files(target, sources, effect, rename_on_collision);
    });
}

} // namespace zelk
