/*
 * Keeps two memory blocks of render commands and swaps their roles once a frame, so one is
 * recorded into while the other is executed. Recording bumps an atomic offset for storage and
 * links the command into the current block's list; execution detaches that list, then runs and
 * destroys its entries in place. The older block must be executed before SwapFrameData makes it
 * current again, because the swap resets its offset and list. A flush from the game thread is a
 * handshake through m_flushRequest, while work from further threads waits in a mutex-guarded queue
 * that the main thread empties.
 */
#include "renderer/renderCommandList.h"

#include "framework/array.h"

#include <mutex>

#include "core/cvar.h"
#include "core/engine.h"
#include "core/stats.h"
#include "platform/platformApp.h"
#include "platform/thread.h"
#include "platform/timer.h"

namespace {

// constinit makes the compiler prove that the list is initialised before any dynamic initialiser
// runs, so code in other static constructors can already use it.
constinit zadRenderCommandList sCommandList;

void OnGameThreadRenderCommandsChanged(zadCvar* cvar)
{
    sCommandList.m_bThreadedRequested.store(cvar->GetBool(), std::memory_order_release);
}

bool ValidBlock(int32 block)
{
    return block == 0 || block == 1;
}

} // namespace

ZAD_CVAR_DEFINE_CALLBACK(r_gameThreadRenderCommands, "r_gameThreadRenderCommands", "1",
                         "Render commands are issued from the game thread. If disabled, both game and renderer "
                         "will operate on the main thread",
                         CVF_BOOL | CVF_ARCHIVE, OnGameThreadRenderCommandsChanged);

zadRenderCommandList& Render_GetCommandList()
{
    return sCommandList;
}

zadStatPerformanceTimer& RenderCommandList_GetTimeStat()
{
    static zadStatPerformanceTimer timer("Render Command Time", Stat_GetEngineGroup());
    return timer;
}

zadStatMemoryCounter& RenderCommandList_GetMemoryStat()
{
    static zadStatMemoryCounter counter("Render Command Memory", Stat_GetEngineGroup());
    return counter;
}

// Blocks that already exist are kept, so a second call only resets them. The closing swap makes
// the other block current (0 becomes 1 on the first call) and gives it an aligned start offset.
void zadRenderCommandList::Init()
{
    m_flushRequest.store(0, std::memory_order_release);
    for (int32 block = 0; block < 2; ++block) {
        m_offset[block].store(0, std::memory_order_relaxed);
        if (m_pBlocks[block] == nullptr) {
            m_pBlocks[block] = static_cast<uint8*>(::operator new(kBlockSize, std::align_val_t(16)));
        }
    }
    const bool threaded = r_gameThreadRenderCommands.GetBool();
    // Must be stored before SwapFrameData, which copies this request over m_bThreaded.
    m_bThreadedRequested.store(threaded, std::memory_order_release);
    m_bThreaded = threaded;
    SwapFrameData();
}

void zadRenderCommandList::Shutdown()
{
    for (int32 block = 0; block < 2; ++block) {
        // Storage from the aligned form of operator new has to go back through the aligned form of
        // delete with the same alignment. The null pointer left behind makes IsRecording and
        // IsOtherThread answer false.
        if (m_pBlocks[block] != nullptr) {
            ::operator delete(m_pBlocks[block], std::align_val_t(16));
            m_pBlocks[block] = nullptr;
        }
        m_offset[block].store(0, std::memory_order_relaxed);
        m_pFirst[block] = nullptr;
        m_pLast[block] = nullptr;
    }
}

void* zadRenderCommandList::AllocateFromFrameData(uint64 size)
{
    const int32 block = m_current.load(std::memory_order_acquire);
    ZAD_ASSERT(m_pBlocks[block] != nullptr);
    if (size <= kBlockSize && m_pBlocks[block] != nullptr) {
        // Rounds up to a multiple of 128, so the offset stays aligned for the next command: 200
        // bytes take 256, and 128 take 128.
        const uint64 aligned = (size + (kAlignment - 1)) & ~(kAlignment - 1);
        // The offset is advanced before the limit is checked. After an overflow it stays beyond
        // the block, so further requests fail too until a swap resets it.
        const uint64 old = m_offset[block].fetch_add(aligned, std::memory_order_acq_rel);
        if (old + aligned <= kBlockSize) {
            return m_pBlocks[block] + old;
        }
    }
    zadPlatform::cApp->Error("zadRenderCommandList::AllocateFromFrameData: Exceeded max allocated memory\n");
    return nullptr;
}

void zadRenderCommandList::Enqueue(zadRenderCommandBase* command)
{
    if (command == nullptr) {
        return;
    }
    // The list pointers are plain fields without a lock, so only one thread at a time may append
    // to a block.
    const int32 block = m_current.load(std::memory_order_acquire);
    command->m_pNext = nullptr;
    if (m_pFirst[block] == nullptr) {
        m_pFirst[block] = command;
    } else {
        m_pLast[block]->m_pNext = command;
    }
    m_pLast[block] = command;
    m_pending[block].fetch_add(1, std::memory_order_acq_rel);
}

// Commands still linked in the block that becomes current are forgotten here without being run or
// destroyed, so ExecuteFrame has to come first in the frame.
void zadRenderCommandList::SwapFrameData()
{
    const int32 old = m_current.load(std::memory_order_acquire);
    if (m_pBlocks[old] != nullptr) {
        RenderCommandList_GetMemoryStat().Set(int32(m_offset[old].load(std::memory_order_acquire)));
    }

    // The frame boundary: the game thread is not recording, so a new mode can start here.
    m_bThreaded = m_bThreadedRequested.load(std::memory_order_acquire);

    const int32 block = old ^ 1;
    m_current.store(block, std::memory_order_release);
    uint64 start = 0;
    if (m_pBlocks[block] != nullptr) {
        const uint64 address = uint64(reinterpret_cast<uintptr_t>(m_pBlocks[block]));
        // The blocks are only guaranteed 16-byte alignment, so the start offset makes up the rest.
        // An address with remainder 16 gives 128 - 16 = 112; remainder 0 gives 128, which the
        // final mask turns into 0.
        start = (kAlignment - (address & (kAlignment - 1))) & (kAlignment - 1);
    }
    m_offset[block].store(start, std::memory_order_release);
    m_pFirst[block] = nullptr;
    m_pLast[block] = nullptr;
}

void zadRenderCommandList::ExecuteFrame()
{
    zadStatPerformanceTimer& timer = RenderCommandList_GetTimeStat();
    timer.Start();
    // Work from other threads runs ahead of both blocks' commands.
    RunOtherThreadWork();
    const int32 block = m_current.load(std::memory_order_acquire);
    // The block the game thread filled during the previous frame. Right after the mode changed
    // from threaded to not threaded it still holds that frame's commands, which run first.
    ExecuteCommands(block ^ 1);
    if (!m_bThreaded) {
        ExecuteCommands(block);
    }
    timer.Stop();
}

void zadRenderCommandList::ExecuteCommands(int32 block)
{
    if (!ValidBlock(block)) {
        return;
    }
    // The queue is taken off the block first, so that a command that flushes finds it empty.
    zadRenderCommandBase* command = m_pFirst[block];
    m_pFirst[block] = nullptr;
    m_pLast[block] = nullptr;
    while (command != nullptr) {
        // Read before the destructor ends the command's lifetime; its link may not be used
        // afterwards.
        zadRenderCommandBase* next = command->m_pNext;
        command->Execute();
        command->~zadRenderCommandBase();
        m_pending[block].fetch_sub(1, std::memory_order_acq_rel);
        command = next;
    }
}

void zadRenderCommandList::FlushCommands()
{
    // The main thread never waits for itself, also when it runs the game's work inline.
    if (zadPlatform::cThread->IsInMainThread()) {
        RunOtherThreadWork();
        ExecuteCommands(m_current.load(std::memory_order_acquire));
        return;
    }
    if (!zad::cEngine->InGameThread()) {
        // Another thread: its work went to the main thread's queue, which it cannot run itself.
        return;
    }
    if (!m_bThreaded) {
        // Nothing recorded on this thread is waiting: every command ran where it was recorded.
        return;
    }
    m_flushRequest.store(1, std::memory_order_release);
    // Elapsed time is in whole milliseconds, so with a timeout of 5000 the first poll that sees
    // 5000 ms gives up.
    const int64 start = zadPlatform::cTimer->GetMilliseconds();
    for (;;) {
        if (m_flushRequest.load(std::memory_order_acquire) == 0) {
            return; // served
        }
        if (zadPlatform::cTimer->GetMilliseconds() - start > m_flushTimeoutMs - 1) {
            zadPlatform::cApp->Warning(
                "zadRenderCommandList::FlushCommands: Hanged for 5 seconds waiting on the main thread\n");
            // The request is withdrawn, so the main thread never executes the block this thread
            // goes on appending to; the commands run at the frame boundary instead. When the main
            // thread has already taken the request, its execution is waited for.
            int32 expected = 1;
            if (m_flushRequest.compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) {
                return;
            }
            while (m_flushRequest.load(std::memory_order_acquire) != 0) {
                zadPlatform::cTimer->Sleep(1);
            }
            return;
        }
        zadPlatform::cTimer->Sleep(1);
    }
}

void zadRenderCommandList::ServiceFlushRequest()
{
    zadGameThread* gameThread = zad::cEngine->GetGameThread();
    if (gameThread != nullptr && gameThread->HasCrashed()) {
        return;
    }
    int32 expected = 1;
    // Moving from 1 to 2 claims the request. The waiting thread withdraws with an exchange from 1
    // to 0, so exactly one side succeeds and the block is never executed while its owner has gone
    // back to appending.
    if (m_flushRequest.compare_exchange_strong(expected, 2, std::memory_order_acq_rel)) {
        RunOtherThreadWork();
        ExecuteCommands(m_current.load(std::memory_order_acquire));
        // Cleared only after execution, because the game thread resumes recording as soon as it
        // reads 0.
        m_flushRequest.store(0, std::memory_order_release);
    }
}

namespace {

// Work recorded on threads other than the main and the game thread, run by the main thread.
struct OtherThreadQueue {
    std::mutex mutex;
    zadArray<std::function<void()>> work{64};
};

OtherThreadQueue& OtherThreads()
{
    // Built on the first call, which the language makes safe when several threads arrive together.
    static OtherThreadQueue queue;
    return queue;
}

} // namespace

void zadRenderCommandList::DiscardCommands()
{
    for (int32 block = 0; block < 2; ++block) {
        zadRenderCommandBase* command = m_pFirst[block];
        m_pFirst[block] = nullptr;
        m_pLast[block] = nullptr;
        while (command != nullptr) {
            zadRenderCommandBase* next = command->m_pNext;
            command->~zadRenderCommandBase();
            m_pending[block].fetch_sub(1, std::memory_order_acq_rel);
            command = next;
        }
    }
    OtherThreadQueue& queue = OtherThreads();
    std::lock_guard<std::mutex> lock(queue.mutex);
    queue.work.Clear();
}

bool zadRenderCommandList::IsOtherThread() const
{
    // Before Init the renderer is not up and nothing runs on other threads yet.
    return m_pBlocks[0] != nullptr && !zadPlatform::cThread->IsInMainThread() && !zad::cEngine->InGameThread() &&
           !zadPlatform::cApp->m_quitting;
}

void zadRenderCommandList::QueueFromOtherThread(std::function<void()> work)
{
    OtherThreadQueue& queue = OtherThreads();
    std::lock_guard<std::mutex> lock(queue.mutex);
    queue.work.Push(static_cast<std::function<void()>&&>(work));
}

void zadRenderCommandList::RunOtherThreadWork()
{
    OtherThreadQueue& queue = OtherThreads();
    // The work is moved to a local array so that it runs without the lock. A function that queues
    // more work would otherwise lock the same mutex twice; what it queues waits for the next call.
    zadArray<std::function<void()>> work(64);
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        if (queue.work.Length() == 0) {
            return;
        }
        for (uint32 i = 0; i < queue.work.Length(); ++i) {
            work.Push(static_cast<std::function<void()>&&>(queue.work[i]));
        }
        queue.work.Clear();
    }
    for (uint32 i = 0; i < work.Length(); ++i) {
        work[i]();
    }
}

uint32 zadRenderCommandList::GetOtherThreadWorkCount()
{
    OtherThreadQueue& queue = OtherThreads();
    std::lock_guard<std::mutex> lock(queue.mutex);
    return queue.work.Length();
}

bool zadRenderCommandList::IsRecording() const
{
    // This test does not tell the game thread from a job thread, which is why Record asks
    // IsOtherThread first.
    return m_bThreaded && m_pBlocks[0] != nullptr && !zadPlatform::cThread->IsInMainThread() &&
           !zadPlatform::cApp->m_quitting;
}

uint64 zadRenderCommandList::GetFrameDataLeft() const
{
    const int32 block = m_current.load(std::memory_order_acquire);
    if (!ValidBlock(block) || m_pBlocks[block] == nullptr) {
        return 0;
    }
    const uint64 offset = m_offset[block].load(std::memory_order_acquire);
    // A failed allocation can push the offset past the block, where the subtraction would wrap to
    // a huge value.
    return offset >= kBlockSize ? 0 : kBlockSize - offset;
}

bool zadRenderCommandList::HasFrameDataFor(uint64 size, uint64 reserve) const
{
    // Bounding both values first keeps the rounding and the sum below from wrapping. A size of 200
    // with a reserve of 1000 then needs 256 + 1000 = 1256 free bytes.
    if (size > kBlockSize || reserve > kBlockSize) {
        return false;
    }
    const uint64 aligned = (size + (kAlignment - 1)) & ~(kAlignment - 1);
    return aligned + reserve <= GetFrameDataLeft();
}

uint64 zadRenderCommandList::GetOffset(int32 block) const
{
    return ValidBlock(block) ? m_offset[block].load(std::memory_order_acquire) : 0;
}

const uint8* zadRenderCommandList::GetStorage(int32 block) const
{
    return ValidBlock(block) ? m_pBlocks[block] : nullptr;
}
