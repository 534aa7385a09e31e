/*
 * Tests the pieces behind file-list loading: CompletedTasks batching and notification,
 * DelayedIconJobs retry timing, ExtensionIconCache sharing, and FileInfoLoader end to end over
 * FakeLoaderPlatform. Loader tests steer worker threads through the fake's hooks. A Latch parks a
 * worker inside a platform call, so the test can queue, prioritize, drop or reset jobs at a known
 * moment, then open the latch and collect the results. Results are read by waiting on
 * Notifications and calling retrieve_icons or retrieve_sizes; every wait_for number is a
 * cumulative count of notifications. The 20-second waits keep a stuck loader from hanging the run.
 */
#include <cstdlib>
#include <chrono>
#include <future>
#include <map>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "filelist/completed_tasks.h"
#include "filelist/delayed_icon_jobs.h"
#include "filelist/extension_icon_cache.h"
#include "filelist/file_info_loader.h"
#include "tests/filelist/fake_loader_platform.h"
#include "tests/support/contract_recorder.h"
#include "tests/support/process_threads.h"

namespace zelk {
namespace {

using namespace std::chrono_literals;
using testing::FakeLoaderPlatform;
using testing::Latch;
using testing::Notifications;

// Attribute values the tests use to mark plain files and directories.
constexpr std::uint32_t file = 0x20;
constexpr std::uint32_t directory = 0x10;
// Directory every loader starts in; fake tree paths are built under it, e.g. c:\v\d.
const wchar_t* const root = L"c:\\v";

// A job entry with no icon yet; its size defaults to 10 bytes.
InitialFileInfo entry(const std::wstring& name, std::uint32_t attributes = file, std::uint64_t size = 10) {
    return InitialFileInfo(FileName(name), IconBitmap(), FileAttributes(attributes), size);
}

// A listing entry for the fake tree; its size defaults to 0.
FindFileData listed(const std::wstring& name, std::uint32_t attributes = file, std::uint64_t size = 0) {
    FindFileData data{FileName(name)};
    data.attributes = FileAttributes(attributes);
    data.size = size;
    return data;
}

// count plain files named f0, f1 and so on, each of the given size.
std::vector<FindFileData> files(int count, std::uint64_t size) {
    std::vector<FindFileData> entries;
    for (int i = 0; i < count; ++i)
        entries.push_back(listed(L"f" + std::to_wstring(i), file, size));
    return entries;
}

std::vector<std::wstring> names(const std::vector<FileIcon>& icons) {
    std::vector<std::wstring> result;
    for (const auto& icon : icons)
        result.push_back(icon.name.get_name());
    return result;
}

// Only the first result after a retrieve notifies; results that join an unread queue are not
// announced again. Here 1 notifies, 2 and 3 do not, and 4 notifies after the retrieve.
TEST(CompletedTasks, NotifiesOncePerBatch) {
    int notified = 0;
    CompletedTasks<int> tasks([&] { ++notified; });
    tasks.add_completed_task(1);
    tasks.add_completed_task(2);
    tasks.add_completed_task(3);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(tasks.retrieve_completed_tasks(), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(tasks.retrieve_completed_tasks().empty());
    tasks.add_completed_task(4);
    EXPECT_EQ(notified, 2);

    // A null callback is accepted, and results still queue.
    CompletedTasks<int> silent(nullptr);
    silent.add_completed_task(5);
    EXPECT_EQ(silent.retrieve_completed_tasks(), (std::vector<int>{5}));
}

TEST(CompletedTasks, SingleResultsAndWholeBatchesKeepTheirOrder) {
    int notified = 0;
    CompletedTasks<int> tasks([&] { ++notified; });
    std::vector<int> expected;
    int next = 0;
    // More single results than one waiting run holds, batches between them, an empty batch.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 300; ++i) {
            expected.push_back(next);
            tasks.add_completed_task(next++);
        }
        std::vector<int> batch;
        for (int i = 0; i < 50; ++i)
            batch.push_back(next++);
        expected.insert(expected.end(), batch.begin(), batch.end());
        tasks.add_completed_tasks(std::move(batch));
        // An empty batch neither notifies nor adds anything.
        tasks.add_completed_tasks({});
    }
    // All 1050 values (3 rounds of 300 single results plus 50 in a batch) came with one
    // notification, because nothing was retrieved in between.
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(tasks.retrieve_completed_tasks(), expected);
    tasks.add_completed_tasks({});
    EXPECT_EQ(notified, 1);
    tasks.add_completed_tasks({7, 8});
    EXPECT_EQ(notified, 2);
    EXPECT_EQ(tasks.retrieve_completed_tasks(), (std::vector<int>{7, 8}));

    // Taken as the runs they waited in: a whole batch is one run, single results fill others.
    tasks.add_completed_task(1);
    tasks.add_completed_tasks({2, 3});
    tasks.add_completed_task(4);
    tasks.add_completed_task(5);
    EXPECT_EQ(notified, 3);
    // 1 waited alone; the batch {2, 3} began a new run, and the single results 4 and 5 joined that
    // run.
    EXPECT_EQ(tasks.retrieve_completed_runs(), (std::vector<std::vector<int>>{{1}, {2, 3, 4, 5}}));
    EXPECT_TRUE(tasks.retrieve_completed_runs().empty());
}

// Results that come within the spacing after a notification are held for the producer to
// release: a busy producer wakes its consumer only so often.
TEST(CompletedTasks, ResultsSoonAfterANotificationWaitForTheProducer) {
    using Release = CompletedTasks<int>::Release;
    int notified = 0;
    // With a spacing of one hour, only the first result notifies at once; later ones wait for
    // notify_held.
    CompletedTasks<int> tasks([&] { ++notified; }, 1h);
    tasks.add_completed_task(1);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(tasks.retrieve_completed_tasks(), (std::vector<int>{1}));
    tasks.add_completed_task(2);
    tasks.add_completed_tasks({3, 4});
    // when_due releases nothing while the hour has not passed.
    tasks.notify_held(Release::when_due);
    EXPECT_EQ(notified, 1);
    tasks.notify_held(Release::now);
    // The first now released the held notice; this second call finds nothing held and stays
    // silent.
    tasks.notify_held(Release::now);
    EXPECT_EQ(notified, 2);
    EXPECT_EQ(tasks.retrieve_completed_tasks(), (std::vector<int>{2, 3, 4}));
    // Nothing held, nothing to tell.
    tasks.notify_held(Release::now);
    EXPECT_EQ(notified, 2);
}

TEST(DelayedIconJobs, RetriesAreSpacedAndGiveUpAfterTheirTime) {
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    // The clock lambda returns `now`, so each `now +=` moves the jobs' time forward by exactly
    // that step.
    DelayedIconJobs jobs([&] { return now; });
    jobs.add(entry(L"held"));
    auto job = jobs.get_job();
    ASSERT_TRUE(job);
    // A taken job is out of the queue until it is reinserted.
    EXPECT_FALSE(jobs.get_job());

    now += 10ms;
    // Taken 10 ms ago, the job counts as recently tried against a 50 ms spacing; at 60 ms it no
    // longer does.
    EXPECT_TRUE(jobs.is_recently_tried(*job, 50ms));
    now += 50ms;
    EXPECT_FALSE(jobs.is_recently_tried(*job, 50ms));

    now += 400ms;  // 460 ms after the start: retried
    jobs.reinsert(*job);
    job = jobs.get_job();
    ASSERT_TRUE(job);
    EXPECT_TRUE(jobs.is_recently_tried(*job, 50ms));

    // A fresh job for the name starts the 500 ms again.
    jobs.reinsert(*job);
    now += 100ms;
    // Matches the queued name ignoring case and reports whether a job was there to update.
    EXPECT_TRUE(jobs.update_if_exists(entry(L"HELD")));
    EXPECT_FALSE(jobs.update_if_exists(entry(L"other")));
    job = jobs.get_job();
    now += 450ms;
    // 450 ms after the restart the job has not yet timed out.
    EXPECT_FALSE(jobs.is_time_out(*job));
    jobs.reinsert(*job);
    job = jobs.get_job();
    ASSERT_TRUE(job);

    now += 51ms;  // 501 ms after the restart: dropped for good
    EXPECT_TRUE(jobs.is_time_out(*job));
    jobs.reinsert(*job);
    // Reinserting a timed-out job drops it instead of queuing it again.
    EXPECT_TRUE(jobs.empty());
}

TEST(ExtensionIconCache, OneIconPerExtensionAndOneForDirectories) {
    FakeLoaderPlatform platform;
    ExtensionIconCache cache(platform, 32);
    const auto icon = [&](const wchar_t* name, bool is_directory = false) {
        return cache.default_icon(FileName(name), is_directory);
    };
    // Files with the same extension share one icon.
    EXPECT_EQ(icon(L"1.png"), icon(L"2.png"));
    EXPECT_EQ(icon(L"d1", true), icon(L"d2.png", true));
    // No extension and a bare trailing dot share one icon.
    EXPECT_EQ(icon(L"1"), icon(L"2"));
    EXPECT_EQ(icon(L"1"), icon(L"1."));
    EXPECT_EQ(icon(L"1."), icon(L"2."));
    EXPECT_NE(icon(L"1.png"), icon(L".bmp"));
    EXPECT_NE(icon(L"1.png"), icon(L"d1", true));
    EXPECT_NE(icon(L"1.png"), icon(L"1.PNG"));  // extensions are kept as they are
    // Five icons were made: png, directories, no extension, bmp and PNG.
    EXPECT_EQ(platform.default_icons_made(), 5);

    const IconBitmap before = icon(L"1.png");
    // After the size change a new icon is made at 48 for an extension already cached.
    cache.set_icon_size(48);
    EXPECT_NE(icon(L"1.png"), before);
    EXPECT_EQ(platform.last_default_icon_size(), 48u);
}

class FileInfoLoaderTest : public ::testing::Test {
protected:
    // The loader's callbacks point at this fixture's counters, so the fixture must outlive it.
    std::unique_ptr<FileInfoLoader> make(unsigned icon_size = 16, PicturesToIconInfo pictures = {}) {
        return std::make_unique<FileInfoLoader>(AbsolutePath(root), pictures, icon_size, icons_ready.callback(),
                                                sizes_ready.callback(), platform);
    }
    // Everything that arrives until `n` icons have come.
    std::vector<FileIcon> collect_icons(FileInfoLoader& loader, std::size_t n) {
        std::vector<FileIcon> all;
        // Waits for the 1st, 2nd and later cumulative notifications in turn and stops at a
        // 20-second timeout, so it can return fewer than n icons instead of hanging.
        for (int batch = 1; all.size() < n; ++batch) {
            if (!icons_ready.wait_for(batch))
                break;
            for (auto& icon : loader.retrieve_icons())
                all.push_back(std::move(icon));
        }
        return all;
    }
    // Waits for the next size notification and takes what has come.
    std::vector<DirectorySize> next_sizes(FileInfoLoader& loader) {
        // size_batches is the running total of size notifications this test has waited for.
        EXPECT_TRUE(sizes_ready.wait_for(++size_batches));
        return loader.retrieve_sizes();
    }

    std::shared_ptr<FakeLoaderPlatform> platform = std::make_shared<FakeLoaderPlatform>();
    Notifications icons_ready;
    Notifications sizes_ready;
    int size_batches = 0;
};

TEST_F(FileInfoLoaderTest, IconsLoadInNameOrderAndALaterJobReplacesAQueuedOne) {
    Latch gate;
    // The worker parks inside the call for "0", so all the later jobs queue before any of them is
    // served.
    platform->before_icon = [&](const std::wstring& name) {
        if (name == L"0")
            gate.arrive_and_wait();
    };
    auto loader = make();
    loader->add_icon_jobs({entry(L"0")});
    ASSERT_TRUE(gate.wait_for_arrival());
    loader->add_icon_jobs({entry(L"b.txt"), entry(L"A.txt"), entry(L"c.txt")});
    // a.TXT replaces the queued A.txt because names match ignoring case; the queue is then served
    // by name.
    loader->add_icon_jobs({entry(L"a.TXT")});
    gate.open();
    EXPECT_EQ(names(collect_icons(*loader, 4)), (std::vector<std::wstring>{L"0", L"a.TXT", L"b.txt", L"c.txt"}));
}

TEST_F(FileInfoLoaderTest, TheRowsInViewGetTheirIconsFirstInTheirOrderThenTheRestByName) {
    Latch gate;
    platform->before_icon = [&](const std::wstring& name) {
        if (name == L"0")
            gate.arrive_and_wait();
    };
    auto loader = make();
    loader->add_icon_jobs({entry(L"0")});
    ASSERT_TRUE(gate.wait_for_arrival());
    // Named before their jobs come; "0" is being made and "gone" is never queued.
    loader->prioritize_icon_jobs({FileName(L"y"), FileName(L"gone"), FileName(L"0"), FileName(L"D"), FileName(L"m")});
    loader->add_icon_jobs({entry(L"a"), entry(L"d"), entry(L"m"), entry(L"x"), entry(L"y"), entry(L"z")});
    gate.open();
    EXPECT_EQ(names(collect_icons(*loader, 7)),
              (std::vector<std::wstring>{L"0", L"y", L"d", L"m", L"a", L"x", L"z"}));

    // A reset forgets them.
    loader->prioritize_icon_jobs({FileName(L"z")});
    // The reset clears the pending priority for z, so a comes before z again.
    loader->reset_jobs();
    int batch = icons_ready.count();
    loader->add_icon_jobs({entry(L"a"), entry(L"z")});
    std::vector<FileIcon> later;
    while (later.size() < 2 && icons_ready.wait_for(++batch))
        for (auto& icon : loader->retrieve_icons())
            later.push_back(std::move(icon));
    EXPECT_EQ(names(later), (std::vector<std::wstring>{L"a", L"z"}));
}

TEST_F(FileInfoLoaderTest, PicturesGetThumbnailsBySizeRule) {
    PicturesToIconInfo pictures;
    pictures.add(L"png", 1);  // 1000 bytes for small icons
    const std::vector<InitialFileInfo> entries = {entry(L"big.png", file, 5000), entry(L"empty.png", file, 0),
                                                  entry(L"small.png", file, 1000), entry(L"text.txt", file, 10),
                                                  entry(L"folder.png", directory, 0)};
    for (unsigned icon_size : {48u, 64u}) {
        SCOPED_TRACE(icon_size);
        // A fresh fake for each size, so icon_calls holds only this loader's calls.
        platform = std::make_shared<FakeLoaderPlatform>();
        Notifications ready;
        FileInfoLoader loader(AbsolutePath(root), pictures, icon_size, ready.callback(), nullptr, platform);
        loader.add_icon_jobs(entries);
        std::size_t loaded = 0;
        for (int batch = 1; loaded < entries.size() && ready.wait_for(batch); ++batch)
            loaded += loader.retrieve_icons().size();
        std::map<std::wstring, FakeLoaderPlatform::IconKind> kinds;
        for (const auto& call : platform->icon_calls()) {
            kinds[call.name] = call.kind;
            EXPECT_EQ(call.size, icon_size);
        }
        using Kind = FakeLoaderPlatform::IconKind;
        const bool large = icon_size > 48;
        // At 48, the 5000-byte and the empty png get file icons while the 1000-byte one gets a
        // thumbnail; at 64, every png file gets a thumbnail.
        EXPECT_EQ(kinds[L"big.png"], large ? Kind::thumbnail : Kind::file_icon);
        EXPECT_EQ(kinds[L"empty.png"], large ? Kind::thumbnail : Kind::file_icon);
        EXPECT_EQ(kinds[L"small.png"], Kind::thumbnail);
        EXPECT_EQ(kinds[L"text.txt"], Kind::file_icon);
        // A directory named like a picture still gets a file icon.
        EXPECT_EQ(kinds[L"folder.png"], Kind::file_icon);
    }
}

TEST_F(FileInfoLoaderTest, AFailedExtractionGivesNoIcon) {
    auto loader = make();
    loader->add_icon_jobs({entry(L"broken.txt"), entry(L"fine.txt")});
    // broken.txt throws inside the fake and yields no icon, so only fine.txt arrives.
    EXPECT_EQ(names(collect_icons(*loader, 1)), (std::vector<std::wstring>{L"fine.txt"}));
}

// One open per icon: the links the probe read reach the icon, which then opens nothing.
TEST_F(FileInfoLoaderTest, TheIconGetsTheLinksTheProbeRead) {
    platform->set_other_links(L"linked.txt", 2);
    auto loader = make();
    loader->add_icon_jobs({entry(L"linked.txt"), entry(L"single.txt")});
    collect_icons(*loader, 2);
    // Resetting first lets no worker still be appending calls when icon_calls is read.
    loader->reset_jobs();
    std::map<std::wstring, std::optional<int>> links;
    for (const auto& call : platform->icon_calls())
        links[call.name] = call.other_links;
    // single.txt has no link count set, so the probe reports 0, and that 0 reaches the icon call
    // instead of nullopt.
    EXPECT_EQ(links, (std::map<std::wstring, std::optional<int>>{{L"linked.txt", 2}, {L"single.txt", 0}}));
}

TEST_F(FileInfoLoaderTest, AHeldFileIsRetriedApartAndDroppedAfterItsTime) {
    platform->hold(L"held.txt");
    // busy.txt is held for two probes and opens at its third; held.txt is held forever.
    platform->hold(L"busy.txt", 2);
    Notifications held_probes;
    // Counts only held.txt's held probes; two of them mean its first retry has run.
    const auto count_probe = held_probes.callback();
    platform->after_held_probe = [&](const std::wstring& name) {
        if (name == L"held.txt")
            count_probe();
    };
    auto loader = make();
    loader->add_icon_jobs({entry(L"busy.txt"), entry(L"held.txt")});
    // A retry has begun. Postponed jobs hold back new ones, so "later.txt" comes only once
    // both are settled: "busy.txt" opens at its third try, "held.txt" is given up.
    ASSERT_TRUE(held_probes.wait_for(2));
    loader->add_icon_jobs({entry(L"later.txt")});
    const auto icons = names(collect_icons(*loader, 2));
    EXPECT_EQ(icons, (std::vector<std::wstring>{L"busy.txt", L"later.txt"}));

    // Only held probes are timed, so these are all of held.txt's tries.
    const auto probes = platform->probe_times(L"held.txt");
    ASSERT_GE(probes.size(), 3u);
    for (std::size_t i = 1; i < probes.size(); ++i)
        EXPECT_GE(probes[i] - probes[i - 1], 40ms) << "retry " << i;
    EXPECT_GT(probes.back() - probes.front(), 500ms);
    EXPECT_LT(probes.back() - probes.front(), 10s);
}

TEST_F(FileInfoLoaderTest, SizesAreReportedPastEach200FilesAndAtTheEnd) {
    // 450 files of 100 bytes each; each rounds up to one 4096-byte cluster.
    platform->add_directory(L"c:\\v\\d", files(450, 100));
    Latch after_201, after_402;
    platform->before_file_size = [&](const std::wstring&, std::uint64_t number) {
        // Blocking on the 202nd file freezes the walk just after it reported 201 files.
        if (number == 202)
            after_201.arrive_and_wait();
        if (number == 403)
            after_402.arrive_and_wait();
    };
    auto loader = make();
    loader->add_size_jobs({entry(L"d", directory)});

    ASSERT_TRUE(after_201.wait_for_arrival());
    auto sizes = next_sizes(*loader);
    ASSERT_EQ(sizes.size(), 1u);
    // 201 files give 201 * 4096 on disk and 201 * 100 in total.
    EXPECT_EQ(sizes[0].size, (FileParameters::Size{201 * 4096, 201 * 100, 0, 201, SIZE_IS_LOADING}));
    after_201.open();

    ASSERT_TRUE(after_402.wait_for_arrival());
    sizes = next_sizes(*loader);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0].size.files, 402u);
    EXPECT_EQ(sizes[0].size.state, SIZE_IS_LOADING);
    after_402.open();

    sizes = next_sizes(*loader);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0].name.get_name(), L"d");
    // The final report covers all 450 files and is marked finished.
    EXPECT_EQ(sizes[0].size, (FileParameters::Size{450 * 4096, 450 * 100, 0, 450, SIZE_LOADING_FINISHED}));
}

TEST_F(FileInfoLoaderTest, AStoppedSumIsNeverReported) {
    platform->add_directory(L"c:\\v\\d", files(300, 1));
    Latch first_walk;
    std::atomic<bool> gated{false};
    platform->before_file_size = [&](const std::wstring&, std::uint64_t number) {
        // gated lets only one call ever block; the second walk continues the shared per-directory
        // numbering.
        if (number == 5 && !gated.exchange(true))
            first_walk.arrive_and_wait();
    };
    auto loader = make();
    loader->add_size_jobs({entry(L"d", directory)});
    ASSERT_TRUE(first_walk.wait_for_arrival());
    // Queued again while summed: the running walk stops, and another thread counts from zero.
    loader->add_size_jobs({entry(L"d", directory)});
    // Reads reports until the finished one; every report before it must still be loading.
    for (;;) {
        const auto sizes = next_sizes(*loader);
        ASSERT_EQ(sizes.size(), 1u);
        if (sizes[0].size.state == SIZE_LOADING_FINISHED) {
            EXPECT_EQ(sizes[0].size.files, 300u);
            break;
        }
        EXPECT_EQ(sizes[0].size.state, SIZE_IS_LOADING);
    }
    // The stopped walk now ends; reset_jobs waits for it. Its partial sums must not come
    // as a late report over the restarted walk's result.
    const int notifications = sizes_ready.count();
    first_walk.open();
    loader->reset_jobs();
    EXPECT_EQ(sizes_ready.count(), notifications);
}

// Entries a change removed or replaced: their queued work goes, a running job of theirs ends
// without a result, and what they left waiting is not handed out.
TEST_F(FileInfoLoaderTest, DroppedEntriesGetNoMoreWorkAndNoResults) {
    // The directory holds 300 one-byte files, so its walk is still running when it is held at its
    // fifth file.
    platform->add_directory(L"c:\\v\\gone dir", files(300, 1));
    Latch icon_running;
    Latch walk_running;
    platform->before_icon = [&](const std::wstring& name) {
        if (name == L"a running.txt")
            icon_running.arrive_and_wait();
    };
    std::atomic<bool> gated{false};
    platform->before_file_size = [&](const std::wstring&, std::uint64_t number) {
        if (number == 5 && !gated.exchange(true))
            walk_running.arrive_and_wait();
    };
    auto loader = make();
    loader->add_icon_jobs({entry(L"a running.txt"), entry(L"b queued.txt"), entry(L"c kept.txt")});
    loader->add_size_jobs({entry(L"gone dir", directory)});
    ASSERT_TRUE(icon_running.wait_for_arrival());
    ASSERT_TRUE(walk_running.wait_for_arrival());
    const int size_notifications = sizes_ready.count();
    // Names match ignoring case, so "A RUNNING.TXT" drops the job already running for "a
    // running.txt".
    loader->drop_jobs({FileName(L"A RUNNING.TXT"), FileName(L"b queued.txt"), FileName(L"gone dir")});
    icon_running.open();
    walk_running.open();
    EXPECT_EQ(names(collect_icons(*loader, 1)), (std::vector<std::wstring>{L"c kept.txt"}));
    loader->reset_jobs();
    // The queued job was removed before any worker reached it, so it never called the platform.
    for (const auto& call : platform->icon_calls())
        EXPECT_NE(call.name, L"b queued.txt");
    // The dropped walk gave no size notification, not even after it was released.
    EXPECT_EQ(sizes_ready.count(), size_notifications);
}

TEST_F(FileInfoLoaderTest, LinksAreCountedButNotEntered) {
    // The job's own directory is walked even when it is a junction.
    platform->add_directory(L"c:\\v\\j", {listed(L"a", file, 10), listed(L"b", file, 20), listed(L"sub", directory),
                                          listed(L"link", directory | 0x400)});
    platform->add_directory(L"c:\\v\\j\\sub", {listed(L"c", file, 30)});
    platform->add_directory(L"c:\\v\\j\\link", {listed(L"never", file, 1000000)});
    // Where the volume cannot be asked, files add their compressed size unrounded.
    platform->fail_cluster_size(L"c:\\v\\j\\sub");
    auto loader = make();
    // plain.txt is not a directory, so it adds no size report.
    loader->add_size_jobs({entry(L"j", directory | 0x400), entry(L"plain.txt")});
    const auto sizes = next_sizes(*loader);
    ASSERT_EQ(sizes.size(), 1u);
    // a and b round to 4096 each; c sits in the folder whose cluster size fails, so it adds 30
    // unrounded. That makes 8222 on disk and 60 bytes in total. The 2 counts sub and link, and 3
    // counts the files a, b and c; "never" is not walked.
    EXPECT_EQ(sizes[0].size, (FileParameters::Size{2 * 4096 + 30, 60, 2, 3, SIZE_LOADING_FINISHED}));
}

TEST_F(FileInfoLoaderTest, NothingOldArrivesAfterReset) {
    platform->add_directory(L"c:\\v\\big", files(2000, 1));
    platform->add_directory(L"c:\\v\\small", files(3, 1));
    auto loader = make();
    std::vector<InitialFileInfo> many;
    for (int i = 0; i < 200; ++i)
        many.push_back(entry(L"old" + std::to_wstring(i)));
    loader->add_icon_jobs(many);
    loader->add_size_jobs({entry(L"big", directory)});
    loader->reset_jobs();
    // After reset_jobs returns, neither result queue holds anything from the old jobs.
    EXPECT_TRUE(loader->retrieve_icons().empty());
    EXPECT_TRUE(loader->retrieve_sizes().empty());

    // Baseline counts, so the waits below expect exactly one notification more.
    const int icon_batches = icons_ready.count();
    const int size_notifications = sizes_ready.count();
    loader->add_icon_jobs({entry(L"new")});
    loader->add_size_jobs({entry(L"small", directory)});
    ASSERT_TRUE(icons_ready.wait_for(icon_batches + 1));
    EXPECT_EQ(names(loader->retrieve_icons()), (std::vector<std::wstring>{L"new"}));
    ASSERT_TRUE(sizes_ready.wait_for(size_notifications + 1));
    const auto sizes = loader->retrieve_sizes();
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0].name.get_name(), L"small");
    EXPECT_EQ(sizes[0].size.files, 3u);
}

// An idle list keeps no loader thread: each starts when its queue gets work, under the
// name of the directory of that moment, and ends once the queue is empty.
TEST_F(FileInfoLoaderTest, ThreadsRunOnlyWhileThereIsWork) {
    using testing::thread_names_starting_with;
    using testing::wait_for_threads_to_end;
    const std::wstring first = L"FileInfoLoader c:\\v ";
    const std::wstring second = L"FileInfoLoader c:\\w ";
    platform->add_directory(L"c:\\v\\d1", files(3, 1));
    platform->add_directory(L"c:\\v\\d2", files(3, 1));
    Latch icon_gate, later_icon_gate, size_gates[2];
    platform->before_icon = [&](const std::wstring& name) {
        if (name == L"a.txt")
            icon_gate.arrive_and_wait();
        if (name == L"b.txt")
            later_icon_gate.arrive_and_wait();
    };
    platform->before_file_size = [&](const std::wstring& directory, std::uint64_t number) {
        // Number 1 is the first file in each directory, so each size thread parks in its own
        // directory.
        if (number == 1)
            size_gates[directory == L"d1" ? 0 : 1].arrive_and_wait();
    };
    auto loader = make();
    // Constructing the loader starts no threads.
    EXPECT_TRUE(thread_names_starting_with(first).empty());
    EXPECT_EQ(loader->running_threads(), 0);

    loader->add_icon_jobs({entry(L"a.txt")});
    ASSERT_TRUE(icon_gate.wait_for_arrival());
    EXPECT_EQ(thread_names_starting_with(first), (std::vector<std::wstring>{first + L"icons worker"}));
    // Two directories to sum: two size threads, not three.
    loader->add_size_jobs({entry(L"d1", directory), entry(L"d2", directory), entry(L"f.txt")});
    ASSERT_TRUE(size_gates[0].wait_for_arrival());
    ASSERT_TRUE(size_gates[1].wait_for_arrival());
    EXPECT_EQ(thread_names_starting_with(first),
              (std::vector<std::wstring>{first + L"icons worker", first + L"size worker 1", first + L"size worker 2"}));
    EXPECT_EQ(loader->running_threads(), 3);

    icon_gate.open();
    size_gates[0].open();
    size_gates[1].open();
    EXPECT_EQ(names(collect_icons(*loader, 1)), (std::vector<std::wstring>{L"a.txt"}));
    for (int finished = 0; finished < 2;)
        for (const auto& size : next_sizes(*loader))
            finished += size.size.state == SIZE_LOADING_FINISHED ? 1 : 0;
    // Every gate is open and every result taken, so all threads end.
    EXPECT_TRUE(wait_for_threads_to_end(first, 20s));
    EXPECT_EQ(loader->running_threads(), 0);

    // Threads started from now on carry the new directory's name; none runs until b.txt is queued.
    loader->change_directory(AbsolutePath(L"c:\\w"));
    loader->add_icon_jobs({entry(L"b.txt")});
    ASSERT_TRUE(later_icon_gate.wait_for_arrival());
    EXPECT_EQ(thread_names_starting_with(second), (std::vector<std::wstring>{second + L"icons worker"}));
    EXPECT_EQ(loader->running_threads(), 1);
    later_icon_gate.open();
    EXPECT_EQ(names(collect_icons(*loader, 1)), (std::vector<std::wstring>{L"b.txt"}));
    EXPECT_TRUE(wait_for_threads_to_end(second, 20s));
    EXPECT_EQ(loader->running_threads(), 0);
}

// A failure outside the per-entry handling ends its thread, and with it the program:
// the "Thread" report, then code 1, whatever the user answers.
TEST_F(FileInfoLoaderTest, AnExceptionEscapingALoaderThreadEndsTheProcessAfterTheThreadReport) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    platform->hold(L"held.txt");
    platform->after_held_probe = [&](const std::wstring&) { throw std::runtime_error("probe broke"); };
    EXPECT_EXIT(
        {
            testing::write_reports_to_stderr();
            auto loader = make();
            loader->add_icon_jobs({entry(L"held.txt")});
            ::Sleep(60000);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), "Thread unhandled exception. Program terminated.\\s+.*probe broke");
}

TEST_F(FileInfoLoaderTest, IconSizeMustBeAPositiveMultipleOf16) {
    for (unsigned size : {16u, 256u})
        make(size);
    testing::ContractRecorder recorder;
    make(0);
    make(40);
    // 0 and 40 each record one contract failure.
    EXPECT_EQ(recorder.count(), 2u);
}

TEST_F(FileInfoLoaderTest, DefaultIconsFollowTheIconSize) {
    auto loader = make(16);
    const IconBitmap small = loader->default_icon(FileName(L"a.txt"), false);
    // Files with the same extension share one cached default icon.
    EXPECT_EQ(loader->default_icon(FileName(L"b.txt"), false), small);
    loader->set_icons_size(32);
    // After the size change the extension's icon is made again at 32.
    EXPECT_NE(loader->default_icon(FileName(L"a.txt"), false), small);
    EXPECT_EQ(platform->last_default_icon_size(), 32u);
}

} // namespace
} // namespace zelk
