// Fire positions: named lists of muzzle points with the direction a shot leaves each, in the
// firing object's local space, read from "defs/firePos.txt". Enemy definitions name them for
// their guns and their own weapons.
//
//   name { pos_1 "x y z" dir_1 "x y z" pos_2 ... }
//
// A list has as many positions as the shorter of its pos and dir lists; a definition read again
// replaces its list. A list without positions counts as absent: Find returns null for it, so no
// caller indexes or picks from an empty list.
#pragma once

#include "game/defs/definitions.h"
#include "math/vector.h"

struct zadFirePosition {
    zadVec3 pos;
    zadVec3 dir;
};

typedef zadFixedArray<zadFirePosition> zadFirePositionList;

class zadFirePositionDefinition {
public:
    static constexpr const char* kFileName = "defs/firePos.txt";

    static zadFirePositionDefinition& Instance();

    // The non-empty list of exactly that name, or null.
    static zadFirePositionList* Find(const char* name) { return Instance().Lookup(name); }

    zadFirePositionList* Lookup(const char* name) const;
    void Read();
    void ReadDefinitions(const zadDefFile& file);

private:
    zadDefNameTable<zadFirePositionList> m_positions;
};
