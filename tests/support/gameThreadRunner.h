// A persistent game thread that runs one job at a time: tests and benchmarks that drive the UI or
// the menus from the game thread while the render side runs on the caller's thread. Run blocks
// until the job has run.
#pragma once

#include "support/renderFakes.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace zadTest {

class GameThreadRunner {
public:
    GameThreadRunner() = default;
    GameThreadRunner(const GameThreadRunner&) = delete;
    GameThreadRunner& operator=(const GameThreadRunner&) = delete;
    ~GameThreadRunner() { Stop(); }

    // Starts the thread, which makes itself engine's game thread.
    void Start(TestEngine& engine)
    {
        m_quit = false;
        m_thread = std::thread([this, &engine] { Loop(engine); });
    }

    // Runs fn on the game thread and waits for it.
    void Run(std::function<void()> fn)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done = false;
        m_job = std::move(fn);
        m_cv.notify_all();
        m_cv.wait(lock, [this] { return m_done; });
    }

    // Ends the thread (nothing when it is not running).
    void Stop()
    {
        if (!m_thread.joinable()) {
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }

private:
    void Loop(TestEngine& engine)
    {
        engine.SetGameThread(std::this_thread::get_id());
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_cv.wait(lock, [this] { return m_job != nullptr || m_quit; });
            if (m_quit) {
                return;
            }
            std::function<void()> work = m_job;
            lock.unlock();
            work();
            lock.lock();
            m_job = nullptr;
            m_done = true;
            m_cv.notify_all();
        }
    }

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::function<void()> m_job;
    bool m_done = false;
    bool m_quit = false;
};

} // namespace zadTest
