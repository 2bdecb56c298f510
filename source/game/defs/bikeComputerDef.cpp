/*
 * Keeps the voices in one table by definition name and leads to them from a second table by
 * prefix. ReadDefinitions fills both in one step. A prefix lookup passes through both, so it
 * depends on the voice being stored under the very name the index holds.
 */
#include "game/defs/bikeComputerDef.h"

bool zadBikeComputerVoiceInfo::HasLanguage(int32 language) const
{
    switch (language) {
    case 1:
        return bFrench;
    case 2:
        return bGerman;
    default:
        return bEnglish;
    }
}

const zadStr& zadBikeComputerVoiceInfo::GetPreview(int32 language) const
{
    return preview[(language == 1 || language == 2) ? language : 0];
}

zadBikeComputerDefinition& zadBikeComputerDefinition::Instance()
{
    static zadBikeComputerDefinition instance;
    return instance;
}

zadBikeComputerVoiceInfo* zadBikeComputerDefinition::LookupPrefix(const char* prefix) const
{
    const auto* node = m_prefixes.Find(zadStr(prefix ? prefix : ""));
    // The index holds a name, not a voice, hence the second lookup; an unknown prefix gives null.
    return node ? Lookup(node->value.c_str()) : nullptr;
}

void zadBikeComputerDefinition::Read()
{
    zadDefFile file;
    if (Defs_ReadWholeFile(kFileName, file)) {
        ReadDefinitions(file);
    }
}

void zadBikeComputerDefinition::ReadDefinitions(const zadDefFile& file)
{
    Defs_ForEachDefinition(file, [this](const zadStr& name, const zadDict& dict) {
        zadBikeComputerVoiceInfo& voice = Defs_FindOrAdd(m_voices, name);
        voice.name = name;
        // When a voice is read again, an absent string key leaves the earlier text, while the
        // flags below return to their default first.
        dict.GetString("prefix", voice.prefix);
        dict.GetString("display", voice.display);
        dict.GetBool("bEnglish", voice.bEnglish);
        dict.GetBool("bFrench", voice.bFrench);
        dict.GetBool("bGerman", voice.bGerman);
        dict.GetString("previewEn", voice.preview[0]);
        dict.GetString("previewFr", voice.preview[1]);
        dict.GetString("previewDe", voice.preview[2]);
        // Never looks for an older node: the newest of a prefix is found first.
        m_prefixes.Add(voice.prefix, voice.name);
    });
}
