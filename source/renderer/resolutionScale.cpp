/*
 * Works out how far to shrink the rendered world from cvars and the last GPU draw time, and hands
 * the result to other threads as two percentages. An update resets everything, applies a fixed
 * fraction, or compares the draw time with a frame budget, counts slow and fast frames and steps
 * the scale once a count is reached. The counters and scale carry over between dynamic updates, so
 * a result depends on the frames before it. Readers never touch the working state; they get two
 * atomics that are refreshed after it changes.
 */
#include "renderer/resolutionScale.h"

#include "core/cvar.h"
#include "core/engine.h"
#include "core/stats.h"
#include "platform/platformApp.h"

#include <atomic>
#include <cmath>

// Zero or less turns scaling off, 2 is dynamic, and every other positive value takes the fixed
// path.
ZAD_CVAR_DEFINE(r_resolutionscale, "r_resolutionscale", "0",
                "Enable resolution scaling - can either be at a fixed scale or dynamically adjust based on performance",
                CVF_INT | CVF_ARCHIVE);
ZAD_CVAR_DEFINE_RANGE(r_resolutionscale_fixedscale, "r_resolutionscale_fixedscale", "1.0",
                      "Forces the resolution to scale at this value (ignored if dynamic scaling is enabled)",
                      CVF_FLOAT | CVF_ARCHIVE, 0.1f, 1.0f);
ZAD_CVAR_DEFINE(r_resolutionscale_targetdrawtime, "r_resolutionscale_targetdrawtime", "1.25",
                "The targeted session draw time before downscaling the resolution (Note: use the statrhi command "
                "to see the session draw time)",
                CVF_FLOAT | CVF_ARCHIVE);
// Also a ratio: 0.9 of 16.67 ms is 15 ms. The gap up to the target value is a band in which the
// scale holds still.
ZAD_CVAR_DEFINE(r_resolutionscale_gooddrawtime, "r_resolutionscale_gooddrawtime", "0.9",
                "The required time in which the session draw time must fall under in order to upscale the "
                "resolution (Note: use the statrhi command to see the session draw time)",
                CVF_FLOAT | CVF_ARCHIVE);
ZAD_CVAR_DEFINE(r_resolutionscale_lowerspeed, "r_resolutionscale_lowerspeed", "0.1",
                "Sets how fast to downscale the resolution", CVF_FLOAT | CVF_ARCHIVE);
ZAD_CVAR_DEFINE(r_resolutionscale_increasespeed, "r_resolutionscale_increasespeed", "0.1",
                "Sets how fast to upscale the resolution", CVF_FLOAT | CVF_ARCHIVE);
ZAD_CVAR_DEFINE(r_resolutionscale_numframesbeforeraising, "r_resolutionscale_numframesbeforeraising", "200",
                "Number of frames to wait before increasing resolution when performance is good",
                CVF_INT | CVF_ARCHIVE);
ZAD_CVAR_DEFINE(r_resolutionscale_numframesbeforelowering, "r_resolutionscale_numframesbeforelowering", "20",
                "Number of frames to wait before decreasing resolution when performance is bad", CVF_INT | CVF_ARCHIVE);
ZAD_CVAR_DEFINE(r_resolutionscale_aggressive, "r_resolutionscale_aggressive", "0",
                "If enabled, resolution scale will adjust aggressively", CVF_BOOL | CVF_ARCHIVE);

zadResolutionScaleState g_resolutionScale;
double g_resolutionScaleDrawTime = 0.0;

namespace {

// The percentages as the game thread reads them: written after every change of the state's.
std::atomic<float> sPublishedWidth{1.0f};
std::atomic<float> sPublishedHeight{1.0f};

void PublishPercentages()
{
    // Relaxed order is enough because no other data is read on the strength of these values. They
    // are two separate stores, not one joint update.
    sPublishedWidth.store(g_resolutionScale.widthPercentage, std::memory_order_relaxed);
    sPublishedHeight.store(g_resolutionScale.heightPercentage, std::memory_order_relaxed);
}

zadStatGroup& ResolutionScaleGroup()
{
    static zadStatGroup group("resolutionscale", "Resolution Scale");
    return group;
}

zadStatSimpleFloatCounter& ActiveScaleStat()
{
    // Taking the group's address here builds the group before the statistic, whichever accessor is
    // called first.
    static zadStatSimpleFloatCounter stat("Active Scale", &ResolutionScaleGroup());
    return stat;
}

zadStatSimpleFloatCounter& TimeFractionStat()
{
    static zadStatSimpleFloatCounter stat("Time Fraction", &ResolutionScaleGroup());
    return stat;
}

zadStatSimpleFloatCounter& WidthPercentageStat()
{
    static zadStatSimpleFloatCounter stat("Width Percentage", &ResolutionScaleGroup());
    return stat;
}

zadStatSimpleFloatCounter& HeightPercentageStat()
{
    static zadStatSimpleFloatCounter stat("Height Percentage", &ResolutionScaleGroup());
    return stat;
}

// The group and its statistics exist from start-up, in this order.
struct StatsAtStartUp {
    StatsAtStartUp()
    {
        ResolutionScaleGroup();
        ActiveScaleStat();
        TimeFractionStat();
        WidthPercentageStat();
        HeightPercentageStat();
    }
} sStatsAtStartUp;

void SetStats(float scale, float fraction, float width, float height)
{
    ActiveScaleStat().m_fValue = scale;
    TimeFractionStat().m_fValue = fraction;
    WidthPercentageStat().m_fValue = width;
    HeightPercentageStat().m_fValue = height;
}

// A console value that is not a finite number is not used: the caller's fallback stands in for
// it, with one warning per cvar until it is finite again.
float FiniteOr(zadCvar& cvar, float fallback, bool& warned)
{
    const float value = cvar.GetFloat();
    if (std::isfinite(value)) {
        warned = false;
        return value;
    }
    if (!warned) {
        // The flag belongs to the caller, one per cvar. Without it a bad value would print a
        // warning on every update that reads it.
        warned = true;
        zadPlatform::cApp->Warning("ResolutionScale_Update: %s is not a number (%s); using %g\n", cvar.name,
                                   cvar.GetString(), double(fallback));
    }
    return fallback;
}

} // namespace

// Also runs on each update while scaling is off, so dynamic mode entered from there starts at full
// resolution with no frames counted.
void ResolutionScale_Reset()
{
    g_resolutionScale.scale = 1.0f;
    g_resolutionScale.raiseCounter = 0;
    g_resolutionScale.lowerCounter = 0;
    g_resolutionScale.widthPercentage = 1.0f;
    g_resolutionScale.heightPercentage = 1.0f;
    PublishPercentages();
}

void ResolutionScale_GetPercentages(float& width, float& height)
{
    width = sPublishedWidth.load(std::memory_order_relaxed);
    height = sPublishedHeight.load(std::memory_order_relaxed);
}

bool ResolutionScale_IsDynamic()
{
    return r_resolutionscale.GetInt() == 2;
}

void ResolutionScale_Update()
{
    zadResolutionScaleState& state = g_resolutionScale;
    const int32 mode = r_resolutionscale.GetInt();
    if (mode <= 0) {
        ResolutionScale_Reset();
        return;
    }

    if (mode != 2) {
        static bool warnedFixed = false;
        float f = FiniteOr(r_resolutionscale_fixedscale, 1.0f, warnedFixed);
        // Leaves the percentages of the previous update in force.
        if (f <= 0.0f) {
            return;
        }
        // The cvar's range, also for values that reached it without a clamp.
        f = f > 1.0f ? 1.0f : (f < 0.1f ? 0.1f : f);
        // Only the percentages change here. The dynamic scale and counters stay, so going from
        // mode 2 to 1 and back resumes at the old scale.
        state.widthPercentage = f;
        state.heightPercentage = f;
        PublishPercentages();
        SetStats(1.0f, 0.0f, f, f);
        return;
    }

    double budget = 16.666666666666668;
    // A smaller budget makes the same draw time weigh more. With a 16.67 ms period the budget is
    // 8.33 ms, so a 12 ms pass gives 1.44 and counts as slow, where the normal budget gives 0.72
    // and counts as fast.
    if (r_resolutionscale_aggressive.GetBool()) {
        // Half the engine's frame period; an engine without one keeps the 60 Hz budget.
        const double half = zad::cEngine->GetFrameSeconds() * 1000.0 * 0.5;
        budget = half > 0.0 && std::isfinite(half) ? half : budget;
    }
    const double fraction = g_resolutionScaleDrawTime / budget;
    state.timeFraction = fraction;
    static bool warnedTarget = false, warnedGood = false, warnedLower = false, warnedRaise = false;
    state.targetFraction = double(FiniteOr(r_resolutionscale_targetdrawtime, 1.25f, warnedTarget));
    state.goodFraction = double(FiniteOr(r_resolutionscale_gooddrawtime, 0.9f, warnedGood));

    if (fraction > state.targetFraction) {
        ++state.lowerCounter;
        // The counter is not cleared after a step, so once the limit is reached each further slow
        // frame lowers the scale again. With the defaults, from scale 1, the 20th slow frame gives
        // 0.9 and the 25th reaches the floor of 0.5.
        if (state.lowerCounter >= r_resolutionscale_numframesbeforelowering.GetInt()) {
            const float step = FiniteOr(r_resolutionscale_lowerspeed, 0.1f, warnedLower);
            const float lowered = state.scale - step;
            state.scale = lowered > 0.5f ? lowered : 0.5f;
            // A negative step must not lift the scale past 1 either.
            state.scale = state.scale < 1.0f ? state.scale : 1.0f;
        }
    } else if (fraction < state.goodFraction) {
        // One fast frame ends the slow run, so lowering needs an unbroken series.
        state.lowerCounter = 0;
        ++state.raiseCounter;
        if (state.raiseCounter >= r_resolutionscale_numframesbeforeraising.GetInt()) {
            // Unlike lowering, each raise has to earn a full new count of fast frames.
            state.raiseCounter = 0;
            const float step = FiniteOr(r_resolutionscale_increasespeed, 0.1f, warnedRaise);
            const float raised = state.scale + step;
            state.scale = raised < 1.0f ? raised : 1.0f;
            // The floor matters when the configured step is negative.
            state.scale = state.scale > 0.5f ? state.scale : 0.5f;
        }
    } else {
        // Between the two thresholds neither count may build up, which keeps the scale from
        // swinging back and forth.
        state.lowerCounter = 0;
        state.raiseCounter = 0;
    }

    const float s = state.scale;
    // Width gives way first, then height. Scale 0.9 gives width 0.8 and height 1; scale 0.6 gives
    // width 0.5 and height 0.7. Both formulas meet at 0.75 with width 0.5 and height 1, so there
    // is no jump.
    if (s >= 0.75f) {
        state.widthPercentage = (s - 0.75f) * 2.0f + 0.5f;
        state.heightPercentage = 1.0f;
    } else {
        state.widthPercentage = 0.5f;
        state.heightPercentage = (s - 0.5f) * 2.0f + 0.5f;
    }
    PublishPercentages();
    SetStats(s, float(fraction), state.widthPercentage, state.heightPercentage);
}
