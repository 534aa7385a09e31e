/*
 * Tests the shell's file operations, context menus and clipboard paste. RecordedOperations and
 * RecordedVerbs replace the runners of shell file operations and context menu verbs, record each
 * call under a mutex, and restore the previous runner when destroyed. RecordedOperations either
 * answers with a fixed outcome or passes each operation on to the real runner; RecordedVerbs can
 * throw for every verb. ReplyQueue plays the UI thread of a paste, holding posted calls until
 * settle runs them and collecting reported failures. The menu and paste tests run under OleTest,
 * so each has OLE and leaves the clipboard empty.
 */
#include <ole2.h>
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/file_operation_failure.h"
#include "core/shell_exception.h"
#include "core/system_error.h"
#include "shell/clipboard_files.h"
#include "shell/com_task.h"
#include "shell/context_menu.h"
#include "shell/file_operations.h"
#include "tests/shell/shell_test_support.h"
#include "tests/support/contract_recorder.h"
#include "toolkit/data_object.h"
#include "toolkit/popup_menu.h"

namespace zelk {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using testing::ContractRecorder;
using testing::OleTest;
using testing::read_file;
using testing::TempDirectory;

// An entry exists when its attributes can be read, whether it is a file or a directory.
bool exists(const AbsolutePath& path) {
    return ::GetFileAttributesW(path.get_path().c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Returns the code of a ShellException thrown by f, or -1 cast to CODE when f returns normally;
// other exceptions pass through.
template <typename F>
ShellException::CODE shell_code_of(F f) {
    try {
        f();
    } catch (const ShellException& e) {
        return e.get_code();
    }
    return static_cast<ShellException::CODE>(-1);
}

// Records the shell records instead of running them, for as long as it lives.
class RecordedOperations {
public:
    // The default answer is a value-initialised outcome. The lock is there because operations can
    // be run from task threads while the test reads the records.
    explicit RecordedOperations(ShellFileOperationOutcome answer = {}) {
        previous_ = replace_shell_file_operation_runner([this, answer](const ShellFileOperation& operation) {
            const std::lock_guard lock(mutex_);
            operations_.push_back(operation);
            return answer;
        });
    }
    // Records and then lets the shell do the work.
    struct Performed {};
    // The empty tag type selects this constructor.
    explicit RecordedOperations(Performed) {
        previous_ = replace_shell_file_operation_runner([this](const ShellFileOperation& operation) {
            {
                const std::lock_guard lock(mutex_);
                operations_.push_back(operation);
            }
            // The record is added under the lock, but the real operation runs after the lock is
            // released, so operations() is not blocked while it runs.
            return run_shell_file_operation(operation);
        });
    }
    // Puts back the runner that was in place; nested recorders therefore restore correctly when
    // destroyed in reverse order.
    ~RecordedOperations() { replace_shell_file_operation_runner(std::move(previous_)); }
    std::vector<ShellFileOperation> operations() const {
        const std::lock_guard lock(mutex_);
        return operations_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<ShellFileOperation> operations_;
    ShellFileOperationRunner previous_;
};

// Records the verbs; a verb that is in `failing` raises ShellException 8 as Wine's
// missing "paste" does.
class RecordedVerbs {
public:
    // Each item gives one "verb path" string. The path is narrowed by truncating each wide
    // character, so only ASCII paths read back exactly.
    explicit RecordedVerbs(bool failing) {
        previous_ = replace_context_menu_verb_runner(
            [this, failing](const std::vector<AbsolutePath>& items, const std::string& verb) {
                {
                    const std::lock_guard lock(mutex_);
                    for (const auto& item : items) {
                        const std::wstring text = item.get_path();
                        verbs_.push_back(verb + " " + std::string(text.begin(), text.end()));
                    }
                }
                // Throws after recording, so a test can see that the verb was tried.
                if (failing)
                    throw ShellException(ShellException::invoke_command_failed);
            });
    }
    ~RecordedVerbs() { replace_context_menu_verb_runner(std::move(previous_)); }
    std::vector<std::string> verbs() const {
        const std::lock_guard lock(mutex_);
        return verbs_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> verbs_;
    ContextMenuVerbRunner previous_;
};

// The UI thread of a paste: posted calls wait here until the test runs them.
class ReplyQueue {
public:
    // The first callback stores a posted call under the lock; the second stores a failure reported
    // by the paste.
    PasteReply reply() {
        return {[this](std::function<void()> call) {
                    const std::lock_guard lock(mutex_);
                    calls_.push_back(std::move(call));
                },
                [this](std::exception_ptr failure) { failures_.push_back(failure); }};
    }
    // Runs what was posted, and what that started, until all is done.
    void settle() {
        // A posted call may start new COM tasks or post further calls, so the loop waits for
        // tasks, runs everything posted, and stops only when a round finds nothing new. Calls are
        // swapped out under the lock and run without it, so they can post again.
        for (;;) {
            // A failing ASSERT returns only from settle; the test goes on.
            ASSERT_TRUE(wait_for_COM_tasks(60s));
            std::vector<std::function<void()>> calls;
            {
                const std::lock_guard lock(mutex_);
                calls.swap(calls_);
            }
            if (calls.empty())
                return;
            for (auto& call : calls)
                call();
        }
    }
    const std::vector<std::exception_ptr>& failures() const { return failures_; }

private:
    std::mutex mutex_;
    std::vector<std::function<void()>> calls_;
    std::vector<std::exception_ptr> failures_;
};

// Same truncating conversion as in RecordedVerbs; used only for ASCII text.
std::string narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

TEST(DeleteOperation, RecordsForTheRecycleBinAndForGood) {
    const std::vector<AbsolutePath> files{AbsolutePath(L"c:\\a\\x.txt"), AbsolutePath(L"c:\\a\\y z")};
    struct Case {
        const char* name;
        bool recycle;
        unsigned flags;
    };
    // Deleting to the Recycle Bin is expected to set flags 0x4040, and deleting for good no flags.
    for (const Case& c : {Case{"to the Recycle Bin", true, 0x4040}, Case{"for good", false, 0}}) {
        SCOPED_TRACE(c.name);
        const auto operation = delete_operation(files, c.recycle);
        // Delete is recorded as function 3 and rename as function 4. Sources form a list in which
        // each path ends with a null and the list ends with an extra null; the s suffix keeps
        // those embedded nulls in the string.
        EXPECT_EQ(operation.function, 3u);
        EXPECT_EQ(operation.sources, L"c:\\a\\x.txt\0c:\\a\\y z\0\0"s);
        EXPECT_TRUE(operation.target.empty());
        EXPECT_EQ(operation.flags, c.flags);
    }
    const auto rename = rename_operation(AbsolutePath(L"c:\\a\\x.txt"), AbsolutePath(L"c:\\a\\y.txt"));
    EXPECT_EQ(rename.function, 4u);
    EXPECT_EQ(rename.sources, L"c:\\a\\x.txt\0\0"s);
    // The rename target uses the same doubly null-terminated form.
    EXPECT_EQ(rename.target, L"c:\\a\\y.txt\0\0"s);
    EXPECT_EQ(rename.flags, 0u);
}

TEST(DeleteFiles, RunOnATaskThreadWithCopiesOfTheFiles) {
    // The vector is cleared after the call, and the recorded path is still right, so the task must
    // keep its own copy of the files.
    const RecordedOperations recorded;
    {
        std::vector<AbsolutePath> files{AbsolutePath(L"c:\\a\\x.txt")};
        delete_files_threaded(files, true);
        files.clear();
    }
    delete_files_threaded({AbsolutePath(L"c:\\b")}, false);
    ASSERT_TRUE(wait_for_COM_tasks(60s));

    auto operations = recorded.operations();
    ASSERT_EQ(operations.size(), 2u);
    // The two tasks can finish in either order, so the records are put back in call order by their
    // flags.
    if (operations[0].flags == 0)
        std::swap(operations[0], operations[1]);
    EXPECT_EQ(operations[0].sources, L"c:\\a\\x.txt\0\0"s);
    EXPECT_EQ(operations[0].flags, 0x4040u);
    EXPECT_EQ(operations[1].sources, L"c:\\b\0\0"s);
    EXPECT_EQ(operations[1].flags, 0u);
}

// Both the direct and the threaded delete must each report a contract failure for an empty list
// and run nothing. Waiting for the tasks gives the threaded one time to report.
TEST(DeleteFiles, NoFilesFailAContractCheck) {
    const RecordedOperations recorded;
    const ContractRecorder recorder;
    delete_files({}, true);
    delete_files_threaded({}, false);
    ASSERT_TRUE(wait_for_COM_tasks(60s));
    EXPECT_EQ(recorder.count(), 2u);
    EXPECT_TRUE(recorded.operations().empty());
}

using RenameFileTest = testing::ComTest;

TEST_F(RenameFileTest, RenamesThroughTheShell) {
    const TempDirectory temp;
    // temp.path(name) only builds the path; nothing is created there.
    const auto from = temp.make_file(L"old name.txt", "content");
    const auto to = temp.path(L"new name.txt");

    ASSERT_TRUE(rename_file(from, to));
    EXPECT_FALSE(exists(from));
    EXPECT_EQ(read_file(to), "content");
}

TEST_F(RenameFileTest, ANewCaseOfTheNameRenamesTheEntry) {
    const TempDirectory temp;
    const auto from = temp.make_file(L"file one.txt", "content");
    const auto to = temp.path(L"File One.TXT");

    // A rename that changes only the case; FindFirstFileW returns the stored name, which shows
    // whether the case on disk changed.
    rename_file_or_throw(from, to);
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW(to.get_path().c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    ::FindClose(search);
    EXPECT_EQ(std::wstring(found.cFileName), L"File One.TXT");
    EXPECT_EQ(read_file(to), "content");
}

TEST_F(RenameFileTest, ARefusedRenameIsAFailureAndChangesNothing) {
    const TempDirectory temp;
    const auto from = temp.make_file(L"a.txt", "a");
    const auto taken = temp.make_file(L"b.txt", "b");

    // Renaming onto an existing file fails and leaves both files as they were.
    EXPECT_FALSE(rename_file(from, taken));
    EXPECT_EQ(read_file(from), "a");
    EXPECT_EQ(read_file(taken), "b");
    // A missing source fails without creating the destination.
    EXPECT_FALSE(rename_file(temp.path(L"missing.txt"), temp.path(L"c.txt")));
    EXPECT_FALSE(exists(temp.path(L"c.txt")));
}

TEST(RenameFile, AnAbortedRenameIsAFailure) {
    // The outcome has code 0 but its second field set, and rename_file must still report failure
    // after exactly one attempt.
    const RecordedOperations recorded(ShellFileOperationOutcome{0, true});
    EXPECT_FALSE(rename_file(AbsolutePath(L"c:\\a.txt"), AbsolutePath(L"c:\\b.txt")));
    ASSERT_EQ(recorded.operations().size(), 1u);
}

using ContextMenuTest = OleTest;

TEST_F(ContextMenuTest, MenusOfFilesAndTheirFailures) {
    const TempDirectory temp;
    const auto a = temp.make_file(L"a.txt");
    const auto b = temp.make_file(L"b.txt");
    temp.make_directory(L"sub");
    const auto other = temp.make_file(L"sub\\c.txt");

    // Files in one directory, a directory and a drive root each give a menu.
    EXPECT_TRUE(get_context_menu({a, b}));
    EXPECT_TRUE(get_context_menu({temp.path()}));
    EXPECT_TRUE(get_context_menu({AbsolutePath(L"C:\\")}));
    // Files from different directories, a root mixed with files, and a missing file each give
    // their own ShellException code.
    EXPECT_EQ(shell_code_of([&] { get_context_menu({a, other}); }), ShellException::files_not_in_one_directory);
    EXPECT_EQ(shell_code_of([&] { get_context_menu({AbsolutePath(L"C:\\"), a}); }),
              ShellException::root_with_other_files);
    EXPECT_EQ(shell_code_of([&] { get_context_menu({temp.path(L"missing.txt")}); }),
              ShellException::parse_display_name_failed);
}

TEST_F(ContextMenuTest, AVerbPutsFilesOnTheClipboardAndAnUnknownOneFails) {
    const TempDirectory temp;
    const auto a = temp.make_file(L"a.txt");
    const auto menu = get_context_menu({a});

    // The "copy" verb must put the file on the clipboard, where it is read back through the data
    // object.
    invoke_context_menu_command(menu.get(), "copy");
    const auto object = ui::get_clipboard();
    const auto files = get_files_from_data_object(object.get());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], a);

    EXPECT_EQ(shell_code_of([&] { invoke_context_menu_command(menu.get(), "no such verb"); }),
              ShellException::invoke_command_failed);
}

// The menu the user sees is the shell's; the tracker stands for the user and picks
// "Copy" from it.
TEST_F(ContextMenuTest, TheChosenItemOfTheShownMenuRuns) {
    const TempDirectory temp;
    const auto a = temp.make_file(L"a.txt");
    HWND owner = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(owner);
    std::vector<std::wstring> texts;
    // Replaces the menu loop: it records the text of each top-level item with the & accelerator
    // markers removed, and returns the command id of "Copy", or 0 when there is none.
    const auto previous = ui::replace_menu_tracker([&](HMENU menu, HWND, POINT) -> UINT {
        UINT copy = 0;
        for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
            wchar_t text[128]{};
            ::GetMenuStringW(menu, i, text, 128, MF_BYPOSITION);
            std::wstring item = text;
            std::erase(item, L'&');
            texts.push_back(item);
            if (item == L"Copy")
                copy = ::GetMenuItemID(menu, i);
        }
        return copy;
    });

    // The menu runs to completion here, so the clipboard already holds the file when this returns.
    DoExplorerMenu(owner, get_context_menu({a}), POINT{1, 1});

    // The real tracker is restored before the checks, so a failed check cannot leave the fake in
    // place.
    ui::replace_menu_tracker(previous);
    ::DestroyWindow(owner);
    EXPECT_NE(std::find(texts.begin(), texts.end(), L"Copy"), texts.end());
    const auto object = ui::get_clipboard();
    EXPECT_EQ(get_files_from_data_object(object.get()), std::vector<AbsolutePath>{a});
}

TEST_F(ContextMenuTest, DisplayAndShortcutNames) {
    const TempDirectory temp;
    const auto a = temp.make_file(L"report.txt");
    const std::wstring shown = get_display_name(a);
    // The display name only has to start with "report", so the check passes whether or not the
    // extension is shown.
    EXPECT_EQ(shown.rfind(L"report", 0), 0u) << narrow(shown);
    // A final name of 260 characters is too long and must give get_display_name_failed.
    const AbsolutePath too_long(temp.path().get_path() + L"\\" + std::wstring(260, L'x'));
    EXPECT_EQ(shell_code_of([&] { get_display_name(too_long); }), ShellException::get_display_name_failed);

    const auto target = temp.make_directory(L"links");
    // The new shortcut's name must lie in the target directory, but no file is created there.
    const AbsolutePath link = get_new_shortcut_name(a, target);
    EXPECT_EQ(link.get_directory(), target);
    EXPECT_FALSE(exists(link));
}

TEST(FilesProperties, AreTheShellsPropertiesVerb) {
    const RecordedVerbs verbs(false);
    // Each file gets its own "properties" verb call, in the order given.
    invoke_files_properties({AbsolutePath(L"c:\\a\\x.txt"), AbsolutePath(L"c:\\a\\y.txt")});
    EXPECT_EQ(verbs.verbs(), (std::vector<std::string>{"properties c:\\a\\x.txt", "properties c:\\a\\y.txt"}));
}

using ClipboardPasteTest = OleTest;

TEST_F(ClipboardPasteTest, ASimplePasteOfFilesIsTheShellsAndReadsNothing) {
    const TempDirectory temp;
    const auto file = temp.make_file(L"a.txt");
    const auto target = temp.make_directory(L"target");
    // In these tests 1 marks the files as copied and 2 as cut.
    copy_files_to_clipboard({file}, 2);
    const RecordedVerbs verbs(false);
    const RecordedOperations operations;
    ReplyQueue queue;

    // Without autorename the shell's "paste" verb is tried on the target; here it succeeds, so no
    // file operation and no failure follow.
    paste_files_from_clipboard(target, false, queue.reply());
    queue.settle();

    EXPECT_EQ(verbs.verbs(), std::vector<std::string>{"paste " + narrow(target.get_path())});
    EXPECT_TRUE(operations.operations().empty());
    EXPECT_TRUE(queue.failures().empty());
}

TEST_F(ClipboardPasteTest, WhereTheShellCannotPasteTheProgramsOwnPasteFollows) {
    const TempDirectory temp;
    const auto file = temp.make_file(L"a.txt");
    const auto target = temp.make_directory(L"target");
    copy_files_to_clipboard({file}, 2);
    // The verb fails, so the program's own paste must move the cut file, and it records no shell
    // operation.
    const RecordedVerbs verbs(true);
    const RecordedOperations operations{RecordedOperations::Performed{}};
    ReplyQueue queue;

    paste_files_from_clipboard(target, false, queue.reply());
    queue.settle();

    // Moved, as the cut asked: renamed on its volume, never over an existing entry.
    EXPECT_TRUE(operations.operations().empty());
    EXPECT_FALSE(exists(file));
    EXPECT_TRUE(exists(target.combine(FileName(L"a.txt"))));
    EXPECT_TRUE(queue.failures().empty());
}

// A verb that failed after pasting part of the files is reported, not followed by a
// second paste of all of them.
TEST_F(ClipboardPasteTest, AShellPasteThatFailedHalfWayIsReportedAndNotRepeated) {
    const TempDirectory temp;
    temp.make_directory(L"from");
    const auto a = temp.make_file(L"from\\a.txt", "a");
    const auto b = temp.make_file(L"from\\b.txt", "b");
    const auto target = temp.make_directory(L"target");
    copy_files_to_clipboard({a, b}, 1);
    // The fake verb copies a.txt and then fails, leaving the paste half done; the program must
    // report the failure instead of copying both files again.
    const auto previous = replace_context_menu_verb_runner([&](const std::vector<AbsolutePath>&, const std::string&) {
        ::CopyFileW(a.get_path().c_str(), target.combine(FileName(L"a.txt")).get_path().c_str(), TRUE);
        throw ShellException(ShellException::invoke_command_failed);
    });
    const RecordedOperations operations{RecordedOperations::Performed{}};
    ReplyQueue queue;

    paste_files_from_clipboard(target, false, queue.reply());
    queue.settle();
    // Restored only after settle, so the posted calls still see the fake runner.
    replace_context_menu_verb_runner(previous);

    EXPECT_TRUE(operations.operations().empty());
    EXPECT_EQ(read_file(a), "a");
    EXPECT_EQ(read_file(b), "b");
    EXPECT_EQ(read_file(target.combine(FileName(L"a.txt"))), "a");
    EXPECT_FALSE(exists(target.combine(FileName(L"b.txt"))));
    ASSERT_EQ(queue.failures().size(), 1u);
    try {
        std::rethrow_exception(queue.failures().front());
    } catch (const ShellException& e) {
        EXPECT_EQ(e.get_code(), ShellException::invoke_command_failed);
    } catch (...) {
        ADD_FAILURE() << "another failure";
    }
}

// Wine ignores renaming on collision: the program names the copies itself.
TEST_F(ClipboardPasteTest, PasteCopyIsTheProgramsOwnUnderAFreeName) {
    const TempDirectory temp;
    const auto target = temp.make_directory(L"target");
    temp.make_file(L"target\\a.txt", "taken");
    const RecordedVerbs verbs(false);
    const RecordedOperations operations{RecordedOperations::Performed{}};
    ReplyQueue queue;
    struct Case {
        const wchar_t* name;
        std::optional<std::uint8_t> effect;
        unsigned function;
        const wchar_t* copy;
    };
    // A move is made by the exact calls (function 0: no record).
    for (const Case& c : {Case{L"cut", 2, 0, L"a - Copy.txt"}, Case{L"copy", 1, 2, L"a - Copy (2).txt"},
                          Case{L"none", std::nullopt, 2, L"a - Copy (3).txt"}}) {
        SCOPED_TRACE(c.name);
        temp.make_directory(c.name);
        const auto file = temp.make_file(std::wstring(c.name) + L"\\a.txt", narrow(c.name));
        std::vector<ui::DataFormat> formats{ui::file_drop_format({file.get_path()})};
        if (c.effect)
            formats.push_back({ui::clipboard_format(L"Preferred DropEffect"), {*c.effect, 0, 0, 0}});
        ui::set_clipboard(*ui::make_data_object(formats).get());
        const auto before = operations.operations().size();

        paste_files_from_clipboard(target, true, queue.reply());
        queue.settle();

        const auto done = operations.operations();
        // A cut adds no record, while a copy adds exactly one, with function 2, FOF_MULTIDESTFILES
        // and the free name as its target.
        ASSERT_EQ(done.size(), before + (c.function != 0));
        if (c.function != 0) {
            EXPECT_EQ(done.back().function, c.function);
            EXPECT_EQ(done.back().flags, static_cast<unsigned>(FOF_MULTIDESTFILES));
            EXPECT_EQ(done.back().target, target.combine(FileName(c.copy)).get_path() + L"\0\0"s);
        }
        EXPECT_EQ(read_file(target.combine(FileName(c.copy))), narrow(c.name));
        // The source remains only when it was copied.
        EXPECT_EQ(exists(file), c.function == 2);
    }
    // The existing a.txt is never overwritten, and no shell verb is used when autorename is set.
    EXPECT_EQ(read_file(target.combine(FileName(L"a.txt"))), "taken");
    EXPECT_TRUE(verbs.verbs().empty());
    EXPECT_TRUE(queue.failures().empty());
}

TEST_F(ClipboardPasteTest, AClipboardWithoutFilesIsRefused) {
    const TempDirectory temp;
    // Text alone, with no file drop, is refused at once by a thrown exception, with or without
    // autorename.
    ui::set_clipboard(*ui::make_data_object({ui::unicode_text_format(L"c:\\a.txt")}).get());
    ReplyQueue queue;
    for (const bool autorename : {false, true}) {
        SCOPED_TRACE(autorename);
        EXPECT_EQ(shell_code_of([&] { paste_files_from_clipboard(temp.path(), autorename, queue.reply()); }),
                  ShellException::no_files_in_clipboard);
    }
}

// The paths of a file drop are made on the paste's thread: a drop naming no valid path is
// reported from there, and nothing changes.
TEST_F(ClipboardPasteTest, AFileDropNamingNoValidPathIsReportedAndChangesNothing) {
    const TempDirectory temp;
    temp.make_file(L"a.txt", "mine");
    const auto target = temp.make_directory(L"to");
    temp.make_file(L"to\\kept.txt", "kept");
    // Lists an entry's sorted names, without "." and "..", to show that nothing was added.
    const auto entries = [](const AbsolutePath& directory) {
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW found{};
        const HANDLE find = ::FindFirstFileW((directory.get_path() + L"\\*").c_str(), &found);
        if (find == INVALID_HANDLE_VALUE)
            return names;
        do {
            if (std::wstring(found.cFileName) != L"." && std::wstring(found.cFileName) != L"..")
                names.push_back(found.cFileName);
        } while (::FindNextFileW(find, &found));
        ::FindClose(find);
        std::sort(names.begin(), names.end());
        return names;
    };
    // The drop names two relative paths. Both match real entries, so only the check that a path is
    // valid keeps them from being pasted, and each round must add exactly one reported failure.
    ui::set_clipboard(*ui::make_data_object({ui::file_drop_format({L"a.txt", L"to\\kept.txt"})}).get());
    ReplyQueue queue;
    for (const bool autorename : {false, true}) {
        SCOPED_TRACE(autorename);
        const auto before = queue.failures().size();
        paste_files_from_clipboard(target, autorename, queue.reply());
        queue.settle();
        ASSERT_EQ(queue.failures().size(), before + 1);
        EXPECT_EQ(shell_code_of([&] { std::rethrow_exception(queue.failures().back()); }),
                  ShellException::no_files_in_clipboard);
    }
    // Both directories hold only what they held before the pastes.
    EXPECT_EQ(entries(temp.path()), (std::vector<std::wstring>{L"a.txt", L"to"}));
    EXPECT_EQ(entries(target), std::vector<std::wstring>{L"kept.txt"});
    EXPECT_EQ(read_file(temp.path().combine(FileName(L"a.txt"))), "mine");
    EXPECT_EQ(read_file(target.combine(FileName(L"kept.txt"))), "kept");
}

// Through the real shell and clipboard: Wine's shell has no "paste", so the
// program's own paste does the work.
TEST_F(ClipboardPasteTest, CopyThenPasteGivesEqualFilesAndCutThenPasteLeavesNoSource) {
    const TempDirectory temp;
    temp.make_directory(L"from");
    // Binary content with a zero byte and 0xFF; the length argument keeps the embedded zero, so
    // the copy must match byte for byte.
    const auto copied = temp.make_file(L"from\\copied.bin", std::string("\x00\x01\xFFzz", 5));
    const auto cut = temp.make_file(L"from\\cut.txt", "cut me");
    const auto target = temp.make_directory(L"to");
    ReplyQueue queue;

    copy_files_to_clipboard({copied}, 1);
    // Without autorename and with no verb runner replaced, these pastes go through the real shell
    // and clipboard.
    paste_files_from_clipboard(target, false, queue.reply());
    queue.settle();
    EXPECT_EQ(read_file(target.combine(FileName(L"copied.bin"))), read_file(copied));

    copy_files_to_clipboard({cut}, 2);
    paste_files_from_clipboard(target, false, queue.reply());
    queue.settle();
    EXPECT_EQ(read_file(target.combine(FileName(L"cut.txt"))), "cut me");
    EXPECT_FALSE(exists(cut));
    EXPECT_TRUE(queue.failures().empty());
}

TEST_F(ClipboardPasteTest, ARemovedTargetIsReportedAndNoSourceIsLost) {
    const TempDirectory temp;
    const auto file = temp.make_file(L"a.txt", "mine");
    const auto target = temp.make_directory(L"gone");
    ReplyQueue queue;
    copy_files_to_clipboard({file}, 2);
    // The target is removed after the files are put on the clipboard, so each paste finds no
    // target directory.
    temp.remove(L"gone");

    for (const bool autorename : {false, true}) {
        SCOPED_TRACE(autorename);
        const auto before = queue.failures().size();
        // Refused at once (the program's own paste) or after the shell's verb failed.
        std::exception_ptr failure;
        // The failure may be thrown at once or reported through the reply; exactly one of the two
        // is expected, and either one is caught into `failure`.
        try {
            paste_files_from_clipboard(target, autorename, queue.reply());
        } catch (...) {
            failure = std::current_exception();
        }
        queue.settle();
        if (!failure) {
            ASSERT_EQ(queue.failures().size(), before + 1);
            failure = queue.failures().back();
        } else {
            EXPECT_EQ(queue.failures().size(), before);
        }
        try {
            std::rethrow_exception(failure);
        } catch (const FileOperationFailure& e) {
            // The failure must name the missing target, and after both rounds the source still has
            // its content.
            EXPECT_EQ(e.kind(), FileOperationFailure::Kind::no_target_directory);
            EXPECT_EQ(e.files(), std::vector<AbsolutePath>{target});
        } catch (...) {
            ADD_FAILURE() << "another failure";
        }
    }
    EXPECT_EQ(read_file(file), "mine");
    EXPECT_FALSE(exists(target));
}

} // namespace
} // namespace zelk
