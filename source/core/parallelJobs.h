// The parallel job system: job lists of independent jobs (a function and a data pointer each),
// optionally divided into groups by sync points, run on the worker threads "kthread_job_%d".
//
// A caller fills a list while it is idle, submits it (optionally after a prerequisite list),
// goes on with its own work and later waits for it. Every submitted list is offered to every
// active worker; the workers claim the list's entries one index at a time through atomic
// counters, so each job runs exactly once per submit, on whichever worker claims it.
#pragma once

#include "core/workThread.h"
#include "framework/array.h"
#include "framework/atomicInt.h"
#include "framework/stack.h"
#include "framework/types.h"
#include "platform/thread.h"

#include <atomic>

typedef void (*jobRun_t)(void* data);

// List priorities: larger is more urgent. Lists of priority 3 run without interruption.
enum jobListPriority_t {
    JOB_PRIORITY_NONE = 0,
    JOB_PRIORITY_LOW = 1,
    JOB_PRIORITY_MEDIUM = 2,
    JOB_PRIORITY_HIGH = 3,
};

// Kinds of AddSyncPoint.
enum jobSyncType_t {
    JOB_SYNC_NONE = 0,
    JOB_SIGNAL_POINT = 1,
    JOB_WAIT_POINT = 2,
};

// Statistics slots, one per worker thread number.
static constexpr int32 MAX_THREADS = 32;
// Lists a worker can hold at once (pending ring and cursors).
static constexpr int32 NUMJOBLISTTYPES = 17;

// Result bits of zadParallelJobList::Process.
enum jobProcessResult_t {
    JOB_PROCESS_PROGRESS = 1, // at least one entry was run
    JOB_PROCESS_DONE = 2,     // nothing left for this cursor
    JOB_PROCESS_STALLED = 4,  // could not go on now
};

struct zadParallelJob {
    jobRun_t function;
    void* data;
    // Set to 1 once the function has returned.
    int32 executed;
};

// Statistics of one run of a list. Times are Timer_Milliseconds values, 0 unless the list's
// timing is on.
struct zadJobListStats {
    int32 numExecutedJobs;
    int32 numSyncs;
    int64 submitTime;
    int64 startTime;
    int64 endTime;
    int64 waitTime;
    // Time spent inside job functions, per thread number.
    int64 threadExecTime[MAX_THREADS];
    // Time spent inside Process, per thread number.
    int64 threadTotalTime[MAX_THREADS];
};

class zadParallelJobListImpl;
class zadParallelJobManagerLocal;
class zadJobThread;

// A worker's position in one list it is processing.
struct zadJobListCursor {
    zadParallelJobListImpl* jobList;
    // -1 when the cursor is empty.
    int32 runNumber;
    // Signal markers passed: the group of the entry the cursor is at.
    int32 signalIndex;
    // Entries below it have been examined.
    int32 scannedIndex;
    int32 claimedIndex;
};

// The state record of a job list. Callers use it through zadParallelJobList.
class zadParallelJobListImpl {
public:
    zadParallelJobListImpl(int32 listId, int32 priority, uint32 maxJobs, uint32 maxSyncs);
    ~zadParallelJobListImpl();

    zadParallelJobListImpl(const zadParallelJobListImpl&) = delete;
    zadParallelJobListImpl& operator=(const zadParallelJobListImpl&) = delete;

    zadParallelJob* AddJob(jobRun_t function, void* data);
    void AddSyncPoint(int32 kind);
    // waitFor: the prerequisite list's state record, or null.
    void Submit(zadParallelJobListImpl* waitFor);
    void Wait();
    // Wait, the calling thread first running the list's unclaimed jobs as a worker would (a list
    // without sync points that is not held back; any other list is only waited for).
    void WaitHelping();
    bool TryFinish();
    bool IsRunning() const { return !m_bDone; }
    bool IsDone() const { return m_bDone; }

    void SetTiming(bool timing) { m_bTiming = timing; }
    int64 GetTime() const;

    // alone: the worker running the list while it holds no other list, or null. A single-job
    // pass of such a worker goes on with the next job until another list is queued to it (there
    // is nothing to choose between before).
    int32 Process(uint32 threadNum, zadJobListCursor& cursor, bool singleJob, const zadJobThread* alone = nullptr);
    // Process with the executing-thread count raised around it and the time spent added to the
    // thread's total time.
    int32 ProcessTimed(uint32 threadNum, zadJobListCursor& cursor, bool singleJob, const zadJobThread* alone = nullptr);
    // A list is held back while its prerequisite has not finished.
    bool IsWaitingForOtherList() const;

    int32 GetListId() const { return m_listId; }
    int32 GetPriority() const { return m_listPriority; }
    int32 GetRunNumber() const { return m_runNumber.Get(); }
    const zadJobListStats& GetStats() const { return m_lastStats; }
    // The completion slot of the current run (the prerequisite slot of lists waiting for it).
    zadAtomicInt* GetCompletionSlot() { return &m_completion[m_currentCompletion]; }

    // The manager the list is submitted to.
    zadParallelJobManagerLocal* m_pManager;

private:
    friend class zadParallelJobManagerLocal;

    // Runs the whole list on the calling thread (thread number 0).
    void ProcessInline();
    // Checks one marker entry at the cursor's scanned index. False when the cursor has to stall
    // there. passing: the entry is being claimed past (the end marker then completes the run).
    bool ExamineEntry(zadJobListCursor& cursor, bool passing);
    // Process of a list without sync points (one group, the end marker last).
    int32 ProcessPlain(uint32 threadNum, zadJobListCursor& cursor, bool singleJob, const zadJobThread* alone,
                       bool timing);
    // Runs one job and marks it executed; with timing, adds its time to the thread's share.
    void RunJob(zadParallelJob& job, uint32 threadNum, bool timing);
    int32 GroupCounter(int32 group) const;
    int32 DecrementGroupCounter(int32 group);
    void PushGroupCounter(int32 value);
    void AppendMarker(const int32* marker);
    void ClearStats(zadJobListStats& stats);

    bool m_bDone;
    bool m_bHasSignal;
    int32 m_listId;
    int32 m_listPriority;
    int32 m_maxJobs;
    int32 m_maxSyncs;
    int32 m_nSyncs;
    int32 m_lastSignalJob;
    // Read by workers that may still hold a cursor of an earlier run.
    std::atomic<zadAtomicInt*> m_pWaitForSlot;
    zadAtomicInt m_completion[4];
    int32 m_currentCompletion;
    zadAtomicInt m_runNumber;
    zadStack<zadParallelJob> m_jobList;
    zadStack<int32> m_signalJobCount;
    // The claim point, on a cache line of its own: the workers change it for every claim.
    alignas(64) zadAtomicInt m_nextJob;
    alignas(64) zadAtomicInt m_fetchLock;
    zadAtomicInt m_numThreadsExecuting;
    zadJobListStats m_deferredStats;
    zadJobListStats m_lastStats;
    bool m_bTiming;
};

// The caller's handle of a job list; every operation forwards to the state record.
class zadParallelJobList {
public:
    zadParallelJobList(int32 listId, int32 priority, uint32 maxJobs, uint32 maxSyncs);
    ~zadParallelJobList();

    zadParallelJobList(const zadParallelJobList&) = delete;
    zadParallelJobList& operator=(const zadParallelJobList&) = delete;

    // The new job record stays valid until the next AddJob.
    zadParallelJob* AddJob(jobRun_t function, void* data);
    void AddSyncPoint(int32 kind);
    void Submit(zadParallelJobList* waitFor = nullptr);
    void Wait();
    // Wait, running the jobs no worker has claimed yet on the calling thread (lists without sync
    // points): a waiter whose workers are asleep or busy elsewhere does not wait for them.
    void WaitHelping();
    bool TryFinish();
    bool IsRunning() const;

    void SetTiming(bool timing);
    int64 GetTime() const;

    // Statistics of the last finished run.
    int32 GetJobCount() const;
    int32 GetSyncCount() const;
    int64 GetSubmitTime() const;
    int64 GetStartTime() const;
    int64 GetEndTime() const;
    int64 GetWaitTime() const;
    int64 GetTotalRunTime() const;
    int64 GetTotalIdleTime() const;
    int64 GetThreadRunTime(int32 slot) const;
    int64 GetThreadIdleTime(int32 slot) const;

    int32 GetListId() const;
    int32 GetRunNumber() const;

    int32 Process(uint32 threadNum, zadJobListCursor& cursor, bool singleJob);
    int32 ProcessTimed(uint32 threadNum, zadJobListCursor& cursor, bool singleJob);
    bool IsWaitingForOtherList() const;

    zadParallelJobListImpl* GetImpl() const { return m_pImpl; }

private:
    friend class zadParallelJobManagerLocal;

    zadParallelJobListImpl* m_pImpl;
};

// A worker thread of the job system.
class zadJobThread : public zadWorkThread {
public:
    zadJobThread();
    ~zadJobThread() override;

    int32 Run() override;

    // Creates the job mutex and starts the thread as "kthread_job_<threadNum>".
    bool Start(int32 threadNum);
    // Called by the submitting thread: offers the list's current run to this worker.
    void QueueJobList(zadParallelJobListImpl* jobList);
    // Makes Run give up its lists and return at its next pass.
    void RequestQuit() { m_bQuitRequested.store(true, std::memory_order_release); }

    int32 GetThreadNum() const { return m_threadNum; }
    // A list has been queued to the worker and not yet taken (read by the worker itself).
    bool HasPendingLists() const
    {
        return m_dwLastJobList.load(std::memory_order_acquire) != m_dwFirstJobList.load(std::memory_order_relaxed);
    }

private:
    struct pendingList_t {
        zadParallelJobListImpl* jobList;
        int32 runNumber;
    };

    bool ShouldQuit();

    pendingList_t m_jobLists[NUMJOBLISTTYPES];
    std::atomic<uint32> m_dwFirstJobList;
    std::atomic<uint32> m_dwLastJobList;
    zadMutexHandle m_pJobMutex;
    int32 m_threadNum;
    std::atomic<bool> m_bQuitRequested;
};

// The job manager interface.
class zadParallelJobManager {
public:
    virtual void Init() = 0;
    virtual void Shutdown() = 0;
    virtual zadParallelJobList* AllocJobList(int32 listId, int32 priority, uint32 maxJobs, uint32 maxSyncs) = 0;
    virtual void FreeJobList(zadParallelJobList* jobList) = 0;
    virtual int32 GetNumJobLists() const = 0;
    virtual int32 GetNumFreeJobLists() const = 0;
    virtual zadParallelJobList* GetJobList(int32 index) = 0;
    virtual int32 GetNumThreads() const = 0;
    virtual void WaitForAllJobLists() = 0;

protected:
    // The service is a static object; its virtual table must outlive every caller.
    ~zadParallelJobManager() = default;
};

class zadParallelJobManagerLocal : public zadParallelJobManager {
public:
    zadParallelJobManagerLocal();
    virtual ~zadParallelJobManagerLocal();

    void Init() override;
    void Shutdown() override;
    zadParallelJobList* AllocJobList(int32 listId, int32 priority, uint32 maxJobs, uint32 maxSyncs) override;
    void FreeJobList(zadParallelJobList* jobList) override;
    int32 GetNumJobLists() const override;
    int32 GetNumFreeJobLists() const override;
    zadParallelJobList* GetJobList(int32 index) override;
    int32 GetNumThreads() const override { return m_nNumThreads; }
    void WaitForAllJobLists() override;

    // Hands a submitted list to the active workers, or runs it at once without any.
    void SubmitJobList(zadParallelJobListImpl* jobList);

    bool IsInit() const { return m_bIsInit; }
    int32 GetNumCreatedThreads() const { return m_nMaxThreads; }
    int32 GetNumCores() const { return m_nNumCores; }

protected:
    // Hardware threads of the machine, at least 1.
    virtual int32 GetHardwareThreadCount() const;

private:
    zadJobThread* m_pThreads;
    int32 m_nNumThreads;
    int32 m_nMaxThreads;
    int32 m_nNumCores;
    zadArray<zadParallelJobList*> m_pJobLists;
    bool m_bIsInit;
};

namespace zad {
// The job manager service.
extern zadParallelJobManager* cParallelJobManager;
} // namespace zad

// The job manager object behind zad::cParallelJobManager.
zadParallelJobManagerLocal& ParallelJobManagerLocal();
