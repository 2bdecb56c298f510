// ctest-process: shared
// ctest-labels: threads
#include "core/cvar.h"
#include "core/parallelJobs.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern zadCvar jobs_enable;
extern zadCvar jobs_prioritize;
extern zadCvar jobs_concurrentThreads;

namespace {

// The names of the process's threads.
std::vector<std::string> ThreadNames()
{
    std::vector<std::string> names;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) {
        return names;
    }
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    closedir(dir);
    return names;
}

// One job's record: how often it ran, and on which thread.
struct JobRecord {
    std::atomic<int32> runs{0};
    std::atomic<int32> order{-1};
    std::thread::id thread;
};

struct Counter {
    std::atomic<int32> next{0};
};

struct JobData {
    JobRecord* record;
    Counter* counter;
    int32 spinUs;
};

void SpinFor(int32 us)
{
    if (us <= 0) {
        return;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
    while (std::chrono::steady_clock::now() < end) {
    }
}

void RecordJob(void* data)
{
    JobData* job = static_cast<JobData*>(data);
    SpinFor(job->spinUs);
    job->record->thread = std::this_thread::get_id();
    job->record->order.store(job->counter->next.fetch_add(1));
    job->record->runs.fetch_add(1);
}

// Starts the manager with the given cvars and shuts it down at the end of the test.
class JobSystemTest : public ::testing::Test {
protected:
    void StartJobs(int32 concurrentThreads, bool enable = true, bool prioritize = true)
    {
        jobs_enable.Set(enable ? "1" : "0");
        jobs_prioritize.Set(prioritize ? "1" : "0");
        jobs_concurrentThreads.SetInt(concurrentThreads);
        ParallelJobManagerLocal().Init();
        // The lists the manager already holds belong to others (the interpolant manager keeps
        // its list for the process): the test counts from them and leaves them.
        zadParallelJobManagerLocal& manager = ParallelJobManagerLocal();
        m_before.clear();
        for (int32 i = 0; i < manager.GetNumJobLists(); ++i) {
            m_before.push_back(manager.GetJobList(i));
        }
    }
    void TearDown() override
    {
        zadParallelJobManagerLocal& manager = ParallelJobManagerLocal();
        if (manager.IsInit()) {
            for (int32 i = manager.GetNumJobLists() - 1; i >= 0; --i) {
                zadParallelJobList* list = manager.GetJobList(i);
                if (std::find(m_before.begin(), m_before.end(), list) == m_before.end()) {
                    manager.FreeJobList(list);
                }
            }
            manager.Shutdown();
        }
        jobs_enable.Set("1");
        jobs_prioritize.Set("1");
        jobs_concurrentThreads.Set("-1");
    }

    std::vector<zadParallelJobList*> m_before;
};

// Fills a list with n jobs whose records and data live in the vectors.
void FillList(zadParallelJobList* list, std::vector<JobRecord>& records, std::vector<JobData>& data, Counter& counter,
              int32 spinUs)
{
    for (size_t i = 0; i < records.size(); ++i) {
        data[i] = JobData{&records[i], &counter, spinUs};
        list->AddJob(&RecordJob, &data[i]);
    }
}

TEST_F(JobSystemTest, InitStartsNamedWorkersAndDefaultsToHalf)
{
    StartJobs(-1);
    zadParallelJobManagerLocal& manager = ParallelJobManagerLocal();
    const int32 hw = static_cast<int32>(std::max(1u, std::thread::hardware_concurrency()));
    EXPECT_EQ(manager.GetNumCreatedThreads(), hw);
    EXPECT_EQ(manager.GetNumThreads(), std::min(hw / 2, MAX_THREADS));
    EXPECT_EQ(manager.GetNumCores(), hw);

    const std::vector<std::string> names = ThreadNames();
    for (int32 i = 0; i < hw; ++i) {
        char expected[32];
        std::snprintf(expected, sizeof(expected), "kthread_job_%d", i);
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
    }
    manager.Shutdown();
    EXPECT_FALSE(manager.IsInit());
    for (const std::string& name : ThreadNames()) {
        EXPECT_EQ(name.find("kthread_job_"), std::string::npos) << name;
    }
}

TEST_F(JobSystemTest, ConcurrentThreadsIsClampedToWorkersCreated)
{
    StartJobs(1000);
    EXPECT_EQ(ParallelJobManagerLocal().GetNumThreads(),
              std::min(ParallelJobManagerLocal().GetNumCreatedThreads(), MAX_THREADS));
}

// A machine with many hardware threads: the active workers never outnumber the statistics slots.
class ManyCoreManager : public zadParallelJobManagerLocal {
protected:
    int32 GetHardwareThreadCount() const override { return 80; }
};

TEST_F(JobSystemTest, ActiveWorkersNeverExceedStatisticsSlots)
{
    for (const int32 requested : {-1, 64, 100}) {
        jobs_concurrentThreads.SetInt(requested);
        ManyCoreManager manager;
        manager.Init();
        EXPECT_EQ(manager.GetNumCreatedThreads(), 80);
        EXPECT_EQ(manager.GetNumThreads(), requested < 0 ? 32 : MAX_THREADS) << requested;

        // Every active worker takes part and every job runs once with timing on.
        zadParallelJobList* list = manager.AllocJobList(1, JOB_PRIORITY_MEDIUM, 100000, 0);
        list->SetTiming(true);
        std::vector<JobRecord> records(2000);
        std::vector<JobData> data(records.size());
        Counter counter;
        FillList(list, records, data, counter, 20);
        list->Submit();
        list->Wait();
        for (const JobRecord& r : records) {
            ASSERT_EQ(r.runs.load(), 1);
        }
        EXPECT_EQ(list->GetJobCount(), 2000);
        manager.FreeJobList(list);
        manager.Shutdown();
    }
}

// Every job runs exactly once per submit, over many resubmits, whatever the number of workers,
// the prioritisation, and with the job system off or without active workers.
TEST_F(JobSystemTest, EveryJobRunsExactlyOncePerSubmit)
{
    struct Case {
        int32 threads;
        bool enable;
        bool prioritize;
    };
    const Case cases[] = {{1, true, true}, {2, true, true},  {3, true, false}, {4, true, true},
                          {8, true, true}, {8, true, false}, {0, true, true},  {4, false, true}};
    for (const Case& c : cases) {
        StartJobs(c.threads, c.enable, c.prioritize);
        const int32 hw = ParallelJobManagerLocal().GetNumCreatedThreads();
        EXPECT_EQ(ParallelJobManagerLocal().GetNumThreads(), std::min(c.threads, hw));
        zadParallelJobList* list = zad::cParallelJobManager->AllocJobList(0, JOB_PRIORITY_MEDIUM, 2147483647, 0);
        for (int32 run = 0; run < 60; ++run) {
            const size_t n = 1 + (run * 37) % 300;
            std::vector<JobRecord> records(n);
            std::vector<JobData> data(n);
            Counter counter;
            FillList(list, records, data, counter, 0);
            list->Submit();
            if (!c.enable || c.threads == 0) {
                // Run inline, in order, before Submit returns.
                for (size_t i = 0; i < n; ++i) {
                    ASSERT_EQ(records[i].runs.load(), 1);
                    ASSERT_EQ(records[i].order.load(), static_cast<int32>(i));
                    ASSERT_EQ(records[i].thread, std::this_thread::get_id());
                }
            }
            list->Wait();
            EXPECT_FALSE(list->IsRunning());
            for (size_t i = 0; i < n; ++i) {
                ASSERT_EQ(records[i].runs.load(), 1) << "threads " << c.threads << " run " << run << " job " << i;
            }
            EXPECT_EQ(list->GetJobCount(), static_cast<int32>(n));
            EXPECT_EQ(list->GetRunNumber(), run + 1);
        }
        zad::cParallelJobManager->FreeJobList(list);
        ParallelJobManagerLocal().Shutdown();
    }
}

TEST_F(JobSystemTest, AddJobRecordsTheExecutedFlag)
{
    StartJobs(2);
    zadParallelJobList* list = zad::cParallelJobManager->AllocJobList(0, JOB_PRIORITY_MEDIUM, 10, 0);
    std::vector<JobRecord> records(1);
    std::vector<JobData> data(1);
    Counter counter;
    data[0] = JobData{&records[0], &counter, 0};
    zadParallelJob* job = list->AddJob(&RecordJob, &data[0]);
    EXPECT_EQ(job->executed, 0);
    list->Submit();
    list->Wait();
    EXPECT_EQ(job->executed, 1);
}

// Jobs before a signal and a wait point all finish before any job after the wait point starts.
struct PhaseData {
    std::atomic<int32>* finishedBefore;
    std::atomic<int32>* violations;
    int32 phase;
    int32 phaseSize;
};

void PhaseJob(void* p)
{
    PhaseData* d = static_cast<PhaseData*>(p);
    // Every earlier phase must be complete.
    for (int32 k = 0; k < d->phase; ++k) {
        if (d->finishedBefore[k].load() != d->phaseSize) {
            d->violations->fetch_add(1);
        }
    }
    SpinFor(5);
    d->finishedBefore[d->phase].fetch_add(1);
}

TEST_F(JobSystemTest, WaitPointsOrderTheGroups)
{
    for (const int32 threads : {1, 2, 4, 8}) {
        StartJobs(threads);
        constexpr int32 kPhases = 5;
        constexpr int32 kPerPhase = 40;
        zadParallelJobList* list = zad::cParallelJobManager->AllocJobList(1, JOB_PRIORITY_MEDIUM, 1000, kPhases);
        for (int32 run = 0; run < 10; ++run) {
            std::atomic<int32> finished[kPhases] = {};
            std::atomic<int32> violations{0};
            std::vector<PhaseData> data(kPhases * kPerPhase);
            for (int32 p = 0; p < kPhases; ++p) {
                for (int32 j = 0; j < kPerPhase; ++j) {
                    PhaseData& d = data[p * kPerPhase + j];
                    d = PhaseData{finished, &violations, p, kPerPhase};
                    list->AddJob(&PhaseJob, &d);
                }
                if (p + 1 < kPhases) {
                    list->AddSyncPoint(JOB_SIGNAL_POINT);
                    list->AddSyncPoint(JOB_WAIT_POINT);
                }
            }
            list->Submit();
            list->Wait();
            EXPECT_EQ(violations.load(), 0) << threads << " workers";
            for (int32 p = 0; p < kPhases; ++p) {
                EXPECT_EQ(finished[p].load(), kPerPhase);
            }
            EXPECT_EQ(list->GetSyncCount(), kPhases - 1);
            EXPECT_EQ(list->GetJobCount(), kPhases * kPerPhase);
        }
        zad::cParallelJobManager->FreeJobList(list);
        ParallelJobManagerLocal().Shutdown();
    }
}

TEST_F(JobSystemTest, SyncPointsThatAddNothing)
{
    StartJobs(2);
    zadParallelJobList* list = zad::cParallelJobManager->AllocJobList(1, JOB_PRIORITY_MEDIUM, 10, 4);
    // A signal point on an empty list and a wait point without a signal point add nothing.
    list->AddSyncPoint(JOB_SIGNAL_POINT);
    list->AddSyncPoint(JOB_WAIT_POINT);
    list->AddSyncPoint(7);
    std::vector<JobRecord> records(3);
    std::vector<JobData> data(3);
    Counter counter;
    FillList(list, records, data, counter, 0);
    list->AddSyncPoint(JOB_WAIT_POINT);
    list->Submit();
    list->Wait();
    EXPECT_EQ(list->GetJobCount(), 3);
    EXPECT_EQ(list->GetSyncCount(), 0);
    // A signal point without a wait point is a group boundary only.
    std::vector<JobRecord> more(4);
    std::vector<JobData> moreData(4);
    for (int32 i = 0; i < 4; ++i) {
        moreData[i] = JobData{&more[i], &counter, 0};
        list->AddJob(&RecordJob, &moreData[i]);
        if (i == 1) {
            list->AddSyncPoint(JOB_SIGNAL_POINT);
        }
    }
    list->Submit();
    list->Wait();
    for (const JobRecord& r : more) {
        EXPECT_EQ(r.runs.load(), 1);
    }
    EXPECT_EQ(list->GetJobCount(), 5); // the signal marker counts as an entry
}

TEST_F(JobSystemTest, EmptyListSubmitAndWait)
{
    StartJobs(2);
    zadParallelJobList* list = zad::cParallelJobManager->AllocJobList(0, JOB_PRIORITY_MEDIUM, 10, 0);
    list->SetTiming(true);
    list->Submit();
    EXPECT_TRUE(list->IsRunning());
    list->Wait();
    EXPECT_FALSE(list->IsRunning());
    EXPECT_EQ(list->GetJobCount(), 0);
    EXPECT_EQ(list->GetWaitTime(), 0);
    EXPECT_EQ(list->GetTotalRunTime(), 0);
    EXPECT_TRUE(list->TryFinish());
}

// A prerequisite list finishes before the list that waits for it starts, on workers and inline.
struct OrderData {
    std::atomic<int32>* firstDone;
    std::atomic<int32>* violations;
    int32 firstCount;
    bool isFirst;
};

void OrderJob(void* p)
{
    OrderData* d = static_cast<OrderData*>(p);
    if (d->isFirst) {
        SpinFor(200);
        d->firstDone->fetch_add(1);
    } else if (d->firstDone->load() != d->firstCount) {
        d->violations->fetch_add(1);
    }
}

TEST_F(JobSystemTest, ListWaitsForItsPrerequisite)
{
    // One worker holds both lists; the dependent one is more urgent but must wait, also for a
    // waiter that helps to run it.
    for (const auto& [threads, helping] : {std::pair{1, false}, {2, false}, {4, false}, {1, true}, {2, true}}) {
        StartJobs(threads);
        zadParallelJobList* first = zad::cParallelJobManager->AllocJobList(0, JOB_PRIORITY_LOW, 100, 0);
        zadParallelJobList* second = zad::cParallelJobManager->AllocJobList(1, JOB_PRIORITY_HIGH, 100, 0);
        for (int32 run = 0; run < 8; ++run) {
            std::atomic<int32> firstDone{0};
            std::atomic<int32> violations{0};
            std::vector<OrderData> a(20), b(20);
            for (int32 i = 0; i < 20; ++i) {
                a[i] = OrderData{&firstDone, &violations, 20, true};
                b[i] = OrderData{&firstDone, &violations, 20, false};
                first->AddJob(&OrderJob, &a[i]);
                second->AddJob(&OrderJob, &b[i]);
            }
            first->Submit();
            second->Submit(first);
            if (helping) {
                second->WaitHelping();
            } else {
                second->Wait();
            }
            first->Wait();
            EXPECT_EQ(violations.load(), 0) << threads << " workers, run " << run << (helping ? ", helping" : "");
            EXPECT_EQ(firstDone.load(), 20);
        }
        ParallelJobManagerLocal().FreeJobList(second);
        ParallelJobManagerLocal().FreeJobList(first);
        ParallelJobManagerLocal().Shutdown();
    }
}

// The prerequisite runs inline on another thread, so the workers hold only the dependent list:
// they must leave it alone until the prerequisite has finished.
struct GateData {
    std::atomic<int32>* started;
    std::atomic<bool>* release;
    std::atomic<int32>* firstDone;
};

void GatedJob(void* p)
{
    GateData* d = static_cast<GateData*>(p);
    d->started->fetch_add(1);
    while (!d->release->load()) {
        std::this_thread::yield();
    }
    d->firstDone->fetch_add(1);
}

TEST_F(JobSystemTest, WorkersHoldingOnlyTheDependentListWait)
{
    for (const int32 threads : {1, 3}) {
        StartJobs(threads);
        zadParallelJobList* first = zad::cParallelJobManager->AllocJobList(0, JOB_PRIORITY_MEDIUM, 100, 0);
        zadParallelJobList* second = zad::cParallelJobManager->AllocJobList(1, JOB_PRIORITY_MEDIUM, 100, 0);
        std::atomic<int32> started{0};
        std::atomic<bool> release{false};
        std::atomic<int32> firstDone{0};
        std::atomic<int32> violations{0};
        std::vector<GateData> gates(4, GateData{&started, &release, &firstDone});
        for (GateData& g : gates) {
            first->AddJob(&GatedJob, &g);
        }
        std::vector<OrderData> b(10, OrderData{&firstDone, &violations, 4, false});
        for (OrderData& d : b) {
            second->AddJob(&OrderJob, &d);
        }

        jobs_enable.Set("0");
        std::thread inlineRunner([first] { first->Submit(); });
        while (started.load() == 0) {
            std::this_thread::yield();
        }
        jobs_enable.Set("1");
        second->Submit(first);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(second->IsRunning());
        EXPECT_FALSE(second->TryFinish()); // nothing of it has run
        release.store(true);
        inlineRunner.join();
        second->Wait();
        first->Wait();
        EXPECT_EQ(violations.load(), 0) << threads << " workers";
        EXPECT_EQ(firstDone.load(), 4);
        ParallelJobManagerLocal().FreeJobList(second);
        ParallelJobManagerLocal().FreeJobList(first);
        ParallelJobManagerLocal().Shutdown();
    }
}

// A waiter that helps runs the jobs no worker has taken: with the only worker held by another
// list, every job of its own list runs on the waiting thread, and it returns without the worker.
TEST_F(JobSystemTest, AHelpingWaiterRunsWhatNoWorkerTook)
{
    StartJobs(1);
    zadParallelJobList* held = zad::cParallelJobManager->AllocJobList(0, JOB_PRIORITY_HIGH, 1, 0);
    zadParallelJobList* list = zad::cParallelJobManager->AllocJobList(1, JOB_PRIORITY_MEDIUM, 2147483647, 0);
    std::atomic<int32> started{0};
    std::atomic<bool> release{false};
    std::atomic<int32> heldDone{0};
    GateData gate{&started, &release, &heldDone};
    held->AddJob(&GatedJob, &gate);
    held->Submit();
    while (started.load() == 0) {
        std::this_thread::yield();
    }
    for (int32 run = 0; run < 3; ++run) {
        constexpr size_t kJobs = 300;
        std::vector<JobRecord> records(kJobs);
        std::vector<JobData> data(kJobs);
        Counter counter;
        FillList(list, records, data, counter, 0);
        list->Submit();
        list->WaitHelping();
        int32 elsewhere = 0;
        for (const JobRecord& r : records) {
            ASSERT_EQ(r.runs.load(), 1);
            elsewhere += r.thread != std::this_thread::get_id() ? 1 : 0;
        }
        EXPECT_EQ(elsewhere, 0) << "run " << run;
    }
    EXPECT_EQ(heldDone.load(), 0);
    release.store(true);
    held->Wait();
    EXPECT_EQ(heldDone.load(), 1);
}

TEST_F(JobSystemTest, PrerequisiteOfAnEarlierFinishedRunDoesNotHoldBack)
{
    StartJobs(2);
    zadParallelJobList* first = zad::cParallelJobManager->AllocJobList(0, JOB_PRIORITY_MEDIUM, 100, 0);
    zadParallelJobList* second = zad::cParallelJobManager->AllocJobList(1, JOB_PRIORITY_MEDIUM, 100, 0);
    std::vector<JobRecord> records(10);
    std::vector<JobData> data(10);
    Counter counter;
    FillList(first, records, data, counter, 0);
    first->Submit();
    first->Wait();
    // A prerequisite that finished (and one that was never submitted) lets the list go.
    std::vector<JobRecord> more(10);
    std::vector<JobData> moreData(10);
    FillList(second, more, moreData, counter, 0);
    second->Submit(first);
    second->Wait();
    for (const JobRecord& r : more) {
        EXPECT_EQ(r.runs.load(), 1);
    }
    zadParallelJobList* never = zad::cParallelJobManager->AllocJobList(2, JOB_PRIORITY_MEDIUM, 100, 0);
    std::vector<JobRecord> last(5);
    std::vector<JobData> lastData(5);
    FillList(second, last, lastData, counter, 0);
    second->Submit(never);
    second->Wait();
    for (const JobRecord& r : last) {
        EXPECT_EQ(r.runs.load(), 1);
    }
}

TEST_F(JobSystemTest, InlinePrerequisiteWaitsForWorkers)
{
    // The prerequisite runs on a worker, the dependent one inline with jobs_enable off.
    StartJobs(2);
    zadParallelJobList* first = zad::cParallelJobManager->AllocJobList(0, JOB_PRIORITY_MEDIUM, 100, 0);
    zadParallelJobList* second = zad::cParallelJobManager->AllocJobList(1, JOB_PRIORITY_MEDIUM, 100, 0);
    std::atomic<int32> firstDone{0};
    std::atomic<int32> violations{0};
    std::vector<OrderData> a(10), b(10);
    for (int32 i = 0; i < 10; ++i) {
        a[i] = OrderData{&firstDone, &violations, 10, true};
        b[i] = OrderData{&firstDone, &violations, 10, false};
        first->AddJob(&OrderJob, &a[i]);
        second->AddJob(&OrderJob, &b[i]);
    }
    first->Submit();
    jobs_enable.Set("0");
    second->Submit(first);
    EXPECT_EQ(violations.load(), 0);
    EXPECT_EQ(firstDone.load(), 10);
    second->Wait();
    first->Wait();
}

TEST_F(JobSystemTest, ManyListsQueuedAtOnce)
{
    // More lists than a worker's ring holds: QueueJobList waits for room.
    StartJobs(2);
    std::vector<std::unique_ptr<zadParallelJobList>> lists;
    std::vector<std::vector<JobRecord>> records(40);
    std::vector<std::vector<JobData>> data(40);
    Counter counter;
    for (int32 i = 0; i < 40; ++i) {
        lists.emplace_back(new zadParallelJobList(i, 1 + i % 3, 100, 0));
        records[i] = std::vector<JobRecord>(25);
        data[i] = std::vector<JobData>(25);
        FillList(lists.back().get(), records[i], data[i], counter, 20);
        lists.back()->Submit();
    }
    for (int32 i = 0; i < 40; ++i) {
        lists[i]->Wait();
        for (const JobRecord& r : records[i]) {
            EXPECT_EQ(r.runs.load(), 1);
        }
    }
    // Workers may still hold cursors of the finished runs: the lists outlive them.
    ParallelJobManagerLocal().Shutdown();
}

// A list queued to a worker while it runs another: with prioritisation on and the running list
// below priority 3, the worker turns to the more urgent list after the few jobs it has already
// claimed; otherwise it finishes the running list first. The urgent list is submitted by one of
// the running list's own jobs, so the count of jobs run before it does not depend on timing.
struct OvertakeData {
    std::atomic<int32>* ran;
    zadParallelJobList* urgent;
    std::atomic<bool>* urgentSubmitted;
    int32 ranWhenUrgentRan;
};

void OvertakeRunningJob(void* p)
{
    OvertakeData* d = static_cast<OvertakeData*>(p);
    if (d->ran->fetch_add(1) + 1 == 100) {
        d->urgent->Submit();
        d->urgentSubmitted->store(true);
    }
}

void OvertakeUrgentJob(void* p)
{
    OvertakeData* d = static_cast<OvertakeData*>(p);
    d->ranWhenUrgentRan = d->ran->load();
}

TEST_F(JobSystemTest, AMoreUrgentListOvertakesARunningOne)
{
    // At most this many of the running list's jobs run after the one that submits the urgent
    // list: the rest of the worker's claim.
    constexpr int32 kClaimedAhead = 15;
    struct Case {
        bool prioritize;
        int32 runningPriority;
        bool overtakes;
    };
    const Case cases[] = {
        {true, JOB_PRIORITY_LOW, true},
        {true, JOB_PRIORITY_MEDIUM, true},
        {true, JOB_PRIORITY_HIGH, false},
        {false, JOB_PRIORITY_MEDIUM, false},
    };
    constexpr int32 kJobs = 2000;
    for (const Case& c : cases) {
        StartJobs(1, true, c.prioritize);
        zadParallelJobList* running = zad::cParallelJobManager->AllocJobList(0, c.runningPriority, kJobs, 0);
        zadParallelJobList* urgent = zad::cParallelJobManager->AllocJobList(1, JOB_PRIORITY_HIGH, 1, 0);
        std::atomic<int32> ran{0};
        std::atomic<bool> urgentSubmitted{false};
        OvertakeData data{&ran, urgent, &urgentSubmitted, -1};
        urgent->AddJob(&OvertakeUrgentJob, &data);
        for (int32 i = 0; i < kJobs; ++i) {
            running->AddJob(&OvertakeRunningJob, &data);
        }
        running->Submit();
        while (!urgentSubmitted.load()) {
            std::this_thread::yield();
        }
        urgent->Wait();
        running->Wait();
        EXPECT_EQ(ran.load(), kJobs);
        if (c.overtakes) {
            EXPECT_GE(data.ranWhenUrgentRan, 100) << c.runningPriority;
            EXPECT_LE(data.ranWhenUrgentRan, 100 + kClaimedAhead) << c.runningPriority;
        } else {
            EXPECT_EQ(data.ranWhenUrgentRan, kJobs) << c.prioritize << " " << c.runningPriority;
        }
        TearDown();
    }
}

// Lists without sync points are claimed a share at a time: every job still runs exactly once,
// whatever the list's size against the workers, and Wait (helping or not) returns only after the
// last one.
void CountJob(void* p)
{
    static_cast<std::atomic<int32>*>(p)->fetch_add(1);
}

TEST_F(JobSystemTest, ListsOfManyShortJobsRunEachOnce)
{
    for (const bool prioritize : {true, false}) {
        StartJobs(3, true, prioritize);
        for (const int32 priority : {JOB_PRIORITY_MEDIUM, JOB_PRIORITY_HIGH}) {
            zadParallelJobList* list = zad::cParallelJobManager->AllocJobList(0, priority, 2147483647, 0);
            for (const int32 n : {1, 2, 3, 47, 1440, 20011}) {
                std::vector<std::atomic<int32>> counts(static_cast<size_t>(n));
                // The last two runs' waiters help, claiming jobs beside the workers.
                for (int32 run = 0; run < 3; ++run) {
                    for (int32 i = 0; i < n; ++i) {
                        list->AddJob(&CountJob, &counts[size_t(i)]);
                    }
                    list->Submit();
                    if (run == 0) {
                        list->Wait();
                    } else {
                        list->WaitHelping();
                    }
                    int32 wrong = 0;
                    for (int32 i = 0; i < n; ++i) {
                        wrong += counts[size_t(i)].load() != run + 1 ? 1 : 0;
                    }
                    ASSERT_EQ(wrong, 0) << "prioritize " << prioritize << " priority " << priority << " jobs " << n;
                }
            }
            zad::cParallelJobManager->FreeJobList(list);
        }
        TearDown();
    }
}

TEST_F(JobSystemTest, TryFinishAndTiming)
{
    StartJobs(2);
    zadParallelJobList* list = zad::cParallelJobManager->AllocJobList(0, JOB_PRIORITY_MEDIUM, 100, 0);
    list->SetTiming(true);
    std::vector<JobRecord> records(10);
    std::vector<JobData> data(10);
    Counter counter;
    FillList(list, records, data, counter, 3000);
    list->Submit();
    EXPECT_FALSE(list->TryFinish());
    while (!list->TryFinish()) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(list->IsRunning());
    EXPECT_GE(list->GetEndTime(), list->GetStartTime());
    EXPECT_GE(list->GetStartTime(), list->GetSubmitTime());
    EXPECT_GE(list->GetTotalRunTime(), 25); // ten jobs of 3 ms
    EXPECT_GE(list->GetTotalIdleTime(), 0);
    EXPECT_EQ(list->GetThreadRunTime(32), 0);
    EXPECT_EQ(list->GetThreadIdleTime(-1), 0);
    EXPECT_EQ(list->GetThreadRunTime(0) + list->GetThreadRunTime(1), list->GetTotalRunTime());

    // Timing off: every statistic stays 0.
    list->SetTiming(false);
    EXPECT_EQ(list->GetTime(), 0);
    FillList(list, records, data, counter, 0);
    list->Submit();
    list->Wait();
    EXPECT_EQ(list->GetTotalRunTime(), 0);
    EXPECT_EQ(list->GetSubmitTime(), 0);
}

TEST_F(JobSystemTest, StaleCursorIsDropped)
{
    StartJobs(0);
    zadParallelJobList list(0, JOB_PRIORITY_MEDIUM, 10, 0);
    std::vector<JobRecord> records(3);
    std::vector<JobData> data(3);
    Counter counter;
    jobs_enable.Set("0");
    FillList(&list, records, data, counter, 0);
    list.Submit();
    list.Wait();
    zadJobListCursor cursor{list.GetImpl(), 0, 0, 0, -1}; // run 0 is over
    FillList(&list, records, data, counter, 0);
    // Submitting with workers off already ran the jobs; a stale cursor runs nothing more.
    list.Submit();
    EXPECT_EQ(list.Process(0, cursor, false), JOB_PROCESS_DONE);
    list.Wait();
    for (const JobRecord& r : records) {
        EXPECT_EQ(r.runs.load(), 2);
    }
}

TEST_F(JobSystemTest, RegistryOfLists)
{
    StartJobs(2);
    zadParallelJobManager* manager = zad::cParallelJobManager;
    const int32 held = int32(m_before.size());
    EXPECT_EQ(manager->GetNumFreeJobLists(), NUMJOBLISTTYPES - held);
    zadParallelJobList* a = manager->AllocJobList(0, 1, 10, 0);
    zadParallelJobList* b = manager->AllocJobList(1, 2, 10, 0);
    zadParallelJobList* c = manager->AllocJobList(2, 3, 10, 0);
    EXPECT_EQ(manager->GetNumJobLists(), held + 3);
    EXPECT_EQ(manager->GetNumFreeJobLists(), NUMJOBLISTTYPES - held - 3);
    manager->FreeJobList(b);
    manager->FreeJobList(nullptr);
    ASSERT_EQ(manager->GetNumJobLists(), held + 2);
    EXPECT_EQ(manager->GetJobList(held), a);
    EXPECT_EQ(manager->GetJobList(held + 1), c);
    EXPECT_EQ(c->GetListId(), 2);
    manager->WaitForAllJobLists();
}

using JobSystemDeathTest = JobSystemTest;

// Runs a list inline and then processes it again with a current cursor and the thread number.
void ProcessWithThreadNumber(uint32 threadNum)
{
    zadParallelJobList list(0, 1, 10, 0);
    list.AddJob([](void*) {}, nullptr);
    jobs_enable.Set("0");
    list.Submit();
    list.Wait();
    list.AddJob([](void*) {}, nullptr);
    list.Submit();
    zadJobListCursor cursor = {list.GetImpl(), list.GetRunNumber(), 0, 0, -1};
    list.Process(threadNum, cursor, false);
}

TEST_F(JobSystemDeathTest, Assertions)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(zad::cParallelJobManager->AllocJobList(0, 1, 10, 0), "m_bIsInit");
    EXPECT_DEATH(zadParallelJobList(0, JOB_PRIORITY_NONE, 10, 0), "m_listPriority != JOB_PRIORITY_NONE");
    EXPECT_DEATH(
        {
            zadParallelJobList list(0, 1, 10, 0);
            list.Submit(&list);
        },
        "pWaitJob != this");
    EXPECT_DEATH(
        {
            jobs_enable.Set("0");
            zadParallelJobList list(0, 1, 1, 0);
            list.AddJob([](void*) {}, nullptr);
            list.AddJob([](void*) {}, nullptr);
            list.Submit();
        },
        "m_maxJobs");
    EXPECT_DEATH(
        {
            jobs_enable.Set("0");
            zadParallelJobList list(0, 1, 10, 0);
            list.AddJob([](void*) {}, nullptr);
            list.Submit();
            list.AddJob([](void*) {}, nullptr);
        },
        "m_bDone");
    EXPECT_DEATH(
        {
            zadParallelJobList list(0, 1, 10, 0);
            list.AddJob([](void*) {}, nullptr);
            list.Wait();
        },
        "m_bDone");
    StartJobs(1);
    EXPECT_DEATH(ProcessWithThreadNumber(MAX_THREADS), "threadNum < MAX_THREADS");
}

} // namespace
