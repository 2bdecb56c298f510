/*
 * Pairs the start and end times of each named definition into one list of scaled ranges, with Read
 * supplying the parsed file and ReadDefinitions filling the table.
 */
#include "game/defs/animSeqDef.h"

zadAnimSeqDefinition& zadAnimSeqDefinition::Instance()
{
    static zadAnimSeqDefinition instance;
    return instance;
}

void zadAnimSeqDefinition::Read()
{
    zadDefFile file;
    if (Defs_ReadWholeFile(kFileName, file)) {
        ReadDefinitions(file);
    }
}

void zadAnimSeqDefinition::ReadDefinitions(const zadDefFile& file)
{
    Defs_ForEachDefinition(file, [this](const zadStr& name, const zadDict& dict) {
        zadAnimSeqList& list = Defs_FindOrAdd(m_sequences, name);
        // The getter appends, so each definition needs fresh arrays.
        zadArray<float> starts;
        zadArray<float> ends;
        dict.GetFloatArray("startTime", starts);
        dict.GetFloatArray("endTime", ends);
        // Unpaired times are dropped: three start times and two end times give two sequences.
        const uint32 count = starts.Length() < ends.Length() ? starts.Length() : ends.Length();
        list.Init(count);
        for (uint32 i = 0; i < count; ++i) {
            list[i].startTime = starts[i] * kTimeScale;
            list[i].endTime = ends[i] * kTimeScale;
        }
    });
}
