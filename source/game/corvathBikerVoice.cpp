/*
 * Chooses biker voice lines by prefix and line number and plays them, with each voice object
 * tracking one line at a time. Play and PlayPositional get a file from ResolveLinePath, start it
 * and keep the device's index in m_iSound, where a negative value means idle. While a line is
 * tracked, OnSoundUpdate moves it with its source and notices its end. Code that changes m_iSound
 * must call FollowTrackedLine afterwards, which connects or drops that callback to match.
 */
#include "game/corvathBikerVoice.h"

#include "audio/audio.h"
#include "core/archive.h"
#include "core/cvar.h"
#include "core/zpf.h"
#include "framework/delegate.h"
#include "game/defs/playerSkinDef.h"
#include "game/game.h"
#include "game/playerPuppet/puppet.h"
#include "game/sfx/corvathSFX.h"
#include "math/scalarMath.h"

#include <cstdio>
#include <cstring>

namespace {

// Indexed by line number, so the order here must match the line constants of the class.
constexpr const char* kBikerVoiceCodes[zadCorvathBikerVoice::kNumLines] = {"GP", "VP", "LP", "BW", "LE",
                                                                           "TN", "PN", "DT", "EX"};

void BikerVoiceLocalize(zadStr& path)
{
    if (std::strstr(path.c_str(), "localized/") == nullptr) {
        Snd_LocalizeVoicePath(path);
    }
}

// Without a pak file nothing exists, so ResolveLinePath comes back empty and no line starts.
bool BikerVoiceExists(const zadStr& path)
{
    return zad::cPakFile != nullptr && zad::cPakFile->FileExists(path.c_str());
}

// Starts an unpositioned line at the voice volume; the device's voice index or -1.
int32 BikerVoiceStart(const zadStr& path)
{
    if (zad::cAudio == nullptr) {
        return -1;
    }
    const zadVec3 origin(0.0f, 0.0f, 0.0f);
    return zad::cAudio->PlaySound(path, origin, g_voicevolume.GetFloat(), 0.0f, 100.0f, 0.0f, AUDIO_FULLVOLUME);
}

// The result is relative to the listener, so its length is the distance to the listener. The
// source's origin is copied first, which keeps the call from writing to the object.
zadVec3 BikerVoiceListenerPosition(const zadGameObject& source)
{
    zadVec3 out(0.0f, 0.0f, 0.0f);
    zadVec3 position = source.m_origin;
    zadGame::cSFX->GetListenerRelativePosition(out, position, false);
    return out;
}

} // namespace

zadCorvathBikerVoice::zadCorvathBikerVoice()
{
    zadDelegateTable* events = &zadDelegateTable::GetGlobal();
    // Slot 1 stays connected for the object's whole life; slot 0 is filled only while a line is
    // tracked.
    m_pEvents[1] = new zadDelegateConnection(events, "OnStopSounds", this, &zadCorvathBikerVoice::Stop);
}

// Compares the index with slot 0 and acts only when they disagree, so repeated calls do no harm.
void zadCorvathBikerVoice::FollowTrackedLine()
{
    if (m_iSound >= 0 && m_pEvents[0] == nullptr) {
        m_pEvents[0] = new zadDelegateConnection(&zadDelegateTable::GetGlobal(), "OnSoundUpdate", this,
                                                 &zadCorvathBikerVoice::OnSoundUpdate);
    } else if (m_iSound < 0 && m_pEvents[0] != nullptr) {
        // A raise standing on this callback goes on to the next one (the table keeps its link).
        delete m_pEvents[0];
        m_pEvents[0] = nullptr;
    }
}

zadCorvathBikerVoice::~zadCorvathBikerVoice()
{
    // A line still playing plays out, no longer followed.
    for (zadDelegateConnection*& connection : m_pEvents) {
        delete connection;
        connection = nullptr;
    }
    m_source.Release();
}

const char* zadCorvathBikerVoice::GetLineCode(int32 line)
{
    return line >= 0 && line < kNumLines ? kBikerVoiceCodes[line] : nullptr;
}

zadStr zadCorvathBikerVoice::ResolveLinePath(const char* voicePrefix, int32 line)
{
    const char* code = GetLineCode(line);
    if (voicePrefix == nullptr || code == nullptr) {
        return zadStr();
    }
    const char* prefix = voicePrefix;
    // ICompare gives 0 for a match, hence the negation.
    if (!zadStr::ICompare(prefix, "bel") && snd_voicelanguage.GetInt() != 0) {
        prefix = "fly";
    }
    char buffer[256];
    std::snprintf(buffer, sizeof(buffer), "sounds/biker/%s_%s.wav", prefix, code);
    zadStr path(buffer);
    BikerVoiceLocalize(path);
    if (BikerVoiceExists(path)) {
        return path;
    }
    zadStr variants[99];
    uint32 count = 0;
    for (int32 n = 1; n <= 99; ++n) {
        std::snprintf(buffer, sizeof(buffer), "sounds/biker/%s_%s%02d.wav", prefix, code, n);
        zadStr variant(buffer);
        BikerVoiceLocalize(variant);
        if (!BikerVoiceExists(variant)) {
            // Variants must be numbered from 01 without gaps: with 01, 02 and 04 present, only the
            // first two can be picked.
            break;
        }
        variants[count++] = variant;
    }
    return count != 0 ? variants[zadMath::Rand32Max(count)] : zadStr();
}

void zadCorvathBikerVoice::Play(const char* voicePrefix, int32 line)
{
    // A tracked line blocks new ones; only the death line may cut in.
    if (m_iSound >= 0 && line != kLineDeath) {
        return;
    }
    const zadStr path = ResolveLinePath(voicePrefix, line);
    if (path.Length() == 0) {
        return;
    }
    const int32 previous = m_iSound;
    m_iSound = BikerVoiceStart(path);
    if (m_iSound >= 0) {
        // The old line is cut only once the new one has started.
        if (previous >= 0) {
            zad::cAudio->StopSound(previous);
        }
        // This line has no position, so OnSoundUpdate must find no source to follow.
        m_source.Release();
    }
    FollowTrackedLine();
}

void zadCorvathBikerVoice::PlayPositional(zadGameObject* source, const char* voicePrefix, int32 line)
{
    if ((m_iSound >= 0 && line != kLineDeath) || source == nullptr || zad::cAudio == nullptr) {
        return;
    }
    const zadStr path = ResolveLinePath(voicePrefix, line);
    if (path.Length() == 0) {
        return;
    }
    const zadVec3 position = BikerVoiceListenerPosition(*source);
    // Compares squares to spare the root; a source exactly at the limit is already too far.
    // Returning here leaves a line in progress untouched, even for the death line.
    if (position.x * position.x + position.y * position.y + position.z * position.z >= kMaxDistanceSquared) {
        return;
    }
    const int32 previous = m_iSound;
    m_iSound = zad::cAudio->PlaySound(path, position, g_voicevolume.GetFloat(), 0.4f, kMaxDistance, 280.0f, 0);
    if (m_iSound >= 0) {
        if (previous >= 0) {
            zad::cAudio->StopSound(previous);
        }
        // Kept so that OnSoundUpdate can move the sound along with the object.
        m_source.Assign(source);
    }
    FollowTrackedLine();
}

void zadCorvathBikerVoice::PlayForPuppet(zadPuppet* ship, int32 line)
{
    if (ship == nullptr || ship->m_pSkin == nullptr) {
        return;
    }
    const char* prefix = ship->m_pSkin->voicePrefix.c_str();
    // The local player's own line plays at full presence without a position; a ship without an
    // owner counts as someone else's.
    if (ship->m_pOwner != nullptr && GameInstance().IsLocalPlayer(ship->m_pOwner)) {
        Play(prefix, line);
    } else {
        PlayPositional(ship, prefix, line);
    }
}

void zadCorvathBikerVoice::Stop()
{
    if (m_iSound < 0) {
        return;
    }
    if (zad::cAudio != nullptr) {
        zad::cAudio->StopSound(m_iSound);
    }
    // Cleared even when there is no audio device, so the object is idle afterwards in either case.
    m_iSound = -1;
    m_source.Release();
    FollowTrackedLine();
}

bool zadCorvathBikerVoice::IsPlaying() const
{
    return zad::cAudio != nullptr && zad::cAudio->IsPlaying(m_iSound);
}

void zadCorvathBikerVoice::OnSoundUpdate()
{
    if (m_iSound < 0) {
        return;
    }
    if (zad::cAudio != nullptr && zad::cAudio->IsPlaying(m_iSound)) {
        zadGameObject* source = m_source.Get();
        // A line without a source has nothing to move and simply plays on.
        if (source == nullptr) {
            return;
        }
        if (source->IsRemoved()) {
            Stop();
            return;
        }
        zad::cAudio->SetPosition(m_iSound, BikerVoiceListenerPosition(*source));
        return;
    }
    // The device has finished the line; clearing the index lets the next Play through.
    m_iSound = -1;
    m_source.Release();
    FollowTrackedLine();
}

// Writes the index and then the source's object id, with 0 for no source or a removed one.
// LoadState reads the same two values in this order.
void zadCorvathBikerVoice::SaveState(zadArchive& out) const
{
    zadArchive block;
    block.Create();
    const zadGameObject* source = m_source.Get();
    block << m_iSound << int32(source != nullptr && !source->IsRemoved() ? source->GetObjectID() : 0u);
    out << block;
}

bool zadCorvathBikerVoice::LoadState(zadArchive& in)
{
    zadArchive block;
    in.ReadAttached(block);
    int32 sound = -1;
    int32 sourceId = 0;
    block >> sound >> sourceId;
    // The values are read only to step past the block and check it; a failed read returns before
    // the current line is touched.
    if (in.HasFailed() || block.HasFailed()) {
        return false;
    }
    // The saved index and object belong to the run that wrote the save: the voice starts idle.
    m_iSound = -1;
    m_source.Release();
    FollowTrackedLine();
    return true;
}

// Starts a line that no voice object tracks: it neither waits for nor blocks other lines, and its
// index is dropped, so Stop cannot reach it.
void PlayBikerVoiceLine(const char* voicePrefix, int32 line)
{
    const zadStr path = zadCorvathBikerVoice::ResolveLinePath(voicePrefix, line);
    if (path.Length() != 0) {
        BikerVoiceStart(path);
    }
}
