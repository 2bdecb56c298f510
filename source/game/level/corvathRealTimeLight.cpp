// Real-time lights: the RTL reader, the four kinds, switching and the saved form (see
// corvathRealTimeLight.h).
#include "game/level/corvathRealTimeLight.h"

#include "core/archive.h"
#include "framework/bufferStream.h"
#include "game/corvathGame.h"
#include "game/game.h"
#include "game/level/corvathLevel.h"
#include "game/model/modelLighting.h"
#include "game/model/vertexLight.h"
#include "game/model/worldPass.h"
#include "geometry/color.h"
#include "math/scalarMath.h"
#include "platform/platformApp.h"

#include <cmath>
#include <cstring>

// Loads a level's real-time lights, switches and fades them, and lends each visible one a vertex
// light for drawing. The loader makes an object for each record, lets it read its data, and lists
// and spawns the lights only when the whole file is good. Enable and Disable change the state and
// start timer; Tick then runs the kind's ThinkOn or ThinkOff, which set colour, intensity and
// visibility. Draw copies the result into the borrowed light. Progress and fade lengths are
// counted in tics, and a light's list index ties it to events and saved games.
ZAD_IMPLEMENT_ABSTRACT_CLASS(zadCorvathRealTimeLight, zadCorvathObject)
ZAD_IMPLEMENT_CLASS(zadCorvathFixedLight, zadCorvathRealTimeLight)
ZAD_IMPLEMENT_CLASS(zadCorvathPulsingLight, zadCorvathRealTimeLight)
ZAD_IMPLEMENT_CLASS(zadCorvathFlickeringLight, zadCorvathRealTimeLight)
ZAD_IMPLEMENT_CLASS(zadCorvathSpotLight, zadCorvathRealTimeLight)

namespace {
constexpr int32 kRTLVersion = 2;
// Times in the RTL file are multiplied by this once, on reading, because Tick counts in whole
// tics. A time of 2 becomes about 101.4 tics.
constexpr float kRTLTicksPerSecond = 50.704227f;
constexpr float kRTLHalfPi = 1.5707964f;
constexpr float kRTLPi = 3.1415927f;
constexpr float kRTLTwoPi = 6.2831855f;

const zadRuntimeClass& RTLightClassOfType(uint32 type)
{
    // Every type from 3 up ends as a spot light, so callers have to check the range first, as the
    // file loader and Load both do.
    switch (type) {
    case 0:
        return zadCorvathFixedLight::StaticClass();
    case 1:
        return zadCorvathPulsingLight::StaticClass();
    case 2:
        return zadCorvathFlickeringLight::StaticClass();
    default:
        return zadCorvathSpotLight::StaticClass();
    }
}

// The asin of an intensity, with the intensity clamped to [0, 1].
float RTLightAsin(float i)
{
    // Outside -1 to 1 std::asin gives no number, and that would pass into m_fProgress when a fade
    // is turned round.
    return std::asin(i < 0.0f ? 0.0f : (i > 1.0f ? 1.0f : i));
}

// The asin of 2i - 1 (the S-curve's inverse), with the intensity clamped to [0, 1].
float RTLightAsin2(float i)
{
    // An intensity of 0.5 gives asin(0) = 0, and 0 and 1 give minus and plus half pi, the two ends
    // of the S-curve.
    const float c = i < 0.0f ? 0.0f : (i > 1.0f ? 1.0f : i);
    return std::asin(2.0f * c - 1.0f);
}

float RTLightChannel(float v)
{
    // The channel is cast to uint8 next, and casting a float outside that range is undefined, so
    // it is limited here first.
    return v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
}

zadCorvathLevel* RTLightLevel()
{
    // This can be null when no level is loaded, and its callers test for that.
    return zadCorvathGame::GetLevel().Get();
}

// The one parameter of the light events.
uint16 RTLightEventIndex(const uint8* params)
{
    // The stream takes a pointer that is not const, hence the cast; the parameters are only read.
    zadBufferStreamDirect stream(const_cast<uint8*>(params), 64);
    // The low byte comes first: bytes 0x34 0x12 give 0x1234. It is read in its own statement
    // because the two sides of the or may be evaluated in either order.
    const uint8 low = stream.ReadByte();
    return uint16(low | (stream.ReadByte() << 8));
}
} // namespace

// ---- the file ---------------------------------------------------------------------------------------------

bool zadCorvathLevel::LoadRTLights(const char* path)
{
    zadLevelFile file;
    if (!file.Read(path)) {
        zadPlatform::cApp->Warning("LoadRTLights: No real-time light actors for map '%s'\n", path);
        return false;
    }
    // The version is tested here and again in LoadRTLightsFromMemory, which can also be called
    // with data that did not come through this method.
    if (!file.HasHeader(kRTLVersion)) {
        zadPlatform::cApp->Warning("LoadRTLights: Incompatible RTL file %s\n", path);
        return false;
    }
    return LoadRTLightsFromMemory(file.m_pData, file.m_size, path);
}

bool zadCorvathLevel::LoadRTLightsFromMemory(const uint8* data, uint64 size, const char* path)
{
    // The list is emptied before any test, so a refused file leaves the level with no lights
    // rather than with the old ones.
    m_cRTLights.Clear();
    if (!zadLevelFile::HasHeader(data, size, kRTLVersion)) {
        zadPlatform::cApp->Warning("LoadRTLights: Incompatible RTL file %s\n", path);
        return false;
    }
    zadLevelReader in(data, size);
    // Lights wait in this local array until the whole file has been read. The level's own list
    // sees none of them before that.
    zadArray<zadCorvathRealTimeLight*> lights{16};
    try {
        // The reader starts at the beginning of the data, so it steps over the header that was
        // just checked.
        in.Skip(8);
        // The smallest record (a fixed light) is 2 + 36 + 12 bytes.
        const uint32 count = in.Count(in.U16(), 50, "light");
        // Records follow each other without lengths or markers. Each kind must read exactly its
        // own bytes, or every later light is read from the wrong place.
        for (uint32 i = 0; i < count; ++i) {
            const uint32 type = in.U16();
            if (type >= uint32(zadCorvathRealTimeLight::LIGHT_NUMTYPES)) {
                zadLevelReader::Fail("light %u has type %u; the types are 0 to 3", i, type);
            }
            // A refusal further on removes the lights made so far again.
            zadCorvathRealTimeLight* light = static_cast<zadCorvathRealTimeLight*>(RTLightClassOfType(type).Create());
            // The light goes into the array before it reads its data, so a failure inside
            // ReadFromStream still finds it there to be removed.
            lights.Push(light);
            light->m_nType = int32(type);
            light->ReadFromStream(in);
            // The group is used to index the level's groups later. The negative test comes first
            // because the cast would turn -1 into a huge number.
            if (light->m_group < 0 || uint32(light->m_group) >= GroupCount()) {
                zadLevelReader::Fail("light %u is in group %d, which the level does not have", i, light->m_group);
            }
        }
    } catch (const zadLevelFormatError& error) {
        zadPlatform::cApp->Warning("LoadRTLights: Damaged RTL file %s: %s\n", path, error.m_message.c_str());
        // One bad record refuses the whole file, and the lights made before it must not stay
        // behind as objects without a place in the list.
        for (uint32 i = 0; i < lights.Length(); ++i) {
            lights[i]->Remove();
        }
        return false;
    }
    // Nothing below can refuse the file any more. Each light gets its list position as index
    // before Spawn, so it already knows its number when it enters the level. Events and saved
    // games use that number.
    m_cRTLights.Init(lights.Length());
    for (uint32 i = 0; i < lights.Length(); ++i) {
        m_cRTLights[i] = lights[i];
        lights[i]->m_nIndex = int32(i);
        lights[i]->Spawn();
    }
    return true;
}

void zadCorvathLevel::EnableLight(uint32 index)
{
    // Events can carry any 16-bit number, so one beyond the list, or one whose slot is empty, is
    // ignored.
    if (index < m_cRTLights.Length() && m_cRTLights[index] != nullptr) {
        m_cRTLights[index]->Enable();
    }
}

void zadCorvathLevel::DisableLight(uint32 index)
{
    if (index < m_cRTLights.Length() && m_cRTLights[index] != nullptr) {
        m_cRTLights[index]->Disable();
    }
}

void Event_LightEnable(const uint8* params)
{
    // The parameters are not read when there is no level to apply them to.
    if (zadCorvathLevel* level = RTLightLevel()) {
        level->EnableLight(RTLightEventIndex(params));
    }
}

void Event_LightDisable(const uint8* params)
{
    if (zadCorvathLevel* level = RTLightLevel()) {
        level->DisableLight(RTLightEventIndex(params));
    }
}

// ---- reading ----------------------------------------------------------------------------------------------

void zadCorvathRealTimeLight::ReadFromStream(zadLevelReader& in)
{
    const zadMatrix& axes = zadCorvathGame::GetLevelAxisMatrix();
    // The part shared by the kinds is 36 bytes: group 2, position 12, radius 4, colour 12, start
    // mode 2 and delay 4. The loader has already taken the type. The order of the reads is the
    // file's order.
    const int32 group = in.U16();
    const zadVec3 position = in.Vec3();
    const float radius = in.F32();
    const zadVec3 colour = in.Vec3();
    const int32 startMode = in.U16();
    const float startDelay = in.F32();
    const zadLevelValues values = zadLevelValues() << position << radius << colour << startDelay;
    // The values are tested together before any is stored. A refusal here ends in the loader's
    // catch, which removes the light.
    Level_RequireValues(values, "light in group %d", group);
    m_group = group;
    m_origin = Level_ToWorldPoint(position, axes);
    m_fRadius = radius;
    // The file gives colours from 0 to 1 and the object keeps them on a scale of 255. They stay
    // floats here; SetFullColour limits them and cuts them to bytes, so 0.5 becomes 127.5 and then
    // 127.
    m_colour[0] = colour.x * 255.0f;
    m_colour[1] = colour.y * 255.0f;
    m_colour[2] = colour.z * 255.0f;
    m_nStartMode = startMode;
    m_fStartDelay = startDelay;
    // The light begins hidden and gets no vertex light until a think step shows it.
    m_actorFlags |= kFlagHidden;
    m_fProgress = 0.0f;
    // Mode 0 starts at once in the fade-in. Mode 1 begins off with its delay counting down in
    // Tick. Mode 2 begins off with no timer and waits for Enable.
    if (startMode == 0) {
        m_bStarted = true;
        m_nState = kStateFadingIn;
        m_fTimer = 0.0f;
    } else if (startMode == 1) {
        m_nState = kStateOff;
        m_fTimer = startDelay * kRTLTicksPerSecond;
    } else if (startMode == 2) {
        m_nState = kStateOff;
        m_fTimer = 0.0f;
    }
    // The colour bytes must be filled before the conversion below reads them. The brightness found
    // there is what ApplyFade later scales.
    SetFullColour();
    m_light.m_nKind = 0;
    float hue = 0.0f, saturation = 0.0f;
    Color_RGBToHSV(m_light.m_rgba, &hue, &saturation, &m_fBaseValue);
    // The object's own box reaches two radii each way, so a radius of 10 gives a box 40 wide. The
    // vertex light's box in Tick uses one radius.
    const zadVec3 reach(2.0f * radius, 2.0f * radius, 2.0f * radius);
    m_bounds = zadBBox(m_origin - reach, m_origin + reach);
}

void zadCorvathFixedLight::ReadFromStream(zadLevelReader& in)
{
    // The shared part comes first in the record, so this call has to precede the kind's own reads.
    // The same holds for the other kinds.
    zadCorvathRealTimeLight::ReadFromStream(in);
    m_nFadeInCurve = in.U16();
    m_nFadeOutCurve = in.U16();
    const float fadeIn = in.F32();
    const float fadeOut = in.F32();
    Level_RequireValues(zadLevelValues() << fadeIn << fadeOut, "fixed light's fade times");
    // From here on both lengths are in tics, the unit in which m_fProgress counts.
    m_fFadeInTime = fadeIn * kRTLTicksPerSecond;
    m_fFadeOutTime = fadeOut * kRTLTicksPerSecond;
}

void zadCorvathPulsingLight::ReadFromStream(zadLevelReader& in)
{
    zadCorvathRealTimeLight::ReadFromStream(in);
    m_nCurve = in.U16();
    const float fadeIn = in.F32();
    const float hold = in.F32();
    const float fadeOut = in.F32();
    const float pause = in.F32();
    Level_RequireValues(zadLevelValues() << fadeIn << hold << fadeOut << pause, "pulsing light's times");
    m_fFadeIn = fadeIn * kRTLTicksPerSecond;
    m_fHold = hold * kRTLTicksPerSecond;
    m_fFadeOut = fadeOut * kRTLTicksPerSecond;
    m_fPause = pause * kRTLTicksPerSecond;
    // The ends of the phases are kept as running sums, so ThinkOn can compare one clock with them.
    // Phases of 10, 20, 10 and 5 tics give a hold end of 30, a fade-out end of 40 and a period of
    // 45.
    m_fHoldEnd = m_fFadeIn + m_fHold;
    m_fFadeOutEnd = m_fHoldEnd + m_fFadeOut;
    m_fPeriod = m_fFadeOutEnd + m_fPause;
}

void zadCorvathFlickeringLight::ReadFromStream(zadLevelReader& in)
{
    zadCorvathRealTimeLight::ReadFromStream(in);
    // Both chances are limits that a random number must exceed in ThinkOn, so a higher value makes
    // the switch rarer.
    m_fOffChance = in.F32();
    m_fOnChance = in.F32();
    const float minOn = in.F32();
    const float minOff = in.F32();
    Level_RequireValues(zadLevelValues() << m_fOffChance << m_fOnChance << minOn << minOff, "flickering light");
    m_fMinOnTime = minOn * kRTLTicksPerSecond;
    m_fMinOffTime = minOff * kRTLTicksPerSecond;
}

void zadCorvathSpotLight::ReadFromStream(zadLevelReader& in)
{
    zadCorvathRealTimeLight::ReadFromStream(in);
    const zadMatrix& axes = zadCorvathGame::GetLevelAxisMatrix();
    const zadVec3 direction = in.Vec3();
    const zadVec3 axis = in.Vec3();
    m_fConeAngle = in.F32();
    m_fRotationPeriod = in.F32();
    Level_RequireValues(zadLevelValues() << direction << axis << m_fConeAngle << m_fRotationPeriod, "spot light");
    // The directions go through the same axis change as positions do, so they match the light's
    // origin in world space.
    m_baseDirection = Level_ToWorldPoint(direction, axes);
    m_rotationAxis = Level_ToWorldPoint(axis, axes);
    const float axisLength = std::sqrt(m_rotationAxis.Dot(m_rotationAxis));
    // A turn needs an axis: a light without one stands still.
    if (m_fRotationPeriod != 0.0f && axisLength > 0.0f) {
        // The rotation expects an axis of length 1; the test above has ruled out dividing by zero.
        m_rotationAxis = m_rotationAxis / axisLength;
        // The speed is in radians a tic. A period of 2 is about 101.4 tics, which gives about
        // 0.062 radians each tic.
        m_fAngularSpeed = kRTLTwoPi / (m_fRotationPeriod * kRTLTicksPerSecond);
    } else {
        m_fAngularSpeed = 0.0f;
    }
    // A period so short that a tic's turn is no float any more (a denormal one) refuses the light:
    // its angle, direction and saved form would be no numbers.
    Level_RequireValues(zadLevelValues() << m_fAngularSpeed, "spot light's turn a tic");
    m_fAngle = 0.0f;
    // The base reader has set kind 0, so the spot's kind must be set after it.
    m_light.m_nKind = 1;
    // The file's angle is the full width of the cone in degrees, and the cosine is of half of it:
    // 60 degrees gives cos(30) = 0.866.
    m_light.m_fConeCos = std::cos(m_fConeAngle * 0.5f * zadMath::DEG2RAD);
    // A still light shines along its file direction from the start (a turning one from its
    // first tic on).
    zadVec3 d = m_baseDirection;
    const float length = std::sqrt(d.Dot(d));
    // A direction of length zero is stored as it is, since dividing by its length would give no
    // numbers.
    if (length > 0.0f) {
        d = d / length;
    }
    m_light.m_direction[0] = d.x;
    m_light.m_direction[1] = d.y;
    m_light.m_direction[2] = d.z;
}

// ---- fades ------------------------------------------------------------------------------------------------

float zadCorvathRealTimeLight::FadeInValue(float x, int32 curve)
{
    // Here x runs from 0 at the start of the fade to 1 at its end. Curve 0 is full at once, 1 is
    // straight, 2 rises fast and then eases, and 3 eases at both ends. At x = 0.25 they give 1,
    // 0.25, 0.383 and 0.146.
    switch (curve) {
    case 0:
        return 1.0f;
    case 1:
        return x;
    case 2:
        return std::sin(x * kRTLHalfPi);
    case 3:
        return 0.5f + 0.5f * std::sin(x * kRTLPi - kRTLHalfPi);
    default:
        return x;
    }
}

float zadCorvathRealTimeLight::FadeOutValue(float x, int32 curve)
{
    // Curves 0 to 3 mirror the fade-in in time: the value at x is the fade-in's value at 1 - x,
    // except that curve 0 is dark at once. At x = 0.25 they give 0, 0.75, 0.924 and 0.854.
    switch (curve) {
    case 0:
        return 0.0f;
    case 1:
        return 1.0f - x;
    case 2:
        return std::sin(x * kRTLHalfPi + kRTLHalfPi);
    case 3:
        return 0.5f + 0.5f * std::sin(x * kRTLPi + kRTLHalfPi);
    default:
        return x;
    }
}

float zadCorvathRealTimeLight::FadeInInverse(float i, int32 curve)
{
    // Given a brightness, this finds how far into the fade-in it belongs, so a fade can turn round
    // without a jump. Curve 2 at 0.707 gives 0.5, and curve 3 at 0.146 gives back 0.25.
    switch (curve) {
    case 2:
        return RTLightAsin(i) / kRTLHalfPi;
    case 3:
        // The curve is 0.5 - 0.5 cos(x pi): its inverse takes the asin of 2i - 1.
        return (RTLightAsin2(i) + kRTLHalfPi) / kRTLPi;
    default:
        return i; // 0, 1 and the linear curves above 3
    }
}

float zadCorvathRealTimeLight::FadeOutInverse(float i, int32 curve)
{
    // The same for the fade-out. Curve 1 at 0.3 gives 0.7, as the light has then lost seven
    // tenths. Curve 0 has no slope to invert and shares the straight answer.
    switch (curve) {
    case 0:
    case 1:
        return 1.0f - i;
    case 2:
        return (kRTLHalfPi - RTLightAsin(i)) / kRTLHalfPi;
    case 3:
        return (kRTLHalfPi - RTLightAsin2(i)) / kRTLPi;
    default:
        return i; // the curves above 3 fade out as x: their inverse is i
    }
}

float zadCorvathRealTimeLight::FadeInPosition(int32 curve) const
{
    // The result is a fraction of the fade, not tics; callers multiply it by the fade's length.
    return FadeInInverse(m_fIntensity, curve);
}

float zadCorvathRealTimeLight::FadeOutPosition(int32 curve) const
{
    return FadeOutInverse(m_fIntensity, curve);
}

void zadCorvathRealTimeLight::SetFullColour()
{
    for (int32 c = 0; c < 3; ++c) {
        // m_colour stays unchanged as the source, so the full colour can be restored after any
        // fade step.
        m_light.m_rgba[c] = uint8(RTLightChannel(m_colour[c]));
    }
    m_light.m_rgba[3] = 255;
}

void zadCorvathRealTimeLight::ApplyFade(float value)
{
    // Each step starts again from the full colour. Scaling the bytes of the last step would pile
    // up rounding, and a light faded to black would have lost its hue.
    SetFullColour();
    float hue = 0.0f, saturation = 0.0f, v = 0.0f;
    Color_RGBToHSV(m_light.m_rgba, &hue, &saturation, &v);
    // Only the brightness is scaled; hue and saturation go back as they came, so the light dims
    // without changing tint.
    Color_HSVToRGB(m_light.m_rgba, hue, saturation, value * m_fBaseValue);
    // The inverse functions read this when a fade is reversed, so it holds the curve's value and
    // not the scaled brightness.
    m_fIntensity = value;
    // Hiding at 0 matters beyond drawing: Tick hands the vertex light of a hidden light back to
    // the pool.
    if (value > 0.0f) {
        Show();
    } else {
        Hide();
    }
}

void zadCorvathRealTimeLight::ApplyFadeIn(float x, int32 curve)
{
    ApplyFade(FadeInValue(x, curve));
}

void zadCorvathRealTimeLight::ApplyFadeOut(float x, int32 curve)
{
    ApplyFade(FadeOutValue(x, curve));
}

// ---- switching and ticking --------------------------------------------------------------------------------

void zadCorvathRealTimeLight::Enable()
{
    // A light that is not running begins its start delay again. With no delay it counts as started
    // at once; otherwise Tick sets m_bStarted when the timer runs out, and the state set below
    // waits until then.
    if (!m_bStarted) {
        m_fTimer = m_fStartDelay * kRTLTicksPerSecond;
        m_bStarted = m_fTimer == 0.0f;
    }
    // An off light goes to its fade-in. One that is fading out turns round, and the hook moves
    // m_fProgress to the matching place in the fade-in. A light that is on or already fading in
    // keeps its state.
    if (m_nState == kStateOff) {
        m_nState = kStateFadingIn;
    } else if (m_nState == kStateFadingOut) {
        m_nState = kStateFadingIn;
        OnEnableWhileFadingOut();
    }
}

void zadCorvathRealTimeLight::Disable()
{
    // The old state is kept for OnDisable, which needs it to convert the progress after m_nState
    // has changed.
    const int32 previous = m_nState;
    // With this cleared, Tick goes to ThinkOff instead of ThinkOn while the light fades out.
    m_bStarted = false;
    if (m_nState == kStateFadingIn) {
        m_nState = kStateFadingOut;
    } else if (m_nState == kStateOn) {
        m_nState = kStateFadingOut;
        // A light that was fully on begins its fade-out at the start. From a fade-in the progress
        // is left for OnDisable to convert.
        m_fProgress = 0.0f;
    }
    OnDisable(previous);
}

void zadCorvathRealTimeLight::Advance()
{
    // The start timer can end between two tics, and the part it overran is credited to the
    // progress. A timer of 2.4 goes to 1.4, 0.4 and -0.6, and the first step then adds 0.6 instead
    // of 1.
    if (m_fTimer < 0.0f) {
        m_fProgress += -m_fTimer;
        m_fTimer = 0.0f;
    } else {
        m_fProgress += 1.0f;
    }
}

// Runs once a tic, in a fixed order: first the vertex light is taken or returned to match the
// visibility left by the last tic, then the start timer counts, then the kind thinks. A light
// shown by its think step therefore gets its vertex light on the next tic.
void zadCorvathRealTimeLight::Tick()
{
    zadCorvathObject::Tick();
    // The base tick can end with the object removed, and such a light must not take a vertex light
    // from the pool.
    if (IsRemoved()) {
        return;
    }
    if (IsHidden()) {
        if (m_pLighting != nullptr) {
            ReleaseLighting();
        }
    } else if (m_pLighting == nullptr) {
        // The pool can come back with nothing. The pointer then stays null and the light asks
        // again on its next tic.
        m_pLighting = GetVertexLightPool().Take();
        if (m_pLighting != nullptr) {
            zadVertexLight& light = *m_pLighting;
            const zadVec3 reach(m_fRadius, m_fRadius, m_fRadius);
            light.m_position = m_origin;
            light.m_radii = reach;
            light.m_fRange = m_fRadius;
            std::memcpy(light.m_colour, m_light.m_rgba, 4);
            light.m_fFalloff = g_rtlightfalloff.GetFloat();
            light.m_group = m_group;
            // Each light is taken as one shining all round; the spot light's Draw changes the type
            // afterwards.
            light.m_type = zadVertexLight::kTypeOmni;
            light.m_fCone = m_light.m_fConeCos;
            light.m_bounds = zadBBox(m_origin - reach, m_origin + reach);
            light.m_orientation = m_orientation;
        }
    }
    if (m_fTimer > 0.0f) {
        m_fTimer -= 1.0f;
        if (m_fTimer <= 0.0f) {
            m_bStarted = true;
        }
    }
    // A started light thinks through ThinkOn whatever its state, even when fading out. ThinkOff is
    // only for one that was disabled. With neither, and no delay running, the light is put fully
    // off; while a delay runs, nothing happens.
    if (m_bStarted) {
        ThinkOn();
    } else if (m_nState == kStateFadingOut) {
        ThinkOff();
    } else if (m_fTimer <= 0.0f) {
        Hide();
        m_nState = kStateOff;
    }
}

void zadCorvathRealTimeLight::Draw(zadCorvathLocalSubView& subView)
{
    // The light is hidden, or the pool had none to give, so there is nothing to update.
    if (m_pLighting == nullptr) {
        return;
    }
    zadVertexLight& light = *m_pLighting;
    const zadVec3 reach(light.m_fRange, light.m_fRange, light.m_fRange);
    light.m_position = m_origin;
    light.m_group = m_group;
    light.m_bounds = zadBBox(m_origin - reach, m_origin + reach);
    // The falloff is read from its setting on each draw, so a change shows on lights that are
    // already lit.
    light.m_fFalloff = g_rtlightfalloff.GetFloat();
    light.m_radii = zadVec3(m_fRadius, m_fRadius, m_fRadius);
    // The cheat's colour is worked out from the tick count and written to the vertex light only.
    // The light's own colour is untouched and returns when the cheat is switched off.
    if ((GameInstance().m_cheatFlags & kCheatFlagPsychedelic) != 0) {
        GetPsychedelicLightColor(GameInstance().m_tickCount, light.m_colour);
    } else {
        std::memcpy(light.m_colour, m_light.m_rgba, 4);
    }
}

void zadCorvathRealTimeLight::InitTransientData()
{
    // Lights read from the RTL file are listed by the loader. Only those restored from a save have
    // to find their place again here.
    if ((m_actorFlags & kFlagRestored) == 0) {
        return;
    }
    zadCorvathLevel* level = RTLightLevel();
    // The saved index is the light's slot, and light events look there. Load refused negative
    // indices but could not know the list's length, so the upper limit is tested here.
    if (level != nullptr && m_nIndex >= 0 && uint64(m_nIndex) < level->m_cRTLights.Length()) {
        level->m_cRTLights[uint64(m_nIndex)] = this;
    } else {
        zadPlatform::cApp->Warning("zadCorvathRealTimeLight::InitTransientData: light %d is not one of the "
                                   "level's lights; it stays out of the list\n",
                                   m_nIndex);
    }
    LinkToGroups();
}

// ---- the kinds --------------------------------------------------------------------------------------------

void zadCorvathFixedLight::ThinkOn()
{
    switch (m_nState) {
    case kStateOff:
        Hide();
        m_fProgress = 0.0f;
        m_fIntensity = 0.0f;
        break;
    case kStateFadingIn:
        Advance();
        Show();
        // The comparison also guards the division: a fade-in time of 0 goes straight to full on
        // the first step. With a length of 50.7 tics, steps 1 to 50 follow the curve and step 51
        // ends the fade.
        if (m_fProgress < m_fFadeInTime) {
            ApplyFadeIn(m_fProgress / m_fFadeInTime, m_nFadeInCurve);
        } else {
            // The last fade step is short of 1, so the exact full colour and intensity are set at
            // the end.
            SetFullColour();
            m_fIntensity = 1.0f;
            m_nState = kStateOn;
        }
        break;
    case kStateOn:
        SetFullColour();
        Show();
        break;
    case kStateFadingOut:
        ThinkOff();
        break;
    default:
        break;
    }
}

void zadCorvathRealTimeLight::StepFadeOut(float length, int32 curve)
{
    // This counts whole tics and leaves the start timer alone, unlike Advance. A length of 0 never
    // reaches the division and switches off on the first call.
    m_fProgress += 1.0f;
    if (m_fProgress < length) {
        ApplyFadeOut(m_fProgress / length, curve);
        // ApplyFade hides the light when the curve gives 0. Showing it again here keeps it
        // visible, though dark, until the fade's full length has passed.
        Show();
    } else {
        Hide();
        m_nState = kStateOff;
        // Progress goes back to 0 so that the next fade-in begins at its start.
        m_fProgress = 0.0f;
        m_fIntensity = 0.0f;
    }
}

void zadCorvathFixedLight::ThinkOff()
{
    StepFadeOut(m_fFadeOutTime, m_nFadeOutCurve);
}

void zadCorvathFixedLight::OnEnableWhileFadingOut()
{
    // Places the fade-in where it has the present brightness. At intensity 0.3 on curve 1 with a
    // fade-in of 50 tics, it goes on from tic 15.
    m_fProgress = FadeInPosition(m_nFadeInCurve) * m_fFadeInTime;
}

void zadCorvathFixedLight::OnDisable(int32 previousState)
{
    if (previousState == kStateFadingIn) {
        // The reverse case: intensity 0.3 on curve 1 with a fade-out of 20 tics goes on from tic
        // 14, leaving 6 tics to dark. From the on state, Disable has already set the progress to
        // 0.
        m_fProgress = FadeOutPosition(m_nFadeOutCurve) * m_fFadeOutTime;
    }
}

void zadCorvathPulsingLight::ThinkOn()
{
    // m_fProgress is the place within the whole cycle here, not within one fade as in the fixed
    // light.
    Advance();
    // A period of 0 (or one that is not a number) has no cycle: the light stays on.
    if (!(m_fPeriod > 0.0f)) {
        m_nState = kStateOn;
        SetFullColour();
        m_fIntensity = 1.0f;
        Show();
        return;
    }
    if (m_fProgress > m_fPeriod) {
        // The remainder is kept instead of starting at 0, so the rhythm does not drift: with a
        // period of 45, 45.6 becomes 0.6.
        m_fProgress = std::fmod(m_fProgress, m_fPeriod);
    }
    // With ends at 10, 30, 40 and 45, progress 5 is half way up, 20 is held, 35 gives (35 - 30) /
    // 10 = 0.5 of the way down, and 42 is the dark pause. A phase of length 0 is never entered, so
    // neither division meets a zero.
    if (m_fProgress < m_fFadeIn) {
        m_nState = kStateFadingIn;
        ApplyFadeIn(m_fProgress / m_fFadeIn, m_nCurve);
        Show();
    } else if (m_fProgress < m_fHoldEnd) {
        m_nState = kStateOn;
        SetFullColour();
        m_fIntensity = 1.0f;
        Show();
    } else if (m_fProgress < m_fFadeOutEnd) {
        m_nState = kStateFadingOut;
        ApplyFadeOut((m_fProgress - m_fHoldEnd) / m_fFadeOut, m_nCurve);
        Show();
    } else {
        Hide();
        // The light is off only for the pause. m_bStarted stays set, so ThinkOn keeps running and
        // the cycle begins again.
        m_nState = kStateOff;
    }
}

void zadCorvathPulsingLight::ThinkOff()
{
    // StepFadeOut counts from the start of the fade-out, so OnDisable has to turn the cycle's
    // progress into that count first.
    StepFadeOut(m_fFadeOut, m_nCurve);
}

void zadCorvathPulsingLight::OnEnableWhileFadingOut()
{
    // The fade-in opens the cycle, so its position needs no offset and the pulse goes on from
    // there.
    m_fProgress = FadeInPosition(m_nCurve) * m_fFadeIn;
}

void zadCorvathPulsingLight::OnDisable(int32 previousState)
{
    // Both cases turn a place in the cycle into tics of the fade-out. From the fade-in the place
    // is found by brightness; a light already in its fade-out only drops the part before it, so 35
    // with a hold end of 30 becomes 5.
    if (previousState == kStateFadingIn) {
        m_fProgress = FadeOutPosition(m_nCurve) * m_fFadeOut;
    } else if (previousState == kStateFadingOut) {
        m_fProgress -= m_fHoldEnd;
    }
}

void zadCorvathFlickeringLight::ThinkOn()
{
    // The seed is stepped on each call, even when the light is not yet allowed to switch.
    const float r = float(zadMath::Fold15(zadMath::StepSeed())) / 32768.0f;
    Advance();
    if (m_nState == kStateOn) {
        // The light stays on for its least time, and after that each tic may end it. The random
        // number must exceed the limit, so for numbers spread evenly from 0 to 1 an off chance of
        // 0.9 switches about one tic in ten.
        if (m_fProgress > m_fMinOnTime && r > m_fOffChance) {
            m_nState = kStateOff;
            m_fProgress = 0.0f;
            Hide();
        }
    } else if (m_fProgress > m_fMinOffTime && r > m_fOnChance) {
        // Any state but on counts as dark here, so a light just enabled, whose state is fading in,
        // also waits out its least off time before it shows.
        Show();
        m_nState = kStateOn;
        m_fProgress = 0.0f;
    }
}

void zadCorvathFlickeringLight::ThinkOff()
{
    // This kind has no fade: Disable leaves it fading out and the next tic ends that at once.
    Hide();
    m_nState = kStateOff;
}

void zadCorvathSpotLight::ThinkOn()
{
    // A still light keeps the direction its reader stored and needs no matrix.
    if (m_fAngularSpeed != 0.0f) {
        Advance();
        // The angle comes from the total progress and not from adding to the last angle, so
        // rounding does not build up step by step.
        m_fAngle = m_fAngularSpeed * m_fProgress;
        if (m_fAngle > kRTLTwoPi) {
            m_fAngle = std::fmod(m_fAngle, kRTLTwoPi);
        }
        zadMatrix rotation;
        rotation.Rotate(m_fAngle, m_rotationAxis);
        m_rotation = rotation;
        const zadVec3& b = m_baseDirection;
        // The base direction is multiplied as a row by the matrix, so each sum runs down a column.
        // Starting from the base direction each time keeps the turn exact to m_fAngle.
        zadVec3 d(b.x * rotation.m[0][0] + b.y * rotation.m[1][0] + b.z * rotation.m[2][0],
                  b.x * rotation.m[0][1] + b.y * rotation.m[1][1] + b.z * rotation.m[2][1],
                  b.x * rotation.m[0][2] + b.y * rotation.m[1][2] + b.z * rotation.m[2][2]);
        const float dd = d.Dot(d);
        // Rounding can change the length a little, so it is set back to 1. A zero direction has no
        // length to restore and stays zero.
        if (dd > 0.0f) {
            d = d * VertexLight_RSqrt(dd);
        }
        m_light.m_direction[0] = d.x;
        m_light.m_direction[1] = d.y;
        m_light.m_direction[2] = d.z;
    }
    // A spot light has no fades, so the first step after its start puts it fully on.
    m_nState = kStateOn;
    Show();
}

void zadCorvathSpotLight::ThinkOff()
{
    Hide();
    m_nState = kStateOff;
}

// Builds a rotation from the direction's yaw and pitch, using half of each angle as quaternions
// need. A direction straight up or down has no yaw, and 0 is taken for it. For a direction along x
// with zero pitch the half yaw is a quarter of pi, which gives (0, 0, 0.707, 0.707). The result is
// scaled to length 1 at the end.
zadQuat zadCorvathSpotLight::OrientationOfDirection(const zadVec3& d)
{
    const float y = (d.x == 0.0f && d.y == 0.0f) ? 0.0f : std::atan2(d.x, d.y) * 0.5f;
    const float p = -d.ToPitch() * 0.5f;
    float q[4] = {std::sin(p) * std::cos(y), -std::sin(p) * std::sin(y), std::cos(p) * std::sin(y),
                  std::cos(p) * std::cos(y)};
    const float n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (n > 0.0f) {
        for (float& c : q) {
            c /= n;
        }
    }
    return zadQuat::FromComponents(q[0], q[1], q[2], q[3]);
}

void zadCorvathSpotLight::Draw(zadCorvathLocalSubView& subView)
{
    if (m_pLighting == nullptr) {
        return;
    }
    zadVertexLight& light = *m_pLighting;
    const zadVec3 reach(m_fRadius, m_fRadius, m_fRadius);
    // This replaces the base Draw entirely. The type has to be set here because Tick hands out
    // each vertex light as one shining all round.
    light.m_type = zadVertexLight::kTypeSpot;
    light.m_position = m_origin;
    light.m_group = m_group;
    light.m_bounds = zadBBox(m_origin - reach, m_origin + reach);
    // The direction turns from tic to tic, so the orientation is worked out again from the present
    // one on each draw.
    light.m_orientation =
        OrientationOfDirection(zadVec3(m_light.m_direction[0], m_light.m_direction[1], m_light.m_direction[2]));
    light.m_radii = reach;
    std::memcpy(light.m_colour, m_light.m_rgba, 4);
    light.m_fCone = m_light.m_fConeCos;
    // Spot lights use this fixed falloff and do not follow the setting the other kinds read.
    light.m_fFalloff = 0.5f;
}

// ---- saved form -------------------------------------------------------------------------------------------

void zadCorvathRealTimeLight::Save(zadArchive& archive)
{
    // Load reads these fields back in exactly this order, so a change here needs the same change
    // there. The kind's own fields come last.
    zadCorvathObject::Save(archive);
    archive << m_nIndex << m_nType << m_fRadius;
    // The three floats go out as one block of 12 bytes, which Load reads back as a vector.
    archive.AddBlock(m_colour, 12);
    archive << m_fBaseValue << m_nStartMode << m_fStartDelay << int32(m_bStarted ? 1 : 0) << m_nState << m_fProgress
            << m_fTimer << m_fIntensity;
    archive.AddBlock(&m_light, int32(sizeof(m_light)));
    SaveKind(archive);
}

void zadCorvathRealTimeLight::Load(zadArchive& archive)
{
    zadCorvathObject::Load(archive);
    if (archive.HasFailed()) {
        return;
    }
    // The shared fields are read into locals and copied to the object only after the tests below,
    // so a refused record does not leave them half changed.
    int32 index = 0, type = 0, startMode = 0, started = 0, state = 0;
    float radius = 0.0f, baseValue = 0.0f, startDelay = 0.0f, progress = 0.0f, timer = 0.0f, intensity = 0.0f;
    zadVec3 colour;
    archive >> index >> type;
    archive.ReadFinite(radius, "zadCorvathRealTimeLight::Load: light %u: the radius", m_objectID)
        .ReadFinite(colour, "zadCorvathRealTimeLight::Load: light %u: the colour", m_objectID)
        .ReadFinite(baseValue, "zadCorvathRealTimeLight::Load: light %u: the base value", m_objectID);
    archive >> startMode;
    archive.ReadFinite(startDelay, "zadCorvathRealTimeLight::Load: light %u: the start delay", m_objectID);
    archive >> started >> state;
    archive.ReadFinite(progress, "zadCorvathRealTimeLight::Load: light %u: the progress", m_objectID)
        .ReadFinite(timer, "zadCorvathRealTimeLight::Load: light %u: the timer", m_objectID)
        .ReadFinite(intensity, "zadCorvathRealTimeLight::Load: light %u: the intensity", m_objectID);
    int32 lightSize = 0;
    const void* block = archive.NextBlock(&lightSize);
    // A block longer than the structure is accepted and only its first part is copied; a shorter
    // one would make the copy read past its end.
    if (archive.HasFailed() || block == nullptr || lightSize < int32(sizeof(zadRTLightBlock))) {
        archive.Refuse("zadCorvathRealTimeLight::Load: light %u: the save is damaged\n", m_objectID);
        return;
    }
    // The renderer's block is written whole: its cone and direction are tested as the finite read
    // tests the other floats.
    zadRTLightBlock light;
    std::memcpy(&light, block, sizeof(light));
    const float numbers[4] = {light.m_fConeCos, light.m_direction[0], light.m_direction[1], light.m_direction[2]};
    if (!archive.CheckFinite(numbers, 4, "zadCorvathRealTimeLight::Load: light %u: the cone or direction",
                             m_objectID)) {
        return;
    }
    // The object has already been made as some class, so the saved type must name that same class.
    // The range is tested first because RTLightClassOfType takes any other number for a spot
    // light.
    if (type < 0 || type >= LIGHT_NUMTYPES || &RTLightClassOfType(uint32(type)) != GetClass() || index < 0) {
        archive.Refuse("zadCorvathRealTimeLight::Load: light %u has type %d and index %d, which do not fit its "
                       "class\n",
                       m_objectID, type, index);
        return;
    }
    m_nIndex = index;
    m_nType = type;
    m_fRadius = radius;
    m_colour[0] = colour.x;
    m_colour[1] = colour.y;
    m_colour[2] = colour.z;
    m_fBaseValue = baseValue;
    m_nStartMode = startMode;
    m_fStartDelay = startDelay;
    // Only a stored 1 counts as started; any other number reads as not started.
    m_bStarted = started == 1;
    m_nState = state;
    m_fProgress = progress;
    m_fTimer = timer;
    m_fIntensity = intensity;
    m_light = light;
    // The kind's fields follow the shared ones in the archive, so this has to come after all of
    // them have been read.
    if (!LoadKind(archive) || archive.HasFailed()) {
        archive.Refuse("zadCorvathRealTimeLight::Load: light %u: the save is damaged\n", m_objectID);
    }
}

void zadCorvathFixedLight::SaveKind(zadArchive& archive)
{
    // The times are saved in tics, so LoadKind takes them as they are and must not convert them
    // again.
    archive << m_nFadeInCurve << m_nFadeOutCurve << m_fFadeInTime << m_fFadeOutTime;
}

bool zadCorvathFixedLight::LoadKind(zadArchive& archive)
{
    archive >> m_nFadeInCurve >> m_nFadeOutCurve;
    archive.ReadFinite(m_fFadeInTime, "zadCorvathFixedLight::Load: the fade-in time")
        .ReadFinite(m_fFadeOutTime, "zadCorvathFixedLight::Load: the fade-out time");
    return !archive.HasFailed();
}

void zadCorvathPulsingLight::SaveKind(zadArchive& archive)
{
    // The running sums are saved along with the four lengths, and loading takes them from the
    // archive instead of adding them up again.
    archive << m_nCurve << m_fFadeIn << m_fHold << m_fFadeOut << m_fPause << m_fHoldEnd << m_fFadeOutEnd << m_fPeriod;
}

bool zadCorvathPulsingLight::LoadKind(zadArchive& archive)
{
    archive >> m_nCurve;
    archive.ReadFinite(m_fFadeIn, "zadCorvathPulsingLight::Load: the fade-in")
        .ReadFinite(m_fHold, "zadCorvathPulsingLight::Load: the hold")
        .ReadFinite(m_fFadeOut, "zadCorvathPulsingLight::Load: the fade-out")
        .ReadFinite(m_fPause, "zadCorvathPulsingLight::Load: the pause")
        .ReadFinite(m_fHoldEnd, "zadCorvathPulsingLight::Load: the hold's end")
        .ReadFinite(m_fFadeOutEnd, "zadCorvathPulsingLight::Load: the fade-out's end")
        .ReadFinite(m_fPeriod, "zadCorvathPulsingLight::Load: the period");
    return !archive.HasFailed();
}

void zadCorvathFlickeringLight::SaveKind(zadArchive& archive)
{
    // Each least time is written twice and LoadKind reads it twice, so both copies belong to the
    // saved form. Dropping one would shift all that follows.
    archive << m_fOffChance << m_fOnChance << m_fMinOnTime << m_fMinOnTime << m_fMinOffTime << m_fMinOffTime;
}

bool zadCorvathFlickeringLight::LoadKind(zadArchive& archive)
{
    // Takes the first copy of each time; the second one is the value kept.
    float unused = 0.0f;
    archive.ReadFinite(m_fOffChance, "zadCorvathFlickeringLight::Load: the off chance")
        .ReadFinite(m_fOnChance, "zadCorvathFlickeringLight::Load: the on chance")
        .ReadFinite(unused, "zadCorvathFlickeringLight::Load: the least on time")
        .ReadFinite(m_fMinOnTime, "zadCorvathFlickeringLight::Load: the least on time")
        .ReadFinite(unused, "zadCorvathFlickeringLight::Load: the least off time")
        .ReadFinite(m_fMinOffTime, "zadCorvathFlickeringLight::Load: the least off time");
    return !archive.HasFailed();
}

void zadCorvathSpotLight::SaveKind(zadArchive& archive)
{
    // The axis is saved after it was scaled to length 1, and the speed in radians a tic, so
    // nothing is derived again on loading. The cone's cosine and the present direction travel in
    // the block of shared fields.
    archive << m_baseDirection << m_rotationAxis << m_fConeAngle << m_fRotationPeriod << m_fAngularSpeed << m_fAngle;
}

bool zadCorvathSpotLight::LoadKind(zadArchive& archive)
{
    archive.ReadFinite(m_baseDirection, "zadCorvathSpotLight::Load: the base direction")
        .ReadFinite(m_rotationAxis, "zadCorvathSpotLight::Load: the rotation axis")
        .ReadFinite(m_fConeAngle, "zadCorvathSpotLight::Load: the cone angle")
        .ReadFinite(m_fRotationPeriod, "zadCorvathSpotLight::Load: the rotation period")
        .ReadFinite(m_fAngularSpeed, "zadCorvathSpotLight::Load: the angular speed")
        .ReadFinite(m_fAngle, "zadCorvathSpotLight::Load: the angle");
    return !archive.HasFailed();
}
