/*
 * Counts down in tics to the next incoming beep and plays it through zadGame::cSFX. Reports made
 * between two tics only lower the nearest distance and raise a flag; OnTick then uses both and
 * clears them, so a threat has to report again before each tic to stay alive. The service is one
 * function-local object that hooks itself to the global events when it is built.
 */
#include "game/hudWidgets/corvathIncomingBeep.h"

#include "core/cvar.h"
#include "framework/delegate.h"
#include "game/sfx/corvathSFX.h"

#include <cmath>

ZAD_CVAR_DEFINE_RANGE(g_incomingBeepVolume, "g_incomingBeepVolume", "0.5", "Sets the incoming beep volume",
                      CVF_FLOAT | CVF_ARCHIVE, 0.0f, 1.0f);
ZAD_CVAR_DEFINE_RANGE(g_incomingBeepDelay, "g_incomingBeepDelay", "1.5", "Sets the delay span for incoming beeps",
                      CVF_FLOAT | CVF_ARCHIVE, 1.0f, 4.0f);

namespace {

zadCorvathIncomingBeep* IncomingBeepServicePointer()
{
    static zadCorvathIncomingBeepLocal service(true);
    return &service;
}

} // namespace

namespace zadGame {
// Built during static initialisation, so the global event table has to be usable that early.
zadCorvathIncomingBeep* cIncomingBeep = IncomingBeepServicePointer();
} // namespace zadGame

zadCorvathIncomingBeepLocal::zadCorvathIncomingBeepLocal(bool connectEvents)
{
    if (connectEvents) {
        zadDelegateTable* events = &zadDelegateTable::GetGlobal();
        m_pEvents[0] = new zadDelegateConnection(events, "OnTick", this, &zadCorvathIncomingBeepLocal::OnTick);
        m_pEvents[1] =
            new zadDelegateConnection(events, "OnStopSounds", this, &zadCorvathIncomingBeepLocal::OnStopSounds);
    }
}

zadCorvathIncomingBeepLocal::~zadCorvathIncomingBeepLocal()
{
    for (zadDelegateConnection*& connection : m_pEvents) {
        delete connection;
        connection = nullptr;
    }
}

// Returns the nearest distance from before this call, so the first report of a tic gets kNoReport.
float zadCorvathIncomingBeepLocal::ReportIncoming(float distance)
{
    const float nearest = m_fNearest;
    // A negative or non-finite distance would make the countdown NaN and silence the beep.
    if (!std::isfinite(distance) || distance < 0.0f) {
        return nearest;
    }
    if (distance < m_fNearest) {
        m_fNearest = distance;
        m_bIncoming = true;
    }
    return nearest;
}

void zadCorvathIncomingBeepLocal::OnTick()
{
    if (!m_bIncoming) {
        // A tic without reports zeroes the countdown, so the next threat reaches -1 on its first
        // tic and beeps.
        m_fNearest = kNoReport;
        m_fCountdown = 0.0f;
    } else {
        m_fCountdown -= 1.0f;
        if (m_fCountdown <= 0.0f) {
            const zadVec3 zero(0.0f, 0.0f, 0.0f);
            zadGame::cSFX->PlaySound(kBeepSound, g_incomingBeepVolume.GetFloat(), nullptr, &zero, SFX_DISTANCE_ONLY,
                                     -1.0f);
            // Added rather than assigned, so the part of a tic overshot shortens the next gap.
            // Distance 512 at exponent 1.5 gives 4^1.5 = 8 tics.
            m_fCountdown += std::pow(m_fNearest * 0.00390625f * 2.0f, g_incomingBeepDelay.GetFloat());
        }
        m_fNearest = kNoReport;
    }
    m_bIncoming = false;
}

void zadCorvathIncomingBeepLocal::OnStopSounds()
{
    m_bIncoming = false;
    m_fCountdown = 0.0f;
}
