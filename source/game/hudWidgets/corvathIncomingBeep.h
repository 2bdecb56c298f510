// The incoming-missile beep: while a homing projectile is locked on to a local player's ship it
// beeps (sound-shader number 34), faster the nearer the closest such projectile. Homing
// projectiles report their distance once per tic (ReportIncoming); every "OnTick" the beep counts
// down and, when due, beeps and waits (nearest / 128)^g_incomingBeepDelay tics. When the reports
// stop, the next threat beeps at once.
//
// zadGame::cIncomingBeep is the service: zadCorvathIncomingBeepLocal, connected to "OnTick" and
// "OnStopSounds" of the global event table. Game thread only.
#pragma once

#include "framework/types.h"

struct zadCvar;
extern zadCvar g_incomingBeepVolume;
extern zadCvar g_incomingBeepDelay;

class zadCorvathIncomingBeep {
public:
    constexpr zadCorvathIncomingBeep() = default;
    virtual ~zadCorvathIncomingBeep() = default;
    zadCorvathIncomingBeep(const zadCorvathIncomingBeep&) = delete;
    zadCorvathIncomingBeep& operator=(const zadCorvathIncomingBeep&) = delete;

    // A homing projectile is distance units from the local ship it is locked on to; returns the
    // nearest distance of this tic as it was before. A negative or non-finite distance is ignored.
    virtual float ReportIncoming(float distance) { return 1e30f; }
};

class zadDelegateConnection;

class zadCorvathIncomingBeepLocal : public zadCorvathIncomingBeep {
public:
    static constexpr int32 kBeepSound = 34;
    static constexpr float kNoReport = 1e30f;

    // The game's service connects the events; other instances (tests) are driven by hand.
    explicit zadCorvathIncomingBeepLocal(bool connectEvents = false);
    ~zadCorvathIncomingBeepLocal() override;

    float ReportIncoming(float distance) override;
    // "OnTick": the countdown, the beep and the next gap.
    void OnTick();
    // "OnStopSounds": the next report beeps at once.
    void OnStopSounds();

    float GetNearest() const { return m_fNearest; }
    float GetCountdown() const { return m_fCountdown; }
    bool IsIncoming() const { return m_bIncoming; }

private:
    float m_fNearest = kNoReport;
    float m_fCountdown = 0.0f;
    bool m_bIncoming = false;
    zadDelegateConnection* m_pEvents[2] = {};
};

namespace zadGame {
extern zadCorvathIncomingBeep* cIncomingBeep;
} // namespace zadGame
