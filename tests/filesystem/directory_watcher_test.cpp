#include "filesystem/directory_watcher.h"

#include <windows.h>

#include <algorithm>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/system_error.h"
#include "tests/filesystem/name_list.h"
#include "tests/filesystem/temp_directory.h"
#include "tests/support/process_threads.h"

namespace zelk {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::names;
using testing::TempDirectory;

// What the fake platform watcher was told, and the handlers through which a test speaks for it.
struct FakePlatformState {
    PlatformWatcherHandlers handlers;
    std::wstring directory;
    bool include_subdirectories = false;
    int failing_starts = 0;
    bool stopped = false;
};

class FakePlatformWatcher final : public IPlatformDirectoryWatcher {
public:
    explicit FakePlatformWatcher(std::shared_ptr<FakePlatformState> state) : state_(std::move(state)) {}

    void set_handlers(PlatformWatcherHandlers handlers) override { state_->handlers = std::move(handlers); }
    void start(const std::wstring& directory, bool include_subdirectories) override {
        if (state_->failing_starts > 0) {
            --state_->failing_starts;
            throw SystemError(ERROR_PATH_NOT_FOUND);
        }
        state_->directory = directory;
        state_->include_subdirectories = include_subdirectories;
    }
    void set_include_subdirectories(bool on) override { state_->include_subdirectories = on; }
    void stop() noexcept override { state_->stopped = true; }

private:
    std::shared_ptr<FakePlatformState> state_;
};

void move_file(const AbsolutePath& from, const AbsolutePath& to) {
    ASSERT_TRUE(::MoveFileW(from.get_path().c_str(), to.get_path().c_str())) << ::GetLastError();
}

// Waits for the batch to ask for a relisting; the resync timer runs on a pool thread.
bool relisting_comes(DirectoryWatcher& watcher) {
    for (int i = 0; i < 1500; ++i) {
        if (watcher.retrieve_and_clear_changes().needs_relisting())
            return true;
        ::Sleep(10);
    }
    return false;
}

class DirectoryWatcherTest : public ::testing::Test {
protected:
    void start(bool include_subdirectories = false,
               std::function<DirectoryContents(const AbsolutePath&)> list = &directory_contents) {
        watcher = std::make_unique<DirectoryWatcher>(
            temp.path(), [this] { ++notifications; }, include_subdirectories, collect_into(first_listing),
            std::make_unique<FakePlatformWatcher>(fake), testing::in_one_chunk(std::move(list)));
    }
    // A storm of five events, listed again every 100 ms while it goes on; returns once the
    // first listing is asked for.
    void start_storm(std::chrono::milliseconds linger) {
        start();
        ResyncRule storm{5, std::chrono::milliseconds(60000), std::chrono::milliseconds(100)};
        storm.linger = linger;
        watcher->set_resync_rule(storm);
        for (int i = 0; i < 5; ++i)
            deleted(L"not listed " + std::to_wstring(i));
        ASSERT_TRUE(relisting_comes(*watcher));
    }
    DirectoryContents relist() {
        DirectoryContents contents;
        watcher->get_directory_contents(collect_into(contents));
        return contents;
    }

    std::wstring full(const std::wstring& name) const { return join_watch_path(fake->directory, name); }
    void created(const std::wstring& name) { fake->handlers.created(name, full(name)); }
    void changed(const std::wstring& name) { fake->handlers.changed(name, full(name)); }
    void deleted(const std::wstring& name) { fake->handlers.deleted(name, full(name)); }
    void renamed(const std::wstring& old_name, const std::wstring& new_name) {
        fake->handlers.renamed(old_name, full(old_name), new_name, full(new_name));
    }

    TempDirectory temp;
    std::shared_ptr<FakePlatformState> fake = std::make_shared<FakePlatformState>();
    int notifications = 0;
    DirectoryContents first_listing;
    std::unique_ptr<DirectoryWatcher> watcher;
};

TEST_F(DirectoryWatcherTest, StartsWatchingAndListsTheDirectory) {
    testing::write_file(temp / L"a.txt");
    testing::make_directory(temp / L"dir");
    start(true);
    EXPECT_EQ(fake->directory, temp.path().get_path());
    EXPECT_TRUE(fake->include_subdirectories);
    EXPECT_THAT(names(first_listing.files()), ElementsAre(L"a.txt"));
    EXPECT_THAT(names(first_listing.directories()), ElementsAre(L"dir"));
    watcher.reset();
    EXPECT_TRUE(fake->stopped);
}

// A list left open on a busy directory: names come and go for ever, the index does not grow.
TEST_F(DirectoryWatcherTest, TheNameIndexReclaimsRemovedNames) {
    testing::write_file(temp / L"kept.txt");
    start();
    for (int i = 0; i < 2000; ++i) {
        const std::wstring name = L"temporary " + std::to_wstring(i) + L".txt";
        testing::write_file(temp / name);
        created(name);
        ASSERT_TRUE(::DeleteFileW((temp / name).get_path().c_str()));
        deleted(name);
    }
    EXPECT_LE(watcher->name_index_entries(), 200u);
    // What is listed is still found after the reclaiming.
    testing::write_file(temp / L"kept.txt", "changed");
    watcher->retrieve_and_clear_changes();
    changed(L"kept.txt");
    EXPECT_THAT(names(watcher->retrieve_and_clear_changes().changed_files()), ElementsAre(L"kept.txt"));
}

// A watch that ended by itself (the directory deleted or renamed) says so once in the
// batch; the next listing starts it again.
TEST_F(DirectoryWatcherTest, AFailedWatchIsReportedAndRestartedByTheNextListing) {
    start();
    fake->directory.clear();
    fake->handlers.failed(ERROR_ACCESS_DENIED);
    EXPECT_EQ(notifications, 1);
    ChangedFiles batch = watcher->retrieve_and_clear_changes();
    EXPECT_EQ(batch.watch_failure(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(watcher->retrieve_and_clear_changes().watch_failure());

    // Still impossible: the listing fails and the failure stands.
    fake->failing_starts = 1;
    EXPECT_THROW(relist(), SystemError);
    EXPECT_TRUE(fake->directory.empty());
    testing::write_file(temp / L"back.txt");
    EXPECT_THAT(names(relist().files()), ElementsAre(L"back.txt"));
    EXPECT_EQ(fake->directory, temp.path().get_path());
    // A watch that works is started again too (a deleted directory may end it without a
    // word), and goes on when that fails.
    fake->directory.clear();
    relist();
    EXPECT_EQ(fake->directory, temp.path().get_path());
    fake->failing_starts = 1;
    EXPECT_NO_THROW(relist());
}

TEST_F(DirectoryWatcherTest, NotifiesOncePerBatch) {
    start();
    testing::write_file(temp / L"a.txt", "abc");
    testing::write_file(temp / L"b.txt");
    created(L"a.txt");
    created(L"b.txt");
    changed(L"a.txt");
    EXPECT_EQ(notifications, 1);

    ChangedFiles batch = watcher->retrieve_and_clear_changes();
    EXPECT_THAT(names(batch.new_files()), ElementsAre(L"a.txt", L"b.txt"));
    EXPECT_EQ(batch.new_files().begin()->size, 3u);
    EXPECT_FALSE(batch.new_files().begin()->attributes.is_directory());
    EXPECT_THAT(batch.changed_files(), IsEmpty());

    ::DeleteFileW((temp / L"a.txt").get_path().c_str());
    deleted(L"a.txt");
    EXPECT_EQ(notifications, 2);
    batch = watcher->retrieve_and_clear_changes();
    EXPECT_THAT(names(batch.deleted_files()), ElementsAre(L"a.txt"));
    EXPECT_THAT(batch.new_files(), IsEmpty());

    // A counted event notifies even when its entry is already gone again.
    created(L"ghost.txt");
    EXPECT_EQ(notifications, 3);
    EXPECT_TRUE(watcher->retrieve_and_clear_changes().empty());
}

TEST_F(DirectoryWatcherTest, ChangesLandOnTheListedSpelling) {
    testing::write_file(temp / L"file1.txt");
    testing::make_directory(temp / L"Long dir name");
    start();
    const std::wstring short_name = testing::short_name_of(temp / L"Long dir name");
    ASSERT_NE(short_name, L"Long dir name");

    testing::write_file(temp / L"file1.txt", "more");
    changed(L"file1.TXT");
    ChangedFiles batch = watcher->retrieve_and_clear_changes();
    ASSERT_THAT(names(batch.changed_files()), ElementsAre(L"file1.txt"));
    EXPECT_EQ(batch.changed_files().begin()->size, 4u);

    ::RemoveDirectoryW((temp / L"Long dir name").get_path().c_str());
    deleted(short_name);
    batch = watcher->retrieve_and_clear_changes();
    EXPECT_THAT(names(batch.deleted_files()), ElementsAre(L"Long dir name"));

    // Deleting a name nobody listed changes nothing.
    deleted(L"never.txt");
    EXPECT_TRUE(watcher->retrieve_and_clear_changes().empty());
}

// Writes to a listed file are looked up when the batch is taken, once however many came: the
// batch holds what the file holds then. A deletion or a relisting drops the lookup.
TEST_F(DirectoryWatcherTest, AFileWrittenInPlaceComesWithWhatItHoldsWhenTheBatchIsTaken) {
    testing::write_file(temp / L"log.txt", "a");
    testing::write_file(temp / L"gone.txt", "a");
    start();
    for (const char* text : {"ab", "abc", "abcd"}) {
        testing::write_file(temp / L"log.txt", text);
        changed(L"log.txt");
    }
    changed(L"gone.txt");
    ::DeleteFileW((temp / L"gone.txt").get_path().c_str());
    deleted(L"gone.txt");
    testing::write_file(temp / L"log.txt", "abcdef");
    EXPECT_EQ(notifications, 1);

    ChangedFiles batch = watcher->retrieve_and_clear_changes();
    ASSERT_THAT(names(batch.changed_files()), ElementsAre(L"log.txt"));
    EXPECT_EQ(batch.changed_files().begin()->size, 6u);
    EXPECT_THAT(names(batch.deleted_files()), ElementsAre(L"gone.txt"));
    EXPECT_THAT(batch.new_files(), IsEmpty());

    changed(L"log.txt");
    relist();
    EXPECT_TRUE(watcher->retrieve_and_clear_changes().empty());
}

TEST_F(DirectoryWatcherTest, RenamesReportBothNamesInTheirOwnCase) {
    testing::write_file(temp / L"file1.txt");
    start();
    move_file(temp / L"file1.txt", temp / L"step");
    move_file(temp / L"step", temp / L"file1.TXT");
    renamed(L"file1.txt", L"file1.TXT");
    EXPECT_EQ(notifications, 1);
    const ChangedFiles batch = watcher->retrieve_and_clear_changes();
    EXPECT_THAT(names(batch.new_files()), ElementsAre(L"file1.TXT"));
    EXPECT_TRUE(batch.new_files().begin()->attributes.is_file());
    EXPECT_THAT(names(batch.deleted_files()), ElementsAre(L"file1.txt"));
}

TEST_F(DirectoryWatcherTest, EventsBelowSubdirectoriesChangeTheirFirstLevelEntry) {
    testing::make_directory(temp / L"Long dir name");
    start(false);
    const std::wstring short_name = testing::short_name_of(temp / L"Long dir name");
    testing::write_file(temp / L"Long dir name\\x.txt");

    created(short_name + L"\\x.txt");
    EXPECT_EQ(notifications, 0);
    EXPECT_TRUE(watcher->retrieve_and_clear_changes().empty());

    // The switch starts a new watch: what the old one still held is lost, so the directory is
    // listed again.
    watcher->set_subdirectories_tracking_mode(true);
    EXPECT_TRUE(fake->include_subdirectories);
    EXPECT_EQ(notifications, 1);
    EXPECT_TRUE(watcher->retrieve_and_clear_changes().needs_relisting());
    created(short_name + L"\\x.txt");
    deleted(L"Long dir name\\gone.txt");
    EXPECT_EQ(notifications, 2);
    const ChangedFiles batch = watcher->retrieve_and_clear_changes();
    EXPECT_THAT(names(batch.changed_files()), ElementsAre(L"Long dir name"));
    EXPECT_TRUE(batch.changed_files().begin()->attributes.is_directory());
    EXPECT_THAT(batch.new_files(), IsEmpty());
    EXPECT_THAT(batch.deleted_files(), IsEmpty());
}

TEST_F(DirectoryWatcherTest, MovesBetweenASubdirectoryAndTheTopLevelShowBothSides) {
    testing::make_directory(temp / L"sub");
    testing::write_file(temp / L"sub\\a.txt");
    start(true);

    move_file(temp / L"sub\\a.txt", temp / L"a.txt");
    renamed(L"sub\\a.txt", L"a.txt");
    ChangedFiles batch = watcher->retrieve_and_clear_changes();
    EXPECT_THAT(names(batch.new_files()), ElementsAre(L"a.txt"));
    EXPECT_THAT(names(batch.changed_files()), ElementsAre(L"sub"));
    EXPECT_THAT(batch.deleted_files(), IsEmpty());

    move_file(temp / L"a.txt", temp / L"sub\\a.txt");
    renamed(L"a.txt", L"sub\\a.txt");
    batch = watcher->retrieve_and_clear_changes();
    EXPECT_THAT(names(batch.deleted_files()), ElementsAre(L"a.txt"));
    EXPECT_THAT(names(batch.changed_files()), ElementsAre(L"sub"));
    EXPECT_THAT(batch.new_files(), IsEmpty());
}

TEST_F(DirectoryWatcherTest, ALoneRenameHalfAppliesTheSideThatIsPresent) {
    testing::write_file(temp / L"old.txt");
    testing::make_directory(temp / L"sub");
    start(true);

    // Renamed away, its new name in a buffer not seen (yet): the old name goes.
    move_file(temp / L"old.txt", temp / L"sub\\moved.txt");
    fake->handlers.renamed(L"old.txt", full(L"old.txt"), std::nullopt, std::nullopt);
    EXPECT_EQ(notifications, 1);
    ChangedFiles batch = watcher->retrieve_and_clear_changes();
    EXPECT_THAT(names(batch.deleted_files()), ElementsAre(L"old.txt"));
    EXPECT_THAT(batch.new_files(), IsEmpty());

    // Its new name alone, its old one in an earlier buffer: the new name appears.
    move_file(temp / L"sub\\moved.txt", temp / L"back.txt");
    fake->handlers.renamed(std::nullopt, std::nullopt, L"back.txt", full(L"back.txt"));
    batch = watcher->retrieve_and_clear_changes();
    EXPECT_THAT(names(batch.new_files()), ElementsAre(L"back.txt"));
    EXPECT_TRUE(batch.new_files().begin()->attributes.is_file());
    EXPECT_THAT(batch.deleted_files(), IsEmpty());

    // A lone half below a subdirectory changes that subdirectory, like any other event there.
    testing::write_file(temp / L"sub\\x.txt");
    fake->handlers.renamed(std::nullopt, std::nullopt, L"sub\\x.txt", full(L"sub\\x.txt"));
    batch = watcher->retrieve_and_clear_changes();
    EXPECT_THAT(names(batch.changed_files()), ElementsAre(L"sub"));
    EXPECT_THAT(batch.new_files(), IsEmpty());
}

TEST_F(DirectoryWatcherTest, InvalidAndStaleEventsAreDropped) {
    TempDirectory elsewhere;
    testing::write_file(temp / L"a.txt");
    testing::write_file(elsewhere / L"a.txt");
    start();

    fake->handlers.created(L"a.txt", join_watch_path(elsewhere.path().get_path(), L"a.txt"));
    fake->handlers.created(L"a\\\\b", full(L"a\\\\b"));
    fake->handlers.created(L"", full(L""));
    fake->handlers.deleted(L"a.txt", L"not a path");
    fake->handlers.renamed(std::nullopt, std::nullopt, L"a.txt", join_watch_path(elsewhere.path().get_path(), L"a.txt"));
    fake->handlers.renamed(L"a\\\\b", full(L"a\\\\b"), L"b.txt", full(L"b.txt"));
    fake->handlers.renamed(L"a.txt", join_watch_path(elsewhere.path().get_path(), L"a.txt"), L"b.txt", full(L"b.txt"));
    EXPECT_EQ(notifications, 0);
    EXPECT_TRUE(watcher->retrieve_and_clear_changes().empty());
}

// Waits for the storm to linger out; its checks run on a pool thread.
bool storm_ends(DirectoryWatcher& watcher) {
    for (int i = 0; i < 1500 && watcher.storm_going_on(); ++i)
        ::Sleep(10);
    return !watcher.storm_going_on();
}

// A rule whose storms end at their first check without events.
ResyncRule rule(std::size_t storm_events, int quiet_ms, int longest_ms) {
    ResyncRule rule{storm_events, std::chrono::milliseconds(quiet_ms), std::chrono::milliseconds(longest_ms)};
    rule.linger = std::chrono::milliseconds(0);
    return rule;
}

// The platform loses events in storms, with or without saying so: once the directory is
// quiet again, the batch asks for a relisting. Short runs of events do not.
TEST_F(DirectoryWatcherTest, AnOverflowOrAStormAsksForARelistingOnceQuiet) {
    start();
    // Writes to one file in a row, as a copy or a download makes them, count once; writes
    // to files in turn count each.
    watcher->set_resync_rule(rule(5, 60000, 100));
    for (int i = 0; i < 50; ++i)
        changed(L"growing.dat");
    ::Sleep(500);
    EXPECT_FALSE(watcher->retrieve_and_clear_changes().needs_relisting());
    for (int i = 0; i < 5; ++i)
        changed(i % 2 == 0 ? L"one.dat" : L"other.dat");
    EXPECT_TRUE(relisting_comes(*watcher));
    EXPECT_TRUE(storm_ends(*watcher));

    watcher->set_resync_rule(rule(5, 50, 5000));
    const int notified = notifications;
    fake->handlers.overflow();
    fake->handlers.overflow();
    EXPECT_TRUE(relisting_comes(*watcher));
    EXPECT_EQ(notifications, notified + 1);
    EXPECT_FALSE(watcher->retrieve_and_clear_changes().needs_relisting());

    // Five events in a run ask; once the storm is over, the run counts afresh and four do
    // not. The window between events is long here: this thread, held up on a loaded machine,
    // must not split the run. The latest bound asks.
    watcher->set_resync_rule(rule(5, 60000, 100));
    EXPECT_TRUE(storm_ends(*watcher));
    for (int i = 0; i < 5; ++i)
        deleted(L"not listed " + std::to_wstring(i));
    EXPECT_TRUE(relisting_comes(*watcher));
    EXPECT_TRUE(storm_ends(*watcher));
    for (int i = 0; i < 4; ++i)
        deleted(L"not listed " + std::to_wstring(i));
    ::Sleep(500);
    EXPECT_FALSE(watcher->retrieve_and_clear_changes().needs_relisting());

    // A directory that never goes quiet is listed again all the same.
    watcher->set_resync_rule(rule(5, 200, 300));
    bool asked = false;
    for (int i = 0; i < 2000 && !asked; ++i) {
        deleted(L"not listed");
        ::Sleep(5);
        asked = watcher->retrieve_and_clear_changes().needs_relisting();
    }
    EXPECT_TRUE(asked);
}

// While a storm goes on it is listed again every `longest`, with no event too, until it has
// lingered out (Wine hands a storm's events out in clumps, seconds late).
TEST_F(DirectoryWatcherTest, AStormIsListedAgainUntilItLingersOut) {
    start_storm(std::chrono::milliseconds(60000));
    EXPECT_TRUE(watcher->storm_going_on());
    // No event comes, and the listings go on.
    EXPECT_TRUE(relisting_comes(*watcher));
    EXPECT_TRUE(relisting_comes(*watcher));

    // Lingered out: the storm ends, and a few events no longer ask.
    watcher->set_resync_rule(rule(5, 60000, 100));
    EXPECT_TRUE(storm_ends(*watcher));
    watcher->retrieve_and_clear_changes();
    for (int i = 0; i < 4; ++i)
        deleted(L"not listed " + std::to_wstring(i));
    ::Sleep(500);
    EXPECT_FALSE(watcher->retrieve_and_clear_changes().needs_relisting());
}

// Wine may hold a storm's events back for seconds while the directory goes on changing: a
// listing that finds names no event told of keeps the storm going as an event would.
TEST_F(DirectoryWatcherTest, AListingThatFindsUnreportedNamesKeepsTheStormGoing) {
    const std::chrono::milliseconds linger(3000);
    start_storm(linger);
    // Twice the linger with no event, each listing finding a new name.
    const auto until = std::chrono::steady_clock::now() + 2 * linger;
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
        testing::write_file(temp / (L"unreported " + std::to_wstring(i)));
        relist();
        ::Sleep(100);
    }
    EXPECT_TRUE(watcher->storm_going_on());
    // The same names every time: it lingers out.
    EXPECT_TRUE(storm_ends(*watcher));
}

// Every entry is found by its long name; an 8.3 name only while it is the directory's only
// one of that spelling. Of names differing only in case, the first listed stands for both.
TEST_F(DirectoryWatcherTest, TheIndexKeepsEveryLongNameAndUsesOnlyUniqueShortNames) {
    const auto entry = [](const wchar_t* name, const wchar_t* short_name) {
        FindFileData data{FileName(name)};
        if (short_name != nullptr)
            data.short_name = FileName(short_name);
        return data;
    };
    start(false, [&](const AbsolutePath&) {
        return DirectoryContents({entry(L"Report.TXT", L"REPORT~1.TXT"), entry(L"report.txt", nullptr),
                                  entry(L"Other.txt", L"report~1.txt"), entry(L"\u00C4rger.txt", nullptr),
                                  entry(L"REPORT~2.TXT", nullptr), entry(L"Long name.txt", L"LONGNA~1.TXT")});
    });

    deleted(L"OTHER.TXT"); // its short name is shared, its long name is enough
    deleted(L"report~1.txt"); // shared: finds nothing
    deleted(L"longna~1.txt"); // unique: finds "Long name.txt"
    deleted(L"rEPORT.txt");   // no entry of that name is left in any case
    deleted(L"\u00E4RGER.txt");
    deleted(L"report~2.txt");
    EXPECT_THAT(names(watcher->retrieve_and_clear_changes().deleted_files()),
                ElementsAre(L"Long name.txt", L"Other.txt", L"Report.TXT", L"REPORT~2.TXT", L"\u00C4rger.txt"));
}

// An editor's save: a new file renamed over a listed name is a change of that entry.
TEST_F(DirectoryWatcherTest, ACreationUnderAListedNameIsAChange) {
    testing::write_file(temp / L"saved.txt", "old");
    start();
    testing::write_file(temp / L"saved.txt", "new text");
    created(L"SAVED.TXT");
    const ChangedFiles batch = watcher->retrieve_and_clear_changes();
    EXPECT_THAT(names(batch.new_files()), IsEmpty());
    ASSERT_THAT(names(batch.changed_files()), ElementsAre(L"saved.txt"));
    EXPECT_EQ(batch.changed_files().begin()->size, 8u);
}

TEST_F(DirectoryWatcherTest, ARelistingDropsThePendingBatchButKeepsEventsArrivingMeanwhile) {
    testing::write_file(temp / L"listed.txt");
    bool inject = false;
    start(false, [&](const AbsolutePath& directory) {
        DirectoryContents contents = directory_contents(directory);
        if (inject) {
            // The enumeration has passed: these arrive too late for it.
            testing::write_file(temp / L"late.txt");
            created(L"late.txt");
            testing::write_file(temp / L"listed.txt", "12345");
            changed(L"listed.txt");
            created(L"listed.txt");
        }
        return contents;
    });

    testing::write_file(temp / L"early.txt");
    created(L"early.txt");
    EXPECT_EQ(notifications, 1);

    inject = true;
    const DirectoryContents contents = relist();
    EXPECT_THAT(names(contents.files()), ::testing::UnorderedElementsAre(L"listed.txt", L"early.txt"));
    EXPECT_EQ(notifications, 2);
    const ChangedFiles batch = watcher->retrieve_and_clear_changes();
    EXPECT_THAT(names(batch.new_files()), ElementsAre(L"late.txt"));
    ASSERT_THAT(names(batch.changed_files()), ElementsAre(L"listed.txt"));
    EXPECT_EQ(batch.changed_files().begin()->size, 5u);
}

// Events wait while a listing runs as they wait in the platform's own queue: beyond as many,
// the directory is listed again instead of keeping them.
TEST_F(DirectoryWatcherTest, EventsWaitingBeyondThePlatformsQueueAskForARelisting) {
    bool inject = false;
    std::size_t most_waiting = 0;
    start(false, [&](const AbsolutePath& directory) {
        DirectoryContents contents = directory_contents(directory);
        if (inject) {
            for (std::size_t i = 0; i < most_waiting_records + 100; ++i) {
                created(L"new " + std::to_wstring(i) + L".txt");
                most_waiting = std::max(most_waiting, watcher->pending_events());
            }
        }
        return contents;
    });
    inject = true;
    relist();
    EXPECT_LE(most_waiting, most_waiting_records);
    EXPECT_TRUE(watcher->retrieve_and_clear_changes().needs_relisting());
    // Afterwards events wait again.
    testing::write_file(temp / L"after.txt");
    created(L"after.txt");
    EXPECT_THAT(names(watcher->retrieve_and_clear_changes().new_files()), ElementsAre(L"after.txt"));
}

// Beyond a few hundred events a listing costs less than looking each entry up.
TEST_F(DirectoryWatcherTest, ABatchOfMoreEventsThanLookupsAsksForARelisting) {
    start();
    ResyncRule rule;
    rule.most_lookups = 3;
    watcher->set_resync_rule(rule);
    for (const wchar_t* name : {L"a.txt", L"b.txt", L"c.txt"}) {
        testing::write_file(temp / name);
        created(name);
    }
    ChangedFiles batch = watcher->retrieve_and_clear_changes();
    EXPECT_FALSE(batch.needs_relisting());
    EXPECT_THAT(names(batch.new_files()), ElementsAre(L"a.txt", L"b.txt", L"c.txt"));
    for (const wchar_t* name : {L"a.txt", L"b.txt", L"c.txt", L"d.txt"})
        deleted(name);
    batch = watcher->retrieve_and_clear_changes();
    EXPECT_TRUE(batch.needs_relisting());
    EXPECT_THAT(batch.deleted_files(), IsEmpty());
}

TEST_F(DirectoryWatcherTest, AFailedChangeOfDirectoryKeepsWatchingTheOldOne) {
    start();
    testing::write_file(temp / L"a.txt");
    created(L"a.txt");
    fake->failing_starts = 2;
    EXPECT_THROW(watcher->change_directory(temp / L"missing", collect_into(first_listing)), SystemError);
    EXPECT_THROW(watcher->change_directory(temp / L"missing", collect_into(first_listing)), SystemError);
    EXPECT_EQ(fake->directory, temp.path().get_path());

    testing::write_file(temp / L"b.txt");
    created(L"b.txt");
    EXPECT_THAT(names(watcher->retrieve_and_clear_changes().new_files()), ElementsAre(L"a.txt", L"b.txt"));
}

TEST_F(DirectoryWatcherTest, ChangingDirectoryListsTheNewOneAndIgnoresTheOld) {
    testing::make_directory(temp / L"sub");
    testing::write_file(temp / L"sub\\f.txt");
    testing::write_file(temp / L"old.txt");
    start();
    const std::wstring old_directory = fake->directory;
    testing::write_file(temp / L"pending.txt");
    created(L"pending.txt");

    DirectoryContents contents;
    watcher->change_directory(temp / L"sub", collect_into(contents));
    EXPECT_THAT(names(contents.files()), ElementsAre(L"f.txt"));
    EXPECT_EQ(fake->directory, (temp / L"sub").get_path());
    EXPECT_TRUE(watcher->retrieve_and_clear_changes().empty());

    fake->handlers.created(L"old.txt", join_watch_path(old_directory, L"old.txt"));
    EXPECT_TRUE(watcher->retrieve_and_clear_changes().empty());

    ::DeleteFileW((temp / L"sub\\f.txt").get_path().c_str());
    deleted(L"f.txt");
    EXPECT_THAT(names(watcher->retrieve_and_clear_changes().deleted_files()), ElementsAre(L"f.txt"));
}

using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);
using testing::current_thread_name;

TEST_F(DirectoryWatcherTest, NamesAnUnnamedDeliveryThread) {
    std::wstring seen_name;
    watcher = std::make_unique<DirectoryWatcher>(
        temp.path(), [&] { seen_name = current_thread_name(); }, false, collect_into(first_listing),
        std::make_unique<FakePlatformWatcher>(fake));
    testing::write_file(temp / L"a.txt");
    std::thread([&] { created(L"a.txt"); }).join();
    EXPECT_EQ(seen_name, L"DirectoryWatcher " + temp.path().get_path() + L" notifications");

    watcher->retrieve_and_clear_changes();
    const auto set = reinterpret_cast<SetThreadDescriptionFunction>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    ASSERT_NE(set, nullptr);
    std::thread([&] {
        set(::GetCurrentThread(), L"already named");
        created(L"a.txt");
    }).join();
    EXPECT_EQ(seen_name, L"already named");
}

} // namespace
} // namespace zelk
