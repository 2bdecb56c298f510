// A threaded render command list whose render side serves no flush until the test says so: a
// wait of the game thread for a command (a model's read, say) gives up after 1 ms, so what the
// game thread asked for has not run yet. GameThread runs work on a thread the engine takes for
// its game thread; the main thread, the test's, plays the render side (RunOtherThreadWork,
// ExecuteCommands). At the end every block is executed and the list and the engine are put back.
#pragma once

#include "support/renderFakes.h"

#include "core/engine.h"
#include "platform/thread.h"
#include "renderer/renderCommandList.h"

#include <functional>
#include <thread>

namespace zadTest {

class UnservedRenderCommands {
public:
    UnservedRenderCommands() : m_savedEngine(zad::cEngine), m_commands(Render_GetCommandList())
    {
        zad::cEngine = &m_engine;
        zadPlatform::cThread->SetMainThread();
        m_wasThreaded = m_commands.m_bThreaded;
        m_flushTimeoutMs = m_commands.m_flushTimeoutMs;
        m_commands.Init();
        m_commands.m_bThreadedRequested = true;
        m_commands.m_bThreaded = true;
        m_commands.m_flushTimeoutMs = 1;
    }
    ~UnservedRenderCommands()
    {
        for (int32 block = 0; block < 2; ++block) {
            m_commands.ExecuteCommands(block);
        }
        m_commands.Shutdown();
        m_commands.m_flushTimeoutMs = m_flushTimeoutMs;
        m_commands.m_bThreaded = m_wasThreaded;
        m_commands.m_bThreadedRequested = m_wasThreaded;
        zad::cEngine = m_savedEngine;
    }
    UnservedRenderCommands(const UnservedRenderCommands&) = delete;
    UnservedRenderCommands& operator=(const UnservedRenderCommands&) = delete;

    // The list the render side executes.
    zadRenderCommandList& Commands() { return m_commands; }

    // A thread that runs work as the engine's game thread (the caller joins it).
    std::thread GameThread(std::function<void()> work)
    {
        return std::thread([this, work = std::move(work)] {
            m_engine.SetGameThread(std::this_thread::get_id());
            work();
            m_engine.ClearGameThread();
        });
    }

private:
    TestEngine m_engine;
    zadEngine* m_savedEngine;
    zadRenderCommandList& m_commands;
    bool m_wasThreaded = false;
    decltype(zadRenderCommandList::m_flushTimeoutMs) m_flushTimeoutMs{};
};

} // namespace zadTest
