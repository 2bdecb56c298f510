// The bike computer: the spoken callouts of a local player's cockpit, by two-letter voice names
// ("IN" incoming missile, "MK" multi-kill, "NK" no kills, "CA" camping). A code equal to the one
// it said last to that player is not said again; a local number of -1 (a ship that is not a
// local player's) is ignored. The voice itself comes with the HUD and cockpit feedback; the
// default says nothing.
#pragma once

#include "framework/types.h"

class zadCorvathBikeComp {
public:
    constexpr zadCorvathBikeComp() = default;
    virtual ~zadCorvathBikeComp() = default;
    zadCorvathBikeComp(const zadCorvathBikeComp&) = delete;
    zadCorvathBikeComp& operator=(const zadCorvathBikeComp&) = delete;

    // Whether the bike computer names newly selected weapons (g_bikeCompWeaponSelect once the
    // voice exists).
    virtual bool SaysWeaponNames() { return false; }
    virtual void Speak(int32 localnum, const char* code) {}
    // Speaks code through the voice's variant entry number cue (149-157 only).
    virtual void SpeakCue(int32 localnum, const char* code, int32 cue) {}
    // Speaks a line of the chosen voice on a channel, without a player (the voice chooser's
    // preview).
    virtual void Say(int32 channel, const char* line) {}
    // The voice name that speaks sound-shader reference sfx; null when none does.
    virtual const char* GetVoiceName(int32 sfx) { return nullptr; }
    // The voice's volume (g_bikeCompVolume once the voice exists); 0: the bike computer is off and
    // its warnings show as text instead.
    virtual float GetVolume() { return 0.0f; }
    bool IsEnabled() { return GetVolume() > 0.0f; }
};

namespace zadGame {
extern zadCorvathBikeComp* cBikeComp;
} // namespace zadGame
