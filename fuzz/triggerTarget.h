// What the trigger, trigger-area and message targets add to the level targets: an application
// that also keeps coloured and developer prints to itself, and the sound-effect service's
// do-nothing defaults in place of a device. Nothing is written anywhere.
#pragma once

#include "core/archive.h"
#include "game/level/corvathTrigger.h"
#include "game/sfx/corvathSFX.h"
#include "levelTarget.h"

#include <cstdarg>

namespace fuzzTrigger {

class QuietApp : public fuzzSetup::QuietApp {
public:
    void PrintColor(const uint8[4], const char*, ...) override {}
    void DevPrint(const char*, ...) override {}
};

// The level holder holds a new, empty level; the quiet application and silent sounds are in place.
inline zadCorvathLevel& Begin()
{
    static QuietApp sQuiet;
    static zadCorvathSFX sSilent;
    fuzzLevel::Begin();
    zadPlatform::cApp = &sQuiet;
    zadGame::cSFX = &sSilent;
    return *zadCorvathGame::GetLevel().Get();
}

// Runs the chains of the first mods, a few tics of events and delays, and the saved form's round
// trip, which must succeed for a system that loaded or restored.
inline void Exercise(zadCorvathTriggerSystem& system)
{
    const uint64 mods = system.m_mods.Length() < 64 ? system.m_mods.Length() : 64;
    for (uint64 i = 0; i < mods; ++i) {
        system.RunMods(system.GetMod(uint32(i)));
    }
    for (int tic = 0; tic < 4; ++tic) {
        system.ApplyTimeLimit();
        system.ProcessEvents();
    }
    int32 total = 0, found = 0;
    system.CountSecrets(total, found);
    (void)system.ConsumeDecreaseTemperature();
    zadArchive archive;
    archive.Create();
    TriggerSystem_Write(archive, system);
    zadCorvathTriggerSystem restored;
    if (!TriggerSystem_Read(archive, restored, (1 << 16) | (5 << 8))) {
        __builtin_trap();
    }
}

} // namespace fuzzTrigger
