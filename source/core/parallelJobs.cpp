// The parallel job system.
#include "core/parallelJobs.h"

#include "core/cvar.h"
#include "framework/assert.h"
#include "platform/platformApp.h"
#include "platform/timer.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// Workers read this copy of "jobs_prioritize"; the console writes it.
std::atomic<bool> jobsPrioritize(true);

// Runs on the thread that changes the cvar. Relaxed order is enough because the flag guards no
// other data: a worker picks up the new value at its next choice of a list.
void OnPrioritizeChanged(zadCvar* cvar)
{
    jobsPrioritize.store(cvar->GetBool(), std::memory_order_relaxed);
}

// The empty function of the marker entries, and the three markers (distinct static addresses
// placed in the entry's data).
void EmptyJob(void*) {}
const int32 signalMarker = 1;
const int32 waitMarker = 2;
const int32 endMarker = 3;

// A worker of a list without sync points claims at most 1/(this x (workers + 1)) of the jobs
// still unclaimed at once (at least one).
constexpr int32 kPlainClaimShare = 8;
// Jobs of one claim of a worker that re-chooses its list after every job but holds no other.
constexpr int32 kAloneClaimMax = 16;

// Used by the polling loops below, which wait for a counter or a ring slot to change rather than
// sleeping on an event.
inline void YieldTimeSlice()
{
    std::this_thread::yield();
}

// The start time is set by whichever worker enters first.
inline void SetOnce(int64& field, int64 value)
{
    // Zero means "not set yet", which is why Submit puts startTime back to 0. Of several workers
    // entering together only one exchange finds the zero; the others fail and leave the field
    // alone.
    std::atomic_ref<int64> ref(field);
    int64 expected = 0;
    ref.compare_exchange_strong(expected, value);
}

zadParallelJobManagerLocal parallelJobManagerLocal;

// A cursor at the start of one run of a list: in the first group, nothing examined or claimed.
inline zadJobListCursor JobListCursorAtStart(zadParallelJobListImpl* jobList, int32 runNumber)
{
    // The run number comes from the caller instead of being read here: a worker passes the number
    // noted when the list was queued, so a cursor made after that run has ended is recognised as
    // old.
    zadJobListCursor cursor;
    cursor.jobList = jobList;
    cursor.runNumber = runNumber;
    cursor.signalIndex = 0;
    cursor.scannedIndex = 0;
    cursor.claimedIndex = -1;
    return cursor;
}

} // namespace

ZAD_CVAR_DEFINE(jobs_enable, "jobs_enable", "1", "Enables tasks to be distributed into job threads for performance",
                CVF_BOOL | CVF_ARCHIVE);
ZAD_CVAR_DEFINE_CALLBACK(jobs_prioritize, "jobs_prioritize", "1", "Prioritizes job lists", CVF_BOOL | CVF_ARCHIVE,
                         OnPrioritizeChanged);
ZAD_CVAR_DEFINE(jobs_concurrentThreads, "jobs_concurrentThreads", "-1",
                "Specifies number of concurrent threads to process jobs. if none specified then all "
                "jobs are executed immediately. (Requires restart)",
                CVF_INT | CVF_ARCHIVE);

namespace zad {
zadParallelJobManager* cParallelJobManager = &parallelJobManagerLocal;
} // namespace zad

zadParallelJobManagerLocal& ParallelJobManagerLocal()
{
    return parallelJobManagerLocal;
}

// ---------------------------------------------------------------------------------------------
// Job list state record

zadParallelJobListImpl::zadParallelJobListImpl(int32 listId, int32 priority, uint32 maxJobs, uint32 maxSyncs)
    : m_pManager(&parallelJobManagerLocal), m_bDone(true), m_bHasSignal(false), m_listId(listId),
      m_listPriority(priority), m_maxJobs(static_cast<int32>(maxJobs)), m_maxSyncs(static_cast<int32>(maxSyncs)),
      m_nSyncs(0), m_lastSignalJob(0), m_pWaitForSlot(nullptr), m_currentCompletion(0), m_jobList(128),
      m_signalJobCount(128), m_bTiming(false)
{
    // The constructor leaves the list done and without groups, so it can be filled at once. Its
    // manager is the static one until AllocJobList stores itself there.
    ZAD_ASSERT(m_listPriority != JOB_PRIORITY_NONE);
    ClearStats(m_deferredStats);
    ClearStats(m_lastStats);
}

zadParallelJobListImpl::~zadParallelJobListImpl() {}

void zadParallelJobListImpl::RunJob(zadParallelJob& job, uint32 threadNum, bool timing)
{
    if (timing) {
        const int64 jobStart = Timer_Milliseconds();
        job.function(job.data);
        // A plain addition works because each worker writes only the slot of its own thread
        // number.
        m_deferredStats.threadExecTime[threadNum] += Timer_Milliseconds() - jobStart;
    } else {
        job.function(job.data);
    }
    // Set before the caller lowers the group counter, so whoever sees that counter reach zero also
    // sees the flag and everything the job wrote.
    job.executed = 1;
}

void zadParallelJobListImpl::ClearStats(zadJobListStats& stats)
{
    std::memset(&stats, 0, sizeof(stats));
}

int64 zadParallelJobListImpl::GetTime() const
{
    return m_bTiming ? Timer_Milliseconds() : 0;
}

// Jobs of the group that have not finished yet. The counters are plain integers in a growable
// stack, hence the atomic_ref, and the const_cast because it needs a non-const object. No counter
// may be pushed while workers use the list; pushes happen during filling and in Submit before the
// hand-over.
int32 zadParallelJobListImpl::GroupCounter(int32 group) const
{
    return std::atomic_ref<int32>(const_cast<int32&>(m_signalJobCount[static_cast<uint32>(group)]))
        .load(std::memory_order_seq_cst);
}

int32 zadParallelJobListImpl::DecrementGroupCounter(int32 group)
{
    // fetch_sub returns the old value, so one less is what remains. The worker that gets 0 has
    // finished the last entry of the group.
    return std::atomic_ref<int32>(m_signalJobCount[static_cast<uint32>(group)]).fetch_sub(1) - 1;
}

void zadParallelJobListImpl::PushGroupCounter(int32 value)
{
    int32* slot = m_signalJobCount.Push();
    std::atomic_ref<int32>(*slot).exchange(value);
}

// Markers take an index like any job and are claimed and run like one. ExamineEntry tells them
// apart by the address in data; the numbers stored there are not read.
void zadParallelJobListImpl::AppendMarker(const int32* marker)
{
    zadParallelJob* job = m_jobList.Push();
    job->function = &EmptyJob;
    job->data = const_cast<int32*>(marker);
    job->executed = 0;
}

// Only for an idle list: the workers read the entries without a lock, so the stack must not change
// during a run.
zadParallelJob* zadParallelJobListImpl::AddJob(jobRun_t function, void* data)
{
    ZAD_ASSERT(m_bDone);
    zadParallelJob* job = m_jobList.Push();
    job->function = function;
    job->data = data;
    job->executed = 0;
    return job;
}

// Splits the list into groups, each with a counter of its entries. A wait marker holds back what
// follows until the group closed by the signal before it has finished. Example: jobs A and B,
// signal, wait, job C give entries A B S W C. Group 0 counts 2 (A, B); group 1 starts at the
// signal marker itself and counts 3 (S, W, C).
void zadParallelJobListImpl::AddSyncPoint(int32 kind)
{
    ZAD_ASSERT(m_bDone);
    switch (kind) {
    case JOB_SIGNAL_POINT: {
        // Each signal needs a wait before the next one, because a wait marker checks only the
        // group directly before it.
        ZAD_ASSERT(!m_bHasSignal);
        const int32 numEntries = static_cast<int32>(m_jobList.CurrentLength());
        // A signal at the start closes no group, so it is dropped. A wait following it is dropped
        // too, as m_bHasSignal stays false.
        if (numEntries == 0) {
            return;
        }
        // Must come before the marker is appended: the count covers the entries since the last
        // signal marker, that marker included, but not the new one.
        PushGroupCounter(numEntries - m_lastSignalJob);
        m_lastSignalJob = numEntries;
        AppendMarker(&signalMarker);
        m_bHasSignal = true;
        break;
    }
    case JOB_WAIT_POINT:
        if (m_bHasSignal) {
            AppendMarker(&waitMarker);
            // One sync stands for two entries, the signal and the wait marker. Submit relies on
            // this when it subtracts m_nSyncs * 2.
            m_nSyncs++;
            m_bHasSignal = false;
        }
        break;
    default:
        break;
    }
}

// Closes the last group, arms the completion slot and hands the list over. All state of the run
// must be in place before the hand-over, since workers may start on it immediately. Wait or
// TryFinish has to follow before the list can be filled or submitted again.
void zadParallelJobListImpl::Submit(zadParallelJobListImpl* waitFor)
{
    ZAD_ASSERT(m_bDone);
    ZAD_ASSERT(m_nSyncs <= m_maxSyncs);
    ZAD_ASSERT((uint32)m_jobList.CurrentLength() <= (uint32)m_maxJobs + m_nSyncs * 2);
    ZAD_ASSERT(m_fetchLock.Get() == 0);

    m_bDone = false;
    // Undoes the claims past the end that the previous run may have left in the counter.
    m_nextJob.Set(0);

    ClearStats(m_deferredStats);
    const int32 numEntries = static_cast<int32>(m_jobList.CurrentLength());
    // With the entries A B S W C and one sync this gives 5 - 2 = 3 jobs. The end marker is not in
    // the list yet.
    m_deferredStats.numExecutedJobs = numEntries - m_nSyncs * 2;
    m_deferredStats.numSyncs = m_nSyncs;
    m_deferredStats.submitTime = GetTime();
    m_deferredStats.startTime = 0;
    m_deferredStats.endTime = 0;
    m_deferredStats.waitTime = 0;

    // An empty list raises no completion slot and reaches no worker, but it still counts as
    // running until Wait sets m_bDone.
    if (numEntries == 0) {
        return;
    }

    // The slot of the prerequisite's current run is taken here, so the prerequisite must be
    // submitted first. If it is submitted again later it moves on to another slot, and this list
    // keeps watching the run it was meant to follow.
    m_pWaitForSlot.store(waitFor != nullptr ? waitFor->GetCompletionSlot() : nullptr, std::memory_order_release);

    // Cycles through the four slots: 0, 1, 2, 3, then (3 + 1) & 3 = 0. A slot is therefore reused
    // only by the fourth submit after its own.
    m_currentCompletion = (m_currentCompletion + 1) & 3;
    m_completion[m_currentCompletion].Set(1);

    // The final group is counted before the end marker goes in, so the marker is not part of it.
    // In the example above the count is 5 - 2 = 3, the signal marker being at index 2.
    PushGroupCounter(numEntries - m_lastSignalJob);
    AppendMarker(&endMarker);

    if (jobs_enable.GetBool()) {
        m_pManager->SubmitJobList(this);
    } else {
        ProcessInline();
    }
}

// The list has been given to no worker, so one pass finishes it: when this thread reaches a wait
// marker it has already run the whole group before it. The list stays "running" afterwards, and
// the caller still has to call Wait.
void zadParallelJobListImpl::ProcessInline()
{
    // Held back like a worker would hold it back, until the prerequisite has finished.
    while (IsWaitingForOtherList()) {
        YieldTimeSlice();
    }
    zadJobListCursor cursor = JobListCursorAtStart(this, m_runNumber.Get());
    ProcessTimed(0, cursor, false);
}

// Ends a run in a fixed order: all jobs finished, run number raised, workers gone, entries
// cleared. An idle empty list passes straight through; one that was filled but not submitted trips
// the assertion and keeps its entries.
void zadParallelJobListImpl::Wait()
{
    const int32 numEntries = static_cast<int32>(m_jobList.CurrentLength());
    if (numEntries > 0) {
        ZAD_ASSERT_MSG(!m_bDone && m_signalJobCount.CurrentLength() > 0,
                       "!m_bDone && m_signalJobCount.CurrentLength() > 0");
        if (m_bDone || m_signalJobCount.CurrentLength() == 0) {
            return;
        }
        const int32 finalGroup = static_cast<int32>(m_signalJobCount.CurrentLength()) - 1;
        const int64 waitStart = GetTime();
        bool waited = false;
        // Tests for "above zero" because a worker that claims the end marker lowers the counter
        // once more, to -1.
        while (GroupCounter(finalGroup) > 0) {
            YieldTimeSlice();
            waited = true;
        }
        // Must come before the check of m_numThreadsExecuting. ProcessTimed does the reverse,
        // raising the count and then comparing run numbers, so a late worker is either seen here
        // and waited for, or sees the new number and leaves. With either order swapped, a worker
        // could read entries while they are being cleared.
        m_runNumber.Increment();
        while (m_numThreadsExecuting.Get() > 0) {
            YieldTimeSlice();
            waited = true;
        }
        m_jobList.Reset();
        m_signalJobCount.Reset();
        m_nSyncs = 0;
        m_lastSignalJob = 0;
        m_deferredStats.waitTime = waited ? GetTime() - waitStart : 0;
    }
    // The getters read this copy, so they show the previous run until this point.
    m_lastStats = m_deferredStats;
    m_bDone = true;
}

void zadParallelJobListImpl::WaitHelping()
{
    // A submitted list of one group (no sync points: the end marker is its only marker) whose
    // prerequisite has finished: this thread claims jobs beside the workers, with the same
    // claims, until none is left, then waits for the ones the workers still run.
    if (!m_bDone && m_jobList.CurrentLength() > 1 && m_signalJobCount.CurrentLength() == 1 &&
        !IsWaitingForOtherList()) {
        // ProcessPlain is called directly, without ProcessTimed, so the count is raised here. No
        // run number check is needed, as the run ends only in the Wait below.
        m_numThreadsExecuting.Increment();
        zadJobListCursor cursor = JobListCursorAtStart(this, m_runNumber.Get());
        // Timing is off because this thread has no statistics slot: number 0 belongs to the first
        // worker, which may be adding to it right now.
        ProcessPlain(0, cursor, false, nullptr, false);
        m_numThreadsExecuting.Decrement();
    }
    Wait();
}

// Does not wait for jobs: it returns false while any job of the final group is unfinished. Once
// none is, Wait has only to let the workers leave the list. On true the list is idle and can be
// filled again.
bool zadParallelJobListImpl::TryFinish()
{
    if (m_jobList.CurrentLength() > 0 && m_signalJobCount.CurrentLength() > 0) {
        const int32 finalGroup = static_cast<int32>(m_signalJobCount.CurrentLength()) - 1;
        if (GroupCounter(finalGroup) > 0) {
            return false;
        }
    }
    Wait();
    return true;
}

// The pointer leads into the prerequisite's own record, so that list must stay allocated for as
// long as this one may be asked. The acquire load pairs with the release store in Submit.
bool zadParallelJobListImpl::IsWaitingForOtherList() const
{
    const zadAtomicInt* slot = m_pWaitForSlot.load(std::memory_order_acquire);
    return slot != nullptr && slot->Get() > 0;
}

// Called for each entry in index order, so that cursor.signalIndex is the group of the entry last
// examined. On false the cursor stays at the marker and the same entry is examined again on the
// next attempt.
bool zadParallelJobListImpl::ExamineEntry(zadJobListCursor& cursor, bool passing)
{
    const zadParallelJob& job = m_jobList[static_cast<uint32>(cursor.scannedIndex)];
    if (job.function != &EmptyJob) {
        return true;
    }
    if (job.data == &signalMarker) {
        // The signal marker already belongs to the group it opens, matching how AddSyncPoint
        // counted it.
        cursor.signalIndex++;
        ZAD_ASSERT_MSG(cursor.signalIndex < (int32)m_signalJobCount.CurrentLength(),
                       "state.signalIndex < (int)m_signalJobCount.CurrentLength()");
    } else if (job.data == &waitMarker) {
        ZAD_ASSERT_MSG(cursor.signalIndex > 0, "state.signalIndex > 0");
        // Checking one group is enough: the group before the previous one had to finish before its
        // own wait marker could be passed.
        if (cursor.signalIndex <= 0 || GroupCounter(cursor.signalIndex - 1) > 0) {
            return false;
        }
    } else if (job.data == &endMarker) {
        const int32 finalGroup = static_cast<int32>(m_signalJobCount.CurrentLength()) - 1;
        if (GroupCounter(finalGroup) > 0) {
            return false;
        }
        if (passing) {
            // The worker that finishes the last job lowers the same slot, so it can end at -1.
            // IsWaitingForOtherList tests for "above zero", which makes both values mean finished.
            m_completion[m_currentCompletion].Decrement();
        }
    }
    return true;
}

// Claims and runs one entry at a time. The cursor is private to the worker, while m_nextJob is
// shared; the worker first catches up with the entries others claimed, then takes the next one
// under m_fetchLock. A stall is not an error: the cursor keeps its place and the caller tries
// again later, perhaps after working on another list.
int32 zadParallelJobListImpl::Process(uint32 threadNum, zadJobListCursor& cursor, bool singleJob,
                                      const zadJobThread* alone)
{
    int32 result = 0;
    if (cursor.runNumber != m_runNumber.Get()) {
        // The cursor belongs to an earlier run.
        return JOB_PROCESS_DONE;
    }
    ZAD_ASSERT(threadNum < MAX_THREADS);
    // Only thread numbers with a statistics slot may time anything.
    const bool timing = m_bTiming && threadNum < static_cast<uint32>(MAX_THREADS);
    if (timing) {
        SetOnce(m_deferredStats.startTime, GetTime());
    }

    const int32 numEntries = static_cast<int32>(m_jobList.CurrentLength());
    const int32 finalGroup = static_cast<int32>(m_signalJobCount.CurrentLength()) - 1;
    // A single group has no markers to respect between its jobs, so the cheaper claims without the
    // lock are used.
    if (finalGroup == 0) {
        return ProcessPlain(threadNum, cursor, singleJob, alone, timing);
    }

    for (;;) {
        // Examine the entries that other workers have claimed in the meantime.
        const int32 claimedSoFar = m_nextJob.Get();
        while (cursor.scannedIndex < claimedSoFar && cursor.scannedIndex < numEntries) {
            if (!ExamineEntry(cursor, false)) {
                return result | JOB_PROCESS_STALLED;
            }
            cursor.scannedIndex++;
        }

        // Only one worker at a time advances the claim point.
        if (m_fetchLock.Increment() != 1) {
            // The lock is only tried, not waited for. A loser takes its own increment back and
            // reports a stall, which lets Run turn to another list.
            m_fetchLock.Decrement();
            return result | JOB_PROCESS_STALLED;
        }
        // Increment returns the new value, so the claimed index is one less. The scan below then
        // examines up to and including that entry.
        cursor.claimedIndex = m_nextJob.Increment() - 1;
        while (cursor.scannedIndex <= cursor.claimedIndex && cursor.scannedIndex < numEntries) {
            if (!ExamineEntry(cursor, true)) {
                // Hands the marker's index back for a later attempt. This works only while the
                // lock is still held: nobody can have claimed a higher index meanwhile, so the
                // counter returns exactly to the marker.
                m_nextJob.Decrement();
                m_fetchLock.Decrement();
                return result | JOB_PROCESS_STALLED;
            }
            cursor.scannedIndex++;
        }
        m_fetchLock.Decrement();

        if (cursor.claimedIndex >= numEntries) {
            return result | JOB_PROCESS_DONE;
        }

        RunJob(m_jobList[static_cast<uint32>(cursor.claimedIndex)], threadNum, timing);
        // After the scan, signalIndex is the group of the claimed entry, so the right counter goes
        // down.
        const int32 remaining = DecrementGroupCounter(cursor.signalIndex);
        result |= JOB_PROCESS_PROGRESS;

        if (remaining == 0 && cursor.signalIndex == finalGroup) {
            // The whole list has finished. Lists waiting for it may go now, whether or not a
            // worker ever claims past the end marker.
            m_deferredStats.endTime = GetTime();
            m_completion[m_currentCompletion].Decrement();
            return result | JOB_PROCESS_DONE;
        }
        if (singleJob && (alone == nullptr || alone->HasPendingLists())) {
            return result;
        }
    }
}

int32 zadParallelJobListImpl::ProcessPlain(uint32 threadNum, zadJobListCursor& cursor, bool singleJob,
                                           const zadJobThread* alone, bool timing)
{
    // Every entry but the end marker is a job of the one group: nothing to examine, and a claim
    // is one atomic addition (claiming past the jobs is harmless: Submit sets the counter back).
    // A worker that goes on until nothing is left claims a share of the unclaimed jobs at a time
    // and counts the jobs it ran off the group once, when it leaves.
    const int32 numJobs = static_cast<int32>(m_jobList.CurrentLength()) - 1;
    // Example with 3 workers: share is 8 * (3 + 1) = 32. With 1000 jobs unclaimed a worker takes
    // 1000 / 32 = 31, and with fewer than 64 left it takes one at a time, so the workers finish
    // close together.
    const int32 share = kPlainClaimShare * (m_pManager->GetNumThreads() + 1);
    int32 result = 0;
    int32 ran = 0;
    for (;;) {
        int32 count = 1;
        if (!singleJob || alone != nullptr) {
            // Small enough that a worker held up by the scheduler holds back little; a worker
            // that re-chooses after every job takes so few that a list queued to it meanwhile
            // waits for at most kAloneClaimMax jobs.
            const int32 left = numJobs - m_nextJob.Get();
            count = left / share > 1 ? left / share : 1;
            if (singleJob && count > kAloneClaimMax) {
                count = kAloneClaimMax;
            }
        }
        // The atomic addition is the claim itself: each worker gets a range of its own.
        const int32 first = m_nextJob.Add(count) - count;
        // Cuts the range at the last job. With 10 jobs, first 8 and count 4 the end is 10; with
        // first 12 the end is 12 too, and nothing runs.
        const int32 end = first >= numJobs ? first : numJobs - first < count ? numJobs : first + count;
        for (int32 index = first; index < end; ++index) {
            RunJob(m_jobList[static_cast<uint32>(index)], threadNum, timing);
        }
        cursor.claimedIndex = end - 1;
        ran += end - first;
        if (end > first && (!singleJob || (alone != nullptr && !alone->HasPendingLists()))) {
            continue;
        }
        // This worker ran nothing, so it leaves the group counter alone; whoever runs the last
        // jobs completes the list.
        if (ran == 0) {
            return result | JOB_PROCESS_DONE;
        }
        result |= JOB_PROCESS_PROGRESS;
        // Until this subtraction the counter still includes the jobs this worker has already run,
        // so Wait cannot see zero too early. Exactly one worker brings it to 0 and completes the
        // run.
        const int32 remaining =
            std::atomic_ref<int32>(m_signalJobCount[0]).fetch_sub(ran, std::memory_order_seq_cst) - ran;
        if (remaining == 0) {
            // The whole list has finished.
            m_deferredStats.endTime = GetTime();
            m_completion[m_currentCompletion].Decrement();
            return result | JOB_PROCESS_DONE;
        }
        // A last claim that still got jobs means a single-job pass: more may be left, so the
        // cursor stays open.
        return result | (end > first ? 0 : JOB_PROCESS_DONE);
    }
}

int32 zadParallelJobListImpl::ProcessTimed(uint32 threadNum, zadJobListCursor& cursor, bool singleJob,
                                           const zadJobThread* alone)
{
    // Raised before the run number is compared; Wait relies on this order.
    m_numThreadsExecuting.Increment();
    if (cursor.runNumber != m_runNumber.Get()) {
        // A cursor of an earlier run touches nothing: the list may be refilled already.
        m_numThreadsExecuting.Decrement();
        return JOB_PROCESS_DONE;
    }
    const bool timing = m_bTiming && threadNum < static_cast<uint32>(MAX_THREADS);
    const int64 start = timing ? Timer_Milliseconds() : 0;
    const int32 result = Process(threadNum, cursor, singleJob, alone);
    if (timing) {
        // Covers claiming, examining and stalling as well as the jobs, which is what the idle
        // times are derived from.
        m_deferredStats.threadTotalTime[threadNum] += Timer_Milliseconds() - start;
    }
    m_numThreadsExecuting.Decrement();
    return result;
}

// ---------------------------------------------------------------------------------------------
// Job list handle

zadParallelJobList::zadParallelJobList(int32 listId, int32 priority, uint32 maxJobs, uint32 maxSyncs)
    : m_pImpl(new zadParallelJobListImpl(listId, priority, maxJobs, maxSyncs))
{
}

zadParallelJobList::~zadParallelJobList()
{
    delete m_pImpl;
    m_pImpl = nullptr;
}

zadParallelJob* zadParallelJobList::AddJob(jobRun_t function, void* data)
{
    return m_pImpl->AddJob(function, data);
}
void zadParallelJobList::AddSyncPoint(int32 kind)
{
    m_pImpl->AddSyncPoint(kind);
}

void zadParallelJobList::Submit(zadParallelJobList* waitFor)
{
    ZAD_ASSERT_MSG(waitFor != this, "pWaitJob != this");
    if (waitFor == this) {
        waitFor = nullptr;
    }
    m_pImpl->Submit(waitFor != nullptr ? waitFor->m_pImpl : nullptr);
}

void zadParallelJobList::Wait()
{
    if (m_pImpl != nullptr) {
        m_pImpl->Wait();
    }
}

void zadParallelJobList::WaitHelping()
{
    if (m_pImpl != nullptr) {
        m_pImpl->WaitHelping();
    }
}

bool zadParallelJobList::TryFinish()
{
    return m_pImpl == nullptr || m_pImpl->TryFinish();
}
bool zadParallelJobList::IsRunning() const
{
    return m_pImpl->IsRunning();
}
void zadParallelJobList::SetTiming(bool timing)
{
    m_pImpl->SetTiming(timing);
}
int64 zadParallelJobList::GetTime() const
{
    return m_pImpl->GetTime();
}
int32 zadParallelJobList::GetJobCount() const
{
    return m_pImpl->GetStats().numExecutedJobs;
}
int32 zadParallelJobList::GetSyncCount() const
{
    return m_pImpl->GetStats().numSyncs;
}
int64 zadParallelJobList::GetSubmitTime() const
{
    return m_pImpl->GetStats().submitTime;
}
int64 zadParallelJobList::GetStartTime() const
{
    return m_pImpl->GetStats().startTime;
}
int64 zadParallelJobList::GetEndTime() const
{
    return m_pImpl->GetStats().endTime;
}
int64 zadParallelJobList::GetWaitTime() const
{
    return m_pImpl->GetStats().waitTime;
}

// Adds up all threads, so it can exceed the elapsed time: two workers busy for the same 5 ms give
// 10.
int64 zadParallelJobList::GetTotalRunTime() const
{
    int64 total = 0;
    for (int32 i = 0; i < MAX_THREADS; ++i) {
        total += m_pImpl->GetStats().threadExecTime[i];
    }
    return total;
}

// Time spent inside Process but outside job functions. Time in which a worker slept or ran other
// lists is not included.
int64 zadParallelJobList::GetTotalIdleTime() const
{
    int64 total = 0;
    for (int32 i = 0; i < MAX_THREADS; ++i) {
        total += m_pImpl->GetStats().threadTotalTime[i] - m_pImpl->GetStats().threadExecTime[i];
    }
    return total;
}

int64 zadParallelJobList::GetThreadRunTime(int32 slot) const
{
    if (slot < 0 || slot >= MAX_THREADS) {
        return 0;
    }
    return m_pImpl->GetStats().threadExecTime[slot];
}

int64 zadParallelJobList::GetThreadIdleTime(int32 slot) const
{
    if (slot < 0 || slot >= MAX_THREADS) {
        return 0;
    }
    return m_pImpl->GetStats().threadTotalTime[slot] - m_pImpl->GetStats().threadExecTime[slot];
}

int32 zadParallelJobList::GetListId() const
{
    return m_pImpl->GetListId();
}
int32 zadParallelJobList::GetRunNumber() const
{
    return m_pImpl->GetRunNumber();
}

// The calling thread is not counted as executing here, so Wait does not wait for it to leave;
// ProcessTimed does the counting. Both forwarders pass no worker, so a single-job call returns
// after one entry.
int32 zadParallelJobList::Process(uint32 threadNum, zadJobListCursor& cursor, bool singleJob)
{
    return m_pImpl->Process(threadNum, cursor, singleJob);
}

int32 zadParallelJobList::ProcessTimed(uint32 threadNum, zadJobListCursor& cursor, bool singleJob)
{
    return m_pImpl->ProcessTimed(threadNum, cursor, singleJob);
}

bool zadParallelJobList::IsWaitingForOtherList() const
{
    return m_pImpl->IsWaitingForOtherList();
}

// ---------------------------------------------------------------------------------------------
// Worker

zadJobThread::zadJobThread()
    : m_dwFirstJobList(0), m_dwLastJobList(0), m_pJobMutex(nullptr), m_threadNum(0), m_bQuitRequested(false)
{
    for (int32 i = 0; i < NUMJOBLISTTYPES; ++i) {
        m_jobLists[i].jobList = nullptr;
        m_jobLists[i].runNumber = -1;
    }
}

zadJobThread::~zadJobThread()
{
    // The thread is ended here and not left to the base destructor, because Run uses this class's
    // ring and mutex. The mutex goes last.
    RequestQuit();
    Stop();
    zadPlatform::cThread->DestroyMutex(m_pJobMutex);
    m_pJobMutex = nullptr;
}

bool zadJobThread::Start(int32 threadNum)
{
    m_threadNum = threadNum;
    // Clears an earlier RequestQuit, without which Run would return before taking any list.
    m_bQuitRequested.store(false, std::memory_order_release);
    if (m_pJobMutex == nullptr) {
        m_pJobMutex = zadPlatform::cThread->CreateMutex();
    }
    ZAD_ASSERT(m_pJobMutex);
    // The name is cut to 16 characters with its terminator.
    char name[32];
    std::snprintf(name, sizeof(name), "kthread_job_%d", threadNum);
    // "kthread_job_" has 12 characters, which leaves room for three digits: numbers up to 999 keep
    // their full name.
    name[15] = '\0';
    return zadWorkThread::Start(name);
}

// The mutex keeps submitting threads apart; the worker takes entries without it. Submitters move
// only m_dwLastJobList, the worker only m_dwFirstJobList. Both count upwards and are reduced to a
// slot by the modulo: with first 3 and last 20 the ring holds 17 lists and is full, and entry 20
// has to wait until entry 3, which shares slot 3, is taken.
void zadJobThread::QueueJobList(zadParallelJobListImpl* jobList)
{
    ZAD_ASSERT(m_pJobMutex);
    zadScopedLock lock(m_pJobMutex);
    while (m_dwLastJobList.load(std::memory_order_relaxed) - m_dwFirstJobList.load(std::memory_order_acquire) >=
           static_cast<uint32>(NUMJOBLISTTYPES)) {
        YieldTimeSlice();
    }
    const uint32 last = m_dwLastJobList.load(std::memory_order_relaxed);
    ZAD_ASSERT(last - m_dwFirstJobList.load(std::memory_order_acquire) < NUMJOBLISTTYPES);
    pendingList_t& slot = m_jobLists[last % NUMJOBLISTTYPES];
    slot.jobList = jobList;
    // Noted now, so that a worker arriving after this run has ended finds a different number and
    // drops the list.
    slot.runNumber = jobList->GetRunNumber();
    // Publishes the entry to the worker.
    m_dwLastJobList.store(last + 1, std::memory_order_release);
}

bool zadJobThread::ShouldQuit()
{
    if (m_bQuitRequested.load(std::memory_order_acquire)) {
        return true;
    }
    return false;
}

// Works until it holds no list, then returns. Each pass takes over at most one queued list,
// chooses one of the held lists and works on it; with single-job passes a more urgent list gets
// its turn soon after it arrives.
int32 zadJobThread::Run()
{
    {
        zadScopedLock lock(m_pMutex);
        if (m_bQuit) {
            return 0;
        }
    }

    zadJobListCursor cursors[NUMJOBLISTTYPES];
    int32 numCursors = 0;
    // Index of the cursor that stalled in the last pass, or -1.
    int32 stalled = -1;

    while (!ShouldQuit()) {
        // Take one pending list per pass.
        const uint32 first = m_dwFirstJobList.load(std::memory_order_relaxed);
        if (numCursors < NUMJOBLISTTYPES && first != m_dwLastJobList.load(std::memory_order_acquire)) {
            const pendingList_t& pending = m_jobLists[first % NUMJOBLISTTYPES];
            cursors[numCursors++] = JobListCursorAtStart(pending.jobList, pending.runNumber);
            // Advanced only after the entry has been copied, since this frees the slot for a
            // submitter to overwrite.
            m_dwFirstJobList.store(first + 1, std::memory_order_release);
        }

        if (numCursors == 0) {
            return 0;
        }

        // Choose a list: the most urgent one whose prerequisite has finished. A list waiting
        // for its prerequisite is never run early.
        int32 choice = -1;
        if (stalled >= 0 && !cursors[stalled].jobList->IsWaitingForOtherList()) {
            choice = stalled;
            int32 bestPriority = cursors[stalled].jobList->GetPriority();
            for (int32 i = 0; i < numCursors; ++i) {
                if (i == stalled || cursors[i].jobList->IsWaitingForOtherList()) {
                    continue;
                }
                // "At least as urgent" lets a list of equal priority take over from the stalled
                // one, which is retried only when no such list can run.
                if (cursors[i].jobList->GetPriority() >= bestPriority) {
                    choice = i;
                    bestPriority = cursors[i].jobList->GetPriority();
                }
            }
        } else {
            int32 bestPriority = JOB_PRIORITY_NONE;
            for (int32 i = 0; i < numCursors; ++i) {
                if (cursors[i].jobList->IsWaitingForOtherList()) {
                    continue;
                }
                // Strictly greater, so among equal priorities the list held longest wins.
                if (choice < 0 || cursors[i].jobList->GetPriority() > bestPriority) {
                    choice = i;
                    bestPriority = cursors[i].jobList->GetPriority();
                }
            }
        }
        if (choice < 0) {
            // Every list waits for another one.
            stalled = -1;
            YieldTimeSlice();
            continue;
        }

        zadParallelJobListImpl* jobList = cursors[choice].jobList;
        // With prioritizing on, lists below high priority come back here between claims so that
        // the choice can be made again. High ones, and every list with it off, are worked on until
        // they are done or stall.
        const bool singleJob =
            jobsPrioritize.load(std::memory_order_relaxed) && jobList->GetPriority() != JOB_PRIORITY_HIGH;
        const int32 result = jobList->ProcessTimed(static_cast<uint32>(m_threadNum), cursors[choice], singleJob,
                                                   numCursors == 1 ? this : nullptr);

        if (result & JOB_PROCESS_DONE) {
            // Closes the gap and keeps the order of the others. The indices shift, so a remembered
            // stalled index would no longer fit.
            for (int32 i = choice; i + 1 < numCursors; ++i) {
                cursors[i] = cursors[i + 1];
            }
            numCursors--;
            stalled = -1;
        } else if (result & JOB_PROCESS_STALLED) {
            if (choice == stalled && (result & JOB_PROCESS_PROGRESS)) {
                YieldTimeSlice();
            }
            stalled = choice;
        } else {
            stalled = -1;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Manager

zadParallelJobManagerLocal::zadParallelJobManagerLocal()
    : m_pThreads(nullptr), m_nNumThreads(0), m_nMaxThreads(0), m_nNumCores(0), m_pJobLists(64), m_bIsInit(false)
{
}

// Workers first, lists second: a running worker may still hold cursors that point into the lists.
zadParallelJobManagerLocal::~zadParallelJobManagerLocal()
{
    // A process that ends without Shutdown still ends its workers before the lists go.
    if (m_pThreads != nullptr) {
        for (int32 i = 0; i < m_nMaxThreads; ++i) {
            m_pThreads[i].RequestQuit();
            m_pThreads[i].Stop();
        }
        delete[] m_pThreads;
        m_pThreads = nullptr;
    }
    for (uint32 i = 0; i < m_pJobLists.Length(); ++i) {
        delete m_pJobLists[i];
    }
    m_pJobLists.Clear();
}

int32 zadParallelJobManagerLocal::GetHardwareThreadCount() const
{
    // The standard library returns 0 when the number cannot be determined.
    const unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : static_cast<int32>(count);
}

void zadParallelJobManagerLocal::Init()
{
    m_nMaxThreads = GetHardwareThreadCount();
    // Checked again because GetHardwareThreadCount is virtual and an override may return less than
    // 1.
    if (m_nMaxThreads < 1) {
        m_nMaxThreads = 1;
    }
    // Starts a thread for each hardware thread, but only the first m_nNumThreads are given lists.
    m_pThreads = new zadJobThread[m_nMaxThreads];
    for (int32 i = 0; i < m_nMaxThreads; ++i) {
        m_pThreads[i].Start(i);
    }

    const int32 requested = jobs_concurrentThreads.GetInt();
    // With 16 hardware threads the default gives 8 active workers. With a single one it gives 1 /
    // 2 = 0, and lists then run on the submitting thread, as they do for a setting of 0.
    if (requested < 0) {
        m_nNumThreads = m_nMaxThreads / 2;
    } else {
        m_nNumThreads = requested < m_nMaxThreads ? requested : m_nMaxThreads;
    }
    // Every active worker needs a statistics slot of its own.
    if (m_nNumThreads > MAX_THREADS) {
        m_nNumThreads = MAX_THREADS;
    }

    m_nNumCores = GetHardwareThreadCount();
    m_bIsInit = true;

    zadPlatform::cApp->Print("Max Worker Threads: %i\n", m_nNumThreads);
    zadPlatform::cApp->Print("Max Logical CPU Cores: %i\n", m_nNumCores);
    zadPlatform::cApp->Print("Parallel Job Manager Initialized\n");
}

// Ends the created threads, not just the active ones. The job lists stay allocated until the
// manager itself is destroyed.
void zadParallelJobManagerLocal::Shutdown()
{
    zadPlatform::cApp->Print("Shutting down job manager system\n");
    if (m_pThreads != nullptr) {
        for (int32 i = 0; i < m_nMaxThreads; ++i) {
            m_pThreads[i].RequestQuit();
            m_pThreads[i].Stop();
        }
        delete[] m_pThreads;
        m_pThreads = nullptr;
    }
    m_nNumThreads = 0;
    m_nMaxThreads = 0;
    m_bIsInit = false;
}

zadParallelJobList* zadParallelJobManagerLocal::AllocJobList(int32 listId, int32 priority, uint32 maxJobs,
                                                             uint32 maxSyncs)
{
    ZAD_ASSERT(m_bIsInit);
    ZAD_ASSERT(priority > JOB_PRIORITY_NONE);
    zadParallelJobList* jobList = new zadParallelJobList(listId, priority, maxJobs, maxSyncs);
    // Replaces the static manager set by the constructor, so that Submit goes to the manager that
    // owns the list.
    jobList->m_pImpl->m_pManager = this;
    if (m_pJobLists.Length() == m_pJobLists.Size()) {
        m_pJobLists.Resize(m_pJobLists.Size() + 1);
    }
    m_pJobLists.Push(jobList);
    return jobList;
}

void zadParallelJobManagerLocal::FreeJobList(zadParallelJobList* jobList)
{
    ZAD_ASSERT(m_bIsInit);
    if (jobList == nullptr) {
        return;
    }
    // Done before the list is deleted because a worker can keep a cursor to a finished run until
    // it next picks that list, and reads the list's priority and prerequisite in the meantime.
    for (int32 i = 0; i < m_nNumThreads; ++i) {
        m_pThreads[i].WaitForDone();
    }
    const uint32 found = m_pJobLists.Find(jobList);
    // Find reports a missing entry as 0xFFFFFFFF, turned into -1 here. A list this manager does
    // not own is left untouched.
    const int32 index = found == 0xFFFFFFFFu ? -1 : static_cast<int32>(found);
    ZAD_ASSERT_MSG(index >= 0 && m_pJobLists[index] == jobList, "index >= 0 && m_pJobLists[index] == pJobList");
    if (index < 0) {
        return;
    }
    jobList->Wait();
    delete jobList;
    m_pJobLists.RemoveIndex(static_cast<uint32>(index));
}

int32 zadParallelJobManagerLocal::GetNumJobLists() const
{
    return static_cast<int32>(m_pJobLists.Length());
}

// Measured against what a worker can hold. AllocJobList does not enforce that limit, so the result
// can be negative: 18 lists give -1.
int32 zadParallelJobManagerLocal::GetNumFreeJobLists() const
{
    return NUMJOBLISTTYPES - static_cast<int32>(m_pJobLists.Length());
}

zadParallelJobList* zadParallelJobManagerLocal::GetJobList(int32 index)
{
    return m_pJobLists[static_cast<uint32>(index)];
}

// Also visits idle lists, which is fine while they are empty; none may be filled but not yet
// submitted, as Wait asserts.
void zadParallelJobManagerLocal::WaitForAllJobLists()
{
    ZAD_ASSERT(m_bIsInit);
    for (uint32 i = 0; i < m_pJobLists.Length(); ++i) {
        m_pJobLists[i]->Wait();
    }
}

void zadParallelJobManagerLocal::SubmitJobList(zadParallelJobListImpl* jobList)
{
    ZAD_ASSERT(m_bIsInit);
    // Without active workers the jobs have all run by the time Submit returns.
    if (m_nNumThreads <= 0 || m_pThreads == nullptr) {
        jobList->ProcessInline();
        return;
    }
    for (int32 i = 0; i < m_nNumThreads; ++i) {
        // Queued before the kick, so that the woken worker finds the list. Each active worker gets
        // it; those that come too late to claim anything simply drop it.
        m_pThreads[i].QueueJobList(jobList);
        m_pThreads[i].Kick();
    }
}
