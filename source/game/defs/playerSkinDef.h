// Player skins: the playable pilots with their bikes (model, air and water handling, voice,
// death explosion, menu texts, picture, unlock statistic), read from "defs/playerSkins.txt".
// g_playerSkin holds the name of the local player's skin.
//
//   Skin_Dadidured { bikeMod Mod_Standard bikeModInWater Mod_Water model ship.cob
//                    prettyName "Dadidured" story "Line one\nLine two" statID -1 }
//
// The bike mods are named and resolved to pointers by the first consumer after a reading
// (ResolveBikeMods). A backslash-n in story becomes a line break, up to the first backslash that
// is followed by anything else.
#pragma once

#include "game/defs/definitions.h"

struct zadBikeModInfo;

struct zadCorvathPlayerSkinInfo {
    zadBikeModInfo* bikeModInfo = nullptr;
    zadBikeModInfo* bikeModInWaterInfo = nullptr;
    zadStr bikeMod;
    zadStr bikeModInWater;
    zadStr model;
    zadStr altModel;
    zadStr voicePrefix;
    zadStr deathExplosionParticle;
    zadStr prettyName;
    zadStr story;
    zadStr name;
    zadStr picture;
    int32 statID = 0;
    bool bResolved = false;

    // Looks the two bike mods up by name, once per reading.
    void ResolveBikeMods();
};

class zadCorvathPlayerSkinDefinition {
public:
    static constexpr const char* kFileName = "defs/playerSkins.txt";

    static zadCorvathPlayerSkinDefinition& Instance();

    static zadCorvathPlayerSkinInfo* Find(const char* name) { return Instance().Lookup(name); }
    // Find, with the bike mods resolved.
    static zadCorvathPlayerSkinInfo* FindResolved(const char* name);
    // Appends every skin's name in table order.
    static void GetSkinNames(zadArray<zadStr>& names);

    zadCorvathPlayerSkinInfo* Lookup(const char* name) const { return Defs_FindByName(m_skins, name); }
    void Read();
    // Forgets every skin (tests and a definitions reload).
    void Clear() { m_skins.Clear(); }
    void ReadDefinitions(const zadDefFile& file);

    // Turns each backslash-n before the first other backslash into a line break.
    static void ConvertLineBreaks(zadStr& text);

private:
    zadDefNameTable<zadCorvathPlayerSkinInfo> m_skins;
};
