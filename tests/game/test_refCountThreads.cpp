// ctest-process: shared
// ctest-labels: threads
// Reference counts under holders on several threads at once. Built and run under
// ThreadSanitizer too: the counts must be atomic, and no increment or release may be lost.
#include "support/gameObjectHelpers.h"

#include <thread>

TEST_F(GameObjectTest, ConcurrentHoldersLoseNoCountAndReleaseNoneTwice)
{
    constexpr int kObjects = 8;
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    zadTestThing* objects[kObjects];
    for (int i = 0; i < kObjects; ++i) {
        objects[i] = MakeThing(i);
    }
    // Each thread keeps some references to the end, so the final counts are known exactly.
    std::vector<std::vector<zadGameObjectRef>> kept(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            zadGameObjectRef moving;
            zadArray<zadGameObjectRefT<zadGameObject>> held;
            for (int r = 0; r < kRounds; ++r) {
                zadGameObject* object = objects[(r + t) % kObjects];
                moving.Assign(object);
                zadGameObjectRef copy(moving);
                held.Push(zadGameObjectRefT<zadGameObject>(object));
                if (held.Length() > 5) {
                    held.RemoveIndex(0);
                }
                object->AddRef();
                object->ReleaseRef();
            }
            moving.Release();
            for (int i = 0; i < kObjects; ++i) {
                kept[size_t(t)].push_back(zadGameObjectRef(objects[i]));
            }
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }
    for (int i = 0; i < kObjects; ++i) {
        EXPECT_EQ(objects[i]->GetRefCount(), kThreads) << i;
    }
    kept.clear();
    for (int i = 0; i < kObjects; ++i) {
        EXPECT_EQ(objects[i]->GetRefCount(), 0) << i;
    }
}

TEST_F(GameObjectTest, ConcurrentDropsOnAnUnreferencedObjectStayAtZero)
{
    zadTestThing* object = MakeThing(1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([object] {
            for (int r = 0; r < 1000; ++r) {
                object->ReleaseRef();
            }
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }
    EXPECT_EQ(object->GetRefCount(), 0);
}
