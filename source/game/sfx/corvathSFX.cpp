/*
 * Turns sound shader files into playing voices. Each file is parsed once into a cache and, when it
 * has a reference number, joins that number's weighted list. PlaySound draws a file from such a
 * list for PlaySoundByName, which tests each entry and gives those that pass a channel of their
 * own. After that "OnSoundUpdate" advances the active channels one tick at a time until Stop frees
 * them. Channels point into the cached shaders, so the cache must outlive them, and a number can
 * be played only after a file carrying it has been loaded, which "OnGameStart" does for the whole
 * folder.
 */
#include "game/sfx/corvathSFX.h"

#include "audio/audio.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/lexer.h"
#include "core/parser.h"
#include "core/zpf.h"
#include "game/actor.h"
#include "game/game.h"
#include "game/player/player.h"
#include "math/matrix.h"
#include "math/scalarMath.h"
#include "platform/platformApp.h"
#include "platform/timer.h"

#include <cmath>
#include <cstring>

namespace {

constexpr const char* kShaderFolder = "sounds/shaders/";

// A source is a player's ship when its class is, or derives from, the ship's class.
bool IsPlayerShip(const zadActor* source)
{
    return source != nullptr && source->GetClass()->IsA("zadPuppet");
}

// Whether the source is the ship of an active local player: its own sounds play relative to the
// listener, not placed in the world.
bool IsLocalShip(const zadActor* source)
{
    return zadGame::cLocal->IsLocalPuppet(zadObject::Cast<zadPuppet>(source));
}

int32 EngineMilliseconds()
{
    // Channel start times and the delay test in Update both read this clock, so the two can be
    // compared directly.
    return int32(zadPlatform::cTimer->GetMilliseconds());
}

zadVec3 Zero()
{
    return zadVec3(0.0f, 0.0f, 0.0f);
}

// One Newton step of the fast inverse square root, as the distance-only placement has it.
float SFXFastDistance(float squared)
{
    // The bit pattern gives a first guess at 1/sqrt(squared), one step refines it, and multiplying
    // by squared turns it into the distance: 100 * about 0.1 gives about 10. An input of 0 gives
    // 0, since nothing is divided. The copies through memcpy keep the reinterpretation well
    // defined.
    uint32 bits;
    std::memcpy(&bits, &squared, sizeof(bits));
    bits = 0x5F375A86u - (bits >> 1);
    float y;
    std::memcpy(&y, &bits, sizeof(y));
    y = y * (1.5f - 0.5f * squared * y * y);
    return squared * y;
}

zadCorvathSFXLocal& Service()
{
    // Built on the first call, whichever comes first: the initializer of cSFX or
    // SFX_RegisterForGameStart. That keeps it independent of the order in which static objects are
    // initialized.
    static zadCorvathSFXLocal service(true);
    return service;
}

const uint8 kSFXGreen[4] = {0, 255, 0, 255};

// Asking for a file's number loads the file if it was not cached yet, so the command can parse
// shaders and print their warnings. Files with a negative number are left out of the list.
void SFX_ListShaders_f()
{
    zadArray<zadStr> files;
    zadCorvathSFXLocal::CollectShaderFiles(files);
    for (uint32 i = 0; i < files.Length(); ++i) {
        const int32 type = zadGame::cSFX->GetShaderRefIndex(files[i].c_str());
        if (type >= 0) {
            zadPlatform::cApp->PrintColor(kSFXGreen, "%s : %i\n", files[i].c_str(), type);
        }
    }
}
ZAD_CMD_DEFINE(cmdListSfxShaders, "listsfxshaders", SFX_ListShaders_f);

zadCorvathSFX* ServicePointer()
{
    return &Service();
}

} // namespace

namespace zadGame {
// Set during static initialization, which also builds the service and connects its events.
zadCorvathSFX* cSFX = ServicePointer();
} // namespace zadGame

// Makes sure the service exists, and so listens for "OnGameStart", before that event is sent.
// Further calls find it already built and change nothing.
void SFX_RegisterForGameStart()
{
    Service();
}

// ---------------------------------------------------------------------------------------------

zadCorvathSFXLocal::zadCorvathSFXLocal(bool connectEvents) : m_channels(128), m_selections(64)
{
    // An instance made without the events loads and updates nothing by itself; its owner has to
    // call LoadAllShaders and UpdateChannels.
    if (connectEvents) {
        zadDelegateTable* events = &zadDelegateTable::GetGlobal();
        m_pEvents[0] = new zadDelegateConnection(events, "OnGameStart", this, &zadCorvathSFXLocal::LoadAllShaders);
        m_pEvents[1] = new zadDelegateConnection(events, "OnSoundUpdate", this, &zadCorvathSFXLocal::UpdateChannels);
        m_pEvents[2] = new zadDelegateConnection(events, "OnStopSounds", this, &zadCorvathSFXLocal::StopAllSounds);
    }
}

zadCorvathSFXLocal::~zadCorvathSFXLocal()
{
    // The connections were given this object as their target, so they must not outlive it.
    for (zadDelegateConnection*& connection : m_pEvents) {
        delete connection;
        connection = nullptr;
    }
}

void zadCorvathSFXLocal::Clear()
{
    // The channels go first because their pEntry points into the entries held by m_shaders. The
    // selection lists and the shader cache are emptied together: a shader joins its list only when
    // it is first loaded, so a cache kept without its lists would leave every number silent.
    for (uint32 i = 0; i < m_channels.CurrentLength(); ++i) {
        m_channels[i].Reset();
    }
    while (m_channels.CurrentLength() != 0) {
        m_channels.Pop();
    }
    m_selections.Clear();
    m_shaders.Clear();
    m_iLoadSequence = 0;
}

void zadCorvathSFXLocal::CollectShaderFiles(zadArray<zadStr>& out)
{
    zadArray<zadStr> names;
    zad::cPakFile->GetMatchingFiles(names, kShaderFolder, 1);
    for (uint32 i = 0; i < names.Length(); ++i) {
        // Names ending in a slash are folders, not shaders. The empty test comes first because
        // Length() - 1 would otherwise index before the start of the name.
        if (!names[i].IsEmpty() && names[i].At(names[i].Length() - 1) != '/') {
            out.Push(names[i]);
        }
    }
}

// Files already cached return at once from LoadShader, so a second game start does not add a
// shader to its selection list twice and skew the weights. The channel list then starts the game
// empty.
void zadCorvathSFXLocal::LoadAllShaders()
{
    zadArray<zadStr> files;
    CollectShaderFiles(files);
    for (uint32 i = 0; i < files.Length(); ++i) {
        LoadShader(files[i]);
    }
    for (uint32 i = 0; i < m_channels.CurrentLength(); ++i) {
        m_channels[i].Reset();
    }
    while (m_channels.CurrentLength() != 0) {
        m_channels.Pop();
    }
}

// Returns the cached shader or reads the file on its first use. The result is not null even for a
// file that cannot be opened: the node is added before the parse, stays in the cache with loaded
// false, and so the file is neither read nor warned about again until Clear.
zadSoundShader* zadCorvathSFXLocal::LoadShader(const zadStr& fileName)
{
    if (auto* node = m_shaders.Find(fileName)) {
        return &node->value;
    }
    auto* node = m_shaders.Add(fileName, zadSoundShader());
    zadSoundShader& shader = node->value;
    shader.name = fileName;
    shader.loaded = false;
    shader.loadSequence = ++m_iLoadSequence;

    zadScopedParser parser;
    zadStr diagnostics;
    zadLexer* lexer = parser->OpenPreprocessed(fileName.c_str(), nullptr, &diagnostics);
    if (lexer == nullptr) {
        // The parser's own message is preferred. A file that exists but gives no text has a
        // warning of its own, and a file that does not exist is passed over silently.
        if (!diagnostics.IsEmpty()) {
            zadPlatform::cApp->Warning("zadCorvathSFX::LoadShader: %s\n", diagnostics.c_str());
        } else if (zad::cPakFile->FileExists(fileName.c_str())) {
            zadPlatform::cApp->Warning("zadCorvathSFX::LoadShader: %s gives no text\n", fileName.c_str());
        }
        return &shader;
    }
    zadStr error;
    // A parse error only warns. Whatever was read before it stays in the shader, which still
    // counts as loaded and can still join a selection list.
    if (!SoundShader_Parse(lexer, shader, error)) {
        zadPlatform::cApp->Warning("zadCorvathSFX::LoadShader: %s\n", error.c_str());
    }
    parser->Close();
    shader.loaded = true;
    if (shader.type >= 0) {
        // The shader joins its reference number's selection list.
        while (m_selections.Length() <= uint32(shader.type)) {
            m_selections.Push(zadSharedPtr<zadSelectionList<zadStr>>());
        }
        zadSharedPtr<zadSelectionList<zadStr>>& slot = m_selections[uint32(shader.type)];
        if (!slot.IsValid()) {
            slot = zadSharedPtr<zadSelectionList<zadStr>>(new zadSelectionList<zadStr>());
        }
        slot->Add(shader.name, shader.weight);
    }
    return &shader;
}

int32 zadCorvathSFXLocal::GetShaderRefIndex(const char* fileName)
{
    const zadSoundShader* shader = LoadShader(zadStr(fileName));
    return shader != nullptr ? shader->type : -1;
}

bool zadCorvathSFXLocal::IsShaderLooping(const zadStr& fileName)
{
    // The first entry speaks for the whole shader; a looping flag on a later entry is not seen
    // here.
    const zadSoundShader* shader = LoadShader(fileName);
    return shader != nullptr && shader->entries.Length() != 0 && (shader->entries[0].flags & SSF_LOOPING) != 0;
}

bool zadCorvathSFXLocal::IsRefIndexLooping(int32 refIndex)
{
    // Numbers out of range and gaps between used numbers count as not looping. For a valid number
    // the first shader of its list decides, whatever PlaySound may draw later.
    if (refIndex < 0 || uint32(refIndex) >= m_selections.Length() || !m_selections[uint32(refIndex)].IsValid()) {
        return false;
    }
    const zadSelectionList<zadStr>& list = *m_selections[uint32(refIndex)];
    return list.Count() != 0 && IsShaderLooping(list.First());
}

// ---------------------------------------------------------------------------------------------
// Positions

zadVec3 zadCorvathSFXLocal::RelativeToListener(const zadVec3& position, bool distanceOnly)
{
    // GetListenerRelativePosition overwrites the position it is given, so it works on a copy and
    // the caller's stays as it was.
    zadVec3 copy = position;
    zadVec3 out;
    GetListenerRelativePosition(out, copy, distanceOnly);
    return out;
}

// Gives the position as seen from the nearest local player's ship, in out and also in position.
// Without such a ship out is zero, which reads as "at the listener" and passes every distance
// test, and position is left alone.
zadVec3& zadCorvathSFXLocal::GetListenerRelativePosition(zadVec3& out, zadVec3& position, bool distanceOnly)
{
    zadVec3 view;
    zadPuppet* ship = zadGame::cLocal->GetNearestLocalPlayer(position, view);
    if (ship == nullptr) {
        out = Zero();
        return out;
    }
    const zadVec3 d(position.x - view.x, position.y - view.y, position.z - view.z);
    // Distance-only placement puts the sound straight ahead on the y axis: an offset of (3, 4, 0)
    // becomes about (0, 5, 0), so the distance is kept and the direction dropped.
    if (distanceOnly) {
        out = zadVec3(0.0f, SFXFastDistance(d.x * d.x + d.y * d.y + d.z * d.z), 0.0f);
    } else {
        // The offset sits in the matrix's translation row, so turning the matrix by the ship's
        // angles turns the offset into the ship's axes. Rotations do not commute, so the order
        // yaw, pitch, roll has to stay.
        zadMatrix m;
        m.SetIdentity();
        m.m[3][0] = d.x;
        m.m[3][1] = d.y;
        m.m[3][2] = d.z;
        m.RotateZ(-ship->m_yaw);
        m.RotateX(ship->m_pitch);
        m.RotateY(ship->m_roll);
        out = zadVec3(m.m[3][0], m.m[3][1], m.m[3][2]);
    }
    position = out;
    return out;
}

// ---------------------------------------------------------------------------------------------
// Starting

uint32 zadCorvathSFXLocal::PlaySound(int32 refIndex, float volume, zadActor* source, const zadVec3* position,
                                     uint32 flags, float pitch)
{
    if (refIndex < 0 || uint32(refIndex) >= m_selections.Length()) {
        zadGame::cLocal->Warning("zadSoundShaderManager::PlaySound: RefIndex %i out of range (%i)\n", refIndex,
                                 int32(m_selections.Length()));
        return kSFXNoSound;
    }
    // An invalid pointer is a number that no loaded shader uses. It is silent without a warning,
    // unlike a number out of range.
    const zadSharedPtr<zadSelectionList<zadStr>>& list = m_selections[uint32(refIndex)];
    if (!list.IsValid()) {
        return kSFXNoSound;
    }
    const zadStr name = list->Select(zadMath::SysRandCanonical());
    return PlaySoundByName(name, volume, source, position, flags, pitch);
}

uint32 zadCorvathSFXLocal::PlaySoundByName(const zadStr& fileName, float volume, zadActor* source,
                                           const zadVec3* positionIn, uint32 flags, float pitch)
{
    if (fileName.IsEmpty()) {
        return kSFXNoSound;
    }
    const zadSoundShader* shader = LoadShader(fileName);
    if (shader == nullptr) {
        return kSFXNoSound;
    }
    // A null position stands for the zero point, not for the source's place; the distance test and
    // the offset in Start both work from it, so a caller that wants the sound at its source passes
    // the source's position.
    const zadVec3 position = positionIn != nullptr ? *positionIn : Zero();
    int32 voice = -1;
    for (uint32 e = 0; e < shader->entries.Length(); ++e) {
        const zadSoundShaderEntry& entry = shader->entries[e];
        // Distance.
        if (source != nullptr && (entry.flags & SSF_FULL_VOLUME) == 0) {
            // Sounds without a source and full-volume entries skip this test. A failed test drops
            // this entry alone; the shader's other entries are still tried.
            const zadVec3 p = RelativeToListener(position, (flags & SFX_DISTANCE_ONLY) != 0);
            if (p.x * p.x + p.y * p.y + p.z * p.z >= kMaxDistanceSquared) {
                continue;
            }
        }
        // Chance.
        if (entry.random != 1.0f && float(zadMath::RandMax(100)) >= entry.random * 100.0f) {
            continue;
        }
        // Overlap and per-source limits.
        bool refused = false;
        for (uint32 i = 0; i < m_channels.CurrentLength() && !refused; ++i) {
            const zadSoundChannel& channel = m_channels[i];
            // Only channels playing the same reference number can refuse the entry. The overlap
            // time counts whatever their source, while the second test needs the same source, two
            // missing sources being equal. A loop already running there refuses a second one even
            // without SSF_ONE_PER_SOURCE.
            if (channel.pEntry == nullptr || channel.pEntry->type != entry.type) {
                continue;
            }
            if ((entry.flags & SSF_LIMIT_OVERLAP_TIME) != 0 && entry.minimumOverlapTime > 0.0f &&
                channel.age < entry.minimumOverlapTime) {
                refused = true;
            }
            if (channel.source.Get() == source && ((entry.flags & SSF_ONE_PER_SOURCE) != 0 || channel.bLooping)) {
                refused = true;
            }
        }
        if (refused) {
            continue;
        }
        zadSoundChannel* channel = FindChannel();
        if (channel == nullptr) {
            channel = StealChannel(entry, source);
        }
        if (channel == nullptr) {
            continue;
        }
        // The shader's volumes are percentages: with a range of 80 to 100 and a draw of 90, a
        // requested volume of 1.0 becomes 0.9.
        const float v = zadMath::RandRange(float(shader->volumeMin), float(shader->volumeMax));
        Start(*channel, source, volume * v / 100.0f, position, entry, flags, pitch);
        if (channel->voice >= 0) {
            voice = channel->voice;
        }
    }
    // The id belongs to the last entry that got a voice. An entry still waiting for its delay has
    // none yet, so it cannot be reported here.
    return zad::cAudio != nullptr ? zad::cAudio->GetSoundID(voice) : 0;
}

zadSoundChannel* zadCorvathSFXLocal::FindChannel()
{
    for (uint32 i = 0; i < m_channels.CurrentLength(); ++i) {
        zadSoundChannel& channel = m_channels[i];
        // A delayed channel has no voice yet but is active, so it is not mistaken for a free one.
        if (!channel.bActive && channel.voice < 0 && channel.startTime <= 0 && channel.source.Get() == nullptr) {
            return &channel;
        }
    }
    if (m_channels.CurrentLength() < uint32(kMaxChannels)) {
        zadSoundChannel* channel = m_channels.Push();
        channel->Reset();
        return channel;
    }
    return nullptr;
}

// Frees a channel for a more important sound, or returns null. The first pass takes the lowest
// priority strictly below the entry's; a player's ship gets a second pass that also accepts an
// equal priority, though not from its own sounds. Loops, voice entries and priority 100 are not
// taken, and another actor's sound cannot displace a ship's.
zadSoundChannel* zadCorvathSFXLocal::StealChannel(const zadSoundShaderEntry& entry, zadActor* source)
{
    const bool fromShip = IsPlayerShip(source);
    zadSoundChannel* victim = nullptr;
    for (int32 pass = 0; pass < (fromShip ? 2 : 1) && victim == nullptr; ++pass) {
        int32 threshold = entry.priority;
        for (uint32 i = 0; i < m_channels.CurrentLength(); ++i) {
            zadSoundChannel& channel = m_channels[i];
            const zadSoundShaderEntry* other = channel.pEntry;
            if (other == nullptr || channel.bLooping || (other->flags & SSF_VOICE) != 0) {
                continue;
            }
            if (source != nullptr && !fromShip && IsPlayerShip(channel.source.Get())) {
                continue;
            }
            if (pass == 0 && other->priority >= entry.priority) {
                continue;
            }
            if (pass == 1 && source != nullptr && channel.source.Get() == source) {
                continue;
            }
            // The threshold falls with each candidate, and a tie goes to the later channel: for an
            // entry of priority 50, channels of 30, 20 and 20 give up the third.
            if (other->priority <= threshold && other->priority != 100) {
                victim = &channel;
                threshold = other->priority;
            }
        }
    }
    if (victim != nullptr) {
        Stop(*victim);
    }
    return victim;
}

void zadCorvathSFXLocal::Start(zadSoundChannel& channel, zadActor* source, float volume, const zadVec3& position,
                               const zadSoundShaderEntry& entry, uint32 flags, float pitch)
{
    // Update reads the entry through this pointer, so it must be set before the call at the end.
    // It points into the shader cache and is not a copy.
    channel.pEntry = &entry;
    channel.source = source;
    channel.bActive = true;
    channel.startTime = EngineMilliseconds();

    // Maps latentVolume to a smooth factor that reaches 1 at 0.25: a value of 0.0625 gives x = 0.5
    // and a factor of 0.25 * 2 = 0.5. Negative values count as 0.
    float x = 2.0f * std::sqrt(entry.latentVolume > 0.0f ? entry.latentVolume : 0.0f);
    x = x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
    const float s = x * x * (3.0f - 2.0f * x);
    const float v = s * volume;
    channel.volume = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);

    // A pitch of 0 or more comes from the caller; a negative one asks for a random pitch between
    // the entry's limits. A pitch envelope overrides both with its start value.
    if (pitch >= 0.0f) {
        channel.pitch = pitch;
    } else {
        const float d = float(zadMath::Rand() % 10000) / 10000.0f;
        channel.pitch = (1.0f - d) * entry.pitchMax + d * entry.pitchMin;
    }
    if ((entry.flags & SSF_PITCH_ENVELOPE) != 0) {
        channel.pitch = entry.pitchEnvelope.start;
    }

    channel.bDistanceOnly = (flags & SFX_DISTANCE_ONLY) != 0;
    channel.relative = RelativeToListener(position, channel.bDistanceOnly);
    channel.envelope = entry.volumeEnvelope.start;
    channel.bPositioned = (entry.flags & SSF_NEVER_FULL_VOLUME) != 0 || (flags & SFX_POSITIONED) != 0;
    channel.bFarRolloff = (flags & SFX_FAR_ROLLOFF) != 0;
    channel.pitchDelay = entry.pitchEnvelope.envStartTime;
    channel.volumeDelay = entry.volumeEnvelope.envStartTime;
    channel.bLooping = (flags & SFX_LOOPING) != 0 || (entry.flags & SSF_LOOPING) != 0;
    // The offset from the source is kept so that Update can carry the sound along as the source
    // moves.
    if (source != nullptr && (entry.flags & SSF_FULL_VOLUME) == 0) {
        channel.offset =
            zadVec3(position.x - source->m_origin.x, position.y - source->m_origin.y, position.z - source->m_origin.z);
    }
    // The first update runs at once, so an entry without a delay has its voice, or has failed and
    // been stopped, before PlaySoundByName looks at the channel.
    Update(channel);
}

// One envelope step toward its end; a duration of 0 reaches the end at once.
static float StepEnvelope(float value, const zadSoundEnvelope& envelope)
{
    if (envelope.duration <= 0) {
        return envelope.end;
    }
    // The step is signed: from 1 to 0 over 10 ticks it is 0.1, from 0 to 1 it is -0.1, and
    // subtracting it moves the value toward the end either way. The result is clamped so it cannot
    // overshoot, and equal start and end leave the value alone.
    const float step = (envelope.start - envelope.end) / float(envelope.duration);
    if (step > 0.0f && value > envelope.end) {
        value -= step;
        return value < envelope.end ? envelope.end : value;
    }
    if (step < 0.0f && value < envelope.end) {
        value -= step;
        return value > envelope.end ? envelope.end : value;
    }
    return value;
}

// Advances one channel by a tick. While the delay lasts nothing but its age moves; the first
// update after it opens the voice and returns; later ones follow the source and step the
// envelopes. Several paths call Stop, which resets the channel, so each returns right after it.
void zadCorvathSFXLocal::Update(zadSoundChannel& channel)
{
    const zadSoundShaderEntry& entry = *channel.pEntry;
    channel.age += kTicSeconds;
    if (float(channel.startTime) + float(entry.delay) * kTicMilliseconds > float(EngineMilliseconds())) {
        return;
    }
    zadAudio* audio = zad::cAudio;
    if (audio == nullptr) {
        Stop(channel);
        return;
    }
    zadActor* source = channel.source.Get();
    const bool fullVolume = (entry.flags & SSF_FULL_VOLUME) != 0;
    const bool envelopeOn = (entry.flags & SSF_VOLUME_ENVELOPE) != 0;

    if (channel.voice < 0) {
        float gain = entry.volumeEnvelope.max * channel.volume * (envelopeOn ? channel.envelope : 1.0f);
        uint32 deviceFlags = 0;
        // A voice entry takes its gain from the g_voicevolume setting in place of the shader's
        // volume.
        if ((entry.flags & SSF_VOICE) != 0) {
            gain = g_voicevolume.GetFloat();
            deviceFlags = AUDIO_FULLVOLUME;
        }
        // Relative sounds sit on the listener with no rolloff. That holds for full-volume entries,
        // and for sounds without a source or from the local ship unless they are marked as
        // positioned.
        const bool relative = (!channel.bPositioned && (source == nullptr || IsLocalShip(source))) || fullVolume;
        if (relative) {
            deviceFlags |= AUDIO_RELATIVE;
        }
        if (channel.bLooping) {
            deviceFlags |= AUDIO_LOOPING;
        }
        const zadVec3 at = relative ? Zero() : channel.relative;
        const float rolloff = relative ? 0.0f : (channel.bFarRolloff ? 3.0f : 0.8f);
        const float reference = relative ? 0.0f : kReferenceDistance;
        channel.voice = audio->PlaySound(entry.waveFile, at, gain, rolloff, kMaxDistance, reference, deviceFlags);
        if (channel.voice < 0) {
            Stop(channel);
            return;
        }
        // The audio system may give the same voice number to another sound later; the id kept here
        // tells whether the voice is still this channel's.
        channel.soundId = audio->GetSoundID(channel.voice);
        // A pitch of 0 or less would silence or break the voice: such a shader plays at 1.0.
        audio->SetPitch(channel.voice, channel.pitch > 0.0f ? channel.pitch : 1.0f);
        return;
    }

    if (audio->GetSoundID(channel.voice) != channel.soundId || !audio->IsPlaying(channel.voice)) {
        Stop(channel);
        return;
    }
    // A loop would not end by itself, so it is stopped when its source is removed or gets out of
    // range. A sound that plays once is not cut off by distance after it has started.
    if (channel.bLooping && source != nullptr) {
        if (source->IsRemoved()) {
            Stop(channel);
            return;
        }
        if (!fullVolume) {
            const zadVec3 at(source->m_origin.x + channel.offset.x, source->m_origin.y + channel.offset.y,
                             source->m_origin.z + channel.offset.z);
            channel.relative = RelativeToListener(at, channel.bDistanceOnly);
            const zadVec3& p = channel.relative;
            if (p.x * p.x + p.y * p.y + p.z * p.z >= kMaxDistanceSquared) {
                Stop(channel);
                return;
            }
        }
    }
    bool envelopeChanged = false;
    if (envelopeOn) {
        // The delay is counted in updates, so the envelope holds its start value for that many
        // ticks before it moves.
        if (channel.volumeDelay > 0) {
            --channel.volumeDelay;
        } else {
            const float before = channel.envelope;
            channel.envelope = StepEnvelope(channel.envelope, entry.volumeEnvelope);
            envelopeChanged = channel.envelope != before;
        }
    }
    // A faded-out sound is stopped here instead of playing on unheard. Entries without a volume
    // envelope are tested too, with the start value that Start stored.
    if (channel.envelope <= kEnvelopeEnd) {
        Stop(channel);
        return;
    }
    const bool zeroOffset = channel.offset.x == 0.0f && channel.offset.y == 0.0f && channel.offset.z == 0.0f;
    // The local ship's own sound, placed right at the ship, stays on the listener and needs no new
    // position each tick.
    if (!fullVolume && source != nullptr && !(IsLocalShip(source) && zeroOffset)) {
        const zadVec3 at(source->m_origin.x + channel.offset.x, source->m_origin.y + channel.offset.y,
                         source->m_origin.z + channel.offset.z);
        channel.relative = RelativeToListener(at, channel.bDistanceOnly);
        audio->SetPosition(channel.voice, channel.relative);
    }
    const float clamped = channel.volume < 0.0f ? 0.0f : (channel.volume > 1.0f ? 1.0f : channel.volume);
    // Start already clamps the volume, so it is normally a moving envelope that leads here; an
    // unchanged gain is not sent to the audio system again.
    if (clamped != channel.volume || envelopeChanged) {
        channel.volume = clamped;
        audio->SetVolume(channel.voice,
                         channel.volume * entry.volumeEnvelope.max * (envelopeOn ? channel.envelope : 1.0f));
    }
    if ((entry.flags & SSF_PITCH_ENVELOPE) != 0) {
        if (channel.pitchDelay > 0) {
            --channel.pitchDelay;
        } else {
            channel.pitch = StepEnvelope(channel.pitch, entry.pitchEnvelope);
            audio->SetPitch(channel.voice, channel.pitch > 0.0f ? channel.pitch : 1.0f);
        }
    }
}

void zadCorvathSFXLocal::Stop(zadSoundChannel& channel)
{
    channel.source.Release();
    // The voice is stopped only while it still carries this channel's id; otherwise it may by now
    // be playing someone else's sound. The channel is reset in either case and is then free for
    // FindChannel.
    if (channel.voice >= 0 && channel.soundId != 0 && zad::cAudio != nullptr &&
        zad::cAudio->GetSoundID(channel.voice) == channel.soundId) {
        zad::cAudio->StopSound(channel.voice);
    }
    channel.Reset();
}

void zadCorvathSFXLocal::UpdateChannels()
{
    for (uint32 i = 0; i < m_channels.CurrentLength(); ++i) {
        if (m_channels[i].bActive) {
            Update(m_channels[i]);
        }
    }
    // At most one idle channel is dropped from the end per update, so the list shrinks gradually
    // after a burst. Idle channels in the middle stay, and FindChannel reuses them.
    const uint32 count = m_channels.CurrentLength();
    if (count != 0 && !m_channels[count - 1].bActive) {
        m_channels[count - 1].Reset();
        m_channels.Pop();
    }
}

// ---------------------------------------------------------------------------------------------
// Asking and stopping

bool zadCorvathSFXLocal::IsSoundPlaying(uint32 soundId)
{
    // 0 means no sound, and channels without a voice may carry it, so it must not be searched for.
    if (soundId == 0) {
        return false;
    }
    for (uint32 i = 0; i < m_channels.CurrentLength(); ++i) {
        if (m_channels[i].soundId == soundId) {
            return zad::cAudio != nullptr && zad::cAudio->IsPlaying(m_channels[i].voice);
        }
    }
    return false;
}

void zadCorvathSFXLocal::StopSoundByID(uint32 soundId)
{
    if (soundId == 0) {
        return;
    }
    for (uint32 i = 0; i < m_channels.CurrentLength(); ++i) {
        if (m_channels[i].soundId == soundId) {
            Stop(m_channels[i]);
            return;
        }
    }
}

void zadCorvathSFXLocal::StopSound(zadActor* source, int32 refIndex)
{
    // The cast makes a negative number very large, so -1, like any number past the lists, stops
    // every sound of the source.
    const bool all = uint32(refIndex) >= m_selections.Length();
    for (uint32 i = 0; i < m_channels.CurrentLength(); ++i) {
        zadSoundChannel& channel = m_channels[i];
        // Idle channels are skipped through pEntry, since with a null source they would otherwise
        // match as well.
        if (channel.pEntry == nullptr || channel.source.Get() != source) {
            continue;
        }
        if (all || channel.pEntry->type == refIndex) {
            Stop(channel);
        }
    }
}

void zadCorvathSFXLocal::StopObjectSounds(zadActor* source)
{
    for (uint32 i = 0; i < m_channels.CurrentLength(); ++i) {
        if (m_channels[i].pEntry != nullptr && m_channels[i].source.Get() == source) {
            Stop(m_channels[i]);
        }
    }
}

void zadCorvathSFXLocal::StopLoopingSounds(zadActor* source)
{
    for (uint32 i = 0; i < m_channels.CurrentLength(); ++i) {
        if (m_channels[i].pEntry != nullptr && m_channels[i].bLooping && m_channels[i].source.Get() == source) {
            Stop(m_channels[i]);
        }
    }
}

void zadCorvathSFXLocal::StopAllSounds()
{
    // The channels are stopped but stay in the list; later updates drop them from its end.
    for (uint32 i = 0; i < m_channels.CurrentLength(); ++i) {
        Stop(m_channels[i]);
    }
}
