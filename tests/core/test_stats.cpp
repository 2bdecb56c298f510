// ctest-process: shared
#include "core/cmd.h"
#include "core/stats.h"
#include "core/taggedMemory.h"
#include "platform/platformApp.h"
#include "platform/timer.h"
#include "renderer/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Rgba = std::array<uint8, 4>;
// Expected colours are RGBA bytes compared whole, alpha included. The drawn labels are green and
// the values yellow, while red marks a timer value of 16 ms or more and orange a group's title.
constexpr Rgba kGreen = {0, 255, 0, 255};
constexpr Rgba kCyan = {0, 255, 255, 255};
constexpr Rgba kWhite = {255, 255, 255, 255};
constexpr Rgba kYellow = {255, 255, 0, 255};
constexpr Rgba kRed = {255, 0, 0, 255};
constexpr Rgba kOrange = {255, 128, 0, 255};

// Records every printed text with its colour (warnings come in yellow).
class CaptureApp : public zadPlatformApp {
public:
    // Debug and log output is swallowed, so `pieces` holds console text alone and its size can be
    // asserted exactly.
    void OutputDebugText(const char*) override {}
    void LogOutput(const char*) override {}
    // One entry per ConsoleOutput call, in print order. Tests index it directly, so splitting one
    // message over two calls would change the counts they expect.
    std::vector<std::pair<Rgba, std::string>> pieces;

protected:
    void ConsoleOutput(const uint8 rgba[4], const char* text) override
    {
        // The colour bytes and the text are copied, so an entry stays valid whatever the caller
        // does with its buffers afterwards.
        pieces.emplace_back(Rgba{rgba[0], rgba[1], rgba[2], rgba[3]}, text);
    }
};

// A timer whose performance counter the test sets; one tick is a microsecond.
class FakeTimer : public zadPlatformTimer {
public:
    // Time stands still until a test moves this, so a span is exactly the difference between the
    // values set before Start and before Stop.
    uint64 counter = 0;
    // At 1000000 ticks a second, 2500 ticks read as 2.5 ms. A test sets this to 0 to act as a
    // platform without a timer.
    uint64 frequency = 1000000;
    uint64 GetPerformanceCounter() override { return counter; }
    uint64 GetPerformanceFrequency() override { return frequency; }
};

// One recorded drawing call.
struct Call {
    std::string op; // "text", "quad", "white", "draw", "proj", "modelview"
    std::string text;
    // Text calls fill only x and y, so w and h stay 0 for them; quads fill all four.
    float x = 0, y = 0, w = 0, h = 0;
    Rgba colour{};
};

// Builds a record for calls where only the order or the number matters, leaving text, position and
// colour at their defaults.
Call Op(const char* op)
{
    Call c;
    c.op = op;
    return c;
}

// Appends to the renderer's own call list instead of keeping one of its own, so text, quads and
// state changes stay in one sequence. It holds a reference, so that list must outlive the font.
class RecordingFont : public zadFont {
public:
    explicit RecordingFont(std::vector<Call>& calls) : m_calls(calls) {}
    void DrawString(const char* text, float x, float y, float scale, bool centre, const uint8 top[4],
                    const uint8 bottom[4]) override
    {
        // These checks run for every string drawn through the font in any test. Since top and
        // bottom colours must match, one colour per Call is enough to describe the text.
        EXPECT_EQ(scale, 1.0f);
        EXPECT_FALSE(centre);
        EXPECT_EQ(Rgba({top[0], top[1], top[2], top[3]}), Rgba({bottom[0], bottom[1], bottom[2], bottom[3]}));
        Call c;
        c.op = "text";
        c.text = text;
        c.x = x;
        c.y = y;
        c.colour = Rgba{top[0], top[1], top[2], top[3]};
        m_calls.push_back(c);
    }

private:
    std::vector<Call>& m_calls;
};

class RecordingRenderer : public zadRenderer {
public:
    // A width of 1000 turns the overlay's fractions into whole pixels: 0.35 gives 350 for the
    // value column and 0.75 gives 750 for the row bar, so exact float comparison works.
    zadViewport viewport{0, 0, 1000, 600};
    std::vector<Call> calls;
    // Stands for the vertices queued since the last DrawTriangles. It must be 0 after the overlay
    // returns, or quads were added and not drawn.
    int pendingVertices = 0;
    zadMatrix projection;
    zadMatrix modelView;

    zadViewport GetViewport() override { return viewport; }
    zadMatrix GetProjectionMatrix() override { return projection; }
    void SetProjectionMatrix(const zadMatrix& m) override
    {
        // The matrix is kept as well as logged, so that a later getter returns it and a test can
        // compare the final state with the one before drawing.
        projection = m;
        calls.push_back(Op("proj"));
    }
    zadMatrix GetModelViewMatrix() override { return modelView; }
    void SetModelViewMatrix(const zadMatrix& m) override
    {
        modelView = m;
        calls.push_back(Op("modelview"));
    }
    void BindWhiteTexture() override { calls.push_back(Op("white")); }
    void AddQuad(float x, float y, float z, float width, float height, float s0, float t0, float s1, float t1,
                 const uint8 rgba[4]) override
    {
        Call c;
        c.op = "quad";
        c.x = x;
        c.y = y;
        c.w = width;
        c.h = height;
        c.colour = Rgba{rgba[0], rgba[1], rgba[2], rgba[3]};
        calls.push_back(c);
        // A quad counts as two triangles of three vertices, so 1000 blocks of two quads each queue
        // 12000.
        pendingVertices += 6;
    }
    int32 GetPendingVertexCount() override { return pendingVertices; }
    void DrawTriangles() override
    {
        EXPECT_GT(pendingVertices, 0) << "callers test the pending count first";
        pendingVertices = 0;
        calls.push_back(Op("draw"));
    }

    std::vector<Call> Texts() const { return Only("text"); }
    std::vector<Call> Quads() const { return Only("quad"); }
    int Count(const std::string& op) const { return int(Only(op).size()); }
    // Filters by operation and keeps the call order, which is why tests can match the result by
    // index against a list of expected rows.
    std::vector<Call> Only(const std::string& op) const
    {
        std::vector<Call> out;
        for (const Call& c : calls) {
            if (c.op == op) {
                out.push_back(c);
            }
        }
        return out;
    }
};

// The groups a running system registers besides the engine's, the tagged heaps' and the game
// instance's "gamecore".
zadStatGroup gCorvath("corvath", "Corvath Playloop");
// Groups register themselves on construction and leave on destruction. At namespace scope these
// stay in the table for the whole run, and the listing test names each of them, so adding one here
// means extending that set.
zadStatGroup gPuppet("puppet", "Corvath Player Actor Info");
zadStatGroup gSubview("subview", "Subviews");
zadStatGroup gNetwork("network", "Network");
zadStatGroup gResolution("resolutionscale", "Resolution Scale");
zadStatGroup gVulkanMem("rhi.vulkan.mem", "Vulkan GPU Memory");
zadStatGroup gVulkan("rhi.vulkan", "Vulkan RHI");

// Statistics of the engine group, created by static initialisers as the engine's own are.
zadStatPerformanceTimer gGameThreadTime("Game Thread Time", Stat_GetEngineGroup());
// Lives in the engine group for the whole run, which lets a test hang a temporary child under it
// and reach that child through "stat engine".
zadStatSimpleCounter gInterpolants("Total Interpolants", Stat_GetEngineGroup());

// A heap of its own, so that the usage shown for it comes only from the block the tagged memory
// test allocates.
zadTaggedHeap gStatsTestHeap("statsTestHeap");

// Swaps the global application, timer, renderer and font for recording ones around each test and
// puts the old ones back. Whether a group is shown is global state too, so it is cleared on both
// sides; otherwise a group left shown by one test would add rows to another's overlay.
class StatsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The old pointers are read before any is replaced, since TearDown has nothing else to
        // restore them from.
        m_pOldApp = zadPlatform::cApp;
        m_pOldTimer = zadPlatform::cTimer;
        m_pOldRenderer = zadRender::cRenderer;
        m_pOldFont = Stat_GetFont();
        zadPlatform::cApp = &app;
        zadPlatform::cTimer = &timer;
        zadRender::cRenderer = &renderer;
        Stat_SetFont(&font);
        HideAll();
    }
    void TearDown() override
    {
        // Hiding comes first, while the recording services are still installed, and before their
        // objects end with the fixture.
        HideAll();
        zadPlatform::cApp = m_pOldApp;
        zadPlatform::cTimer = m_pOldTimer;
        zadRender::cRenderer = m_pOldRenderer;
        Stat_SetFont(m_pOldFont);
    }
    static void HideAll()
    {
        // Walking the table reaches groups that a test did not create itself. SetShown on a group
        // passes on to its statistics and their children.
        for (zadStatGroupTable::Node& node : Stat_GetGroupTable()) {
            node.value->SetShown(0);
        }
    }
    // The value texts drawn by one statistic's Draw.
    std::vector<Call> DrawValue(zadStatBase& stat)
    {
        // Clearing first means that the result holds this one Draw alone. Draw is called on the
        // statistic directly, so no group title, row bar or name label appears among the texts.
        renderer.calls.clear();
        stat.Draw(100.0f);
        return renderer.Texts();
    }

    CaptureApp app;
    FakeTimer timer;
    RecordingRenderer renderer;
    // Must stay declared after `renderer`: members are built in declaration order, and the font
    // binds to the renderer's list.
    RecordingFont font{renderer.calls};

private:
    zadPlatformApp* m_pOldApp = nullptr;
    zadPlatformTimer* m_pOldTimer = nullptr;
    zadRenderer* m_pOldRenderer = nullptr;
    zadFont* m_pOldFont = nullptr;
};

// --- groups and the stat command ---

TEST_F(StatsTest, StatWithoutArgumentListsEveryGroupInTableOrder)
{
    Cmd_Execute("stat");
    std::vector<std::string> tableOrder;
    for (zadStatGroupTable::Node& node : Stat_GetGroupTable()) {
        tableOrder.push_back(node.value->GetShortName().c_str());
    }
    // The comparison is exact, so a group that another test registered and failed to remove would
    // break this one.
    const std::set<std::string> expectedNames = {"engine",         "taggedmem", "gamecore", "corvath",
                                                 "puppet",         "subview",   "network",  "resolutionscale",
                                                 "rhi.vulkan.mem", "rhi.vulkan"};
    EXPECT_EQ(std::set<std::string>(tableOrder.begin(), tableOrder.end()), expectedNames);
    // With the ten names above, one entry each, this makes twelve pieces.
    ASSERT_EQ(app.pieces.size(), tableOrder.size() + 2) << "a header, every group and an empty line";
    EXPECT_EQ(app.pieces[0], std::make_pair(kGreen, std::string("List of stats:\n")));
    for (size_t i = 0; i < tableOrder.size(); ++i) {
        EXPECT_EQ(app.pieces[1 + i], std::make_pair(kCyan, tableOrder[i] + "\n"));
    }
    EXPECT_EQ(app.pieces[1 + tableOrder.size()], std::make_pair(kWhite, std::string("\n")));
}

TEST_F(StatsTest, GroupTableUsesShortNamesCaseSensitively)
{
    zadStatGroupTable& table = Stat_GetGroupTable();
    EXPECT_EQ(table.BucketCount(), 53u);
    // h = h * 65599 + signed byte.
    uint32 h = 0;
    // The unsigned arithmetic wraps modulo 2^32. The int8 cast sign-extends, so a byte of 0xE9
    // would add -23 and not 233; for the ASCII letters here both readings agree. The first two
    // letters give 101 * 65599 + 110 = 6625609.
    for (const char* p = "engine"; *p; ++p) {
        h = h * 65599u + uint32(int32(int8(*p)));
    }
    zadStatGroupTable::Node* node = table.Find(zadStr("engine"));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->hash, h);
    EXPECT_EQ(node->value, Stat_GetEngineGroup());
    EXPECT_EQ(table.Find(zadStr("Engine")), nullptr);

    Cmd_Execute("stat Engine");
    // A failed lookup prints one warning, with the name as it was typed, and toggles nothing.
    EXPECT_EQ(app.pieces.size(), 1u);
    EXPECT_EQ(app.pieces.back(), std::make_pair(kYellow, std::string("Engine is not a registered stat group\n")));
    EXPECT_FALSE(Stat_GetEngineGroup()->IsShown());
}

TEST_F(StatsTest, ShortNameRegisteredTwiceGivesTwoEntriesAndEachLeavesCleanly)
{
    const uint64 before = Stat_GetGroupTable().Count();
    {
        // Equal short names do not replace each other: the count rises by two, lookup and the
        // command reach the newest group, and the older one becomes reachable again when the newer
        // ends.
        zadStatGroup first("dupgroup", "First");
        {
            zadStatGroup second("dupgroup", "Second");
            EXPECT_EQ(Stat_GetGroupTable().Count(), before + 2);
            EXPECT_EQ(Stat_GetGroupTable().Find(zadStr("dupgroup"))->value, &second) << "newest first";
            Cmd_Execute("stat dupgroup");
            EXPECT_TRUE(second.IsShown());
            EXPECT_FALSE(first.IsShown());
        }
        // The older group ending first must not take the newer one's entry.
        EXPECT_EQ(Stat_GetGroupTable().Find(zadStr("dupgroup"))->value, &first);
    }
    EXPECT_EQ(Stat_GetGroupTable().Count(), before);
    {
        zadStatGroup older("dupgroup2", "Older");
        auto* newer = new zadStatGroup("dupgroup2", "Newer");
        delete newer;
        EXPECT_EQ(Stat_GetGroupTable().Find(zadStr("dupgroup2"))->value, &older);
    }
    // Once both groups are gone, no entry is left under the name that could point at a destroyed
    // object.
    EXPECT_EQ(Stat_GetGroupTable().Find(zadStr("dupgroup2")), nullptr);
}

TEST_F(StatsTest, StatCommandTogglesAGroupAndItsStatistics)
{
    zadStatGroup* engine = Stat_GetEngineGroup();
    // The cast selects the constructor that takes a parent statistic. The toggle then has to
    // travel two levels, from the group to gInterpolants and on to this child.
    zadStatSimpleCounter child("Child Counter", static_cast<zadStatBase*>(&gInterpolants));
    Cmd_Execute("stat engine");
    EXPECT_TRUE(engine->IsShown());
    EXPECT_TRUE(gGameThreadTime.IsShown());
    EXPECT_TRUE(gInterpolants.IsShown());
    EXPECT_TRUE(child.IsShown()) << "children follow their parent";
    Cmd_Execute("stat engine");
    EXPECT_FALSE(engine->IsShown());
    EXPECT_FALSE(child.IsShown());
    // A successful toggle is silent; only the listing and the warning print.
    EXPECT_TRUE(app.pieces.empty());
}

TEST_F(StatsTest, StatisticsLinkIntoGroupsOrParentsAndMove)
{
    zadStatGroup group("linkgroup", "Link Group");
    zadStatSimpleCounter top("Top", &group);
    zadStatSimpleCounter other("Other", &group);
    zadStatSimpleCounter child("Child", static_cast<zadStatBase*>(&top));
    EXPECT_EQ(top.GetGroup(), &group);
    // The overlay test relies on this default height of 20 for its row positions.
    EXPECT_EQ(top.GetRowHeight(), 20.0f);
    ASSERT_EQ(group.GetStats().Length(), 2u);
    EXPECT_EQ(child.GetParent(), &top);
    // A child belongs to its parent and not to the group, which is why the group lists two
    // statistics although three were created.
    EXPECT_EQ(child.GetGroup(), nullptr);

    other.SetParent(nullptr);
    EXPECT_EQ(other.GetGroup(), &group) << "a null parent changes nothing";
    // Moving unlinks from the old owner as well as linking to the new one. The group drops from
    // two statistics to one, and `other` is appended behind `child`, at index 1.
    other.SetParent(&top);
    EXPECT_EQ(other.GetGroup(), nullptr);
    EXPECT_EQ(other.GetParent(), &top);
    ASSERT_EQ(group.GetStats().Length(), 1u);
    ASSERT_EQ(top.GetChildren().Length(), 2u);
    EXPECT_EQ(top.GetChildren()[1], &other);
    // The chain is now group, top, other, child, with one link at each step, so the single
    // SetShown below must pass through all of them.
    child.SetParent(&other);
    ASSERT_EQ(top.GetChildren().Length(), 1u);
    EXPECT_EQ(other.GetChildren()[0], &child);

    group.SetShown(1);
    EXPECT_TRUE(top.IsShown() && other.IsShown() && child.IsShown());
}

// --- values ---

TEST_F(StatsTest, CountersDrawTheirValuesInTheirUnits)
{
    zadStatGroup group("valuegroup", "Values");
    zadStatMemoryCounter memory("Memory", &group);
    zadStatBitstreamCounter bits("Bits", &group);
    zadStatSimpleCounter counter("Counter", &group);
    zadStatSimpleFloatCounter floats("Float", &group);
    zadStatSimpleVector vector("Vector", &group);
    const float vx = 350.0f; // 0.35 of the 1000-pixel viewport

    struct MemoryCase {
        int32 bytes;
        const char* memoryText;
        const char* bitText;
    };
    // Both counters get the same byte count. Memory divides by 1024 and changes unit at a full
    // megabyte, so 1048575 still reads 1024.00KB. Bits are bytes * 8 divided by 1000, but the unit
    // changes only at 1024000 bits: 127999 bytes are 1023992 bits, shown as 1023.99kb, and 128000
    // bytes are 1024000 bits, shown as 1.02Mb.
    const MemoryCase cases[] = {
        {0, "0.00KB", "0.00kb"},        {1536, "1.50KB", "12.29kb"},    {127999, "125.00KB", "1023.99kb"},
        {128000, "125.00KB", "1.02Mb"}, {131072, "128.00KB", "1.05Mb"}, {1048575, "1024.00KB", "8.39Mb"},
        {1048576, "1.00MB", "8.39Mb"},
    };
    for (const MemoryCase& c : cases) {
        memory.Set(c.bytes);
        bits.Set(c.bytes);
        std::vector<Call> texts = DrawValue(memory);
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0].text, "Usage: ");
        EXPECT_EQ(texts[0].x, vx);
        EXPECT_EQ(texts[0].colour, kGreen);
        EXPECT_EQ(texts[1].text, c.memoryText) << c.bytes;
        EXPECT_EQ(texts[1].x, vx + 64.0f);
        EXPECT_EQ(texts[1].y, 100.0f);
        EXPECT_EQ(texts[1].colour, kYellow);
        texts = DrawValue(bits);
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[1].text, c.bitText) << c.bytes;
    }

    // Set replaces the value and Add works on top of it: -42 + 2 = -40. A plain counter draws its
    // number without a label, hence a single text.
    counter.Set(-42);
    counter.Add(2);
    std::vector<Call> texts = DrawValue(counter);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "-40");
    EXPECT_EQ(texts[0].x, vx);

    floats.m_fValue = 0.25f;
    texts = DrawValue(floats);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "0.250000");

    vector.m_fValue[0] = 1.0f;
    vector.m_fValue[1] = -0.5f;
    vector.m_fValue[2] = 1.0f / 3.0f;
    texts = DrawValue(vector);
    ASSERT_EQ(texts.size(), 6u);
    const char* const expected[6] = {"X: ", "1.00000", "Y: ", "-0.50000", "Z: ", "0.33333"};
    // Each component takes 128 pixels, with its value 32 pixels right of its label: Y starts at
    // 350 + 128 = 478 and its value at 510.
    const float xs[6] = {vx, vx + 32, vx + 128, vx + 160, vx + 256, vx + 288};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(texts[i].text, expected[i]);
        EXPECT_EQ(texts[i].x, xs[i]);
        EXPECT_EQ(texts[i].colour, i % 2 ? kYellow : kGreen);
    }
}

TEST_F(StatsTest, CounterAddsFromManyThreadsAreAllCounted)
{
    // A bare nullptr would fit the group and the parent constructor alike, so the cast picks one.
    // The counter is used here without any owner.
    zadStatSimpleCounter counter("Threads", static_cast<zadStatGroup*>(nullptr));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Four threads of 20000 additions must give 80000. An Add that read and wrote in separate,
        // unguarded steps could lose some and end lower.
        threads.emplace_back([&counter] {
            for (int i = 0; i < 20000; ++i) {
                counter.Add(1);
            }
        });
    }
    for (std::thread& t : threads) {
        // Joining before the read guarantees that every addition has finished.
        t.join();
    }
    EXPECT_EQ(counter.Get(), 80000);
}

// --- performance timers ---

TEST_F(StatsTest, TimerAddsItsSpansPerFrameOnlyWhileShown)
{
    zadStatPerformanceTimer t("Timer", static_cast<zadStatGroup*>(nullptr));
    // Hidden: nothing is measured.
    timer.counter = 1000;
    t.Start();
    timer.counter = 5000;
    // Although 4000 ticks passed, a hidden timer returns 0 and adds nothing to the frame total.
    EXPECT_EQ(t.Stop(), 0u);
    EXPECT_EQ(t.EndFrame(), 0.0);
    EXPECT_EQ(t.GetFrameTicks(), 0u);

    t.SetShown(1);
    timer.counter = 10000;
    t.Start();
    timer.counter = 12500;
    EXPECT_EQ(t.Stop(), 2500u);
    timer.counter = 20000;
    t.Start();
    timer.counter = 21000;
    EXPECT_EQ(t.Stop(), 1000u);
    // Only the spans count, 2500 + 1000. The 7500 ticks between the first Stop and the second
    // Start are left out.
    EXPECT_EQ(t.GetFrameTicks(), 3500u);
    // 3500 ticks at 1000000 a second are 3.5 ms. EndFrame returns that time, stores it as the last
    // frame's and clears the running total.
    EXPECT_DOUBLE_EQ(t.EndFrame(), 3.5);
    EXPECT_EQ(t.GetFrameTicks(), 0u) << "the frame total restarts";
    EXPECT_DOUBLE_EQ(t.GetLastFrameMilliseconds(), 3.5);

    // Without a timer implementation the counter and frequency read 0.
    timer.frequency = 0;
    t.Start();
    t.Stop();
    // The counter did not move, so there are 0 ticks at frequency 0. A plain floating-point 0 / 0
    // would be NaN and fail this comparison, so the zero frequency needs its own case.
    EXPECT_EQ(t.EndFrame(), 0.0);
}

TEST_F(StatsTest, TimerDrawsFrameAndAverageRedFromSixteenMilliseconds)
{
    zadStatPerformanceTimer t("Timer", static_cast<zadStatGroup*>(nullptr));
    t.SetShown(1);
    // One frame is a measured span followed by a draw. Drawing is what closes the frame and feeds
    // the average, so a span without a draw would run on into the next frame.
    auto frame = [&](uint64 micros) {
        t.Start();
        timer.counter += micros;
        t.Stop();
        return DrawValue(t);
    };
    std::vector<Call> texts = frame(16000);
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0].text, "Frame: ");
    EXPECT_EQ(texts[0].x, 350.0f);
    EXPECT_EQ(texts[1].text, "16.000000ms");
    EXPECT_EQ(texts[1].x, 414.0f);
    EXPECT_EQ(texts[1].colour, kRed) << "16.0 ms exactly is red";
    EXPECT_EQ(texts[2].text, "Avg: ");
    // The average's label sits 176 pixels right of the value column, and its value 64 pixels
    // further, the same gap as for the frame time.
    EXPECT_EQ(texts[2].x, 526.0f);
    EXPECT_EQ(texts[3].text, "16.000000ms");
    EXPECT_EQ(texts[3].x, 590.0f);
    EXPECT_EQ(texts[3].colour, kRed);

    texts = frame(10000);
    EXPECT_EQ(texts[1].text, "10.000000ms");
    EXPECT_EQ(texts[1].colour, kYellow);
    // The average covers both frames: (16 + 10) / 2 = 13.
    EXPECT_EQ(texts[3].text, "13.000000ms");
    EXPECT_EQ(texts[3].colour, kYellow);
}

TEST_F(StatsTest, TimerAverageRestartsEveryNinetyNineFramesAndWhenHidden)
{
    zadStatPerformanceTimer t("Timer", static_cast<zadStatGroup*>(nullptr));
    t.SetShown(1);
    auto frame = [&](uint64 micros) {
        t.Start();
        timer.counter += micros;
        t.Stop();
        return DrawValue(t)[3].text;
    };
    for (int i = 0; i < 99; ++i) {
        frame(2000);
    }
    // The count starts at 1 and not 0, so 99 drawn frames bring it to 100.
    EXPECT_EQ(t.GetFrameCount(), 100.0f);
    // Had the old sum been kept, this would read (99 * 2 + 8) / 100 = 2.06.
    EXPECT_EQ(frame(8000), "8.000000ms") << "the 100th frame starts a new average";
    // The new average goes on from the previous frame: (8 + 4) / 2 = 6.
    EXPECT_EQ(frame(4000), "6.000000ms");

    t.SetShown(0);
    t.Start(); // hidden: only restarts the average
    EXPECT_EQ(t.GetSumMilliseconds(), 0.0);
    EXPECT_EQ(t.GetFrameCount(), 1.0f);
    t.SetShown(1);
    // Without the restart, the 8 and 4 ms from before would still weigh in and give 13 / 3.
    EXPECT_EQ(frame(1000), "1.000000ms") << "the average starts with the first shown frame";
}

TEST_F(StatsTest, EngineTimerHiddenByTheCommandRestartsItsAverage)
{
    Cmd_Execute("stat engine");
    for (int i = 0; i < 3; ++i) {
        gGameThreadTime.Start();
        timer.counter += 30000;
        gGameThreadTime.Stop();
        renderer.calls.clear();
        Stat_DrawGroups();
    }
    // Three drawn frames on top of the starting 1. The timer is global, so this relies on its
    // average being fresh; the hidden Start below leaves it that way again.
    EXPECT_EQ(gGameThreadTime.GetFrameCount(), 4.0f);
    Cmd_Execute("stat engine");
    gGameThreadTime.Start();
    gGameThreadTime.Stop();
    EXPECT_EQ(gGameThreadTime.GetFrameCount(), 1.0f);
    EXPECT_EQ(gGameThreadTime.GetSumMilliseconds(), 0.0);
}

TEST_F(StatsTest, TimerSpansAddedOnAnotherThreadAreNotLost)
{
    zadStatPerformanceTimer t("Threaded", static_cast<zadStatGroup*>(nullptr));
    // Must come before the thread starts, because spans of a hidden timer are not counted.
    t.SetShown(1);
    std::atomic<bool> stop{false};
    double total = 0.0;
    // The owner thread measures with a counter that only moves on its own side; the drawing
    // thread reads and resets the frame total meanwhile.
    class SteppingTimer : public zadPlatformTimer {
    public:
        std::atomic<uint64> ticks{0};
        // fetch_add returns the old value, so the readings run 1, 2, 3 and on, and each Stop reads
        // exactly one more than its Start.
        uint64 GetPerformanceCounter() override { return ticks.fetch_add(1) + 1; }
        // One tick is a millisecond. Reading the frequency does not advance the counter, so it
        // cannot disturb the owner's spans.
        uint64 GetPerformanceFrequency() override { return 1000; }
    } stepping;
    // Installed before the thread starts and replaced after the join, so the owner sees one timer
    // throughout and the pointer does not outlive this local object.
    zadPlatform::cTimer = &stepping;
    std::thread owner([&] {
        for (int i = 0; i < 20000; ++i) {
            t.Start(); // counter n
            t.Stop();  // counter n + 1: one tick per span
        }
        stop = true;
    });
    while (!stop) {
        total += t.EndFrame();
    }
    owner.join();
    // Collects spans that ended after the loop's last EndFrame but before it saw `stop`; without
    // this call the total could come up short.
    total += t.EndFrame();
    zadPlatform::cTimer = &timer;
    EXPECT_DOUBLE_EQ(total, 20000.0) << "20000 spans of one millisecond";
}

// --- the overlay ---

TEST_F(StatsTest, OverlayDrawsShownGroupsRowsAndChildrenAtTheirPlaces)
{
    zadStatGroup group("overlaygroup", "Overlay Group");
    zadStatSimpleCounter first("First", &group);
    zadStatSimpleCounter hidden("Hidden", &group);
    zadStatSimpleCounter child("Child", static_cast<zadStatBase*>(&first));
    zadStatSimpleCounter grandchild("Grandchild", static_cast<zadStatBase*>(&child));
    first.Set(7);
    group.SetShown(1);
    // Has to follow the group's SetShown, which would otherwise show this statistic again. A
    // hidden one takes no row, so "Child" follows "First" directly.
    hidden.SetShown(0);
    const zadMatrix before = renderer.projection;

    Stat_DrawGroups();

    // The projection and model-view are replaced and restored.
    ASSERT_GE(renderer.calls.size(), 4u);
    EXPECT_EQ(renderer.calls[0].op, "proj");
    EXPECT_EQ(renderer.calls[1].op, "modelview");
    EXPECT_EQ(renderer.calls[renderer.calls.size() - 2].op, "modelview");
    EXPECT_EQ(renderer.calls.back().op, "proj");
    EXPECT_EQ(std::memcmp(&renderer.projection, &before, sizeof(zadMatrix)), 0);

    const std::vector<Call> texts = renderer.Texts();
    const std::vector<Call> quads = renderer.Quads();
    struct Expect {
        const char* text;
        float x, y;
        Rgba colour;
    };
    // The title is at y 40 and each row 20 lower. Names move in 16 pixels per level, 48, 64 and
    // 80, while values stay in the column at 350.
    const Expect expectedTexts[] = {
        {"Overlay Group", 32, 40, kOrange}, {"First", 48, 60, kGreen}, {"7", 350, 60, kYellow},
        {"Child", 64, 80, kGreen},          {"0", 350, 80, kYellow},   {"Grandchild", 80, 100, kGreen},
        {"0", 350, 100, kYellow},
    };
    ASSERT_EQ(texts.size(), std::size(expectedTexts));
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(texts[i].text, expectedTexts[i].text) << i;
        EXPECT_EQ(texts[i].x, expectedTexts[i].x) << i;
        EXPECT_EQ(texts[i].y, expectedTexts[i].y) << i;
        EXPECT_EQ(texts[i].colour, expectedTexts[i].colour) << i;
    }
    // Row bars: x 32, 0.75 of the width, the row height; colour by the parity of y / 20.
    ASSERT_EQ(quads.size(), 3u);
    const float ys[3] = {60, 80, 100};
    // 60 / 20 = 3 is odd and gives black, 80 / 20 = 4 is even and gives the lighter 16, and 100 /
    // 20 = 5 is black again.
    const Rgba colours[3] = {{0, 0, 0, 192}, {16, 16, 16, 192}, {0, 0, 0, 192}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(quads[i].x, 32.0f);
        EXPECT_EQ(quads[i].y, ys[i]);
        EXPECT_EQ(quads[i].w, 750.0f);
        EXPECT_EQ(quads[i].h, 20.0f);
        EXPECT_EQ(quads[i].colour, colours[i]);
    }
    // Each row binds the white texture for its bar and draws it on its own, so both counts equal
    // the number of rows.
    EXPECT_EQ(renderer.Count("white"), 3);
    EXPECT_EQ(renderer.Count("draw"), 3);
    EXPECT_EQ(renderer.pendingVertices, 0);
}

TEST_F(StatsTest, OverlayWithoutViewportOrFontDrawsNothingHarmfully)
{
    zadStatGroup group("emptyview", "Empty View");
    zadStatSimpleCounter counter("Counter", &group);
    group.SetShown(1);
    renderer.viewport = zadViewport{0, 0, 0, 0};
    Stat_DrawGroups();
    // An empty viewport ends the work before the matrices are touched, since even those calls
    // would be recorded here.
    EXPECT_TRUE(renderer.calls.empty());

    renderer.viewport = zadViewport{0, 0, 640, 480};
    Stat_SetFont(nullptr);
    counter.SetRowHeight(0.0f); // a row height of 0 must not divide by zero
    Stat_DrawGroups();
    EXPECT_TRUE(renderer.Texts().empty());
    // Without a font the names and values drop out, but the row's bar is still drawn.
    EXPECT_EQ(renderer.Count("quad"), 1);

    // The default services draw nothing and do not fail.
    static zadRenderer defaultRenderer;
    zadRender::cRenderer = &defaultRenderer;
    // Nothing is asserted after this call: the check is that the base renderer, here also without
    // a font, lets it return.
    Stat_DrawGroups();
    zadRender::cRenderer = &renderer;
}

TEST_F(StatsTest, MemoryBlockDrawsItsBlocksInBatches)
{
    zadStatGroup group("blockgroup", "Blocks");
    zadStatMemoryBlock blocks("Blocks", &group);
    // The first 20 pixels of the row stay free above the bar, so it starts at y 120 and is 60 - 20
    // = 40 high.
    blocks.SetRowHeight(60.0f);
    blocks.m_qwTotalSize = 1000;
    // Inner width 0.75 * 1000 - 36 = 714 pixels.
    blocks.m_blocks.Push({500, 0, {10, 20, 30, 255}});
    // Fields are size, offset, colour. This block starts halfway, at 34 + 0.5 * 714 = 391, and
    // covers 0.25 * 714 = 178.5 pixels, of which the last one is a white separator, leaving 177.5.
    blocks.m_blocks.Push({250, 500, {40, 50, 60, 255}});
    blocks.m_blocks.Push({0, 900, {1, 1, 1, 255}}); // too thin to draw
    renderer.calls.clear();
    blocks.Draw(100.0f);
    const std::vector<Call> quads = renderer.Quads();
    // The grey bar plus a coloured quad and a separator for each of two blocks; the block of size
    // 0 adds neither.
    ASSERT_EQ(quads.size(), 5u);
    EXPECT_EQ(quads[0].colour, (Rgba{128, 128, 128, 192}));
    EXPECT_EQ(quads[0].x, 32.0f);
    EXPECT_EQ(quads[0].y, 120.0f);
    EXPECT_EQ(quads[0].w, 750.0f);
    EXPECT_EQ(quads[0].h, 40.0f);
    // Blocks lie 2 pixels inside the grey bar, at 32 + 2 across and 120 + 2 down, with a height of
    // 40 - 4 = 36.
    EXPECT_FLOAT_EQ(quads[1].x, 34.0f);
    EXPECT_FLOAT_EQ(quads[1].w, 356.0f);
    EXPECT_EQ(quads[1].y, 122.0f);
    EXPECT_EQ(quads[1].h, 36.0f);
    EXPECT_EQ(quads[1].colour, (Rgba{10, 20, 30, 255}));
    EXPECT_FLOAT_EQ(quads[2].x, 34.0f + 356.0f);
    EXPECT_EQ(quads[2].w, 1.0f);
    EXPECT_EQ(quads[2].colour, kWhite);
    EXPECT_FLOAT_EQ(quads[3].x, 34.0f + 357.0f);
    EXPECT_FLOAT_EQ(quads[3].w, 177.5f);
    EXPECT_EQ(renderer.Count("draw"), 1);

    // 2500 blocks: flushed after each 1000 and at the end.
    blocks.m_blocks.Clear();
    for (int i = 0; i < 2500; ++i) {
        blocks.m_blocks.Push({1, uint64(i), {255, 0, 0, 255}});
    }
    blocks.m_qwTotalSize = 2500;
    renderer.calls.clear();
    blocks.Draw(100.0f);
    EXPECT_EQ(renderer.Count("quad"), 1 + 2 * 2500);
    // Draws come after block 1000, after block 2000 and once more for the remaining 500.
    EXPECT_EQ(renderer.Count("draw"), 3);

    // A total of 0 or no inner width draws only the grey bar.
    blocks.m_qwTotalSize = 0;
    // The 2500 blocks are still in the list, so it is the total of 0 that stops them, before any
    // share of it is computed.
    renderer.calls.clear();
    blocks.Draw(100.0f);
    EXPECT_EQ(renderer.Count("quad"), 1);
    // 0.75 * 40 - 36 = -6, so no inner width is left although the total is valid again.
    renderer.viewport.width = 40;
    blocks.m_qwTotalSize = 2500;
    renderer.calls.clear();
    blocks.Draw(100.0f);
    EXPECT_EQ(renderer.Count("quad"), 1);
}

// --- tagged memory ---

TEST_F(StatsTest, TaggedMemoryGroupShowsEveryHeapsBytesInUse)
{
    zadStatGroup* group = TaggedMemory_GetStatGroup();
    EXPECT_EQ(Stat_GetGroupTable().Find(zadStr("taggedmem"))->value, group);
    EXPECT_STREQ(group->GetDisplayName().c_str(), "Tagged Memory");
    std::vector<std::string> names;
    for (uint32 i = 0; i < group->GetStats().Length(); ++i) {
        names.push_back(group->GetStats()[i]->GetName().c_str());
    }
    const std::vector<std::string> builtIn = {"sound", "static", "auto", "file", "object", "script", "ui"};
    // Guards the iterator range below, which takes the first seven names, and leaves room for at
    // least the test's own heap.
    ASSERT_GE(names.size(), builtIn.size() + 1);
    // The built-in heaps come first and in this order. The test heap is only counted, so its place
    // among later ones is free.
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 7), builtIn);
    EXPECT_EQ(std::count(names.begin(), names.end(), "statsTestHeap"), 1);

    // Allocated while the group is still hidden, so the usage drawn later must include memory
    // taken before the group was shown.
    void* block = ZAD_MALLOC(3 * 1024 * 1024, gStatsTestHeap);
    Cmd_Execute("stat taggedmem");
    renderer.calls.clear();
    Stat_DrawGroups();
    const std::vector<Call> texts = renderer.Texts();
    bool found = false;
    // A row draws its name, the "Usage: " label and the value one after another, so the bound
    // leaves room for the two texts read behind a match.
    for (size_t i = 0; i + 2 < texts.size(); ++i) {
        if (texts[i].text == "statsTestHeap") {
            EXPECT_EQ(texts[i + 1].text, "Usage: ");
            EXPECT_EQ(texts[i + 2].text, "3.00MB");
            found = true;
        }
    }
    // Without this flag the test would pass even if the heap's row were never drawn.
    EXPECT_TRUE(found);
    ZAD_FREE(block);
    renderer.calls.clear();
    Stat_DrawGroups();
    for (size_t i = 0; i + 2 < renderer.Texts().size(); ++i) {
        if (renderer.Texts()[i].text == "statsTestHeap") {
            EXPECT_EQ(renderer.Texts()[i + 2].text, "0.00KB");
        }
    }
}

} // namespace
