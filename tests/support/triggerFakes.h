// Recording stand-ins for the trigger, level-message and mission-text tests: an application that
// logs warnings, prints, coloured prints (with their colour) and developer prints; a sound-effect
// service that logs every sound started by reference number; a trigger-message widget that logs
// its messages; and event handlers that log the events the trigger system runs. Install the
// services with ScopedTriggerFakes.
#pragma once

#include "support/recordingApp.h"

#include "core/cvar.h"
#include "game/hudWidgets/corvathHudWidgetTrigMsg.h"
#include "game/level/corvathTrigger.h"
#include "game/sfx/corvathSFX.h"

#include <cstdarg>
#include <string>
#include <vector>

namespace zadTest {

class TriggerApp : public RecordingApp {
public:
    TriggerApp() { m_warningPrefix = "warning: "; }
    void PrintColor(const uint8 rgba[4], const char* fmt, ...) override
    {
        char prefix[32];
        std::snprintf(prefix, sizeof(prefix), "[%u %u %u %u] ", rgba[0], rgba[1], rgba[2], rgba[3]);
        va_list args;
        va_start(args, fmt);
        LogText(fmt, args, prefix);
        va_end(args);
    }
    void DevPrint(const char* fmt, ...) override
    {
        if (!developer.GetBool()) {
            return;
        }
        va_list args;
        va_start(args, fmt);
        LogText(fmt, args, "dev: ");
        va_end(args);
        log += "|";
    }
};

class TriggerSFX : public zadCorvathSFX {
public:
    uint32 PlaySound(int32 refIndex, float volume, zadActor* source, const zadVec3* position, uint32 flags,
                     float pitch) override
    {
        sounds.push_back(refIndex);
        unplaced = unplaced && source == nullptr && position != nullptr && position->x == 0.0f && position->y == 0.0f &&
                   position->z == 0.0f && volume == 1.0f && pitch == -1.0f;
        return 1;
    }
    std::vector<int32> sounds;
    bool unplaced = true; // every sound came with no source, a zero position, volume 1, pitch -1
};

class RecordingTriggerMsg : public zadCorvathHudTriggerMsg {
public:
    explicit RecordingTriggerMsg(zadPlayer* player) : zadCorvathHudTriggerMsg(player) {}
    void SetMessage(const char* text) override { messages.push_back(text); }
    std::vector<std::string> messages;
};

// The events run, as "type:first parameter byte", in order.
inline std::vector<std::string>& RecordedEvents()
{
    static std::vector<std::string> sEvents;
    return sEvents;
}

template <uint32 Type>
void RecordEvent(const uint8* params)
{
    RecordedEvents().push_back(std::to_string(Type) + ":" + std::to_string(params[0]));
}

class ScopedTriggerFakes {
public:
    ScopedTriggerFakes() : m_savedApp(zadPlatform::cApp), m_savedSFX(zadGame::cSFX)
    {
        zadPlatform::cApp = &app;
        zadGame::cSFX = &sfx;
        RecordedEvents().clear();
        Install<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
                28, 29, 30>();
    }
    ~ScopedTriggerFakes()
    {
        for (uint32 t = 0; t < kNumTriggerEventTypes; ++t) {
            TriggerEvent_SetHandler(t, m_savedHandlers[t]);
        }
        zadGame::cSFX = m_savedSFX;
        zadPlatform::cApp = m_savedApp;
    }
    ScopedTriggerFakes(const ScopedTriggerFakes&) = delete;
    ScopedTriggerFakes& operator=(const ScopedTriggerFakes&) = delete;

    TriggerApp app;
    TriggerSFX sfx;

private:
    template <uint32... Types>
    void Install()
    {
        ((m_savedHandlers[Types] = TriggerEvent_SetHandler(Types, &RecordEvent<Types>)), ...);
    }

    zadPlatformApp* m_savedApp;
    zadCorvathSFX* m_savedSFX;
    zadTriggerEventHandler m_savedHandlers[kNumTriggerEventTypes] = {};
};

} // namespace zadTest
