// ctest-process: shared
// Resolution scaling: the dynamic sequence (20 slow frames lower the scale, 200 fast ones raise
// it, between the two both runs reset), its bounds, the percentages, fixed and off modes, the
// aggressive budget, the statistics, and console values that are not numbers.
#include "core/cvar.h"
#include "core/engine.h"
#include "core/stats.h"
#include "renderer/resolutionScale.h"
#include "support/recordingApp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

// Drives the resolution scaler one frame at a time and checks its state after each run. A test
// sets console variables, Frames() stores a draw time and calls ResolutionScale_Update() n times,
// and the results are read from g_resolutionScale or, through Stats(), from the statistics table.
// The console variables, the scaler's state and the app and engine pointers are global, so the
// fixture swaps in its own before each test and puts the old ones back afterwards. With a frame of
// 1/60 s the budget is 16.667 ms, and a test's time fraction is its draw time divided by that.
extern zadCvar r_resolutionscale;
extern zadCvar r_resolutionscale_fixedscale;
extern zadCvar r_resolutionscale_aggressive;
extern zadCvar r_resolutionscale_lowerspeed;
extern zadCvar r_resolutionscale_targetdrawtime;

namespace {

// A constant frame time makes the fractions exact: 25 ms gives 1.5, 18 ms gives 1.08 and 10 ms
// gives 0.6.
class FrameEngine : public zadEngine {
public:
    double GetFrameSeconds() override { return 1.0 / 60.0; }
};

class ResolutionScale : public testing::Test {
protected:
    void SetUp() override
    {
        m_savedApp = zadPlatform::cApp;
        m_savedEngine = zad::cEngine;
        zadPlatform::cApp = &m_app;
        zad::cEngine = &m_engine;
        r_resolutionscale.Set("2");
        // The frame counts in the tests are exact, so no run of slow or fast frames may carry over
        // from an earlier test.
        ResolutionScale_Reset();
    }
    void TearDown() override
    {
        // Defaults go back before the reset, while the fixture's app and engine are still
        // installed.
        for (zadCvar* cvar : {&r_resolutionscale, &r_resolutionscale_fixedscale, &r_resolutionscale_aggressive,
                              &r_resolutionscale_lowerspeed, &r_resolutionscale_targetdrawtime}) {
            cvar->Set(cvar->defaultValue);
        }
        ResolutionScale_Reset();
        // m_app and m_engine die with the fixture, so the globals must stop pointing at them here.
        zadPlatform::cApp = m_savedApp;
        zad::cEngine = m_savedEngine;
    }

    // n passes of t milliseconds.
    static void Frames(int n, double t)
    {
        // The time is set once and holds for all n passes.
        g_resolutionScaleDrawTime = t;
        for (int i = 0; i < n; ++i) {
            ResolutionScale_Update();
        }
    }

    // The four statistics by name.
    static std::map<std::string, float> Stats()
    {
        std::map<std::string, float> out;
        auto* node = Stat_GetGroupTable().Find(zadStr("resolutionscale"));
        // With no such group the map is empty, and a later at() throws, which fails the test.
        if (node == nullptr) {
            return out;
        }
        EXPECT_STREQ(node->value->GetDisplayName().c_str(), "Resolution Scale");
        const zadArray<zadStatBase*>& stats = node->value->GetStats();
        for (uint32 i = 0; i < stats.Length(); ++i) {
            // The cast is unchecked: it relies on every statistic in this group being a
            // zadStatSimpleFloatCounter.
            out[stats[i]->GetName().c_str()] = static_cast<zadStatSimpleFloatCounter*>(stats[i])->m_fValue;
        }
        return out;
    }

    RecordingApp m_app;
    FrameEngine m_engine;
    zadPlatformApp* m_savedApp = nullptr;
    zadEngine* m_savedEngine = nullptr;
};

TEST_F(ResolutionScale, SlowFramesLowerTheScaleStepByStepDownToHalf)
{
    const zadResolutionScaleState& s = g_resolutionScale;
    Frames(19, 25.0); // fraction 1.5 > 1.25
    EXPECT_EQ(s.scale, 1.0f);
    EXPECT_DOUBLE_EQ(s.timeFraction, 1.5);
    struct Step {
        float scale, width, height;
    };
    // The 20th slow frame lowers, then every further one: the width shrinks first, then the height.
    const Step steps[] = {{0.9f, 0.8f, 1.0f}, {0.8f, 0.6f, 1.0f}, {0.7f, 0.5f, 0.9f},
                          {0.6f, 0.5f, 0.7f}, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}};
    // Width and height average to the scale. Down to 0.75 the width is 2 * scale - 1, so 0.9 gives
    // 0.8; below that it stays at 0.5 and the height is 2 * scale - 0.5, so 0.7 gives 0.9. The
    // sixth step shows the scale stopping at 0.5.
    for (const Step& step : steps) {
        Frames(1, 25.0);
        EXPECT_NEAR(s.scale, step.scale, 1e-5f);
        EXPECT_NEAR(s.widthPercentage, step.width, 1e-5f);
        EXPECT_NEAR(s.heightPercentage, step.height, 1e-5f);
    }
    const std::map<std::string, float> stats = Stats();
    EXPECT_EQ(stats.size(), 4u);
    EXPECT_FLOAT_EQ(stats.at("Active Scale"), 0.5f);
    EXPECT_FLOAT_EQ(stats.at("Time Fraction"), 1.5f);
    EXPECT_FLOAT_EQ(stats.at("Width Percentage"), 0.5f);
    EXPECT_FLOAT_EQ(stats.at("Height Percentage"), 0.5f);
}

TEST_F(ResolutionScale, TwoHundredFastFramesRaiseOnceAndAMiddleFrameResetsTheRun)
{
    zadResolutionScaleState& s = g_resolutionScale;
    s.scale = 0.5f;
    Frames(199, 10.0); // fraction 0.6 < 0.9
    EXPECT_EQ(s.scale, 0.5f);
    Frames(1, 10.0);
    EXPECT_NEAR(s.scale, 0.6f, 1e-6f);
    // A raise uses up its run, so the next one needs 200 new fast frames.
    EXPECT_EQ(s.raiseCounter, 0);
    Frames(150, 10.0);
    Frames(1, 18.0); // fraction 1.08: between good and target
    EXPECT_EQ(s.raiseCounter, 0);
    // Had the middle frame not cleared the 150 counted before it, the raise would come within
    // these 199.
    Frames(199, 10.0);
    EXPECT_NEAR(s.scale, 0.6f, 1e-6f);
    Frames(1, 10.0);
    EXPECT_NEAR(s.scale, 0.7f, 1e-6f);
    // A slow frame does not break a run of fast ones, but a fast frame breaks a slow run.
    Frames(19, 25.0);
    Frames(1, 10.0);
    EXPECT_EQ(s.lowerCounter, 0);
    Frames(19, 25.0);
    EXPECT_NEAR(s.scale, 0.7f, 1e-6f);
    // The top bound.
    s.scale = 0.95f;
    // The single fast frame above is still counted, as slow frames don't clear it; zero makes the
    // next 200 a full run. The step from 0.95 would reach 1.05 and is cut to 1.
    s.raiseCounter = 0;
    Frames(200, 10.0);
    EXPECT_EQ(s.scale, 1.0f);
    EXPECT_EQ(s.widthPercentage, 1.0f);
}

TEST_F(ResolutionScale, PercentagesAtTheKnee)
{
    g_resolutionScale.scale = 0.75f;
    // A fraction of 1.08 moves the scale neither way, so the pass only derives the percentages
    // from 0.75, where the width has just reached its minimum and the height is still full.
    Frames(1, 18.0);
    EXPECT_EQ(g_resolutionScale.widthPercentage, 0.5f);
    EXPECT_EQ(g_resolutionScale.heightPercentage, 1.0f);
}

TEST_F(ResolutionScale, FixedAndOffModes)
{
    r_resolutionscale.Set("1");
    r_resolutionscale_fixedscale.Set("0.5");
    // A value that is neither 1 nor the fixed scale shows whether a mode writes to it: fixed mode
    // keeps 0.8, off mode below puts it back to 1.
    g_resolutionScale.scale = 0.8f;
    Frames(1, 25.0);
    EXPECT_EQ(g_resolutionScale.widthPercentage, 0.5f);
    EXPECT_EQ(g_resolutionScale.heightPercentage, 0.5f);
    EXPECT_EQ(g_resolutionScale.scale, 0.8f) << "the fixed mode leaves the scale alone";
    std::map<std::string, float> stats = Stats();
    EXPECT_EQ(stats.at("Active Scale"), 1.0f);
    EXPECT_EQ(stats.at("Time Fraction"), 0.0f);
    EXPECT_EQ(stats.at("Width Percentage"), 0.5f);

    r_resolutionscale_fixedscale.Set("0");
    Frames(1, 25.0);
    EXPECT_EQ(g_resolutionScale.widthPercentage, 0.1f) << "a scale below the range reads as its lowest value";

    r_resolutionscale.Set("0");
    Frames(1, 25.0);
    EXPECT_EQ(g_resolutionScale.widthPercentage, 1.0f);
    EXPECT_EQ(g_resolutionScale.heightPercentage, 1.0f);
    EXPECT_EQ(g_resolutionScale.scale, 1.0f);
    EXPECT_FALSE(ResolutionScale_IsDynamic());
}

// Half of 16.667 ms is 8.333 ms, so 10 ms, a fast frame under the normal budget, no longer counts
// as one.
TEST_F(ResolutionScale, AggressiveBudgetIsHalfTheEngineFrame)
{
    r_resolutionscale_aggressive.Set("1");
    Frames(1, 10.0); // 10 / 8.333 = 1.2: between good and target
    EXPECT_NEAR(g_resolutionScale.timeFraction, 1.2, 1e-9);
    EXPECT_EQ(g_resolutionScale.lowerCounter, 0);
    Frames(1, 10.5); // 1.26: slow
    EXPECT_EQ(g_resolutionScale.lowerCounter, 1);
}

TEST_F(ResolutionScale, ConsoleValuesThatAreNotNumbersKeepTheScaleInItsBounds)
{
    zadResolutionScaleState& s = g_resolutionScale;
    r_resolutionscale_lowerspeed.Set("nan");
    r_resolutionscale_targetdrawtime.Set("inf");
    // Twenty frames bring the first step and four more reach 0.5; the remaining sixteen must not
    // push it lower.
    Frames(40, 25.0);
    EXPECT_TRUE(m_app.Contains("r_resolutionscale_lowerspeed is not a number"));
    EXPECT_TRUE(m_app.Contains("r_resolutionscale_targetdrawtime is not a number"));
    EXPECT_NEAR(s.scale, 0.5f, 1e-6f) << "the default step and target stand in";
    r_resolutionscale_lowerspeed.Set("-3");
    // One frame is enough because the slow run is still going. Subtracting -3 from 0.5 would give
    // 3.5, which the upper bound cuts to 1.
    Frames(1, 25.0);
    EXPECT_EQ(s.scale, 1.0f) << "a negative step cannot lift the scale past 1";
    r_resolutionscale.Set("1");
    r_resolutionscale_fixedscale.Set("nan");
    Frames(1, 25.0);
    EXPECT_EQ(s.widthPercentage, 1.0f);
    EXPECT_TRUE(std::isfinite(s.heightPercentage));
}

} // namespace
