// The real list on screen: the list control, its directory manager and row model
// over a temporary directory, driven as the tab page drives it.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/string_helper.h"
#include "core/system_error.h"
#include "core/ui_strings.h"
#include "filelist/columns_manager.h"
#include "filelist/file_records.h"
#include "filelist_view/directory_manager_adapter.h"
#include "filelist_view/directory_presenter_impl.h"
#include "filelist_view/file_list_tab.h"
#include "filelist_view/list_failure.h"
#include "filesystem/file_helper.h"
#include "filesystem/find_file_data.h"
#include "core/argb_image.h"
#include "filelist/loader_platform_impl.h"
#include "tests/filelist_view/list_view_test_support.h"
#include "toolkit/form.h"
#include "toolkit/message_loop.h"
#include "toolkit/win32_list_view.h"

namespace zelk {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

class RecordingTabHost final : public ITabListHost {
public:
    void waiting_failed(const std::wstring& message) override { failures.push_back(message); }
    void update() override { ++updates; }
    void show_warning_tooltip(const std::wstring& title, const std::wstring& text) override {
        warnings.push_back(title + L": " + text);
    }
    void show_info_tooltip(const std::wstring&, const std::wstring&) override {}
    void create_tab(const ViewPtr&, const PresentationParameters&, const AbsolutePath& path, bool,
                    const std::optional<AbsolutePath>&) override {
        tabs.push_back(path.get_path());
    }
    void key_down(ListCommand command) override { commands.push_back(command); }

    std::vector<std::wstring> failures, warnings, tabs;
    std::vector<ListCommand> commands;
    int updates = 0;
};

struct StormOptions {
    // The storm also writes inside subdirectories; their rows must show the sum of what
    // they hold at the end.
    bool in_subdirectories = false;
    // "keep.txt", which the storm leaves alone, is selected and focused before the storm
    // and must still be at the end.
    bool keeps_selection = false;
    // The storm's bursts after the first wait (up to 60 s each) for "paced N" to be made
    // before burst N, for N below this: a test that must act several times during the storm
    // does not depend on how fast the script runs against the UI thread's ticks.
    int paced_bursts = 0;
};

class FileListWindowTest : public ::testing::Test {
protected:
    FileListWindowTest() : form(L"list", SIZE{600, 400}) { form.show(); }

    std::unique_ptr<FileListTab> open(const AbsolutePath& path,
                                      std::shared_ptr<ILoaderPlatform> loader_platform = nullptr,
                                      const PresentationParameters& values = {}) {
        auto view = std::make_shared<PresentationParameters>(values);
        TabListArguments arguments{view, *view, path, true, false, std::nullopt};
        return std::make_unique<FileListTab>(
            form, RECT{0, 0, 600, 400}, arguments, host, strings,
            ListSettingsSource{[] { return PriorityGroups(); }, [] { return PicturesToIconInfo(); }},
            directory_manager_factory(columns, std::move(loader_platform)), commands.services());
    }

    std::vector<std::wstring> texts(const ui::ListView& list) {
        std::vector<std::wstring> result;
        for (int row = 0; row < list.row_count(); ++row)
            result.push_back(list.row_text(row));
        return result;
    }

    // The row showing `name`, or -1.
    static int row_of(const ui::ListView& list, const std::wstring& name) {
        for (int row = 0; row < list.row_count(); ++row)
            if (list.row_text(row) == name)
                return row;
        return -1;
    }

    static bool pump_until(const std::function<bool()>& done) { return ui::pump_messages_until(done, 10s); }

    void storm_ends_with_the_directory(const std::function<void(FileListTab&, int)>& act, StormOptions options = {});

    UIStrings strings;
    ColumnsManager columns{strings};
    ui::Form form;
    RecordingTabHost host;
    testing::RecordedCommands commands;
    testing::TempDirectory temp;
};

TEST_F(FileListWindowTest, ShowsADirectoryAndHighlightsAFileMadeFromOutside) {
    temp.make_directory(L"sub");
    temp.make_file(L"a.txt");
    auto tab = open(temp.path());
    tab->got_selection();
    auto& list = tab->control();
    ASSERT_TRUE(pump_until([&] { return list.row_count() == 4; }));
    EXPECT_THAT(texts(list), ElementsAre(parent_directory_row_text, current_directory_row_text, L"sub", L"a.txt"));

    temp.make_file(L"b.txt");
    ASSERT_TRUE(pump_until([&] { return row_of(list, L"b.txt") >= 0; }));
    EXPECT_EQ(row_of(list, L"b.txt"), 4);
    EXPECT_EQ(list.row_colour(4), DirectoryPresenterImpl::new_file_colour);
    // Three or four ticks of 400 ms later it has its normal colour again.
    EXPECT_TRUE(pump_until([&] { return list.row_colour(row_of(list, L"b.txt")) != DirectoryPresenterImpl::new_file_colour; }));
    EXPECT_EQ(list.row_colour(row_of(list, L"b.txt")), list.row_colour(row_of(list, L"a.txt")));
    EXPECT_TRUE(host.warnings.empty());
    tab->close();
}

TEST_F(FileListWindowTest, GoingDownAndBackUpPutsTheCursorOnTheDirectoryLeft) {
    const auto sub = temp.make_directory(L"sub");
    temp.make_directory(L"other");
    temp.make_file(L"sub\\inner.txt");
    auto tab = open(temp.path());
    auto& list = tab->control();
    ASSERT_TRUE(pump_until([&] { return list.row_count() == 4; }));

    list.clear_selection();
    list.set_selected(row_of(list, L"sub"), true);
    ASSERT_TRUE(list.on_item_activate);
    list.on_item_activate(row_of(list, L"sub"));
    EXPECT_EQ(tab->get_current_directory(), sub);
    ASSERT_TRUE(pump_until([&] { return row_of(list, L"inner.txt") >= 0; }));

    list.on_key_down(VK_BACK);
    EXPECT_EQ(tab->get_current_directory(), temp.path());
    ASSERT_TRUE(pump_until([&] { return row_of(list, L"other") >= 0; }));
    EXPECT_EQ(list.focused_row(), row_of(list, L"sub"));
    EXPECT_TRUE(host.warnings.empty());
    tab->close();
}

TEST_F(FileListWindowTest, AnEntryRenamedInPlaceEndsAsOneRowUnderItsNewName) {
    temp.make_file(L"old.txt");
    temp.make_file(L"other.txt");
    auto tab = open(temp.path());
    tab->got_selection();
    auto& list = tab->control();
    ASSERT_TRUE(pump_until([&] { return list.row_count() == 4; }));

    list.set_focused(row_of(list, L"old.txt"));
    tab->list().rename_focused_item();
    ASSERT_TRUE(tab->list().is_item_rename_in_progress());
    const auto edit = reinterpret_cast<HWND>(::SendMessageW(list.handle(), LVM_GETEDITCONTROL, 0, 0));
    ASSERT_NE(edit, nullptr);
    ::SetWindowTextW(edit, L"new.txt");
    ::SendMessageW(edit, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_FALSE(tab->list().is_item_rename_in_progress());
    EXPECT_TRUE(std::filesystem::exists(temp.path().get_path() + L"\\new.txt"));
    EXPECT_FALSE(std::filesystem::exists(temp.path().get_path() + L"\\old.txt"));

    // The held-back change batch arrives once the edit has ended.
    EXPECT_TRUE(pump_until([&] {
        return list.row_count() == 4 && row_of(list, L"old.txt") < 0 && row_of(list, L"new.txt") >= 0;
    }));
    EXPECT_TRUE(host.warnings.empty());
    tab->close();
}

// Under Wine a watched directory cannot be deleted, so only the missing one is shown here.
// The real platform, for tests to replace a part of.
class RealPlatform : public ILoaderPlatform {
public:
    IconBitmap directory_icon(unsigned size) override { return real.directory_icon(size); }
    IconBitmap extension_icon(const std::wstring& extension, unsigned size) override {
        return real.extension_icon(extension, size);
    }
    IconBitmap file_icon_with_overlay(const AbsolutePath& path, unsigned size, FileAttributes attributes,
                                      std::optional<int> other_links) override {
        return real.file_icon_with_overlay(path, size, attributes, other_links);
    }
    IconBitmap picture_thumbnail_with_overlay(const AbsolutePath& path, unsigned size) override {
        return real.picture_thumbnail_with_overlay(path, size);
    }
    void forget_converted_icons() override { real.forget_converted_icons(); }
    ProbedEntry probe_open(const AbsolutePath& path) override { return real.probe_open(path); }
    std::vector<FindFileData> list_directory(const AbsolutePath& path) override { return real.list_directory(path); }
    std::int64_t cluster_size(const AbsolutePath& path) override { return real.cluster_size(path); }
    std::uint64_t compressed_file_size(const AbsolutePath& path, std::uint64_t size) override {
        return real.compressed_file_size(path, size);
    }
    std::uint64_t on_disk_file_size(const AbsolutePath& path, std::uint64_t size, std::int64_t cluster) override {
        return real.on_disk_file_size(path, size, cluster);
    }

    LoaderPlatformImpl real;
};

// The real listing and file system, with icons told apart: every entry's default
// icon is grey and its own icon, from the icon thread, red. The icon thread waits
// at the gate until the test opens it.
class TwoColourIcons final : public RealPlatform {
public:
    ~TwoColourIcons() override { open_gate(); ::CloseHandle(gate_); }
    void open_gate() { ::SetEvent(gate_); }

    IconBitmap directory_icon(unsigned size) override { return solid(size, 0xFF808080u); }
    IconBitmap extension_icon(const std::wstring&, unsigned size) override { return solid(size, 0xFF808080u); }
    IconBitmap file_icon_with_overlay(const AbsolutePath&, unsigned size, FileAttributes, std::optional<int>) override {
        ::WaitForSingleObject(gate_, 60000);
        ++icons;
        return solid(size, 0xFFFF0000u);
    }
    IconBitmap picture_thumbnail_with_overlay(const AbsolutePath& path, unsigned size) override {
        return file_icon_with_overlay(path, size, FileAttributes{}, std::nullopt);
    }

    std::atomic<int> icons{0};

private:
    static IconBitmap solid(unsigned size, std::uint32_t colour) {
        return IconBitmap(make_argb_bitmap(ArgbImage(size, size, colour)));
    }
    HANDLE gate_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
};

std::vector<std::wstring> sorted(std::vector<std::wstring> names) {
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(FileListWindowTest, AFewThousandEntriesArriveWithTextsAndIconsAndFollowTheDirectoryDuringTheLoad) {
    constexpr int files = 3000;
    std::vector<std::wstring> names;
    for (int i = 0; i < files; ++i) {
        names.push_back(L"file" + std::to_wstring(1000 + i) + (i % 3 == 0 ? L".txt" : L".dat"));
        temp.make_file(names.back());
    }
    auto platform = std::make_shared<TwoColourIcons>();
    // The program's own first view: the details with the size and time columns.
    auto tab = open(temp.path(), platform, *PresentationParametersList::built_in().get_default());
    tab->got_selection();
    auto& list = tab->control();
    const auto entry_texts = [&] {
        std::vector<std::wstring> texts;
        for (int row = 2; row < list.row_count(); ++row)
            texts.push_back(list.row_text(row));
        return sorted(texts);
    };
    ASSERT_TRUE(pump_until([&] { return list.row_count() == files + 2; }));
    const int default_image = list.row_image(list.row_count() - 1);
    EXPECT_EQ(entry_texts(), sorted(names));
    EXPECT_EQ(::SendMessageW(list.handle(), LVM_GETITEMCOUNT, 0, 0), files + 2);
    EXPECT_EQ(list.subitem_text(2 + files / 2, 1).empty(), false) << "a size column text";

    // The selection stays on its row when a name sorting first arrives above it.
    const int chosen = row_of(list, L"file3990.dat");
    ASSERT_GE(chosen, 2);
    list.clear_selection();
    list.set_selected(chosen, true);
    list.set_focused(chosen);

    // A change batch while the icons load: the list ends equal to the directory.
    names.push_back(L"aaa first.txt");
    temp.make_file(names.back());
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(::DeleteFileW((temp.path().get_path() + L"\\" + names[static_cast<std::size_t>(i * 7)]).c_str()));
        names[static_cast<std::size_t>(i * 7)].clear();
        names.push_back(L"new" + std::to_wstring(i) + L".txt");
        temp.make_file(names.back());
    }
    std::erase(names, std::wstring());
    EXPECT_TRUE(pump_until([&] { return entry_texts() == sorted(names); }));
    EXPECT_EQ(list.row_text(2), L"aaa first.txt");
    ASSERT_EQ(list.selected_rows().size(), 1u);
    EXPECT_EQ(list.row_text(list.selected_rows().front()), L"file3990.dat");
    ASSERT_TRUE(list.focused_row().has_value());
    EXPECT_EQ(list.row_text(*list.focused_row()), L"file3990.dat");

    // Every entry ends with its own icon: one image for all, not the default one.
    platform->open_gate();
    EXPECT_TRUE(pump_until([&] { return platform->icons.load() >= static_cast<int>(names.size()); }));
    EXPECT_TRUE(pump_until([&] {
        for (int row = 2; row < list.row_count(); ++row)
            if (list.row_image(row) == default_image || list.row_image(row) != list.row_image(2))
                return false;
        return true;
    }));
    tab->close();
}

// A click on the Size header (posted mouse messages to the header control) sorts the rows the
// list holds, more than sort at once, on their own thread: by size, the selection and focus kept.
TEST_F(FileListWindowTest, AClickOnAHeaderSortsTheRowsByItsColumnKeepingTheSelection) {
    constexpr int files = 5000;
    std::vector<std::pair<std::size_t, std::wstring>> by_size;
    for (int i = 0; i < files; ++i) {
        const std::wstring name = L"f" + std::to_wstring(10000 + i) + L".dat";
        const std::size_t size = static_cast<std::size_t>((i * 7919) % files) + 1;
        temp.make_file(name, std::string(size, 'x'));
        by_size.emplace_back(size, name);
    }
    std::sort(by_size.begin(), by_size.end());
    auto tab = open(temp.path(), nullptr, *PresentationParametersList::built_in().get_default());
    tab->got_selection();
    auto& list = tab->control();
    ASSERT_TRUE(pump_until([&] { return list.row_count() == files + 2 && !tab->list().is_waiting(); }));
    const int chosen = row_of(list, L"f12345.dat");
    list.clear_selection();
    list.set_selected(chosen, true);
    list.set_focused(chosen);

    const auto header = reinterpret_cast<HWND>(::SendMessageW(list.handle(), LVM_GETHEADER, 0, 0));
    const std::wstring title = columns.get_column(ColumnsManager::Column::size)->get_list_title();
    int column = -1;
    for (int k = 0; k < list.column_count(); ++k) {
        wchar_t text[128] = {};
        HDITEMW item{};
        item.mask = HDI_TEXT;
        item.pszText = text;
        item.cchTextMax = 128;
        ::SendMessageW(header, HDM_GETITEMW, k, reinterpret_cast<LPARAM>(&item));
        if (title == text)
            column = k;
    }
    ASSERT_GE(column, 1);
    RECT bounds{};
    ::SendMessageW(header, HDM_GETITEMRECT, column, reinterpret_cast<LPARAM>(&bounds));
    const LPARAM at = MAKELPARAM((bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2);
    ::PostMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::PostMessageW(header, WM_LBUTTONUP, 0, at);
    const auto entry_texts = [&] {
        std::vector<std::wstring> texts;
        for (int row = 2; row < list.row_count(); ++row)
            texts.push_back(list.row_text(row));
        return texts;
    };
    std::vector<std::wstring> expected;
    for (const auto& [size, name] : by_size)
        expected.push_back(name);
    EXPECT_TRUE(pump_until([&] { return entry_texts() == expected && !tab->list().is_waiting(); }));
    ASSERT_EQ(list.selected_rows().size(), 1u);
    EXPECT_EQ(list.row_text(list.selected_rows().front()), L"f12345.dat");
    ASSERT_TRUE(list.focused_row().has_value());
    EXPECT_EQ(list.row_text(*list.focused_row()), L"f12345.dat");
    EXPECT_EQ(tab->list().get_presentation_parameters().sort_column, ColumnId(2001));
    EXPECT_TRUE(host.warnings.empty());
    tab->close();
}

// Another process deletes all but 10 of 20,000 files while the list shows them. The platform
// loses a few of the events without a word: the list reads the directory again once it is
// quiet, and keeps its selection.
TEST_F(FileListWindowTest, AStormOfDeletionsFromAnotherProcessEndsWithTheRowsOfTheDirectory) {
    temp.run_natively("seq 1 20000 | while read i; do printf %s $i > 'storm file '$i'.dat'; done");
    PresentationParameters values;
    values.columns = {static_cast<ColumnId>(ColumnsManager::Column::size),
                      static_cast<ColumnId>(ColumnsManager::Column::files)};
    auto tab = open(temp.path(), nullptr, values);
    tab->got_selection();
    auto& list = tab->control();
    ASSERT_TRUE(pump_until([&] { return list.row_count() == 20002; }));
    const int chosen = row_of(list, L"storm file 7.dat");
    ASSERT_GE(chosen, 2);
    list.clear_selection();
    list.set_selected(chosen, true);
    list.set_focused(chosen);

    std::atomic<bool> deleted{false};
    std::thread other_process([&] {
        temp.run_natively("find . -name 'storm file *' ! -name 'storm file [1-9].dat' ! -name 'storm file 10.dat' -delete");
        deleted = true;
    });
    const bool ended = pump_until([&] { return deleted.load(); });
    other_process.join();
    ASSERT_TRUE(ended);

    std::vector<std::wstring> kept{L"storm file 10.dat"};
    for (int i = 1; i <= 9; ++i)
        kept.push_back(L"storm file " + std::to_wstring(i) + L".dat");
    const auto entry_texts = [&] {
        std::vector<std::wstring> texts;
        for (int row = 2; row < list.row_count(); ++row)
            texts.push_back(list.row_text(row));
        return sorted(texts);
    };
    // The "." row sums the files' sizes (one byte each, two for "10") and counts them.
    EXPECT_TRUE(pump_until([&] {
        return entry_texts() == sorted(kept) && list.subitem_text(1, 1) == L"11" && list.subitem_text(1, 2) == L"10";
    })) << entry_texts().size() << " rows, \".\" shows " << to_utf8(list.subitem_text(1, 1)) << " bytes in "
        << to_utf8(list.subitem_text(1, 2)) << " files";
    EXPECT_EQ(list.row_text(0), parent_directory_row_text);
    EXPECT_EQ(list.row_text(1), current_directory_row_text);
    ASSERT_EQ(list.selected_rows().size(), 1u);
    EXPECT_EQ(list.row_text(list.selected_rows().front()), L"storm file 7.dat");
    tab->close();
}

// Another process deletes, makes, renames, replaces and rewrites files while the list shows
// them, in bursts; meanwhile `act` is called every few ticks with a growing count. Once the
// directory is quiet the rows are its entries, each with its size. Then, with the list caught
// up (no relisting for a storm to come), a few files are written in place: their rows follow.
void FileListWindowTest::storm_ends_with_the_directory(const std::function<void(FileListTab&, int)>& act,
                                                       StormOptions options) {
    if (options.in_subdirectories)
        temp.make_file(L"subdirectories");
    if (options.keeps_selection)
        temp.make_file(L"keep.txt", "kept");
    temp.make_file(L"paced", std::to_string(options.paced_bursts));
    temp.make_file(L"storm.py", "import os, random\n"
                  "random.seed(11)\n"
                  "alive = []\n"
                  "inner = []\n"
                  "if os.path.exists('subdirectories'):\n"
                  "    for d in range(4):\n"
                  "        os.mkdir('d%d' % d)\n"
                  "        for j in range(10):\n"
                  "            n = 'd%d/i%d.dat' % (d, j); open(n, 'w').write('i' * j); inner.append(n)\n"
                  "    os.mkdir('d0/deeper')\n"
                  "    inner.append('d0/deeper/i.dat'); open(inner[-1], 'w').write('d')\n"
                  "for i in range(3000):\n"
                  "    n = 'f%d.dat' % i\n"
                  "    open(n, 'w').write('x' * (i % 40))\n"
                  "    alive.append(n)\n"
                  "open('ready', 'w').close()\n"
                  "import time\n"
                  "for wait in range(6000):\n"
                  "    if os.path.exists('go'): break\n"
                  "    time.sleep(0.01)\n"
                  "else: raise SystemExit\n"
                  "os.remove('go')\n"
                  "paced = int(open('paced').read())\n"
                  "for burst in range(8):\n"
                  "    for wait in range(6000 if 0 < burst < paced else 0):\n"
                  "        if os.path.exists('paced %d' % burst): break\n"
                  "        time.sleep(0.01)\n"
                  "    for i in range(300):\n"
                  "        k = random.randrange(len(alive))\n"
                  "        os.remove(alive[k]); alive[k] = alive[-1]; alive.pop()\n"
                  "        n = 'g%d_%d.dat' % (burst, i)\n"
                  "        open(n, 'w').write('y' * random.randrange(60)); alive.append(n)\n"
                  "        k = random.randrange(len(alive))\n"
                  "        r = 'r%d_%d_%s' % (burst, i, alive[k]); os.rename(alive[k], r); alive[k] = r\n"
                  "        open(alive[random.randrange(len(alive))], 'a').write('zz')\n"
                  "        k = random.randrange(len(alive))\n"
                  "        open('tmp.part', 'w').write('w' * random.randrange(60))\n"
                  "        os.replace('tmp.part', alive[k])\n"
                  "        a, b = random.sample(range(len(alive)), 2)\n"
                  "        os.replace(alive[a], alive[b]); alive[a] = alive[-1]; alive.pop()\n"
                  "        if inner:\n"
                  "            k = random.randrange(len(inner)); m = random.randrange(3)\n"
                  "            if m == 0: open(inner[k], 'a').write('q' * random.randrange(9))\n"
                  "            elif m == 1:\n"
                  "                n = 'd%d/n%d_%d.dat' % (random.randrange(4), burst, i)\n"
                  "                open(n, 'w').write('n' * random.randrange(30)); inner.append(n)\n"
                  "            elif len(inner) > 1: os.remove(inner[k]); inner[k] = inner[-1]; inner.pop()\n"
                  "    time.sleep(random.random() * 0.3)\n"
                  "    if burst == 3: open('half', 'w').close()\n"
                  "open('stormed', 'w').close()\n"
                  "for wait in range(6000):\n"
                  "    if os.path.exists('write'): break\n"
                  "    time.sleep(0.01)\n"
                  "else: raise SystemExit\n"
                  "for n in alive[:5] + inner[:3]: open(n, 'a').write('zz')\n"
                  "open('done', 'w').close()\n");
    temp.run_natively("(python3 storm.py > storm.log 2>&1 &)");
    ASSERT_TRUE(pump_until([&] { return ::GetFileAttributesW((temp / L"ready").get_path().c_str()) != INVALID_FILE_ATTRIBUTES; }));
    PresentationParameters values;
    values.columns = {static_cast<ColumnId>(ColumnsManager::Column::size),
                      static_cast<ColumnId>(ColumnsManager::Column::modified)};
    auto tab = open(temp.path(), nullptr, values);
    auto& list = tab->control();
    ASSERT_TRUE(pump_until([&] { return list.row_count() >= 3003; }));
    if (options.keeps_selection) {
        ASSERT_TRUE(pump_until([&] { return row_of(list, L"keep.txt") >= 0; }));
        list.clear_selection();
        list.set_selected(row_of(list, L"keep.txt"), true);
        list.set_focused(row_of(list, L"keep.txt"));
    }
    temp.make_file(L"go");

    const auto modified = columns.get_column(ColumnsManager::Column::modified);
    // Each entry as "name size modified"; a subdirectory's size only where the storm writes
    // inside them (then it is the sum of what the subdirectory holds, as its row shows it
    // once its size thread has summed it).
    const auto directory = [&] {
        std::vector<std::wstring> entries;
        const DirectoryContents listing = directory_contents(temp.path());
        for (const FindFileData& entry : listing.entries()) {
            std::uint64_t size = entry.size;
            if (entry.attributes.is_directory()) {
                size = 0;
                std::error_code error;
                for (std::filesystem::recursive_directory_iterator it(temp.path().combine(entry.name).get_path(), error), end;
                     !error && it != end; it.increment(error))
                    if (it->is_regular_file(error))
                        size += it->file_size(error);
            }
            FileParameters parameters;
            parameters.time = listed_file_times(entry);
            const bool with_size = !entry.attributes.is_directory() || options.in_subdirectories;
            entries.push_back(entry.name.get_name() + L" " + (with_size ? std::to_wstring(size) : std::wstring()) + L" " +
                              modified->to_string(parameters));
        }
        return sorted(entries);
    };
    const auto rows = [&] {
        std::vector<std::wstring> entries;
        for (int row = 2; row < list.row_count(); ++row) {
            std::wstring size;
            // The last view change may not have reached the rows yet: no size column then.
            for (wchar_t c : list.subitem_count(row) > 1 ? list.subitem_text(row, 1) : std::wstring())
                if (c >= L'0' && c <= L'9')
                    size += c;
            const std::wstring name = list.row_text(row);
            const DWORD attributes = ::GetFileAttributesW((temp / name).get_path().c_str());
            const bool directory = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
            entries.push_back(name + L" " + (directory && !options.in_subdirectories ? std::wstring() : size) + L" " +
                              (list.subitem_count(row) > 2 ? list.subitem_text(row, 2) : std::wstring()));
        }
        return sorted(entries);
    };
    const auto marked = [&](const wchar_t* mark) {
        return ::GetFileAttributesW((temp / mark).get_path().c_str()) != INVALID_FILE_ATTRIBUTES;
    };
    const auto rows_end_as_the_directory = [&](const char* when) {
        std::vector<std::wstring> expected;
        const bool equal = ui::pump_messages_until([&] {
            expected = directory();
            return rows() == expected;
        }, 30s);
        if (!equal) {
            const auto shown = rows();
            std::vector<std::wstring> missing, stale;
            std::set_difference(expected.begin(), expected.end(), shown.begin(), shown.end(), std::back_inserter(missing));
            std::set_difference(shown.begin(), shown.end(), expected.begin(), expected.end(), std::back_inserter(stale));
            ADD_FAILURE() << when << ": " << missing.size() << " entries missing or with another size, " << stale.size()
                          << " rows stale; first missing: " << (missing.empty() ? "" : to_utf8(missing.front()))
                          << "; first stale: " << (stale.empty() ? "" : to_utf8(stale.front()));
        }
        return equal;
    };
    // The storm ends when its last burst is written: wait for the script, then for the list.
    int acts = 0;
    const bool ended = ui::pump_messages_until([&] {
        if (marked(L"stormed"))
            return true;
        act(*tab, acts++);
        ui::pump_messages_until([] { return false; }, 150ms);
        return false;
    }, 120s);
    ASSERT_TRUE(ended);
    act(*tab, -1);
    if (rows_end_as_the_directory("after the storm")) {
        temp.make_file(L"write");
        ASSERT_TRUE(pump_until([&] { return marked(L"done"); }));
        rows_end_as_the_directory("after the writes in place");
    }
    if (options.keeps_selection) {
        ASSERT_EQ(list.selected_rows().size(), 1u);
        EXPECT_EQ(list.row_text(list.selected_rows().front()), L"keep.txt");
        ASSERT_TRUE(list.focused_row().has_value());
        EXPECT_EQ(list.row_text(*list.focused_row()), L"keep.txt");
    }
    tab->close();
}

TEST_F(FileListWindowTest, AMixedStormFromAnotherProcessEndsWithTheEntriesAndSizesOfTheDirectory) {
    storm_ends_with_the_directory([](FileListTab&, int) {});
}

// The same while the user sorts, changes the view and the icon size: the rows prepared for a
// view on the worker meet the storm's change batches.
TEST_F(FileListWindowTest, AMixedStormEndsWithTheDirectoryWhileTheUserSortsAndChangesViews) {
    storm_ends_with_the_directory([](FileListTab& tab, int count) {
        auto details = *PresentationParametersList::built_in().get_default();
        details.columns = {static_cast<ColumnId>(ColumnsManager::Column::size),
                           static_cast<ColumnId>(ColumnsManager::Column::modified)};
        auto& list = tab.list();
        if (count < 0) {
            list.update_presentation_parameters(details);
            return;
        }
        switch (count % 6) {
        case 0: list.column_click_handler(1); break;
        case 1: list.column_click_handler(0); break;
        case 2: {
            auto icons = details;
            icons.columns.clear();
            icons.icon_size = 48;
            list.update_presentation_parameters(icons);
            break;
        }
        case 3: list.increase_icons_size(); break;
        case 4: {
            auto plain = details;
            plain.columns.clear();
            list.update_presentation_parameters(plain);
            break;
        }
        default: list.update_presentation_parameters(details); break;
        }
    });
}

// The same while the user goes into a quiet subdirectory and back: there the list shows only
// its entries, whatever the storm next door does.
TEST_F(FileListWindowTest, AMixedStormEndsWithTheDirectoryWhileTheUserGoesInAndOut) {
    const auto sub = temp.make_directory(L"quiet");
    temp.make_file(L"quiet\\one.txt");
    temp.make_file(L"quiet\\two.txt");
    int checked = 0;
    storm_ends_with_the_directory([&](FileListTab& tab, int count) {
        auto& list = tab.list();
        auto& control = tab.control();
        if (tab.get_current_directory() == sub) {
            EXPECT_TRUE(pump_until([&] {
                return control.row_count() == 4 && control.row_text(2) == L"one.txt" && control.row_text(3) == L"two.txt";
            })) << control.row_count() << " rows in the quiet directory";
            ++checked;
            list.browse_to_parent();
        } else if (count >= 0) {
            list.change_directory(sub);
        }
    });
    EXPECT_GT(checked, 0);
}

// The same while the tab is left and selected again, and the user switches monitoring off and
// on: the changes collected meanwhile (relistings among them) are applied in one step.
TEST_F(FileListWindowTest, AMixedStormEndsWithTheDirectoryWhileTheTabIsLeftAndMonitoringSwitched) {
    storm_ends_with_the_directory([](FileListTab& tab, int count) {
        auto& list = tab.list();
        if (count < 0) {
            if (!list.get_monitoring())
                list.run_command(ListCommand::monitoring);
            tab.got_selection();
            return;
        }
        switch (count % 8) {
        case 0: tab.lost_selection(); break;
        case 2: tab.got_selection(); break;
        case 3: list.run_command(ListCommand::monitoring); break; // off
        case 4: tab.lost_selection(); break;
        case 5: tab.got_selection(); break; // still off: the user's choice holds
        case 6: list.run_command(ListCommand::monitoring); break; // on
        default: break;
        }
    }, {.keeps_selection = true});
}

// The same while an entry of the user's own is renamed in place (F2) now and then, the edit
// left open a few ticks and then committed or cancelled: what was held back meanwhile comes
// when it ends, and the renamed entry ends as one row under its new name.
TEST_F(FileListWindowTest, AMixedStormEndsWithTheDirectoryWhileAnEntryIsRenamedInPlace) {
    temp.make_file(L"own 0.txt", "own");
    std::wstring own = L"own 0.txt";
    int edits = 0;
    const auto end_edit = [&](FileListTab& tab, bool commit) {
        auto& control = tab.control();
        const auto edit = reinterpret_cast<HWND>(::SendMessageW(control.handle(), LVM_GETEDITCONTROL, 0, 0));
        if (edit == nullptr)
            return;
        const std::wstring renamed = L"own " + std::to_wstring(edits) + L".txt";
        if (commit)
            ::SetWindowTextW(edit, renamed.c_str());
        ::SendMessageW(edit, WM_KEYDOWN, commit ? VK_RETURN : VK_ESCAPE, 0);
        EXPECT_FALSE(tab.list().is_item_rename_in_progress());
        if (commit && std::filesystem::exists((temp / renamed).get_path()))
            own = renamed;
    };
    storm_ends_with_the_directory([&](FileListTab& tab, int count) {
        auto& control = tab.control();
        if (count < 0) {
            if (tab.list().is_item_rename_in_progress())
                end_edit(tab, true);
            return;
        }
        if (tab.list().is_item_rename_in_progress()) {
            if (count % 4 == 3)
                end_edit(tab, edits % 2 == 1);
            return;
        }
        const int row = row_of(control, own);
        if (count % 4 != 0 || row < 0)
            return;
        control.set_focused(row);
        control.on_key_down(VK_F2);
        if (tab.list().is_item_rename_in_progress())
            temp.make_file(L"paced " + std::to_wstring(++edits)); // lets the storm's next burst go
    }, {.paced_bursts = 4});
    // An edit that ended (also one the control dropped when rows changed under it) lets the
    // next one start.
    EXPECT_GT(edits, 2);
}

// The same while the user presses F5 every other tick: each refresh lists the directory while
// the storm's batches and relistings keep coming, and the selection stays.
TEST_F(FileListWindowTest, AMixedStormEndsWithTheDirectoryWhileTheUserRefreshes) {
    storm_ends_with_the_directory([](FileListTab& tab, int count) {
        if (count >= 0 && count % 2 == 0)
            tab.control().on_key_down(VK_F5);
    }, {.keeps_selection = true});
}

// The same with changes below subdirectories followed, switched on as the storm starts and,
// once, off and on again halfway through it (the script marks its half: counting ticks made
// the switch depend on how fast the storm ran), while the storm also writes inside
// subdirectories: their rows end with the sum of what they hold and their times.
TEST_F(FileListWindowTest, AMixedStormInsideSubdirectoriesEndsWithTheirSizesWhenTheyAreTracked) {
    enum class Switch { on_at_start, off_at_half, on_again, done } next = Switch::on_at_start;
    storm_ends_with_the_directory([&](FileListTab& tab, int count) {
        auto& list = tab.list();
        const bool half = ::GetFileAttributesW((temp / L"half").get_path().c_str()) != INVALID_FILE_ATTRIBUTES;
        // After the storm, switches it did not last for are made all the same.
        while (next != Switch::done && (next != Switch::off_at_half || half || count < 0)) {
            list.run_command(ListCommand::monitoring_subdirectories);
            next = static_cast<Switch>(static_cast<int>(next) + 1);
            if (count >= 0)
                break;
        }
        if (count < 0)
            EXPECT_TRUE(list.get_monitoring_subdirectories());
    }, {.in_subdirectories = true, .keeps_selection = true});
}

void send_inputs(std::vector<INPUT> inputs) {
    ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

INPUT key(WORD code, DWORD flags = 0) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = code;
    input.ki.dwFlags = flags;
    return input;
}

bool overlap(const RECT& a, const RECT& b) {
    RECT common{};
    return ::IntersectRect(&common, &a, &b) != FALSE;
}

// Icons of every size are laid out for their size: from the largest but one, Ctrl+Plus
// (through the keyboard) gives 256 pixels, and no two items, icon and label, overlap.
TEST_F(FileListWindowTest, LargerIconsUpTo256PixelsAreLaidOutWithoutOverlapping) {
    for (const wchar_t* name : {L"a.txt", L"b.txt", L"c file with a long name.txt", L"d.txt"})
        temp.make_file(name);
    PresentationParameters icons;
    icons.icon_size = 240;
    auto tab = open(temp.path(), nullptr, icons);
    auto& list = tab->control();
    ASSERT_TRUE(pump_until([&] { return list.row_count() == 6; }));
    ASSERT_EQ(list.view(), ui::ListViewMode::large_icon);

    ::SetForegroundWindow(form.handle());
    const RECT first = list.row_bounds(0);
    POINT point{(first.left + first.right) / 2, (first.top + first.bottom) / 2};
    ::ClientToScreen(list.handle(), &point);
    testing::send_mouse(point, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
    ASSERT_TRUE(pump_until([&] { return ::GetFocus() == list.handle(); }));
    send_inputs({key(VK_CONTROL), key(VK_ADD), key(VK_ADD, KEYEVENTF_KEYUP), key(VK_CONTROL, KEYEVENTF_KEYUP)});
    ASSERT_TRUE(pump_until([&] {
        return list.image_list(ui::ImageListKind::large).image_size() == 256 && list.row_count() == 6;
    }));
    const auto bounds = [&](int row, int part) {
        RECT rect{};
        rect.left = part;
        ::SendMessageW(list.handle(), LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&rect));
        return rect;
    };
    for (int row = 0; row < list.row_count(); ++row) {
        SCOPED_TRACE(list.row_text(row));
        const RECT icon = bounds(row, LVIR_ICON);
        EXPECT_GE(icon.right - icon.left, 256);
        EXPECT_GE(icon.bottom - icon.top, 256);
        for (int other = row + 1; other < list.row_count(); ++other)
            EXPECT_FALSE(overlap(bounds(row, LVIR_BOUNDS), bounds(other, LVIR_BOUNDS))) << list.row_text(other);
    }
    tab->close();
}

// The real platform, counting the entries' icons it has given at each size: the icon
// thread converts them one by one after the listing is in.
class CountedIcons final : public RealPlatform {
public:
    IconBitmap file_icon_with_overlay(const AbsolutePath& path, unsigned size, FileAttributes attributes,
                                      std::optional<int> other_links) override {
        // Counted when given or failed: a failed one keeps its default icon.
        struct Count {
            std::atomic<int>& given;
            ~Count() { ++given; }
        } count{size == 16 ? small_icons : size == 48 ? large_icons : other_icons};
        return real.file_icon_with_overlay(path, size, attributes, other_links);
    }

    std::atomic<int> small_icons{0}, large_icons{0}, other_icons{0};
};

// The icons the shell gave are converted once per icon index and size and kept for the
// list: a view of another icon size keeps only those of its size, and a closed list
// leaves none behind, also in a platform other lists share.
TEST_F(FileListWindowTest, AClosedListLeavesNoConvertedIconsBehind) {
    for (const wchar_t* name : {L"a.txt", L"b.txt", L"c.bat", L"d.ini"})
        temp.make_file(name);
    temp.make_directory(L"e");
    constexpr int entries = 5;
    auto platform = std::make_shared<CountedIcons>();
    auto tab = open(temp.path(), platform);
    // Every entry's icon given, not only the first: the sum is then the whole set.
    ASSERT_TRUE(pump_until([&] { return platform->small_icons.load() >= entries && !tab->is_waiting(); }))
        << platform->small_icons.load() << " icons at 16 pixels";
    const std::size_t small = platform->real.converted_icon_bytes();
    ASSERT_GT(small, 0u);

    PresentationParameters large;
    large.icon_size = 48;
    tab->list().update_presentation_parameters(large);
    ASSERT_TRUE(pump_until([&] { return !tab->is_waiting() && platform->large_icons.load() >= entries; }))
        << platform->large_icons.load() << " icons at 48 pixels";
    // 48 pixels take nine times the bytes of 16: had the small ones stayed, the sum
    // would not be a whole multiple.
    EXPECT_TRUE(pump_until([&] { return platform->real.converted_icon_bytes() == 9 * small; }))
        << platform->real.converted_icon_bytes() << " bytes, " << small << " at 16 pixels";

    tab->close();
    tab.reset();
    EXPECT_EQ(platform->real.converted_icon_bytes(), 0u);
}

TEST_F(FileListWindowTest, AMissingDirectoryFailsTheListWithTheSystemMessage) {
    try {
        open(temp.path().combine(FileName(L"missing")));
        FAIL() << "no failure";
    } catch (const ApplicationFailure& failure) {
        EXPECT_EQ(failure.message(), system_error_text(ERROR_FILE_NOT_FOUND));
    }
}

} // namespace
} // namespace zelk
