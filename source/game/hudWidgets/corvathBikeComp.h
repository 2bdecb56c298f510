// The bike computer: the recorded cockpit voice that tells a local player about events in short
// fixed lines ("IN" incoming missile, "SC" shield critical, "DY" self-destroyed, a weapon's own
// line when it is selected ...). Each line is the WAVE file "sounds/bikecomp/<voice>_<code>.wav"
// (or its variants <code>01 ... <code>99 when the plain file is missing), in the language folder
// of snd_voicelanguage when the voice (g_bikecompname, looked up in the bike-computer voice
// definitions) has that language.
//
// At most one line per local player (0-7) is tracked. The code started last, for any local
// player, is not started again until some tracked line has ended. A line can carry a pilot reply
// (pilot lines 0-8, zadCorvathBikerVoice) that the player's own pilot says 20 tics after the
// line has ended. Nothing is said while a splash (attract) demo plays.
//
// zadGame::cBikeComp is the service: zadCorvathBikeCompLocal, connected to "OnSoundUpdate" and
// "OnStopSounds" of the global event table. Game thread only.
#pragma once

#include "framework/kstring.h"
#include "framework/types.h"

class zadCorvathBikeComp {
public:
    constexpr zadCorvathBikeComp() = default;
    virtual ~zadCorvathBikeComp() = default;
    zadCorvathBikeComp(const zadCorvathBikeComp&) = delete;
    zadCorvathBikeComp& operator=(const zadCorvathBikeComp&) = delete;

    // Starts the line for the local player; true when the audio device started it. The volume is
    // not tested here (callers ask IsEnabled first).
    virtual bool Speak(int32 localPlayer, const char* lineCode) { return false; }
    // Speak, then the pilot reply of sound number pilotSound (149-157 stand for pilot lines 0-8;
    // any other number: false, nothing played).
    virtual bool SpeakWithPilotReply(int32 localPlayer, const char* lineCode, int32 pilotSound) { return false; }
    // Speak, then pilot line pilotLine (a line outside 0-8 is never said).
    virtual bool SpeakThenPilotLine(int32 localPlayer, const char* lineCode, int32 pilotLine) { return false; }
    // Speaks a line of the chosen voice on a channel without a ship (the voice chooser's preview).
    virtual void Say(int32 channel, const char* lineCode) {}
    // g_bikeCompVolume; 0: the computer is off and its warnings show as text instead.
    virtual float GetVolume() { return 0.0f; }
    // Sets g_bikeCompVolume, clamped to 0-1.
    virtual void SetVolume(float volume) {}
    // The line code of sound number 98-148 (the sound-shader numbering), else null.
    virtual const char* GetLineCode(int32 soundNumber) { return nullptr; }
    virtual bool IsEnabled() { return GetVolume() > 0.0f; }
    // Whether a selected weapon is named (g_bikeCompWeaponSelect).
    virtual bool SpeaksWeaponNames() { return false; }
};

class zadDelegateConnection;

class zadCorvathBikeCompLocal : public zadCorvathBikeComp {
public:
    static constexpr int32 kMaxLocalPlayers = 8;
    static constexpr int32 kFirstLineSound = 98;
    static constexpr int32 kLastLineSound = 148;
    static constexpr int32 kFirstPilotSound = 149;
    static constexpr int32 kLastPilotSound = 157;
    static constexpr float kPilotReplyTics = 20.0f;

    struct LineRecord {
        int32 iSound = -1;       // the device's voice index of the tracked line; -1 none
        int32 iPendingLine = -1; // pilot line said after this one; -1 none
        float fDelay = 0.0f;     // tics left until the pending line; 0: not counting yet
    };

    // The game's service connects the events; other instances (tests) are driven by hand.
    explicit zadCorvathBikeCompLocal(bool connectEvents = false);
    ~zadCorvathBikeCompLocal() override;

    bool Speak(int32 localPlayer, const char* lineCode) override;
    bool SpeakWithPilotReply(int32 localPlayer, const char* lineCode, int32 pilotSound) override;
    bool SpeakThenPilotLine(int32 localPlayer, const char* lineCode, int32 pilotLine) override;
    void Say(int32 channel, const char* lineCode) override { Speak(channel, lineCode); }
    float GetVolume() override;
    void SetVolume(float volume) override;
    const char* GetLineCode(int32 soundNumber) override;
    bool IsEnabled() override;
    bool SpeaksWeaponNames() override;

    // The file of the line for the current voice and language: the plain file, else one of its
    // variants at random; empty when none exists or the voice name is not a plain name.
    zadStr ResolveLinePath(const char* lineCode);
    // "OnSoundUpdate": counts the pilot replies down and notices ended lines.
    void OnSoundUpdate();
    // "OnStopSounds": stops every tracked line and drops the pending replies.
    void OnStopSounds();
    // The pending pilot line said by the local player's pilot (when the player is active and has
    // a ship in play); the pending line is dropped in every case.
    void PlayPendingPilotLine(int32 localPlayer);

    const LineRecord& GetRecord(int32 localPlayer) const { return m_records[localPlayer]; }
    const zadStr& GetLastLineCode() const { return m_sLastCode; }

private:
    // False, with one warning per value, when g_bikecompname could leave the voice folder.
    bool VoiceNameIsPlain(const char* prefix);

    LineRecord m_records[kMaxLocalPlayers];
    zadStr m_sLastCode;
    zadStr m_sWarnedPrefix;
    zadDelegateConnection* m_pEvents[2] = {};
};

namespace zadGame {
extern zadCorvathBikeComp* cBikeComp;
} // namespace zadGame
