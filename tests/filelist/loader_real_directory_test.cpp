/*
 * Runs FileInfoLoader and LoaderPlatformImpl against real files in a temporary directory. The
 * first test queues one size job and two icon jobs and waits on the callbacks. It then pulls
 * results with retrieve_sizes and retrieve_icons and asks directly for one file's times and size
 * on disk. The other two tests call probe_open alone, to see the error it reports for a held file
 * and the link count it reads.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "core/auto_file_handle.h"
#include "filelist/file_info_loader.h"
#include "filelist/loader_platform_impl.h"
#include "filesystem/file_helper.h"
#include "tests/filelist/fake_loader_platform.h"
#include "tests/filesystem/temp_directory.h"

namespace zelk {
namespace {

using testing::Notifications;
using testing::TempDirectory;

// Listing record with no icon; size defaults to 0, as for a directory.
InitialFileInfo entry(const std::wstring& name, std::uint32_t attributes, std::uint64_t size = 0) {
    return InitialFileInfo(FileName(name), IconBitmap(), FileAttributes(attributes), size);
}

TEST(LoaderRealDirectory, SumsATreeAndLoadsIcons) {
    TempDirectory temp;
    testing::make_directory(temp / L"d");
    testing::make_directory(temp / L"d\\sub1");
    testing::make_directory(temp / L"d\\sub2");
    testing::write_file(temp / L"d\\ten.txt", std::string(10, 'x'));
    testing::write_file(temp / L"d\\sub1\\twenty.txt", std::string(20, 'x'));
    testing::write_file(temp / L"d\\sub2\\thirty.bin", std::string(30, 'x'));
    testing::write_file(temp / L"a.txt", "text");

    Notifications icons_ready;
    Notifications sizes_ready;
    FileInfoLoader loader(temp.path(), PicturesToIconInfo(), 32, icons_ready.callback(), sizes_ready.callback(),
                          std::make_shared<LoaderPlatformImpl>());
    // d holds 10 + 20 + 30 = 60 bytes in three files spread over itself and two subdirectories,
    // which the sums below expect.
    loader.add_size_jobs({entry(L"d", 0x10)});
    // One icon job for a file and one for the directory, so two icons must come back.
    loader.add_icon_jobs({entry(L"a.txt", 0x20, 4), entry(L"d", 0x10)});

    ASSERT_TRUE(sizes_ready.wait_for(1));
    const auto sizes = loader.retrieve_sizes();
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0].size.size, 60u);
    EXPECT_EQ(sizes[0].size.directories, 2u);
    EXPECT_EQ(sizes[0].size.files, 3u);
    EXPECT_EQ(sizes[0].size.state, SIZE_LOADING_FINISHED);
    // Each file takes at least one cluster.
    const std::int64_t cluster = cluster_size(temp.path());
    EXPECT_EQ(sizes[0].size.size_on_disk, static_cast<std::uint64_t>(3 * cluster));

    std::size_t icons = 0;
    // Icons may arrive over several notifications: each round passes wait_for a count one higher
    // and drains retrieve_icons, stopping once two icons are counted or a wait returns false.
    for (int batch = 1; icons < 2 && icons_ready.wait_for(batch); ++batch) {
        for (const auto& icon : loader.retrieve_icons()) {
            ++icons;
            // 32 is the icon size the loader was built with.
            EXPECT_EQ(icon.icon->GetWidth(), 32u);
        }
    }
    EXPECT_EQ(icons, 2u);

    const auto time = loader.get_time(FileName(L"a.txt"));
    EXPECT_TRUE(time.created && time.modified && time.accessed);
    // A 4-byte file still takes one whole cluster.
    EXPECT_EQ(loader.get_file_size_on_disk(FileName(L"a.txt"), 4), static_cast<std::uint64_t>(cluster));
    // A name not in the directory yields no creation time instead of throwing.
    EXPECT_FALSE(loader.get_time(FileName(L"missing")).created);
}

TEST(LoaderRealDirectory, AFileOpenedWithoutSharingIsHeld) {
    TempDirectory temp;
    testing::write_file(temp / L"held.txt", "x");
    LoaderPlatformImpl platform;
    EXPECT_EQ(platform.probe_open(temp / L"held.txt").error, 0u);
    // Share mode 0 keeps other opens out while holder lives; probe_open then reports 32, and a
    // missing file reports a different error.
    const AutoFileHandle holder(::CreateFileW((temp / L"held.txt").get_path().c_str(), GENERIC_READ, 0, nullptr,
                                              OPEN_EXISTING, 0, nullptr));
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_EQ(platform.probe_open(temp / L"held.txt").error, 32u);
    EXPECT_NE(platform.probe_open(temp / L"missing.txt").error, 32u);
}

// The probe's open also reads a file's other hard links; a directory opens not at all.
TEST(LoaderRealDirectory, TheProbeReadsAFilesOtherLinks) {
    TempDirectory temp;
    testing::write_file(temp / L"single.txt", "x");
    testing::write_file(temp / L"linked.txt", "x");
    // A second name for linked.txt, so its probe counts one other link while single.txt counts
    // none.
    ASSERT_TRUE(::CreateHardLinkW((temp / L"second name.txt").get_path().c_str(),
                                  (temp / L"linked.txt").get_path().c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW((temp / L"sub").get_path().c_str(), nullptr));
    LoaderPlatformImpl platform;
    EXPECT_EQ(platform.probe_open(temp / L"single.txt").other_links, 0);
    EXPECT_EQ(platform.probe_open(temp / L"linked.txt").other_links, 1);
    // Opening a directory fails, and no link count is read.
    const ProbedEntry directory = platform.probe_open(temp / L"sub");
    EXPECT_NE(directory.error, 0u);
    EXPECT_FALSE(directory.other_links);
}

} // namespace
} // namespace zelk
