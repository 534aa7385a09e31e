/*
 * Tests the list of file types offered for creation and each type's create action. The list is
 * built from a private registry classes root and template folder lookups supplied through
 * NewFileSources. It also tests how "Command" values are started through create_via_external_app
 * and external_command. PrivateClassesRoot gives each fixture a fresh root that it deletes
 * afterwards. CreateNewFileTest's types() turns that root and the current `folders` into the
 * offered list, so a test writes its registry values and folders before calling types().
 * CommandTest moves the working directory into its own folder, where the marker program leaves its
 * output.
 */
#include "shell/create_new_file.h"

#include <algorithm>
#include <atomic>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/system_error.h"
#include "core/string_helper.h"
#include "tests/shell/launch_test_support.h"
#include "tests/shell/shell_test_support.h"

namespace zelk {
namespace {

using ::testing::ElementsAre;
using testing::read_file;
using testing::TempDirectory;

// A classes root of the test's own under HKEY_CURRENT_USER, deleted afterwards: a
// fresh prefix has almost no "ShellNew" entries, and the real root is not ours.
class PrivateClassesRoot {
public:
    PrivateClassesRoot() {
        // Shared by every instance in the process, so together with the process id each fixture's
        // key name differs within one run and across processes running at the same time.
        static std::atomic<int> counter{0};
        name_ = L"Software\\ZelkTests\\Classes-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                std::to_wstring(counter++);
        EXPECT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, name_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                    &root_, nullptr),
                  ERROR_SUCCESS);
    }
    // The handle is closed before the tree is deleted, and RegDeleteTreeW removes the key together
    // with every subkey and value the test wrote.
    ~PrivateClassesRoot() {
        ::RegCloseKey(root_);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, name_.c_str());
    }
    HKEY get() const { return root_; }

    // Creates the key (and its parents) and sets one value in it; `name` null sets the default.
    void set(const std::wstring& key, const wchar_t* name, DWORD type, const void* data, DWORD size) const {
        HKEY opened = nullptr;
        ASSERT_EQ(::RegCreateKeyExW(root_, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr),
                  ERROR_SUCCESS);
        // With REG_NONE and size 0 only the key is created; make_key relies on this to make a key
        // with no values.
        if (type != REG_NONE || size != 0) {
            EXPECT_EQ(::RegSetValueExW(opened, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
        }
        ::RegCloseKey(opened);
    }
    // The size counts the terminating null: "abc" gives (3 + 1) × 2 = 8 bytes.
    void set_string(const std::wstring& key, const wchar_t* name, const std::wstring& text) const {
        set(key, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    void set_binary(const std::wstring& key, const wchar_t* name, const std::vector<std::uint8_t>& bytes) const {
        set(key, name, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
    }
    void set_dword(const std::wstring& key, const wchar_t* name, DWORD value) const {
        set(key, name, REG_DWORD, &value, sizeof value);
    }
    void make_key(const std::wstring& key) const { set(key, nullptr, REG_NONE, nullptr, 0); }

private:
    std::wstring name_;
    HKEY root_ = nullptr;
};

class CreateNewFileTest : public testing::ComTest {
protected:
    // Builds the list from this fixture's root and a copy of `folders` taken at this call, so a
    // test that changes `folders` must call types() again.
    std::vector<FileTypeCreateInfo> types() {
        NewFileSources sources;
        sources.classes_root = classes.get();
        sources.template_folders = folders;
        return get_new_file_types(sources);
    }

    static std::vector<std::wstring> extensions(const std::vector<FileTypeCreateInfo>& types) {
        std::vector<std::wstring> result;
        for (const auto& type : types)
            result.push_back(type.extension);
        return result;
    }

    static const FileTypeCreateInfo& type_of(const std::vector<FileTypeCreateInfo>& types,
                                             const std::wstring& extension) {
        // Throws rather than asserting so that it can return a reference; the exception fails the
        // calling test.
        const auto found = std::find_if(types.begin(), types.end(),
                                        [&](const FileTypeCreateInfo& type) { return type.extension == extension; });
        if (found == types.end())
            throw std::runtime_error("type not offered");
        return *found;
    }

    // The Windows error code of a create, or 0 when it succeeded.
    static unsigned long create_error(const FileTypeCreateInfo& type, const AbsolutePath& path) {
        // Only SystemError is turned into a code; any other exception propagates and fails the
        // test.
        try {
            type.create(path);
            return 0;
        } catch (const SystemError& error) {
            return error.error_code();
        }
    }

    PrivateClassesRoot classes;
    TempDirectory temp;
    // Each lookup yields a folder to search for templates, or nothing; the fixture starts with
    // none.
    std::vector<NewFileSources::FolderLookup> folders;
};

TEST_F(CreateNewFileTest, OffersOnlyExtensionsWithAUsableShellNewKeyInListingOrder) {
    classes.set_string(L".", L"NullFile", L"");                   // the dot alone
    classes.set_string(L"txtfile\\ShellNew", L"NullFile", L"");   // a program identifier
    classes.set_string(L".a\\ShellNew", L"NullFile", L"");        // NullFile wins over Data
    classes.set_binary(L".a\\ShellNew", L"Data", {1, 2, 3});
    classes.set_string(L".b", nullptr, L"bfile");                 // under the program identifier first
    classes.set_binary(L".b\\bfile\\ShellNew", L"Data", {0, 0xFF, 7});
    classes.set_string(L".b\\ShellNew", L"NullFile", L"");
    classes.set_string(L".c", nullptr, L"nosuchid");              // falls back to the direct key
    classes.set_string(L".c\\ShellNew", L"Data", L"abc");
    classes.set_string(L".d\\ShellNew", L"FileName", L"C:\\templates\\t.txt"); // not a bare name
    classes.set_string(L".e\\ShellNew", L"FileName", L"C:\\templates\\t.txt");
    classes.set_string(L".e\\ShellNew", L"Command", L"notepad.exe %1");       // so it falls to Command
    classes.make_key(L".f");                                                    // no ShellNew at all
    classes.set_dword(L".g\\ShellNew", L"Data", 7);                            // neither binary nor text
    classes.set_string(L".h\\ShellNew", L"Command", L"");                      // an empty command
    classes.set_string(L".i\\ShellNew", L"FileName", L"missing.tpl");          // offered without its template

    const auto offered = types();
    // ElementsAre checks the order as well as the members. The dot alone and the program
    // identifier are left out, as are .d, .f, .g and .h, none of which has a value usable for
    // creation. .i is offered although its template cannot be found.
    EXPECT_THAT(extensions(offered), ElementsAre(L".a", L".b", L".c", L".e", L".i"));
    for (const auto& type : offered) {
        SCOPED_TRACE(type.extension);
        // Every offered type carries a 32-pixel-wide icon and a callable create action.
        ASSERT_TRUE(type.icon);
        EXPECT_EQ(type.icon->GetWidth(), 32u);
        EXPECT_TRUE(type.create);
    }

    struct Case {
        const wchar_t* extension;
        std::string content;
    };
    // Expected contents: .a's NullFile gives an empty file despite its Data. .b's three bytes come
    // from bfile's ShellNew key, not from its own NullFile. .c's text Data is written as its three
    // characters.
    const Case cases[] = {{L".a", ""}, {L".b", std::string("\0\xFF\x07", 3)}, {L".c", "abc"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        const AbsolutePath path = temp.path(std::wstring(L"new") + c.extension);
        type_of(offered, c.extension).create(path);
        EXPECT_EQ(read_file(path), c.content);
    }
    // No template folder is set, so creating .i fails with ERROR_FILE_NOT_FOUND and leaves no file
    // of that name behind.
    EXPECT_EQ(create_error(type_of(offered, L".i"), temp.path(L"new.i")), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(::GetFileAttributesW(temp.text(L"new.i").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(CreateNewFileTest, AnExistingNameFailsWith80AndKeepsItsContent) {
    const auto templates = temp.make_directory(L"templates");
    temp.make_file(L"templates\\t.tpl", "template");
    folders = {[&] { return std::optional(templates.get_path()); }};
    classes.set_string(L".n\\ShellNew", L"NullFile", L"");
    classes.set_binary(L".d\\ShellNew", L"Data", {1, 2, 3});
    classes.set_string(L".t\\ShellNew", L"FileName", L"t.tpl");
    const auto offered = types();
    // One type each for a NullFile, a Data and a FileName value, so every way of creating meets
    // the taken name.
    ASSERT_EQ(offered.size(), 3u);
    for (const auto& type : offered) {
        SCOPED_TRACE(type.extension);
        // The name exists beforehand; create must fail with ERROR_FILE_EXISTS (80) and leave
        // "mine" in place.
        const auto path = temp.make_file(L"taken" + type.extension, "mine");
        EXPECT_EQ(create_error(type, path), ERROR_FILE_EXISTS);
        EXPECT_EQ(read_file(path), "mine");
    }
}

// The prefix the project's scripts make holds what a Windows installation offers at
// least: an empty text document and an empty compressed folder.
TEST_F(CreateNewFileTest, ThePrefixOffersATextDocumentAndACompressedFolder) {
    const auto offered = get_new_file_types();
    const AbsolutePath text = temp.path(L"new.txt");
    const AbsolutePath zip = temp.path(L"new.zip");
    ASSERT_EQ(create_error(type_of(offered, L".txt"), text), 0u);
    ASSERT_EQ(create_error(type_of(offered, L".zip"), zip), 0u);
    EXPECT_EQ(read_file(text), "");
    // The compressed folder must hold exactly 22 bytes: the four shown followed by 18 zero bytes.
    EXPECT_EQ(read_file(zip), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
}

TEST_F(CreateNewFileTest, ATemplateIsCopiedFromTheFirstFolderThatHasIt) {
    const auto user = temp.make_directory(L"user");
    const auto common = temp.make_directory(L"common");
    temp.make_directory(L"windows");
    const auto shellnew = temp.make_directory(L"windows\\ShellNew");
    folders = {[&] { return std::optional(user.get_path()); }, [&] { return std::optional(common.get_path()); },
               [&] { return std::optional(shellnew.get_path()); }};
    // A bare template name, searched for in the folders in the order they are listed.
    classes.set_string(L".t\\ShellNew", L"FileName", L"t.tpl");
    const auto offered = types();
    ASSERT_EQ(offered.size(), 1u);

    struct Case {
        const char* name;
        std::vector<std::wstring> holders;
        std::string expected;
    };
    const Case cases[] = {
        {"the user's folder first", {L"user", L"common", L"windows\\ShellNew"}, "user"},
        {"then the common folder", {L"common", L"windows\\ShellNew"}, "common"},
        {"then the Windows folder's ShellNew", {L"windows\\ShellNew"}, "windows\\ShellNew"},
    };
    // Numbers the new files so that no case meets a name an earlier case created, which would fail
    // with ERROR_FILE_EXISTS.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears all three folders first so that only this case's holders have the template. Each
        // holder writes its own relative name as content, which shows which copy was taken.
        for (const auto& folder : {L"user", L"common", L"windows\\ShellNew"})
            ::DeleteFileW(temp.text(std::wstring(folder) + L"\\t.tpl").c_str());
        for (const auto& holder : c.holders)
            temp.make_file(holder + L"\\t.tpl", to_utf8(holder));
        const auto path = temp.path(L"new" + std::to_wstring(n++) + L".t");
        offered.front().create(path);
        EXPECT_EQ(read_file(path), c.expected);
    }

    // Folders that are missing, not absolute paths, or hold a directory of that name count as misses.
    folders = {[] { return std::optional<std::wstring>(); }, [] { return std::optional<std::wstring>(L"relative"); },
               [&] { return std::optional(temp.path().get_path()); }};
    // The third lookup, the temp folder itself, holds a directory named t.tpl rather than a file.
    // The first lookup yields nothing and the second a relative path.
    temp.make_directory(L"t.tpl");
    // types() is called again to pick up the new lookups; all three count as misses, so create
    // reports ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(create_error(types().front(), temp.path(L"none.t")), ERROR_FILE_NOT_FOUND);
}

// Starts the marker program (which writes its arguments to "marker.txt" in its working
// directory) from a "Command" value, with the test's working directory set to `work`.
class CommandTest : public CreateNewFileTest {
protected:
    CommandTest() {
        // temp is a base-class member, so it already exists when work is made inside it here.
        work = temp.make_directory(L"work");
        // The previous directory is kept so that the destructor can restore it for later tests in
        // the process.
        wchar_t previous[MAX_PATH] = {};
        ::GetCurrentDirectoryW(MAX_PATH, previous);
        previous_directory_ = previous;
        ::SetCurrentDirectoryW(work.get_path().c_str());
    }
    ~CommandTest() override { ::SetCurrentDirectoryW(previous_directory_.c_str()); }

    AbsolutePath copy_marker(const std::wstring& relative) {
        const auto path = temp.path(relative);
        EXPECT_TRUE(::CopyFileW(testing::marker_program().get_path().c_str(), path.get_path().c_str(), FALSE));
        return path;
    }

    // Holds temp.path() until the constructor replaces it with the work folder.
    AbsolutePath work = temp.path();

private:
    std::wstring previous_directory_;
};

TEST_F(CommandTest, BlanksInTheProgramPathAndInTheNewNameStayWhole) {
    temp.make_directory(L"Program Files");
    const auto program = copy_marker(L"Program Files\\marker.exe");
    // The unquoted value's first word names this one: it must not be started.
    copy_marker(L"Program.exe");
    // A name with a blank. Because create_via_external_app is called with false here, each case
    // also checks that this path is never created.
    const auto path = temp.path(L"new file.x");
    struct Case {
        const char* name;
        std::wstring command;
        std::string arguments;
    };
    // Every case expects the new name to arrive as one quoted argument.
    const std::string quoted_path = "\"" + to_utf8(path.get_path()) + "\"";
    // A bare %1 gets quoted, and a %1 already quoted in the value is not quoted twice. %2!d!
    // becomes 1, and %L stands for the path like %1. The program path with its blank, quoted or
    // not, must start marker.exe rather than Program.exe, whose arguments would differ.
    const Case cases[] = {
        {"nothing quoted", program.get_path() + L" %1", quoted_path},
        {"the path quoted in the value", program.get_path() + L" \"%1\" /n:%2!d!", quoted_path + " /n:1"},
        {"the program quoted, %L", quote(program.get_path()) + L" -o %L", "-o " + quoted_path},
    };
    for (const Case& c : cases) {
        // The marker.txt left by the previous case is deleted first, so the wait reads only this
        // case's arguments.
        SCOPED_TRACE(c.name);
        ::DeleteFileW(work.combine(FileName(L"marker.txt")).get_path().c_str());
        create_via_external_app(path, c.command, false);
        EXPECT_EQ(testing::wait_for_marker(work), c.arguments);
        EXPECT_EQ(::GetFileAttributesW(path.get_path().c_str()), INVALID_FILE_ATTRIBUTES);
    }
}

TEST_F(CommandTest, TheLinkWizardMarkerInAnyCaseCreatesTheFileFirst) {
    const auto program = copy_marker(L"marker.exe");
    // Although the wizard argument is written in capitals, create still writes the empty file
    // before the program starts.
    classes.set_string(L".lnk\\ShellNew", L"Command", program.get_path() + L" APPWIZ.cpl,NewLinkHere %1");
    const auto offered = types();
    ASSERT_EQ(offered.size(), 1u);
    const auto path = temp.path(L"new link.lnk");
    offered.front().create(path);
    EXPECT_EQ(read_file(path), "");
    EXPECT_EQ(testing::wait_for_marker(work), "APPWIZ.cpl,NewLinkHere \"" + to_utf8(path.get_path()) + "\"");
}

TEST_F(CommandTest, AFailedStartRemovesTheFileItCreatedSoARetryFailsTheSameWay) {
    // missing.exe does not exist, so every start fails.
    const std::wstring command = temp.text(L"missing.exe") + L" appwiz.cpl,newlinkhere %1";
    const auto path = temp.path(L"new.lnk");
    // The second attempt would fail with ERROR_FILE_EXISTS if the first had left its file behind,
    // so two attempts check that the file was removed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        try {
            create_via_external_app(path, command, true);
            ADD_FAILURE() << "started";
        } catch (const SystemError& error) {
            // Whatever the start error is, it must not be the taken-name error.
            EXPECT_NE(error.error_code(), static_cast<unsigned long>(ERROR_FILE_EXISTS));
        }
        EXPECT_EQ(::GetFileAttributesW(path.get_path().c_str()), INVALID_FILE_ATTRIBUTES);
    }
    // A file that was there before is not the command's to remove.
    temp.make_file(L"new.lnk", "mine");
    try {
        create_via_external_app(path, command, true);
        ADD_FAILURE() << "started";
    } catch (const SystemError& error) {
        EXPECT_EQ(error.error_code(), static_cast<unsigned long>(ERROR_FILE_EXISTS));
    }
    EXPECT_EQ(read_file(path), "mine");
}

TEST_F(CommandTest, TheProgramIsFoundOnTheSearchPathWhenTheValueNamesNoFile) {
    // cmd names no existing file, so it is looked up on the search path. application then holds
    // what was found, and the first word is quoted in the command line.
    const auto command = external_command(L"cmd /c echo %1", L"C:\\a b.txt");
    EXPECT_FALSE(command.application.empty());
    EXPECT_EQ(command.command_line, L"\"cmd\" /c echo \"C:\\a b.txt\"");
    // A program not on the path leaves application empty and its first word unquoted, while %1
    // still becomes the quoted path.
    const auto missing = external_command(L"no-such-program-here %1", L"C:\\a b.txt");
    EXPECT_TRUE(missing.application.empty());
    EXPECT_EQ(missing.command_line, L"no-such-program-here \"C:\\a b.txt\"");
}

} // namespace
} // namespace zelk
