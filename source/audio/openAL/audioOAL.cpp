/*
 * Plays sound through OpenAL with a fixed array of voices, a cache of uploaded wave files,
 * optional EFX reverb and low-pass filtering, and one streamed movie sound. A sound goes from its
 * path to a cached wave, then to a reserved voice that is configured and started; Update later
 * frees it when OpenAL reports that it is no longer playing. A sound flagged full volume lowers
 * the gain of the others while it is in use. The movie stream takes voice 0 for itself and is fed
 * by its own thread, which shares the stream state with the calling thread under a mutex. Init
 * must succeed before sounds can start, and Shutdown releases everything in dependency order.
 */
#include "audio/openAL/audioOAL.h"

#include "audio/waveFile.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/taggedMemory.h"
#include "core/zpf.h"
#include "platform/platformApp.h"
#include "platform/thread.h"
#include "platform/timer.h"

#include <AL/alext.h>
#include <AL/efx.h>

#include <atomic>

namespace {

// ---------------------------------------------------------------------------------------------
// Module state

std::atomic<uint32> sSoundIDCounter{0};

// EFX entry points, looked up at Init.
LPALGENEFFECTS sGenEffects = nullptr;
LPALDELETEEFFECTS sDeleteEffects = nullptr;
LPALISEFFECT sIsEffect = nullptr;
LPALEFFECTI sEffecti = nullptr;
LPALEFFECTF sEffectf = nullptr;
LPALGENFILTERS sGenFilters = nullptr;
LPALISFILTER sIsFilter = nullptr;
LPALFILTERI sFilteri = nullptr;
LPALFILTERF sFilterf = nullptr;
LPALGENAUXILIARYEFFECTSLOTS sGenAuxiliaryEffectSlots = nullptr;
LPALDELETEAUXILIARYEFFECTSLOTS sDeleteAuxiliaryEffectSlots = nullptr;
LPALISAUXILIARYEFFECTSLOT sIsAuxiliaryEffectSlot = nullptr;
LPALAUXILIARYEFFECTSLOTI sAuxiliaryEffectSloti = nullptr;

template <typename T>
void LookUp(T& entry, const char* name)
{
    // A name the library does not know gives null, which Init checks once all entries have been
    // looked up.
    entry = reinterpret_cast<T>(alGetProcAddress(name));
}

// Called when the set of entry points is incomplete and at shutdown, so that no pointer from a
// closed device is called afterwards.
void ForgetEFX()
{
    sGenEffects = nullptr;
    sDeleteEffects = nullptr;
    sIsEffect = nullptr;
    sEffecti = nullptr;
    sEffectf = nullptr;
    sGenFilters = nullptr;
    sIsFilter = nullptr;
    sFilteri = nullptr;
    sFilterf = nullptr;
    sGenAuxiliaryEffectSlots = nullptr;
    sDeleteAuxiliaryEffectSlots = nullptr;
    sIsAuxiliaryEffectSlot = nullptr;
    sAuxiliaryEffectSloti = nullptr;
}

bool HaveEFX()
{
    // One pointer can stand for all of them: Init clears the whole set when a single entry is
    // missing, so they are either all set or all null.
    return sAuxiliaryEffectSloti != nullptr;
}

// The movie stream.
constexpr int32 kStreamBuffers = 4;
// Must match the 4096 bytes GetAudioBuffer delivers. For 16-bit stereo at 44100 Hz a chunk is 1024
// frames, about 23 ms, so the four buffers hold roughly 93 ms of sound.
constexpr int32 kStreamChunk = 4096;
// State shared by PlayMusic, StopMusic and the stream thread. While the thread runs, stop, ended
// and the queue of the voice are touched under the mutex. A non-null thread is the sign that a
// stream exists.
struct MovieStream {
    ALuint buffers[kStreamBuffers] = {};
    ALenum format = AL_FORMAT_MONO16;
    int32 rate = 0;
    zadAudioSourceOAL* voice = nullptr;
    zadPlatformThread::localThread_s* thread = nullptr;
    bool stop = false;
    bool ended = false; // the movie player reported the end of its sound
    zadMutexHandle mutex = nullptr;
};
MovieStream sStream;

ALCdevice* OpenDefaultDevice(void*)
{
    return alcOpenDevice(nullptr);
}
const zadOpenALDeviceOpener kDefaultOpener = {&OpenDefaultDevice, nullptr, nullptr};
// Read by Init only, so a change of opener takes effect the next time the device is opened.
const zadOpenALDeviceOpener* sOpener = &kDefaultOpener;

zadAudioOAL& Device()
{
    // Built on first use, so the device exists no matter which static initialiser asks for it
    // first.
    static zadAudioOAL device;
    return device;
}

const uint8 kCyan[4] = {0, 255, 255, 255};
const uint8 kGreen[4] = {0, 255, 0, 255};

void Snd_PrintSoundInfo_f()
{
    zadAudioOAL& device = Device();
    zadPlatform::cApp->PrintColor(kCyan, "------------- Sound Info -------------\n");
    zadPlatform::cApp->PrintColor(kGreen, "Device: %s\n", device.GetDeviceName());
    zadPlatform::cApp->PrintColor(kGreen, "Available Sources: %i\n", device.m_iNumSources);
}
ZAD_CMD_DEFINE(cmdPrintSoundInfo, "printsoundinfo", Snd_PrintSoundInfo_f);

} // namespace

uint32 Snd_NextSoundID()
{
    // Lock-free increment: when another thread changes the counter first, the exchange fails,
    // reloads current and the loop computes next again, so two callers never take the same step.
    uint32 current = sSoundIDCounter.load();
    uint32 next;
    do {
        next = current + 1;
        // 0 means "no sound" and 0xFFFFFFFF is kept out of use as well. From 0xFFFFFFFE the next
        // value would be 0xFFFFFFFF and from 0xFFFFFFFF it would wrap to 0; both become 1.
        if (next == 0 || next == 0xFFFFFFFFu) {
            next = 1;
        }
    } while (!sSoundIDCounter.compare_exchange_weak(current, next));
    return next;
}

void Snd_SetSoundIDCounter(uint32 value)
{
    sSoundIDCounter.store(value);
}

namespace zad {
zadAudio* GetOpenALDevice()
{
    return &Device();
}
} // namespace zad

// ---------------------------------------------------------------------------------------------
// Waves

ALenum zadAudioWaveOAL::Snd_GetWaveFormat(int32 channels, int32 bitsPerSample)
{
    // 0 is the answer for a refused format. Only mono and stereo with 8 or 16 bits have a format
    // here.
    if (channels != 1 && channels != 2) {
        zadPlatform::cApp->Warning("Snd_GetWaveFormat: Unsupported number of channels - %i\n", channels);
        return 0;
    }
    if (bitsPerSample == 8) {
        return channels == 1 ? AL_FORMAT_MONO8 : AL_FORMAT_STEREO8;
    }
    if (bitsPerSample == 16) {
        return channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    }
    zadPlatform::cApp->Warning("Snd_GetWaveFormat: Unknown bits format - %i\n", bitsPerSample);
    return 0;
}

bool zadAudioWaveOAL::Allocate(const char* name, const void* image, int64 size)
{
    m_sName = name;
    // The wave keeps pointers into the image instead of a copy, so the image has to stay in memory
    // as long as these fields are used. PlaySound reads it into the sound heap, which Shutdown
    // purges after clearing the waves.
    m_pImage = image;
    zadWaveInfo info;
    char reason[kWaveReasonLength];
    if (!Snd_ReadWave(image, size, info, reason)) {
        zadPlatform::cApp->Warning("zadAudioWaveOAL::Allocate: %s in %s\n", reason, name);
        return false;
    }
    m_wFormatTag = info.formatTag;
    m_wChannels = info.channels;
    m_dwSampleRate = info.sampleRate;
    m_dwByteRate = info.byteRate;
    m_wBlockAlign = info.blockAlign;
    m_wBitsPerSample = info.bitsPerSample;
    m_iDataSize = info.dataSize;
    m_pData = info.data;
    const ALenum format = Snd_GetWaveFormat(m_wChannels, m_wBitsPerSample);
    // Reading the error clears it, so the check after the next call cannot see a failure left over
    // from earlier work.
    alGetError();
    alGenBuffers(1, &m_dwBuffer);
    if (alGetError() != AL_NO_ERROR) {
        m_dwBuffer = 0;
        zadPlatform::cApp->Warning("zadAudioWaveOAL::Allocate: failed to create buffer for %s\n", name);
        return false;
    }
    alBufferData(m_dwBuffer, format, m_pData, m_iDataSize, ALsizei(m_dwSampleRate));
    if (alGetError() != AL_NO_ERROR) {
        // Deleting the buffer sets its name back to 0, and PlayWave refuses a wave whose buffer is
        // 0.
        Release();
        zadPlatform::cApp->Warning("zadAudioWaveOAL::Allocate: failed to upload the samples of %s\n", name);
        return false;
    }
    return true;
}

bool zadAudioWaveOAL::AllocateRaw(const void* data, int32 sampleRate, int32 channels, int32 bitsPerSample, int32 size)
{
    m_wFormatTag = 1;
    m_wChannels = uint16(channels);
    m_dwSampleRate = uint32(sampleRate);
    m_wBitsPerSample = uint16(bitsPerSample);
    m_wBlockAlign = uint16(bitsPerSample * channels / 8);
    // Widened to 64 bits because the product in bits can exceed 32 bits before the division: 16
    // bits × 2 channels × 44100 Hz / 8 gives 176400 bytes per second.
    m_dwByteRate = uint32(int64(bitsPerSample) * channels * sampleRate / 8);
    m_iDataSize = size;
    // The caller's samples are not kept; only the uploaded copy in the OpenAL buffer remains.
    m_pData = nullptr;
    m_pImage = nullptr;
    const ALenum format = Snd_GetWaveFormat(channels, bitsPerSample);
    // A non-zero format also guarantees 1 or 2 channels and 8 or 16 bits, so the frame size below
    // is at least 1 and the remainder is defined.
    if (format == 0 || sampleRate <= 0 || size < 0 || (data == nullptr && size > 0)) {
        return false;
    }
    alGetError();
    alGenBuffers(1, &m_dwBuffer);
    if (alGetError() != AL_NO_ERROR) {
        m_dwBuffer = 0;
        zadPlatform::cApp->Warning("zadAudioWaveOAL::AllocateRaw: failed to create buffer\n");
        return false;
    }
    const int32 frame = channels * bitsPerSample / 8;
    // Only whole frames are uploaded, since OpenAL refuses a size that splits one. For 16-bit
    // stereo the frame is 4 bytes, so a size of 4098 becomes 4096.
    alBufferData(m_dwBuffer, format, data, size - size % frame, sampleRate);
    return alGetError() == AL_NO_ERROR;
}

void zadAudioWaveOAL::Release()
{
    if (m_dwBuffer != 0) {
        alDeleteBuffers(1, &m_dwBuffer);
    }
    // Clearing the name makes a second Release do nothing and makes PlayWave refuse the wave.
    m_dwBuffer = 0;
}

// ---------------------------------------------------------------------------------------------
// Voices

bool zadAudioSourceOAL::Create()
{
    // A failure here is no error for the device: Init takes it as the end of the available voices.
    alGetError();
    alGenSources(1, &m_dwSource);
    if (alGetError() != AL_NO_ERROR) {
        m_dwSource = 0;
        return false;
    }
    Free();
    m_bLooping = false;
    m_bRelative = false;
    m_bFullVolume = false;
    m_bStreaming = false;
    m_pStreamMutex = nullptr;
    m_dwReverbEffect = 0;
    m_fRolloff = 2.0f;
    m_fMaxDistance = 4000.0f;
    m_fReferenceDistance = 400.0f;
    // The old absolute-positioning property (0x201) is not set: current libraries reject it.
    alSourcei(m_dwSource, AL_LOOPING, AL_FALSE);
    // These values repeat the fields set above, so that the OpenAL source and the record of the
    // voice start out in agreement.
    alSourcef(m_dwSource, AL_GAIN, 1.0f);
    alSourcef(m_dwSource, AL_MIN_GAIN, 0.0f);
    alSourcef(m_dwSource, AL_PITCH, 1.0f);
    alSourcef(m_dwSource, AL_MAX_DISTANCE, 4000.0f);
    alSourcef(m_dwSource, AL_REFERENCE_DISTANCE, 400.0f);
    alSourcef(m_dwSource, AL_ROLLOFF_FACTOR, 2.0f);
    return true;
}

void zadAudioSourceOAL::Play()
{
    // Relies on PlayWave having filled every field first: the whole state is sent to the source
    // before it starts, so nothing from the voice's previous sound is heard.
    zadAudioWaveOAL* wave = static_cast<zadAudioWaveOAL*>(m_pWave);
    if (wave != nullptr && wave->m_dwBuffer != 0) {
        // The buffer is queued rather than attached, so Stop can empty a normal voice and the
        // movie voice with the same unqueue loop.
        alSourceQueueBuffers(m_dwSource, 1, &wave->m_dwBuffer);
    }
    alSourcei(m_dwSource, AL_SOURCE_RELATIVE, m_bRelative ? AL_TRUE : AL_FALSE);
    alSourcei(m_dwSource, AL_LOOPING, m_bLooping ? AL_TRUE : AL_FALSE);
    alSource3f(m_dwSource, AL_POSITION, m_position.x, m_position.y, m_position.z);
    alSourcef(m_dwSource, AL_GAIN, m_fGainScale * m_fVolume);
    alSourcef(m_dwSource, AL_ROLLOFF_FACTOR, m_fRolloff);
    alSourcef(m_dwSource, AL_MAX_DISTANCE, m_fMaxDistance);
    alSourcef(m_dwSource, AL_REFERENCE_DISTANCE, m_fReferenceDistance);
    alSourcePlay(m_dwSource);
    m_bStarted = true;
}

void zadAudioSourceOAL::Stop()
{
    // Stop resets the source and empties its queue, but leaves the wave pointer and the volumes to
    // Free; callers that give a voice back call both, Stop first.
    alSourcef(m_dwSource, AL_GAIN, 1.0f);
    // Looping has to end before the queue is emptied, because OpenAL counts no buffer of a looping
    // source as processed and only processed buffers can be unqueued.
    alSourcei(m_dwSource, AL_LOOPING, AL_FALSE);
    alSourcef(m_dwSource, AL_PITCH, 1.0f);
    alSource3f(m_dwSource, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSourceStop(m_dwSource);
    m_bInUse = false;
    m_bStarted = false;
    m_bRelative = false;
    m_bFullVolume = false;
    // The send on the source itself is not touched. With 0 recorded here, the next PlayWave either
    // connects the reverb anew or disconnects it explicitly.
    m_dwReverbEffect = 0;
    m_dwSoundID = 0;
    // Set only on the movie voice, whose queue the stream thread also changes. PlayMusic and
    // StopMusic release the mutex before they call Stop, because it is locked again here.
    zadMutexHandle mutex = static_cast<zadMutexHandle>(m_pStreamMutex);
    if (mutex != nullptr) {
        zadPlatform::cThread->LockMutex(mutex, false);
    }
    // A stopped source has processed everything queued on it.
    ALint queued = 0;
    alGetSourcei(m_dwSource, AL_BUFFERS_QUEUED, &queued);
    for (ALint i = 0; i < queued; ++i) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(m_dwSource, 1, &buffer);
    }
    if (mutex != nullptr) {
        zadPlatform::cThread->UnlockMutex(mutex);
    }
}

uint32 zadAudioSourceOAL::Reserve()
{
    // Clears what the last sound left behind before the voice gets its new id, so an index kept by
    // the previous owner no longer matches.
    Free();
    m_bInUse = true;
    m_dwReverbEffect = 0;
    m_dwSoundID = Snd_NextSoundID();
    return m_dwSoundID;
}

void zadAudioSourceOAL::Free()
{
    // Changes only the record, not the OpenAL source: a voice that is still sounding must be
    // stopped first, or it would play on while counted as free.
    m_bInUse = false;
    m_bStarted = false;
    m_pWave = nullptr;
    m_dwSoundID = 0;
    m_fVolume = 1.0f;
    m_fGainScale = 1.0f;
    m_fPitch = 1.0f;
}

void zadAudioSourceOAL::Destroy()
{
    // Covers voices that were never created and repeated calls, which lets Shutdown walk the whole
    // array after a start-up without voices.
    if (m_dwSource == 0) {
        return;
    }
    if (m_bStarted || m_bInUse) {
        Stop();
        Free();
    }
    // Detaches any remaining buffer, since OpenAL refuses to delete a buffer that a source still
    // uses.
    alSourcei(m_dwSource, AL_BUFFER, 0);
    alDeleteSources(1, &m_dwSource);
    m_dwSource = 0;
    m_bStreaming = false;
    m_pStreamMutex = nullptr;
}

void zadAudioSourceOAL::UpdateState()
{
    // The movie voice may run dry for a moment and be restarted by StreamPass, so a stopped state
    // does not mean that its sound has ended.
    if (!m_bInUse || m_bStreaming) {
        return;
    }
    ALint state = 0;
    alGetSourcei(m_dwSource, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING) {
        Stop();
        Free();
    }
}

void zadAudioSourceOAL::SetVolume(float volume)
{
    m_fVolume = volume;
    // Volume and ducking are kept as separate factors. With volume 0.8 and scale 0.5 the source
    // plays at 0.4, and setting the scale back to 1 restores 0.8 without the caller setting the
    // volume again.
    alSourcef(m_dwSource, AL_GAIN, m_fVolume * m_fGainScale);
}

void zadAudioSourceOAL::SetGainScale(float scale)
{
    m_fGainScale = scale;
    alSourcef(m_dwSource, AL_GAIN, m_fVolume * m_fGainScale);
}

void zadAudioSourceOAL::SetRolloff(float rolloff)
{
    m_fRolloff = rolloff;
    alSourcef(m_dwSource, AL_ROLLOFF_FACTOR, rolloff);
}

void zadAudioSourceOAL::SetMaxDistance(float distance)
{
    m_fMaxDistance = distance;
    alSourcef(m_dwSource, AL_MAX_DISTANCE, distance);
}

void zadAudioSourceOAL::SetReferenceDistance(float distance)
{
    m_fReferenceDistance = distance;
    alSourcef(m_dwSource, AL_REFERENCE_DISTANCE, distance);
}

void zadAudioSourceOAL::ConnectReverb(ALuint effect, ALuint slot)
{
    // Skips the work when the voice already has this effect. The recorded effect must therefore be
    // reset whenever the send may be out of date, as Stop and Reserve do.
    if (m_dwReverbEffect == effect || !HaveEFX()) {
        return;
    }
    // The voices share one effect slot, so loading another effect into it changes the reverb of
    // every voice that sends to it.
    sAuxiliaryEffectSloti(slot, AL_EFFECTSLOT_EFFECT, ALint(effect));
    alSource3i(m_dwSource, AL_AUXILIARY_SEND_FILTER, ALint(slot), 0, AL_FILTER_NULL);
    m_dwReverbEffect = effect;
}

void zadAudioSourceOAL::DisconnectReverb()
{
    if (HaveEFX()) {
        alSource3i(m_dwSource, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
    }
    // Recorded even without EFX, so that SetReverb, which compares this field, finds the voice
    // already without reverb.
    m_dwReverbEffect = 0;
}

// ---------------------------------------------------------------------------------------------
// The device

zadAudioOAL::zadAudioOAL() = default;

// The engine shuts the device down; at process exit nothing is left to release.
zadAudioOAL::~zadAudioOAL() = default;

const zadOpenALDeviceOpener* zadAudioOAL::SetDeviceOpener(const zadOpenALDeviceOpener* opener)
{
    // The previous opener is returned so that the caller can put it back; null selects the default
    // device. Only the pointer is stored, so the opener must live for as long as it is set.
    const zadOpenALDeviceOpener* previous = sOpener;
    sOpener = opener != nullptr ? opener : &kDefaultOpener;
    return previous;
}

zadAudioWave* zadAudioOAL::CreateWave()
{
    return new zadAudioWaveOAL();
}

const char* zadAudioOAL::GetDeviceName() const
{
    // Handled before the query, because OpenAL answers a null device with the list of available
    // devices instead of a name.
    if (m_device == nullptr) {
        return "none";
    }
    const char* name = alcGetString(m_device, ALC_DEVICE_SPECIFIER);
    return name != nullptr ? name : "none";
}

void zadAudioOAL::Init()
{
    if (m_bInitialized) {
        return;
    }
    m_dwCurrentReverb = 0;
    // Each of the three steps below undoes the ones before it when it fails, leaving both handles
    // null. The game then runs silent, as m_bInitialized stays false.
    m_device = sOpener->open(sOpener->user);
    if (m_device == nullptr) {
        zadPlatform::cApp->Warning("zadAudioOAL::Init: Failed to create OpenAL device; sound is off\n");
        return;
    }
    m_context = alcCreateContext(m_device, sOpener->contextAttributes);
    if (m_context == nullptr) {
        zadPlatform::cApp->Warning("zadAudioOAL::Init: Failed to create OpenAL context; sound is off\n");
        alcCloseDevice(m_device);
        m_device = nullptr;
        return;
    }
    if (!alcMakeContextCurrent(m_context)) {
        zadPlatform::cApp->Warning("zadAudioOAL::Init: Failed to set current context; sound is off\n");
        alcDestroyContext(m_context);
        alcCloseDevice(m_device);
        m_context = nullptr;
        m_device = nullptr;
        return;
    }
    m_bEFX = alcIsExtensionPresent(m_device, "ALC_EXT_EFX") == ALC_TRUE;
    m_iMaxAuxSends = 0;

    m_iNumSources = 0;
    for (int32 i = 0; i < kMaxSources; ++i) {
        // Stops at the first refusal, so the created voices are exactly the indices 0 to
        // m_iNumSources - 1, the range the loops over the voices use.
        if (!m_sources[i].Create()) {
            break;
        }
        ++m_iNumSources;
    }
    if (m_iNumSources == 0) {
        zadPlatform::cApp->Warning("No sources available for sound system\n");
        // Leaves the device and context open with m_bInitialized still false; the first branch of
        // Shutdown closes them.
        return;
    }

    alListener3f(AL_POSITION, 0.0f, 0.0f, 0.0f);
    m_bDucking = false;
    // Set before EFX is looked at: reverb and filtering are extras, and the returns below still
    // leave a working device.
    m_bInitialized = true;
    zadPlatform::cApp->Print("Sound System Initialized (%s)\n", GetDeviceName());

    if (m_bEFX) {
        ALCint major = 0;
        ALCint minor = 0;
        alcGetIntegerv(m_device, ALC_MAX_AUXILIARY_SENDS, 1, &m_iMaxAuxSends);
        alcGetIntegerv(m_device, ALC_EFX_MAJOR_VERSION, 1, &major);
        alcGetIntegerv(m_device, ALC_EFX_MINOR_VERSION, 1, &minor);
        LookUp(sGenEffects, "alGenEffects");
        LookUp(sDeleteEffects, "alDeleteEffects");
        LookUp(sIsEffect, "alIsEffect");
        LookUp(sEffecti, "alEffecti");
        LookUp(sEffectf, "alEffectf");
        LookUp(sGenFilters, "alGenFilters");
        LookUp(sIsFilter, "alIsFilter");
        LookUp(sFilteri, "alFilteri");
        LookUp(sFilterf, "alFilterf");
        LookUp(sGenAuxiliaryEffectSlots, "alGenAuxiliaryEffectSlots");
        LookUp(sDeleteAuxiliaryEffectSlots, "alDeleteAuxiliaryEffectSlots");
        LookUp(sIsAuxiliaryEffectSlot, "alIsAuxiliaryEffectSlot");
        LookUp(sAuxiliaryEffectSloti, "alAuxiliaryEffectSloti");
        const bool complete = sGenEffects && sDeleteEffects && sIsEffect && sEffecti && sEffectf && sGenFilters &&
                              sIsFilter && sFilteri && sFilterf && sGenAuxiliaryEffectSlots &&
                              sDeleteAuxiliaryEffectSlots && sIsAuxiliaryEffectSlot && sAuxiliaryEffectSloti;
        // A partial set is treated as none, which is what allows HaveEFX to test a single pointer.
        if (!complete) {
            ForgetEFX();
            m_bEFX = false;
            return;
        }
        zadPlatform::cApp->Print("EFX is supported (%i max auxilary effects)\n", m_iMaxAuxSends);
        zadPlatform::cApp->Print("EFX version: %i.%i\n", major, minor);
        m_dwLowPassFilter = CreateLowPassFilter();
        // The one slot through which every voice with reverb sends.
        sGenAuxiliaryEffectSlots(1, &m_dwEffectSlot);
    }
}

ALuint zadAudioOAL::CreateLowPassFilter()
{
    ALuint filter = 0;
    sGenFilters(1, &filter);
    // An unusable filter name may still be returned; the code that uses the filter asks sIsFilter
    // again.
    if (sIsFilter(filter)) {
        sFilteri(filter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
        sFilterf(filter, AL_LOWPASS_GAINHF, snd_lowpassgain.GetFloat());
    }
    return filter;
}

void zadAudioOAL::UpdateLowPassGain()
{
    // Reached through the setting's callback, possibly on a device without EFX, where the entry
    // points are null and must not be called.
    if (m_bEFX && HaveEFX() && sIsFilter(m_dwLowPassFilter)) {
        sFilterf(m_dwLowPassFilter, AL_LOWPASS_GAINHF, snd_lowpassgain.GetFloat());
        // A source copies its filter when it is set: the playing ones take the new gain again.
        for (int32 i = 0; i < m_iNumSources; ++i) {
            if (m_sources[i].InUse() && !m_sources[i].m_bStreaming && snd_lowpassfilter.GetBool()) {
                alSourcei(m_sources[i].m_dwSource, AL_DIRECT_FILTER, ALint(m_dwLowPassFilter));
            }
        }
    }
}

void zadAudioOAL::ApplyLowPassFilter(zadAudioSourceOAL& source)
{
    if (!m_bEFX || !HaveEFX()) {
        return;
    }
    const bool on = snd_lowpassfilter.GetBool() && sIsFilter(m_dwLowPassFilter);
    // The null filter is set explicitly when filtering is off, because the voice may still carry
    // the filter of its previous sound.
    alSourcei(source.m_dwSource, AL_DIRECT_FILTER, on ? ALint(m_dwLowPassFilter) : AL_FILTER_NULL);
}

void zadAudioOAL::Shutdown()
{
    if (!m_bInitialized) {
        if (m_context != nullptr || m_device != nullptr) {
            // Opened without voices.
            for (int32 i = 0; i < kMaxSources; ++i) {
                // The voice count may be 0 here, so the whole array is walked; Destroy does
                // nothing for voices without a source.
                m_sources[i].Destroy();
            }
            alcMakeContextCurrent(nullptr);
            if (m_context != nullptr) {
                alcDestroyContext(m_context);
            }
            if (m_device != nullptr) {
                alcCloseDevice(m_device);
            }
            m_context = nullptr;
            m_device = nullptr;
            m_iNumSources = 0;
        }
        return;
    }
    zadPlatform::cApp->Print("Shutting down audio\n");
    // First of all, so that the stream thread has ended before the voices and the context it uses
    // go away.
    StopMusic();
    if (m_bEFX && HaveEFX()) {
        // Effects and slot are deleted while the context is current and the entry points are still
        // known; ForgetEFX comes later for that reason.
        for (auto& node : m_reverbEffects) {
            if (node.value != 0 && sIsEffect(node.value)) {
                sDeleteEffects(1, &node.value);
            }
        }
        if (sIsAuxiliaryEffectSlot(m_dwEffectSlot)) {
            sDeleteAuxiliaryEffectSlots(1, &m_dwEffectSlot);
        }
    }
    m_reverbEffects.Clear();
    // Voices go before the waves: a buffer still queued on a source cannot be deleted.
    for (int32 i = 0; i < m_iNumSources; ++i) {
        m_sources[i].Destroy();
    }
    for (auto& node : m_waves) {
        node.value.Release();
    }
    m_waves.Clear();
    // OpenAL does not allow the current context to be destroyed, so it is released first.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(m_context);
    alcCloseDevice(m_device);
    m_context = nullptr;
    m_device = nullptr;
    // Frees the file images of all waves in one go. It has to follow the clearing of m_waves,
    // whose records point into these images.
    ZAD_PURGE(zadTaggedMemory::SoundHeap);
    ForgetEFX();
    m_bEFX = false;
    m_dwLowPassFilter = 0;
    m_dwEffectSlot = 0;
    m_dwCurrentReverb = 0;
    m_iNumSources = 0;
    m_bDucking = false;
    m_bInitialized = false;
}

zadAudioSourceOAL* zadAudioOAL::FindFreeSource()
{
    for (int32 i = 0; i < m_iNumSources; ++i) {
        zadAudioSourceOAL& source = m_sources[i];
        if (!source.InUse()) {
            // Reserving happens here, so the voice returned is already in use and has its id; the
            // lowest free index is taken.
            source.Reserve();
            return &source;
        }
    }
    return nullptr;
}

int32 zadAudioOAL::PlayWave(zadAudioWave* waveBase, const zadVec3& position, float volume, float rolloff,
                            float maxDistance, float referenceDistance, uint32 flags)
{
    zadAudioWaveOAL* wave = static_cast<zadAudioWaveOAL*>(waveBase);
    // Everything that can refuse the sound is checked before or during the search for a voice, so
    // a reserved voice is always started.
    if (!m_bInitialized || wave == nullptr || wave->m_dwBuffer == 0) {
        return -1;
    }
    zadAudioSourceOAL* source = FindFreeSource();
    if (source == nullptr) {
        return -1;
    }
    const bool fullVolume = (flags & AUDIO_FULLVOLUME) != 0;
    source->m_pWave = wave;
    // With volume 0.5 and snd_volume 0.85 the stored volume is 0.425; a full-volume sound keeps
    // 0.5.
    source->m_fVolume = volume * (fullVolume ? 1.0f : snd_volume.GetFloat());
    // A sound that starts while ducking is on begins at the lowered gain, because UpdateDucking
    // changes voices only when ducking switches on or off.
    source->m_fGainScale = (!m_bDucking || fullVolume) ? 1.0f : kDuckedGain;
    source->m_fPitch = 1.0f;
    source->Looping() = (flags & AUDIO_LOOPING) != 0;
    source->Relative() = (flags & AUDIO_RELATIVE) != 0;
    source->FullVolume() = fullVolume;
    source->Position() = position;
    source->m_fRolloff = rolloff;
    source->m_fMaxDistance = maxDistance;
    source->m_fReferenceDistance = referenceDistance;
    alSourcef(source->m_dwSource, AL_PITCH, 1.0f);
    if (fullVolume || m_dwCurrentReverb == 0) {
        source->DisconnectReverb();
    } else {
        source->ConnectReverb(m_dwCurrentReverb, m_dwEffectSlot);
    }
    ApplyLowPassFilter(*source);
    source->Play();
    // After the start, so that a full-volume sound lowers the others at once instead of at the
    // next Update.
    UpdateDucking();
    return int32(source - m_sources);
}

int32 zadAudioOAL::PlaySound(const zadStr& path, const zadVec3& position, float volume, float rolloff,
                             float maxDistance, float referenceDistance, uint32 flags)
{
    if (!m_bInitialized) {
        return -1;
    }
    // Tries the path in the chosen voice language first, then the path as given. A path that
    // already names a localized folder gets no second prefix.
    zadStr p(path);
    if (p.IsEmpty() || !p.Contains("localized/")) {
        Snd_LocalizeVoicePath(p);
    }
    for (;;) {
        auto* node = m_waves.Find(p);
        if (node != nullptr) {
            // A refused file stays refused: it is neither read nor reported again.
            return PlayWave(&node->value, position, volume, rolloff, maxDistance, referenceDistance, flags);
        }
        void* image = nullptr;
        const int64 size =
            p.IsEmpty() ? -1
                        : zad::cPakFile->ReadFile(p.c_str(), &image, &zadTaggedMemory::SoundHeap, kPakFileMaxSound);
        if (size > 0 && image != nullptr) {
            // Only reads that delivered data are counted; a sound found in the cache does not
            // reach this line.
            ++m_iFileReads;
            node = m_waves.Add(p, zadAudioWaveOAL());
            // The result is not needed: a refused file leaves its buffer at 0, so PlayWave answers
            // -1 now and each time the cached wave is found again.
            node->value.Allocate(p.c_str(), image, size);
            return PlayWave(&node->value, position, volume, rolloff, maxDistance, referenceDistance, flags);
        }
        if (image != nullptr) {
            // No wave has taken this image, so it is freed here rather than staying in the heap
            // until shutdown.
            ZAD_FREE(image);
        }
        // Ends the loop after at most two passes. With language 1, "vo/a.wav" is tried as
        // "localized/fr/vo/a.wav"; if that cannot be read, p becomes "vo/a.wav", and a second
        // failure finds p equal to path and returns -1.
        if (!p.Differs(path)) {
            return -1;
        }
        p = path;
    }
}

void zadAudioOAL::StopSound(int32 index)
{
    // The movie voice is owned by the stream and ends only through StopMusic, which also stops its
    // thread.
    if (!ValidIndex(index) || m_sources[index].m_bStreaming) {
        return;
    }
    m_sources[index].Stop();
    m_sources[index].Free();
    UpdateDucking();
}

void zadAudioOAL::Update()
{
    if (!m_bInitialized) {
        return;
    }
    // OpenAL wants the forward vector followed by the up vector: forward is the negated third
    // column of the listener matrix, up its second column. An identity matrix gives forward (0, 0,
    // -1) and up (0, 1, 0).
    const float orientation[6] = {-m_listener.m[0][2], -m_listener.m[1][2], -m_listener.m[2][2],
                                  m_listener.m[0][1],  m_listener.m[1][1],  m_listener.m[2][1]};
    alListenerfv(AL_ORIENTATION, orientation);
    alListener3f(AL_POSITION, m_listener.m[3][0], m_listener.m[3][1], m_listener.m[3][2]);
    for (int32 i = 0; i < m_iNumSources; ++i) {
        m_sources[i].UpdateState();
    }
    // Runs after the ended voices are freed, so the end of a full-volume sound raises the others
    // again in the same frame.
    UpdateDucking();
}

void zadAudioOAL::UpdateDucking()
{
    bool active = false;
    for (int32 i = 0; i < m_iNumSources && !active; ++i) {
        active = m_sources[i].InUse() && m_sources[i].m_bFullVolume;
    }
    // Nothing to do unless ducking switches on or off; a second full-volume sound, or the end of
    // one of two, changes no gain.
    if (active == m_bDucking) {
        return;
    }
    const float scale = active ? kDuckedGain : 1.0f;
    for (int32 i = 0; i < m_iNumSources; ++i) {
        zadAudioSourceOAL& source = m_sources[i];
        // Full-volume voices are never lowered, and the movie voice keeps the gain PlayMusic gave
        // it.
        if (source.InUse() && !source.m_bFullVolume && !source.m_bStreaming && source.m_fGainScale != scale) {
            source.SetGainScale(scale);
        }
    }
    m_bDucking = active;
}

void zadAudioOAL::UpdateSound(int32 index, float volume, const zadVec3& position)
{
    SetVolume(index, volume);
    SetPosition(index, position);
}

bool zadAudioOAL::IsPlaying(int32 index)
{
    if (!ValidIndex(index)) {
        return false;
    }
    zadAudioSourceOAL& source = m_sources[index];
    ALint state = 0;
    alGetSourcei(source.m_dwSource, AL_SOURCE_STATE, &state);
    // m_bStarted stays set until the voice is stopped, so a sound that has just run out still
    // counts as playing until Update frees its voice.
    return state == AL_PLAYING || source.m_bStarted;
}

bool zadAudioOAL::IsLooping(int32 index)
{
    return ValidIndex(index) && m_sources[index].m_bLooping;
}

void zadAudioOAL::SetVolume(int32 index, float volume)
{
    if (!ValidIndex(index)) {
        return;
    }
    zadAudioSourceOAL& source = m_sources[index];
    // The stored volume already includes snd_volume, so the comparison uses the scaled value;
    // after a change of snd_volume the same argument gives a new x and is applied.
    const float x = volume * snd_volume.GetFloat();
    if (source.m_dwSoundID == 0 || x == source.m_fVolume) {
        return;
    }
    // A voice that is already practically silent is not lowered further: at 0.001 a request for
    // 0.0005 is ignored, while any higher value gets through.
    if (source.m_fVolume <= 0.001f && x < source.m_fVolume) {
        return;
    }
    source.SetVolume(x);
}

float zadAudioOAL::GetVolume(int32 index)
{
    // Returns the volume after scaling by snd_volume, without the ducking factor. Handing it back
    // to SetVolume would scale it a second time.
    return ValidIndex(index) ? m_sources[index].m_fVolume : 0.0f;
}

void zadAudioOAL::SetPitch(int32 index, float pitch)
{
    if (ValidIndex(index) && m_sources[index].m_dwSoundID != 0) {
        // Only the source is changed. Stop and PlayWave set the pitch back to 1, so it does not
        // carry over to the next sound on this voice.
        alSourcef(m_sources[index].m_dwSource, AL_PITCH, pitch);
    }
}

void zadAudioOAL::SetPosition(int32 index, const zadVec3& position)
{
    if (ValidIndex(index) && m_sources[index].m_dwSoundID != 0) {
        m_sources[index].m_position = position;
        alSource3f(m_sources[index].m_dwSource, AL_POSITION, position.x, position.y, position.z);
    }
}

uint32 zadAudioOAL::GetSoundID(int32 index)
{
    return ValidIndex(index) ? m_sources[index].m_dwSoundID : 0;
}

// ---------------------------------------------------------------------------------------------
// Reverb

ALuint zadAudioOAL::CreateReverbEffect(const zadReverbPreset* preset)
{
    if (!m_bEFX || !HaveEFX()) {
        return 0;
    }
    alGetError();
    ALuint effect = 0;
    sGenEffects(1, &effect);
    // The type comes first, because it decides what the parameter numbers set below mean.
    sEffecti(effect, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
    const float values[12] = {preset->density,         preset->diffusion,           preset->gain,
                              preset->gainHF,          preset->decayTime,           preset->decayHFRatio,
                              preset->reflectionsGain, preset->reflectionsDelay,    preset->lateReverbGain,
                              preset->lateReverbDelay, preset->airAbsorptionGainHF, preset->roomRolloffFactor};
    for (int32 i = 0; i < 12; ++i) {
        // The twelve float parameters have consecutive numbers in the EFX header, in the order of
        // the array: i = 0 sets the density and i = 4 the decay time.
        sEffectf(effect, AL_REVERB_DENSITY + i, values[i]);
    }
    sEffecti(effect, AL_REVERB_DECAY_HFLIMIT, preset->decayHFLimit);
    // OpenAL keeps an error until it is read, so this one check covers every call since the error
    // was cleared above. A preset with a refused value yields no effect, not a partial one.
    if (alGetError() != AL_NO_ERROR) {
        if (sIsEffect(effect)) {
            sDeleteEffects(1, &effect);
        }
        return 0;
    }
    return effect;
}

ALuint zadAudioOAL::LookupReverb(const zadReverbPreset* preset)
{
    if (preset == nullptr || !snd_hardwarereverb.GetBool() || !m_bEFX) {
        return 0;
    }
    auto* node = m_reverbEffects.Find(preset);
    if (node == nullptr) {
        // A result of 0 is stored too, so a preset that failed is not tried again until Shutdown
        // clears the map.
        node = m_reverbEffects.Add(preset, CreateReverbEffect(preset));
    }
    return node->value;
}

void zadAudioOAL::SetReverb(const zadReverbPreset* preset)
{
    if (!m_bInitialized) {
        return;
    }
    // Also remembered for the sounds started later, which PlayWave connects to it.
    m_dwCurrentReverb = LookupReverb(preset);
    for (int32 i = 0; i < m_iNumSources; ++i) {
        zadAudioSourceOAL& source = m_sources[i];
        // Idle voices are left out because PlayWave sets their reverb at the next start; the movie
        // voice stays without reverb.
        if (source.m_dwReverbEffect == m_dwCurrentReverb || source.m_bStreaming || !IsPlaying(i)) {
            continue;
        }
        if (m_dwCurrentReverb != 0) {
            source.ConnectReverb(m_dwCurrentReverb, m_dwEffectSlot);
        } else {
            source.DisconnectReverb();
        }
    }
}

void zadAudioOAL::SetSoundReverb(const zadReverbPreset* preset, int32 index)
{
    if (!m_bInitialized || !ValidIndex(index)) {
        return;
    }
    m_dwCurrentReverb = LookupReverb(preset);
    zadAudioSourceOAL& source = m_sources[index];
    if (source.m_dwReverbEffect == m_dwCurrentReverb || !IsPlaying(index)) {
        return;
    }
    if (m_dwCurrentReverb != 0) {
        source.ConnectReverb(m_dwCurrentReverb, m_dwEffectSlot);
    } else {
        source.DisconnectReverb();
    }
}

// ---------------------------------------------------------------------------------------------
// The movie sound stream

void zadAudioOAL::PlayMusic(int32 sampleRate, int32 channels)
{
    // A stream that is already running is kept; StopMusic has to come before another one can
    // start.
    if (!m_bInitialized || sStream.thread != nullptr || sampleRate <= 0) {
        return;
    }
    zadAudioSourceOAL& voice = m_sources[0];
    // Voice 0 is taken over even if a sound is on it. Its id changes, so the owner of that sound
    // can tell that it has lost the voice.
    voice.Stop();
    voice.Free();
    voice.DisconnectReverb();
    if (sStream.mutex == nullptr) {
        // Created once and kept, so later streams use the same mutex.
        sStream.mutex = zadPlatform::cThread->CreateMutex();
    }
    alGenBuffers(kStreamBuffers, sStream.buffers);
    voice.m_dwSoundID = Snd_NextSoundID();
    voice.m_fVolume = snd_musicvolume.GetFloat();
    voice.m_fGainScale = 1.0f;
    voice.m_fPitch = 1.0f;
    voice.m_bLooping = false;
    voice.m_bFullVolume = false;
    voice.m_bInUse = true;
    voice.m_bStarted = true;
    // Takes the voice away from the normal upkeep: UpdateState, StopSound, ducking and the filter
    // update all skip a streaming voice.
    voice.m_bStreaming = true;
    voice.m_position = zadVec3(0.0f, 0.0f, 0.0f);
    voice.m_pStreamMutex = sStream.mutex;
    alSourcef(voice.m_dwSource, AL_GAIN, voice.m_fVolume);
    alSourcef(voice.m_dwSource, AL_PITCH, 1.0f);
    alSourcei(voice.m_dwSource, AL_DIRECT_FILTER, AL_FILTER_NULL);
    // Relative to the listener and at its origin, so the movie sound does not change as the
    // listener moves.
    alSourcei(voice.m_dwSource, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcei(voice.m_dwSource, AL_LOOPING, AL_FALSE);
    alSource3f(voice.m_dwSource, AL_POSITION, 0.0f, 0.0f, 0.0f);
    sStream.format = channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
    sStream.rate = sampleRate;
    sStream.voice = &voice;
    sStream.stop = false;
    sStream.ended = false;
    // The first buffers are queued and the voice started here: the sound starts when it is asked
    // for, not after the stream thread has started and slept through its first pass.
    zadPlatform::cThread->LockMutex(sStream.mutex, false);
    StreamPass();
    zadPlatform::cThread->UnlockMutex(sStream.mutex);
    sStream.thread = zadPlatform::cThread->CreateThread("kthread_movie_audio", this, &zadAudioOAL::MovieAudioThread);
    if (sStream.thread == nullptr) {
        zadPlatform::cApp->Warning("zadAudioOAL::PlayMusic: Failed to create movie audio thread\n");
        // Undoes the set-up when the thread cannot be created. Stop needs the mutex pointer and
        // empties the queue, so the pointer is cleared and the buffers are deleted only after it.
        sStream.voice = nullptr;
        voice.m_bStreaming = false;
        voice.Stop();
        voice.Free();
        voice.m_pStreamMutex = nullptr;
        alDeleteBuffers(kStreamBuffers, sStream.buffers);
    }
}

// Fills buffer from the movie player's next chunk; false (and the stream marked ended) when the
// sound has ended.
static bool FillStreamBuffer(ALuint buffer)
{
    // Called with the stream mutex held, and only for a buffer that is not queued, since OpenAL
    // refuses new data for a queued one.
    bool finished = false;
    const void* chunk = zad::cMoviePlayer->GetAudioBuffer(finished);
    // Data delivered together with the finished flag is not played.
    if (finished || chunk == nullptr) {
        sStream.ended = true;
        return false;
    }
    alBufferData(buffer, sStream.format, chunk, kStreamChunk, sStream.rate);
    return true;
}

void zadAudioOAL::StreamPass()
{
    // One round of feeding the voice, called with the stream mutex held. If two of the four
    // buffers have been played, both are taken off, refilled and queued again, so the queue is
    // back at four.
    const ALuint source = sStream.voice->m_dwSource;
    ALint processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    for (ALint i = 0; i < processed; ++i) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(source, 1, &buffer);
        // Once the sound has ended, played buffers are not queued again and the queue runs empty.
        if (!sStream.ended && FillStreamBuffer(buffer)) {
            alSourceQueueBuffers(source, 1, &buffer);
        }
    }
    ALint queued = 0;
    alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    // The first pass of a stream: later, every buffer taken off is queued again until the sound
    // ends. If the sound ends during this fill, the voice starts with the buffers it has.
    if (queued == 0 && !sStream.ended) {
        for (int32 i = 0; i < kStreamBuffers && !sStream.ended; ++i) {
            if (FillStreamBuffer(sStream.buffers[i])) {
                alSourceQueueBuffers(source, 1, &sStream.buffers[i]);
                ++queued;
            }
        }
    }
    // Started, or restarted after an underrun. Played buffers were unqueued above, so what is
    // queued has not been heard; once the sound has ended nothing is queued again and the voice
    // stays stopped.
    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING && queued > 0) {
        alSourcePlay(source);
    }
}

double zadAudioOAL::GetDeviceClockMs()
{
    if (m_device == nullptr || alcIsExtensionPresent(m_device, "ALC_SOFT_device_clock") != ALC_TRUE) {
        return -1.0;
    }
    const auto getInteger64 =
        reinterpret_cast<LPALCGETINTEGER64VSOFT>(alcGetProcAddress(m_device, "alcGetInteger64vSOFT"));
    if (getInteger64 == nullptr) {
        return -1.0;
    }
    // Nanoseconds of output mixed since the device started (on a file writer: the file's length).
    ALCint64SOFT clock = -1;
    getInteger64(m_device, ALC_DEVICE_CLOCK_SOFT, 1, &clock);
    // Nanoseconds to milliseconds: 2,500,000,000 becomes 2500.0. A query that fails leaves the
    // preset -1, which is passed on as "cannot tell".
    return clock >= 0 ? double(clock) / 1.0e6 : -1.0;
}

int zadAudioOAL::MovieAudioThread(void* data)
{
    zadAudioOAL* device = static_cast<zadAudioOAL*>(data);
    for (;;) {
        // Sleeps without the mutex, so StopMusic can take it between two passes.
        zadPlatform::cTimer->Sleep(1);
        zadPlatform::cThread->LockMutex(sStream.mutex, false);
        // Tested under the mutex, so no pass begins after StopMusic has set stop. The end of the
        // sound does not end the thread; it goes on with empty passes until then.
        if (sStream.stop || sStream.voice == nullptr) {
            zadPlatform::cThread->UnlockMutex(sStream.mutex);
            break;
        }
        device->StreamPass();
        zadPlatform::cThread->UnlockMutex(sStream.mutex);
    }
    return 0;
}

void zadAudioOAL::StopMusic()
{
    if (sStream.thread == nullptr) {
        return;
    }
    zadAudioSourceOAL& voice = m_sources[0];
    zadPlatform::cThread->LockMutex(sStream.mutex, false);
    sStream.stop = true;
    // Silences the voice at once; with stop set under the same lock, no later pass can start it
    // again.
    alSourceStop(voice.m_dwSource);
    zadPlatform::cThread->UnlockMutex(sStream.mutex);
    // The mutex must be free here: the thread needs it to see stop, and waiting while holding it
    // would never end.
    zadPlatform::cThread->WaitThread(sStream.thread, nullptr);
    sStream.thread = nullptr;
    sStream.voice = nullptr;
    // From here on only this thread uses the voice, so the stream state can be taken apart.
    voice.m_bStreaming = false;
    voice.Stop();
    voice.Free();
    voice.m_pStreamMutex = nullptr;
    // Possible only after Stop has emptied the queue, as queued buffers cannot be deleted.
    alDeleteBuffers(kStreamBuffers, sStream.buffers);
}
