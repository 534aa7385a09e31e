/*
 * Plans a copy or move of named sources into one directory, and afterwards finds which items did
 * not arrive. plan_paste expands each named root into its entries and refuses sources that would
 * land inside or onto themselves. It then gives each source a target name: a free " - Copy" name
 * when renaming on collision, or, for a move, a replace question whose answer may hold for all.
 * TakenNames tracks the directory's names plus those already planned. ask_through_ui_thread lets a
 * task thread ask its question on the UI thread and wait for the answer.
 */
#include "shell/paste_plan.h"

#include <windows.h>

#include <algorithm>
#include <future>
#include <memory>
#include <optional>

#include "core/contract.h"
#include "core/file_operation_failure.h"
#include "filesystem/exact_path.h"
#include "filesystem/find_file_data.h"
#include "filesystem/links_inside.h"

namespace zelk {

namespace {

DWORD attributes_of(const AbsolutePath& path) { return ::GetFileAttributesW(exact_path(path).c_str()); }

bool exists(const AbsolutePath& path) { return exact_entry_exists(path); }

bool is_directory_entry(const AbsolutePath& path) {
    const DWORD attributes = attributes_of(path);
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so without the first
    // test a missing entry would count as a directory.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The directory is the source itself or lies below it.
bool inside(const AbsolutePath& directory, const AbsolutePath& source) {
    // Walks up one parent at a time and compares before testing for the root, so a root source
    // still matches. With directory d:\a\b and source d:\a, it matches on the second step.
    for (AbsolutePath path = directory;; path = path.get_directory()) {
        if (path == source)
            return true;
        if (path.is_root())
            return false;
    }
}

// The sources with each root replaced by its entries: the user named all of them.
std::vector<AbsolutePath> named_entries(const std::vector<AbsolutePath>& sources) {
    std::vector<AbsolutePath> entries;
    entries.reserve(sources.size());
    for (const AbsolutePath& source : sources) {
        if (!source.is_root()) {
            entries.push_back(source);
            continue;
        }
        const DirectoryContents contents = list_directory(source);
        for (const FindFileData& entry : contents.entries())
            entries.push_back(source.combine(entry.name));
    }
    return entries;
}

// The answer to a question the UI thread asks for a task; a cancel unless it was
// given, also when the question is dropped unasked.
struct PendingAnswer {
    std::promise<ReplaceChoice> answer;
    bool given = false;
    // A promise destroyed without a value would make the waiting get() throw. Answering cancel
    // here covers a posted function that is destroyed without running.
    ~PendingAnswer() {
        if (!given)
            answer.set_value({ReplaceAnswer::cancel, false});
    }
};

void refuse_what_cannot_be_done(const AbsolutePath& directory, const std::vector<AbsolutePath>& sources,
                                std::uint8_t effect, bool rename_on_collision) {
    // Only a copy under a new name can go into its own directory.
    const bool own_directory_allowed = rename_on_collision && effect == 1;
    std::vector<AbsolutePath> into_itself;
    std::vector<AbsolutePath> onto_itself;
    for (const AbsolutePath& source : sources) {
        // Tested first, so a source that is the directory itself or one of its parents counts as
        // into_itself, never as onto_itself.
        if (inside(directory, source))
            into_itself.push_back(source);
        else if (!own_directory_allowed && source.get_directory() == directory)
            onto_itself.push_back(source);
    }
    if (!into_itself.empty())
        throw FileOperationFailure(FileOperationFailure::Kind::into_itself, std::move(into_itself));
    if (!onto_itself.empty())
        throw FileOperationFailure(FileOperationFailure::Kind::onto_itself, std::move(onto_itself));
}

} // namespace

TakenNames::TakenNames(const AbsolutePath& directory) : directory_(directory) {
    try {
        const DirectoryContents contents = list_directory(directory);
        names_.reserve(contents.entries().size());
        for (const FindFileData& entry : contents.entries())
            names_.insert(entry.name);
        listed_ = true;
    } catch (const std::exception&) {
    }
}

bool TakenNames::contains(const FileName& name) const {
    // When the listing failed, listed_ stays false and any name not yet added is looked up on disk
    // instead, so a failed listing does not make a taken name look free.
    return names_.contains(name) || (!listed_ && exists(directory_.combine(name)));
}

FileName free_copy_name(const AbsolutePath& directory, const FileName& name, bool is_directory,
                        const TakenNames& taken) {
    // A leading dot (".profile") starts no extension.
    const std::wstring& whole = name.get_name();
    const auto dot = whole.rfind(L'.');
    // "report.txt" splits into "report" and ".txt", giving "report - Copy.txt" and then "report -
    // Copy (2).txt". A directory "a.b" or a leading-dot ".profile" stays whole, giving "a.b -
    // Copy" and ".profile - Copy".
    const bool split = !is_directory && dot != std::wstring::npos && dot > 0;
    const std::wstring stem = split ? whole.substr(0, dot) : whole;
    const std::wstring extension = split ? whole.substr(dot) : std::wstring();
    for (unsigned number = 1;; ++number) {
        std::wstring candidate = stem + L" - Copy";
        if (number > 1)
            candidate += L" (" + std::to_wstring(number) + L")";
        candidate += extension;
        // A listed name may hold characters Windows names forbid (`:` works by name);
        // the number never makes an invalid name valid.
        if (!FileName::is_valid_entry_name(candidate))
            throw FileOperationFailure(FileOperationFailure::Kind::unreachable_names, {directory.combine(name)});
        FileName free = FileName::entry_name(candidate);
        if (!taken.contains(free))
            return free;
    }
}

PastePlan plan_paste(const AbsolutePath& directory, const std::vector<AbsolutePath>& named, std::uint8_t effect,
                     bool rename_on_collision, const decltype(PasteReply::ask_replace)& ask_replace) {
    PastePlan plan;
    const std::vector<AbsolutePath> sources = named_entries(named);
    refuse_what_cannot_be_done(directory, sources, effect, rename_on_collision);
    TakenNames taken(directory);
    std::optional<ReplaceAnswer> answer_for_all;
    plan.items.reserve(sources.size());
    for (const AbsolutePath& source : sources) {
        FileName name = source.get_file_name();
        bool replace = false;
        if (taken.contains(name)) {
            if (rename_on_collision) {
                name = free_copy_name(directory, name, is_directory_entry(source), taken);
                plan.renamed = true;
            } else if (effect == 2) {
                const AbsolutePath target = directory.combine(name);
                ReplaceAnswer answer = ReplaceAnswer::skip;
                if (answer_for_all) {
                    answer = *answer_for_all;
                } else if (ask_replace) {
                    const ReplaceChoice choice = ask_replace(source, target);
                    answer = choice.answer;
                    if (choice.for_all)
                        answer_for_all = answer;
                }
                // Cancel returns an empty plan, dropping every item already planned along with the
                // renamed and replace_agreed flags.
                if (answer == ReplaceAnswer::cancel)
                    return {};
                if (answer == ReplaceAnswer::skip)
                    continue;
                plan.replace_agreed = true;
                replace = true;
            }
        }
        // Adding each planned name means a later source with the same name, such as one entry from
        // each of two roots, meets it as taken. Skipped sources never reach this line.
        taken.add(name);
        plan.items.push_back({source, directory.combine(name), replace});
    }
    return plan;
}

decltype(PasteReply::ask_replace) ask_through_ui_thread(const PasteReply& reply) {
    // Without either callback, ask_replace is handed back unchanged and runs on the calling
    // thread.
    if (!reply.ask_replace || !reply.post)
        return reply.ask_replace;
    return [ask = reply.ask_replace, post = reply.post](const AbsolutePath& source, const AbsolutePath& target) {
        auto pending = std::make_shared<PendingAnswer>();
        std::future<ReplaceChoice> answer = pending->answer.get_future();
        post([pending = std::move(pending), ask, source, target] {
            const ReplaceChoice choice = ask(source, target);
            pending->given = true;
            pending->answer.set_value(choice);
        });
        // Blocks the task thread until the UI thread answers or drops the posted function.
        return answer.get();
    };
}

std::vector<AbsolutePath> unfinished_items(const std::vector<PasteItem>& items, std::uint8_t effect) {
    std::vector<AbsolutePath> unfinished;
    // A move counts as done only when the target exists and the source is gone by its exact name.
    // Any other item lists its source as unfinished.
    for (const PasteItem& item : items) {
        // A copy onto a name that existed finds the name there whether or not it worked.
        const bool done = effect == 2 ? exists(item.target) && exact_entry_absent(item.source)
                                      : holds_copy_of(item.source, item.target);
        if (!done)
            unfinished.push_back(item.source);
    }
    return unfinished;
}

} // namespace zelk
