/*
 * Tests SearchController through SearchRecorder. The recorder builds the controller on a
 * SearchPlatform that is real except for its hooks: listing records each path and can mark chosen
 * names as reparse points or hold on a callback, identity lookup records paths and can fail for
 * chosen names, the icon function can throw, and the text client is a FakeClient driven by a
 * shared FakeClientScript. The recorder keeps every callback's data under one mutex and wakes
 * waiters on each completion and progress call. A test starts a search, waits for the n-th
 * completion, then reads hits, progress and failures. A second search on the same recorder counts
 * completions from where the first left off.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>

#include "core/auto_co_initialize.h"
#include "core/system_error.h"
#include "core/ui_strings.h"
#include "search/search_controller.h"
#include "search/text_search_error.h"
#include "shell/shell_id_list.h"
#include "filesystem/find_file_data.h"
#include "tests/filesystem/temp_directory.h"
#include "tests/search/directory_links.h"
#include "tests/support/contract_recorder.h"

namespace zelk {
namespace {

// A function-local static, built once and shared by every filter and failure message, so it
// outlives every controller.
const UIStrings& strings() {
    static const UIStrings table;
    return table;
}

// A scripted text client: a context for names in `hits`, a failure for names in `failures`.
struct FakeClientScript {
    std::set<std::wstring> hits;
    std::set<std::wstring> failures;
    bool block_first = false;   // the first find waits until the client is stopped
    std::mutex mutex;
    std::condition_variable changed;
    // Set by the first find as it begins to wait, so the test knows a text check is in progress.
    bool entered = false;
    bool stopped = false;
    // File names in the order find was called, whatever thread called it.
    std::vector<std::wstring> asked;
};

class FakeClient : public TextSearchClient {
public:
    explicit FakeClient(FakeClientScript& script) : script_(script) {}
    // The whole call holds the script's mutex. Failures are checked before hits, so a name in both
    // sets throws. Any other name gives nothing.
    std::optional<std::wstring> find(const AbsolutePath& path, const std::wstring& text) override {
        const std::wstring name = path.get_file_name().get_name();
        std::unique_lock lock(script_.mutex);
        script_.asked.push_back(name);
        if (script_.block_first && !script_.entered) {
            script_.entered = true;
            script_.changed.notify_all();
            // The wait releases the mutex, so stop_search on another thread can set stopped; after
            // 30 seconds it gives up and returns nothing.
            script_.changed.wait_for(lock, std::chrono::seconds(30), [&] { return script_.stopped; });
            return std::nullopt;
        }
        if (script_.failures.count(name))
            throw TextSearchError(L"cannot read");
        if (script_.hits.count(name))
            return L"... " + text + L" in " + name;
        return std::nullopt;
    }
    void stop_search() override {
        std::lock_guard lock(script_.mutex);
        script_.stopped = true;
        script_.changed.notify_all();
    }

private:
    // The script belongs to the recorder and outlives every client made from it.
    FakeClientScript& script_;
};

// Records every callback; waits for completions.
class SearchRecorder {
public:
    // Callbacks in order: completion, file ready, client creation failure, per-file failure,
    // progress, then the platform. controller_ is the last member, so every field these callbacks
    // use is built before it and destroyed after it.
    SearchRecorder()
        : controller_([this](std::exception_ptr failure) { completed(failure); }, [this] { ++file_ready_calls; },
                      [this](const SystemError& e) {
                          std::lock_guard lock(mutex_);
                          creation_failures.push_back(e.error_code());
                      },
                      [this](std::exception_ptr e, const AbsolutePath& path) {
                          std::lock_guard lock(mutex_);
                          // Each entry reads "path: message", with the message made by
                          // search_failure_message from the stored exception.
                          file_failures.push_back(path.get_path() + L": " + search_failure_message(e, strings()));
                      },
                      [this] {
                          std::lock_guard lock(mutex_);
                          ++progress_calls;
                          progress_.notify_all();
                      },
                      platform()) {}

    // Called while controller_ is being initialised; the hooks read the recorder's fields only
    // when the search calls them, so a test may set those fields before start.
    SearchPlatform platform() {
        SearchPlatform p = SearchPlatform::real();
        p.list_directory = [this](const AbsolutePath& path) {
            {
                std::lock_guard lock(mutex_);
                listed.push_back(path.get_path());
            }
            if (before_listing)
                before_listing(path);
            DirectoryContents contents = directory_contents(path);
            // Without links the real listing is returned unchanged.
            if (links.empty())
                return contents;
            std::vector<FindFileData> entries = contents.entries();
            for (auto& e : entries)
                if (links.count(e.name.get_name()))
                    e.attributes.value |= FILE_ATTRIBUTE_REPARSE_POINT;
            return DirectoryContents(std::move(entries));
        };
        const auto real_identity = p.directory_identity;
        p.directory_identity = [this, real_identity](const AbsolutePath& path) -> std::optional<DirectoryIdentity> {
            {
                std::lock_guard lock(mutex_);
                identified.push_back(path.get_path());
            }
            // An unidentifiable link is reported and counted as processed, but never listed, as
            // the links test checks.
            if (unidentifiable.count(path.get_file_name().get_name()))
                return std::nullopt;
            return real_identity(path);
        };
        p.icon = [this](const AbsolutePath& path, FileAttributes) {
            if (icon_failure)
                throw std::runtime_error("icon failed");
            return SharedBitmap();
        };
        // Each search gets a new FakeClient over the same script. A nonzero creation code is
        // thrown as SystemError to exercise the creation-failure path.
        p.make_text_client = [this](const std::atomic<bool>&) -> std::unique_ptr<TextSearchClient> {
            if (client_creation_error)
                throw SystemError(client_creation_error);
            return std::make_unique<FakeClient>(client);
        };
        return p;
    }

    void start(std::vector<SearchLocation> locations, bool recursive, const std::wstring& text = {},
               const std::wstring& mask = {}, const std::wstring& filter = {}) {
        controller_.start_search(std::move(locations), recursive, text, SearchFilter(strings(), mask, filter), true);
    }

    // Waits for the n-th completion, then takes the hits and the progress.
    void wait_for_completions(int n) {
        std::unique_lock lock(mutex_);
        // completions is cumulative, so n counts every search this recorder has run.
        ASSERT_TRUE(done_.wait_for(lock, std::chrono::seconds(60), [&] { return completions >= n; }));
    }
    // Takes progress records as they are announced until `seen` holds what the caller waits
    // for; false when nothing more came for a minute.
    bool wait_for_progress(SearchProgress& seen, const std::function<bool()>& done) {
        // The call count is read under the lock before draining, and the wait is only for a change
        // from that count. A progress call that arrives while records are being drained without
        // the lock is therefore never missed.
        std::unique_lock lock(mutex_);
        for (;;) {
            const int calls = progress_calls;
            lock.unlock();
            for (auto& record : controller_.retrieve_search_progress())
                seen = combine_progress({seen, record});
            if (done())
                return true;
            lock.lock();
            if (!progress_.wait_for(lock, std::chrono::seconds(60), [&] { return progress_calls != calls; }))
                return false;
        }
    }

    std::vector<std::wstring> hits() {
        std::vector<std::wstring> paths;
        for (const FoundFile& f : controller_.retrieve_files())
            paths.push_back(f.path.get_path());
        return paths;
    }

    SearchController& controller() { return controller_; }

    std::set<std::wstring> links;          // names listed with the reparse-point attribute
    std::set<std::wstring> unidentifiable;  // names whose identity cannot be read
    std::function<void(const AbsolutePath&)> before_listing;   // on the search thread
    bool icon_failure = false;
    // Zero lets the text client be created.
    unsigned long client_creation_error = 0;
    FakeClientScript client;
    std::atomic<int> file_ready_calls{0};
    // progress_calls and completions change only under mutex_; tests read them directly once the
    // awaited completion has come.
    int progress_calls = 0;
    int completions = 0;
    std::vector<std::exception_ptr> failures;
    std::vector<unsigned long> creation_failures;
    std::vector<std::wstring> file_failures;
    std::vector<std::wstring> listed;
    std::vector<std::wstring> identified;

private:
    // A successful search stores a null exception_ptr, so failures holds exactly one entry per
    // completion.
    void completed(std::exception_ptr failure) {
        std::lock_guard lock(mutex_);
        ++completions;
        failures.push_back(failure);
        done_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable done_;
    std::condition_variable progress_;
    SearchController controller_;
};

std::vector<std::wstring> texts(const std::vector<AbsolutePath>& paths) {
    std::vector<std::wstring> out;
    for (const auto& p : paths)
        out.push_back(p.get_path());
    return out;
}

// The start directory itself is never a hit; 1, 1\1 and 2 come in the text order of their paths.
TEST(SearchController, WalksInPathOrderAndNeverReportsTheStart) {
    testing::TempDirectory temp;
    temp.make_directory(L"1");
    temp.make_directory(L"1\\1");
    temp.make_directory(L"2");
    SearchRecorder r;
    r.start({temp.path()}, true);
    r.wait_for_completions(1);
    EXPECT_EQ(r.hits(), (std::vector<std::wstring>{temp.text(L"1"), temp.text(L"1\\1"), temp.text(L"2")}));
    // A single null entry means exactly one completion, and that completion reported no failure.
    EXPECT_EQ(r.failures, std::vector<std::exception_ptr>{nullptr});
    // Without links no directory is opened to tell where it leads.
    EXPECT_TRUE(r.identified.empty());

    // a2 sorts before a\b: the digit before the backslash.
    temp.make_directory(L"a");
    temp.make_directory(L"a\\b");
    temp.make_directory(L"a2");
    // The second search reports only its own hits, and the mask leaves out 1, 1\1 and 2.
    r.start({temp.path()}, true, {}, L"a | b");
    r.wait_for_completions(2);
    EXPECT_EQ(r.hits(), (std::vector<std::wstring>{temp.text(L"a"), temp.text(L"a2"), temp.text(L"a\\b")}));
}

// Without recursion 1\1 is not reached. The hits are sorted first because this test does not check
// their order.
TEST(SearchController, NonRecursiveSearchListsOnlyTheStart) {
    testing::TempDirectory temp;
    temp.make_directory(L"1");
    temp.make_directory(L"1\\1");
    temp.make_directory(L"dir");
    temp.make_file(L"file");
    temp.make_file(L"file.doc");
    temp.make_file(L"file.txt");
    SearchRecorder r;
    r.start({temp.path()}, false);
    r.wait_for_completions(1);
    auto hits = r.hits();
    std::sort(hits.begin(), hits.end());
    EXPECT_EQ(hits, (std::vector<std::wstring>{temp.text(L"1"), temp.text(L"dir"), temp.text(L"file"),
                                               temp.text(L"file.doc"), temp.text(L"file.txt")}));

    r.start({temp.path()}, false, {}, {}, L"Attributes=Directory");
    r.wait_for_completions(2);
    hits = r.hits();
    std::sort(hits.begin(), hits.end());
    EXPECT_EQ(hits, (std::vector<std::wstring>{temp.text(L"1"), temp.text(L"dir")}));

    r.start({temp.path()}, false, {}, L"*.doc");
    r.wait_for_completions(3);
    EXPECT_EQ(r.hits(), std::vector<std::wstring>{temp.text(L"file.doc")});
}

// Without a text sample only directories appear in progress: the start and dir are each both new
// and processed, and the file does not appear.
TEST(SearchController, ProgressWithoutAndWithATextSample) {
    testing::TempDirectory temp;
    temp.make_directory(L"dir");
    temp.make_file(L"file");
    SearchRecorder r;
    r.start({temp.path()}, false);
    r.wait_for_completions(1);
    SearchProgress all = combine_progress(r.controller().retrieve_search_progress());
    EXPECT_EQ(texts(all.new_directories), (std::vector<std::wstring>{temp.path().get_path(), temp.text(L"dir")}));
    EXPECT_TRUE(all.new_files.empty());
    EXPECT_EQ(texts(all.processed_directories), (std::vector<std::wstring>{temp.path().get_path(), temp.text(L"dir")}));
    EXPECT_TRUE(all.processed_files.empty());
    EXPECT_GE(r.progress_calls, 1);

    r.client.hits = {L"file"};
    r.start({temp.path()}, false, L"needle");
    r.wait_for_completions(2);
    all = combine_progress(r.controller().retrieve_search_progress());
    EXPECT_EQ(texts(all.new_files), std::vector<std::wstring>{temp.text(L"file")});
    EXPECT_EQ(texts(all.processed_files), std::vector<std::wstring>{temp.text(L"file")});
    // With a text sample directories are never hits; the file's context comes along.
    const auto found = r.controller().retrieve_files();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path.get_path(), temp.text(L"file"));
    EXPECT_EQ(found[0].context, L"... needle in file");
}

// The mask decides which files are checked, so d.log is never asked even though a check would find
// it. b.txt's failure goes to the per-file callback while the search goes on, and c.txt is checked
// without a hit. asked is sorted because the order of checks is not what is tested.
TEST(SearchController, TextChecksOnlyFilesThatPassAndReportsEachFailure) {
    testing::TempDirectory temp;
    temp.make_file(L"a.txt");
    temp.make_file(L"b.txt");
    temp.make_file(L"c.txt");
    temp.make_file(L"d.log");
    SearchRecorder r;
    r.client.hits = {L"a.txt", L"d.log"};
    r.client.failures = {L"b.txt"};
    r.start({temp.path()}, true, L"x", L"*.txt");
    r.wait_for_completions(1);
    EXPECT_EQ(r.hits(), std::vector<std::wstring>{temp.text(L"a.txt")});
    EXPECT_EQ(r.file_failures, std::vector<std::wstring>{temp.text(L"b.txt") + L": cannot read"});
    const SearchProgress all = combine_progress(r.controller().retrieve_search_progress());
    EXPECT_EQ(all.new_files.size(), 3u);
    EXPECT_EQ(all.processed_files.size(), 3u);
    std::sort(r.client.asked.begin(), r.client.asked.end());
    EXPECT_EQ(r.client.asked, (std::vector<std::wstring>{L"a.txt", L"b.txt", L"c.txt"}));
}

// The failed creation is reported once through its own callback, and the search completes once
// with no failure and no hits. stop_search after completion adds no second completion.
TEST(SearchController, ClientThatCannotBeMadeEndsTheSearchOnce) {
    testing::TempDirectory temp;
    temp.make_file(L"a.txt");
    SearchRecorder r;
    r.client_creation_error = 0x80040154;
    r.start({temp.path()}, true, L"x");
    r.wait_for_completions(1);
    r.controller().stop_search();
    EXPECT_EQ(r.creation_failures, std::vector<unsigned long>{0x80040154});
    EXPECT_EQ(r.completions, 1);
    EXPECT_EQ(r.failures, std::vector<std::exception_ptr>{nullptr});
    EXPECT_TRUE(r.hits().empty());
    EXPECT_EQ(system_error_text(0x80040154), L"HRESULT 0x80040154");
}

// Locations are searched in the order given, and a repeated location is searched again, so its hit
// appears twice. A plain file or a missing path as a location lists nothing, and the search
// completes without hits.
TEST(SearchController, SeveralLocationsInOrderAndLocationsThatListNothing) {
    testing::TempDirectory temp;
    temp.make_directory(L"one");
    temp.make_directory(L"two");
    temp.make_file(L"one\\f1");
    temp.make_file(L"two\\f2");
    temp.make_file(L"plain");
    SearchRecorder r;
    r.start({temp.path(L"two"), temp.path(L"one"), temp.path(L"two")}, true);
    r.wait_for_completions(1);
    EXPECT_EQ(r.hits(), (std::vector<std::wstring>{temp.text(L"two\\f2"), temp.text(L"one\\f1"),
                                                   temp.text(L"two\\f2")}));
    r.start({temp.path(L"plain"), temp.path(L"missing")}, true);
    r.wait_for_completions(2);
    EXPECT_TRUE(r.hits().empty());
}

// dark is a link whose identity cannot be read, so it is a hit and is counted once as processed
// but is never listed, and its inner.txt is never found. link can be identified, so it is listed
// like real.
TEST(SearchController, LinksAreListedUnlessTheirTargetCannotBeTold) {
    testing::TempDirectory temp;
    temp.make_directory(L"dark");
    temp.make_directory(L"link");
    temp.make_directory(L"real");
    temp.make_file(L"dark\\inner.txt");
    temp.make_file(L"link\\inner.txt");
    temp.make_file(L"real\\inner.txt");
    SearchRecorder r;
    r.links = {L"dark", L"link"};
    r.unidentifiable = {L"dark"};
    r.start({temp.path()}, true);
    r.wait_for_completions(1);
    EXPECT_EQ(r.hits(), (std::vector<std::wstring>{temp.text(L"dark"), temp.text(L"link"),
                                                   temp.text(L"link\\inner.txt"), temp.text(L"real"),
                                                   temp.text(L"real\\inner.txt")}));
    EXPECT_EQ(std::count(r.listed.begin(), r.listed.end(), temp.text(L"dark")), 0);
    const SearchProgress all = combine_progress(r.controller().retrieve_search_progress());
    EXPECT_EQ(std::count(all.processed_directories.begin(), all.processed_directories.end(), temp.path(L"dark")), 1);
}

// Real links as Wine shows them: Linux symbolic links under the drive that maps the Linux
// tree carry the directory and reparse-point attributes.
TEST(SearchController, RealLinksSearchEachDirectoryOnceAndALoopEnds) {
    testing::TempDirectory temp;
    temp.make_directory(L"a");
    temp.make_file(L"a\\fa.txt");
    temp.make_directory(L"b");
    temp.make_file(L"b\\fb.txt");
    temp.make_directory(L"b\\c");
    temp.make_file(L"b\\c\\fc.txt");
    testing::DirectoryLinks links;
    if (!links.make(temp.path(L"a\\to_b"), L"../b") || !links.make(temp.path(L"b\\c\\up"), L"../.."))
        GTEST_SKIP() << "no directory links can be made here " << ::GetLastError();
    ASSERT_TRUE(find_file_data(temp.path(L"a\\to_b")).attributes.has(FILE_ATTRIBUTE_REPARSE_POINT));

    SearchRecorder r;
    // The filter keeps directories out of the hits, so only the files are compared.
    r.start({temp.path()}, true, {}, {}, L"Attributes != Directory");
    r.wait_for_completions(1);
    // Every file once, under the first path that reached it.
    std::vector<std::wstring> names;
    for (const auto& hit : r.hits())
        names.push_back(AbsolutePath(hit).get_file_name().get_name());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"fa.txt", L"fb.txt", L"fc.txt"}));
    // Four directories, each listed once: the link to the start ended the loop.
    EXPECT_EQ(r.listed, (std::vector<std::wstring>{temp.path().get_path(), temp.text(L"a"), temp.text(L"a\\to_b"),
                                                   temp.text(L"a\\to_b\\c")}));
}

// The first text check blocks until the client is stopped. stop_search returns only after the
// completion callback has run, so completions is already 1 and only one file was asked. The next
// search has no text and lists all 20 files, showing that the stop did not carry over.
TEST(SearchController, StopDuringATextCheckCompletesOnceAndTheNextStartIsClean) {
    testing::TempDirectory temp;
    for (int i = 0; i < 20; ++i)
        temp.make_file(L"f" + std::to_wstring(i));
    SearchRecorder r;
    r.client.block_first = true;
    r.start({temp.path()}, true, L"x");
    {
        std::unique_lock lock(r.client.mutex);
        ASSERT_TRUE(r.client.changed.wait_for(lock, std::chrono::seconds(60), [&] { return r.client.entered; }));
    }
    r.controller().stop_search();
    // stop_search returned after the completion.
    EXPECT_EQ(r.completions, 1);
    EXPECT_EQ(r.client.asked.size(), 1u);

    r.start({temp.path()}, true);
    r.wait_for_completions(2);
    EXPECT_EQ(r.hits().size(), 20u);
    EXPECT_EQ(r.completions, 2);
}

// The icon function throws for the found file. The search still completes exactly once, carrying
// that exception, and its message is the runtime_error's text.
TEST(SearchController, FailureInTheWalkStillCompletesOnceWithTheFailure) {
    testing::TempDirectory temp;
    temp.make_file(L"a");
    SearchRecorder r;
    r.icon_failure = true;
    r.start({temp.path()}, true);
    r.wait_for_completions(1);
    r.controller().stop_search();
    EXPECT_EQ(r.completions, 1);
    ASSERT_EQ(r.failures.size(), 1u);
    ASSERT_TRUE(r.failures[0]);
    EXPECT_EQ(search_failure_message(r.failures[0], strings()), L"icon failed");
}

// Shell items sort before path items, and among themselves by the third field. Paths are not
// compared in plain code-unit order, which would put c:\A\b first because 'A' is below 'a'; here
// a2 comes first because '2' is below '\'.
TEST(SearchController, PendingItemsPutShellItemsFirstThenPathsByText) {
    AutoCoInitialize com;
    using Data = SearchController::AbsolutePathData;
    const Data a2{AbsolutePath(L"c:\\a2"), std::nullopt, std::nullopt};
    const Data ab{AbsolutePath(L"c:\\A\\b"), std::nullopt, std::nullopt};
    const Data shell_b{get_folder_location(CSIDL_DRIVES), std::nullopt, L"b"};
    const Data shell_a{get_folder_location(CSIDL_DRIVES), std::nullopt, L"a"};
    EXPECT_TRUE(a2 < ab);
    EXPECT_TRUE(shell_b < a2);
    EXPECT_FALSE(a2 < shell_b);
    EXPECT_TRUE(shell_a < shell_b);
}

TEST(SearchController, MergedProgressGoesOutWhileOneListingIsSlow) {
    testing::TempDirectory temp;
    temp.make_file(L"a");
    temp.make_directory(L"slow");
    SearchRecorder r;
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    // Holds only the listing of slow on the search thread until the test releases it, waiting at
    // most 120 seconds.
    r.before_listing = [&](const AbsolutePath& path) {
        if (path != temp.path(L"slow"))
            return;
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(120), [&] { return released; });
    };
    r.start({temp.path()}, true);
    // The start's listing is reported while the listing of "slow" still holds the walk.
    SearchProgress seen;
    // Progress must come out while the walk is held, since this returns as soon as the start
    // directory has been reported as processed.
    const bool reported = r.wait_for_progress(seen, [&] {
        return std::count(seen.processed_directories.begin(), seen.processed_directories.end(), temp.path()) == 1;
    });
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    r.wait_for_completions(1);
    EXPECT_TRUE(reported);
    EXPECT_EQ(texts(seen.new_directories), (std::vector<std::wstring>{temp.path().get_path(), temp.text(L"slow")}));
}

TEST(SearchController, EachRequiredCallbackIsChecked) {
    const auto completed = [](std::exception_ptr) {};
    const auto ready = [] {};
    const auto creation = [](const SystemError&) {};
    const auto file_failure = [](std::exception_ptr, const AbsolutePath&) {};
    // Each of the four required callbacks is left empty in turn. The recorder captures a single
    // precondition message for each controller built that way.
    for (int missing = 0; missing < 4; ++missing) {
        SCOPED_TRACE(missing);
        testing::ContractRecorder recorder;
        SearchController controller(
            missing == 0 ? SearchController::Completed() : completed,
            missing == 1 ? std::function<void()>() : ready,
            missing == 2 ? SearchController::ClientCreationFailure() : creation,
            missing == 3 ? SearchController::FileFailure() : file_failure, nullptr);
        EXPECT_EQ(recorder.messages(), std::vector<std::string>{"[Zelk] Precondition failed. Program terminated."});
    }
    // The progress callback may be empty.
    testing::ContractRecorder recorder;
    // nullptr for the progress callback breaks no precondition.
    SearchController controller(completed, ready, creation, file_failure, nullptr);
    EXPECT_EQ(recorder.count(), 0u);
}

TEST(SearchLocations, ParsesPathsAndShellPaths) {
    AutoCoInitialize com;
    // An empty string gives an empty list, not a failure.
    EXPECT_EQ(parse_search_locations(L"").value().size(), 0u);
    const auto one = parse_search_locations(L"  c:\\windows ");
    ASSERT_TRUE(one);
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ(std::get<AbsolutePath>(one->front()).get_path(), L"c:\\windows");

    const std::wstring computer = pidl_to_shell_path(get_folder_location(CSIDL_DRIVES));
    const auto two = parse_search_locations(L"c:\\windows | " + computer);
    ASSERT_TRUE(two);
    ASSERT_EQ(two->size(), 2u);
    // Index 0 is a file-system path and index 1 is a shell path.
    EXPECT_EQ(two->at(0).index(), 0u);
    EXPECT_EQ(two->at(1).index(), 1u);

    // A trailing separator, an empty item between separators and a place that does not exist each
    // make the whole string fail.
    EXPECT_FALSE(parse_search_locations(L"c:\\windows | "));
    EXPECT_FALSE(parse_search_locations(L"c:\\windows || c:\\"));
    EXPECT_FALSE(parse_search_locations(L"no such place"));
}

// A directory given as a shell path is walked through its children, and hits come back as
// file-system paths. Without recursion sub\deeper.txt is not reached.
TEST(SearchController, ShellLocationWalksItsChildrenWithPaths) {
    AutoCoInitialize com;
    testing::TempDirectory temp;
    temp.make_file(L"shell_hit.txt");
    temp.make_directory(L"sub");
    temp.make_file(L"sub\\deeper.txt");
    // The directory reached through the computer folder: "My Computer\ (C:)\...".
    const std::wstring shell_path = pidl_to_shell_path(directory_to_shell_object(temp.path()));
    const auto locations = parse_search_locations(shell_path);
    ASSERT_TRUE(locations) << ::testing::PrintToString(shell_path);
    ASSERT_EQ(locations->front().index(), 1u);
    SearchRecorder r;
    r.start(*locations, false, {}, L"*.txt");
    r.wait_for_completions(1);
    EXPECT_EQ(r.hits(), std::vector<std::wstring>{temp.text(L"shell_hit.txt")});
}

} // namespace
} // namespace zelk
