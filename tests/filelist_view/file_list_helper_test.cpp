/*
 * Tests for create_tabs, run_file and transfer_files_to_directory. CreateTabsTest hands
 * create_tabs a creator that records each tab it is asked to open and throws for the `refused`
 * path, and an error handler that records the path and error code. FileCommandsTest drives the
 * commands through RecordedCommands, whose log shows each dialog and shell call in order and whose
 * fields give the dialogs' answers. ContractRecorder counts the broken preconditions, so a test
 * can check that a bad call stops before any side effect.
 */
#include "filelist_view/file_list_helper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/system_error.h"
#include "core/ui_strings.h"
#include "tests/filelist_view/list_view_test_support.h"
#include "tests/support/contract_recorder.h"

namespace zelk {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One tab the creator was asked to open: its directory and the file to select in it. The defaulted
// equality lets ElementsAre compare whole records.
struct Opened {
    std::wstring path;
    std::optional<std::wstring> file;
    bool operator==(const Opened&) const = default;
};

class CreateTabsTest : public ::testing::Test {
protected:
    TabCreator creator() {
        return [this](const AbsolutePath& path, const std::optional<AbsolutePath>& file) {
            // Throwing here, and not in create_tabs, shows that a failing creator goes to the
            // error handler with its own code while later paths still open.
            if (path == refused)
                throw_system_error(5);
            opened.push_back({path.get_path(), file ? std::optional(file->get_path()) : std::nullopt});
        };
    }
    TabErrorHandler on_error() {
        return [this](const AbsolutePath& path, const SystemError& error) {
            errors.emplace_back(path.get_path(), error.error_code());
        };
    }

    testing::TempDirectory temp;
    std::optional<AbsolutePath> refused;
    std::vector<Opened> opened;
    // Each failure as the path and the code of its SystemError, in the order reported.
    std::vector<std::pair<std::wstring, unsigned long>> errors;
};

TEST_F(CreateTabsTest, FilesOpenTheirDirectoryWithThemSelectedAndFailuresGoOn) {
    const auto file = temp.make_file(L"file.txt");
    const auto dir2 = temp.make_directory(L"dir2");
    const auto dir3 = temp.make_directory(L"dir3");
    const auto gone = temp.path().combine(FileName(L"gone"));
    // `gone` is never made, so its code 2 does not come from this creator, which throws only code
    // 5 and only for dir3.
    refused = dir3;
    // A root is not looked up: Q:\ need not exist.
    create_tabs({file, gone, dir2, dir3, AbsolutePath(L"Q:\\")}, creator(), on_error());
    // A file opens its parent with itself selected, a directory opens with no file, and the failed
    // paths leave no entry; the rest keep their input order.
    EXPECT_THAT(opened, ElementsAre(Opened{temp.path().get_path(), file.get_path()}, Opened{dir2.get_path(), {}},
                                    Opened{L"Q:\\", {}}));
    EXPECT_THAT(errors, ElementsAre(std::pair(gone.get_path(), 2ul), std::pair(dir3.get_path(), 5ul)));
}

TEST_F(CreateTabsTest, EmptyInputFailsItsPrecondition) {
    testing::ContractRecorder recorder;
    // Both an empty path list and an empty creator break a precondition: two contract failures,
    // and no tab is opened.
    create_tabs({}, creator(), on_error());
    create_tabs({temp.path()}, {}, on_error());
    EXPECT_EQ(recorder.count(), 2u);
    EXPECT_THAT(opened, IsEmpty());
}

class FileCommandsTest : public ::testing::Test {
protected:
    UIStrings strings;
    testing::RecordedCommands commands;
    AbsolutePath file{L"C:\\dir\\tool.exe"};
};

TEST_F(FileCommandsTest, RunFileStartsInTheFilesDirectoryAfterAskingWhenAsked) {
    run_file(file, false, false, strings, nullptr, commands.services());
    // With no parameters to give, the parameter dialog counts as cancelled, so the next call asks
    // and then runs nothing.
    commands.parameters.reset();
    run_file(file, true, true, strings, nullptr, commands.services()); // cancelled
    commands.parameters = L"-v x";
    run_file(file, true, true, strings, nullptr, commands.services());
    // The first flag picks the console and the second asks for parameters: here the plain "Run
    // with parameters" dialog, then execute with "-v x".
    run_file(file, false, true, strings, nullptr, commands.services());
    EXPECT_THAT(commands.log, ElementsAre(L"execute C:\\dir\\tool.exe in C:\\dir with ",
                                          L"ask tool.exe / Run in console with parameters",
                                          L"ask tool.exe / Run in console with parameters",
                                          L"console C:\\dir\\tool.exe in C:\\dir with -v x",
                                          L"ask tool.exe / Run with parameters",
                                          L"execute C:\\dir\\tool.exe in C:\\dir with -v x"));
}

TEST_F(FileCommandsTest, RunFileRefusesARoot) {
    testing::ContractRecorder recorder;
    // A root path breaks run_file's precondition: one contract failure and nothing logged.
    run_file(AbsolutePath(L"C:\\"), false, false, strings, nullptr, commands.services());
    EXPECT_EQ(recorder.count(), 1u);
    EXPECT_THAT(commands.log, IsEmpty());
}

TEST_F(FileCommandsTest, TransferStartsTheShellOperationAndReportsOnlyACopy) {
    const std::vector<AbsolutePath> files{AbsolutePath(L"C:\\a\\1.txt"), AbsolutePath(L"C:\\a\\2")};
    const AbsolutePath target(L"D:\\target");
    // The directory the pick dialog returns; the log shows "-" as the start when no directory is
    // given.
    commands.picked = target;
    // Only the copy returns true; the paste line carries 1 for the copy and 2 for the move.
    EXPECT_TRUE(transfer_files_to_directory(files, transfer_copy, AbsolutePath(L"C:\\a"), strings, nullptr,
                                            commands.services()));
    EXPECT_FALSE(transfer_files_to_directory(files, transfer_move, std::nullopt, strings, nullptr,
                                             commands.services()));
    EXPECT_THAT(commands.log, ElementsAre(L"pick C:\\a / Copy to directory / Copy / copy", L"ensure D:\\target",
                                          L"paste 1 to D:\\target: C:\\a\\1.txt C:\\a\\2",
                                          L"pick - / Move to directory / Move / cut", L"ensure D:\\target",
                                          L"paste 2 to D:\\target: C:\\a\\1.txt C:\\a\\2"));
}

TEST_F(FileCommandsTest, TransferCancelledInEitherDialogStartsNothing) {
    const std::vector<AbsolutePath> files{AbsolutePath(L"C:\\a\\1.txt")};
    EXPECT_FALSE(transfer_files_to_directory(files, transfer_copy, std::nullopt, strings, nullptr,
                                             commands.services()));
    // This attempt picks a path but fails the directory check, so the log ends with "ensure" and
    // no paste.
    commands.picked = AbsolutePath(L"D:\\file.txt");
    commands.directory_ok = false;
    EXPECT_FALSE(transfer_files_to_directory(files, transfer_copy, std::nullopt, strings, nullptr,
                                             commands.services()));
    EXPECT_THAT(commands.log, ElementsAre(L"pick - / Copy to directory / Copy / copy", L"pick - / Copy to directory / Copy / copy",
                                          L"ensure D:\\file.txt"));

    testing::ContractRecorder recorder;
    // An unknown operation value and an empty file list each break a precondition; the log stays
    // at three lines, so neither call reaches a dialog.
    EXPECT_FALSE(transfer_files_to_directory(files, 3, std::nullopt, strings, nullptr, commands.services()));
    EXPECT_FALSE(transfer_files_to_directory({}, transfer_copy, std::nullopt, strings, nullptr, commands.services()));
    EXPECT_EQ(recorder.count(), 2u);
    EXPECT_EQ(commands.log.size(), 3u);
}

} // namespace
} // namespace zelk
