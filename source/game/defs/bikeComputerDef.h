// Bike computer voices: the recorded voices of the cockpit announcer, read from
// "defs/bikeComputerVoices.txt". A voice is known by its prefix (the value of g_bikecompname),
// which also begins its sound file names.
//
//   Voice_Bre { prefix BRE display "Bre" bEnglish 1 bFrench 0 bGerman 1 previewEn hello ... }
//
// Besides the voices by definition name the table keeps an index from prefix to definition name,
// one node per voice per reading; the voice read last with a prefix is the one FindByPrefix
// finds.
#pragma once

#include "game/defs/definitions.h"

struct zadBikeComputerVoiceInfo {
    zadStr name;
    zadStr prefix;
    zadStr display;
    // Recordings exist in spoken language 0 (English), 1 (French), 2 (German).
    bool bEnglish = false;
    bool bFrench = false;
    bool bGerman = false;
    // The preview line per spoken language.
    zadStr preview[3];

    // Whether recordings exist in a spoken language (values outside 0-2 count as 0).
    bool HasLanguage(int32 language) const;
    // The preview line of a spoken language (values outside 0-2 count as 0).
    const zadStr& GetPreview(int32 language) const;
};

class zadBikeComputerDefinition {
public:
    static constexpr const char* kFileName = "defs/bikeComputerVoices.txt";

    static zadBikeComputerDefinition& Instance();

    static zadBikeComputerVoiceInfo* Find(const char* name) { return Instance().Lookup(name); }
    // The voice read last with exactly that prefix, or null.
    static zadBikeComputerVoiceInfo* FindByPrefix(const char* prefix) { return Instance().LookupPrefix(prefix); }

    zadBikeComputerVoiceInfo* Lookup(const char* name) const { return Defs_FindByName(m_voices, name); }
    zadBikeComputerVoiceInfo* LookupPrefix(const char* prefix) const;
    void Read();
    void ReadDefinitions(const zadDefFile& file);
    // Every voice in table order.
    template <typename Visit>
    void ForEachVoice(Visit visit) const
    {
        Defs_ForEachEntry(m_voices, visit);
    }

private:
    zadDefNameTable<zadBikeComputerVoiceInfo> m_voices;
    zadHashTable<zadStr, zadStr> m_prefixes;
};
