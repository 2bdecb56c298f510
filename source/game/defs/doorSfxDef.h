// Door sounds: the eight sounds of a door type, two for each state the door enters, from the
// "DoorSfx" blocks of the files under "defs/". A door looks its set up by its door-sound number.
//
//   DoorSfx 3 { startOpening name opening name startOpen name open name
//               startClosing name closing name startClosed name closed name }
//
// Each value is the bare name of a sound shader and is stored as the full path
// "sounds/shaders/<name>.zsnd". No field is ever reset: with several blocks of one number each
// field comes from the last block that gives it. The block table stays with the object.
#pragma once

#include "game/defs/definitions.h"

struct zadDoorSfxInfo {
    zadStr startOpening;
    zadStr opening;
    zadStr startOpen;
    zadStr open;
    zadStr startClosing;
    zadStr closing;
    zadStr startClosed;
    zadStr closed;
};

class zadDoorSfxInfoDefinition {
public:
    static constexpr const char* kBlockName = "DoorSfx";

    static zadDoorSfxInfoDefinition& Instance();

    // The set of that block number (a door's signed number widened to 32 bits), or null.
    static zadDoorSfxInfo* FindByType(uint32 type) { return Instance().Lookup(type); }

    zadDoorSfxInfo* Lookup(uint32 type) const { return Defs_FindByNumber(m_sounds, type); }
    // The reader on its own: gathers the blocks, then applies them.
    void Read();
    // Applies every block of the kept block table.
    void ApplyBlocks();
    zadDefBlockTable& GetBlocks() { return m_blocks; }

private:
    zadDefNumberTable<zadDoorSfxInfo> m_sounds;
    zadDefBlockTable m_blocks;
};
