/*
 * Turns each named definition into a list of point and direction pairs. Both key lists are read
 * into temporaries, cut to the shorter length and copied pair by pair. Lookup hides lists that
 * came out empty.
 */
#include "game/defs/firePositionDef.h"

zadFirePositionDefinition& zadFirePositionDefinition::Instance()
{
    static zadFirePositionDefinition instance;
    return instance;
}

zadFirePositionList* zadFirePositionDefinition::Lookup(const char* name) const
{
    zadFirePositionList* list = Defs_FindByName(m_positions, name);
    return (list && list->Length() > 0) ? list : nullptr;
}

void zadFirePositionDefinition::Read()
{
    zadDefFile file;
    if (Defs_ReadWholeFile(kFileName, file)) {
        ReadDefinitions(file);
    }
}

void zadFirePositionDefinition::ReadDefinitions(const zadDefFile& file)
{
    Defs_ForEachDefinition(file, [this](const zadStr& name, const zadDict& dict) {
        zadFirePositionList& list = Defs_FindOrAdd(m_positions, name);
        zadArray<zadVec3> positions;
        zadArray<zadVec3> directions;
        dict.GetVectorArray("pos", positions);
        dict.GetVectorArray("dir", directions);
        // Three positions with two directions give two entries, and the third position is dropped.
        // This also keeps both index reads below in range.
        const uint32 count = positions.Length() < directions.Length() ? positions.Length() : directions.Length();
        list.Init(count);
        for (uint32 i = 0; i < count; ++i) {
            list[i].pos = positions[i];
            list[i].dir = directions[i];
        }
    });
}
