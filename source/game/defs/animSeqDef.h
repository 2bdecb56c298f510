// Animation sequences: named lists of time ranges within a componented model's animation, read
// from "defs/animSeq.txt". An enemy definition names one list (animSeqDefinition); the enemy plays
// one sequence of it at a time.
//
//   name { startTime_1 1 endTime_1 2 startTime_2 ... }
//
// Times are stored scaled into the model's animation time unit (× 50.704227). A list has as many
// sequences as the shorter of its two key lists; a definition read again replaces its list.
#pragma once

#include "game/defs/definitions.h"

struct zadAnimSeq {
    float startTime;
    float endTime;
};

typedef zadFixedArray<zadAnimSeq> zadAnimSeqList;

class zadAnimSeqDefinition {
public:
    // File times to animation time.
    static constexpr float kTimeScale = 50.704227f;
    static constexpr const char* kFileName = "defs/animSeq.txt";

    static zadAnimSeqDefinition& Instance();

    // The list of exactly that name, or null.
    static zadAnimSeqList* Find(const char* name) { return Instance().Lookup(name); }

    zadAnimSeqList* Lookup(const char* name) const { return Defs_FindByName(m_sequences, name); }
    // The reader: "defs/animSeq.txt".
    void Read();
    void ReadDefinitions(const zadDefFile& file);

private:
    zadDefNameTable<zadAnimSeqList> m_sequences;
};
