// Every operation on a fixture of names that the plain Win32 path form changes or the
// shell cannot parse: each case checks the whole fixture, by content, before and after.

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/rename_not_undone.h"
#include "core/shell_exception.h"
#include "core/string_helper.h"
#include "core/system_error.h"
#include "core/ui_strings.h"
#include "core/file_operation_failure.h"
#include "filelist_view/file_list_view_host.h"
#include "filelist_view/list_failure.h"
#include "filelist_view/selected_files_operations.h"
#include "filesystem/file_helper.h"
#include "shell/clipboard_files.h"
#include "shell/com_task.h"
#include "shell/file_operations.h"
#include "shell/shell_helper.h"
#include "shell/shell_id_list.h"
#include "tests/filesystem/fixture_snapshot.h"
#include "tests/shell/shell_test_support.h"

namespace zelk {
namespace {

using testing::OleTest;
using testing::make_case_twin;
using testing::make_exact_directory;
using testing::make_exact_file;
using testing::content_hash;
using testing::snapshot_of;
using testing::TempDirectory;

using Snapshot = testing::FixtureSnapshot;
// Snapshot value that stands for a directory entry. In the case loop, a change whose content
// equals this text is stored as it is rather than hashed, so a case names a new directory with it.
const std::string directory_mark = "dir";

// What differs between two snapshots, one line an entry, so a failure names the files.
std::vector<std::wstring> differences(const Snapshot& expected, const Snapshot& actual) {
    // Gets its result in two passes. The first reports each expected entry that is gone
    // ("missing") or holds another value ("changed"); the second reports each actual entry that
    // expected lacks ("new"). An empty result means the snapshots are equal, which is what the
    // cases compare against.
    std::vector<std::wstring> lines;
    // Widens each byte to one wchar_t without decoding, which is enough to print the stored values
    // in a failure line.
    const auto text = [](const std::string& content) { return std::wstring(content.begin(), content.end()); };
    for (const auto& [path, content] : expected) {
        const auto found = actual.find(path);
        if (found == actual.end())
            lines.push_back(L"missing: " + path);
        else if (found->second != content)
            lines.push_back(L"changed: " + path + L" = " + text(found->second));
    }
    // The second pass catches entries the operation created, which the first pass cannot see.
    for (const auto& [path, content] : actual)
        if (!expected.contains(path))
            lines.push_back(L"new: " + path + L" = " + text(content));
    return lines;
}

// Three parts joined by two backslashes: "long-" plus 95 'l' makes 100 characters, then 100 'm'
// and 100 'n', so 302 characters in all. Each part stays under the 255-character name limit, while
// the whole path below any root passes MAX_PATH (260).
const std::wstring long_directory = std::wstring(L"long-") + std::wstring(95, L'l') + L"\\" + std::wstring(100, L'm') +
                                    L"\\" + std::wstring(100, L'n');

// The shell's confirmations answered yes: the delete cases are about which entry goes,
// and a question would either block (display) or be turned down (none).
class ConfirmedShell {
public:
    // Installs a runner that calls SHFileOperationW itself, adding no-confirmation and no-error-UI
    // to the caller's flags. The runner it replaced is kept in previous_ and put back by the
    // destructor, so the change lasts only as long as this object.
    ConfirmedShell() {
        previous_ = replace_shell_file_operation_runner([](const ShellFileOperation& operation) {
            SHFILEOPSTRUCTW record{};
            record.wFunc = operation.function;
            record.pFrom = operation.sources.c_str();
            // An empty target is passed as null, as for a delete, which has no destination.
            record.pTo = operation.target.empty() ? nullptr : operation.target.c_str();
            record.fFlags = static_cast<FILEOP_FLAGS>(operation.flags | FOF_NOCONFIRMATION | FOF_NOERRORUI);
            const int result = ::SHFileOperationW(&record);
            // The call's return code goes back as the result, together with whether the shell
            // reports any operation as aborted.
            return ShellFileOperationOutcome{result, record.fAnyOperationsAborted != FALSE};
        });
    }
    ~ConfirmedShell() { replace_shell_file_operation_runner(std::move(previous_)); }

private:
    ShellFileOperationRunner previous_;
};

// Collects each warning tooltip as "title: text", which is the form the cases' expected warnings
// are written in; info tooltips are dropped.
class Warnings : public IShowToolTip {
public:
    void show_warning_tooltip(const std::wstring& title, const std::wstring& text) override {
        shown.push_back(title + L": " + text);
    }
    void show_info_tooltip(const std::wstring&, const std::wstring&) override {}
    std::vector<std::wstring> shown;
};

class TrickyNamesTest : public OleTest {
protected:
    void SetUp() override {
        OleTest::SetUp();
        make_fixture();
    }

    // A fresh fixture; the one before is removed.
    void make_fixture() {
        // The old TempDirectory is destroyed first, taking the previous case's entries with it;
        // emplace then makes an empty one.
        temp_.reset();
        temp_.emplace();
        // Cleared with the fixture, so the warning check of each case sees only what that case
        // showed.
        warnings_.shown.clear();
        const std::wstring root = temp_->path().get_path();
        make_exact_file(root + L"\\foo", "foo");
        make_exact_file(root + L"\\foo.", "foo with a dot");
        make_exact_file(root + L"\\bar", "bar");
        make_exact_file(root + L"\\bar ", "bar with a blank");
        make_exact_file(root + L"\\A.txt", "upper A");
        make_exact_file(root + L"\\twin", "lower a");
        // After this call, TheFixtureHoldsEveryTwin expects "a.txt" to hold the "lower a" written
        // to "twin", beside "A.txt".
        make_case_twin(root, L"twin", L"a.txt");
        ASSERT_TRUE(::DeleteFileW((L"\\\\?\\" + root + L"\\twin").c_str()));
        make_exact_directory(root + L"\\dir.");
        make_exact_file(root + L"\\dir.\\inner.txt", "inner");
        // A file named like a device, which the plain Win32 form would take for the device itself.
        make_exact_file(root + L"\\aux", "device name");
        make_exact_file(root + L"\\run.cmd", "@rem\r\n");
        // Trailing-dot twin of run.cmd; the execute case must not start run.cmd in its place.
        make_exact_file(root + L"\\run.cmd.", "@rem dot\r\n");
        make_exact_file(root + L"\\\u00c4\u00f6\u00fc \u65e5\u672c.txt", "non-ASCII");
        make_exact_directory(root + L"\\sub");
        make_exact_file(root + L"\\sub\\keep.txt", "keep");
        std::wstring path = root;
        std::size_t start = 0;
        // Creates long_directory one level at a time. With the numbers of long_directory, start
        // goes 0, 101, 202. The last find returns npos, which min clamps to 302, so the last
        // 100-character part is made and start becomes 303, which ends the loop. The <= lets the
        // part after the final backslash be reached.
        while (start <= long_directory.size()) {
            const std::size_t end = std::min(long_directory.find(L'\\', start), long_directory.size());
            path += L"\\" + long_directory.substr(start, end - start);
            make_exact_directory(path);
            start = end + 1;
        }
        make_exact_file(path + L"\\long.txt", "long");
        // Baseline every case compares against, taken only after the whole fixture exists.
        before_ = snapshot_of(temp_->path());
    }

    const AbsolutePath& root() const { return temp_->path(); }
    // Joins a backslash-separated relative path onto the fixture root.
    AbsolutePath at(const std::wstring& relative) const { return root().combine(RelativePath(relative)); }

    // Builds operations with nothing selected and a fixed current directory. Directory changes are
    // ignored, and the name prompt returns typed whatever it asks, so make_directory gets that
    // name without a dialog. Warnings go to warnings_ for the case loop to check.
    SelectedFilesOperations operations_in(const AbsolutePath& directory, std::optional<std::wstring> typed) {
        FileCommandServices services;
        services.ask_directory_name = [typed](const std::wstring&, HWND) { return typed; };
        SelectedFilesOperations::ListAccess access;
        access.selected_files = [] { return std::vector<AbsolutePath>{}; };
        access.current_directory = [directory] { return directory; };
        access.change_directory = [](const AbsolutePath&) {};
        return SelectedFilesOperations(std::move(access), warnings_, strings_, std::move(services));
    }

    // Optional, so make_fixture can destroy the directory and make a new one in its place.
    std::optional<TempDirectory> temp_;
    Snapshot before_;
    Warnings warnings_;
    UIStrings strings_;
};

// Checks that each tricky spelling really became its own entry, by content, before any operation
// relies on it.
TEST_F(TrickyNamesTest, TheFixtureHoldsEveryTwin) {
    EXPECT_EQ(before_.at(L"A.txt"), content_hash("upper A"));
    EXPECT_EQ(before_.at(L"a.txt"), content_hash("lower a"));
    EXPECT_EQ(before_.at(L"foo."), content_hash("foo with a dot"));
    EXPECT_EQ(before_.at(L"bar "), content_hash("bar with a blank"));
    EXPECT_EQ(before_.at(long_directory + L"\\long.txt"), content_hash("long"));
}

// Runs each operation on a fresh fixture. It expects the snapshot afterwards to equal the baseline
// with only that case's changes applied, and expects exactly the case's warning, or none.
TEST_F(TrickyNamesTest, EachOperationChangesExactlyWhatItNames) {
    const std::wstring long_file = long_directory + L"\\long.txt";
    struct Case {
        const char* name;
        std::function<void()> run;
        // What changes: relative path -> new content, or none for removed.
        std::map<std::wstring, std::optional<std::string>> changes;
        // The warning shown, or empty for none.
        std::wstring warning;
    };
    // Kept for the whole loop, so every shell delete and paste in the table runs without
    // questions.
    const ConfirmedShell confirmed;
    // Effect 1 copies and 2 moves, as the case names pair them. A case with empty changes must
    // leave the fixture exactly as it was.
    const Case cases[] = {
        {"delete for good a trailing-dot twin", [&] { delete_files({at(L"foo.")}, false); }, {{L"foo.", {}}}},
        {"delete for good a trailing-blank twin", [&] { delete_files({at(L"bar ")}, false); }, {{L"bar ", {}}}},
        {"to the Recycle Bin a trailing-dot twin", [&] { delete_files({at(L"foo.")}, true); }, {{L"foo.", {}}}},
        {"delete in a directory ending in a dot", [&] { delete_files({at(L"dir.\\inner.txt")}, false); },
         {{L"dir.\\inner.txt", {}}}},
        {"delete for good in a long directory", [&] { delete_files({at(long_file)}, false); }, {{long_file, {}}}},
        {"to the Recycle Bin in a long directory", [&] { delete_files({at(long_file)}, true); }, {{long_file, {}}}},
        {"rename a trailing-dot twin", [&] { rename_file_or_throw(at(L"foo."), at(L"renamed")); },
         {{L"foo.", {}}, {L"renamed", "foo with a dot"}}},
        {"rename a trailing-blank twin", [&] { rename_file_or_throw(at(L"bar "), at(L"baz")); },
         {{L"bar ", {}}, {L"baz", "bar with a blank"}}},
        {"rename onto the other spelling of a case twin is refused",
         [&] { EXPECT_THROW(rename_file_or_throw(at(L"A.txt"), at(L"a.txt")), SystemError); }, {}},
        {"rename in a long directory",
         [&] { rename_file_or_throw(at(long_file), at(long_directory + L"\\renamed.txt")); },
         {{long_file, {}}, {long_directory + L"\\renamed.txt", "long"}}},
        {"copy a trailing-dot twin", [&] { EXPECT_TRUE(paste_files(at(L"sub"), {at(L"foo.")}, 1, false)); },
         {{L"sub\\foo.", "foo with a dot"}}},
        {"copy a directory ending in a dot", [&] { EXPECT_TRUE(paste_files(at(L"sub"), {at(L"dir.")}, 1, false)); },
         {{L"sub\\dir.", directory_mark}, {L"sub\\dir.\\inner.txt", "inner"}}},
        {"copy a non-ASCII name",
         [&] { EXPECT_TRUE(paste_files(at(L"sub"), {at(L"\u00c4\u00f6\u00fc \u65e5\u672c.txt")}, 1, false)); },
         {{L"sub\\\u00c4\u00f6\u00fc \u65e5\u672c.txt", "non-ASCII"}}},
        {"copy out of a long directory", [&] { EXPECT_TRUE(paste_files(at(L"sub"), {at(long_file)}, 1, false)); },
         {{L"sub\\long.txt", "long"}}},
        {"move out of a long directory", [&] { EXPECT_TRUE(paste_files(at(L"sub"), {at(long_file)}, 2, false)); },
         {{long_file, {}}, {L"sub\\long.txt", "long"}}},
        {"move a trailing-blank twin", [&] { EXPECT_TRUE(paste_files(at(L"sub"), {at(L"bar ")}, 2, false)); },
         {{L"bar ", {}}, {L"sub\\bar ", "bar with a blank"}}},
        {"the list's move of a trailing-blank twin",
         [&] {
             // The threaded paste runs on COM tasks, so the case waits up to 60 s for them. A
             // failed ASSERT here leaves only this lambda; the loop still checks the snapshot.
             paste_files_threaded(at(L"sub"), {at(L"bar ")}, 2, false);
             ASSERT_TRUE(wait_for_COM_tasks(std::chrono::seconds(60)));
         },
         {{L"bar ", {}}, {L"sub\\bar ", "bar with a blank"}}},
        {"the list's copy into a directory ending in a dot",
         [&] {
             paste_files_threaded(at(L"dir."), {at(L"foo.")}, 1, false);
             ASSERT_TRUE(wait_for_COM_tasks(std::chrono::seconds(60)));
         },
         {{L"dir.\\foo.", "foo with a dot"}}},
        {"the list's paste copy of a trailing-dot twin into its own directory",
         [&] {
             // Copying into the source's own directory with renaming on gives the copy a new name.
             // The expected " - Copy" goes before the final dot, which stays on the copy.
             paste_files_threaded(root(), {at(L"foo.")}, 1, true);
             ASSERT_TRUE(wait_for_COM_tasks(std::chrono::seconds(60)));
         },
         {{L"foo - Copy.", "foo with a dot"}}},
        {"the list's copy into a long directory",
         [&] {
             paste_files_threaded(at(long_directory), {at(L"foo.")}, 1, false);
             ASSERT_TRUE(wait_for_COM_tasks(std::chrono::seconds(60)));
         },
         {{long_directory + L"\\foo.", "foo with a dot"}}},
        {"the list's copy into a long directory onto a taken name replaces nothing and says so",
         [&] {
             // Puts a different long.txt in sub, then copies it into long_directory, where
             // long.txt is already taken. Afterwards sub holds the new file and the long one keeps
             // "long".
             make_exact_file(root().get_path() + L"\\sub\\long.txt", "other long");
             std::exception_ptr reported;
             PasteReply reply;
             // post runs the call at once on this thread, so reported is set before the wait
             // returns.
             reply.post = [](std::function<void()> call) { call(); };
             reply.report = [&](std::exception_ptr failure) { reported = failure; };
             paste_files_threaded(at(long_directory), {at(L"sub\\long.txt")}, 1, false, reply);
             ASSERT_TRUE(wait_for_COM_tasks(std::chrono::seconds(60)));
             // The refusal has to come back through report; the snapshot check shows nothing was
             // replaced.
             EXPECT_TRUE(reported);
         },
         {{L"sub\\long.txt", "other long"}}},
        {"the list's move into a long directory",
         [&] {
             paste_files_threaded(at(long_directory), {at(L"bar")}, 2, false);
             ASSERT_TRUE(wait_for_COM_tasks(std::chrono::seconds(60)));
         },
         {{L"bar", {}}, {long_directory + L"\\bar", "bar"}}},
        {"move a trailing-dot twin onto a taken name is refused",
         [&] {
             // The taken name in sub must keep "taken", and "foo." must stay in the root, since
             // the case names no change to it.
             make_exact_file(root().get_path() + L"\\sub\\foo.", "taken");
             EXPECT_FALSE(paste_files(at(L"sub"), {at(L"foo.")}, 2, false));
         },
         {{L"sub\\foo.", "taken"}}},
        {"new directory ending in a dot is refused",
         [&] { operations_in(root(), L"nd.").make_directory(); }, {},
         L"New directory: Invalid file name. A name cannot end in a dot or a blank."},
        {"new directory named like a device is refused",
         [&] { operations_in(root(), L"nul").make_directory(); }, {},
         L"New directory: Invalid file name. It is a reserved device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 "
         L"to LPT9)."},
        {"new directory without a name is refused", [&] { operations_in(root(), L"").make_directory(); }, {},
         L"New directory: Invalid file name. The name is empty."},
        {"new directory with a name too long is refused",
         [&] { operations_in(root(), std::wstring(300, L'x')).make_directory(); }, {},
         L"New directory: Invalid file name. A name cannot be longer than 255 characters."},
        {"new directory in a directory ending in a dot",
         [&] { operations_in(at(L"dir."), L"nd").make_directory(); }, {{L"dir.\\nd", directory_mark}}},
        {"new directory in a long directory", [&] { operations_in(at(long_directory), L"nd").make_directory(); },
         {{long_directory + L"\\nd", directory_mark}}},
        {"new file in a directory ending in a dot",
         [&] { create_file_with_binary_data(at(L"dir.\\new.txt"), {'n', 'e', 'w'}); },
         {{L"dir.\\new.txt", "new"}}},
        {"a new file whose write fails leaves nothing",
         [&] {
             // Replaces the writer with one that writes a single byte, then fails with
             // ERROR_DISK_FULL; done && FALSE is always FALSE. The case expects a throw and no
             // trace of data.bin.
             const FileWriter previous = replace_file_writer([](HANDLE file, const void* bytes, DWORD, DWORD* written) {
                 // A disk that fills after the first byte.
                 const BOOL done = ::WriteFile(file, bytes, 1, written, nullptr);
                 ::SetLastError(ERROR_DISK_FULL);
                 return done && FALSE;
             });
             EXPECT_THROW(create_file_with_binary_data(at(L"sub\\data.bin"), {1, 2, 3}), SystemError);
             // Put back whether or not the throw happened, because EXPECT_THROW does not leave the
             // lambda.
             replace_file_writer(previous);
         },
         {}},
        {"starting a trailing-dot twin is refused, not made the start of its plain namesake",
         [&] {
             // Both ways of starting a program must refuse the trailing-dot name rather than run
             // run.cmd.
             EXPECT_THROW(execute_file(at(L"run.cmd."), root(), L""), SystemError);
             EXPECT_THROW(execute_file_in_new_console(at(L"run.cmd."), root(), L""), SystemError);
         },
         {}},
        {"copy to the clipboard in a long directory",
         [&] {
             // Round trip through the OLE clipboard: the paths read back must equal the paths put
             // on it, even beyond MAX_PATH.
             copy_files_to_clipboard({at(long_file)}, 1);
             ComPtr<IDataObject> object;
             ASSERT_EQ(::OleGetClipboard(object.put()), S_OK);
             EXPECT_EQ(get_files_from_data_object(object.get()), std::vector<AbsolutePath>{at(long_file)});
         },
         {}},
        {"a trailing-dot twin on the clipboard comes back exactly",
         [&] {
             // Effect 2, so the round trip is also checked for a move on the clipboard.
             copy_files_to_clipboard({at(L"foo.")}, 2);
             ComPtr<IDataObject> object;
             ASSERT_EQ(::OleGetClipboard(object.put()), S_OK);
             const auto files = get_files_from_data_object(object.get());
             ASSERT_EQ(files.size(), 1u);
             EXPECT_EQ(files.front().get_path(), at(L"foo.").get_path());
         },
         {}},
    };
    // Each case gets a new fixture, so no case sees another's changes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make_fixture();
        c.run();
        Snapshot expected = before_;
        for (const auto& [path, content] : c.changes) {
            // A value of directory_mark stays as written, any other content is hashed the way
            // snapshot_of stores files, and a value of none removes the entry.
            if (content)
                expected[path] = *content == directory_mark ? directory_mark : content_hash(*content);
            else
                expected.erase(path);
        }
        // Compared with an empty vector, so a failure prints the differing entries by name.
        EXPECT_EQ(differences(expected, snapshot_of(root())), std::vector<std::wstring>{});
        if (c.warning.empty())
            EXPECT_TRUE(warnings_.shown.empty());
        else
            EXPECT_EQ(warnings_.shown, std::vector<std::wstring>{c.warning});
    }
}

// Checks that the shell item made for each tricky name stands for that very entry and not for the
// name the plain form would make of it.
TEST_F(TrickyNamesTest, TheShellsItemsOfTwinsAreTheEntriesThemselves) {
    // The path an item of the files' folder stands for, or the failure's code.
    const auto item_path = [](const AbsolutePath& file) -> std::wstring {
        try {
            const FileObjects objects = files_to_shell_objects({file});
            // Anything but one child item is reported by count, so the mismatch shows in the
            // expected-path comparison.
            if (objects.files.size() != 1)
                return L"items: " + std::to_wstring(objects.files.size());
            // Parent folder and child item are combined into an absolute item, whose file-system
            // path is then asked back.
            ItemIdList absolute(ILCombine(objects.parent.get(), objects.files.front().get()));
            // Zero-filled, so a path call that writes nothing yields an empty string and the
            // comparison fails.
            wchar_t path[MAX_PATH * 2] = {};
            SHGetPathFromIDListW(absolute.get(), path);
            return path;
        } catch (const ShellException& e) {
            // A shell failure becomes text holding its code, so it can be compared like a path.
            return L"ShellException " + std::to_wstring(e.get_code());
        }
    };
    // "foo" and the two twins are checked side by side, so a twin that resolves to its plain
    // namesake shows as a mismatch.
    for (const std::wstring name : {L"foo.", L"bar ", L"foo", L"dir."}) {
        SCOPED_TRACE(to_utf8(name));
        EXPECT_EQ(item_path(at(name)), at(name).get_path());
    }
    // Below such a directory Wine's folder joins plain paths: refused rather than
    // standing for another entry.
    EXPECT_EQ(item_path(at(L"dir.\\inner.txt")), L"ShellException 6");
}


// Names and entries made from Linux that Windows code cannot make, nor fully see: Wine
// lists names holding `" < > |` yet no call by name reaches them, reads bytes that are not
// UTF-8 as U+FFFD (two names, one listed name), shows a link to a directory as a directory
// with the reparse-point attribute, a link to a file as the file, a FIFO as an empty file,
// and leaves dangling links out. So the fixture is made and checked natively, by bytes.
const char* const linux_fixture = R"(import os
def put(name, content):
    with open(name, 'wb') as f:
        f.write(content.encode())
put('plain.txt', 'plain')
for name in ['q\x22uote.txt', 'l<t.txt', 'g>t.txt', 'p|ipe.txt', 'c:olon.txt']:
    put(name, 'named ' + name)
os.mkdir('weird')
put('weird/in<side.txt', 'inside')
put('weird/ok.txt', 'ok')
with open(b'caf\xe9.txt', 'wb') as f:
    f.write(b'e acute')
with open(b'caf\xe8.txt', 'wb') as f:
    f.write(b'e grave')
put('Twin.txt', 'upper')
put('twin.txt', 'lower')
os.mkdir('victim')
put('victim/v.txt', 'victim')
os.makedirs('tree/sub')
put('tree/own.txt', 'own')
os.symlink('..', 'tree/sub/link_to_parent')
os.symlink('../plain.txt', 'tree/link_file')
os.symlink('nowhere', 'tree/dangling')
os.symlink('../victim', 'tree/link_dir')
os.mkfifo('tree/fifo')
os.mkdir('fifos')
put('fifos/a.txt', 'a')
os.mkfifo('fifos/fifo')
os.mkdir('out')
)";

// Every entry below a directory, by its bytes (not UTF-8 as \xNN), and "dir", "fifo",
// "link -> target" or "file:" and the content. Starting a Linux program from Wine takes
// seconds: one stays and answers each request file ("request-N") with "reply-N", the
// snapshot of the directory "root" names, until "request-stop" or ten idle minutes.
const char* const linux_snapshots = R"(import os, stat, time
def text(b):
    return b.decode('utf-8', 'backslashreplace')
def snapshot(root):
    lines = []
    for directory, directories, files in os.walk(root):
        for name in sorted(directories + files):
            path = os.path.join(directory, name)
            mode = os.lstat(path).st_mode
            if stat.S_ISLNK(mode):
                value = 'link -> ' + text(os.readlink(path))
            elif stat.S_ISDIR(mode):
                value = 'dir'
            elif stat.S_ISFIFO(mode):
                value = 'fifo'
            else:
                with open(path, 'rb') as f:
                    value = 'file:' + text(f.read())
            lines.append(text(os.path.relpath(path, root)) + '\t' + value + '\n')
    return ''.join(lines)
idle = time.time()
while time.time() - idle < 600:
    requests = [name for name in os.listdir('.') if name.startswith('request-')]
    if not requests:
        time.sleep(0.01)
        continue
    for name in requests:
        os.remove(name)
        if name == 'request-stop':
            raise SystemExit
        with open('root', 'rb') as f:
            root = f.read()
        with open('reply.tmp', 'w') as f:
            f.write(snapshot(root))
        os.rename('reply.tmp', 'reply-' + name[len('request-'):])
    idle = time.time()
)";

using NativeSnapshot = std::map<std::string, std::string>;

// Fixture made natively by fixture.py and checked through the long-running snapshots.py helper,
// whose files live in tools_ for the whole test.
class LinuxNamesTest : public OleTest {
protected:
    // The helper starts inside a backgrounded subshell, so run_natively returns while it keeps
    // running. The asserts check that the native snapshot sees what Windows cannot: a non-UTF-8
    // byte shown as a backslash escape, links with their targets, and a FIFO.
    void SetUp() override {
        OleTest::SetUp();
        make_exact_file(tools_.text(L"fixture.py"), linux_fixture);
        make_exact_file(tools_.text(L"snapshots.py"), linux_snapshots);
        tools_.run_natively("(python3 snapshots.py > snapshots.log 2>&1 &)");
        make_fixture();
        before_ = snapshot();
        ASSERT_EQ(before_.at("caf\\xe9.txt"), "file:e acute");
        ASSERT_EQ(before_.at("tree/sub/link_to_parent"), "link -> ..");
        ASSERT_EQ(before_.at("tree/dangling"), "link -> nowhere");
        ASSERT_EQ(before_.at("tree/fifo"), "fifo");
    }

    // Runs fixture.py inside a new temporary directory, then rewrites "root" so later requests
    // snapshot this fixture rather than the one before.
    void make_fixture() {
        temp_.reset();
        temp_.emplace();
        temp_->run_natively("python3 '" + testing::unix_path_of(tools_.path(L"fixture.py")) + "'");
        // Read by the snapshot helper only while it answers a request.
        ::DeleteFileW(tools_.text(L"root").c_str());
        make_exact_file(tools_.text(L"root"), testing::unix_path_of(root()));
    }

    // request-stop ends the helper at once; without it the helper would wait out ten idle minutes.
    void TearDown() override {
        make_exact_file(tools_.text(L"request-stop"), "");
        OleTest::TearDown();
    }

    // The counter is static, so request numbers never repeat, even across tests. The helper writes
    // reply.tmp and renames it, so the reply file appears only once it is complete.
    NativeSnapshot snapshot() const {
        static unsigned number = 0;
        const std::wstring n = std::to_wstring(++number);
        make_exact_file(tools_.text(L"request-" + n), "");
        const std::wstring reply = tools_.text(L"reply-" + n);
        // Polls at most 6000 times 10 ms, that is 60 s, for the reply.
        for (int i = 0; i < 6000 && ::GetFileAttributesW(reply.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
            ::Sleep(10);
        const std::string text = testing::read_exactly(reply);
        NativeSnapshot entries;
        // Each line is "path<TAB>value"; a line without a tab is skipped. The text after the last
        // newline is empty, which ends the loop without adding an entry.
        for (std::size_t start = 0; start < text.size();) {
            const std::size_t end = std::min(text.find('\n', start), text.size());
            const std::string line = text.substr(start, end - start);
            const std::size_t tab = line.find('\t');
            if (tab != std::string::npos)
                entries[line.substr(0, tab)] = line.substr(tab + 1);
            start = end + 1;
        }
        return entries;
    }

    const AbsolutePath& root() const { return temp_->path(); }
    // A listed name, as Wine lists it.
    AbsolutePath at(const std::wstring& relative) const {
        AbsolutePath path = root();
        for (std::size_t start = 0; start < relative.size();) {
            const std::size_t end = std::min(relative.find(L'\\', start), relative.size());
            path = path.combine(FileName::entry_name(relative.substr(start, end - start)));
            start = end + 1;
        }
        return path;
    }

    // Outlives every fixture: it holds the scripts and the request, reply and root files the
    // helper reads.
    testing::TempDirectory tools_;
    std::optional<testing::TempDirectory> temp_;
    NativeSnapshot before_;
};

// Same two passes as the other differences, over native byte paths and snapshot values.
std::vector<std::string> differences(const NativeSnapshot& expected, const NativeSnapshot& actual) {
    std::vector<std::string> lines;
    for (const auto& [path, value] : expected) {
        const auto found = actual.find(path);
        if (found == actual.end())
            lines.push_back("missing: " + path);
        else if (found->second != value)
            lines.push_back("changed: " + path + " = " + found->second);
    }
    for (const auto& [path, value] : actual)
        if (!expected.contains(path))
            lines.push_back("new: " + path + " = " + value);
    return lines;
}

// What the operation reported: the failure's kind and files, or nothing.
struct Reported {
    std::optional<FileOperationFailure::Kind> kind;
    std::vector<std::wstring> files;
};

// Cases that succeed must change exactly what they name. Refused ones must change nothing and
// report the case's kind, listing the named entries in any order.
TEST_F(LinuxNamesTest, EachOperationChangesExactlyWhatItNamesOrRefusesNamingWhy) {
    using Kind = FileOperationFailure::Kind;
    // The one name Wine lists for the two native names whose bytes are not UTF-8, with U+FFFD in
    // place of the byte.
    const std::wstring latin1 = L"caf\ufffd.txt";
    const ConfirmedShell confirmed;
    Reported reported;
    PasteReply reply;
    reply.post = [](std::function<void()> call) { call(); };
    // The failure is rethrown to read its kind and files. Each file is kept relative to the root
    // by dropping the root and its separator.
    reply.report = [&](std::exception_ptr failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const FileOperationFailure& e) {
            reported.kind = e.kind();
            for (const AbsolutePath& file : e.files())
                reported.files.push_back(file.get_path().substr(root().get_path().size() + 1));
        } catch (...) {
            // Any failure that is not a FileOperationFailure fails the test, but the case still
            // goes on to its snapshot check.
            ADD_FAILURE() << "another failure";
        }
    };
    // Returns the case's action: names are copied into the lambda, mapped to listed entries,
    // deleted on COM tasks, and the case waits for them to finish.
    const auto remove = [&](std::vector<std::wstring> names, bool to_recycle_bin) {
        return [&, names, to_recycle_bin] {
            std::vector<AbsolutePath> files;
            for (const std::wstring& name : names)
                files.push_back(at(name));
            delete_files_threaded(files, to_recycle_bin, reply);
            ASSERT_TRUE(wait_for_COM_tasks(std::chrono::seconds(60)));
        };
    };
    // An empty into maps to the root itself, which the paste-copy case uses to copy into the
    // source's own directory.
    const auto paste = [&](std::wstring name, std::wstring into, std::uint8_t effect, bool rename) {
        return [&, name, into, effect, rename] {
            paste_files_threaded(at(into), {at(name)}, effect, rename, reply);
            ASSERT_TRUE(wait_for_COM_tasks(std::chrono::seconds(60)));
        };
    };
    struct Case {
        const char* name;
        std::function<void()> run;
        // What changes: native relative path -> new value, or none for removed.
        std::map<std::string, std::optional<std::string>> changes;
        // Kind the failure must report, or none when the operation must succeed.
        std::optional<Kind> refused;
        // Entries the failure must list, relative to the root; compared after sorting both sides.
        std::vector<std::wstring> named;
    };
    // Every refused case lists no changes, so a refusal must leave the whole tree as it was. That
    // includes the tree deletes, which must not remove even the entries holding no links.
    const Case cases[] = {
        {"to the Recycle Bin, a tree holding links", remove({L"tree"}, true), {}, Kind::holds_links,
         {L"tree\\link_dir", L"tree\\sub\\link_to_parent"}},
        {"delete for good, a tree holding links", remove({L"tree"}, false), {}, Kind::holds_links,
         {L"tree\\link_dir", L"tree\\sub\\link_to_parent"}},
        {"delete for good, a link to a directory itself", remove({L"tree\\link_dir"}, false), {},
         Kind::holds_links, {L"tree\\link_dir"}},
        {"to the Recycle Bin, a link to a directory itself", remove({L"tree\\link_dir"}, true), {},
         Kind::holds_links, {L"tree\\link_dir"}},
        {"delete for good, a name holding a double quote", remove({L"q\"uote.txt"}, false), {},
         Kind::unreachable_names, {L"q\"uote.txt"}},
        {"to the Recycle Bin, names holding < > |", remove({L"l<t.txt", L"g>t.txt", L"p|ipe.txt"}, true), {},
         Kind::unreachable_names, {L"l<t.txt", L"g>t.txt", L"p|ipe.txt"}},
        {"delete for good, a directory holding such a name", remove({L"weird"}, false), {},
         Kind::unreachable_names, {L"weird\\in<side.txt"}},
        {"delete for good, a name holding a colon", remove({L"c:olon.txt"}, false), {{"c:olon.txt", {}}}},
        {"delete for good, a name Windows reads as another's", remove({latin1}, false), {}, Kind::twin_names,
         {latin1}},
        {"delete for good, a case twin", remove({L"Twin.txt"}, false), {}, Kind::twin_names, {L"Twin.txt"}},
        {"copy a tree holding links, a FIFO and a dangling link", paste(L"tree", L"out", 1, false), {},
         Kind::copies_links, {L"tree\\link_dir", L"tree\\sub\\link_to_parent"}},
        {"copy a directory holding a FIFO", paste(L"fifos", L"out", 1, false), {}, Kind::unreachable_names,
         {L"fifos\\fifo"}},
        {"copy a directory holding a name with <", paste(L"weird", L"out", 1, false), {},
         Kind::unreachable_names, {L"weird\\in<side.txt"}},
        {"move a name holding |", paste(L"p|ipe.txt", L"out", 2, false), {}, Kind::unreachable_names,
         {L"p|ipe.txt"}},
        {"copy a name Windows reads as another's", paste(latin1, L"out", 1, false), {}, Kind::twin_names,
         {latin1}},
        {"move a name Windows reads as another's", paste(latin1, L"out", 2, false), {}, Kind::twin_names,
         {latin1}},
        {"copy a name holding a colon", paste(L"c:olon.txt", L"out", 1, false),
         {{"out/c:olon.txt", "file:named c:olon.txt"}}},
        {"move a name holding a colon", paste(L"c:olon.txt", L"out", 2, false),
         {{"c:olon.txt", {}}, {"out/c:olon.txt", "file:named c:olon.txt"}}},
        {"paste copy of a name holding a colon into its own directory", paste(L"c:olon.txt", L"", 1, true),
         {{"c:olon - Copy.txt", "file:named c:olon.txt"}}},
        {"rename a name Windows reads as another's",
         [&] { EXPECT_THROW(rename_file_or_throw(at(latin1), at(L"renamed.txt")), FileOperationFailure); }, {}},
        {"rename a name holding >",
         [&] { EXPECT_THROW(rename_file_or_throw(at(L"g>t.txt"), at(L"renamed.txt")), FileOperationFailure); },
         {}},
        {"a name holding a colon on the clipboard comes back",
         [&] {
             copy_files_to_clipboard({at(L"c:olon.txt")}, 1);
             ComPtr<IDataObject> object;
             ASSERT_EQ(::OleGetClipboard(object.put()), S_OK);
             EXPECT_EQ(get_files_from_data_object(object.get()), std::vector<AbsolutePath>{at(L"c:olon.txt")});
         },
         {}},
    };
    // A fixture left as it was serves the next case (making one natively takes seconds).
    bool changed = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (changed)
            make_fixture();
        // Cleared before each run, so a case that reports nothing is not credited with the
        // previous case's failure.
        reported = {};
        c.run();
        NativeSnapshot expected = before_;
        for (const auto& [path, value] : c.changes) {
            if (value)
                expected[path] = *value;
            else
                expected.erase(path);
        }
        const NativeSnapshot after = snapshot();
        changed = after != before_;
        EXPECT_EQ(differences(expected, after), std::vector<std::string>{});
        EXPECT_EQ(reported.kind, c.refused);
        // Sorted on both sides, so the order in which the operation names entries does not matter.
        std::sort(reported.files.begin(), reported.files.end());
        std::vector<std::wstring> named = c.named;
        std::sort(named.begin(), named.end());
        EXPECT_EQ(reported.files, named);
    }
}

// The message of a refusal names the entries and says why.
TEST_F(LinuxNamesTest, ARefusalSaysWhyAndNamesTheEntries) {
    // Builds the message for a case-twin refusal and expects it to say why and to give the entry's
    // full path.
    const UIStrings strings;
    const std::wstring message = failure_message(
        std::make_exception_ptr(FileOperationFailure(FileOperationFailure::Kind::twin_names, {at(L"Twin.txt")})),
        strings);
    EXPECT_NE(message.find(L"differ only in case"), std::wstring::npos) << to_utf8(message);
    EXPECT_NE(message.find(at(L"Twin.txt").get_path()), std::wstring::npos);
}

} // namespace
} // namespace zelk
