/*
 * Tests the shell paste, move and delete entry points and the COM task threads they run on. The
 * first tests check the operation records that paste_operation builds (function, null-separated
 * source and target blocks, flags) without touching the disk. Later tests run real copies, moves
 * and deletes in temporary directories and compare what is left on disk with the answer returned.
 * Threaded variants send questions and failures through a PasteReply and wait with
 * wait_for_COM_tasks before checking. A swapped-in operation runner shows which operations would
 * reach the shell at all.
 */
#include "shell/file_operations.h"

#include <objbase.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <utility>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/file_operation_failure.h"
#include "core/system_error.h"
#include "core/unique_handle.h"
#include "shell/com_task.h"
#include "shell/paste_plan.h"
#include "core/file_operation_failure.h"
#include "tests/filesystem/fixture_snapshot.h"
#include "tests/search/directory_links.h"
#include "tests/shell/shell_test_support.h"
#include "tests/support/contract_recorder.h"

namespace zelk {
namespace {

using namespace std::chrono_literals;
using testing::ComTest;
using testing::ContractRecorder;
using testing::read_file;
using testing::TempDirectory;

// True for any entry the attribute query finds, file or directory; a query that fails for any
// other reason also reads as absent.
bool exists(const AbsolutePath& path) {
    return ::GetFileAttributesW(path.get_path().c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Lists a directory's entry names in the order the find calls return them, leaving out the dot
// entries; a missing or unreadable directory gives an empty list instead of failing.
std::vector<std::wstring> names_in(const AbsolutePath& directory) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW record{};
    HANDLE search = ::FindFirstFileW((directory.get_path() + L"\\*").c_str(), &record);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    // A do-while, because FindFirstFileW has already filled in the first record.
    do {
        const std::wstring name = record.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(name);
    } while (::FindNextFileW(search, &record));
    ::FindClose(search);
    return names;
}

// Each expected source block is the paths joined by nulls and closed by a second null. A disk or
// share root given alone gains a "*.*" entry, so its contents are what gets pasted, while a root
// among other files stays bare. Every case here expects the same target block: the directory
// followed by two nulls.
TEST(PasteOperation, RecordsForCopyAndMove) {
    using namespace std::string_literals;
    const AbsolutePath target(L"c:\\target dir");
    struct Case {
        const char* name;
        std::vector<std::wstring> sources;
        std::uint8_t effect;
        bool rename;
        unsigned function;
        std::wstring block;
        unsigned flags;
    };
    // Function and flags follow the effect and the rename choice: effect 1 expects function 2, and
    // effect 2 with renaming expects function 1 with flags 8.
    const Case cases[] = {
        {"two files, copy", {L"c:\\a\\x.txt", L"c:\\a\\y z.txt"}, 1, false, 2,
         L"c:\\a\\x.txt\0c:\\a\\y z.txt\0\0"s, 0},
        {"move with renaming", {L"c:\\a\\x.txt"}, 2, true, 1, L"c:\\a\\x.txt\0\0"s, 8},
        {"lone disk root", {L"d:\\"}, 1, false, 2, L"d:\\*.*\0\0"s, 0},
        {"lone share root", {L"\\\\server\\share"}, 1, false, 2, L"\\\\server\\share\\*.*\0\0"s, 0},
        {"root among files", {L"d:\\", L"c:\\a\\x.txt"}, 1, false, 2, L"d:\\\0c:\\a\\x.txt\0\0"s, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<AbsolutePath> sources;
        for (const auto& text : c.sources)
            sources.emplace_back(text);
        const ShellFileOperation operation = paste_operation(target, sources, c.effect, c.rename);
        EXPECT_EQ(operation.function, c.function);
        EXPECT_EQ(operation.sources, c.block);
        EXPECT_EQ(operation.target, L"c:\\target dir\0\0"s);
        EXPECT_EQ(operation.flags, c.flags);
    }
}

// A plan whose items keep their names targets the directory; a renamed item gives each
// source its own target; a replace the user agreed to is not asked again by the shell.
TEST(PasteOperation, RecordsOfPlannedPastes) {
    using namespace std::string_literals;
    const AbsolutePath target(L"c:\\t");
    const PasteItem kept{AbsolutePath(L"c:\\a\\x.txt"), AbsolutePath(L"c:\\t\\x.txt")};
    const PasteItem renamed{AbsolutePath(L"c:\\a\\y.txt"), AbsolutePath(L"c:\\t\\y - Copy.txt")};
    struct Case {
        const char* name;
        PastePlan plan;
        std::uint8_t effect;
        std::wstring target;
        unsigned flags;
    };
    // "one renamed" lists one target for each item, the kept one included, and expects flags 1.
    // The last two cases share a plan in which replacing was agreed, so only the effect decides
    // whether flags 0x10 appear.
    const Case cases[] = {
        {"names kept", {{kept}, false, false}, 1, L"c:\\t\0\0"s, 0},
        {"one renamed", {{kept, renamed}, true, false}, 1, L"c:\\t\\x.txt\0c:\\t\\y - Copy.txt\0\0"s, 1},
        {"move, replacing agreed", {{kept}, false, true}, 2, L"c:\\t\0\0"s, 0x10},
        {"copy, the shell asks", {{kept}, false, true}, 1, L"c:\\t\0\0"s, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This overload takes no rename argument; renaming comes from the plan's items.
        const ShellFileOperation operation = paste_operation(target, c.plan, c.effect);
        // The function depends on the effect alone: 1 gives 2, and anything else here gives 1.
        EXPECT_EQ(operation.function, c.effect == 1 ? 2u : 1u);
        EXPECT_EQ(operation.target, c.target);
        EXPECT_EQ(operation.flags, c.flags);
    }
}

// The recorder counts four contract failures: effect 4, effect 0, and the two empty source lists.
// The count is read without waiting for COM tasks, so the threaded call's check happens on the
// calling thread before any task starts.
TEST(PasteOperation, BadEffectOrNoSourcesFailAContractCheckAndDoNothing) {
    const TempDirectory temp;
    const auto source = temp.make_file(L"a.txt");
    const auto target = temp.make_directory(L"target");
    const ContractRecorder recorder;

    EXPECT_EQ(paste_operation(target, {source}, 4, false).function, 0u);
    EXPECT_FALSE(paste_files(target, {source}, 0, false));
    EXPECT_FALSE(paste_files(target, {}, drop_effect_copy, false));
    paste_files_threaded(target, {}, drop_effect_move, false);

    EXPECT_EQ(recorder.count(), 4u);
    // None of the four calls may put anything in the target.
    EXPECT_TRUE(names_in(target).empty());
}

using PasteFilesTest = ComTest;

// Path of the named entry directly inside the directory.
AbsolutePath in(const AbsolutePath& directory, const wchar_t* name) {
    return directory.combine(FileName(name));
}

TEST_F(PasteFilesTest, CopiesTwoFilesIntoADirectory) {
    const TempDirectory temp;
    const std::vector<AbsolutePath> sources{temp.make_file(L"a.txt", "alpha"), temp.make_file(L"b c.txt", "beta")};
    const auto target = temp.make_directory(L"target");

    ASSERT_TRUE(paste_files(target, sources, drop_effect_copy, false));
    EXPECT_EQ(read_file(in(target, L"a.txt")), "alpha");
    EXPECT_EQ(read_file(in(target, L"b c.txt")), "beta");
    // A copy leaves both sources where they were.
    EXPECT_TRUE(exists(sources[0]) && exists(sources[1]));
}

// Wine's shell turns down a move of several files at once without moving any; on
// Windows they move. Either way the answer tells what happened.
TEST_F(PasteFilesTest, AMoveIsASuccessExactlyWhenTheFilesMoved) {
    const TempDirectory temp;
    const auto one = temp.make_file(L"one.txt", "1");
    const std::vector<AbsolutePath> two{temp.make_file(L"a.txt", "alpha"), temp.make_file(L"b c.txt", "beta")};
    const auto target = temp.make_directory(L"target");

    EXPECT_TRUE(paste_files(target, {one}, drop_effect_move, false));
    EXPECT_EQ(read_file(in(target, L"one.txt")), "1");
    EXPECT_FALSE(exists(one));

    // The outcome for two files is not fixed, so the loop checks that each source is gone, and its
    // copy present, exactly when the call reports a move.
    const bool moved = paste_files(target, two, drop_effect_move, false);
    for (const auto& source : two) {
        SCOPED_TRACE(source.get_path());
        EXPECT_EQ(exists(source), !moved);
        EXPECT_EQ(exists(target.combine(source.get_file_name())), moved);
    }
}

// A Linux name holding `*` or `?` is listed as it is; the shell would read it as a pattern and
// reach other entries, and no call by the name reaches it: the operation is refused, saying
// so, and nothing changes.
TEST_F(PasteFilesTest, ANameTheShellWouldReadAsAPatternIsRefused) {
    const TempDirectory temp;
    // The native shell creates both names; stXar is an entry the pattern st*ar would also match,
    // and its content is checked at the end to show it was not touched.
    temp.run_natively("printf star > 'st*ar' && printf other > stXar && mkdir target");
    const AbsolutePath star = temp.path().combine(FileName::entry_name(L"st*ar"));
    const auto target = temp / L"target";

    std::vector<ShellFileOperation> ran;
    // The replacement runner records each operation and returns a fixed outcome; ran staying empty
    // shows that every refusal happens before the shell is called.
    const auto previous = replace_shell_file_operation_runner([&](const ShellFileOperation& operation) {
        ran.push_back(operation);
        return ShellFileOperationOutcome{0, false};
    });
    EXPECT_FALSE(paste_files(target, {star}, drop_effect_copy, false));
    EXPECT_FALSE(paste_files(target, {star}, drop_effect_move, false));
    EXPECT_THROW(delete_files({star}, false), FileOperationFailure);
    EXPECT_THROW(rename_file_or_throw(star, temp.path().combine(FileName(L"plain"))), FileOperationFailure);
    // The delete command says so.
    std::vector<std::exception_ptr> reported;
    std::mutex reported_mutex;
    PasteReply reply;
    // Posted calls run at once on the posting thread; report can be called from the task's thread,
    // so the mutex guards reported.
    reply.post = [](std::function<void()> call) { call(); };
    reply.report = [&](std::exception_ptr failure) {
        std::lock_guard lock(reported_mutex);
        reported.push_back(failure);
    };
    delete_files_threaded({star}, false, reply);
    // The wait comes before the runner is restored and reported is read, because the task may
    // still use both.
    ASSERT_TRUE(wait_for_COM_tasks(10s));
    EXPECT_TRUE(ran.empty());
    replace_shell_file_operation_runner(previous);
    ASSERT_EQ(reported.size(), 1u);
    // Rethrowing recovers the failure's type, so kind and files can be checked.
    try {
        std::rethrow_exception(reported.front());
    } catch (const FileOperationFailure& failure) {
        EXPECT_EQ(failure.kind(), FileOperationFailure::Kind::unreachable_names);
        EXPECT_EQ(failure.files(), std::vector<AbsolutePath>{star});
    } catch (...) {
        ADD_FAILURE() << "another failure";
    }

    // The file a pattern would have matched keeps its content, and the target stays empty.
    EXPECT_EQ(read_file(temp / L"stXar"), "other");
    EXPECT_EQ(names_in(target), std::vector<std::wstring>{});
}

// Without renaming, the shell asks before it replaces a file (Wine replaces a moved
// one without asking): the answer matches what is left.
TEST_F(PasteFilesTest, APasteOntoAnExistingNameReplacesItOnlyWhenItSucceeds) {
    const TempDirectory temp;
    const auto source = temp.make_file(L"a.txt", "new");
    const auto target = temp.make_directory(L"target");
    temp.make_file(L"target\\a.txt", "old");

    // A move onto a taken name without renaming; either answer is allowed, but it must agree with
    // the disk.
    const bool pasted = paste_files(target, {source}, drop_effect_move, false);

    EXPECT_EQ(read_file(in(target, L"a.txt")), pasted ? "new" : "old");
    EXPECT_EQ(exists(source), !pasted);
    // One entry only: no second, renamed copy was left next to the old one.
    EXPECT_EQ(names_in(target).size(), 1u);
}

// Wine's recursive delete follows a link to a directory and empties its target: a delete
// for good of a tree holding a link is refused, nothing goes, and the refusal names the
// link (on the calling thread as an exception, from a thread of its own to the reply).
TEST_F(PasteFilesTest, ADeleteForGoodOfATreeHoldingALinkIsRefusedAndDeletesNothing) {
    const TempDirectory temp;
    temp.make_directory(L"kept");
    temp.make_file(L"kept\\file.txt", "keep me");
    const auto tree = temp.make_directory(L"tree");
    temp.make_file(L"tree\\own.txt", "own");
    // The link inside tree points at kept; the snapshot covers the whole temporary tree, so a
    // delete that followed the link into kept would show too.
    testing::DirectoryLinks links;
    ASSERT_TRUE(links.make(temp / L"tree\\link", L"../kept"));
    const testing::FixtureSnapshot before = testing::snapshot_of(temp.path());

    // ADD_FAILURE is reached only if no exception was thrown.
    try {
        delete_files({tree}, false);
        ADD_FAILURE() << "the delete went ahead";
    } catch (const FileOperationFailure& failure) {
        EXPECT_EQ(failure.kind(), FileOperationFailure::Kind::holds_links);
        EXPECT_EQ(failure.files(), (std::vector<AbsolutePath>{temp / L"tree\\link"}));
    }
    EXPECT_EQ(testing::snapshot_of(temp.path()), before);

    std::exception_ptr reported;
    PasteReply reply;
    reply.post = [](std::function<void()> call) { call(); };
    reply.report = [&](std::exception_ptr failure) { reported = failure; };
    // The same refusal on a task thread goes to reply.report, and after the wait the tree is still
    // unchanged.
    delete_files_threaded({tree}, false, reply);
    ASSERT_TRUE(wait_for_COM_tasks(60s));
    EXPECT_TRUE(reported);
    EXPECT_EQ(testing::snapshot_of(temp.path()), before);
}

// A copy onto a name that existed leaves the name there whether or not it worked: it is
// done only where the target holds what the source holds.
TEST(PasteFilesThreaded, ACopyOntoATakenNameIsDoneOnlyWhenTheTargetHoldsTheSource) {
    const TempDirectory temp;
    temp.make_directory(L"from");
    temp.make_directory(L"to");
    const AbsolutePath source = temp.make_file(L"from\\a.txt", "source");
    temp.make_directory(L"from\\dir");
    const AbsolutePath inner = temp.make_file(L"from\\dir\\inner.txt", "inner");
    temp.make_file(L"to\\a.txt", "older target");
    temp.make_directory(L"to\\dir");
    // Before any copying, both items count as unfinished for effect 1 (copy in the cases above):
    // to\a.txt holds other text, and to\dir lacks inner.txt.
    const std::vector<PasteItem> items{{source, temp / L"to\\a.txt", false},
                                       {temp / L"from\\dir", temp / L"to\\dir", false}};
    EXPECT_EQ(unfinished_items(items, 1), (std::vector<AbsolutePath>{source, temp / L"from\\dir"}));

    // Once to\a.txt is overwritten with the source and inner.txt is copied in, both targets hold
    // what their sources hold and no item is left; the directory item is judged by its contents.
    ASSERT_TRUE(::CopyFileW(source.get_path().c_str(), temp.text(L"to\\a.txt").c_str(), FALSE));
    ASSERT_TRUE(::CopyFileW(inner.get_path().c_str(), temp.text(L"to\\dir\\inner.txt").c_str(), TRUE));
    EXPECT_EQ(unfinished_items(items, 1), std::vector<AbsolutePath>{});
}

TEST(PasteFilesThreaded, CopiesOnAThreadOfItsOwn) {
    const TempDirectory temp;
    const std::vector<AbsolutePath> sources{temp.make_file(L"a.txt", "alpha"), temp.make_file(L"b.txt", "beta")};
    const auto target = temp.make_directory(L"target");

    // No reply is given; both files must be in place once the wait returns true.
    paste_files_threaded(target, sources, drop_effect_copy, false);

    ASSERT_TRUE(wait_for_COM_tasks(60s));
    EXPECT_EQ(read_file(in(target, L"a.txt")), "alpha");
    EXPECT_EQ(read_file(in(target, L"b.txt")), "beta");
}

// The move's question goes to the UI thread and the task waits for its answer; a window
// gone meanwhile drops the question, which then counts as a cancel: nothing moves, and
// the task ends.
TEST(PasteFilesThreaded, AQuestionTheWindowAnswersOrDropsDecidesTheMove) {
    // In both runs a.txt meets target\a.txt and b.txt meets no existing name; the answer skip
    // keeps a.txt where it is even when the question is answered.
    for (const bool dropped : {false, true}) {
        SCOPED_TRACE(dropped);
        const TempDirectory temp;
        temp.make_file(L"a.txt", "new");
        temp.make_file(L"b.txt", "free");
        const auto target = temp.make_directory(L"target");
        temp.make_file(L"target\\a.txt", "old");
        const auto before = testing::snapshot_of(temp.path());
        std::mutex mutex;
        std::vector<std::function<void()>> posted;
        std::atomic<DWORD> asked_on{0};
        PasteReply reply;
        // post only queues calls; this thread plays the UI thread and runs the queued calls
        // between short waits.
        reply.post = [&](std::function<void()> call) {
            const std::lock_guard lock(mutex);
            posted.push_back(std::move(call));
        };
        // Records the asking thread's id, which must be this thread's when calls are run.
        reply.ask_replace = [&](const AbsolutePath&, const AbsolutePath&) {
            asked_on = ::GetCurrentThreadId();
            return ReplaceChoice{ReplaceAnswer::skip, false};
        };

        paste_files_threaded(target, {temp.path(L"a.txt"), temp.path(L"b.txt")}, drop_effect_move, false, reply);
        // The UI thread: runs (or drops) what the task posts until it ends.
        while (!wait_for_COM_tasks(10ms)) {
            std::vector<std::function<void()>> calls;
            {
                const std::lock_guard lock(mutex);
                calls.swap(posted);
            }
            for (auto& call : calls)
                if (!dropped)
                    call();
        }

        // The answered run moves only b.txt, while the dropped run never calls ask_replace and
        // changes nothing.
        auto expected = before;
        if (!dropped) {
            EXPECT_EQ(asked_on, ::GetCurrentThreadId());
            expected.erase(L"b.txt");
            expected[L"target\\b.txt"] = testing::content_hash("free");
        } else {
            EXPECT_EQ(asked_on, 0u);
        }
        EXPECT_EQ(testing::snapshot_of(temp.path()), expected);
    }
}

TEST(ComTask, RunsInASingleThreadedApartmentOnAnotherThread) {
    const DWORD caller = ::GetCurrentThreadId();
    // Atomics, because the task writes these on another thread while this thread reads them after
    // the wait.
    std::atomic<DWORD> thread{0};
    std::atomic<int> apartment{-1};

    run_COM_task([&] {
        thread = ::GetCurrentThreadId();
        APTTYPE type{};
        APTTYPEQUALIFIER qualifier{};
        if (SUCCEEDED(::CoGetApartmentType(&type, &qualifier)))
            apartment = type;
    });

    ASSERT_TRUE(wait_for_COM_tasks(60s));
    EXPECT_NE(thread.load(), 0u);
    EXPECT_NE(thread.load(), caller);
    // The first single-threaded apartment of a process is its main one.
    EXPECT_TRUE(apartment == APTTYPE_STA || apartment == APTTYPE_MAINSTA) << apartment;
}

TEST(ComTask, WaitingEndsWhenTheLastTaskDoes) {
    // A manual-reset event created unset holds the task, so the 50 ms wait must time out; after
    // SetEvent the long wait succeeds.
    const UniqueKernelHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(release.valid());
    std::atomic<bool> done{false};

    run_COM_task([&] {
        ::WaitForSingleObject(release.get(), INFINITE);
        done = true;
    });

    EXPECT_FALSE(wait_for_COM_tasks(50ms));
    ::SetEvent(release.get());
    ASSERT_TRUE(wait_for_COM_tasks(60s));
    EXPECT_TRUE(done);
}

// A task may need the waiting thread (a call into its window, its clipboard object):
// the program's last wait dispatches while it waits, so closing never hangs there.
TEST(ComTask, TheDispatchingWaitServesWhatATaskNeedsOfTheWaitingThread) {
    // A message-only window owned by this thread: SendMessageW from the task blocks until this
    // thread handles messages, so a wait that did not dispatch would run out its bound.
    const HWND window = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    std::atomic<bool> answered{false};

    run_COM_task([&] {
        ::SendMessageW(window, WM_NULL, 0, 0);
        answered = true;
    });

    EXPECT_TRUE(wait_for_COM_tasks_dispatching(60s));
    EXPECT_TRUE(answered);
    ::DestroyWindow(window);
}

// The task is held until the end, so the short dispatching wait must time out; the quit message
// posted before it must still be queued afterwards with its code 7.
TEST(ComTask, TheDispatchingWaitEndsAtItsBoundAndKeepsAQuitMessage) {
    const UniqueKernelHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(release.valid());
    run_COM_task([&] { ::WaitForSingleObject(release.get(), INFINITE); });
    ::PostQuitMessage(7);

    EXPECT_FALSE(wait_for_COM_tasks_dispatching(50ms));
    MSG message{};
    EXPECT_TRUE(::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(message.wParam, 7u);
    ::SetEvent(release.get());
    ASSERT_TRUE(wait_for_COM_tasks(60s));
}

// Each case runs in a death-test child that writes reports to stderr. A throwing task and an empty
// std::function (calling it throws bad_function_call) must both end the child with code 1 and the
// shown message; _Exit(0) runs only if the process survives, which gives the wrong exit code.
TEST(ComTask, AnEscapedExceptionGoesToTheThreadReportWhichEndsTheProcess) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    const std::function<void()> copy_fails = [] { throw std::runtime_error("copy failed"); };
    for (const auto& [task, detail] : {std::pair{copy_fails, "copy failed"}, std::pair{std::function<void()>(), "bad_function_call"}}) {
        SCOPED_TRACE(detail);
        EXPECT_EXIT(
            {
                testing::write_reports_to_stderr();
                run_COM_task(task);
                wait_for_COM_tasks(60s);
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(1),
            std::string("Thread unhandled exception. Program terminated.\\s+.*") + detail);
    }
}

} // namespace
} // namespace zelk
