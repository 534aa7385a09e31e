#include "filelist/directory_presenter.h"

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/assertion_report.h"
#include "tests/support/contract_recorder.h"
#include "toolkit/message_loop.h"
#include "toolkit/timer.h"
#include "toolkit/window.h"

namespace zelk {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using Log = std::vector<std::string>;

std::string narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

InitialFileInfo entry(const wchar_t* name) {
    return InitialFileInfo(FileName(name));
}

ChangedFileInfo size_record(const wchar_t* name, std::uint64_t size) {
    FileParameters parameters;
    parameters.size = FileParameters::Size{0, size, 0, 0, SIZE_LOADING_FINISHED};
    return ChangedFileInfo(FileName(name), parameters);
}

FileIcon icon(const wchar_t* name) {
    return FileIcon(FileName(name), IconBitmap());
}

// Writes every call into a log that outlives it; hooks run inside chosen calls.
class RecordingRowModel final : public RowModelWithoutSelection {
public:
    explicit RecordingRowModel(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    ~RecordingRowModel() override {
        if (on_destroyed)
            on_destroyed();
    }

    std::function<void()> on_destroyed;
    std::function<void()> on_change_file_list;
    std::function<void()> on_update_file_list;

    void apply_begin_end_update(const std::function<void()>& update) override {
        log_->push_back("begin");
        try {
            update();
        } catch (...) {
            log_->push_back("end");
            throw;
        }
        log_->push_back("end");
    }
    void preserve_selection(const std::function<void()>& update) override {
        log_->push_back("keep{");
        update();
        log_->push_back("}keep");
    }
    void update_file_list(const std::vector<InitialFileInfo>& entries) override {
        log_->push_back("fill" + names(entries));
        if (on_update_file_list)
            on_update_file_list();
    }
    void refresh_file_list(const std::vector<InitialFileInfo>& entries) override {
        log_->push_back("refresh" + names(entries));
    }
    void change_directory(const AbsolutePath& directory, const AbsolutePath& file_to_select,
                          const std::vector<InitialFileInfo>& entries) override {
        log_->push_back("cd " + narrow(directory.get_path()) + " " + narrow(file_to_select.get_path()) + names(entries));
    }
    void change_view_mode(const PresentationParameters& view, const std::vector<InitialFileInfo>& entries) override {
        log_->push_back("view " + std::to_string(view.icon_size) + names(entries));
    }
    void update_priorities(const PriorityGroups&) override { log_->push_back("priorities"); }
    void update_current_directory_parameters(const FileParameters& parameters) override {
        log_->push_back(parameters.size ? "dot " + std::to_string(parameters.size->files) : "dot");
    }
    void change_file_list(const std::vector<FileName>& deleted, const std::vector<InitialFileInfo>& added,
                          const std::vector<ChangedFileInfo>& changed) override {
        std::string text = "change";
        for (const auto& name : deleted)
            text += " -" + narrow(name.get_name());
        for (const auto& record : added)
            text += " +" + narrow(record.name.get_name());
        for (const auto& record : changed)
            text += " ~" + narrow(record.name.get_name());
        log_->push_back(text);
        if (on_change_file_list)
            on_change_file_list();
    }
    void update_file_icons(const std::vector<FileIcon>& icons) override {
        std::string text = "icons";
        for (const auto& record : icons)
            text += " " + narrow(record.name.get_name());
        log_->push_back(text);
    }
    void update_file_parameters(const std::vector<ChangedFileInfo>& changes) override {
        std::string text = "sizes";
        for (const auto& record : changes)
            text += " " + narrow(record.name.get_name()) + "=" + std::to_string(record.parameters.size->size);
        log_->push_back(text);
    }
    void set_selection_and_focus_if_in_list(const AbsolutePath& path) override {
        log_->push_back("select " + narrow(path.get_path()));
    }

private:
    static std::string names(const std::vector<InitialFileInfo>& entries) {
        std::string text = "(";
        for (const auto& record : entries)
            text += (text.size() > 1 ? "," : "") + narrow(record.name.get_name());
        return text + ")";
    }

    std::shared_ptr<Log> log_;
};

class DirectoryPresenterTest : public ::testing::Test {
protected:
    DirectoryPresenterTest() { list.ensure_handle(); }

    void make(bool use_timer_delay = true) {
        auto model = std::make_unique<RecordingRowModel>(log);
        rows = model.get();
        auto timer = std::make_unique<ui::ManualTimer>();
        timer_ = timer.get();
        presenter = std::make_unique<DirectoryPresenter>(list, std::move(model), use_timer_delay, std::move(timer));
        presenter->set_pause_after_runs(false);
    }

    // Every call posted to the list before this has been reached when it returns.
    void pump_posted() {
        bool reached = false;
        std::thread([&] { list.post([&] { reached = true; }); }).join();
        ASSERT_TRUE(ui::pump_messages_until([&] { return reached; }, 20s));
    }
    void on_worker(const std::function<void()>& f) { std::thread(f).join(); }
    // The delay's arming is posted from other threads: reach it, then tick.
    bool tick() {
        pump_posted();
        return timer_->tick();
    }
    Log take() { return std::exchange(*log, {}); }

    ui::Window list;
    std::shared_ptr<Log> log = std::make_shared<Log>();
    RecordingRowModel* rows = nullptr;
    ui::ManualTimer* timer_ = nullptr;
    std::unique_ptr<DirectoryPresenter> presenter;
};

TEST_F(DirectoryPresenterTest, DeliveriesWithinTheDelayMakeOneBatchKeepingTheLatestRecordPerName) {
    make();
    on_worker([&] {
        for (int i = 0; i < 4; ++i)
            presenter->update_file_icons({icon(L"a")});
        presenter->update_file_parameters({size_record(L"dir", 1), size_record(L"b", 7)});
        presenter->update_file_parameters({size_record(L"DIR", 2)});
    });
    EXPECT_TRUE(log->empty());
    EXPECT_TRUE(tick());
    // Parameters only: the bracket without selection handling; sizes in name order.
    EXPECT_THAT(take(), ElementsAre("begin", "icons a a a a", "sizes b=7 DIR=2", "end"));
    EXPECT_FALSE(timer_->tick()); // one run per scheduling
}

TEST_F(DirectoryPresenterTest, BatchOrderAndBracketFollowWhatIsQueued) {
    make();
    // Icons alone: no bracket, no selection handling.
    presenter->update_file_icons({icon(L"x"), icon(L"y")});
    EXPECT_TRUE(tick());
    EXPECT_THAT(take(), ElementsAre("icons x y"));

    // Change jobs in arrival order, then icons, then sizes; selection kept.
    presenter->update_file_parameters({size_record(L"s", 3)});
    presenter->update_file_icons({icon(L"i")});
    presenter->change_file_list({FileName(L"old")}, {entry(L"new")}, {});
    presenter->change_file_list({}, {}, {ChangedFileInfo(FileName(L"c"), FileParameters())});
    EXPECT_TRUE(tick());
    EXPECT_THAT(take(), ElementsAre("begin", "keep{", "change -old +new", "change ~c", "icons i", "sizes s=3",
                                    "}keep", "end"));
}

// With no time to spare, each run of a batch applies one change job or one run of icons
// or sizes; the rest follows in the next runs in the order delivered, none dropped, and a
// size record delivered meanwhile replaces the one left over. A whole-list update drops
// what was left as it drops what was queued.
TEST_F(DirectoryPresenterTest, ABatchOverItsBudgetGoesOnInTheNextRunsInDeliveryOrder) {
    make();
    presenter->set_batch_budget(0ms);
    std::vector<FileIcon> many;
    std::string first_run = "icons";
    std::string second_run = "icons";
    for (int k = 0; k < 300; ++k) {
        const std::wstring name = L"i" + std::to_wstring(k);
        many.push_back(icon(name.c_str()));
        (k < 256 ? first_run : second_run) += " " + narrow(name);
    }
    second_run += " late";
    on_worker([&] {
        presenter->change_file_list({FileName(L"old")}, {entry(L"new")}, {});
        presenter->change_file_list({}, {entry(L"two")}, {});
        presenter->update_file_icons(many);
        presenter->update_file_parameters({size_record(L"s", 3)});
    });
    EXPECT_TRUE(tick());
    EXPECT_THAT(take(), ElementsAre("begin", "keep{", "change -old +new", "}keep", "end"));
    on_worker([&] {
        presenter->update_file_icons({icon(L"late")});
        presenter->update_file_parameters({size_record(L"s", 4)});
    });
    EXPECT_TRUE(tick());
    EXPECT_THAT(take(), ElementsAre("begin", "keep{", "change +two", "}keep", "end"));
    EXPECT_TRUE(tick());
    EXPECT_THAT(take(), ElementsAre("begin", first_run, "end"));
    EXPECT_TRUE(tick());
    EXPECT_THAT(take(), ElementsAre("begin", second_run, "end"));
    EXPECT_TRUE(tick());
    EXPECT_THAT(take(), ElementsAre("begin", "sizes s=4", "end"));
    EXPECT_FALSE(timer_->tick());

    on_worker([&] {
        presenter->change_file_list({}, {entry(L"a")}, {});
        presenter->change_file_list({}, {entry(L"b")}, {});
    });
    EXPECT_TRUE(tick());
    EXPECT_THAT(take(), ElementsAre("begin", "keep{", "change +a", "}keep", "end"));
    on_worker([&] { presenter->refresh_file_list({entry(L"1")}); });
    pump_posted();
    EXPECT_THAT(take(), ElementsAre("begin", "keep{", "refresh(1)", "}keep", "end"));
    timer_->tick();
    pump_posted();
    EXPECT_TRUE(log->empty());
}

// Icons and sizes queued before a change that removes or replaces their entry are of the
// entry that went: also when a batch over its budget left them for its next run. A
// directory's sums must not land on a file that took its name.
TEST_F(DirectoryPresenterTest, RecordsOfAnEntryRemovedOrReplacedSinceAreDropped) {
    make();
    presenter->set_batch_budget(0ms);
    on_worker([&] {
        presenter->change_file_list({}, {entry(L"first")}, {});
        presenter->update_file_icons({icon(L"dir"), icon(L"kept")});
        presenter->update_file_parameters({size_record(L"dir", 500), size_record(L"other", 7)});
    });
    EXPECT_TRUE(tick());
    EXPECT_THAT(take(), ElementsAre("begin", "keep{", "change +first", "}keep", "end"));
    on_worker([&] { presenter->change_file_list({FileName(L"DIR")}, {entry(L"dir")}, {}); });
    EXPECT_TRUE(tick());
    EXPECT_THAT(take(), ElementsAre("begin", "keep{", "change -DIR +dir", "}keep", "end"));
    EXPECT_TRUE(tick());
    EXPECT_THAT(take(), ElementsAre("begin", "icons kept", "end"));
    EXPECT_TRUE(tick());
    EXPECT_THAT(take(), ElementsAre("begin", "sizes other=7", "end"));
    EXPECT_FALSE(timer_->tick());

    // Within one batch: what came after the change stays.
    presenter->set_batch_budget(10s);
    on_worker([&] {
        presenter->update_file_parameters({size_record(L"gone", 1), size_record(L"new", 2)});
        presenter->update_file_icons({icon(L"gone"), icon(L"new")});
        presenter->change_file_list({FileName(L"gone")}, {entry(L"new")}, {});
        presenter->update_file_icons({icon(L"new")});
        presenter->update_file_parameters({size_record(L"new", 3)});
    });
    EXPECT_TRUE(tick());
    EXPECT_THAT(take(), ElementsAre("begin", "keep{", "change -gone +new", "icons new", "sizes new=3", "}keep", "end"));
}

TEST_F(DirectoryPresenterTest, AnnouncementDropsEarlierDeliveriesAndHoldsLaterOnesUntilTheFill) {
    make();
    presenter->update_file_icons({icon(L"dropped")}); // on the UI thread: armed at once
    on_worker([&] {
        presenter->refresh_file_list({entry(L"1")});
        presenter->update_file_icons({icon(L"kept")});
        presenter->change_file_list({}, {entry(L"2")}, {});
    });
    // The refresh is still on its way: a tick now applies nothing.
    EXPECT_TRUE(timer_->tick());
    EXPECT_TRUE(log->empty());
    pump_posted();
    // The fill, then the held batch in a turn of its own.
    EXPECT_THAT(take(), ElementsAre("begin", "keep{", "refresh(1)", "}keep", "end"));
    EXPECT_TRUE(tick());
    EXPECT_THAT(take(), ElementsAre("begin", "keep{", "change +2", "icons kept", "}keep", "end"));
    EXPECT_FALSE(timer_->tick()); // no second run was scheduled
}

// The tick comes while a fill is announced and nothing arrives until it is shown: the
// refused run must not keep later deliveries from arming one.
TEST_F(DirectoryPresenterTest, ARunRefusedDuringAFillLeavesLaterDeliveriesTheirOwnRun) {
    make();
    presenter->update_file_icons({icon(L"dropped")}); // on the UI thread: armed at once
    on_worker([&] { presenter->refresh_file_list({entry(L"1")}); });
    EXPECT_TRUE(timer_->tick());
    pump_posted();
    EXPECT_THAT(take(), ElementsAre("begin", "keep{", "refresh(1)", "}keep", "end"));

    for (const wchar_t* name : {L"later", L"again"}) {
        on_worker([&] { presenter->update_file_icons({icon(name)}); });
        EXPECT_TRUE(tick());
        EXPECT_THAT(take(), ElementsAre("icons " + narrow(name)));
    }
}

TEST_F(DirectoryPresenterTest, WholeListUpdatesApplyInOrderAndBatchesWaitForTheLast) {
    make();
    on_worker([&] {
        presenter->update_file_list({entry(L"a")});
        presenter->update_file_icons({icon(L"a")});
        presenter->change_directory(AbsolutePath(L"c:\\x"), AbsolutePath(L"c:\\x\\y"), {entry(L"y")});
        presenter->update_file_icons({icon(L"y")});
        presenter->change_view_mode(PresentationParameters{.icon_size = 48}, {entry(L"z")});
    });
    pump_posted();
    EXPECT_THAT(take(), ElementsAre("begin", "fill(a)", "end",                       //
                                    "begin", "cd c:\\x c:\\x\\y(y)", "end",          //
                                    "begin", "keep{", "view 48(z)", "}keep", "end")); // icons were dropped
}

// A paste brings new sums a file at a time: a UI thread behind applies only the latest.
TEST_F(DirectoryPresenterTest, OvertakenDirectoryParametersAreDropped) {
    make();
    const auto files = [](std::uint64_t count) {
        FileParameters parameters;
        parameters.size = FileParameters::Size{};
        parameters.size->files = count;
        return parameters;
    };
    on_worker([&] {
        presenter->update_current_directory_parameters(files(1));
        presenter->update_current_directory_parameters(files(2));
        presenter->set_selection_and_focus_if_in_list(AbsolutePath(L"c:\\a"));
        presenter->update_current_directory_parameters(files(3));
    });
    pump_posted();
    on_worker([&] { presenter->update_current_directory_parameters(files(4)); });
    pump_posted();
    EXPECT_THAT(take(), ElementsAre("begin", "select c:\\a", "end", "dot 3", "dot 4"));
}

TEST_F(DirectoryPresenterTest, SinglePostsBypassQueueAndInterruption) {
    make();
    on_worker([&] {
        presenter->update_file_list({});
        presenter->update_priorities(PriorityGroups());
        presenter->update_current_directory_parameters(FileParameters());
        presenter->set_selection_and_focus_if_in_list(AbsolutePath(L"c:\\a"));
    });
    pump_posted();
    EXPECT_THAT(take(), ElementsAre("begin", "fill()", "end", "begin", "priorities", "end", "dot", "begin",
                                    "select c:\\a", "end"));
}

TEST_F(DirectoryPresenterTest, WithoutTimerEveryDeliveryOnTheUiThreadIsAppliedBeforeItReturns) {
    make(false);
    presenter->update_file_list({entry(L"1"), entry(L"3")});
    EXPECT_THAT(take(), ElementsAre("begin", "fill(1,3)", "end"));
    presenter->change_file_list({}, {entry(L"2")}, {});
    EXPECT_THAT(take(), ElementsAre("begin", "keep{", "change +2", "}keep", "end"));
    presenter->change_file_list({FileName(L"2")}, {}, {});
    EXPECT_THAT(take(), ElementsAre("begin", "keep{", "change -2", "}keep", "end"));
    EXPECT_FALSE(timer_->enabled());
}

TEST_F(DirectoryPresenterTest, NothingPostedRunsAfterDestruction) {
    make();
    on_worker([&] {
        presenter->update_file_list({entry(L"a")});
        presenter->update_priorities(PriorityGroups());
        presenter->update_file_icons({icon(L"a")});
    });
    presenter.reset();
    pump_posted();
    EXPECT_TRUE(log->empty());
}

TEST_F(DirectoryPresenterTest, EmptyDeliveriesAreContractFailures) {
    make();
    testing::ContractRecorder recorder;
    presenter->change_file_list({}, {}, {});
    presenter->update_file_icons({});
    presenter->update_file_parameters({});
    EXPECT_EQ(recorder.count(), 3u);
    EXPECT_FALSE(timer_->enabled());
    EXPECT_FALSE(timer_->tick());
}

TEST_F(DirectoryPresenterTest, AMissingRowModelEndsTheProcessAfterTheReport) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            testing::ContractRecorder recorder;
            DirectoryPresenter lost(list, nullptr, false);
            lost.select_all();
        },
        ::testing::ExitedWithCode(static_cast<int>(unattended_report_exit_code)), "");
}

// A report dialog shown inside a batch pumps messages: a tick, a posted whole-list
// update and a delivery made on the UI thread all reach the presenter while its batch
// holds the mutex. None may block, and nothing may be lost.
TEST_F(DirectoryPresenterTest, CallsReenteringABatchNeitherDeadlockNorGetLost) {
    make();
    bool reentered = false;
    rows->on_change_file_list = [&] {
        if (reentered)
            return;
        reentered = true;
        presenter->process_jobs(); // the job timer's tick
        presenter->update_file_list({entry(L"f")});
        presenter->update_file_icons({icon(L"after")});
    };
    presenter->change_file_list({}, {entry(L"n")}, {});
    presenter->change_file_list({}, {entry(L"o")}, {});
    EXPECT_TRUE(tick());
    // The batch ends on the rows it began with; the fill follows it.
    EXPECT_THAT(take(), ElementsAre("begin", "keep{", "change +n", "change +o", "}keep", "end", "begin", "fill(f)", "end"));
    // The interruption ended after the batch was counted: deliveries flow again, after
    // what came after the fill.
    presenter->change_file_list({}, {entry(L"m")}, {});
    EXPECT_TRUE(tick());
    EXPECT_THAT(take(), ElementsAre("begin", "keep{", "change +m", "icons after", "}keep", "end"));
}

// A listing of the directory the rows have left is not applied under the new one.
TEST_F(DirectoryPresenterTest, DeliveriesMadeForAnotherDirectoryThanTheRowsShowAreDropped) {
    make(false);
    const AbsolutePath a(L"c:\\a");
    const AbsolutePath b(L"c:\\b");
    presenter->update_file_list({entry(L"1")}, a);
    presenter->change_directory(b, a, {entry(L"2")});
    take();
    presenter->refresh_file_list({entry(L"old")}, a);
    presenter->change_file_list({}, {entry(L"old")}, {}, a);
    presenter->change_view_mode(PresentationParameters{.icon_size = 48}, {entry(L"old")}, a);
    presenter->refresh_file_list({entry(L"new")}, b);
    presenter->change_file_list({}, {entry(L"new2")}, {}, b);
    EXPECT_THAT(take(), ElementsAre("begin", "keep{", "}keep", "end", "begin", "view 48()", "end", "begin", "keep{", "refresh(new)",
                                    "}keep", "end", "begin", "keep{", "change +new2", "}keep", "end"));
}

// Calls posted from workers and reached by a dialog inside a batch wait for it: they
// never land inside its bracket.
TEST_F(DirectoryPresenterTest, SinglePostsReachedInsideABatchRunAfterIt) {
    make();
    bool reentered = false;
    rows->on_change_file_list = [&] {
        if (std::exchange(reentered, true))
            return;
        on_worker([&] {
            presenter->update_priorities(PriorityGroups());
            presenter->update_current_directory_parameters(FileParameters());
            presenter->set_selection_and_focus_if_in_list(AbsolutePath(L"c:\\a"));
        });
        pump_posted();
    };
    presenter->change_file_list({}, {entry(L"n")}, {});
    EXPECT_TRUE(tick());
    EXPECT_THAT(take(), ElementsAre("begin", "keep{", "change +n", "}keep", "end", "begin", "priorities", "end", "dot",
                                    "begin", "select c:\\a", "end"));
}

// The list's owner, closing from a dialog inside a batch, waits for a producer that
// is delivering at that moment: the delivery must not wait for the batch.
TEST_F(DirectoryPresenterTest, AProducerDeliversWhileTheUiThreadWaitsForItInsideABatch) {
    make();
    std::thread producer;
    std::promise<void> done;
    auto delivered = done.get_future();
    rows->on_change_file_list = [&] {
        if (producer.joinable())
            return;
        producer = std::thread([&] {
            presenter->update_file_icons({icon(L"late")});
            done.set_value();
        });
        EXPECT_EQ(delivered.wait_for(30s), std::future_status::ready) << "the delivery waited for the batch";
    };
    presenter->change_file_list({}, {entry(L"a")}, {});
    EXPECT_TRUE(tick());
    producer.join();
    EXPECT_THAT(take(), ElementsAre("begin", "keep{", "change +a", "}keep", "end"));
    EXPECT_TRUE(tick());
    EXPECT_THAT(take(), ElementsAre("icons late"));
}

// A dialog inside a batch closes the list: the batch stops where it is, the rows it
// is running outlive it until it has unwound, and nothing queued is applied.
TEST_F(DirectoryPresenterTest, DestroyedInsideItsOwnBatchStopsThere) {
    for (const bool whole_list : {false, true}) {
        SCOPED_TRACE(whole_list ? "inside a fill" : "inside a change batch");
        make();
        rows->on_destroyed = [log = log] { log->push_back("rows destroyed"); };
        rows->on_change_file_list = [&] { presenter.reset(); };
        rows->on_update_file_list = [&] { presenter.reset(); };
        if (whole_list) {
            presenter->update_file_list({entry(L"f")});
            EXPECT_THAT(take(), ElementsAre("begin", "fill(f)", "end", "rows destroyed"));
            continue;
        }
        presenter->change_file_list({}, {entry(L"a")}, {});
        presenter->change_file_list({}, {entry(L"b")}, {});
        presenter->update_file_icons({icon(L"a")});
        presenter->update_file_parameters({size_record(L"a", 1)});
        EXPECT_TRUE(tick());
        EXPECT_THAT(take(), ElementsAre("begin", "keep{", "change +a", "}keep", "end", "rows destroyed"));
    }
}

TEST_F(DirectoryPresenterTest, ARowModelFailureLeavesThePresenterWorking) {
    make();
    rows->on_change_file_list = [] { throw std::runtime_error("row model"); };
    presenter->change_file_list({}, {entry(L"a")}, {});
    presenter->update_file_icons({icon(L"lost")});
    EXPECT_THROW(timer_->tick(), std::runtime_error);
    // The bracket was closed, the rest of the batch dropped.
    EXPECT_THAT(take(), ElementsAre("begin", "keep{", "change +a", "end"));
    EXPECT_FALSE(timer_->enabled());

    rows->on_change_file_list = nullptr;
    presenter->update_file_icons({icon(L"next")});
    EXPECT_TRUE(timer_->tick());
    EXPECT_THAT(take(), ElementsAre("icons next"));

    // A failing fill still ends its interruption.
    rows->on_update_file_list = [] { throw std::runtime_error("fill"); };
    EXPECT_THROW(presenter->update_file_list({entry(L"x")}), std::runtime_error);
    rows->on_update_file_list = nullptr;
    take();
    presenter->update_file_icons({icon(L"again")});
    EXPECT_TRUE(timer_->tick());
    EXPECT_THAT(take(), ElementsAre("icons again"));
}

// The system timer: a delivery from a worker is shown after the delay, on the UI thread.
TEST_F(DirectoryPresenterTest, TheSystemTimerRunsTheBatch) {
    auto model = std::make_unique<RecordingRowModel>(log);
    presenter = std::make_unique<DirectoryPresenter>(list, std::move(model), true);
    on_worker([&] { presenter->update_file_icons({icon(L"a")}); });
    EXPECT_TRUE(ui::pump_messages_until([&] { return !log->empty(); }, 20s));
    EXPECT_THAT(take(), ElementsAre("icons a"));
}

// A run that held the UI thread leaves it to the user for twice as long: a tick of the
// delay before then runs nothing and arms the delay again; what was delivered meanwhile
// waits, none of it lost, and goes in one run once the pause is over. A short run leaves
// no pause, and a direct post never waits.
TEST_F(DirectoryPresenterTest, ACostlyRunLeavesTheUiThreadAPauseBeforeTheNext) {
    make();
    presenter->set_pause_after_runs(true);
    rows->on_change_file_list = [] { std::this_thread::sleep_for(100ms); };
    on_worker([&] { presenter->change_file_list({}, {entry(L"slow")}, {}); });
    EXPECT_TRUE(tick());
    const auto ran = std::chrono::steady_clock::now();
    EXPECT_THAT(take(), ElementsAre("begin", "keep{", "change +slow", "}keep", "end"));
    rows->on_change_file_list = nullptr;
    on_worker([&] {
        presenter->change_file_list({}, {entry(L"a")}, {});
        presenter->update_file_icons({icon(L"a")});
    });
    // Well inside the pause of at least 200 ms (the run slept 100).
    if (std::chrono::steady_clock::now() - ran < 150ms) {
        EXPECT_TRUE(tick());
        EXPECT_TRUE(log->empty());
        EXPECT_TRUE(timer_->enabled());
    }
    std::this_thread::sleep_for(DirectoryPresenter::max_pause_after_run);
    EXPECT_TRUE(tick());
    EXPECT_THAT(take(), ElementsAre("begin", "keep{", "change +a", "icons a", "}keep", "end"));
    on_worker([&] { presenter->change_file_list({}, {entry(L"b")}, {}); });
    EXPECT_TRUE(tick());
    EXPECT_THAT(take(), ElementsAre("begin", "keep{", "change +b", "}keep", "end"));
}

} // namespace
} // namespace zelk
