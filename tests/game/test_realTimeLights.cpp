// Real-time lights: the fade curves and their inverses, the RTL reader (with malformed files), the
// four kinds tic by tic, switching through the trigger events, the vertex-light record they hold,
// and the saved form.
#include "support/puppetHelpers.h"

#include "core/archive.h"
#include "core/cvar.h"
#include "game/level/corvathRealTimeLight.h"
#include "game/level/corvathTrigger.h"
#include "game/model/vertexLight.h"
#include "game/model/worldPass.h"
#include "math/scalarMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace zadTest;

namespace {

// A time in an RTL file is multiplied by this to get tics. A fade-in of 2 in the file becomes 2 *
// 50.704227 = 101.41 tics, which is why the tests below run uneven tic counts such as 51 or 60.
constexpr float kLightTics = 50.704227f;

class RealTimeLightTest : public PuppetTest {
protected:
    // The base fixture has to be up before the flight level loads, and the level has to be loaded
    // before a test calls LoadRTL, because the lights are read into Level().
    void SetUp() override
    {
        PuppetTest::SetUp();
        LoadFlight();
    }
    // Well-formed lights are encoded to file bytes first, so they pass through the same reader as
    // the malformed files. The result is the reader's own answer, false for a refused file.
    bool LoadRTL(const std::vector<RTLLight>& lights) { return LoadRTLBytes(WriteRTL(lights)); }
    bool LoadRTLBytes(const std::string& bytes)
    {
        // The path given here is the name the tests look for in the log when a file is refused.
        // The bytes themselves come from memory.
        return Level().LoadRTLightsFromMemory(reinterpret_cast<const uint8*>(bytes.data()), bytes.size(),
                                              "levels/flight/flight.rtl");
    }
    zadCorvathRealTimeLight& Light(uint64 i) { return *Level().m_cRTLights[i]; }
    template <typename T>
    T& LightAs(uint64 i)
    {
        // The cast checks the object's real class, so asking for a light as the wrong kind is
        // reported here. The index is the light's place in the file.
        T* light = zadObject::Cast<T>(Level().m_cRTLights[i]);
        EXPECT_NE(light, nullptr);
        return *light;
    }
    // The light written to an archive and read back as a new object (null where it does not read).
    static zadCorvathRealTimeLight* SavedCopy(zadCorvathRealTimeLight& light)
    {
        zadArchive archive;
        archive.Create();
        archive.WriteObject(&light);
        const void* base = nullptr;
        int32 total = 0;
        archive.GetData(&base, &total);
        // The archive's buffer is copied out, so the reader works on bytes of its own. The object
        // it makes belongs to the caller, which has to Remove it.
        std::vector<char> bytes(static_cast<const char*>(base), static_cast<const char*>(base) + total);
        zadArchive reader(bytes.data(), total);
        zadCorvathRealTimeLight* copy = nullptr;
        reader.ReadObject(copy);
        return copy;
    }
    // Tick is called on this one light directly. The level does not advance, so other lights keep
    // their state and a test can count tics exactly.
    static void Ticks(zadCorvathRealTimeLight& light, int n)
    {
        for (int i = 0; i < n; ++i) {
            light.Tick();
        }
    }
};

// ---- curves -----------------------------------------------------------------------------------------------

TEST(RealTimeLightCurves, CurvesAndTheirInverses)
{
    // Curve 0 is a step: at once full on the way in, dark on the way out. Curve 1 is x and 1 - x.
    // Curve 2 is a quarter sine, about 0.707 both ways at 0.5. Curve 3 is an S shape, about 0.146
    // in and 0.854 out at 0.25. For curve 7 the fade-out gives x itself, not 1 - x.
    struct Case {
        int32 curve;
        float x, in, out;
    } cases[] = {
        {0, 0.3f, 1.0f, 0.0f},
        {1, 0.25f, 0.25f, 0.75f},
        {2, 0.5f, std::sin(0.25f * 3.1415927f), std::sin(0.75f * 3.1415927f)},
        {3, 0.5f, 0.5f, 0.5f},
        {3, 0.25f, 0.5f + 0.5f * std::sin(0.25f * 3.1415927f - 1.5707964f),
         0.5f + 0.5f * std::sin(0.25f * 3.1415927f + 1.5707964f)},
        {7, 0.4f, 0.4f, 0.4f}, // above 3: linear both ways
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "curve " << c.curve << " x " << c.x);
        EXPECT_NEAR(zadCorvathRealTimeLight::FadeInValue(c.x, c.curve), c.in, 1e-6f);
        EXPECT_NEAR(zadCorvathRealTimeLight::FadeOutValue(c.x, c.curve), c.out, 1e-6f);
        // A step gives the same value at different x, so there is no single x to get back and
        // curve 0 is left out of the inverse checks.
        if (c.curve != 0) {
            EXPECT_NEAR(zadCorvathRealTimeLight::FadeInInverse(c.in, c.curve), c.x, 1e-5f);
            EXPECT_NEAR(zadCorvathRealTimeLight::FadeOutInverse(c.out, c.curve), c.x, 1e-5f);
        }
    }
    // Intensities outside [0, 1] are taken at the ends, never NaN.
    EXPECT_EQ(zadCorvathRealTimeLight::FadeInInverse(1.5f, 2), 1.0f);
    EXPECT_EQ(zadCorvathRealTimeLight::FadeOutInverse(-1.0f, 3), 1.0f);
}

TEST(RealTimeLightCurves, TheFalloffCvarIsDeclaredOnce)
{
    zadCvar* cvar = Cvar_Find("g_rtlightfalloff");
    // Comparing addresses shows that the lookup by name finds this very variable and not a second
    // one under the same name. Its default of 0.25 shows up again as the falloff of a fixed
    // light's record.
    ASSERT_EQ(cvar, &g_rtlightfalloff);
    EXPECT_STREQ(cvar->GetString(), "0.25");
}

// ---- reading ----------------------------------------------------------------------------------------------

TEST_F(RealTimeLightTest, TheReaderMakesEveryKind)
{
    RTLLight fixed;
    fixed.group = 1;
    fixed.position = {3000, 100, -200};
    fixed.colour = {1.0f, 0.5f, 0.0f};
    // The meaning of the four values depends on the type: fade-in and fade-out times here, four
    // phase lengths for the pulsing light, and cone angle in degrees and period for the spot.
    fixed.values = {2.0f, 1.0f, 0, 0};
    fixed.curveIn = 2;
    fixed.curveOut = 3;
    RTLLight pulsing;
    pulsing.type = 1;
    pulsing.values = {1, 2, 1, 0.5f};
    RTLLight flicker;
    flicker.type = 2;
    flicker.values = {0.5f, 0.25f, 0.1f, 0.2f};
    flicker.startMode = 1;
    flicker.startDelay = 2.0f;
    RTLLight spot;
    spot.type = 3;
    spot.direction = {0, 0, 2}; // file z: world y
    spot.axis = {0, 1, 0};
    spot.values = {60, 1.0f, 0, 0};
    spot.startMode = 2;
    ASSERT_TRUE(LoadRTL({fixed, pulsing, flicker, spot}));
    ASSERT_EQ(Level().m_cRTLights.Length(), 4u);
    zadCorvathFixedLight& f = LightAs<zadCorvathFixedLight>(0);
    EXPECT_EQ(f.m_nIndex, 0);
    EXPECT_EQ(f.m_group, 1);
    // The file's second and third coordinates change places: (3000, 100, -200) in the file is x
    // 3000, y -200, z 100 in the world.
    EXPECT_EQ(f.m_origin.y, -200.0f);
    EXPECT_EQ(f.m_origin.z, 100.0f);
    EXPECT_EQ(f.m_colour[0], 255.0f);
    // The byte colour is cut off, not rounded: 0.5 * 255 = 127.5 gives 127.
    EXPECT_EQ(f.m_light.m_rgba[1], 127);
    EXPECT_NEAR(f.m_fBaseValue, 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(f.m_fFadeInTime, 2.0f * kLightTics);
    EXPECT_EQ(f.m_nFadeOutCurve, 3);
    EXPECT_TRUE(f.m_bStarted);
    EXPECT_EQ(f.m_nState, zadCorvathRealTimeLight::kStateFadingIn);
    // A light that has started fading in stays hidden until its first tic gives it some intensity.
    EXPECT_TRUE(f.IsHidden());
    // The light's own bounds reach 512 units from its origin, twice the 256 radius that a light
    // with the same default size gives its vertex-light record in a later test.
    EXPECT_EQ(f.m_bounds.max.x, 3000.0f + 512.0f);
    zadCorvathPulsingLight& p = LightAs<zadCorvathPulsingLight>(1);
    // The phase lengths are stored as running sums: the hold ends at 1 + 2 = 3 and the whole cycle
    // at 1 + 2 + 1 + 0.5 = 4.5, both turned into tics.
    EXPECT_FLOAT_EQ(p.m_fHoldEnd, 3.0f * kLightTics);
    EXPECT_FLOAT_EQ(p.m_fPeriod, 4.5f * kLightTics);
    zadCorvathFlickeringLight& l = LightAs<zadCorvathFlickeringLight>(2);
    EXPECT_FALSE(l.m_bStarted);
    EXPECT_FLOAT_EQ(l.m_fTimer, 2.0f * kLightTics);
    EXPECT_FLOAT_EQ(l.m_fMinOffTime, 0.2f * kLightTics);
    zadCorvathSpotLight& s = LightAs<zadCorvathSpotLight>(3);
    EXPECT_EQ(s.m_light.m_nKind, 1);
    // The file gives the full cone angle, so 60 degrees is compared as the cosine of its half, 30
    // degrees.
    EXPECT_NEAR(s.m_light.m_fConeCos, std::cos(30.0f * 0.017453292f), 1e-6f);
    // A period of 1 is one full turn in 50.7 tics, about 0.124 radians a tic.
    EXPECT_NEAR(s.m_fAngularSpeed, 6.2831855f / kLightTics, 1e-6f);
    // A still light already shines along its (normalised) file direction.
    EXPECT_EQ(s.m_light.m_direction[1], 1.0f);
    EXPECT_FALSE(m_app.Contains("LoadRTLights: Damaged"));
}

TEST_F(RealTimeLightTest, MalformedFilesAreRefusedWithAWarningAndLeaveNoLights)
{
    for (const MalformedFile& bad : MalformedRTL()) {
        SCOPED_TRACE(bad.name);
        m_app.log.clear();
        // A good light is loaded first, so the empty list after the refusal shows that the old
        // lights were dropped too, not just that nothing was added.
        ASSERT_TRUE(LoadRTL({RTLLight{}}));
        EXPECT_FALSE(LoadRTLBytes(bad.bytes));
        EXPECT_EQ(Level().m_cRTLights.Length(), 0u);
        EXPECT_TRUE(m_app.Contains("levels/flight/flight.rtl")) << m_app.log;
    }
    m_app.log.clear();
    // A file that does not exist also returns false, but logs its own message instead of the one
    // for damaged files.
    EXPECT_FALSE(Level().LoadRTLights("levels/flight/none.rtl"));
    EXPECT_TRUE(m_app.Contains("LoadRTLights: No real-time light actors for map 'levels/flight/none.rtl'"));
}

// A spot light's period is a level number, but so short a one that a tic's turn is no float (or no
// level number) would give the light no angle, no direction and a saved form that is refused:
// the file is refused with the light. A short period that still turns by a number loads and its
// saved form reads back.
TEST_F(RealTimeLightTest, ASpotLightThatWouldTurnByNoNumberATicIsRefused)
{
    struct Row {
        float period;
        bool loads;
    };
    // The turn a tic is 2 pi / (period * 50.7). For 1e-40 that is about 1e39, beyond a float; for
    // 1e-30 it is about 1e29, a float but too large for a level number. For 0.001 it is about 124
    // radians, nearly 20 turns a tic, which loads.
    for (const Row& row : {Row{1e-40f, false}, Row{1e-30f, false}, Row{-1e-40f, false}, Row{0.001f, true}}) {
        SCOPED_TRACE(row.period);
        m_app.log.clear();
        RTLLight spot;
        spot.type = 3;
        spot.axis = {0, 1, 0};
        spot.values = {60, row.period, 0, 0};
        // The plain light ahead of the spot is valid, so a count of zero shows that one bad light
        // refuses the whole file.
        ASSERT_EQ(LoadRTL({RTLLight{}, spot}), row.loads);
        if (!row.loads) {
            EXPECT_EQ(Level().m_cRTLights.Length(), 0u);
            EXPECT_TRUE(m_app.Contains("LoadRTLights: Damaged RTL file levels/flight/flight.rtl")) << m_app.log;
            EXPECT_TRUE(m_app.Contains("spot light's turn a tic holds")) << m_app.log;
            continue;
        }
        zadCorvathSpotLight& light = LightAs<zadCorvathSpotLight>(1);
        Ticks(light, 6);
        EXPECT_TRUE(std::isfinite(light.m_fAngle));
        EXPECT_TRUE(std::isfinite(light.m_light.m_direction[0]));
        zadCorvathRealTimeLight* copy = SavedCopy(light);
        ASSERT_NE(copy, nullptr) << m_app.log;
        copy->Remove();
    }
}

// ---- the kinds --------------------------------------------------------------------------------------------

TEST_F(RealTimeLightTest, AFixedLightWithoutFadeIsFullOnItsFirstTicAndTakesItsRecordOnTheSecond)
{
    RTLLight fixed;
    fixed.values = {0, 1, 0, 0};
    fixed.colour = {0.5f, 0.25f, 1.0f};
    ASSERT_TRUE(LoadRTL({fixed}));
    zadCorvathRealTimeLight& light = Light(0);
    light.Tick();
    EXPECT_EQ(light.m_nState, zadCorvathRealTimeLight::kStateOn);
    EXPECT_FALSE(light.IsHidden());
    EXPECT_EQ(light.m_light.m_rgba[2], 255);
    // The light is already on after this tic, but the vertex-light record is taken on the next
    // one, so code that reads m_pLighting has to allow for null on a visible light.
    EXPECT_EQ(light.m_pLighting, nullptr);
    light.Tick();
    ASSERT_NE(light.m_pLighting, nullptr);
    const zadVertexLight& record = *light.m_pLighting;
    EXPECT_EQ(record.m_radii.x, 256.0f);
    EXPECT_EQ(record.m_fRange, 256.0f);
    EXPECT_EQ(record.m_colour[0], 127);
    EXPECT_EQ(record.m_fFalloff, 0.25f);
    EXPECT_EQ(record.m_type, 0);
    EXPECT_EQ(record.m_bounds.min.x, -256.0f);
    // Disabled: it fades out over its second and gives the record back when dark.
    Level().DisableLight(0);
    EXPECT_EQ(light.m_nState, zadCorvathRealTimeLight::kStateFadingOut);
    // The fade-out lasts 50.7 tics, so 60 are enough to reach the dark state and release the
    // record.
    Ticks(light, 60);
    EXPECT_EQ(light.m_nState, zadCorvathRealTimeLight::kStateOff);
    EXPECT_TRUE(light.IsHidden());
    EXPECT_EQ(light.m_pLighting, nullptr);
}

TEST_F(RealTimeLightTest, DisablingHalfWayThroughTheFadeInDimsFromThere)
{
    RTLLight fixed;
    fixed.values = {2.0f, 1.0f, 0, 0}; // linear curves
    ASSERT_TRUE(LoadRTL({fixed}));
    zadCorvathRealTimeLight& light = Light(0);
    // 40 of the 101.4 fade-in tics bring a linear curve to about 0.39, inside the range checked
    // below.
    Ticks(light, 40);
    const float intensity = light.m_fIntensity;
    ASSERT_GT(intensity, 0.3f);
    ASSERT_LT(intensity, 0.5f);
    // The trigger's parameters begin with the light's index, 0 here. Handler 20 disables that
    // light and handler 19 enables it.
    const uint8 params[64] = {0, 0};
    TriggerEvent_GetHandler(20)(params);
    EXPECT_EQ(light.m_nState, zadCorvathRealTimeLight::kStateFadingOut);
    // The inverse curve finds the point of the fade-out with the present brightness. At 0.39 that
    // is 0.61 of 50.7 tics, about 31 tics in, so the light does not jump to full before dimming.
    EXPECT_NEAR(light.m_fProgress, (1.0f - intensity) * kLightTics, 1e-3f);
    light.Tick();
    EXPECT_LT(light.m_fIntensity, intensity);
    // One tic of this fade-out takes off about 1 / 50.7 = 0.02, well within the 0.05 allowed.
    EXPECT_GT(light.m_fIntensity, intensity - 0.05f);
    // Enabled again while fading out: it brightens from where it is.
    TriggerEvent_GetHandler(19)(params);
    EXPECT_EQ(light.m_nState, zadCorvathRealTimeLight::kStateFadingIn);
    EXPECT_NEAR(light.m_fProgress / (2.0f * kLightTics), light.m_fIntensity, 1e-3f);
    // One past the end: nothing.
    const uint8 past[64] = {1, 0};
    TriggerEvent_GetHandler(20)(past);
    EXPECT_EQ(light.m_nState, zadCorvathRealTimeLight::kStateFadingIn);
}

TEST_F(RealTimeLightTest, PulsingLightsCycleAndAPeriodOfZeroStaysOn)
{
    RTLLight pulsing;
    pulsing.type = 1;
    pulsing.values = {0.5f, 0.5f, 0.5f, 0.5f};
    RTLLight still = pulsing;
    still.values = {0, 0, 0, 0};
    ASSERT_TRUE(LoadRTL({pulsing, still}));
    zadCorvathRealTimeLight& light = Light(0);
    std::vector<int32> states;
    for (int i = 0; i < 110; ++i) {
        light.Tick();
        if (states.empty() || states.back() != light.m_nState) {
            states.push_back(light.m_nState);
        }
    }
    // Four phases of 25.35 tics end near tics 25, 51, 76 and 101, so 110 tics show fading in, on,
    // fading out, off and the start of the next fade-in.
    EXPECT_EQ(states, (std::vector<int32>{1, 2, 3, 0, 1}));
    zadCorvathRealTimeLight& on = Light(1);
    Ticks(on, 20);
    EXPECT_EQ(on.m_nState, zadCorvathRealTimeLight::kStateOn);
    EXPECT_FALSE(on.IsHidden());
    // Disabled in its hold, the cycle fades out from full brightness.
    zadCorvathPulsingLight& p = LightAs<zadCorvathPulsingLight>(0);
    while (p.m_nState != zadCorvathRealTimeLight::kStateOn) {
        p.Tick();
    }
    p.Disable();
    EXPECT_EQ(p.m_fProgress, 0.0f);
    p.Tick();
    // Progress 0 is the bright end of the fade-out. One tic of 25.35 then leaves about 0.96.
    EXPECT_GT(p.m_fIntensity, 0.9f);
}

TEST_F(RealTimeLightTest, AFlickeringLightDrawsOneRandomNumberEveryTic)
{
    RTLLight flicker;
    flicker.type = 2;
    flicker.values = {0.5f, 0.5f, 0, 0};
    ASSERT_TRUE(LoadRTL({flicker}));
    zadCorvathRealTimeLight& light = Light(0);
    int switches = 0;
    int32 previous = light.m_nState;
    for (int i = 0; i < 200; ++i) {
        uint64 expected = zadMath::randomSeed;
        // This is one step of the shared random generator, wrapping at 64 bits. The seed must
        // match after each tic, whether or not the light switches; no draw or a second one would
        // shift the random numbers for whatever draws next.
        expected = expected * 1664525ull + 221297ull;
        light.Tick();
        ASSERT_EQ(zadMath::randomSeed, expected) << "tic " << i;
        switches += light.m_nState != previous ? 1 : 0;
        previous = light.m_nState;
    }
    EXPECT_GT(switches, 20);
}

TEST_F(RealTimeLightTest, ASpotLightOfPeriodOneTurnsOnceIn50Point7Tics)
{
    RTLLight spot;
    spot.type = 3;
    spot.direction = {1, 0, 0};
    spot.axis = {0, 1, 0}; // world z
    spot.values = {40, 1.0f, 0, 0};
    ASSERT_TRUE(LoadRTL({spot}));
    zadCorvathSpotLight& s = LightAs<zadCorvathSpotLight>(0);
    Ticks(s, 25);
    const float quarterTurns = s.m_fAngle / (6.2831855f / 4.0f);
    // 25 tics of 50.7 are 0.493 of a turn, or 1.97 quarter turns, so the beam that began along +x
    // now points almost along -x.
    EXPECT_NEAR(quarterTurns, 25.0f / kLightTics * 4.0f, 1e-3f);
    EXPECT_LT(s.m_light.m_direction[0], -0.9f); // about half a turn
    Ticks(s, 26);
    // The angle wraps after a full turn: 51 tics are 1.0058 turns, which leaves about 0.037
    // radians.
    EXPECT_NEAR(s.m_fAngle, 6.2831855f * (51.0f / kLightTics - 1.0f), 1e-3f);
    // Drawn, the record shines along the direction (the orientation's +Y axis).
    ASSERT_NE(s.m_pLighting, nullptr);
    zadCorvathLocalSubView view;
    s.Draw(view);
    EXPECT_EQ(s.m_pLighting->m_type, 1);
    // A spot's record carries a falloff of 0.5, unlike the 0.25 of a fixed light.
    EXPECT_EQ(s.m_pLighting->m_fFalloff, 0.5f);
    zadMatrix m;
    m.FromQuat(s.m_pLighting->m_orientation);
    const zadVec3 axis(m.m[1][0], m.m[1][1], m.m[1][2]);
    const zadVec3 d(s.m_light.m_direction[0], s.m_light.m_direction[1], s.m_light.m_direction[2]);
    EXPECT_GT(axis.Dot(d), 0.99f); // the direction is normalised with the fast square root
}

TEST_F(RealTimeLightTest, TheSpotOrientationPointsItsBeamAlongTheDirection)
{
    // These are all unit vectors, so the dot product below is the cosine of the error; 0.999
    // allows about 2.6 degrees. +Y is the beam's rest direction and needs no turn.
    const zadVec3 directions[] = {zadVec3(0, 1, 0),  zadVec3(1, 0, 0),        zadVec3(0, 0, 1),
                                  zadVec3(0, 0, -1), zadVec3(0.6f, -0.8f, 0), zadVec3(0.48f, 0.64f, 0.6f)};
    for (const zadVec3& d : directions) {
        zadMatrix m;
        m.FromQuat(zadCorvathSpotLight::OrientationOfDirection(d));
        const zadVec3 axis(m.m[1][0], m.m[1][1], m.m[1][2]);
        EXPECT_GT(axis.Dot(d), 0.999f) << d.x << " " << d.y << " " << d.z;
    }
}

TEST_F(RealTimeLightTest, EnableRestartsAPendingStartDelay)
{
    RTLLight delayed;
    delayed.startMode = 2;
    delayed.startDelay = 0.0f;
    RTLLight later = delayed;
    later.startDelay = 1.0f;
    ASSERT_TRUE(LoadRTL({delayed, later}));
    // With no delay, Enable starts the light at once. With a delay of 1 it starts the countdown of
    // 50.7 tics, so the light is still waiting after 50 and starts on the 51st.
    Light(0).Enable();
    EXPECT_TRUE(Light(0).m_bStarted);
    Light(1).Enable();
    EXPECT_FALSE(Light(1).m_bStarted);
    Ticks(Light(1), 50);
    EXPECT_FALSE(Light(1).m_bStarted);
    Ticks(Light(1), 1);
    EXPECT_TRUE(Light(1).m_bStarted);
}

// ---- saved form -------------------------------------------------------------------------------------------

TEST_F(RealTimeLightTest, TheSavedFormRestoresTheLightIntoItsPlace)
{
    RTLLight spot;
    spot.type = 3;
    spot.values = {50, 2.0f, 0, 0};
    RTLLight flicker;
    flicker.type = 2;
    flicker.values = {0.3f, 0.6f, 4.0f, 5.0f};
    ASSERT_TRUE(LoadRTL({spot, flicker}));
    // Ten tics turn the spot by about 0.62 radians, so the angle compared below is not zero and a
    // copy that lost it would fail.
    Ticks(Light(0), 10);
    for (uint64 i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        zadCorvathRealTimeLight* copy = SavedCopy(Light(i));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->GetClass(), Light(i).GetClass());
        EXPECT_EQ(copy->m_nIndex, int32(i));
        EXPECT_EQ(copy->m_fProgress, Light(i).m_fProgress);
        // The light block is compared byte for byte, with no tolerance, so the saved form has to
        // keep its exact bits.
        EXPECT_EQ(std::memcmp(&copy->m_light, &Light(i).m_light, sizeof(zadRTLightBlock)), 0);
        if (i == 1) {
            EXPECT_FLOAT_EQ(static_cast<zadCorvathFlickeringLight*>(copy)->m_fMinOffTime, 5.0f * kLightTics);
        } else {
            EXPECT_EQ(static_cast<zadCorvathSpotLight*>(copy)->m_fAngle, LightAs<zadCorvathSpotLight>(0).m_fAngle);
        }
        zadCorvathRealTimeLight* original = &Light(i);
        // The slot is emptied first, so finding the copy there afterwards shows that
        // InitTransientData put it in the place its saved index names.
        Level().m_cRTLights[i] = nullptr;
        copy->m_actorFlags |= zadActor::kFlagRestored;
        copy->InitTransientData();
        EXPECT_EQ(Level().m_cRTLights[i], copy);
        // The original goes back into the slot before the copy is removed, so the level's list
        // does not keep pointing at the removed copy.
        Level().m_cRTLights[i] = original;
        copy->Remove();
    }
}

} // namespace
