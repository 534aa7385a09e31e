#include "shell/file_operations.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "core/contract.h"
#include "core/file_operation_failure.h"
#include "core/replaceable_handler.h"
#include "core/string_helper.h"
#include "core/system_error.h"
#include "core/unique_handle.h"
#include "filesystem/exact_path.h"
#include "filesystem/file_helper.h"
#include "filesystem/links_inside.h"
#include "shell/com_task.h"
#include "shell/paste_plan.h"

namespace zelk {

namespace {

bool any_changed_by_plain_form(const std::vector<AbsolutePath>& paths) {
    for (const AbsolutePath& path : paths)
        if (plain_form_changes_name(path))
            return true;
    return false;
}

// The shell takes "\\?\" sources and targets exactly (Wine reads the "?" as a wildcard
// that matches the one entry), so a record is made of them where a plain text would
// name another entry, or give a copy another name.
std::wstring record_text(const AbsolutePath& path, bool exact) {
    return exact ? verbatim_path(path) : path.get_path();
}

std::vector<std::wstring> source_texts(const std::vector<AbsolutePath>& sources, bool exact) {
    if (sources.size() == 1 && sources.front().is_root()) {
        std::wstring root = sources.front().get_path();
        if (!root.empty() && root.back() == L'\\')
            root.pop_back();
        return {root + L"\\*.*"};
    }
    std::vector<std::wstring> texts;
    texts.reserve(sources.size());
    for (const AbsolutePath& source : sources)
        texts.push_back(record_text(source, exact));
    return texts;
}

bool exists(const AbsolutePath& path) { return exact_entry_exists(path); }

// The identity of an entry (volume and file index), or none when it cannot be opened.
std::optional<std::pair<DWORD, std::uint64_t>> entry_identity(const AbsolutePath& path) {
    const UniqueFileHandle entry(::CreateFileW(exact_path(path).c_str(), 0,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!entry || !::GetFileInformationByHandle(entry.get(), &information))
        return std::nullopt;
    return std::make_pair(information.dwVolumeSerialNumber,
                          (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow);
}

// A directory that tells case apart (Linux under Wine) may hold the new spelling as
// an entry of its own: its name opens that entry, not the one renamed.
bool case_twin_exists(const AbsolutePath& from, const AbsolutePath& to) {
    const auto renamed = entry_identity(from);
    const auto other = entry_identity(to);
    return renamed && other && *renamed != *other;
}

// Moves one entry by its exact names, never over an existing one.
bool move_exactly(const AbsolutePath& from, const AbsolutePath& to) {
    return ::MoveFileExW(exact_path(from).c_str(), exact_path(to).c_str(), MOVEFILE_COPY_ALLOWED) != FALSE;
}

// Wine's shell moves nothing into a "\\?\" target, yet answers success: entries it
// cannot name by their plain paths are moved here, each by its exact name, and never
// over an existing entry.
bool move_each_exactly(const AbsolutePath& target, const std::vector<AbsolutePath>& sources) {
    bool all = true;
    for (const AbsolutePath& source : sources)
        if (source.is_root() || !move_exactly(source, target.combine(source.get_file_name())))
            all = false;
    return all;
}

bool any_item(const AbsolutePath& target, const PastePlan& plan, bool (*test)(const AbsolutePath&)) {
    if (test(target))
        return true;
    for (const PasteItem& item : plan.items)
        if (test(item.source) || test(item.target))
            return true;
    return false;
}

// Wine's shell drops a copy or move of a name holding `:` into a directory (a character
// Windows names cannot hold, which Linux names may); by exact names it is done.
bool needs_exact_name(const AbsolutePath& path) {
    return plain_form_changes_name(path) || path.get_path().find(L':', 2) != std::wstring::npos;
}

bool needs_exact_records(const AbsolutePath& target, const PastePlan& plan) {
    return any_item(target, plan, &needs_exact_name);
}

// Wine's shell copies and moves nothing into a directory whose path is too long for the
// plain form, yet answers success (out of one it works).
bool too_long_for_the_shell(const AbsolutePath& target, const PastePlan& plan) {
    const auto too_long = [](const AbsolutePath& path) {
        return needs_verbatim_form(path) && !plain_form_changes_name(path);
    };
    if (too_long(target))
        return true;
    for (const PasteItem& item : plan.items)
        if (too_long(item.target))
            return true;
    return false;
}

// Wine's shell copies no file by its "\\?\" name into a directory: files are copied here.
bool only_files(const PastePlan& plan) {
    return std::none_of(plan.items.begin(), plan.items.end(),
                        [](const PasteItem& item) { return is_directory(item.source); });
}

// move_each_exactly for planned items: a target that exists was agreed to be replaced.
ShellFileOperationOutcome move_items_exactly(const PastePlan& plan) {
    const DWORD flags = MOVEFILE_COPY_ALLOWED | (plan.replace_agreed ? MOVEFILE_REPLACE_EXISTING : 0);
    for (const PasteItem& item : plan.items)
        ::MoveFileExW(exact_path(item.source).c_str(), exact_path(item.target).c_str(), flags);
    return {};
}

// The shell takes no "\\?\" target that does not exist yet: copies of files to new
// names are made here, never over an existing entry. What is not copied (a taken name, a
// directory) goes to `failed`: a taken target would look copied afterwards.
ShellFileOperationOutcome copy_items_exactly(const PastePlan& plan, std::vector<AbsolutePath>& failed) {
    for (const PasteItem& item : plan.items)
        if (!::CopyFileW(exact_path(item.source).c_str(), exact_path(item.target).c_str(), TRUE))
            failed.push_back(item.source);
    return {};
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
            // The extended form's own question mark.
            if (text.starts_with(L"\\\\?\\"))
                text.remove_prefix(4);
            // A root's own entries, which paste_operation asks for so ("d:\*.*", "\\server\share\*.*").
            if (text.ends_with(L"\\*.*"))
                for (const std::size_t cut : {3, 4})
                    if (const std::wstring_view root = text.substr(0, text.size() - cut);
                        AbsolutePath::is_valid(root) && AbsolutePath(root).is_root()) {
                        text = root;
                        break;
                    }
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

// A move without the user's yes to replace: Wine's shell replaces silently, and a check
// made when the task started is old by the time a late item of a long move goes. Each
// item is renamed, never over an existing entry, where it stays on its volume; across
// volumes it goes through the shell alone, right after its target was found free.
ShellFileOperationOutcome move_items_without_replacing(const AbsolutePath& target, const PastePlan& plan) {
    ShellFileOperationOutcome outcome;
    for (const PasteItem& item : plan.items) {
        if (::MoveFileExW(exact_path(item.source).c_str(), exact_path(item.target).c_str(), 0) ||
            ::GetLastError() != ERROR_NOT_SAME_DEVICE || exists(item.target))
            continue;
        const PastePlan one{{item}, plan.renamed, false};
        outcome.aborted = run(paste_operation(target, one, drop_effect_move)).aborted || outcome.aborted;
    }
    return outcome;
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

// The twins among `found` that the user named: a named tree's own twins go with it.
std::vector<AbsolutePath> named(const std::vector<AbsolutePath>& found, const std::vector<AbsolutePath>& files) {
    std::vector<AbsolutePath> result;
    for (const AbsolutePath& path : found)
        if (std::any_of(files.begin(), files.end(),
                        [&](const AbsolutePath& file) { return file.get_path() == path.get_path(); }))
            result.push_back(path);
    return result;
}

void refuse_if_any(FileOperationFailure::Kind kind, std::vector<AbsolutePath> files) {
    if (!files.empty())
        throw FileOperationFailure(kind, std::move(files));
}

// A copy walks the trees and follows links (a link to a parent again at every level),
// leaves out what it cannot name and makes one copy of two twins twice; a move takes each
// entry whole by its name, so only the named entries must be reachable and single.
void refuse_paste_beyond_names(const std::vector<PasteItem>& items, std::uint8_t effect) {
    std::vector<AbsolutePath> sources;
    for (const PasteItem& item : items)
        sources.push_back(item.source);
    const bool copy = effect == drop_effect_copy;
    TreeSurvey survey = survey_trees(sources, 10, copy ? SurveyDepth::trees : SurveyDepth::roots);
    if (copy)
        refuse_if_any(FileOperationFailure::Kind::copies_links, std::move(survey.links));
    refuse_if_any(FileOperationFailure::Kind::unreachable_names, std::move(survey.unreachable));
    refuse_if_any(FileOperationFailure::Kind::twin_names, copy ? survey.twins : named(survey.twins, sources));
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
    const bool exact = any_changed_by_plain_form(sources) || plain_form_changes_name(target);
    ShellFileOperation operation;
    operation.function = effect == drop_effect_copy ? FO_COPY : FO_MOVE;
    operation.sources = zero_terminated(source_texts(sources, exact));
    operation.target = zero_terminated({record_text(target, exact)});
    operation.flags = rename_on_collision ? FOF_RENAMEONCOLLISION : 0;
    return operation;
}

bool paste_files(const AbsolutePath& target, const std::vector<AbsolutePath>& sources, std::uint8_t effect,
                 bool rename_on_collision) {
    const ShellFileOperation operation = paste_operation(target, sources, effect, rename_on_collision);
    if (operation.function == 0)
        return false;
    if (operation.function == FO_MOVE && (any_changed_by_plain_form(sources) || plain_form_changes_name(target)))
        return move_each_exactly(target, sources);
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
        const bool exact = needs_exact_records(target, plan);
        std::vector<std::wstring> targets;
        for (const PasteItem& item : plan.items)
            targets.push_back(record_text(item.target, exact));
        operation.sources = zero_terminated(source_texts(sources, exact));
        operation.target = zero_terminated(targets);
        operation.flags |= FOF_MULTIDESTFILES;
    }
    // The user has answered; the shell (on Windows) would ask again.
    if (plan.replace_agreed && effect == drop_effect_move)
        operation.flags |= FOF_NOCONFIRMATION;
    return operation;
}

void paste_files_threaded(const AbsolutePath& target, PathList sources, std::uint8_t effect,
                          bool rename_on_collision, const PasteReply& reply) {
    if (!ZELK_PRECONDITION(effect == drop_effect_copy || effect == drop_effect_move) ||
        !ZELK_PRECONDITION(!sources.empty()))
        return;
    run_COM_task([target, sources = std::move(sources), effect, rename_on_collision, reply] {
        paste_files_on_this_thread(target, sources.paths(), effect, rename_on_collision, reply);
    });
}

void paste_files_on_this_thread(const AbsolutePath& target, const std::vector<AbsolutePath>& sources,
                                std::uint8_t effect, bool rename_on_collision, const PasteReply& reply) {
    if (!valid_paste(sources, effect))
        return;
    PastePlan plan;
    try {
        if (!is_directory(target))
            throw FileOperationFailure(FileOperationFailure::Kind::no_target_directory, {target});
        plan = plan_paste(target, sources, effect, rename_on_collision, ask_through_ui_thread(reply));
        refuse_paste_beyond_names(plan.items, effect);
    } catch (...) {
        report_later(reply, std::current_exception());
        return;
    }
    if (plan.items.empty())
        return;
    // Another program may have changed the directories while the user answered or the
    // task started. An item whose source is gone is not handed on (the shell under Wine
    // would refuse the whole record as turned down), nor a move onto a name taken
    // since without the user's yes (it would replace it without asking). Items agreed
    // to replace go in a record of their own: its "no questions" covers only them.
    std::vector<AbsolutePath> unfinished;
    PastePlan agreed{{}, false, true};
    PastePlan others{{}, plan.renamed, false};
    for (const PasteItem& item : plan.items) {
        if (!exists(item.source) || (effect == drop_effect_move && !item.replace && exists(item.target)))
            unfinished.push_back(item.source);
        else
            (item.replace ? agreed : others).items.push_back(item);
    }
    for (const PastePlan* part : {&agreed, &others}) {
        if (part->items.empty())
            continue;
        const bool exact = needs_exact_records(target, *part);
        const bool long_paths = too_long_for_the_shell(target, *part);
        std::vector<AbsolutePath> failed;
        const ShellFileOperationOutcome outcome =
            (exact || long_paths) && effect == drop_effect_move   ? move_items_exactly(*part)
            : effect == drop_effect_move && !part->replace_agreed ? move_items_without_replacing(target, *part)
            : (exact && (part->renamed || only_files(*part))) || long_paths ? copy_items_exactly(*part, failed)
                                                                  : run(paste_operation(target, *part, effect));
        // What a turned-down question left is the user's choice.
        if (outcome.aborted)
            continue;
        std::vector<AbsolutePath> left = unfinished_items(part->items, effect);
        left.insert(left.end(), failed.begin(), failed.end());
        std::set<AbsolutePath, CompareAbsolutePath> listed(unfinished.begin(), unfinished.end());
        for (const AbsolutePath& source : left)
            if (listed.insert(source).second)
                unfinished.push_back(source);
    }
    report_unfinished(reply, {},
                      effect == drop_effect_copy ? FileOperationFailure::Kind::not_copied
                                                 : FileOperationFailure::Kind::not_moved,
                      std::move(unfinished));
}

ShellFileOperation delete_operation(const std::vector<AbsolutePath>& files, bool to_recycle_bin) {
    if (!ZELK_PRECONDITION(!files.empty()))
        return {};
    std::vector<std::wstring> texts;
    texts.reserve(files.size());
    for (const AbsolutePath& file : files)
        texts.push_back(record_text(file, plain_form_changes_name(file)));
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

void refuse_delete_through_links(const std::vector<AbsolutePath>& files) {
    // A delete for good walks a tree, and so does the Recycle Bin's "delete it instead"
    // when the bin cannot take it: Wine's walk follows a link to a directory and empties
    // its target. A named link is refused too: Wine deletes through it and keeps it.
    TreeSurvey survey = survey_trees(files, 10);
    refuse_if_any(FileOperationFailure::Kind::holds_links, std::move(survey.links));
    refuse_if_any(FileOperationFailure::Kind::unreachable_names, std::move(survey.unreachable));
    refuse_if_any(FileOperationFailure::Kind::twin_names, named(survey.twins, files));
}

void delete_files(const std::vector<AbsolutePath>& files, bool to_recycle_bin) {
    refuse_delete_through_links(files);
    const ShellFileOperation operation = delete_operation(files, to_recycle_bin);
    if (operation.function != 0)
        run(operation);
}

void delete_files_threaded(PathList selected, bool to_recycle_bin, const PasteReply& reply) {
    if (!ZELK_PRECONDITION(!selected.empty()))
        return;
    run_COM_task([selected = std::move(selected), to_recycle_bin, reply] {
        const std::vector<AbsolutePath> files = selected.paths();
        try {
            refuse_delete_through_links(files);
        } catch (const FileOperationFailure&) {
            report_later(reply, std::current_exception());
            return;
        }
        const ShellFileOperation operation = delete_operation(files, to_recycle_bin);
        ShellFileOperationOutcome outcome = run(operation);
        // A refused name is left, though the plain lookup cannot see it; a lookup that
        // cannot tell "gone" is no proof of it either.
        const bool refused = names_a_pattern(operation);
        const auto still_there = [&] {
            std::vector<AbsolutePath> remaining;
            std::copy_if(files.begin(), files.end(), std::back_inserter(remaining),
                         [&](const AbsolutePath& file) { return refused || !exact_entry_absent(file); });
            return remaining;
        };
        std::vector<AbsolutePath> remaining = still_there();
        // Wine's shell deletes nothing more once one of the files is missing, also one another
        // program deleted while the user confirmed: the rest, confirmed already, goes without
        // asking again. Only after a failure: a file the user kept when asked about it alone
        // ends the operation without one, and stays.
        if (!outcome.aborted && outcome.result != 0 && !remaining.empty() && remaining.size() < files.size()) {
            ShellFileOperation rest = delete_operation(remaining, to_recycle_bin);
            rest.flags |= FOF_NOCONFIRMATION;
            outcome = run(rest);
            remaining = still_there();
        }
        report_unfinished(reply, outcome, FileOperationFailure::Kind::not_deleted, std::move(remaining));
    });
}

bool rename_file(const AbsolutePath& from, const AbsolutePath& to) {
    if (needs_verbatim_form(from) || needs_verbatim_form(to))
        return !exists(to) && move_exactly(from, to);
    return succeeded(run(rename_operation(from, to)));
}

void rename_file_or_throw(const AbsolutePath& from, const AbsolutePath& to) {
    refuse_if_any(FileOperationFailure::Kind::unreachable_names,
                  survey_trees({from}, 1, SurveyDepth::roots).unreachable);
    if (!exists(from))
        throw_system_error(ERROR_FILE_NOT_FOUND);
    const bool case_only = from == to && from.get_path() != to.get_path();
    if ((from != to && exists(to)) || (case_only && case_twin_exists(from, to)))
        throw_system_error(ERROR_ALREADY_EXISTS);
    // A name Windows reads as another entry's would rename whichever comes first.
    refuse_if_any(FileOperationFailure::Kind::twin_names, survey_trees({from}, 1, SurveyDepth::roots).twins);
    if (!case_only) {
        // The shell takes a "\\?\" target that does not exist yet for nothing, and Wine's
        // shell fails on long paths: those renames are made here, by exact names.
        if (needs_verbatim_form(from) || needs_verbatim_form(to)) {
            if (!move_exactly(from, to))
                throw_last_error();
            return;
        }
        const ShellFileOperationOutcome outcome = run(rename_operation(from, to));
        if (succeeded(outcome))
            return;
        if (outcome.result == 0 || outcome.result == ERROR_CANCELLED)
            throw_system_error(ERROR_CANCELLED);
        // The shell's own codes (0x71 to 0xB7, 0x402) have no system text.
        const bool shell_code = (outcome.result >= 0x71 && outcome.result <= 0xB7) || outcome.result == 0x402;
        throw_system_error(shell_code ? ERROR_INVALID_NAME : static_cast<unsigned long>(outcome.result));
    }
    // Wine's shell and MoveFile take a new case of the name for the entry itself: it
    // goes through a free temporary name in the same directory.
    std::optional<AbsolutePath> temporary;
    for (unsigned n = ::GetTickCount(); !temporary || exists(*temporary); ++n)
        temporary = from.get_directory().combine(
            FileName(from.get_file_name().get_name() + L"." + std::to_wstring(n) + L".renaming"));
    if (!move_exactly(from, *temporary))
        throw_last_error();
    if (move_exactly(*temporary, to))
        return;
    const DWORD error = ::GetLastError();
    if (!move_exactly(*temporary, from))
        throw RenameNotUndone(*temporary, error);
    throw_system_error(error);
}

} // namespace zelk
