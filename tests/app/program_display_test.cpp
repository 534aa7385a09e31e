// Starts the real zelk.exe under the display and reads its window back from this
// process: the tab control's titles and the first list's rows, through memory lent
// to the program (the controls' messages carry pointers into its address space).
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>
#include <vector>

#include "app/main_menu.h"
#include "core/string_helper.h"
#include "filelist/row_model.h"
#include "settings/serializable_settings.h"
#include "settings/settings_xml.h"
#include "tests/settings/temporary_folder.h"

namespace zelk {
namespace {

using namespace std::chrono_literals;

// ZELK_PROGRAM is a UTF-8 path that may use forward slashes; it is widened and given backslashes
// for CreateProcessW.
std::wstring program_file() {
    std::wstring path = from_utf8(ZELK_PROGRAM);
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

// A block of the other process's memory.
class RemoteBuffer {
public:
    // Commits size bytes in the target process; address_ is null if that fails, and the destructor
    // then frees nothing.
    RemoteBuffer(HANDLE process, std::size_t size)
        : process_(process), address_(::VirtualAllocEx(process, nullptr, size, MEM_COMMIT, PAGE_READWRITE)) {}
    ~RemoteBuffer() {
        if (address_)
            ::VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
    }
    // Copying is deleted so each allocation is released by exactly one destructor.
    RemoteBuffer(const RemoteBuffer&) = delete;
    RemoteBuffer& operator=(const RemoteBuffer&) = delete;

    char* address() const { return static_cast<char*>(address_); }
    void write(std::size_t offset, const void* data, std::size_t size) const {
        ::WriteProcessMemory(process_, address() + offset, data, size, nullptr);
    }
    void read(std::size_t offset, void* data, std::size_t size) const {
        ::ReadProcessMemory(process_, address() + offset, data, size, nullptr);
    }
    // Reads a fixed number of characters and cuts at the first NUL; with no NUL, find returns npos
    // and substr keeps the whole text.
    std::wstring read_text(std::size_t offset, std::size_t characters) const {
        std::wstring text(characters, L'\0');
        read(offset, text.data(), characters * sizeof(wchar_t));
        return text.substr(0, text.find(L'\0'));
    }

private:
    HANDLE process_;
    void* address_;
};

// Room for one tab title or row text, in characters, placed after the item structure in a remote
// buffer.
constexpr std::size_t text_capacity = 1024;

HWND find_main_window(DWORD process_id);

// The program, started on paths with its settings in `user`.
struct Program {
    // Filled by CreateProcessW; hProcess stays null if the start failed, which the destructor
    // checks.
    PROCESS_INFORMATION info{};
    HWND main_window = nullptr;

    // Kills the program with code 99 only while it still runs, as when a test stops at a failed
    // assertion before close().
    ~Program() {
        if (info.hProcess) {
            if (::WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT)
                ::TerminateProcess(info.hProcess, 99);
            ::CloseHandle(info.hProcess);
            ::CloseHandle(info.hThread);
        }
    }
    // True once its main window shows.
    bool start(const testing::TemporaryFolder& user, const std::vector<std::wstring>& paths);
    // A zero timeout makes this a pure poll: true while the process has not ended.
    bool running() const { return ::WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT; }
    // Closes the main window; the exit code, 99 when it did not end.
    DWORD close() {
        ::PostMessageW(main_window, WM_CLOSE, 0, 0);
        // Waits up to 30 seconds; a program still running by then gives the same 99 as a kill.
        if (::WaitForSingleObject(info.hProcess, 30000) != WAIT_OBJECT_0)
            return 99;
        DWORD code = 99;
        ::GetExitCodeProcess(info.hProcess, &code);
        return code;
    }
};

// Walks the top-level windows and keeps the first visible one owned by the process and titled
// exactly Zelk; returning FALSE stops EnumWindows at that match.
HWND find_main_window(DWORD process_id) {
    struct Search {
        DWORD process_id;
        HWND found = nullptr;
    } search{process_id};
    ::EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(parameter);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            // A longer title is cut to 15 characters, which still differs from Zelk.
            wchar_t title[16]{};
            ::GetWindowTextW(window, title, 16);
            if (owner == s.process_id && ::IsWindowVisible(window) && std::wstring(title) == L"Zelk") {
                s.found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Returns the first visible child of the class, skipping hidden ones, or nullptr if none shows.
HWND visible_child(HWND parent, const wchar_t* class_name) {
    for (HWND child = ::FindWindowExW(parent, nullptr, class_name, nullptr); child;
         child = ::FindWindowExW(parent, child, class_name, nullptr))
        if (::IsWindowVisible(child))
            return child;
    return nullptr;
}

// The tab control's messages take pointers in the program's address space, so each TCITEMW is
// written into a remote buffer with pszText pointing just past it, and the title is read back from
// there.
std::vector<std::wstring> tab_titles(HANDLE process, HWND tabs) {
    std::vector<std::wstring> titles;
    RemoteBuffer buffer(process, sizeof(TCITEMW) + text_capacity * sizeof(wchar_t));
    const auto count = static_cast<int>(::SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        // This address is in the other process; this process never dereferences it.
        item.pszText = reinterpret_cast<wchar_t*>(buffer.address() + sizeof item);
        item.cchTextMax = static_cast<int>(text_capacity);
        buffer.write(0, &item, sizeof item);
        ::SendMessageW(tabs, TCM_GETITEMW, i, reinterpret_cast<LPARAM>(buffer.address()));
        // Reading up to the first NUL drops the unused rest of the 1024-character area.
        titles.push_back(buffer.read_text(sizeof item, text_capacity));
    }
    return titles;
}

// TCM_GETITEMRECT fills a RECT in the program's memory, so the rectangle is read back from a
// remote buffer; it is in the tab control's client coordinates.
RECT tab_rect(HANDLE process, HWND tabs, int index) {
    RemoteBuffer buffer(process, sizeof(RECT));
    ::SendMessageW(tabs, TCM_GETITEMRECT, index, reinterpret_cast<LPARAM>(buffer.address()));
    RECT rect{};
    buffer.read(0, &rect, sizeof rect);
    return rect;
}

struct Row {
    std::wstring name;
    bool selected;
    // Defaulted equality lets whole lists of rows be compared with == and EXPECT_EQ.
    friend bool operator==(const Row&, const Row&) = default;
};

// Lets gtest print rows readably in failure messages.
void PrintTo(const Row& row, std::ostream* out) {
    *out << to_utf8(row.name) << (row.selected ? " (selected)" : "");
}

// Uses the same remote-buffer method as tab_titles for the first column's text; selection needs no
// buffer, as LVM_GETITEMSTATE returns it directly.
std::vector<Row> list_rows(HANDLE process, HWND list) {
    std::vector<Row> rows;
    RemoteBuffer buffer(process, sizeof(LVITEMW) + text_capacity * sizeof(wchar_t));
    const auto count = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        LVITEMW item{};
        item.iSubItem = 0;
        item.pszText = reinterpret_cast<wchar_t*>(buffer.address() + sizeof item);
        item.cchTextMax = static_cast<int>(text_capacity);
        buffer.write(0, &item, sizeof item);
        ::SendMessageW(list, LVM_GETITEMTEXTW, i, reinterpret_cast<LPARAM>(buffer.address()));
        // The mask asks only for the selected bit, and the & turns the result into a bool.
        const bool selected = ::SendMessageW(list, LVM_GETITEMSTATE, i, LVIS_SELECTED) & LVIS_SELECTED;
        rows.push_back({buffer.read_text(sizeof item, text_capacity), selected});
    }
    return rows;
}

// The program runs on its own: poll its window with a generous limit.
template <typename F>
auto wait_for(F probe, std::chrono::seconds limit = 30s) {
    // Returns the probe's last value whether it succeeded or time ran out, so callers must still
    // check it: a null window, false, or rows that differ.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto value = probe();
        // The probe is taken before the deadline test, so even a late probe is returned rather
        // than dropped.
        if (value || std::chrono::steady_clock::now() > deadline)
            return value;
        // 50 ms between probes keeps polling light while the program works on its own.
        std::this_thread::sleep_for(50ms);
    }
}

// The variables are set in this process and inherited by the child through CreateProcessW's null
// environment; they stay set here afterwards.
bool Program::start(const testing::TemporaryFolder& user, const std::vector<std::wstring>& paths) {
    ::SetEnvironmentVariableW(L"ZELK_USER_SETTINGS_DIR", user.path().c_str());
    ::SetEnvironmentVariableW(L"ZELK_UNATTENDED", L"1");
    // The program path and each argument are quoted so paths with spaces stay single arguments;
    // CreateProcessW needs a writable command line, hence command.data().
    std::wstring command = L"\"" + program_file() + L"\"";
    for (const auto& path : paths)
        command += L" \"" + path + L"\"";
    STARTUPINFOW startup{sizeof startup};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return false;
    // Start counts as done only when the window appears within wait_for's 30 seconds; otherwise
    // the destructor kills the process.
    main_window = wait_for([&] { return find_main_window(info.dwProcessId); });
    return main_window != nullptr;
}

// The command line names a folder and a file: the folder gets its own tab, and the file opens its
// containing folder with that file selected, so the tabs are titled listed and other.
TEST(ProgramOnScreen, OpensTheCommandLinePathsAsTabsAndEndsWithZeroWhenClosed) {
    testing::TemporaryFolder user;
    testing::TemporaryFolder files;
    ::CreateDirectoryW(files.file(L"listed").c_str(), nullptr);
    ::CreateDirectoryW(files.file(L"listed\\alpha").c_str(), nullptr);
    testing::write_file(files.file(L"listed\\beta.txt"), "beta");
    ::CreateDirectoryW(files.file(L"other").c_str(), nullptr);
    testing::write_file(files.file(L"other\\a.txt"), "");
    testing::write_file(files.file(L"other\\chosen.txt"), "");

    Program program;
    ASSERT_TRUE(program.start(user, {files.file(L"listed"), files.file(L"other\\chosen.txt")}));
    const HANDLE process = program.info.hProcess;
    const HWND main_window = program.main_window;
    const HWND tabs = ::FindWindowExW(main_window, nullptr, WC_TABCONTROLW, nullptr);
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tab_titles(process, tabs), (std::vector<std::wstring>{files.file(L"listed"), files.file(L"other")}));
    // The example plug-in's window property shows its init ran inside the program.
    EXPECT_NE(::GetPropW(main_window, L"Zelk.ExamplePlugin"), nullptr) << "the example plug-in ran";

    // The file's tab, opened last, is the selected one, with the file selected.
    const Row parent{parent_directory_row_text, false};
    // A listing starts with the parent and current directory rows, neither selected, before the
    // entries.
    const Row current{current_directory_row_text, false};
    const std::vector<Row> other{parent, current, {L"a.txt", false}, {L"chosen.txt", true}};
    std::vector<Row> rows;
    // The list fills on its own, so rows are polled until they match; the last read is kept for
    // the check that follows.
    wait_for([&] {
        rows = list_rows(process, visible_child(main_window, WC_LISTVIEWW));
        return rows == other;
    });
    EXPECT_EQ(rows, other);

    // A click on the first tab shows the first list.
    const RECT first = tab_rect(process, tabs, 0);
    // The click lands in the middle of the first tab, in the client coordinates mouse messages
    // carry.
    const LPARAM at = MAKELPARAM((first.left + first.right) / 2, (first.top + first.bottom) / 2);
    ::PostMessageW(tabs, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::PostMessageW(tabs, WM_LBUTTONUP, 0, at);
    const std::vector<std::wstring> listed{parent.name, current.name, L"alpha", L"beta.txt"};
    // The first tab's list counts as shown only when the visible list holds its four names;
    // selection is ignored here.
    const HWND first_list = wait_for([&]() -> HWND {
        const HWND list = visible_child(main_window, WC_LISTVIEWW);
        if (!list)
            return nullptr;
        std::vector<std::wstring> names;
        for (const Row& row : list_rows(process, list))
            names.push_back(row.name);
        return names == listed ? list : nullptr;
    });
    EXPECT_NE(first_list, nullptr) << "the first tab's list did not show";

    // A first start stores the program folder's whole settings; closing writes nothing.
    const auto user_files = [&] {
        std::map<std::wstring, std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(user.path())))
            files[entry.path().filename().wstring()] = testing::read_file(entry.path().wstring());
        return files;
    };
    const auto stored = user_files();
    EXPECT_EQ(stored.count(L"Views.xml"), 1u);
    EXPECT_EQ(program.close(), 0u);
    // Exit code 0 after WM_CLOSE, and the settings files byte for byte unchanged.
    EXPECT_EQ(user_files(), stored) << "closing writes nothing";
}

// Two saved views: sizes sorted by size, and none of the optional columns. The View
// menu's commands for them are first_view_command and the one after.
void write_two_views(const testing::TemporaryFolder& user) {
    // The Sizes view sorts on one of its own columns; the Plain view has an empty, rather than
    // unset, column list.
    SerializablePresentationParameters sizes;
    sizes.columns = std::vector<ColumnId>{1000, 2001};
    sizes.sort_column = 2001;
    sizes.name = L"Sizes";
    SerializablePresentationParameters plain;
    plain.columns = std::vector<ColumnId>{};
    plain.name = L"Plain";
    SerializablePresentationParametersList views;
    views.views = std::vector<SerializablePresentationParameters>{sizes, plain};
    testing::write_file(user.file(L"Views.xml"), views_to_xml(views));
}

// Posts the View menu command for the index-th saved view, the same message a menu choice sends.
void choose_view(HWND main_window, std::size_t index) {
    ::PostMessageW(main_window, WM_COMMAND, MAKEWPARAM(MainMenu::first_view_command + index, 0), 0);
}

// Posted messages reach the list's window procedure whether or not it has focus.
void press(HWND list, WORD key) {
    ::PostMessageW(list, WM_KEYDOWN, key, 1);
    ::PostMessageW(list, WM_KEYUP, key, 0xC0000001);
}

// The directory of many entries the fixture made natively; made here from Windows code
// (slowly) when this runs without it.
std::wstring big_listing() {
    // The directory is created if needed and filled up to ZELK_BIG_LISTING_ENTRIES files; existing
    // ones are kept, so a later run adds nothing.
    std::wstring path = from_utf8(ZELK_BIG_LISTING);
    std::replace(path.begin(), path.end(), L'/', L'\\');
    ::CreateDirectoryW(path.c_str(), nullptr);
    ::CreateDirectoryW((path + L"\\big").c_str(), nullptr);
    if (!testing::exists(path + L"\\a.txt"))
        testing::write_file(path + L"\\a.txt", "");
    for (int i = 1; i <= ZELK_BIG_LISTING_ENTRIES; ++i) {
        wchar_t name[32];
        // Zero-padded five-digit numbers keep names in number order, e.g. file00007.txt before
        // file00010.txt.
        swprintf(name, 32, L"\\big\\file%05d.txt", i);
        // OPEN_ALWAYS creates a missing file and leaves an existing one untouched, so the loop
        // only fills gaps.
        const HANDLE file = ::CreateFileW((path + name).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            ::CloseHandle(file);
    }
    return path;
}

// A view change while a directory of 20,000 entries is still being listed, then Backspace
// before the view has reached the rows: the parent is listed for the new view.
TEST(ProgramOnScreen, AViewChangeAndBackspaceDuringALongListingShowTheParent) {
    const std::wstring listing = big_listing();
    // Each case chooses one view, the second then the first, with a fresh settings folder and
    // program run.
    for (const std::size_t view : {1u, 0u}) {
        SCOPED_TRACE(view);
        testing::TemporaryFolder user;
        write_two_views(user);
        Program program;
        ASSERT_TRUE(program.start(user, {listing + L"\\big"}));
        // The view change and key go out as soon as the list shows, while the long listing is
        // still running.
        const HWND list = wait_for([&] { return visible_child(program.main_window, WC_LISTVIEWW); });
        ASSERT_NE(list, nullptr);
        choose_view(program.main_window, view);
        press(list, VK_BACK);

        // After Backspace the parent lists its rows with big, the folder just left, selected.
        const std::vector<Row> parent{{parent_directory_row_text, false},
                                      {current_directory_row_text, false},
                                      {L"big", true},
                                      {L"a.txt", false}};
        std::vector<Row> rows;
        wait_for([&] {
            rows = list_rows(program.info.hProcess, visible_child(program.main_window, WC_LISTVIEWW));
            // Polling also stops if the program ends, so a crash fails at once instead of after
            // 120 seconds.
            return rows == parent || !program.running();
        }, 120s);
        ASSERT_TRUE(program.running()) << "the program ended";
        EXPECT_EQ(rows, parent);
        EXPECT_EQ(program.close(), 0u);
    }
}

// The shown directory is deleted by another program; a view change then fails, and
// Backspace lists the parent.
TEST(ProgramOnScreen, AViewChangeOfADeletedDirectoryThenBackspaceShowTheParent) {
    for (const std::size_t view : {1u, 0u}) {
        SCOPED_TRACE(view);
        testing::TemporaryFolder user;
        testing::TemporaryFolder files;
        write_two_views(user);
        ::CreateDirectoryW(files.file(L"shown").c_str(), nullptr);
        testing::write_file(files.file(L"shown\\inside.txt"), "inside");
        testing::write_file(files.file(L"other.txt"), "other");
        Program program;
        ASSERT_TRUE(program.start(user, {files.file(L"shown")}));
        // Waits for three rows, parent, current and inside.txt, so the listing is complete before
        // the deletion.
        const HWND list = wait_for([&]() -> HWND {
            const HWND found = visible_child(program.main_window, WC_LISTVIEWW);
            return found && list_rows(program.info.hProcess, found).size() == 3 ? found : nullptr;
        });
        ASSERT_NE(list, nullptr);
        // Each case changes the view: the list opens with the first one.
        if (view == 0)
            choose_view(program.main_window, 1);

        // The file goes first because RemoveDirectoryW only removes empty directories.
        ASSERT_TRUE(::DeleteFileW(files.file(L"shown\\inside.txt").c_str()));
        ASSERT_TRUE(::RemoveDirectoryW(files.file(L"shown").c_str()));
        choose_view(program.main_window, view);
        press(list, VK_BACK);

        // The parent holds only other.txt besides its two fixed rows, as shown no longer exists.
        const std::vector<std::wstring> parent{parent_directory_row_text, current_directory_row_text, L"other.txt"};
        std::vector<std::wstring> names;
        wait_for([&] {
            // Cleared on each probe so only the latest listing is compared.
            names.clear();
            for (const Row& row : list_rows(program.info.hProcess, visible_child(program.main_window, WC_LISTVIEWW)))
                names.push_back(row.name);
            return names == parent || !program.running();
        });
        ASSERT_TRUE(program.running()) << "the program ended";
        EXPECT_EQ(names, parent);
        EXPECT_EQ(program.close(), 0u);
    }
}

} // namespace
} // namespace zelk
