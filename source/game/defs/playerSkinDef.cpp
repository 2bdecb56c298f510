/*
 * Fills a name-keyed table of skins from a text file and hands out pointers to its entries.
 * Reading stores the two bike mods as names only; FindResolved turns them into pointers on first
 * use, so the bike mod definitions have to be read before a skin is first resolved. Reading a name
 * again reuses its entry and makes it resolve anew.
 */
#include "game/defs/playerSkinDef.h"

#include "game/defs/bikeModDef.h"

void zadCorvathPlayerSkinInfo::ResolveBikeMods()
{
    if (bResolved) {
        return;
    }
    bikeModInfo = zadBikeModDefinition::Find(bikeMod.c_str());
    bikeModInWaterInfo = zadBikeModDefinition::Find(bikeModInWater.c_str());
    // Set whatever the lookups returned, so a failed lookup is not repeated until the skin is read
    // again.
    bResolved = true;
}

zadCorvathPlayerSkinDefinition& zadCorvathPlayerSkinDefinition::Instance()
{
    static zadCorvathPlayerSkinDefinition instance;
    return instance;
}

zadCorvathPlayerSkinInfo* zadCorvathPlayerSkinDefinition::FindResolved(const char* name)
{
    zadCorvathPlayerSkinInfo* skin = Find(name);
    if (skin) {
        skin->ResolveBikeMods();
    }
    return skin;
}

void zadCorvathPlayerSkinDefinition::GetSkinNames(zadArray<zadStr>& names)
{
    const zadDefNameTable<zadCorvathPlayerSkinInfo>& skins = Instance().m_skins;
    Defs_ForEachEntry(skins, [&names](const zadCorvathPlayerSkinInfo& skin) { names.Push(skin.name); });
}

void zadCorvathPlayerSkinDefinition::ConvertLineBreaks(zadStr& text)
{
    while (!text.IsEmpty()) {
        const int at = text.IndexOf('\\');
        // A backslash at the very end has no character after it and also stops the loop. In "A\nB"
        // (4 characters) at is 1: two characters go and one line break comes in, leaving 3.
        if (at < 0 || at + 1 >= text.Length() || text.At(at + 1) != 'n') {
            return;
        }
        text.Erase(static_cast<uint>(at), 2);
        text.Insert("\n", at);
    }
}

void zadCorvathPlayerSkinDefinition::Read()
{
    zadDefFile file;
    if (Defs_ReadWholeFile(kFileName, file)) {
        ReadDefinitions(file);
    }
}

void zadCorvathPlayerSkinDefinition::ReadDefinitions(const zadDefFile& file)
{
    Defs_ForEachDefinition(file, [this](const zadStr& name, const zadDict& dict) {
        zadCorvathPlayerSkinInfo& skin = Defs_FindOrAdd(m_skins, name);
        skin.name = name;
        // An entry read before may hold pointers for its former mod names; clearing them together
        // with the flag forces a new lookup.
        skin.bikeModInfo = nullptr;
        skin.bikeModInWaterInfo = nullptr;
        skin.bResolved = false;
        dict.GetString("bikeMod", skin.bikeMod);
        dict.GetString("bikeModInWater", skin.bikeModInWater);
        dict.GetString("model", skin.model);
        dict.GetString("altModel", skin.altModel);
        dict.GetString("voicePrefix", skin.voicePrefix);
        dict.GetString("deathExplosionParticle", skin.deathExplosionParticle);
        dict.GetString("prettyName", skin.prettyName);
        dict.GetString("story", skin.story);
        dict.GetString("picture", skin.picture);
        dict.GetInt("statID", skin.statID, -1);
        ConvertLineBreaks(skin.story);
    });
}
