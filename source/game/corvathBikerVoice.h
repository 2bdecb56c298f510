// The pilots' voices: short recorded lines of one speaker (a player record, a ship or an enemy),
// "sounds/biker/<prefix>_<code>.wav" or its variants <code>01 ... <code>99 when the plain file is
// missing, always under the language folder of snd_voicelanguage. The prefix is the ship skin's
// voicePrefix or the enemy definition's; "bel" speaks the "fly" voice in the other languages.
//
// Lines by number (the bike computer's pilot sounds 149-157 are the same lines):
//   0 GP back at a restart point     3 BW bike computer reply       6 PN hit
//   1 VP destroyed an enemy          4 LE reply after "SC"          7 DT destroyed
//   2 LP no lives left               5 TN an enemy's remark         8 EX skin preview
//
// A voice keeps at most one line going and does not interrupt itself, except for line 7. A line
// of a local player's own pilot is heard without position (Play); a line of another ship or an
// enemy is placed in the listener's frame and follows its source every tic (PlayPositional), and
// is not started 2240 units or farther from the listener. A voice that dies lets its line play
// out unfollowed. PlayBikerVoiceLine plays one line without a voice object (menus, cheats).
//
// Each voice connects "OnStopSounds" (Stop) of the global event table for its lifetime, and
// "OnSoundUpdate" (the follow, the end of a line) only while it tracks a line: an idle voice, most
// of them at any time, costs the event nothing. Game thread only.
#pragma once

#include "framework/kstring.h"
#include "framework/types.h"
#include "game/gameObject.h"

class zadArchive;
class zadDelegateConnection;
class zadPuppet;

class zadCorvathBikerVoice {
public:
    static constexpr int32 kNumLines = 9;
    static constexpr int32 kLineDeath = 7;
    static constexpr float kMaxDistance = 2240.0f;
    static constexpr float kMaxDistanceSquared = 5017600.0f;

    zadCorvathBikerVoice();
    ~zadCorvathBikerVoice();
    zadCorvathBikerVoice(const zadCorvathBikerVoice&) = delete;
    zadCorvathBikerVoice& operator=(const zadCorvathBikerVoice&) = delete;

    // An unpositioned line (the local player's own pilot).
    void Play(const char* voicePrefix, int32 line);
    // A line placed at source and following it.
    void PlayPositional(zadGameObject* source, const char* voicePrefix, int32 line);
    // The line in the ship's skin voice: unpositioned for a local player's ship, else following it.
    void PlayForPuppet(zadPuppet* ship, int32 line);
    // Stops a tracked line and lets go of its source; nothing when no line is tracked.
    void Stop();
    bool IsPlaying() const;

    // The voice's block of its owner's save: [0] the voice index, [1] the followed object's id.
    void SaveState(zadArchive& out) const;
    // Reads that block; false, with the voice unchanged, when it is missing or short. A voice
    // index from a save names a voice of another run, so the voice comes back idle (-1), as does
    // its source.
    bool LoadState(zadArchive& in);

    // "OnSoundUpdate": the followed source's position, a removed source's stop, the end of a line.
    void OnSoundUpdate();

    // The file of the line for the prefix and the current language (a random variant when the
    // plain file is missing); empty when none exists or the line is outside 0-8.
    static zadStr ResolveLinePath(const char* voicePrefix, int32 line);
    // The two-letter code of line 0-8, else null.
    static const char* GetLineCode(int32 line);

    int32 GetSoundHandle() const { return m_iSound; }
    zadGameObject* GetFollowedSource() const { return m_source.Get(); }

private:
    // Connects "OnSoundUpdate" while a line is tracked (m_iSound >= 0) and disconnects it when none
    // is; safe within a raise of the event.
    void FollowTrackedLine();

    int32 m_iSound = -1;
    zadGameObjectRef m_source;
    zadDelegateConnection* m_pEvents[2] = {};
};

// Plays the line once, unpositioned, without tracking it.
void PlayBikerVoiceLine(const char* voicePrefix, int32 line);
