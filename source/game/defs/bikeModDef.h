// Bike mods: the handling of the player's ship (thrust, boost, turning, rolling, banking, their
// damping, auto-levelling, start shield and hull, start nitro), read from "defs/bikeMods.txt".
// Each player skin names one mod for air and one for water.
//
//   Mod_Standard { maxSpeed.move 1 acceleration.turn 1.2 startShield 1 autoLevel 1 ... }
//
// The file gives every value as a multiplier of a fixed base (1: the standard bike); an absent
// key means 1. The reader stores multiplier × base, so a definition applied twice is not scaled
// twice. startNitro is the exception: the nitro gauge (0 to 100) a ship of this mod starts with,
// read as it stands, 0 when absent; a value outside 0 to 100 is clamped, one that is not a
// number counts as 0.
#pragma once

#include "game/defs/definitions.h"

struct zadBikeModAxis {
    float maxSpeed = 0.0f;
    float acceleration = 0.0f;
    float deacceleration = 0.0f;
};

struct zadBikeModInfo {
    zadBikeModAxis move;
    zadBikeModAxis turbo;
    zadBikeModAxis turn;
    zadBikeModAxis roll;
    zadBikeModAxis bank;
    float startShield = 0.0f;
    float startHull = 0.0f;
    float autoLevel = 0.0f;
    float startNitro = 0.0f;
    zadStr name;
};

class zadBikeModDefinition {
public:
    static constexpr const char* kFileName = "defs/bikeMods.txt";
    // Shield and hull bases.
    static constexpr float kShieldHullBase = 128.0f;

    // The bases of each axis's maxSpeed, acceleration and deacceleration, in the order move,
    // turbo, turn, roll, bank.
    static const zadBikeModAxis kAxisBases[5];

    static zadBikeModDefinition& Instance();

    static zadBikeModInfo* Find(const char* name) { return Instance().Lookup(name); }

    zadBikeModInfo* Lookup(const char* name) const { return Defs_FindByName(m_mods, name); }
    // Forgets every bike mod (tests and a definitions reload).
    void Clear() { m_mods.Clear(); }
    void Read();
    void ReadDefinitions(const zadDefFile& file);

private:
    zadDefNameTable<zadBikeModInfo> m_mods;
};
