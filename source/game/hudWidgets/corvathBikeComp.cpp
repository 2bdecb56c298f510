/*
 * Turns a short line code into a sound file of the voice named by g_bikecompname, plays it for one
 * local player, and can let that player's pilot answer once the line has ended. Speak does the
 * playing and fills the player's record; the two pilot variants call it first and then queue a
 * line in the same record. OnSoundUpdate has to run regularly, because it notices that a line has
 * ended, frees its code for repetition and counts down to the reply. OnStopSounds drops all of
 * this state at once. One service object, reached through zadGame::cBikeComp, holds the records
 * and the last code spoken.
 */
#include "game/hudWidgets/corvathBikeComp.h"

#include "audio/audio.h"
#include "core/cvar.h"
#include "core/zpf.h"
#include "framework/assert.h"
#include "framework/delegate.h"
#include "game/corvathBikerVoice.h"
#include "game/corvathDemo.h"
#include "game/defs/bikeComputerDef.h"
#include "game/defs/playerSkinDef.h"
#include "game/game.h"
#include "game/player/player.h"
#include "game/playerPuppet/puppet.h"
#include "math/scalarMath.h"
#include "platform/platformApp.h"

#include <cstdio>
#include <cstring>

ZAD_CVAR_DEFINE(g_bikecompname, "g_bikecompname", "BRE", "Name of bike computer to use", CVF_STRING | CVF_ARCHIVE);
ZAD_CVAR_DEFINE_RANGE(g_bikeCompVolume, "g_bikeCompVolume", "1", "Bike computer voice volume", CVF_FLOAT | CVF_ARCHIVE,
                      0.0f, 1.0f);
ZAD_CVAR_DEFINE(g_bikeCompWeaponSelect, "g_bikeCompWeaponSelect", "0",
                "Bike computer will says name of weapon being selected", CVF_BOOL | CVF_ARCHIVE);

namespace {

// Sound numbers 98-148, in order.
constexpr const char* kBikeCompLineCodes[] = {
    "AM", "AP", "BL", "BN", "CA", "CD", "CS", "DY", "EA", "EX", "FL", "GK", "GL", "GM", "GP", "HC", "IN",
    "IR", "MA", "MK", "MR", "MU", "NK", "NL", "NP", "NT", "OP", "PG", "PK", "PL", "PM", "PO", "PP", "PR",
    "PS", "PY", "QM", "RR", "SA", "SC", "SG", "SH", "SI", "SL", "SM", "SP", "SO", "ST", "TI", "TR", "TX"};
// The position in the table is the sound number less kFirstLineSound, so the order matters as much
// as the count checked here. SP stands before SO; sorting the table would shift both to the wrong
// numbers.
static_assert(sizeof(kBikeCompLineCodes) / sizeof(kBikeCompLineCodes[0]) ==
                  zadCorvathBikeCompLocal::kLastLineSound - zadCorvathBikeCompLocal::kFirstLineSound + 1,
              "one code per line sound");

// Accepts ASCII letters, digits and '_' by explicit ranges, so the result does not depend on the
// locale. Slashes, dots and spaces fail, which keeps the name a single part of a file name. Null
// and empty names fail too.
bool BikeCompIsPlainName(const char* text)
{
    if (text == nullptr || *text == '\0') {
        return false;
    }
    for (const char* c = text; *c != '\0'; ++c) {
        const bool letter = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z');
        const bool digit = *c >= '0' && *c <= '9';
        if (!letter && !digit && *c != '_') {
            return false;
        }
    }
    return true;
}

bool BikeCompFileExists(const zadStr& path)
{
    // Without a pak file system no file exists, so ResolveLinePath returns an empty path and Speak
    // refuses the line.
    return zad::cPakFile != nullptr && zad::cPakFile->FileExists(path.c_str());
}

void BikeCompLocalize(zadStr& path, bool localize)
{
    // A path that already contains "localized/" is left alone, so it is not localized twice.
    if (localize && std::strstr(path.c_str(), "localized/") == nullptr) {
        Snd_LocalizeVoicePath(path);
    }
}

zadCorvathBikeComp* BikeCompServicePointer()
{
    // The function-local static is built on the first call, which is the initializer of cBikeComp
    // below, so the pointer never refers to an object that is not yet constructed.
    static zadCorvathBikeCompLocal service(true);
    return &service;
}

} // namespace

namespace zadGame {
zadCorvathBikeComp* cBikeComp = BikeCompServicePointer();
} // namespace zadGame

zadCorvathBikeCompLocal::zadCorvathBikeCompLocal(bool connectEvents)
{
    if (connectEvents) {
        zadDelegateTable* events = &zadDelegateTable::GetGlobal();
        // The connections are given this object as their receiver and belong to it; the destructor
        // deletes them so that they do not outlive it.
        m_pEvents[0] =
            new zadDelegateConnection(events, "OnSoundUpdate", this, &zadCorvathBikeCompLocal::OnSoundUpdate);
        m_pEvents[1] = new zadDelegateConnection(events, "OnStopSounds", this, &zadCorvathBikeCompLocal::OnStopSounds);
    }
}

zadCorvathBikeCompLocal::~zadCorvathBikeCompLocal()
{
    for (zadDelegateConnection*& connection : m_pEvents) {
        delete connection;
        connection = nullptr;
    }
}

bool zadCorvathBikeCompLocal::VoiceNameIsPlain(const char* prefix)
{
    if (BikeCompIsPlainName(prefix)) {
        return true;
    }
    // The name goes into a file path: one warning per refused value.
    const char* shown = prefix != nullptr ? prefix : "";
    // Remembers the last refused name, since this check runs for every line to be spoken and would
    // otherwise repeat the warning each time. A different refused name warns again.
    if (m_sWarnedPrefix.Differs(shown)) {
        m_sWarnedPrefix = shown;
        zadPlatform::cApp->Warning("zadCorvathBikeComp: g_bikecompname '%s' is not a voice name (letters, digits "
                                   "and '_' only); the bike computer stays silent\n",
                                   shown);
    }
    return false;
}

// Builds the path anew for each line, so a changed voice name or language applies from the next
// callout. An empty result means that there is nothing to play.
zadStr zadCorvathBikeCompLocal::ResolveLinePath(const char* lineCode)
{
    const char* prefix = g_bikecompname.GetString();
    if (!VoiceNameIsPlain(prefix) || lineCode == nullptr) {
        return zadStr();
    }
    const zadBikeComputerVoiceInfo* voice = zadBikeComputerDefinition::FindByPrefix(prefix);
    int32 language = snd_voicelanguage.GetInt();
    // A language number outside 0 to 2 falls back to 0 before the voice is asked whether it has
    // that language.
    if (language < 0 || language > 2) {
        language = 0;
    }
    // A voice without a definition can still speak: its files are then looked up at the plain
    // path, without localization.
    const bool localize = voice != nullptr && voice->HasLanguage(language);
    char buffer[256];
    std::snprintf(buffer, sizeof(buffer), "sounds/bikecomp/%s_%s.wav", prefix, lineCode);
    zadStr path(buffer);
    BikeCompLocalize(path, localize);
    // The unnumbered file wins over numbered variants. For BRE and IN that is
    // sounds/bikecomp/BRE_IN.wav, and only if it is absent are BRE_IN01.wav, BRE_IN02.wav and so
    // on tried.
    if (BikeCompFileExists(path)) {
        return path;
    }
    zadStr variants[99];
    uint32 count = 0;
    for (int32 n = 1; n <= 99; ++n) {
        std::snprintf(buffer, sizeof(buffer), "sounds/bikecomp/%s_%s%02d.wav", prefix, lineCode, n);
        zadStr variant(buffer);
        BikeCompLocalize(variant, localize);
        if (!BikeCompFileExists(variant)) {
            // Variants must be numbered without gaps: with 01, 02 and 04 present the search ends
            // at 03, and the choice is between the first two.
            break;
        }
        variants[count++] = variant;
    }
    return count != 0 ? variants[zadMath::Rand32Max(count)] : zadStr();
}

// Returns true only if the line has started. Each refusal before the sound is requested leaves the
// player's record as it was, including a reply still waiting there.
bool zadCorvathBikeCompLocal::Speak(int32 localPlayer, const char* lineCode)
{
    ZAD_ASSERT_MSG(lineCode != nullptr, "szPrefix != nullptr");
    if (lineCode == nullptr) {
        return false;
    }
    if (zadGame::cDemo != nullptr && zadGame::cDemo->GetPlayingSplash() != nullptr) {
        return false;
    }
    if (localPlayer < 0 || localPlayer >= kMaxLocalPlayers) {
        return false;
    }
    // The code stays remembered until OnSoundUpdate sees a tracked line end or OnStopSounds clears
    // it, so an event that fires repeatedly does not restart its own callout.
    if (!m_sLastCode.Differs(lineCode)) {
        return false;
    }
    LineRecord& record = m_records[localPlayer];
    // Kept aside because the record takes the new sound number before the old sound is stopped.
    const int32 previous = record.iSound;
    const zadStr path = ResolveLinePath(lineCode);
    if (path.Length() == 0 || zad::cAudio == nullptr) {
        return false;
    }
    const zadVec3 origin(0.0f, 0.0f, 0.0f);
    const int32 sound =
        zad::cAudio->PlaySound(path, origin, g_bikeCompVolume.GetFloat(), 0.0f, 100.0f, 0.0f, AUDIO_FULLVOLUME);
    record.iSound = sound;
    if (sound < 0) {
        // A refused line does not become the last code: it would keep the same line refused
        // until another line ends, with none tracked to end.
        return false;
    }
    if (previous >= 0) {
        zad::cAudio->StopSound(previous);
    }
    // A new line cancels the reply queued behind the one it replaces. This is why the pilot
    // variants store their reply after Speak has returned.
    record.iPendingLine = -1;
    record.fDelay = 0.0f;
    m_sLastCode = lineCode;
    return true;
}

// The range is checked before speaking, so a bad pilot sound number also suppresses the callout.
// The record stores the number relative to kFirstPilotSound, the line index that
// PlayPendingPilotLine expects.
bool zadCorvathBikeCompLocal::SpeakWithPilotReply(int32 localPlayer, const char* lineCode, int32 pilotSound)
{
    if (pilotSound < kFirstPilotSound || pilotSound > kLastPilotSound) {
        return false;
    }
    if (!Speak(localPlayer, lineCode)) {
        return false;
    }
    m_records[localPlayer].iPendingLine = pilotSound - kFirstPilotSound;
    return true;
}

// Takes the pilot line as an index already and does not check it here; PlayPendingPilotLine drops
// an index out of range when the reply falls due.
bool zadCorvathBikeCompLocal::SpeakThenPilotLine(int32 localPlayer, const char* lineCode, int32 pilotLine)
{
    if (!Speak(localPlayer, lineCode)) {
        return false;
    }
    m_records[localPlayer].iPendingLine = pilotLine;
    return true;
}

float zadCorvathBikeCompLocal::GetVolume()
{
    return g_bikeCompVolume.GetFloat();
}

void zadCorvathBikeCompLocal::SetVolume(float volume)
{
    g_bikeCompVolume.SetFloat(volume);
}

const char* zadCorvathBikeCompLocal::GetLineCode(int32 soundNumber)
{
    if (soundNumber < kFirstLineSound || soundNumber > kLastLineSound) {
        return nullptr;
    }
    // Sound 114 gives 114 - 98 = 16, the seventeenth entry, "IN".
    return kBikeCompLineCodes[soundNumber - kFirstLineSound];
}

bool zadCorvathBikeCompLocal::IsEnabled()
{
    return g_bikeCompVolume.GetFloat() > 0.0f;
}

bool zadCorvathBikeCompLocal::SpeaksWeaponNames()
{
    return g_bikeCompWeaponSelect.GetBool();
}

// A queued reply has two stages: with fDelay at 0 it waits for the callout to end, and with fDelay
// above 0 it counts down by one per call.
void zadCorvathBikeCompLocal::OnSoundUpdate()
{
    for (int32 i = 0; i < kMaxLocalPlayers; ++i) {
        LineRecord& record = m_records[i];
        // The countdown comes before the check for an ended line, so a delay set below is first
        // reduced on the next call.
        if (record.iPendingLine >= 0 && record.fDelay != 0.0f) {
            record.fDelay -= 1.0f;
            if (record.fDelay <= 0.0f) {
                PlayPendingPilotLine(i);
            }
        }
        // A missing audio system counts as an ended line; otherwise the record would wait forever.
        if (record.iSound >= 0 && (zad::cAudio == nullptr || !zad::cAudio->IsPlaying(record.iSound))) {
            record.iSound = -1;
            m_sLastCode.Clear();
            if (record.iPendingLine >= 0) {
                record.fDelay = kPilotReplyTics;
            }
        }
    }
}

void zadCorvathBikeCompLocal::OnStopSounds()
{
    for (LineRecord& record : m_records) {
        // The reply is dropped along with the callout, or it would be spoken after all sounds were
        // stopped.
        record.iPendingLine = -1;
        record.fDelay = 0.0f;
        if (record.iSound >= 0) {
            if (zad::cAudio != nullptr) {
                zad::cAudio->StopSound(record.iSound);
            }
            record.iSound = -1;
        }
    }
    m_sLastCode.Clear();
}

void zadCorvathBikeCompLocal::PlayPendingPilotLine(int32 localPlayer)
{
    LineRecord& record = m_records[localPlayer];
    const int32 line = record.iPendingLine;
    // Cleared before any test, so a reply that cannot be played is dropped rather than tried again
    // on later updates.
    record.iPendingLine = -1;
    record.fDelay = 0.0f;
    zadGameInstance& game = GameInstance();
    if (line < 0 || line >= zadCorvathBikerVoice::kNumLines || !game.IsLocalPlayerActive(localPlayer)) {
        return;
    }
    zadPlayer* player = game.GetLocalPlayer(localPlayer);
    zadPuppet* ship = player != nullptr ? player->GetPuppet() : nullptr;
    // The pilot's voice comes from the ship's skin, so a player whose ship is gone by now gives no
    // reply.
    if (ship != nullptr && !ship->IsRemoved() && ship->m_pSkin != nullptr) {
        player->m_voice.Play(ship->m_pSkin->voicePrefix.c_str(), line);
    }
}
