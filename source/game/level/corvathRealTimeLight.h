// Real-time lights: level actors that light the geometry and the vertex-lit models around them
// through a vertex-light record (vertexLight.h) that they hold while they shine. The RTL file
// places them; four kinds differ in how their brightness changes:
//   fixed      fades on and off when switched (LIGHTENABLE / LIGHTDISABLE);
//   pulsing    repeats fade-in, hold, fade-out and pause;
//   flickering switches on and off at random (one draw of the game-wide generator per tic);
//   spot       shines in a cone that can turn about an axis.
//
// RTL file (little-endian): "TYMO", int32 version 2, uint16 count, then per light a uint16 type
// (0 fixed, 1 pulsing, 2 flickering, 3 spot), the base record (uint16 group, 3 float position,
// float radius, 3 float colour 0-1, uint16 start mode, float start delay) and the kind's record.
// Times are seconds (x 50.704227 gives tics); positions and directions are in level-file axes.
// The file is outside input: a type of 4 or more, a group the level does not have, a number that
// is not a level number or a file that ends early refuses the whole file with a warning that
// names it, and the level has no lights.
//
// Game thread only.
#pragma once

#include "framework/types.h"
#include "game/corvathObject.h"
#include "math/vector.h"

class zadLevelReader;

// The part of a light that a save copies as one 24-byte block.
struct zadRTLightBlock {
    int32 m_nKind = 0;                // 1 for spot lights
    uint8 m_rgba[4] = {0, 0, 0, 255}; // the colour given to the renderer
    float m_fConeCos = 0.0f;          // spot lights: cosine of half the cone
    float m_direction[3] = {0, 0, 0}; // spot lights: the current direction
};
static_assert(sizeof(zadRTLightBlock) == 24, "the light block is 24 bytes");

class zadCorvathRealTimeLight : public zadCorvathObject {
    ZAD_DECLARE_CLASS(zadCorvathRealTimeLight)
public:
    static constexpr int32 LIGHT_NUMTYPES = 4;
    enum State { kStateOff = 0, kStateFadingIn = 1, kStateOn = 2, kStateFadingOut = 3 };

    void Save(zadArchive& archive) override;
    void Load(zadArchive& archive) override;
    void Tick() override;
    void InitTransientData() override;
    bool IsDrawable() override { return true; }
    void Draw(zadCorvathLocalSubView& subView) override;

    // Reads the base record (and the kind's record in the kinds); throws zadLevelFormatError.
    virtual void ReadFromStream(zadLevelReader& in);
    virtual void ThinkOn() {}
    virtual void ThinkOff() {}
    virtual void OnEnableWhileFadingOut() {}
    virtual void OnDisable(int32 previousState) {}

    void Enable();
    void Disable();
    // The colour for a fade position x (0-1) on the curve; shows the light when the value is
    // above 0, hides it otherwise.
    void ApplyFadeIn(float x, int32 curve);
    void ApplyFadeOut(float x, int32 curve);
    // The fade position that gives the current intensity (curves above 3 invert linearly; the
    // S-curve 3 inverts exactly, through asin(2i - 1)).
    float FadeInPosition(int32 curve) const;
    float FadeOutPosition(int32 curve) const;

    // The fade curves and their inverses, for x and i in [0, 1].
    static float FadeInValue(float x, int32 curve);
    static float FadeOutValue(float x, int32 curve);
    static float FadeInInverse(float i, int32 curve);
    static float FadeOutInverse(float i, int32 curve);

    int32 m_nIndex = 0;
    int32 m_nType = 0;
    float m_fRadius = 0.0f;
    float m_colour[3] = {0, 0, 0}; // 0-255
    float m_fBaseValue = 0.0f;     // HSV value of the full colour
    int32 m_nStartMode = 0;
    float m_fStartDelay = 0.0f; // file units (seconds)
    bool m_bStarted = false;
    int32 m_nState = kStateOff;
    float m_fProgress = 0.0f;
    float m_fTimer = 0.0f;
    float m_fIntensity = 0.0f;
    zadRTLightBlock m_light;

protected:
    // One tic further into the fade or cycle; a start delay that overshot adds its overshoot.
    void Advance();
    void SetFullColour();
    void Show() { m_actorFlags &= ~kFlagHidden; }
    void Hide() { m_actorFlags |= kFlagHidden; }
    // One tic of a fade-out of length tics along curve: shown while it lasts, then off with
    // nothing left of its progress or intensity.
    void StepFadeOut(float length, int32 curve);
    virtual void SaveKind(zadArchive& archive) {}
    virtual bool LoadKind(zadArchive& archive) { return true; }

private:
    void ApplyFade(float value);
};

class zadCorvathFixedLight : public zadCorvathRealTimeLight {
    ZAD_DECLARE_CLASS(zadCorvathFixedLight)
public:
    void ReadFromStream(zadLevelReader& in) override;
    void ThinkOn() override;
    void ThinkOff() override;
    void OnEnableWhileFadingOut() override;
    void OnDisable(int32 previousState) override;

    int32 m_nFadeInCurve = 0;
    int32 m_nFadeOutCurve = 0;
    float m_fFadeInTime = 0.0f; // tics
    float m_fFadeOutTime = 0.0f;

protected:
    void SaveKind(zadArchive& archive) override;
    bool LoadKind(zadArchive& archive) override;
};

class zadCorvathPulsingLight : public zadCorvathRealTimeLight {
    ZAD_DECLARE_CLASS(zadCorvathPulsingLight)
public:
    void ReadFromStream(zadLevelReader& in) override;
    void ThinkOn() override;
    void ThinkOff() override;
    void OnEnableWhileFadingOut() override;
    void OnDisable(int32 previousState) override;

    int32 m_nCurve = 0;
    float m_fFadeIn = 0.0f; // tics
    float m_fHold = 0.0f;
    float m_fFadeOut = 0.0f;
    float m_fPause = 0.0f;
    float m_fHoldEnd = 0.0f;
    float m_fFadeOutEnd = 0.0f;
    float m_fPeriod = 0.0f;

protected:
    void SaveKind(zadArchive& archive) override;
    bool LoadKind(zadArchive& archive) override;
};

class zadCorvathFlickeringLight : public zadCorvathRealTimeLight {
    ZAD_DECLARE_CLASS(zadCorvathFlickeringLight)
public:
    void ReadFromStream(zadLevelReader& in) override;
    void ThinkOn() override;
    void ThinkOff() override;

    float m_fOffChance = 0.0f;
    float m_fOnChance = 0.0f;
    float m_fMinOnTime = 0.0f; // tics
    float m_fMinOffTime = 0.0f;

protected:
    void SaveKind(zadArchive& archive) override;
    bool LoadKind(zadArchive& archive) override;
};

class zadCorvathSpotLight : public zadCorvathRealTimeLight {
    ZAD_DECLARE_CLASS(zadCorvathSpotLight)
public:
    void ReadFromStream(zadLevelReader& in) override;
    void ThinkOn() override;
    void ThinkOff() override;
    void Draw(zadCorvathLocalSubView& subView) override;

    // The orientation whose local +Y axis is the direction.
    static zadQuat OrientationOfDirection(const zadVec3& direction);

    zadVec3 m_baseDirection;
    zadVec3 m_rotationAxis;
    float m_fConeAngle = 0.0f;      // degrees
    float m_fRotationPeriod = 0.0f; // seconds
    float m_fAngularSpeed = 0.0f;   // radians per tic
    float m_fAngle = 0.0f;

protected:
    void SaveKind(zadArchive& archive) override;
    bool LoadKind(zadArchive& archive) override;
};

// The trigger events LIGHTENABLE (19) and LIGHTDISABLE (20): the uint16 light index of the
// parameter block, through zadCorvathLevel::EnableLight / DisableLight.
void Event_LightEnable(const uint8* params);
void Event_LightDisable(const uint8* params);
