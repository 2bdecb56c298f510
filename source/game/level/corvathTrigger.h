// The level's rule engine: trigger variables, triggers that compare a variable with a value,
// conditions that fire when all their triggers hold, the events a condition sets off, and chains
// of mods that change variables at once or after a delay. It is filled from the level's TRG file
// (LoadTriggers), driven from outside through RunMods (objects, trigger areas, "settriggervar")
// and once per tic through ApplyTimeLimit and ProcessEvents, saved with TriggerSystem_Write and
// restored with TriggerSystem_Read. The trigger areas' crossing test of convex plane volumes,
// zadCorvathPlaneVolume, lives here too, since teleporters, forces and goals share it.
//
// Every record lives in a fixed array allocated once from the file's counts; records point at
// each other and keep their own index, and the lists of pointers of all records of one kind share
// one flat array, so a re-test walks a few dense arrays instead of a heap block per record. A file or a save that is
// damaged in any way (a count the bytes cannot hold, an index out of range, a mod chain that loops) is refused with a
// message and leaves the system empty (a file) or unchanged (a save); nothing half-read is ever run. Variable
// arithmetic wraps in 32 bits and never traps. Everything runs on the game thread.
#pragma once

#include "framework/array.h"
#include "framework/assert.h"
#include "framework/kstring.h"
#include "framework/types.h"
#include "geometry/plane.h"
#include "math/vector.h"

class zadArchive;

// Game tics per second: a delay in seconds in a level file times this is a delay in tics.
constexpr float kTriggerTicsPerSecond = 50.704227f;
// Event types with a handler: 0-31.
constexpr uint32 kNumTriggerEventTypes = 32;
// Sound-shader reference numbers the trigger code plays.
constexpr int32 kSecretFoundSound = 64;

class zadCorvathTrigger;
class zadCorvathTriggerCondition;

// A record's list of the records it names: a run of pointers inside one of the trigger system's
// flat reference arrays, where the lists of all records of one kind lie one after another in
// record order. It reads like an array (Length(), [i], range for) and never changes after a
// load or a restore.
template <typename T>
class zadCorvathTriggerRefs {
public:
    uint32 Length() const { return m_dwLength; }
    T* operator[](uint32 index) const
    {
        ZAD_ASSERT(index < m_dwLength);
        return m_ppFirst[index];
    }
    T* const* begin() const { return m_ppFirst; }
    T* const* end() const { return m_ppFirst + m_dwLength; }

    T* const* m_ppFirst = nullptr;
    uint32 m_dwLength = 0;
};

// The records keep the fields ApplyMod reads first, so one cache line serves a re-test.
class zadCorvathTriggerVar {
public:
    int32 m_iValue = 0;
    int32 m_iInitialValue = 0;                            // restored by operation 1
    zadCorvathTriggerRefs<zadCorvathTrigger> m_aTriggers; // the triggers re-tested when the value changes
    bool m_bSecret = false;                               // the name begins with "secret" (Trigger_IsSecretName)
    int32 m_iIndex = 0;
    zadStr m_sName; // 32 bytes from the file; the text ends at the first zero

    // Sets the name (length characters, up to a zero byte) and whether it is a secret's.
    void SetName(const char* name, size_t length);
};

class zadCorvathTrigger {
public:
    uint32 m_dwType = 0; // comparison 0-7
    int32 m_iValue = 0;
    bool m_bSatisfied = false;
    int32 m_iIndex = 0;
    zadCorvathTriggerRefs<zadCorvathTriggerCondition> m_aConditions;
    zadCorvathTriggerVar* m_pVar = nullptr;
};

class zadCorvathTriggerMod {
public:
    int32 m_iOp = 0; // operation 0-11
    int32 m_iOperand = 0;
    float m_fDelay = 0.0f; // tics; 0 applies at once
    zadCorvathTriggerVar* m_pVar = nullptr;
    zadCorvathTriggerMod* m_pNext = nullptr;
    int32 m_iIndex = 0;
};

class zadCorvathTriggerEvent {
public:
    static constexpr int32 kParamBytes = 64;
    uint32 m_dwType = 0;
    uint8 m_params[kParamBytes] = {};
    int32 m_iIndex = 0;
};

class zadCorvathTriggerCondition {
public:
    zadCorvathTriggerRefs<zadCorvathTrigger> m_aTriggers;
    bool m_bPending = false; // in the system's pending list
    int32 m_iIndex = 0;
    zadCorvathTriggerRefs<zadCorvathTriggerEvent> m_aEvents;
};

struct zadCorvathDelayedMod {
    float remaining = 0.0f; // tics; 0 marks a free entry
    zadCorvathTriggerMod* mod = nullptr;
};

class zadCorvathTriggerSystem {
public:
    zadCorvathTriggerSystem() = default;
    zadCorvathTriggerSystem(const zadCorvathTriggerSystem&) = delete;
    zadCorvathTriggerSystem& operator=(const zadCorvathTriggerSystem&) = delete;

    // Reads the TRG file at path through the package file system. False with a warning for a
    // missing, mismatching or damaged file; the system is then empty.
    bool LoadTriggers(const char* path);
    // The same over bytes in memory (the file's contents); path names the file in messages.
    bool LoadTriggersFromMemory(const uint8* data, uint64 size, const char* path);

    // The mod at index; null when the index is not below the mod count.
    zadCorvathTriggerMod* GetMod(uint32 index);
    // The mod a level file's 16-bit chain field names: null for 0xFFFF and negative values.
    zadCorvathTriggerMod* GetModOfField(uint16 field);
    // Runs the chain that begins at mod (null runs nothing): delayed mods are queued, the others
    // applied at once.
    void RunMods(zadCorvathTriggerMod* mod);
    // One operation on one variable, then the re-test of the variable's triggers.
    void ApplyMod(zadCorvathTriggerVar* var, int32 op, int32 operand);
    // Once per tic: runs the events of the conditions that became ready, then counts the delayed
    // mods down and applies those that run out.
    void ProcessEvents();
    // Once per tic: hands a non-zero Timelimit variable to the single-player mode's clock, once.
    void ApplyTimeLimit();
    void CountSecrets(int32& total, int32& found) const;
    bool IsLevelEnd() const;
    bool IsAvatarActivated() const;
    bool ConsumeDecreaseTemperature();
    // Writes the pseudo-script of the whole system to fileName in the working directory.
    void DumpToFile(const char* fileName) const;

    // The first variable, in mod order, that a mod changes and whose name is exactly name.
    zadCorvathTriggerVar* FindModVariable(const char* name);
    // Frees every record and forgets the special variables.
    void Clear();
    // Exchanges the whole state with other; records keep their addresses.
    void Swap(zadCorvathTriggerSystem& other);
    bool IsEmpty() const;

    zadCorvathTriggerVar* m_pAvatarActivated = nullptr;
    zadCorvathTriggerVar* m_pLevelEnd = nullptr;
    zadCorvathTriggerVar* m_pDecreaseTemperature = nullptr;
    zadCorvathTriggerVar* m_pMinimumTemperature = nullptr;
    zadCorvathTriggerVar* m_pTimeLimit = nullptr;
    zadCorvathTriggerVar* m_pNmeCount = nullptr;
    zadFixedArray<zadCorvathTriggerMod> m_mods;
    zadFixedArray<zadCorvathTriggerVar> m_vars;
    zadFixedArray<zadCorvathTrigger> m_triggers;
    zadFixedArray<zadCorvathTriggerEvent> m_events;
    zadFixedArray<zadCorvathTriggerCondition> m_conditions;
    // The records' reference lists, one flat array per kind (see zadCorvathTriggerRefs).
    zadFixedArray<zadCorvathTrigger*> m_varTriggerRefs;
    zadFixedArray<zadCorvathTriggerCondition*> m_triggerConditionRefs;
    zadFixedArray<zadCorvathTrigger*> m_conditionTriggerRefs;
    zadFixedArray<zadCorvathTriggerEvent*> m_conditionEventRefs;
    zadArray<zadCorvathTriggerCondition*> m_aPendingConditions{64};
    zadArray<zadCorvathDelayedMod> m_aDelayedMods{64};

private:
    void AddDelayedMod(zadCorvathTriggerMod* mod);
    void QueueReadyConditions(const zadCorvathTrigger& trigger);
    void BindSpecialVariable(zadCorvathTriggerVar& var);
    // The six special variables in their saved order.
    zadCorvathTriggerVar** SpecialSlot(int32 i);
    friend void TriggerSystem_Write(zadArchive& archive, const zadCorvathTriggerSystem& system);
    friend bool TriggerSystem_Read(zadArchive& archive, zadCorvathTriggerSystem& system, int32 saveVersion);
};

// Bit (n - 1) mod 32, in unsigned arithmetic: 0 gives bit 31, 33 gives bit 0.
inline uint32 Trigger_BitOf(int32 n)
{
    return 1u << ((uint32(n) - 1u) & 31u);
}

// Whether the trigger passes for value v: comparison type against c (false for types above 7).
// Every comparison is worked out and the type picks one, so a re-test never mispredicts a jump.
inline bool Trigger_Test(uint32 type, int32 v, int32 c)
{
    uint32 bits = uint32(v) - ((uint32(v) >> 1) & 0x55555555u); // the 1 bits of v, counted in
    bits = (bits & 0x33333333u) + ((bits >> 2) & 0x33333333u);  // pairs, nibbles, then bytes
    const int32 ones = int32((((bits + (bits >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24);
    const uint32 lt = v < c ? 1u : 0u;
    const uint32 gt = v > c ? 1u : 0u;
    const uint32 eq = 1u - lt - gt;
    const uint32 passes = eq | (1u - eq) << 1 | lt << 2 | gt << 3 | (1u - gt) << 4 | (1u - lt) << 5 |
                          (ones == c ? 1u : 0u) << 6 | ((uint32(v) & Trigger_BitOf(c)) != 0 ? 1u : 0u) << 7;
    return type < 8 && ((passes >> type) & 1u) != 0;
}
// The new value of operation op (0-11) on value with operand (unchanged for other operations).
// Operation 8 by 0 leaves the value unchanged; initialValue serves operation 1.
int32 Trigger_Operate(int32 op, int32 value, int32 operand, int32 initialValue);
// Whether the name begins with "secret", in any case.
bool Trigger_IsSecretName(const char* name);

// The saved form: one nested archive block appended to archive. TriggerSystem_Read takes the
// next block; saveVersion is the save's version (zadSaveManager::MakeVersion): the triggers'
// satisfied flags are read only from saves newer than 1.4.0. A damaged save is refused with a
// warning and false, and the system is left as it was.
void TriggerSystem_Write(zadArchive& archive, const zadCorvathTriggerSystem& system);
bool TriggerSystem_Read(zadArchive& archive, zadCorvathTriggerSystem& system, int32 saveVersion);

// ---- events -----------------------------------------------------------------------------------------------

// A handler of one event type: it gets the event's 64-byte parameter block.
typedef void (*zadTriggerEventHandler)(const uint8* params);
// The handler of type; null for types 31 and above.
zadTriggerEventHandler TriggerEvent_GetHandler(uint32 type);
// Installs a handler for type 0-30 (tests install recording ones); returns the previous handler.
zadTriggerEventHandler TriggerEvent_SetHandler(uint32 type, zadTriggerEventHandler handler);
// The name the dump writes for type; empty for types without one (29 and above).
const char* TriggerEvent_DumpName(uint32 type);

// ---- plane volumes ----------------------------------------------------------------------------------------

// A convex volume bounded by planes whose normals point out: a point p is inside or on it when
// n.p + d <= 0 for every plane.
class zadCorvathPlaneVolume {
public:
    // flags[0] entered, flags[1] left, flags[2] inside from start to end; whether any is set.
    bool TestMove(bool flags[3], const zadVec3& start, const zadVec3& end) const;
    // Inside or on every plane but the one at except.
    bool ContainsPointExcept(const zadVec3& point, uint64 except) const;

    zadFixedArray<zadPlane> m_planes;
};
