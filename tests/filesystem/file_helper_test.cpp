/*
 * Exercises the free functions of file_helper: rounding sizes to clusters, parsing and
 * canonicalising paths, native and volume-name forms, classifying drive errors, colouring files,
 * creating directories, measuring sizes on disk, extracting names and creating new files. Many
 * tests touch the real file system through a TempDirectory, which gives each test its own scratch
 * directory. Some query the system drive C: directly. Contract violations are observed with a
 * ContractRecorder, and the tests show the call carrying on with a fallback result after the
 * report.
 */
#include "filesystem/file_helper.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "core/shell_exception.h"
#include "core/string_helper.h"
#include "core/system_error.h"
#include "tests/filesystem/temp_directory.h"
#include "tests/support/contract_recorder.h"

namespace zelk {
namespace {

using testing::TempDirectory;

std::wstring printed(const std::optional<AbsoluteServerPath>& path) {
    if (!path)
        return L"<none>";
    if (path->is_server_name())
        return L"server " + path->get_server_name().get_name();
    return path->get_absolute_path().get_path();
}

TEST(FileHelper, RoundsSizesUpToClusters) {
    struct Case {
        std::int64_t size, cluster, expected;
    };
    // Sizes round up to whole clusters: 6 in clusters of 4 gives 8, 4097 in 4096 gives 8192, and 0
    // stays 0. The last case crosses the 32-bit boundary, 0xFFFFFFFF rounding to 0x100000000, so
    // the arithmetic must stay 64-bit.
    for (const Case& c : {Case{0, 5, 0}, Case{1, 5, 5}, Case{5, 5, 5}, Case{6, 6, 6}, Case{6, 4, 8},
                          Case{4097, 4096, 8192}, Case{0xFFFFFFFFll, 4096, 0x100000000ll}}) {
        SCOPED_TRACE(std::to_string(c.size) + " in " + std::to_string(c.cluster));
        EXPECT_EQ(file_size_rounded_to_cluster(c.size, c.cluster), c.expected);
    }
}

TEST(FileHelper, RoundingReportsABadClusterAndCarriesOn) {
    testing::ContractRecorder recorder;
    // A zero cluster size is reported as a failed precondition, and the size is returned unchanged
    // rather than divided.
    EXPECT_EQ(file_size_rounded_to_cluster(10, 0), 10);
    EXPECT_EQ(recorder.messages(),
              std::vector<std::string>{"[Zelk] Precondition failed. Program terminated."});
}

TEST(FileHelper, ParsesTypedPaths) {
    struct Case {
        const wchar_t* text;
        const wchar_t* expected;
    };
    // A bare drive letter gains its backslash, trailing separators are dropped, and "." and ".."
    // are folded. "\\server", with or without a trailing slash, parses as a server name, while a
    // server plus share parses as a path. Relative text, a lone backslash and forward slashes all
    // give no path.
    const Case cases[] = {
        {L"x:\\1", L"x:\\1"},
        {L"c:", L"c:\\"},
        {L"c:\\", L"c:\\"},
        {L"c:\\1\\", L"c:\\1"},
        {L"c:\\1\\\\\\", L"c:\\1"},
        {L"c:\\1\\2\\..\\3", L"c:\\1\\3"},
        {L"c:\\1\\2\\..\\3\\", L"c:\\1\\3"},
        {L"c:\\1\\.\\2", L"c:\\1\\2"},
        {L"\\\\server", L"server \\\\server"},
        {L"\\\\server\\", L"server \\\\server"},
        {L"\\\\server\\1\\2\\..\\3", L"\\\\server\\1\\3"},
        {L"\\\\server\\share\\", L"\\\\server\\share"},
        {L"", L"<none>"},
        {L"\\", L"<none>"},
        {L"no path at all", L"<none>"},
        {L"c:/dir", L"<none>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(to_utf8(c.text));
        EXPECT_EQ(printed(parse_absolute_path(c.text)), c.expected);
    }
}

TEST(FileHelper, CanonicalizesLikeThePlatform) {
    struct Case {
        const wchar_t* text;
        const wchar_t* expected;
    };
    for (const Case& c : {Case{L"c:\\1", L"c:\\1"}, Case{L"c:\\", L"c:\\"}, Case{L"c:", L"c:\\"},
                          Case{L"c:\\1\\2\\..\\3", L"c:\\1\\3"}, Case{L"\\\\server", L"\\\\server"}}) {
        SCOPED_TRACE(to_utf8(c.text));
        EXPECT_EQ(canonicalize_path(c.text), c.expected);
    }
    // With more than 300 characters the text is returned as it came, ".." included, instead of
    // being folded.
    const std::wstring too_long = L"c:\\" + std::wstring(300, L'a') + L"\\..\\b";
    EXPECT_EQ(canonicalize_path(too_long), too_long);
}

TEST(FileHelper, NativeAndVolumeNameForms) {
    EXPECT_EQ(create_native_file_name(AbsolutePath(L"c:\\x")), L"\\??\\c:\\x");
    EXPECT_EQ(create_native_file_name(AbsolutePath(L"\\\\server\\share")), L"\\??\\UNC\\server\\share");
    EXPECT_EQ(trim_leading_single_slash_format(L"\\??\\c:\\x"), L"c:\\x");
    EXPECT_EQ(trim_leading_single_slash_format(L"c:\\x"), L"c:\\x");

    const std::wstring guid = L"88c988c1-7891-4f87-8512-42c090b709e9";
    const std::wstring single = L"\\??\\Volume{" + guid + L"}\\";
    const std::wstring two = L"\\\\?\\Volume{" + guid + L"}\\";
    struct Case {
        std::wstring text;
        bool single, two;
    };
    const Case cases[] = {
        {single, true, false},
        {two, false, true},
        {L"\\??\\Volume{88C988C1-7891-4F87-8512-42C090B709E9}\\", true, false},
        {L"\\??\\c:\\", false, false},
        {L"\\??\\Volume{88c988c1-7891-4f87-8512-42c090b709eg}\\", false, false},
        {L"\\\\?\\Volume{88c988c1-7891-4f87-8512-42c090b709e.}\\", false, false},
        {L"\\??\\Volume{88c988c1-7891-4f87-8512-42c090b709e9}", false, false},
        {L"\\??\\Volume{88c988c1-7891-4f87-8512-42c090b709e9}\\x", false, false},
        {L"\\??\\Volume{88c988c17-891-4f87-8512-42c090b709e9}\\", false, false},
        {L"\\??\\Volume{88c988c1-7891-4f87-8512-42c090b709e}\\", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(to_utf8(c.text));
        EXPECT_EQ(is_unique_volume_name_single_slash_format(c.text), c.single);
        EXPECT_EQ(is_unique_volume_name_two_slashes_format(c.text), c.two);
    }
    // Only the prefix changes; the GUID and the trailing backslash carry over.
    EXPECT_EQ(volume_name_from_single_slash_format(single), two);
    EXPECT_TRUE(is_directory_separator(L'\\'));
    EXPECT_FALSE(is_directory_separator(L'/'));
}

TEST(FileHelper, VolumeMountPathOfTheSystemDrive) {
    wchar_t volume[100] = {};
    ASSERT_TRUE(::GetVolumeNameForVolumeMountPointW(L"C:\\", volume, 100));
    ASSERT_TRUE(is_unique_volume_name_two_slashes_format(volume));
    const auto mount = get_volume_path_name_for_volume_name(volume);
    ASSERT_TRUE(mount.has_value());
    EXPECT_TRUE(lowercase_equal(*mount, L"C:\\"));
    EXPECT_TRUE(is_ntfs(AbsolutePath(L"C:\\")));
}

// is_ntfs says false only for a drive that cannot be read or reached; other failures are the caller's.
TEST(FileHelper, OnlyUnreachableDrivesCountAsNotNtfs) {
    // Device-level failures count both as device failures and as unreachable drives.
    for (const unsigned long error : {ERROR_NOT_READY, ERROR_NO_MEDIA_IN_DRIVE, ERROR_DEVICE_NOT_CONNECTED,
                                      ERROR_IO_DEVICE, ERROR_CRC, ERROR_INVALID_DRIVE}) {
        EXPECT_TRUE(is_device_failure(error)) << error;
        EXPECT_TRUE(is_unreachable_drive(error)) << error;
    }
    // Missing paths and network names count as unreachable without being device failures.
    for (const unsigned long error : {ERROR_PATH_NOT_FOUND, ERROR_BAD_NETPATH, ERROR_BAD_NET_NAME,
                                      ERROR_NETNAME_DELETED}) {
        EXPECT_FALSE(is_device_failure(error)) << error;
        EXPECT_TRUE(is_unreachable_drive(error)) << error;
    }
    // These errors are neither, so is_ntfs leaves them to the caller.
    for (const unsigned long error : {ERROR_ACCESS_DENIED, ERROR_INVALID_PARAMETER, ERROR_NOT_ENOUGH_MEMORY,
                                      ERROR_INVALID_NAME})
        EXPECT_FALSE(is_unreachable_drive(error)) << error;
}

// Wine answers "path not found" for a letter that names no drive.
TEST(FileHelper, ADriveLetterThatNamesNothingIsNotNtfs) {
    // GetLogicalDrives sets bit n for the letter 'A'+n. The scan starts at Z and steps down while
    // that letter is taken: if Z (bit 25) is in use it tries Y, and so on. It stops at D, so only
    // E to Z are candidates and the assertion fails if all of them are taken.
    const DWORD drives = ::GetLogicalDrives();
    wchar_t letter = L'Z';
    while (letter > L'D' && (drives & (1u << (letter - L'A'))))
        --letter;
    ASSERT_GT(letter, L'D') << "no free drive letter";
    const AbsolutePath missing(std::wstring(1, letter) + L":\\some\\directory");
    bool ntfs = true;
    // A drive that is not there must yield false without throwing.
    EXPECT_NO_THROW(ntfs = is_ntfs(missing));
    EXPECT_FALSE(ntfs);
}

TEST(FileHelper, FileColoursFirstRuleWins) {
    const Color grey = ::GetSysColor(COLOR_GRAYTEXT);
    const Color text = ::GetSysColor(COLOR_WINDOWTEXT);
    struct Case {
        std::uint32_t attributes;
        Color expected;
    };
    // Hidden (0x2) wins over encrypted and compressed and gives grey text. Encrypted with
    // compressed gives green, and compressed alone gives blue, even on a directory. Normal and
    // archive files use the window text colour.
    for (const Case& c : {Case{0x80, text}, Case{0x20, text}, Case{0x2, grey}, Case{0x2 | 0x4000 | 0x800, grey},
                          Case{0x4000 | 0x800, RGB(0, 128, 0)}, Case{0x800, RGB(0, 0, 255)},
                          Case{0x10 | 0x800, RGB(0, 0, 255)}}) {
        SCOPED_TRACE(c.attributes);
        EXPECT_EQ(file_color(FileAttributes(c.attributes)), c.expected);
    }
    EXPECT_EQ(default_file_color(), text);
}

TEST(FileHelper, MakesDirectoriesWithTheirParents) {
    TempDirectory temp;
    std::wstring error;
    const AbsolutePath nested = temp / L"a\\b\\c";
    EXPECT_FALSE(is_directory(nested));
    // All three missing levels are created in one call. Calling again on the existing directory
    // still succeeds and leaves error empty.
    EXPECT_TRUE(try_make_directory(nested, error));
    EXPECT_TRUE(is_directory(nested));
    EXPECT_TRUE(try_make_directory(nested, error));
    EXPECT_TRUE(error.empty());

    testing::write_file(temp / L"file");
    EXPECT_FALSE(is_directory(temp / L"file"));
    // A file standing where a parent or the target itself should be makes the call fail with a
    // message. error is cleared between the two checks so that the second proves its own message.
    EXPECT_FALSE(try_make_directory(temp / L"file\\below", error));
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_FALSE(try_make_directory(temp / L"file", error));
    EXPECT_FALSE(error.empty());
}

TEST(FileHelper, ApplicationDirectoryHoldsTheProgram) {
    const AbsolutePath directory = application_directory();
    EXPECT_TRUE(is_directory(directory));
    wchar_t module[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, module, MAX_PATH);
    // The running executable's path, taken from GetModuleFileNameW, is checked with is_parent
    // against application_directory.
    EXPECT_TRUE(AbsolutePath(module).is_parent(directory));
}

TEST(FileHelper, OrdinaryDirectoriesAreNoSystemJunctions) {
    TempDirectory temp;
    testing::make_directory(temp / L"dir");
    // A missing entry and a drive root also count as no junction.
    EXPECT_FALSE(is_directory_vista_system_junction(temp / L"dir"));
    EXPECT_FALSE(is_directory_vista_system_junction(temp / L"missing"));
    EXPECT_FALSE(is_directory_vista_system_junction(AbsolutePath(L"C:\\")));
    ::SetFileAttributesW((temp / L"dir").get_path().c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    // Without the reparse bit it is still an ordinary directory.
    EXPECT_FALSE(is_directory_vista_system_junction(temp / L"dir"));
}

TEST(FileHelper, SizesOnDisk) {
    TempDirectory temp;
    testing::write_file(temp / L"two", "ab");
    testing::write_file(temp / L"empty");
    // A missing file yields the default passed in, 42, rather than an error.
    EXPECT_EQ(compressed_file_size(temp / L"missing", 42), 42u);
    EXPECT_EQ(compressed_file_size(temp / L"two", 42), 2u);
    EXPECT_EQ(compressed_file_size(temp / L"empty", 42), 0u);
    // A name ending in a dot or blank is its own entry, not its plain twin.
    testing::make_exact_file(temp.text(L"two."), "dotted");
    testing::make_exact_file(temp.text(L"two "), "blank");
    // The expected sizes are the lengths of "dotted" and "blank", proving that each twin was
    // measured rather than the plain "two".
    EXPECT_EQ(compressed_file_size(temp / L"two.", 42), 6u);
    EXPECT_EQ(compressed_file_size(temp / L"two ", 42), 5u);

    const std::int64_t cluster = cluster_size(temp.path());
    EXPECT_GT(cluster, 0);
    // Two bytes occupy one whole cluster, while an empty file occupies none.
    EXPECT_EQ(on_disk_file_size(temp / L"two", 2, cluster), static_cast<std::uint64_t>(cluster));
    EXPECT_EQ(on_disk_file_size(temp / L"empty", 0, cluster), 0u);
    // Network paths keep the size they were given, untouched by the disk.
    EXPECT_EQ(on_disk_file_size(AbsolutePath(L"\\\\server\\share\\f"), 3, cluster), 3u);
}

// A true size whose low half is 0xFFFFFFFF must not read as a failure.
TEST(FileHelper, CompressedSizeOfAFileJustBelowFourGiB) {
    TempDirectory temp;
    const AbsolutePath path = temp / L"big";
    HANDLE file = ::CreateFileW(path.get_path().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size;
    size.QuadPart = 0xFFFFFFFFll;
    const bool sized = ::SetFilePointerEx(file, size, nullptr, FILE_BEGIN) && ::SetEndOfFile(file);
    ::CloseHandle(file);
    ASSERT_TRUE(sized);
    // A low half of 0xFFFFFFFF is also what GetCompressedFileSizeW returns on failure, so the last
    // error is zeroed first to tell the two apart.
    DWORD high = 0;
    ::SetLastError(0);
    const DWORD low = ::GetCompressedFileSizeW(path.get_path().c_str(), &high);
    // If the file system reports some other value, the boundary case cannot be reached here, so
    // the test is skipped rather than failed.
    if (low != 0xFFFFFFFF || high != 0)
        GTEST_SKIP() << "the file system reports an allocated size here, not the logical one";
    EXPECT_EQ(compressed_file_size(path, 42), 0xFFFFFFFFull);
}

TEST(FileHelper, ExtractsNamesOfFilesInOneDirectory) {
    // Names are taken relative to the parent, and the drive letter's case may differ between a
    // path and its parent.
    const auto names = extract_file_names({AbsolutePath(L"x:\\dir1"), AbsolutePath(L"X:\\file1.html")}, AbsolutePath(L"x:\\"));
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].get_name(), L"dir1");
    EXPECT_EQ(names[1].get_name(), L"file1.html");
    EXPECT_TRUE(extract_file_names({}, AbsolutePath(L"x:\\")).empty());

    // Each set holds a path that is not directly in x:\, whether it is in a subdirectory, on
    // another drive or deeper down. The whole call throws even when other paths in the set are
    // fine.
    const std::vector<std::vector<AbsolutePath>> foreign{
        {AbsolutePath(L"x:\\a"), AbsolutePath(L"x:\\d\\b")},
        {AbsolutePath(L"y:\\a")},
        {AbsolutePath(L"x:\\d\\a\\b")},
    };
    for (const auto& paths : foreign) {
        try {
            extract_file_names(paths, AbsolutePath(L"x:\\"));
            // Reaching this line means no exception was thrown.
            ADD_FAILURE() << "no exception";
        } catch (const ShellException& e) {
            EXPECT_EQ(e.get_code(), ShellException::files_not_in_one_directory);
        }
    }
}

TEST(FileHelper, CreatesNewFilesOnly) {
    TempDirectory temp;
    const AbsolutePath path = temp / L"data.bin";
    // The bytes are written as given, the embedded zero included.
    create_file_with_binary_data(path, {'a', 'b', 0, 'c'});
    EXPECT_EQ(testing::read_file(path), std::string("ab\0c", 4));

    try {
        // An existing file is not overwritten: the error is ERROR_FILE_EXISTS and the old contents
        // stay.
        create_file_with_binary_data(path, {'x'});
        ADD_FAILURE() << "no exception";
    } catch (const SystemError& e) {
        EXPECT_EQ(e.error_code(), static_cast<unsigned long>(ERROR_FILE_EXISTS));
    }
    EXPECT_EQ(testing::read_file(path), std::string("ab\0c", 4));

    // Empty data still creates an empty file, while a missing parent directory throws SystemError.
    create_file_with_binary_data(temp / L"empty.bin", {});
    EXPECT_EQ(testing::read_file(temp / L"empty.bin"), "");
    EXPECT_THROW(create_file_with_binary_data(temp / L"missing\\x.bin", {'x'}), SystemError);
}

} // namespace
} // namespace zelk
