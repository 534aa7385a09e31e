// The user's own file operations through real keys in two real lists, while another
// process makes, deletes, renames and rewrites other files in the same directories, and
// at the moments where a race is real also touches the names the user named. Nothing
// the user did not name changes but by that process, nothing named is lost or replaced
// without a yes, what could not be done is said, and the lists end as their directories.

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/string_helper.h"
#include "shell/clipboard_files.h"
#include "shell/com_task.h"
#include "shell/context_menu.h"
#include "tests/filelist_view/list_view_test_support.h"
#include "tests/filelist_view/shell_list_test_support.h"
#include "tests/filesystem/fixture_snapshot.h"
#include "tests/support/real_input.h"
#include "toolkit/data_object.h"
#include "toolkit/message_box.h"

namespace zelk {
namespace {

using namespace std::chrono_literals;
using testing::FixtureSnapshot;
using testing::press;

std::wstring class_of(HWND window) {
    wchar_t name[64]{};
    ::GetClassNameW(window, name, 64);
    return name;
}

// A visible dialog of this process that a thread other than the UI thread shows (the
// shell's), or null.
HWND shell_dialog(DWORD ui_thread) {
    struct Search {
        DWORD ui_thread;
        HWND found = nullptr;
    } search{ui_thread};
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(data);
            DWORD process = 0;
            const DWORD thread = ::GetWindowThreadProcessId(window, &process);
            if (process != ::GetCurrentProcessId() || thread == s.ui_thread || !::IsWindowVisible(window) ||
                class_of(window) != L"#32770")
                return TRUE;
            s.found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Answers every shell dialog with `button` (IDYES or IDNO; OK where it has neither), after
// running `before` once for each.
class ShellDialogAnswerer {
public:
    ShellDialogAnswerer(DWORD ui_thread, int button, std::function<void()> before)
        : thread_([this, ui_thread, button, before = std::move(before)] {
              HWND last = nullptr;
              while (!stop_) {
                  HWND dialog = shell_dialog(ui_thread);
                  if (dialog && dialog != last) {
                      last = dialog;
                      wchar_t text[512]{};
                      ::GetWindowTextW(dialog, text, 512);
                      {
                          const std::lock_guard lock(mutex_);
                          titles_.push_back(text);
                      }
                      if (before)
                          before();
                      if (HWND answer = ::GetDlgItem(dialog, button))
                          ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                                         reinterpret_cast<LPARAM>(answer));
                      else
                          ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
                  }
                  std::this_thread::sleep_for(20ms);
              }
          }) {}
    ~ShellDialogAnswerer() {
        stop_ = true;
        thread_.join();
    }
    std::vector<std::wstring> titles() const {
        const std::lock_guard lock(mutex_);
        return titles_;
    }

private:
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::wstring> titles_;
    std::thread thread_;
};

// Makes, deletes, renames, rewrites in place and replaces files named "storm..." in both
// directories until told to stop; then writes what it left, one "path|content" a line.
constexpr const char* storm_script =
    "import os, random, time\n"
    "random.seed(5)\n"
    "alive = {}\n"
    "def put(p, c):\n"
    "    open(p, 'w').write(c); alive[p] = c\n"
    "for d in ('left', 'right'):\n"
    "    for i in range(40):\n"
    "        put('%s/storm %d.dat' % (d, i), 'first %d' % i)\n"
    "open('storm.ready', 'w').close()\n"
    "n = 0\n"
    "while not os.path.exists('storm.stop'):\n"
    "    n += 1\n"
    "    d = random.choice(('left', 'right'))\n"
    "    names = sorted(p for p in alive if p.startswith(d))\n"
    "    what = random.randrange(5)\n"
    "    if what == 0 or len(names) < 10:\n"
    "        put('%s/storm new %d.dat' % (d, n), 'made %d' % n)\n"
    "    elif what == 1:\n"
    "        p = random.choice(names); os.remove(p); del alive[p]\n"
    "    elif what == 2:\n"
    "        p = random.choice(names); q = '%s/storm renamed %d.dat' % (d, n)\n"
    "        os.rename(p, q); alive[q] = alive.pop(p)\n"
    "    elif what == 3:\n"
    "        p = random.choice(names); open(p, 'a').write(' more'); alive[p] += ' more'\n"
    "    else:\n"
    "        p = random.choice(names); put(d + '/storm.part', 'replaced %d' % n)\n"
    "        os.replace(d + '/storm.part', p); alive[p] = alive.pop(d + '/storm.part')\n"
    "    time.sleep(0.004)\n"
    "open('storm.manifest', 'w').write(''.join('%s|%s\\n' % (p, c) for p, c in sorted(alive.items())))\n"
    "open('storm.stopped', 'w').close()\n";

bool is_storm_entry(const std::wstring& path) {
    const auto slash = path.rfind(L'\\');
    return path.substr(slash == std::wstring::npos ? 0 : slash + 1).starts_with(L"storm");
}

class OperationStormDisplayTest : public testing::ShellListFixture {
protected:
    OperationStormDisplayTest() : right_form(L"right", SIZE{600, 400}) {
        ::SetWindowPos(right_form.handle(), nullptr, 620, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        form.show();
        right_form.show();
    }

    // The user's entries of both directories: everything but the other process's.
    FixtureSnapshot user_entries() const {
        FixtureSnapshot entries;
        for (const auto& [path, hash] : testing::snapshot_of(temp.path()))
            if ((path.starts_with(L"left\\") || path.starts_with(L"right\\")) && !is_storm_entry(path))
                entries[path] = hash;
        return entries;
    }

    // A point in the row's text, on the screen. Each click lands a few pixels beside the last: two clicks at one point in a row are
    // a double click, whichever row came under the mouse meanwhile.
    POINT row_point(const ui::ListView& list, int row) {
        const RECT bounds = list.row_bounds(row);
        POINT point{bounds.left + 20 + (clicks_++ % 2) * 12, (bounds.top + bounds.bottom) / 2};
        ::ClientToScreen(list.handle(), &point);
        return point;
    }

    // Clicks the rows of `names` (Ctrl held from the second on) until exactly they are
    // selected and the list has the keyboard.
    bool select(ui::Form& window, const ui::ListView& rows, const std::vector<std::wstring>& names) {
        if (!pump_until([&] {
                for (const auto& name : names)
                    if (row_of(rows, name) < 0)
                        return false;
                return true;
            }))
            return false;
        ::SetForegroundWindow(window.handle());
        for (std::size_t i = 0; i < names.size(); ++i) {
            click(row_point(rows, row_of(rows, names[i])), i > 0);
            if (!pump_until([&] { return rows.is_selected(row_of(rows, names[i])); })) {
                ADD_FAILURE() << to_utf8(names[i]) << " not selected by a click";
                return false;
            }
        }
        const bool selected = pump_until([&] {
            if (::GetFocus() != rows.handle() || rows.selected_rows().size() != names.size())
                return false;
            for (const auto& name : names)
                if (!rows.is_selected(row_of(rows, name)))
                    return false;
            return true;
        });
        if (!selected) {
            std::wstring shown;
            for (const int row : rows.selected_rows())
                shown += L" [" + rows.row_text(row) + L"]";
            ADD_FAILURE() << "selected:" << to_utf8(shown) << (::GetFocus() == rows.handle() ? "" : ", not focused");
        }
        return selected;
    }

    // A left click at the screen point, with Ctrl held when `control`.
    static void click(POINT screen, bool control) {
        INPUT key{};
        key.type = INPUT_KEYBOARD;
        key.ki.wVk = VK_CONTROL;
        if (control)
            ::SendInput(1, &key, sizeof(INPUT));
        testing::send_mouse(screen, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
        key.ki.dwFlags = KEYEVENTF_KEYUP;
        if (control)
            ::SendInput(1, &key, sizeof(INPUT));
    }

    // Gives the list the keyboard without changing its selection.
    bool focus(ui::Form& window, const ui::ListView& rows) {
        ::SetForegroundWindow(window.handle());
        ::SetFocus(rows.handle());
        return pump_until([&] { return ::GetFocus() == rows.handle(); });
    }

    // Runs what the operation's threads post until nothing runs any more.
    static void settle() {
        for (;;) {
            ASSERT_TRUE(pump_until([] { return wait_for_COM_tasks(0ms); }));
            ui::pump_messages_until([] { return false; }, 100ms);
            if (wait_for_COM_tasks(0ms) && HIWORD(::GetQueueStatus(QS_POSTMESSAGE)) == 0)
                return;
        }
    }

    static void type(const std::wstring& text) {
        std::vector<INPUT> inputs;
        for (const wchar_t c : text)
            for (const DWORD up : {DWORD{0}, DWORD{KEYEVENTF_KEYUP}}) {
                INPUT input{};
                input.type = INPUT_KEYBOARD;
                input.ki.wScan = c;
                input.ki.dwFlags = KEYEVENTF_UNICODE | up;
                inputs.push_back(input);
            }
        ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    }

    // Another process's change of a named entry, at once.
    void other_process(const std::string& script) const { temp.run_natively(script); }

    // The rows below "." and "..", and the directory's entries, by name.
    static std::vector<std::wstring> row_names(const ui::ListView& rows) {
        std::vector<std::wstring> names;
        for (int row = 2; row < rows.row_count(); ++row)
            names.push_back(rows.row_text(row));
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::wstring> directory_names(const std::wstring& directory) const {
        std::vector<std::wstring> names;
        for (const auto& [path, hash] : testing::snapshot_of(temp.path(directory)))
            if (path.find(L'\\') == std::wstring::npos)
                names.push_back(path);
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::vector<std::wstring> user_names(std::vector<std::wstring> names) {
        std::erase_if(names, is_storm_entry);
        return names;
    }

    ui::Form right_form;
    int clicks_ = 0;
};

TEST_F(OperationStormDisplayTest, OperationsLoseNothingWhileAnotherProcessChangesTheDirectories) {
    temp.make_directory(L"left");
    temp.make_directory(L"right");
    temp.make_file(L"storm.py", storm_script);
    temp.run_natively("(python3 storm.py > storm.log 2>&1 &)");
    // However the test ends, the other process stops before the directory goes.
    struct StopStorm {
        const testing::TempDirectory& temp;
        ~StopStorm() {
            if (!std::filesystem::exists(temp.text(L"storm.stop")))
                temp.make_file(L"storm.stop");
            ui::pump_messages_until([&] { return std::filesystem::exists(temp.text(L"storm.stopped")); }, 20s);
        }
    } stop_storm{temp};
    ASSERT_TRUE(pump_until([&] { return std::filesystem::exists(temp.text(L"storm.ready")); }));

    std::deque<ui::ChoiceBoxAnswer> answers;
    std::function<void()> while_asked;
    std::vector<std::wstring> questions;
    const auto previous = ui::set_choice_box_handler([&](const ui::ChoiceBoxRequest& request) {
        questions.push_back(request.text);
        if (while_asked)
            std::exchange(while_asked, nullptr)();
        if (answers.empty())
            return ui::ChoiceBoxAnswer{};
        const auto answer = answers.front();
        answers.pop_front();
        return answer;
    });
    std::function<void()> while_naming;
    std::wstring new_directory_name;
    services.ask_directory_name = [&](const std::wstring&, HWND) -> std::optional<std::wstring> {
        if (while_naming)
            std::exchange(while_naming, nullptr)();
        return new_directory_name;
    };

    auto left_tab = open(form, temp.path(L"left"));
    auto right_tab = open(right_form, temp.path(L"right"));
    auto& left = left_tab->control();
    auto& right = right_tab->control();
    const DWORD ui_thread = ::GetCurrentThreadId();

    constexpr ui::ChoiceBoxAnswer replace{0, false}, skip{1, false}, cancel{2, false};
    // What the other process does to a named entry at the case's moment; "<>" stands for
    // the case's prefix.
    const auto meanwhile = [&](std::string script) {
        return [this, script](const std::string& prefix) {
            std::string text = script;
            for (auto at = text.find("<>"); at != std::string::npos; at = text.find("<>", at + prefix.size()))
                text.replace(at, 2, prefix);
            temp.run_natively(text);
        };
    };
    using Meanwhile = std::function<void(const std::string& prefix)>;
    using Act = std::function<void(const std::wstring& prefix)>;
    const auto named = [](const std::wstring& prefix, const std::vector<std::wstring>& names) {
        std::vector<std::wstring> result;
        for (const auto& n : names)
            result.push_back(prefix + n);
        return result;
    };
    // Cut or copy in the left list, then paste in the right one (Ctrl+Shift+V with
    // `renaming`); `between` runs between the two, `asked` while the question is open.
    const auto transfer = [&](WORD key, std::vector<std::wstring> names, Meanwhile between, Meanwhile asked = {},
                              bool renaming = false, bool shell_asks = false) -> Act {
        return [=, this, &left, &right, &while_asked](const std::wstring& prefix) {
            // A copy leaves its question to the shell: answered No.
            std::optional<ShellDialogAnswerer> answerer;
            if (shell_asks)
                answerer.emplace(ui_thread, IDNO, nullptr);
            ::OleSetClipboard(nullptr);
            ASSERT_TRUE(select(form, left, named(prefix, names)));
            press(key, {VK_CONTROL});
            ASSERT_TRUE(pump_until([] { return ::IsClipboardFormatAvailable(CF_HDROP) != FALSE; }));
            if (between)
                between(to_utf8(prefix));
            if (asked)
                while_asked = [asked, prefix] { asked(to_utf8(prefix)); };
            ASSERT_TRUE(focus(right_form, right));
            if (renaming)
                press('V', {VK_CONTROL, VK_SHIFT});
            else
                press('V', {VK_CONTROL});
            if (answerer) {
                ASSERT_TRUE(pump_until([&] { return !answerer->titles().empty() && wait_for_COM_tasks(0ms); }));
            }
        };
    };
    // F2 on the entry, `editing` while the name is edited, then the new name typed.
    const auto rename = [&](std::wstring name, std::wstring to, Meanwhile editing) -> Act {
        return [=, this, &left](const std::wstring& prefix) {
            ASSERT_TRUE(select(form, left, {prefix + name}));
            press(VK_F2);
            ASSERT_TRUE(pump_until([&] {
                const auto edit = reinterpret_cast<HWND>(::SendMessageW(left.handle(), LVM_GETEDITCONTROL, 0, 0));
                return edit != nullptr && ::GetFocus() == edit;
            }));
            if (editing)
                editing(to_utf8(prefix));
            type(prefix + to);
            press(VK_RETURN);
        };
    };
    // Delete (Shift+Delete with `for_good`), `selected` between the selection and the key,
    // `confirming` while the shell asks, answered yes.
    const auto remove = [&](std::vector<std::wstring> names, bool for_good, Meanwhile selected,
                            Meanwhile confirming) -> Act {
        return [=, this, &left](const std::wstring& prefix) {
            ASSERT_TRUE(select(form, left, named(prefix, names)));
            if (selected)
                selected(to_utf8(prefix));
            const ShellDialogAnswerer answerer(ui_thread, IDYES, [confirming, prefix] {
                if (confirming)
                    confirming(to_utf8(prefix));
            });
            if (for_good)
                press(VK_DELETE, {VK_SHIFT});
            else
                press(VK_DELETE);
            ASSERT_TRUE(pump_until([&] { return !answerer.titles().empty() && wait_for_COM_tasks(0ms); }));
        };
    };
    // Ctrl+Shift+N, `naming` while the name is asked; the list goes into the new directory.
    const auto new_directory = [&](std::wstring name, Meanwhile naming) -> Act {
        return [=, this, &left, &left_tab, &while_naming, &new_directory_name](const std::wstring& prefix) {
            new_directory_name = prefix + name;
            if (naming)
                while_naming = [naming, prefix] { naming(to_utf8(prefix)); };
            ASSERT_TRUE(focus(form, left));
            press('N', {VK_CONTROL, VK_SHIFT});
            ASSERT_TRUE(pump_until([&] { return !while_naming; }));
            settle();
            if (left_tab->get_current_directory() != temp.path(L"left"))
                left_tab->list().browse_to_parent();
        };
    };
    // Named entries are made per case in left ("L:") or right ("R:"), named after the case.
    struct Case {
        const char* name;
        std::vector<std::pair<std::wstring, std::string>> made;
        Act act;
        std::deque<ui::ChoiceBoxAnswer> answers;
        // Entries after, against before: a content, "dir", or none (gone); "<>" for the prefix.
        std::vector<std::pair<std::wstring, std::optional<std::string>>> changes;
        std::size_t questions;
        // With "<L>" for the left directory and "<>" for the prefix.
        std::vector<std::wstring> warnings;
    };
    const std::vector<Case> cases = {
        {"cut and paste", {{L"L:a.txt", "left a"}}, transfer('X', {L"a.txt"}, {}), {},
         {{L"left\\<>a.txt", std::nullopt}, {L"right\\<>a.txt", "left a"}}, 0, {}},
        {"copy and paste", {{L"L:a.txt", "left a"}}, transfer('C', {L"a.txt"}, {}), {},
         {{L"right\\<>a.txt", "left a"}}, 0, {}},
        {"cut of two, one deleted by the other process before the paste",
         {{L"L:a.txt", "left a"}, {L"L:b.txt", "left b"}},
         transfer('X', {L"a.txt", L"b.txt"}, meanwhile("rm 'left/<>a.txt'")), {},
         {{L"left\\<>a.txt", std::nullopt}, {L"left\\<>b.txt", std::nullopt}, {L"right\\<>b.txt", "left b"}}, 0,
         {L"Paste: Not moved: <L>\\<>a.txt"}},
        {"cut onto a taken name, replaced", {{L"L:a.txt", "left a"}, {L"R:a.txt", "right a"}},
         transfer('X', {L"a.txt"}, {}), {replace},
         {{L"left\\<>a.txt", std::nullopt}, {L"right\\<>a.txt", "left a"}}, 1, {}},
        {"cut onto a taken name, skipped", {{L"L:a.txt", "left a"}, {L"R:a.txt", "right a"}},
         transfer('X', {L"a.txt"}, {}), {skip}, {}, 1, {}},
        {"cut of two onto a taken name, cancelled",
         {{L"L:a.txt", "left a"}, {L"L:b.txt", "left b"}, {L"R:a.txt", "right a"}},
         transfer('X', {L"a.txt", L"b.txt"}, {}), {cancel}, {}, 1, {}},
        // While the user answers for the second name, the other process takes the first's.
        {"cut of two, one skipped, the other's name taken while asked",
         {{L"L:a.txt", "left a"}, {L"L:b.txt", "left b"}, {L"R:b.txt", "right b"}},
         transfer('X', {L"a.txt", L"b.txt"}, {}, meanwhile("printf other > 'right/<>a.txt'")), {skip},
         {{L"right\\<>a.txt", "other"}}, 1, {L"Paste: Not moved: <L>\\<>a.txt"}},
        {"cut of two, one replaced, the other's name taken while asked",
         {{L"L:a.txt", "left a"}, {L"L:b.txt", "left b"}, {L"R:b.txt", "right b"}},
         transfer('X', {L"a.txt", L"b.txt"}, {}, meanwhile("printf other > 'right/<>a.txt'")), {replace},
         {{L"left\\<>b.txt", std::nullopt}, {L"right\\<>b.txt", "left b"}, {L"right\\<>a.txt", "other"}}, 1,
         {L"Paste: Not moved: <L>\\<>a.txt"}},
        {"copy onto a name the other process takes before the paste", {{L"L:a.txt", "left a"}},
         transfer('C', {L"a.txt"}, meanwhile("printf other > 'right/<>a.txt'"), {}, false, true), {},
         {{L"right\\<>a.txt", "other"}}, 0, {}},
        {"paste copy beside names the other process takes before the paste",
         {{L"L:a.txt", "left a"}, {L"R:a.txt", "right a"}},
         transfer('C', {L"a.txt"}, meanwhile("printf other > 'right/<>a - Copy.txt'"), {}, true), {},
         {{L"right\\<>a - Copy.txt", "other"}, {L"right\\<>a - Copy (2).txt", "left a"}}, 0, {}},
        {"F2 rename", {{L"L:a.txt", "left a"}}, rename(L"a.txt", L"b.txt", {}), {},
         {{L"left\\<>a.txt", std::nullopt}, {L"left\\<>b.txt", "left a"}}, 0, {}},
        {"F2 rename to a name the other process takes while it is typed", {{L"L:a.txt", "left a"}},
         rename(L"a.txt", L"b.txt", meanwhile("printf other > 'left/<>b.txt'")), {},
         {{L"left\\<>b.txt", "other"}}, 0, {L"Rename: File already exists"}},
        {"F2 rename of an entry the other process deletes while the name is typed", {{L"L:a.txt", "left a"}},
         rename(L"a.txt", L"b.txt", meanwhile("rm 'left/<>a.txt'")), {},
         {{L"left\\<>a.txt", std::nullopt}}, 0, {L"Rename: File not found"}},
        {"Delete", {{L"L:a.txt", "left a"}, {L"L:b.txt", "left b"}}, remove({L"a.txt"}, false, {}, {}), {},
         {{L"left\\<>a.txt", std::nullopt}}, 0, {}},
        {"Shift+Delete of two, one deleted by the other process while confirmed",
         {{L"L:a.txt", "left a"}, {L"L:b.txt", "left b"}, {L"L:c.txt", "left c"}},
         remove({L"a.txt", L"b.txt"}, true, {}, meanwhile("rm 'left/<>a.txt'")), {},
         {{L"left\\<>a.txt", std::nullopt}, {L"left\\<>b.txt", std::nullopt}}, 0, {}},
        {"Delete of two, one deleted by the other process before the key",
         {{L"L:a.txt", "left a"}, {L"L:b.txt", "left b"}, {L"L:c.txt", "left c"}},
         remove({L"a.txt", L"b.txt"}, false, meanwhile("rm 'left/<>a.txt'"), {}), {},
         {{L"left\\<>a.txt", std::nullopt}, {L"left\\<>b.txt", std::nullopt}}, 0, {}},
        {"new directory", {}, new_directory(L"new", {}), {}, {{L"left\\<>new", "dir"}}, 0, {}},
        {"new directory named as a file the other process makes while it is named", {},
         new_directory(L"new", meanwhile("printf other > 'left/<>new'")), {}, {{L"left\\<>new", "other"}}, 0,
         {L"New directory: <L>\\<>new - File already exists."}},
    };
    std::size_t index = 0;
    for (const Case& c : cases) {
        ++index;
        SCOPED_TRACE(c.name);
        wchar_t prefix_text[16];
        std::swprintf(prefix_text, 16, L"e%02zu ", index);
        const std::wstring prefix = prefix_text;
        for (const auto& [where, content] : c.made)
            temp.make_file((where.starts_with(L"L:") ? L"left\\" : L"right\\") + prefix + where.substr(2), content);
        // The rows of the user's entries stand still while the other process changes its
        // own (which sort after them): clicks land on the rows they aim at.
        ASSERT_TRUE(pump_until([&] {
            return user_names(row_names(left)) == user_names(directory_names(L"left")) &&
                   user_names(row_names(right)) == user_names(directory_names(L"right"));
        }));
        const auto expand = [&](std::wstring text) {
            for (const auto& [mark, by] : {std::pair<std::wstring, std::wstring>{L"<L>", temp.text(L"left")},
                                           {L"<>", prefix}})
                for (auto at = text.find(mark); at != std::wstring::npos; at = text.find(mark, at + by.size()))
                    text.replace(at, mark.size(), by);
            return text;
        };
        FixtureSnapshot expected = user_entries();
        for (const auto& [path, content] : c.changes) {
            const std::wstring full = expand(path);
            if (!content)
                std::erase_if(expected, [&](const auto& entry) {
                    return entry.first == full || entry.first.starts_with(full + L"\\");
                });
            else
                expected[full] = *content == "dir" ? "dir" : testing::content_hash(*content);
        }
        host.warnings.clear();
        questions.clear();
        answers = c.answers;

        c.act(prefix);
        settle();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());

        EXPECT_EQ(user_entries(), expected);
        EXPECT_EQ(questions.size(), c.questions);
        std::vector<std::wstring> warnings;
        for (const auto& w : c.warnings)
            warnings.push_back(expand(w));
        EXPECT_EQ(host.warnings, warnings);
        while_asked = nullptr;
        while_naming = nullptr;
    }
    ui::set_choice_box_handler(previous);

    // Once the other process has stopped: its entries are exactly what it left, and
    // each list shows its directory.
    temp.make_file(L"storm.stop");
    ASSERT_TRUE(pump_until([&] { return std::filesystem::exists(temp.text(L"storm.stopped")); }));
    FixtureSnapshot storm_left;
    std::istringstream manifest(testing::read_exactly(temp.text(L"storm.manifest")));
    for (std::string line; std::getline(manifest, line);) {
        const auto bar = line.find('|');
        std::wstring path = from_utf8(line.substr(0, bar));
        std::replace(path.begin(), path.end(), L'/', L'\\');
        storm_left[path] = testing::content_hash(line.substr(bar + 1));
    }
    FixtureSnapshot storm_entries;
    for (const auto& [path, hash] : testing::snapshot_of(temp.path()))
        if ((path.starts_with(L"left\\") || path.starts_with(L"right\\")) && is_storm_entry(path))
            storm_entries[path] = hash;
    EXPECT_EQ(storm_entries, storm_left);
    EXPECT_TRUE(pump_until([&] { return row_names(left) == directory_names(L"left"); }));
    EXPECT_TRUE(pump_until([&] { return row_names(right) == directory_names(L"right"); }));
    left_tab->close();
    right_tab->close();
}

// Ctrl+C on one file, Ctrl+V in the other list, and a Ctrl+X on another file before the
// paste has run its course: the paste copies what was on the clipboard when the user
// pasted, and the file cut later stays where it is.
TEST_F(OperationStormDisplayTest, APasteTakesTheClipboardOfItsMomentNotOfALaterCut) {
    temp.make_directory(L"left");
    temp.make_directory(L"right");
    temp.make_file(L"left\\asked.txt", "asked");
    temp.make_file(L"left\\other.txt", "other");
    FixtureSnapshot expected = testing::snapshot_of(temp.path());
    expected[L"right\\asked.txt"] = testing::content_hash("asked");

    // The shell's "paste" (which Wine lacks) runs once the cut was taken.
    std::atomic<bool> verb_started{false}, cut_taken{false};
    const auto previous = replace_context_menu_verb_runner(
        [&](const std::vector<AbsolutePath>& items, const std::string& verb) {
            verb_started = true;
            ui::pump_messages_until([&] { return cut_taken.load(); }, 20s);
            run_shell_verb(items, verb);
        });
    auto left_tab = open(form, temp.path(L"left"));
    auto right_tab = open(right_form, temp.path(L"right"));
    auto& left = left_tab->control();
    auto& right = right_tab->control();

    ASSERT_TRUE(select(form, left, {L"asked.txt"}));
    press('C', {VK_CONTROL});
    ASSERT_TRUE(pump_until([] { return ::IsClipboardFormatAvailable(CF_HDROP) != FALSE; }));
    ASSERT_TRUE(focus(right_form, right));
    press('V', {VK_CONTROL});
    ASSERT_TRUE(pump_until([&] { return verb_started.load(); }));
    ASSERT_TRUE(select(form, left, {L"other.txt"}));
    press('X', {VK_CONTROL});
    const auto cut = std::vector<AbsolutePath>{temp.path(L"left\\other.txt")};
    ASSERT_TRUE(pump_until([&] {
        const auto object = ui::get_clipboard();
        return get_files_from_data_object(object.get()) == cut && get_preferred_drop_effect(object.get()) == 2;
    }));
    cut_taken = true;
    settle();
    replace_context_menu_verb_runner(previous);

    EXPECT_EQ(testing::snapshot_of(temp.path()), expected);
    EXPECT_EQ(host.warnings, std::vector<std::wstring>{});
    left_tab->close();
    right_tab->close();
}

// Appends to a file every 50 ms until told to stop.
constexpr const char* writer_script =
    "import os, time\n"
    "open('writer.ready', 'w').close()\n"
    "while not os.path.exists('writer.stop'):\n"
    "    open('busy/z.log', 'a').write('line\\n')\n"
    "    time.sleep(0.05)\n"
    "open('writer.stopped', 'w').close()\n";

// Each batch of the other process's changes clears the selection and puts it back: a
// double click on a folder still opens it when a batch came between its two clicks.
TEST_F(OperationStormDisplayTest, ADoubleClickOpensAFolderWhileAnotherProcessWritesBesideIt) {
    temp.make_directory(L"busy");
    temp.make_directory(L"busy\\a folder");
    temp.make_file(L"busy\\z.log", "start\n");
    temp.make_file(L"writer.py", writer_script);
    temp.run_natively("(python3 writer.py > writer.log 2>&1 &)");
    struct StopWriter {
        const testing::TempDirectory& temp;
        ~StopWriter() {
            temp.make_file(L"writer.stop");
            ui::pump_messages_until([&] { return std::filesystem::exists(temp.text(L"writer.stopped")); }, 20s);
        }
    } stop_writer{temp};
    ASSERT_TRUE(pump_until([&] { return std::filesystem::exists(temp.text(L"writer.ready")); }));

    auto tab = open(form, temp.path(L"busy"));
    auto& rows = tab->control();
    const AbsolutePath busy = temp.path(L"busy");
    const AbsolutePath folder = temp.path(L"busy\\a folder");
    // The file's cells, which every batch of its changes writes anew.
    const auto log_cells = [&] {
        std::wstring cells;
        const int row = row_of(rows, L"z.log");
        for (int subitem = 0; row >= 0 && subitem < rows.subitem_count(row); ++subitem)
            cells += rows.subitem_text(row, subitem) + L"|";
        return cells;
    };
    for (int attempt = 0; attempt < 10; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(pump_until([&] { return tab->get_current_directory() == busy && row_of(rows, L"a folder") >= 0; }));
        // No click of the last attempt makes a double click with the next.
        ui::pump_messages_until([] { return false; }, std::chrono::milliseconds(::GetDoubleClickTime() + 100));
        ::SetForegroundWindow(form.handle());
        const RECT bounds = rows.row_bounds(row_of(rows, L"a folder"));
        POINT at{bounds.left + 20, (bounds.top + bounds.bottom) / 2};
        ::ClientToScreen(rows.handle(), &at);
        testing::send_mouse(at, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
        ASSERT_TRUE(pump_until([&] { return rows.is_selected(row_of(rows, L"a folder")); }));
        // A batch of the writer's changes between the two clicks.
        const std::wstring before = log_cells();
        ui::pump_messages_until([&] { return log_cells() != before; }, 300ms);
        testing::send_mouse(at, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
        EXPECT_TRUE(ui::pump_messages_until([&] { return tab->get_current_directory() == folder; }, 5s))
            << "the double click opened nothing";
        if (tab->get_current_directory() == folder)
            tab->list().browse_to_parent();
    }
    tab->close();
}

} // namespace
} // namespace zelk
