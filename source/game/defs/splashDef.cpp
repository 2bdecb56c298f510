/*
 * Reads splash demos from a text file into a name-keyed table and brings each camera rotation to
 * unit length. The next demo is kept as a name, so definitions may refer to one another in any
 * order.
 */
#include "game/defs/splashDef.h"

#include <cmath>
#include <cstdio>

zadSplashInfoDefinition& zadSplashInfoDefinition::Instance()
{
    static zadSplashInfoDefinition instance;
    return instance;
}

void zadSplashInfoDefinition::Read()
{
    zadDefFile file;
    if (Defs_ReadWholeFile(kFileName, file)) {
        ReadDefinitions(file);
    }
}

void zadSplashInfoDefinition::ReadDefinitions(const zadDefFile& file)
{
    Defs_ForEachDefinition(file, [this](const zadStr& name, const zadDict& dict) {
        zadSplashInfo& splash = Defs_FindOrAdd(m_splashes, name);
        splash.name = name;
        dict.GetVector("fixedPosition", splash.fixedPosition);
        zadQuat& q = splash.fixedRotation;
        // Set before parsing because sscanf leaves the components it cannot read untouched: "0 0
        // 1" keeps w at 1.
        q.x = 0.0f;
        q.y = 0.0f;
        q.z = 0.0f;
        q.w = 1.0f;
        if (const zadDictEntry* entry = dict.Find("fixedRotation")) {
            std::sscanf(entry->value.c_str(), "%f %f %f %f", &q.x, &q.y, &q.z, &q.w);
        }
        dict.GetString("demoFile", splash.demoFile);
        dict.GetBool("bJumpToCredits", splash.bJumpToCredits);
        dict.GetString("nextSplashDemo", splash.nextSplashDemo);
        const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        // A zero quaternion cannot be scaled and stays as it is. "0 0 3 4" has length 5 and
        // becomes (0, 0, 0.6, 0.8).
        if (length != 0.0f) {
            const float scale = 1.0f / length;
            q.x *= scale;
            q.y *= scale;
            q.z *= scale;
            q.w *= scale;
        }
    });
}
