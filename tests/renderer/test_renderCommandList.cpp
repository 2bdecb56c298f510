// ctest-process: shared
// ctest-labels: threads
#include "renderer/renderCommandList.h"

#include "core/cvar.h"
#include "core/stats.h"
#include "platform/thread.h"
#include "support/renderFakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The engine of the running test; OnOtherThread's thread plays its game thread.
TestEngine* sGameEngine = nullptr;

// Runs fn on a thread other than the main thread, acting as the game thread, and waits for it.
template <typename F>
void OnOtherThread(F fn)
{
    std::thread thread([&] {
        // The thread registers its own id before fn runs, so a Record or FlushCommands inside fn
        // already finds its caller to be the game thread.
        if (sGameEngine != nullptr) {
            sGameEngine->SetGameThread(std::this_thread::get_id());
        }
        fn();
        // The id is withdrawn before the thread ends, because the system may give the same id to a
        // later thread, which would then pass for the game thread.
        if (sGameEngine != nullptr) {
            sGameEngine->ClearGameThread();
        }
    });
    // Joining keeps the locals that fn captured by reference alive for long enough, and makes
    // everything fn wrote visible to the caller.
    thread.join();
}

// A command body that logs its name when executed and counts its destruction.
struct Counted {
    CallLog* log;
    const char* name;
    std::atomic<int>* destroyed;
    Counted(CallLog* l, const char* n, std::atomic<int>* d) : log(l), name(n), destroyed(d) {}
    // A copy takes over the counter pointer, so each copy adds one when it dies. Declaring this
    // constructor also suppresses the implicit move, so moving a Counted copies it and the source
    // still counts.
    Counted(const Counted& other) = default;
    ~Counted()
    {
        // A null counter switches the counting off for this object.
        if (destroyed) {
            destroyed->fetch_add(1);
        }
    }
    void operator()() const { log->Add(name); }
};

// Gives each test a fresh list wired to a fake application and engine. The test body itself runs
// on the main thread, so queued recording has to come from a second thread.
class RenderCommandListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Record and FlushCommands act differently on the main thread, so the tests would prove
        // nothing if the runner called them from elsewhere.
        ASSERT_TRUE(zadPlatform::cThread->IsInMainThread());
        sGameEngine = &m_engine;
        m_list = std::make_unique<zadRenderCommandList>();
        m_list->Init();
    }
    void TearDown() override
    {
        // Shutdown comes while the engine, the log and the counter still exist, since commands
        // left in the list may refer to them.
        m_list->Shutdown();
        sGameEngine = nullptr;
    }

    // Records one command from a thread that is not the main thread.
    void RecordElsewhere(const char* name)
    {
        // The Counted built here is a temporary that dies inside the call and raises m_destroyed
        // too. Tests therefore compare m_destroyed before and after a step instead of expecting a
        // fixed total.
        OnOtherThread([&] { m_list->Record(Counted(&m_log, name, &m_destroyed)); });
    }
    int32 Current() const { return m_list->m_current.load(); }

    RecordingApp m_app;
    TestEngine m_engine;
    CallLog m_log;
    std::atomic<int> m_destroyed{0};
    // Declared after m_app and m_engine, whose addresses it takes, so it is destroyed before them.
    ScopedServices m_services{&m_app, &m_engine, nullptr, nullptr, nullptr};
    std::unique_ptr<zadRenderCommandList> m_list;
};

TEST_F(RenderCommandListTest, InitAllocatesBothBlocksAndStartsOnA128ByteBoundary)
{
    for (int32 block = 0; block < 2; ++block) {
        ASSERT_NE(m_list->GetStorage(block), nullptr);
        // The storage itself need only be 16-byte aligned; the starting offset supplies the rest
        // of the 128-byte alignment.
        EXPECT_EQ(uintptr_t(m_list->GetStorage(block)) % 16, 0u);
    }
    const int32 current = Current();
    const uint64 start = m_list->GetOffset(current);
    // The start is just the padding up to the first boundary. Storage whose address is 48 past a
    // multiple of 128 needs an offset of 80, as 48 + 80 = 128.
    EXPECT_LT(start, 128u);
    EXPECT_EQ((uintptr_t(m_list->GetStorage(current)) + start) % 128, 0u);
    EXPECT_EQ(m_list->m_flushRequest.load(), 0);
}

TEST_F(RenderCommandListTest, AllocationsTakeWhole128ByteSlots)
{
    struct Case {
        uint64 size;
        uint64 advance;
    };
    // Sizes round up to a multiple of 128: 129 takes two slots (256) and 1000 takes eight (1024).
    // A size of 0 takes none and returns the current position.
    const Case cases[] = {{0, 0}, {1, 128}, {127, 128}, {128, 128}, {129, 256}, {1000, 1024}};
    for (const Case& c : cases) {
        const int32 block = Current();
        const uint64 before = m_list->GetOffset(block);
        uint8* p = static_cast<uint8*>(m_list->AllocateFromFrameData(c.size));
        EXPECT_EQ(p, m_list->GetStorage(block) + before) << c.size;
        EXPECT_EQ(uintptr_t(p) % 128, 0u) << c.size;
        EXPECT_EQ(m_list->GetOffset(block) - before, c.advance) << c.size;
    }
}

TEST_F(RenderCommandListTest, TheLastWholeSlotOfTheBlockCanBeTakenAndOneByteMoreIsFatal)
{
    const int32 block = Current();
    const uint64 start = m_list->GetOffset(block);
    // The space behind the start, rounded down to whole slots. With a start of 80, the 48 bytes
    // left at the end of the block are too few for another slot.
    const uint64 room = (zadRenderCommandList::kBlockSize - start) & ~uint64(127);
    uint8* p = static_cast<uint8*>(m_list->AllocateFromFrameData(room));
    ASSERT_NE(p, nullptr);
    EXPECT_LE(p + room, m_list->GetStorage(block) + zadRenderCommandList::kBlockSize);
    // Only a start of 0 lets whole slots reach the exact end of the block; any other start leaves
    // a tail shorter than 128 bytes.
    if (start == 0) {
        EXPECT_EQ(m_list->GetOffset(block), zadRenderCommandList::kBlockSize);
    }
    // The exit check runs its statement in a child process, so the fatal error ends that child
    // with code 3 and this process goes on to TearDown.
    EXPECT_EXIT(m_list->AllocateFromFrameData(1), ::testing::ExitedWithCode(3),
                "Error - zadRenderCommandList::AllocateFromFrameData: Exceeded max allocated memory\n");
}

TEST_F(RenderCommandListTest, AnOversizedRequestIsFatalWithoutWrappingTheOffset)
{
    // The size is 2^64 - 65. Adding 127 to round it up would wrap to 62, which rounds down to 0,
    // so a limit test made after the rounding would let it through.
    EXPECT_EXIT(m_list->AllocateFromFrameData(~uint64(0) - 64), ::testing::ExitedWithCode(3),
                "Exceeded max allocated memory");
    EXPECT_EXIT(m_list->AllocateFromFrameData(zadRenderCommandList::kBlockSize + 1), ::testing::ExitedWithCode(3),
                "Exceeded max allocated memory");
}

TEST_F(RenderCommandListTest, ThreadedRecordingOffTheMainThreadQueuesAndTheNextFrameRunsInOrder)
{
    const int32 recorded = Current();
    const uint64 start = m_list->GetOffset(recorded);
    RecordElsewhere("a");
    RecordElsewhere("b");
    RecordElsewhere("c");
    EXPECT_TRUE(m_log.Calls().empty());
    EXPECT_EQ(m_list->m_pending[recorded].load(), 3);
    // Each small command takes one slot.
    EXPECT_EQ(m_list->GetOffset(recorded) - start, 3u * 128u);

    // The swap makes the other block current, and ExecuteFrame then runs the block that was
    // recorded before the swap.
    m_list->SwapFrameData();
    m_list->ExecuteFrame();
    EXPECT_EQ(m_log.Calls(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(m_list->m_pending[recorded].load(), 0);
    EXPECT_EQ(m_list->m_pFirst[recorded], nullptr);
    EXPECT_EQ(m_list->m_pLast[recorded], nullptr);
    // The recorded copies were destroyed after running (the temporaries of Record count too).
    const int destroyedAfterRun = m_destroyed.load();
    // Without a swap in between, the same block is visited again. It is already empty, so nothing
    // runs or is destroyed twice.
    m_list->ExecuteFrame();
    EXPECT_EQ(m_log.Calls().size(), 3u);
    EXPECT_EQ(m_destroyed.load(), destroyedAfterRun);
}

TEST_F(RenderCommandListTest, ExecutingABlockDestroysEachCommandOnce)
{
    std::atomic<int> destroyed{0};
    OnOtherThread([&] {
        Counted body(&m_log, "x", nullptr);
        // The counter is set only while Record copies body and is cleared again afterwards, so
        // body's own destruction is not counted. The 0 checked below also shows that Record leaves
        // no counted temporary behind.
        body.destroyed = &destroyed;
        m_list->Record(body);
        body.destroyed = nullptr;
    });
    EXPECT_EQ(destroyed.load(), 0);
    m_list->ExecuteCommands(Current());
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_EQ(m_log.Calls(), (std::vector<std::string>{"x"}));
}

TEST_F(RenderCommandListTest, RecordingRunsAtOnceOnTheMainThreadWhenNotThreadedOrWhileQuitting)
{
    // The main thread.
    m_list->Record([&] { m_log.Add("main"); });
    EXPECT_EQ(m_log.Calls(), (std::vector<std::string>{"main"}));

    // Not threaded: the game thread's code path runs the work before Record returns.
    m_list->m_bThreadedRequested = false;
    // The requested mode takes effect at the swap, not when the flag is written.
    m_list->SwapFrameData();
    OnOtherThread([&] {
        m_list->Record([&] { m_log.Add("unthreaded"); });
        EXPECT_EQ(m_log.Calls().back(), "unthreaded");
    });

    // Shutting down.
    m_list->m_bThreadedRequested = true;
    m_list->SwapFrameData();
    m_app.m_quitting = true;
    OnOtherThread([&] { m_list->Record([&] { m_log.Add("quitting"); }); });
    m_app.m_quitting = false;
    EXPECT_EQ(m_log.Calls().back(), "quitting");

    // All three cases ran their work directly, so neither block may hold a command.
    for (int32 block = 0; block < 2; ++block) {
        EXPECT_EQ(m_list->m_pFirst[block], nullptr);
        EXPECT_EQ(m_list->m_pending[block].load(), 0);
    }
}

TEST_F(RenderCommandListTest, FlushOnTheMainThreadRunsTheCurrentBlockAndLeavesTheRequestAlone)
{
    RecordElsewhere("a");
    // The request is set by hand. A flush on the main thread runs the block itself and must not
    // answer a request the game thread may have pending.
    m_list->m_flushRequest = 1;
    m_list->FlushCommands();
    EXPECT_EQ(m_log.Calls(), (std::vector<std::string>{"a"}));
    EXPECT_EQ(m_list->m_flushRequest.load(), 1);
}

TEST_F(RenderCommandListTest, FlushOnTheGameThreadWaitsUntilTheMainThreadServesIt)
{
    std::atomic<bool> flushed{false};
    // OnOtherThread would not do here: it joins at once, while the main thread has to stay free to
    // serve the flush.
    std::thread game([&] {
        m_engine.SetGameThread(std::this_thread::get_id());
        m_list->Record([&] { m_log.Add(zadPlatform::cThread->IsInMainThread() ? "ran on main" : "ran elsewhere"); });
        m_list->FlushCommands();
        // The main thread has run the command before the flush returned.
        m_log.Add("flush returned");
        flushed = true;
    });
    // The deadline keeps a flush that is never served from holding the loop forever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    while (!flushed && std::chrono::steady_clock::now() < deadline) {
        m_list->ServiceFlushRequest();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    game.join();
    m_engine.ClearGameThread();
    EXPECT_EQ(m_log.Calls(), (std::vector<std::string>{"ran on main", "flush returned"}));
    EXPECT_EQ(m_list->m_flushRequest.load(), 0);
    EXPECT_FALSE(m_app.Contains("Hanged"));
}

TEST_F(RenderCommandListTest, AnUnservedFlushGivesUpAfterItsTimeAndWithdrawsTheRequest)
{
    m_list->m_flushTimeoutMs = 200;
    std::thread game([&] {
        m_engine.SetGameThread(std::this_thread::get_id());
        m_list->Record([&] { m_log.Add("late"); });
        const auto start = std::chrono::steady_clock::now();
        m_list->FlushCommands();
        const auto waited = std::chrono::steady_clock::now() - start;
        // The lower bound is 10 ms under the 200 ms patience to allow for timer granularity; the
        // upper one only shows that the shortened patience was used.
        EXPECT_GE(waited, std::chrono::milliseconds(190));
        EXPECT_LT(waited, std::chrono::milliseconds(4000));
    });
    // The main thread serves nothing before this join, so the flush can end only by timing out.
    game.join();
    m_engine.ClearGameThread();
    EXPECT_TRUE(
        m_app.Contains("zadRenderCommandList::FlushCommands: Hanged for 5 seconds waiting on the main thread\n"));
    // Withdrawn: the main thread does not execute the block the game thread records into.
    EXPECT_EQ(m_list->m_flushRequest.load(), 0);
    // With the request withdrawn this call finds nothing to serve, and the command stays queued.
    m_list->ServiceFlushRequest();
    EXPECT_TRUE(m_log.Calls().empty());
    // The command runs at the frame boundary.
    m_list->SwapFrameData();
    m_list->ExecuteFrame();
    EXPECT_EQ(m_log.Calls(), (std::vector<std::string>{"late"}));
}

TEST_F(RenderCommandListTest, ATimedOutFlushNeverLetsTheMainThreadRunTheBlockBeingAppendedTo)
{
    // The game thread flushes with a short patience while the main thread serves late, over and
    // over; afterwards the game thread keeps appending. Under ThreadSanitizer any overlap of the
    // main thread's execution with the appends is reported.
    m_list->m_flushTimeoutMs = 2;
    std::atomic<bool> done{false};
    std::atomic<int> ran{0};
    std::thread game([&] {
        m_engine.SetGameThread(std::this_thread::get_id());
        for (int i = 0; i < 200; ++i) {
            m_list->Record([&] { ran.fetch_add(1); });
            m_list->FlushCommands();
            // This append follows the flush directly, so a main thread still running the block
            // after a timed-out flush would collide with it.
            m_list->Record([&] { ran.fetch_add(1); });
        }
        done = true;
    });
    while (!done) {
        m_list->ServiceFlushRequest();
        // The pause is a little shorter than the 2 ms patience, so serving can fall close to the
        // moment a flush gives up.
        std::this_thread::sleep_for(std::chrono::microseconds(1500));
    }
    game.join();
    m_engine.ClearGameThread();
    // No swap took place, so whatever no flush has run is still in the current block. Executing
    // does not give space back either: 400 one-slot commands use 51200 bytes of that block.
    m_list->ExecuteCommands(Current());
    EXPECT_EQ(ran.load(), 400);
}

TEST_F(RenderCommandListTest, JobThreadsHandTheirWorkToTheMainThread)
{
    // A job thread (neither main nor game thread) never appends to a block and never touches the
    // device: its work waits for the main thread.
    std::thread job([&] {
        // This thread never registers as the game thread, which is what makes it a job thread to
        // Record.
        m_list->Record(
            [&] { m_log.Add(zadPlatform::cThread->IsInMainThread() ? "job work on main" : "job work elsewhere"); });
    });
    job.join();
    EXPECT_TRUE(m_log.Calls().empty());
    // The work sits in a queue of its own, so the pending counts of both blocks stay 0.
    EXPECT_EQ(m_list->GetOtherThreadWorkCount(), 1u);
    EXPECT_EQ(m_list->m_pending[0].load() + m_list->m_pending[1].load(), 0);

    // Both at once: the game thread records into the block while jobs queue; nothing is lost.
    std::thread game([&] {
        m_engine.SetGameThread(std::this_thread::get_id());
        for (int i = 0; i < 100; ++i) {
            m_list->Record([&] { m_log.Add("game"); });
        }
    });
    std::vector<std::thread> jobs;
    for (int t = 0; t < 4; ++t) {
        jobs.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                m_list->Record([&] { m_log.Add("job"); });
            }
        });
    }
    for (std::thread& t : jobs) {
        t.join();
    }
    game.join();
    m_engine.ClearGameThread();
    m_list->SwapFrameData();
    m_list->ExecuteFrame();
    const std::vector<std::string> calls = m_log.Calls();
    // One early job, 4 x 25 job commands and 100 game commands make 201. The order between the
    // later job and game commands is left open, so those are only counted.
    ASSERT_EQ(calls.size(), 201u);
    EXPECT_EQ(calls[0], "job work on main");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "job"), 100);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "game"), 100);
    EXPECT_EQ(m_list->GetOtherThreadWorkCount(), 0u);
}

TEST_F(RenderCommandListTest, ACrashedGameThreadIsNotServed)
{
    RecordElsewhere("a");
    zadGameThread crashed;
    crashed.m_bCrashed = true;
    // The engine now points at a local object, so the pointer has to be replaced before the test
    // ends.
    m_engine.m_pGameThread = &crashed;
    m_list->m_flushRequest = 1;
    m_list->ServiceFlushRequest();
    EXPECT_TRUE(m_log.Calls().empty());
    // The refused request stays pending, and the same request is served below once the engine has
    // no crashed thread.
    EXPECT_EQ(m_list->m_flushRequest.load(), 1);

    // An engine without a game thread object counts as not crashed.
    m_engine.m_pGameThread = nullptr;
    m_list->ServiceFlushRequest();
    EXPECT_EQ(m_log.Calls(), (std::vector<std::string>{"a"}));
    EXPECT_EQ(m_list->m_flushRequest.load(), 0);
}

TEST_F(RenderCommandListTest, DiscardedCommandsAreNotRunButReleaseWhatTheyHold)
{
    RecordElsewhere("a");
    // The swap puts "a" and "b" into different blocks, so the discard has to empty both.
    m_list->SwapFrameData();
    RecordElsewhere("b");
    // A command holding a counted reference (a texture, an image, a pixel buffer).
    zadRHIResourceList list;
    zadRefCountPtr<zadRHITexture> texture(
        new zadRHI2DTexture(list, nullptr, RTW_CLAMP, RTF_LINEAR, RPF_RGBA8, 0, 4, 4, 1, 1));
    OnOtherThread([&] {
        zadRefCountPtr<zadRHITexture> held(texture.RefType());
        m_list->Record([held] { (void)held; });
    });
    // The local reference died with the thread, leaving the one in texture and the one in the
    // queued command.
    EXPECT_EQ(texture.RefType()->m_refCount.load(), 2);
    const int destroyed = m_destroyed.load();
    m_list->DiscardCommands();
    EXPECT_EQ(texture.RefType()->m_refCount.load(), 1);
    // One for each queued copy of "a" and "b"; their temporaries died before the count was read.
    EXPECT_EQ(m_destroyed.load(), destroyed + 2);
    // Together these two calls visit both blocks: the one swapped out and the current one.
    m_list->ExecuteFrame();
    m_list->ExecuteCommands(Current());
    EXPECT_TRUE(m_log.Calls().empty());
    EXPECT_EQ(m_list->m_pending[0].load() + m_list->m_pending[1].load(), 0);
}

TEST_F(RenderCommandListTest, ExecutingKeepsTheOffsetAndTheNextSwapToTheBlockResetsIt)
{
    const int32 block = Current();
    const uint64 start = m_list->GetOffset(block);
    RecordElsewhere("a");
    RecordElsewhere("b");
    const uint64 used = m_list->GetOffset(block);
    EXPECT_EQ(used - start, 256u);
    m_list->ExecuteCommands(block);
    EXPECT_EQ(m_list->GetOffset(block), used);

    m_list->SwapFrameData();
    // The statistic takes the end offset of the block just left, including the padding before its
    // first slot. With a start of 80 and two commands it reads 336.
    EXPECT_EQ(RenderCommandList_GetMemoryStat().Get(), int32(used));
    m_list->SwapFrameData();
    EXPECT_EQ(Current(), block);
    // The block rewinds to its aligned start, which need not be 0.
    EXPECT_EQ(m_list->GetOffset(block), start);
}

TEST_F(RenderCommandListTest, BadBlockIndexesAreIgnored)
{
    // Only 0 and 1 are valid. Execution ignores other indexes, and the accessors answer them with
    // 0 and null.
    m_list->ExecuteCommands(2);
    m_list->ExecuteCommands(-1);
    EXPECT_EQ(m_list->GetOffset(5), 0u);
    EXPECT_EQ(m_list->GetStorage(-3), nullptr);
}

// The process-wide list and its cvar.
class RenderCommandListCvarTest : public RenderCommandListTest {
protected:
    void TearDown() override
    {
        // The list outlives the test, so the cvar is restored first and the swap then adopts it.
        // ExecuteFrame runs what is still queued in the block just left while m_log, which the
        // commands refer to, exists.
        r_gameThreadRenderCommands.Set("1");
        zadRenderCommandList& list = Render_GetCommandList();
        list.SwapFrameData();
        list.ExecuteFrame();
        list.SwapFrameData();
        RenderCommandListTest::TearDown();
    }
};

TEST_F(RenderCommandListCvarTest, TheCvarIsRegisteredAsSpecified)
{
    zadCvar* cvar = Cvar_Find("r_gameThreadRenderCommands");
    ASSERT_EQ(cvar, &r_gameThreadRenderCommands);
    EXPECT_STREQ(cvar->defaultValue, "1");
    EXPECT_EQ(cvar->flags, 0x11);
    EXPECT_FALSE(cvar->hasRange);
    EXPECT_STREQ(cvar->description, "Render commands are issued from the game thread. If disabled, both game and "
                                    "renderer will operate on the main thread");
}

TEST_F(RenderCommandListCvarTest, AChangeMidFrameTakesEffectAtTheNextFrameBoundary)
{
    zadRenderCommandList& list = Render_GetCommandList();
    // Init adopts the cvar's value at once, so the test starts out threaded without a swap.
    list.Init();
    ASSERT_TRUE(list.m_bThreaded);

    // The game thread is recording its frame when the cvar goes off.
    OnOtherThread([&] {
        list.Record([&] { m_log.Add("before"); });
        r_gameThreadRenderCommands.Set("0");
        list.Record([&] { m_log.Add("after the change"); });
    });
    EXPECT_TRUE(m_log.Calls().empty()) << "the frame being recorded keeps its mode";
    EXPECT_TRUE(list.m_bThreaded);

    // Frame boundary: the queued frame still runs, then recording is immediate.
    list.SwapFrameData();
    EXPECT_FALSE(list.m_bThreaded);
    list.ExecuteFrame();
    EXPECT_EQ(m_log.Calls(), (std::vector<std::string>{"before", "after the change"}));
    OnOtherThread([&] { list.Record([&] { m_log.Add("immediate"); }); });
    EXPECT_EQ(m_log.Calls().back(), "immediate");

    // And back on at the next boundary.
    r_gameThreadRenderCommands.Set("1");
    // The cvar is on again, but no boundary has passed, so recording still runs immediately.
    OnOtherThread([&] { list.Record([&] { m_log.Add("still immediate"); }); });
    EXPECT_EQ(m_log.Calls().back(), "still immediate");
    list.SwapFrameData();
    OnOtherThread([&] { list.Record([&] { m_log.Add("queued"); }); });
    // An unchanged last entry shows that the new command was queued and not run.
    EXPECT_EQ(m_log.Calls().back(), "still immediate");
    list.SwapFrameData();
    list.ExecuteFrame();
    EXPECT_EQ(m_log.Calls().back(), "queued");
}

TEST_F(RenderCommandListCvarTest, InitTakesTheCvarsCurrentValue)
{
    zadRenderCommandList& list = Render_GetCommandList();
    r_gameThreadRenderCommands.Set("0");
    list.Init();
    EXPECT_FALSE(list.m_bThreaded);
    r_gameThreadRenderCommands.Set("1");
    // A repeated Init reads the cvar again, with no frame boundary needed.
    list.Init();
    EXPECT_TRUE(list.m_bThreaded);
}

TEST(RenderCommandListStats, BothStatisticsLiveInTheEngineGroup)
{
    EXPECT_STREQ(RenderCommandList_GetTimeStat().GetName().c_str(), "Render Command Time");
    EXPECT_STREQ(RenderCommandList_GetMemoryStat().GetName().c_str(), "Render Command Memory");
    const zadArray<zadStatBase*>& stats = Stat_GetEngineGroup()->GetStats();
    bool time = false;
    bool memory = false;
    for (uint32 i = 0; i < stats.Length(); ++i) {
        // Statistics are matched by address, and the flags accumulate, so their position in the
        // group and other entries do not matter.
        time |= stats[i] == &RenderCommandList_GetTimeStat();
        memory |= stats[i] == &RenderCommandList_GetMemoryStat();
    }
    EXPECT_TRUE(time);
    EXPECT_TRUE(memory);
}

} // namespace
