// The render command list: code on the game thread records drawing as commands into one of two
// frame blocks while the main thread, which owns the graphics device, executes the commands of
// the other block. With r_gameThreadRenderCommands off every command is executed in the frame it
// was recorded in.
//
// A command is constructed in storage taken from the current block (AllocateFromFrameData) and
// appended with Enqueue; executing a block runs each command's Execute in queue order and then
// destroys it. Storage is handed out in multiples of 128 bytes; the block is reset when it
// becomes current again.
#pragma once

#include "framework/types.h"

#include <atomic>
#include <functional>
#include <new>

struct zadCvar;
extern zadCvar r_gameThreadRenderCommands;

// One queued command. Its memory belongs to the frame block it was allocated from: the list runs
// the destructor after Execute and never frees the memory.
class zadRenderCommandBase {
public:
    zadRenderCommandBase() = default;
    virtual ~zadRenderCommandBase() = default;
    zadRenderCommandBase(const zadRenderCommandBase&) = delete;
    zadRenderCommandBase& operator=(const zadRenderCommandBase&) = delete;

    virtual void Execute() = 0;

    zadRenderCommandBase* m_pNext = nullptr;
};

// A command that calls a function object whose captures were copied when it was recorded.
template <typename F>
class zadRenderCommand final : public zadRenderCommandBase {
public:
    explicit zadRenderCommand(const F& function) : m_function(function) {}
    void Execute() override { m_function(); }

private:
    F m_function;
};

class zadRenderCommandList {
public:
    // Bytes of each frame block.
    static constexpr uint64 kBlockSize = 64ull * 1024 * 1024;
    // Command storage is rounded up to this many bytes.
    static constexpr uint64 kAlignment = 128;

    // Allocates both blocks and reads the threaded flag (renderer start-up).
    void Init();
    // Frees the blocks; queued commands are neither executed nor destroyed.
    void Shutdown();

    // Storage for a command of the given size from the current block. Overflowing the block is
    // a fatal error.
    void* AllocateFromFrameData(uint64 size);
    // Appends a command built in storage from AllocateFromFrameData to the current block and
    // counts it as pending.
    void Enqueue(zadRenderCommandBase* command);
    // Flips the current block and resets the newly current one (main thread, once a frame).
    void SwapFrameData();
    // Main thread, once a frame: re-reads the threaded flag, then executes and destroys the
    // previous block's commands when threaded, the current block's otherwise.
    void ExecuteFrame();
    // Executes and destroys the commands of one block in queue order and empties its list.
    void ExecuteCommands(int32 block);
    // Off the game thread (or on the main thread): executes the current block's commands at once.
    // On the game thread while threaded: asks the main thread to execute them and waits (1 ms
    // polls, gives up after 5000 ms with a warning); not threaded, nothing is waiting to run.
    void FlushCommands();
    // Main thread, while it waits for the game thread: executes the current block when the game
    // thread asked for a flush, then clears the request.
    void ServiceFlushRequest();
    // Drops every queued command of both blocks without executing it (video restart); each is
    // destroyed, so the references its captures hold are released.
    void DiscardCommands();

    // Bytes still free in the current block (0 before Init or once it overflowed). Drawing that
    // may take a great deal of frame data asks this before it allocates.
    uint64 GetFrameDataLeft() const;
    // Whether allocations of the given sizes (each rounded up as AllocateFromFrameData does) fit
    // in the current block with reserve bytes still free after them.
    bool HasFrameDataFor(uint64 size, uint64 reserve) const;

    // The current byte offset of a block (0 or 1) and its storage (null before Init).
    uint64 GetOffset(int32 block) const;
    const uint8* GetStorage(int32 block) const;

    // Whether recording sites queue commands now: threaded, off the main thread, the blocks
    // allocated (Init ran) and the application not shutting down.
    bool IsRecording() const;

    // Records the work of a function object: queued as a command when IsRecording(), else run
    // at once on the calling thread.
    template <typename F>
    void Record(const F& function)
    {
        if (IsOtherThread()) {
            // One producer may append to a block: threads other than the game thread hand their
            // work over under a lock, and the main thread runs it.
            QueueFromOtherThread(std::function<void()>(function));
            return;
        }
        if (!IsRecording()) {
            function();
            return;
        }
        void* storage = AllocateFromFrameData(sizeof(zadRenderCommand<F>));
        Enqueue(new (storage) zadRenderCommand<F>(function));
    }

    // Whether the calling thread is neither the main thread nor the game thread (a job thread),
    // while the application is not shutting down.
    bool IsOtherThread() const;
    // Queues work recorded on such a thread; the main thread runs it at the start of its next
    // ExecuteFrame or FlushCommands.
    void QueueFromOtherThread(std::function<void()> work);
    // Main thread: runs the work queued by other threads, in queue order.
    void RunOtherThreadWork();
    // Work queued by other threads and not yet run.
    uint32 GetOtherThreadWorkCount();

    // How long the game thread waits in FlushCommands before it withdraws its request.
    int64 m_flushTimeoutMs = 5000;

    // Cached copy of r_gameThreadRenderCommands, the mode recording sites and ExecuteFrame use.
    // A change of the cvar is taken over at the next frame boundary (SwapFrameData), while the
    // game thread is not recording, so the device is never used from two threads at once.
    bool m_bThreaded = true;
    // The cvar's latest value, waiting for the next frame boundary.
    std::atomic<bool> m_bThreadedRequested{true};
    // Index (0 or 1) of the current block.
    std::atomic<int32> m_current{0};
    // Each block's first and last command.
    zadRenderCommandBase* m_pFirst[2] = {nullptr, nullptr};
    zadRenderCommandBase* m_pLast[2] = {nullptr, nullptr};
    // Commands queued and not yet executed, per block.
    std::atomic<int32> m_pending[2] = {0, 0};
    // 1 while the game thread waits for the main thread to execute the current block, 2 while
    // the main thread executes it for the request.
    std::atomic<int32> m_flushRequest{0};

private:
    uint8* m_pBlocks[2] = {nullptr, nullptr};
    std::atomic<uint64> m_offset[2] = {0, 0};
};

// The process-wide render command list.
zadRenderCommandList& Render_GetCommandList();

class zadStatPerformanceTimer;
class zadStatMemoryCounter;
// "Render Command Time" and "Render Command Memory" of the statistics group "Engine".
zadStatPerformanceTimer& RenderCommandList_GetTimeStat();
zadStatMemoryCounter& RenderCommandList_GetMemoryStat();
