// ctest-labels: threads
// The collector figures of the statistics overlay are read on the render side while the game
// thread runs scripts: the game thread reads the engine's counts after each run and hands the
// numbers over, so the render side never touches the engine (checked under ThreadSanitizer).
#include "support/scriptHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace scriptTest;

namespace {

class ScriptStatsThreadsTest : public ScriptFixture {
protected:
    std::string CoreScript() const override
    {
        return "class Node { Node @next; }\n"
               "void main(void) {}\n"
               "void churn(void) { for (int i = 0; i < 50; ++i) { Node a; Node b; @a.next = b; @b.next = a; } }\n";
    }
};

TEST_F(ScriptStatsThreadsTest, TheRenderSideReadsFiguresTheGameThreadHandedOver)
{
    Start();
    manager().ToggleGCStatistics();
    std::atomic<bool> done{false};
    uint32 lastSeen[5] = {};
    std::thread reader([&] {
        while (!done.load()) {
            if (manager().IsShowingGCStatistics()) {
                manager().GetGCFigures(lastSeen);
            }
        }
    });
    for (int i = 0; i < 100; ++i) {
        manager().CallFunction("void churn(void)");
    }
    done.store(true);
    reader.join();
    uint32 figures[5];
    manager().GetGCFigures(figures);
    EXPECT_GT(figures[0] + figures[1] + figures[2] + figures[3] + figures[4], 0u);
    manager().ToggleGCStatistics();
}

} // namespace
