// zadCorvathSFX: the game's sound-effect service. Game code starts, tests and stops sounds by
// sound-shader reference number or shader file name, optionally attached to an object (the
// sound's source).
//
// A start picks one shader among those sharing the reference number (by weight), decides which
// of its entries play (chance, distance, overlap and per-source limits) and puts each on one of
// at most 64 channels, stealing a lower-priority one when all are busy. A channel waits out its
// entry's delay, then plays on the audio device (zad::cAudio) in the frame of the nearest local
// player; every tic ("OnSoundUpdate") it follows its moving source and runs its volume and pitch
// envelopes. Sounds further than 1536 units from every local player are not started.
//
// zadGame::cSFX is the service; its events are connected when the game's service object is
// built ("OnGameStart" loads every shader under "sounds/shaders/", "OnSoundUpdate" updates the
// channels, "OnStopSounds" stops them). Everything runs on the game thread.
#pragma once

#include "framework/hashTable.h"
#include "framework/kstring.h"
#include "framework/selectionList.h"
#include "framework/sharedPtr.h"
#include "framework/stack.h"
#include "game/actor.h"
#include "game/gameObject.h"
#include "game/sfx/soundShader.h"
#include "math/vector.h"

// Play flags of the service.
enum zadSFXPlayFlags : uint32 {
    SFX_LOOPING = 1,
    SFX_POSITIONED = 2,    // never played relative to the listener
    SFX_FAR_ROLLOFF = 4,   // rolloff 3.0 instead of 0.8
    SFX_DISTANCE_ONLY = 8, // placed straight above the listener at its distance
};

// The failure result of PlaySound and PlaySoundByName.
constexpr uint32 kSFXNoSound = 0xFFFFFFFFu;

class zadCorvathSFX {
public:
    zadCorvathSFX() = default;
    virtual ~zadCorvathSFX() = default;
    zadCorvathSFX(const zadCorvathSFX&) = delete;
    zadCorvathSFX& operator=(const zadCorvathSFX&) = delete;

    // position in the frame of the nearest local player (also written back into position); the
    // zero vector without a local player.
    virtual zadVec3& GetListenerRelativePosition(zadVec3& out, zadVec3& position, bool distanceOnly)
    {
        out = zadVec3(0.0f, 0.0f, 0.0f);
        return out;
    }
    // The shader's reference number, loading it; -1 when it has none.
    virtual int32 GetShaderRefIndex(const char* fileName) { return -1; }
    // Plays a shader of the reference number. Returns the device's id of the last entry that went
    // onto a voice now, 0 when none did, kSFXNoSound when nothing can be started.
    virtual uint32 PlaySound(int32 refIndex, float volume, zadActor* source, const zadVec3* position, uint32 flags,
                             float pitch)
    {
        return kSFXNoSound;
    }
    virtual uint32 PlaySoundByName(const zadStr& fileName, float volume, zadActor* source, const zadVec3* position,
                                   uint32 flags, float pitch)
    {
        return kSFXNoSound;
    }
    virtual bool IsSoundPlaying(uint32 soundId) { return false; }
    virtual void StopSoundByID(uint32 soundId) {}
    // Stops the source's sounds of the reference number; every sound of the source for a number
    // out of range (-1).
    virtual void StopSound(zadActor* source, int32 refIndex) {}
    virtual void StopObjectSounds(zadActor* source) {}
    virtual void StopLoopingSounds(zadActor* source) {}
    virtual bool IsRefIndexLooping(int32 refIndex) { return false; }
    virtual bool IsShaderLooping(const zadStr& fileName) { return false; }
    virtual void StopAllSounds() {}
    virtual zadSoundShader* LoadShader(const zadStr& fileName) { return nullptr; }
};

// One entry being played, or waiting for its delay.
struct zadSoundChannel {
    const zadSoundShaderEntry* pEntry = nullptr;
    int32 startTime = 0; // engine milliseconds
    int32 voice = -1;
    uint32 soundId = 0;
    float volume = 1.0f;
    float pitch = 1.0f;
    float envelope = 1.0f; // current volume-envelope value
    bool bActive = false;
    zadGameObjectRefT<zadActor> source;
    zadVec3 relative = zadVec3(0.0f, 0.0f, 0.0f);
    zadVec3 offset = zadVec3(0.0f, 0.0f, 0.0f);
    bool bPositioned = false;
    bool bFarRolloff = false;
    bool bDistanceOnly = false;
    int32 pitchDelay = 0;
    int32 volumeDelay = 0;
    bool bLooping = false;
    float age = 0.0f; // seconds

    void Reset() { *this = zadSoundChannel(); }
};

class zadCorvathSFXLocal : public zadCorvathSFX {
public:
    static constexpr int32 kMaxChannels = 64;
    static constexpr float kMaxDistance = 1536.0f;
    static constexpr float kMaxDistanceSquared = 2359296.0f;
    static constexpr float kReferenceDistance = 192.0f;
    static constexpr float kTicMilliseconds = 16.666668f;
    static constexpr float kTicSeconds = 0.016666668f;
    static constexpr float kEnvelopeEnd = 0.002f;

    // The game's service connects the events; other instances (tests) are driven by hand.
    explicit zadCorvathSFXLocal(bool connectEvents = false);
    ~zadCorvathSFXLocal() override;

    zadVec3& GetListenerRelativePosition(zadVec3& out, zadVec3& position, bool distanceOnly) override;
    int32 GetShaderRefIndex(const char* fileName) override;
    uint32 PlaySound(int32 refIndex, float volume, zadActor* source, const zadVec3* position, uint32 flags,
                     float pitch) override;
    uint32 PlaySoundByName(const zadStr& fileName, float volume, zadActor* source, const zadVec3* position,
                           uint32 flags, float pitch) override;
    bool IsSoundPlaying(uint32 soundId) override;
    void StopSoundByID(uint32 soundId) override;
    void StopSound(zadActor* source, int32 refIndex) override;
    void StopObjectSounds(zadActor* source) override;
    void StopLoopingSounds(zadActor* source) override;
    bool IsRefIndexLooping(int32 refIndex) override;
    bool IsShaderLooping(const zadStr& fileName) override;
    void StopAllSounds() override;
    zadSoundShader* LoadShader(const zadStr& fileName) override;

    // "OnGameStart": loads every shader under "sounds/shaders/" and empties the channels.
    void LoadAllShaders();
    // "OnSoundUpdate": one tic of every active channel; a free top channel is popped.
    void UpdateChannels();
    // The shader files under "sounds/shaders/", loose ones first while `developer` is on.
    static void CollectShaderFiles(zadArray<zadStr>& out);

    uint32 GetChannelCount() const { return m_channels.CurrentLength(); }
    zadSoundChannel& GetChannel(uint32 index) { return m_channels[index]; }
    uint32 GetRefIndexCount() const { return m_selections.Length(); }
    // Forgets every shader and channel (tests).
    void Clear();

private:
    zadSoundChannel* FindChannel();
    zadSoundChannel* StealChannel(const zadSoundShaderEntry& entry, zadActor* source);
    void Start(zadSoundChannel& channel, zadActor* source, float volume, const zadVec3& position,
               const zadSoundShaderEntry& entry, uint32 flags, float pitch);
    void Update(zadSoundChannel& channel);
    void Stop(zadSoundChannel& channel);
    zadVec3 RelativeToListener(const zadVec3& position, bool distanceOnly);

    zadStack<zadSoundChannel> m_channels;
    zadHashTable<zadStr, zadSoundShader> m_shaders;
    zadArray<zadSharedPtr<zadSelectionList<zadStr>>> m_selections;
    int32 m_iLoadSequence = 0;
    zadDelegateConnection* m_pEvents[3] = {};
};

namespace zadGame {
// The game's sound-effect service.
extern zadCorvathSFX* cSFX;
} // namespace zadGame

// Builds the game's service, which connects its events; the game instance calls it at start-up.
void SFX_RegisterForGameStart();
