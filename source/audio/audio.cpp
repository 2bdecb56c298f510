/*
 * Defines the sound settings, the voice-language path rule and the pointers to the current sound
 * device and music player. The two low-pass settings with a callback act on the open device at
 * once, while the others take effect when other code reads them. The device pointer starts null,
 * but the music pointer is set from the start.
 */
#include "audio/audio.h"

#include "audio/sdl/musicSDL.h"
#include "core/cvar.h"

namespace {
void OnLowPassChanged(zadCvar*)
{
    // A setting can change while no device is chosen or open. Nothing is lost then, because the
    // OpenAL device reads the gain itself when its Init creates the filter.
    if (zad::cAudio != nullptr && zad::cAudio->m_bInitialized) {
        zad::cAudio->UpdateLowPassGain();
    }
}
} // namespace

ZAD_CVAR_DEFINE_RANGE(snd_volume, "snd_volume", "0.85", "Sound volume", CVF_FLOAT | CVF_ARCHIVE, 0.0f, 1.0f);
ZAD_CVAR_DEFINE_RANGE(snd_musicvolume, "snd_musicvolume", "1.0", "Music volume", CVF_FLOAT | CVF_ARCHIVE, 0.0f, 1.0f);
ZAD_CVAR_DEFINE(snd_hardwarereverb, "snd_hardwarereverb", "1", "Enable hardware reverb effects",
                CVF_BOOL | CVF_ARCHIVE);
ZAD_CVAR_DEFINE_RANGE(snd_lowpassfilter, "snd_lowpassfilter", "1", "Enable low pass filter for digital sound effects",
                      CVF_BOOL | CVF_ARCHIVE, 0.0f, 1.0f);
ZAD_CVAR_DEFINE_RANGE_CALLBACK(snd_lowpassgain, "snd_lowpassgain", "0.8", "Low pass filter gain for high frequencies",
                               CVF_FLOAT | CVF_ARCHIVE, 0.0f, 1.0f, OnLowPassChanged);
ZAD_CVAR_DEFINE_RANGE_CALLBACK(snd_lowpasscutofffreq, "snd_lowpasscutofffreq", "6833",
                               "Specifies the cut-off frequency for the low pass filter", CVF_INT | CVF_ARCHIVE,
                               1000.0f, 8000.0f, OnLowPassChanged);
ZAD_CVAR_DEFINE_RANGE(snd_voicelanguage, "snd_voicelanguage", "0", "Language of voice effects", CVF_INT | CVF_ARCHIVE,
                      0.0f, 3.0f);

// The EFX underwater values.
const zadReverbPreset kReverbUnderwater = {0.3645f, 1.0f,    0.3162f, 0.01f,   1.49f, 0.1f, 0.5963f,
                                           0.007f,  7.0795f, 0.011f,  0.9943f, 0.0f,  1};

void Snd_LocalizeVoicePath(zadStr& path)
{
    // With language 2, "vo/a.wav" becomes "localized/de/vo/a.wav"; 0 and 3 leave the path
    // unchanged.
    const int32 language = snd_voicelanguage.GetInt();
    if (language == 1) {
        path = zadStr("localized/fr/") + path;
    } else if (language == 2) {
        path = zadStr("localized/de/") + path;
    }
}

namespace {
constinit zadMusicSDL sMusic;
} // namespace

namespace zad {
constinit zadAudio* cAudio = nullptr;
constinit zadMusic* cMusic = &sMusic;
} // namespace zad
