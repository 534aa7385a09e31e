// Copies, moves, drops and deletes through real lists and the real shell, each over a
// fresh small tree checked whole before and after: no file the user did not name and
// agree to may change, and what could not be done is said.

#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <deque>
#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/system_error.h"
#include "core/unique_handle.h"
#include "shell/clipboard_files.h"
#include "shell/com_task.h"
#include "shell/file_operations.h"
#include "tests/filelist_view/shell_list_test_support.h"
#include "tests/filesystem/fixture_snapshot.h"
#include "filelist_view/operation_reply.h"
#include "toolkit/drag_drop.h"
#include "toolkit/message_box.h"

namespace zelk {
namespace {

using namespace std::chrono_literals;
using testing::FixtureSnapshot;
using testing::snapshot_of;

// The shell's questions, answered yes: without a display Wine turns every one down.
class ConfirmedShell {
public:
    ConfirmedShell() {
        // Wraps the real runner: each operation is copied with FOF_NOCONFIRMATION added, and the
        // copy runs. The previous runner is kept and restored when this goes out of scope.
        previous_ = replace_shell_file_operation_runner([](const ShellFileOperation& operation) {
            ShellFileOperation confirmed = operation;
            confirmed.flags |= FOF_NOCONFIRMATION;
            return run_shell_file_operation(confirmed);
        });
    }
    ~ConfirmedShell() { replace_shell_file_operation_runner(std::move(previous_)); }

private:
    ShellFileOperationRunner previous_;
};

// The replace question through the box seam: records each and gives the next answer.
class Questions {
public:
    explicit Questions(std::deque<ui::ChoiceBoxAnswer> answers) : answers_(std::move(answers)) {
        // The handler captures `this`, so this object must stay in place until its destructor puts
        // the previous handler back. `buttons` keeps only the latest request's buttons.
        previous_ = ui::set_choice_box_handler([this](const ui::ChoiceBoxRequest& request) {
            asked.push_back(request.text);
            buttons = request.buttons;
            if (answers_.empty())
                return ui::ChoiceBoxAnswer{};
            const auto answer = answers_.front();
            answers_.pop_front();
            return answer;
        });
    }
    ~Questions() { ui::set_choice_box_handler(std::move(previous_)); }

    std::vector<std::wstring> asked;
    std::vector<std::wstring> buttons;

private:
    std::deque<ui::ChoiceBoxAnswer> answers_;
    ui::ChoiceBoxHandler previous_;
};

// The first field indexes the buttons in the order Replace, Skip, Cancel, which the last test
// checks. skip_all differs from skip only in its second field.
constexpr ui::ChoiceBoxAnswer replace{0, false};
constexpr ui::ChoiceBoxAnswer skip{1, false};
constexpr ui::ChoiceBoxAnswer skip_all{1, true};
constexpr ui::ChoiceBoxAnswer cancel{2, false};

class FileConflictsTest : public testing::ShellListFixture {
public:
    using ShellListFixture::temp;

    // The tree every case starts from.
    void make_fixture() {
        // ops and other both hold three.txt and dir, so moving either from ops into other hits a
        // taken name. empty is a target with nothing in it. share serves as the root of a network
        // share.
        temp.make_directory(L"ops");
        temp.make_file(L"ops\\three.txt", "ops three");
        temp.make_file(L"ops\\one.txt", "ops one");
        temp.make_directory(L"ops\\dir");
        temp.make_file(L"ops\\dir\\inner.txt", "inner");
        temp.make_directory(L"ops\\dir\\sub");
        temp.make_file(L"ops\\dir\\sub\\deep.txt", "deep");
        temp.make_directory(L"other");
        temp.make_file(L"other\\three.txt", "other three");
        temp.make_directory(L"other\\dir");
        temp.make_file(L"other\\dir\\keep.txt", "keep");
        temp.make_directory(L"empty");
        temp.make_directory(L"share");
        temp.make_file(L"share\\three.txt", "share three");
        temp.make_file(L"share\\new.txt", "share new");
    }

    // "share" as the root of a network share: Wine finds "\\\\host\\share" under its prefix's
    // dosdevices\unc.
    AbsolutePath share_root() {
        // The process id keeps the link name apart from other runs using the same prefix.
        const std::string name = "zelk" + std::to_string(::GetCurrentProcessId());
        if (!share_linked_) {
            // The link is made once per fixture and removed in the destructor. The -sfn flags
            // replace any link already at that name.
            temp.run_natively("mkdir -p $WINEPREFIX/dosdevices/unc/zelkhost && ln -sfn $PWD/share "
                              "$WINEPREFIX/dosdevices/unc/zelkhost/" + name);
            share_linked_ = true;
        }
        return AbsolutePath(L"\\\\zelkhost\\" + std::wstring(name.begin(), name.end()));
    }
    ~FileConflictsTest() override {
        // Removes the link only if this fixture created it.
        if (share_linked_)
            temp.run_natively("rm -f $WINEPREFIX/dosdevices/unc/zelkhost/zelk" +
                              std::to_string(::GetCurrentProcessId()));
    }

    // The share's root on the clipboard, pasted into `directory`.
    void paste_share(const std::wstring& directory, std::uint8_t effect) {
        // The share root goes on the clipboard as a single item, and the paste copies or moves its
        // contents.
        copy_different_files_to_clipboard({share_root()}, effect);
        auto tab = open(temp.path(directory));
        tab->list().operations().paste_files_simple();
        settle();
        tab->close();
    }

    std::vector<AbsolutePath> paths(const std::vector<std::wstring>& relative) const {
        std::vector<AbsolutePath> result;
        for (const auto& path : relative)
            result.push_back(temp.path(path));
        return result;
    }

    // Runs what the paste's threads post until nothing runs any more. A task started by
    // a posted call may end, posting its report, before the check: done only when no
    // task runs and nothing posted waits in the queue.
    static void settle() {
        // Pumping pending messages can start new COM tasks, so the loop repeats until, at one
        // check, no task runs and no posted message waits. ASSERT_TRUE returns from settle when
        // pumping gives up.
        for (;;) {
            ASSERT_TRUE(pump_until([] { return wait_for_COM_tasks(0ms); }));
            ui::pump_pending_messages();
            if (wait_for_COM_tasks(0ms) && HIWORD(::GetQueueStatus(QS_POSTMESSAGE)) == 0)
                return;
        }
    }

    // effect 1 is a copy and 2 is a cut, matching how drag_event and drop_on_missing read it.
    // autorename picks the paste that gives a taken name a new one instead of asking.
    void paste(const std::wstring& directory, std::uint8_t effect, const std::vector<std::wstring>& files,
               bool autorename = false) {
        copy_files_to_clipboard(paths(files), effect);
        auto tab = open(temp.path(directory));
        if (autorename)
            tab->list().operations().paste_files_autorename();
        else
            tab->list().operations().paste_files_simple();
        settle();
        tab->close();
    }

    static ui::DragEvent drag_event(const ComPtr<IDataObject>& data, std::uint8_t effect) {
        // Control is held for effect 1 and Shift otherwise, with both copy and move allowed, so
        // the key state alone decides between copy and move.
        return {data.get(), static_cast<DWORD>(effect == 1 ? MK_CONTROL : MK_SHIFT), {},
                DROPEFFECT_COPY | DROPEFFECT_MOVE};
    }

    void drop(const std::wstring& directory, std::uint8_t effect, const std::vector<std::wstring>& files) {
        auto tab = open(temp.path(directory));
        const auto data = files_to_data_object(effect, paths(files));
        auto& drops = tab->list().file_drop_helper();
        // drag_enter runs before drop, in the order a real drag delivers them.
        drops.drag_enter(drag_event(data, effect));
        drops.drop(drag_event(data, effect));
        settle();
        tab->close();
    }

    // A drop on a tab header whose directory is gone: its list, watching the directory,
    // would keep it from going.
    void drop_on_missing(const std::wstring& directory, std::uint8_t effect, const std::vector<std::wstring>& files) {
        // The helper sends every drop point to `directory` and builds its reply like a list's: the
        // copy or move title, warnings shown through the host's tooltip, which fills
        // host.warnings, and later calls posted to the form.
        FileDropHelper drops(
            file_drop_services(services), [&](POINT) { return temp.path(directory); }, {},
            [this](std::uint8_t e) {
                return operation_reply(
                    e == 1 ? strings.copy() : strings.move(),
                    [this](const std::wstring& title, const std::wstring& text) {
                        host.show_warning_tooltip(title, text);
                    },
                    strings, [this] { return form.handle(); },
                    [poster = form.poster()](std::function<void()> call) { poster.post(std::move(call)); });
            });
        const auto data = files_to_data_object(effect, paths(files));
        drops.drag_enter(drag_event(data, effect));
        drops.drop(drag_event(data, effect));
        settle();
    }

    bool share_linked_ = false;

    // Another program's handle on the file, sharing only `share`.
    UniqueFileHandle hold(const std::wstring& file, DWORD share) const {
        // Opens for reading with only `share` allowed to others. The returned handle keeps the
        // file held until it is destroyed. A share of 0 blocks every other open; FILE_SHARE_READ
        // still blocks writing and deleting.
        UniqueFileHandle handle(::CreateFileW(temp.text(file).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0,
                                              nullptr));
        EXPECT_TRUE(handle.valid());
        return handle;
    }

    void delete_for_good(const std::wstring& directory, const std::wstring& name) {
        auto tab = open(temp.path(directory));
        auto& rows = tab->control();
        // The list fills asynchronously, so the method waits until the row appears before
        // selecting it.
        ASSERT_TRUE(pump_until([&] { return row_of(rows, name) >= 0; }));
        // The selection is cleared first so that only `name` is deleted.
        rows.clear_selection();
        rows.set_selected(row_of(rows, name), true);
        tab->list().operations().delete_files_completely();
        settle();
        tab->close();
    }
};

TEST_F(FileConflictsTest, OperationsChangeOnlyWhatTheUserNamedAndSayWhatTheyCouldNotDo) {
    // The texts the user reads, with "<>" for the fixture's root.
    struct Case {
        const char* name;
        std::function<void(FileConflictsTest&)> act;
        std::deque<ui::ChoiceBoxAnswer> answers;
        // Expected entries after, by relative path: a content, "dir", or none (gone).
        std::vector<std::pair<std::wstring, std::optional<std::string>>> changes;
        // How many times the replace question must be asked.
        std::size_t questions;
        std::vector<std::wstring> warnings;
    };
    const std::vector<Case> cases = {
        {"cut onto a taken name, skipped",
         [](auto& t) { t.paste(L"other", 2, {L"ops\\three.txt"}); }, {skip}, {}, 1, {}},
        {"cut onto a taken name, replaced",
         [](auto& t) { t.paste(L"other", 2, {L"ops\\three.txt"}); }, {replace},
         {{L"ops\\three.txt", std::nullopt}, {L"other\\three.txt", "ops three"}}, 1, {}},
        {"cut of two, cancelled at the conflict",
         [](auto& t) { t.paste(L"other", 2, {L"ops\\one.txt", L"ops\\three.txt"}); }, {cancel}, {}, 1, {}},
        {"cut of two conflicts, skipped for all",
         [](auto& t) { t.paste(L"other", 2, {L"ops\\three.txt", L"ops\\dir"}); }, {skip_all}, {}, 1, {}},
        {"cut without a conflict",
         [](auto& t) { t.paste(L"other", 2, {L"ops\\one.txt"}); }, {},
         {{L"ops\\one.txt", std::nullopt}, {L"other\\one.txt", "ops one"}}, 0, {}},
        {"paste copy beside itself",
         [](auto& t) { t.paste(L"ops", 1, {L"ops\\three.txt"}, true); }, {},
         {{L"ops\\three - Copy.txt", "ops three"}}, 0, {}},
        {"paste copy of a directory beside itself",
         [](auto& t) { t.paste(L"ops", 1, {L"ops\\dir"}, true); }, {},
         {{L"ops\\dir - Copy", "dir"},
          {L"ops\\dir - Copy\\inner.txt", "inner"},
          {L"ops\\dir - Copy\\sub", "dir"},
          {L"ops\\dir - Copy\\sub\\deep.txt", "deep"}},
         0, {}},
        {"paste copy onto a taken name, twice",
         [](auto& t) {
             // The second paste finds "three - Copy.txt" taken by the first, so it takes "three -
             // Copy (2).txt".
             t.paste(L"other", 1, {L"ops\\three.txt"}, true);
             t.paste(L"other", 1, {L"ops\\three.txt"}, true);
         },
         {}, {{L"other\\three - Copy.txt", "ops three"}, {L"other\\three - Copy (2).txt", "ops three"}}, 0, {}},
        {"copy of a directory into its own subdirectory",
         [](auto& t) { t.paste(L"ops\\dir\\sub", 1, {L"ops\\dir"}); }, {}, {}, 0,
         {L"Paste: A directory cannot go into itself or one of its subdirectories: <>\\ops\\dir"}},
        {"cut of a file onto itself",
         [](auto& t) { t.paste(L"ops", 2, {L"ops\\three.txt"}); }, {}, {}, 0,
         {L"Paste: A file cannot replace itself: <>\\ops\\three.txt"}},
        {"copy of a file onto itself",
         [](auto& t) { t.paste(L"ops", 1, {L"ops\\three.txt"}); }, {}, {}, 0,
         {L"Paste: A file cannot replace itself: <>\\ops\\three.txt"}},
        {"dropped move onto a taken name, skipped",
         [](auto& t) { t.drop(L"other", 2, {L"ops\\three.txt"}); }, {skip}, {}, 1, {}},
        {"dropped move onto a taken name, replaced",
         [](auto& t) { t.drop(L"other", 2, {L"ops\\three.txt"}); }, {replace},
         {{L"ops\\three.txt", std::nullopt}, {L"other\\three.txt", "ops three"}}, 1, {}},
        {"drop into a directory removed meanwhile",
         [](auto& t) { t.drop_on_missing(L"gone", 2, {L"ops\\one.txt"}); }, {}, {}, 0, {L"Move: The target directory does not exist: <>\\gone"}},
        {"dropped directory into its own subdirectory",
         [](auto& t) { t.drop(L"ops\\dir\\sub", 1, {L"ops\\dir"}); }, {}, {}, 0,
         {L"Copy: A directory cannot go into itself or one of its subdirectories: <>\\ops\\dir"}},
        {"delete of a file held open",
         [](auto& t) {
             // Only the delete runs through the shell with confirmation forced; the shell's own
             // questions are not answered through Questions.
             const ConfirmedShell confirmed;
             // Opened with only FILE_SHARE_READ, so the delete fails. The handle lives until the
             // lambda returns, after the delete has settled.
             const auto held = t.hold(L"ops\\one.txt", FILE_SHARE_READ);
             t.delete_for_good(L"ops", L"one.txt");
         },
         {}, {}, 0, {L"Delete: Not deleted: <>\\ops\\one.txt"}},
        {"copy of a file held open without sharing",
         [](auto& t) {
             // A share mode of 0 stops the copy from opening the source at all.
             const auto held = t.hold(L"ops\\one.txt", 0);
             t.paste(L"other", 1, {L"ops\\one.txt"});
         },
         {}, {}, 0, {L"Paste: Not copied: <>\\ops\\one.txt"}},
        {"copy of a share's root",
         [](auto& t) { t.paste_share(L"empty", 1); }, {},
         {{L"empty\\three.txt", "share three"}, {L"empty\\new.txt", "share new"}}, 0, {}},
        {"cut of a share's root onto a taken name, skipped",
         [](auto& t) { t.paste_share(L"other", 2); }, {skip},
         {{L"share\\new.txt", std::nullopt}, {L"other\\new.txt", "share new"}}, 1, {}},
        {"cut of two, a name taken by another program while the first moves",
         [](auto& t) {
             // The other program writes once the agreed item has gone, before the next one.
             bool written = false;
             // The wrapper writes other/one.txt once, right after the first shell operation it
             // runs returns. The expected tree keeps that written content, leaves ops\one.txt in
             // place and asks only about three.txt.
             const auto previous =
                 replace_shell_file_operation_runner([&t, &written](const ShellFileOperation& operation) {
                     const auto outcome = run_shell_file_operation(operation);
                     // std::exchange returns false only the first time, so the write happens once.
                     if (!std::exchange(written, true))
                         t.temp.run_natively("echo precious > other/one.txt");
                     return outcome;
                 });
             t.paste(L"other", 2, {L"ops\\one.txt", L"ops\\three.txt"});
             // Put back only after paste has settled, so no later operation of this paste misses
             // the wrapper.
             replace_shell_file_operation_runner(previous);
         },
         {replace},
         {{L"ops\\three.txt", std::nullopt}, {L"other\\three.txt", "ops three"}, {L"other\\one.txt", "precious\n"}},
         1, {L"Paste: Not moved: <>\\ops\\one.txt"}},
        {"move of a file held open",
         [](auto& t) {
             const auto held = t.hold(L"ops\\one.txt", FILE_SHARE_READ);
             // Held for reading only, so the move cannot take the file and the warning names it.
             t.paste(L"other", 2, {L"ops\\one.txt"});
         },
         {}, {}, 0, {L"Paste: Not moved: <>\\ops\\one.txt"}},
    };
    // Each case starts from a freshly built tree and an empty warning list, so no case sees what
    // an earlier one left behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        temp.remove(L"ops");
        temp.remove(L"other");
        temp.remove(L"empty");
        temp.remove(L"share");
        make_fixture();
        host.warnings.clear();
        // The expectation is the tree before the action with each change applied on top. A missing
        // content removes the entry and everything below it. Matching on path + "\\" keeps a
        // sibling such as "ops\dirx" from also being removed when the path is "ops\dir".
        FixtureSnapshot expected = snapshot_of(temp.path());
        for (const auto& [path, content] : c.changes) {
            if (!content)
                std::erase_if(expected, [&](const auto& entry) {
                    return entry.first == path || entry.first.starts_with(path + L"\\");
                });
            else
                expected[path] = *content == "dir" ? "dir" : testing::content_hash(*content);
        }
        // Built per case, so its destructor restores the previous handler at the end of each
        // iteration.
        Questions questions(c.answers);

        c.act(*this);

        EXPECT_EQ(snapshot_of(temp.path()), expected);
        EXPECT_EQ(questions.asked.size(), c.questions);
        std::vector<std::wstring> warnings;
        for (std::wstring warning : c.warnings) {
            // Only the first "<>" is replaced; every expected warning has at most one.
            if (const auto at = warning.find(L"<>"); at != std::wstring::npos)
                warning.replace(at, 2, temp.path().get_path());
            warnings.push_back(warning);
        }
        EXPECT_EQ(host.warnings, warnings);
    }
}

TEST_F(FileConflictsTest, TheReplaceQuestionNamesBothAndOffersReplaceSkipAndCancel) {
    make_fixture();
    // One skip is enough, because the test checks only the first question's text and buttons.
    Questions questions({skip});
    paste(L"other", 2, {L"ops\\three.txt"});
    ASSERT_EQ(questions.asked.size(), 1u);
    EXPECT_EQ(questions.asked[0], temp.text(L"other\\three.txt") + L" already exists. Replace it with " +
                                      temp.text(L"ops\\three.txt") + L"?");
    EXPECT_EQ(questions.buttons, (std::vector<std::wstring>{L"Replace", L"Skip", L"Cancel"}));
}

} // namespace
} // namespace zelk
