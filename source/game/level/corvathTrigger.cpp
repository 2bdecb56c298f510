/*
 * Runs a level's trigger logic as a chain: a mod changes a variable, the triggers watching it
 * compare its new value, and conditions whose triggers all hold are queued. ProcessEvents later
 * runs the events of the queued conditions and then counts delayed mods down by one tic. Records
 * name each other by index in the TRG file and in a save; loading turns the indices into pointers
 * between fixed arrays, and saving turns them back. The arrays must therefore keep their size once
 * they are filled, and the queues and special-variable pointers have to be cleared or swapped
 * along with them.
 */
#include "game/level/corvathTrigger.h"

#include "core/archive.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "framework/fileHandle.h"
#include "game/corvathGame.h"
#include "game/gameCommands.h"
#include "game/game.h"
#include "game/gameMode/gameMode.h"
#include "game/gameState/gameState.h"
#include "game/saveManager.h"
#include "game/level/corvathLevel.h"
#include "game/sfx/corvathSFX.h"
#include "math/scalarMath.h"
#include "platform/platformApp.h"
#include "platform/platformFile.h"
#include "social/socialManager.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {
// As the next index of a mod in the TRG file this marks the end of its chain. A save writes -1 for
// the same thing.
constexpr uint32 kNoNext = 0xFFFFFFFFu;
constexpr int32 kNumComparisons = 8;
constexpr int32 kNumOperations = 12;

// Each text is passed to Printf as the format with one integer, so an entry needs exactly one %i.
// The position in the table is the trigger's type.
const char* const kComparisonText[kNumComparisons] = {"== %i", "!= %i", "< %i",   "> %i",
                                                      "<= %i", ">= %i", "|== %i", "&== %i"};
// The position is the opcode that Operate switches on, so table, switch and kNumOperations have to
// change together. Opcode 1 restores the initial value and ignores the operand that the dump
// prints.
const char* const kOperationText[kNumOperations] = {"= %i",  "=/ %i", "+= %i", "-= %i", "|= %i", "&= %i",
                                                    "^= %i", "*= %i", "/= %i", "r= %i", "f= %i", "f=/ %i"};

// The special names in the order a variable is compared with them.
const char* const kSpecialNames[] = {"LEVEL_END",          "AvatarActivated", "Decreasetemperature",
                                     "Minimumtemperature", "Timelimit",       "NME_COUNT"};

// A reader check that failed: the text is the warning, as it stands.
struct TriggerRefusal {
    zadStr m_text;
};

// LoadTriggersFromMemory catches what is thrown here and prints the text without adding a line
// break, so every format passed in has to end with its own.
[[noreturn]] void Refuse(const char* format, ...) ZAD_PRINTF_FMT(1, 2);
void Refuse(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    TriggerRefusal refusal{zadStr(zadStr::VFormat(format, args))};
    va_end(args);
    throw refusal;
}

// The index of the first mod whose chain never ends (its next links loop) or whose delay is not a
// number a countdown can finish; -1 when every chain is sound.
int64 FindBadChain(const zadFixedArray<zadCorvathTriggerMod>& mods)
{
    // State is looked up by m_iIndex, so each mod's index must equal its place in the array. Both
    // callers make sure of that before they call.
    const uint64 n = mods.Length();
    if (n == 0) {
        return -1;
    }
    // 0 not seen, 1 on the walk being made, 2 known to end.
    zadFixedArray<uint8> state(n);
    // ProcessEvents takes 1 from a delay until it reaches 0 or less. Infinity stays infinity and a
    // NaN fails every such comparison, so neither would ever come due.
    for (uint64 i = 0; i < n; ++i) {
        if (!std::isfinite(mods[i].m_fDelay)) {
            return int64(i);
        }
    }
    for (uint64 i = 0; i < n; ++i) {
        const zadCorvathTriggerMod* m = &mods[i];
        // The walk stops at the end of the chain or at a mod already seen. With links 0 to 1, 1 to
        // 2 and 2 to 1, the walk from 0 marks all three and comes back to 1 while its state is
        // still 1, which is a loop.
        while (m != nullptr && state[uint64(m->m_iIndex)] == 0) {
            state[uint64(m->m_iIndex)] = 1;
            m = m->m_pNext;
        }
        if (m != nullptr && state[uint64(m->m_iIndex)] == 1) {
            return int64(i);
        }
        // The chain ended, so the mods of this walk turn from 1 to 2. Later walks that run into
        // them stop there, which keeps the work proportional to the number of mods even when many
        // chains share a tail.
        for (const zadCorvathTriggerMod* w = &mods[i]; w != nullptr && state[uint64(w->m_iIndex)] == 1;
             w = w->m_pNext) {
            state[uint64(w->m_iIndex)] = 2;
        }
    }
    return -1;
}

// Collects the reference lists of one kind of record while a file or a save is read (the lists
// come in record order), then lays them out in one flat array and points each list at its run.
template <typename T>
class RefListBuilder {
public:
    // Appends ref to list, the list of the record being read.
    void Add(zadCorvathTriggerRefs<T>& list, T* ref)
    {
        m_aRefs.Push(ref);
        // For now the list learns its length alone. Its first pointer has to wait for Finish, as
        // the collecting array can move while it grows.
        ++list.m_dwLength;
    }
    // Moves what was collected into storage and points the lists of records at it.
    template <typename R>
    void Finish(zadFixedArray<T*>& storage, zadFixedArray<R>& records, zadCorvathTriggerRefs<T> R::*list)
    {
        storage.Init(m_aRefs.Length());
        if (m_aRefs.Length() > 0) {
            std::memcpy(storage.Data(), m_aRefs.Data(), sizeof(T*) * m_aRefs.Length());
        }
        m_aRefs.Clear();
        uint64 at = 0;
        // The runs are handed out in record order, so references must have been added in that
        // order too. Lists of length 2, 0 and 3 start at 0, 2 and 2; the empty one gets a pointer
        // that is not to be read.
        for (uint64 i = 0; i < records.Length(); ++i) {
            zadCorvathTriggerRefs<T>& refs = records[i].*list;
            refs.m_ppFirst = storage.Data() + at;
            at += refs.m_dwLength;
        }
        // A mismatch means that some reference was added to a list outside records, and the runs
        // would then belong to the wrong lists.
        ZAD_ASSERT(at == storage.Length());
    }

private:
    zadArray<T*> m_aRefs{1024};
};

void PlayUnplacedSound(int32 refIndex)
{
    const zadVec3 zero(0.0f, 0.0f, 0.0f);
    zadGame::cSFX->PlaySound(refIndex, 1.0f, nullptr, &zero, 0, -1.0f);
}
} // namespace

// ---- arithmetic ------------------------------------------------------------------------------------------

namespace {
// Trigger_Operate, inlined into ApplyMod.
[[gnu::always_inline]] inline int32 Operate(int32 op, int32 value, int32 operand, int32 initialValue)
{
    // Sums, differences and products are made in unsigned numbers, where overflow is defined and
    // wraps: 2147483647 plus 1 gives -2147483648. The same in int32 would be undefined behaviour.
    const uint32 v = uint32(value);
    const uint32 o = uint32(operand);
    switch (op) {
    case 0:
        return operand;
    case 1:
        return initialValue;
    case 2:
        return int32(v + o);
    case 3:
        return int32(v - o);
    case 4:
        return int32(v | o);
    case 5:
        return int32(v & o);
    case 6:
        return int32(v ^ o);
    case 7:
        return int32(v * o);
    case 8:
        if (operand == 0) {
            return value;
        }
        if (operand == -1) {
            return int32(0u - v); // INT_MIN / -1 wraps to INT_MIN
        }
        return value / operand;
    case 9:
        // An operand of 0 or less leaves no range to draw from and gives 0 without asking for a
        // random number.
        return operand <= 0 ? 0 : zadMath::RandMax(operand);
    case 10:
        return int32(v | Trigger_BitOf(operand));
    case 11:
        return int32(v & ~Trigger_BitOf(operand));
    // An opcode without a case leaves the value alone. TRG opcodes are checked on loading, but a
    // saved mod's opcode is taken as stored and may end up here.
    default:
        return value;
    }
}
} // namespace

int32 Trigger_Operate(int32 op, int32 value, int32 operand, int32 initialValue)
{
    return Operate(op, value, operand, initialValue);
}

bool Trigger_IsSecretName(const char* name)
{
    // Six characters are compared, so any name that begins with the word counts, such as secret1
    // or secret_door.
    return zadStr::ICompareN(name, "secret", 6) == 0;
}

void zadCorvathTriggerVar::SetName(const char* name, size_t length)
{
    // The name may fill its field without a terminating zero, as 32 characters in a TRG record do,
    // so strnlen bounds the search by the field's length.
    m_sName.Assign(name, int(strnlen(name, length)));
    // The answer is kept because ApplyMod needs it at every change of the variable. It follows the
    // name as long as names are set through this method.
    m_bSecret = Trigger_IsSecretName(m_sName.c_str());
}

// ---- loading -----------------------------------------------------------------------------------------------

bool zadCorvathTriggerSystem::LoadTriggers(const char* path)
{
    // The old triggers go before the file is opened, so a map without a TRG file ends up with an
    // empty system and not with the last map's.
    Clear();
    zadLevelFile file;
    if (!file.Read(path)) {
        zadPlatform::cApp->Warning("LoadTriggers: no triggers for map '%s'\n", path);
        return false;
    }
    return LoadTriggersFromMemory(file.m_pData, file.m_size, path);
}

bool zadCorvathTriggerSystem::LoadTriggersFromMemory(const uint8* data, uint64 size, const char* path)
{
    Clear();
    if (!zadLevelFile::HasHeader(data, size, 1)) {
        zadPlatform::cApp->Warning("LoadTriggers - Incompatible TRG file %s\n", path);
        return false;
    }
    zadLevelReader in(data + 8, size - 8);
    try {
        const uint32 nVars = in.U32();
        const uint32 nTriggers = in.U32();
        const uint32 nMods = in.U32();
        const uint32 nEvents = in.U32();
        const uint32 nConditions = in.U32();
        // The smallest record of each kind: a name, a value and a count; a type, an index, a value
        // and a count; 20 bytes; 65 bytes; two counts.
        const uint64 least = uint64(nVars) * 40 + uint64(nTriggers) * 13 + uint64(nMods) * 20 + uint64(nEvents) * 65 +
                             uint64(nConditions) * 8;
        // The sum is made in 64 bits, so large counts can't wrap to a small number, and it is
        // compared before any array is allocated. Two variables and one trigger, for example, need
        // at least 2 * 40 + 13 = 93 bytes.
        if (least > in.Remaining()) {
            zadLevelReader::Fail("counts of %u, %u, %u, %u and %u records do not fit in the %llu bytes left", nVars,
                                 nTriggers, nMods, nEvents, nConditions,
                                 static_cast<unsigned long long>(in.Remaining()));
        }
        // All five arrays get their full size before the first record is read. Records take the
        // addresses of elements that come later in the file, and a later Init would leave those
        // pointers dangling.
        m_vars.Init(nVars);
        m_triggers.Init(nTriggers);
        m_mods.Init(nMods);
        m_events.Init(nEvents);
        m_conditions.Init(nConditions);
        RefListBuilder<zadCorvathTrigger> varTriggers;
        RefListBuilder<zadCorvathTriggerCondition> triggerConditions;
        RefListBuilder<zadCorvathTrigger> conditionTriggers;
        RefListBuilder<zadCorvathTriggerEvent> conditionEvents;

        for (uint32 i = 0; i < nVars; ++i) {
            zadCorvathTriggerVar& var = m_vars[i];
            var.m_iIndex = int32(i);
            // The pointer is taken before Skip moves the offset past the name. Offsets count from
            // behind the 8-byte header, hence the 8 added to data.
            const char* name = reinterpret_cast<const char*>(data + 8 + in.Offset());
            in.Skip(32);
            var.SetName(name, 32);
            var.m_iValue = var.m_iInitialValue = in.S32();
            const uint32 n = in.Count(in.U32(), 4, "watching trigger");
            for (uint32 k = 0; k < n; ++k) {
                const uint32 t = in.U32();
                if (t >= nTriggers) {
                    Refuse("ReadTriggerVars: invalid trigger variable trigger index %u\n", t);
                }
                // The trigger pointed at has not been read yet. Its place in the array is fixed,
                // so the address holds once the record is filled in.
                varTriggers.Add(var.m_aTriggers, &m_triggers[t]);
            }
            // Binding goes by name and has to follow SetName.
            BindSpecialVariable(var);
        }
        for (uint32 i = 0; i < nTriggers; ++i) {
            zadCorvathTrigger& trigger = m_triggers[i];
            trigger.m_iIndex = int32(i);
            trigger.m_dwType = in.U8();
            if (trigger.m_dwType >= uint32(kNumComparisons)) {
                Refuse("ReadTriggers: invalid trigger type %u\n", trigger.m_dwType);
            }
            const uint32 v = in.U32();
            if (v >= nVars) {
                Refuse("ReadTriggers: invalid trigger triggervar index %u\n", v);
            }
            trigger.m_pVar = &m_vars[v];
            trigger.m_iValue = in.S32();
            const uint32 n = in.Count(in.U32(), 4, "trigger condition");
            for (uint32 k = 0; k < n; ++k) {
                const uint32 c = in.U32();
                if (c >= nConditions) {
                    Refuse("ReadTriggers: invalid trigger condition reference %u\n", c);
                }
                triggerConditions.Add(trigger.m_aConditions, &m_conditions[c]);
            }
        }
        for (uint32 i = 0; i < nMods; ++i) {
            zadCorvathTriggerMod& mod = m_mods[i];
            mod.m_iIndex = int32(i);
            const uint32 op = in.U32();
            if (op >= uint32(kNumOperations)) {
                Refuse("ReadTriggerMods: invalid trigger mod opcode %u\n", op);
            }
            mod.m_iOp = int32(op);
            const uint32 v = in.U32();
            if (v >= nVars) {
                Refuse("ReadTriggerMods: invalid triggermod triggervar reference %u\n", v);
            }
            mod.m_pVar = &m_vars[v];
            mod.m_iOperand = in.S32();
            // The file gives seconds and the countdown in ProcessEvents runs in tics, so the delay
            // is converted once here. DumpToFile divides by the same constant to show seconds
            // again.
            mod.m_fDelay = in.F32() * kTriggerTicsPerSecond;
            const uint32 next = in.U32();
            if (next != kNoNext && next >= nMods) {
                Refuse("ReadTriggerMods: invalid triggermod next reference %u\n", next);
            }
            mod.m_pNext = next == kNoNext ? nullptr : &m_mods[next];
        }
        // The search follows next pointers, so it needs the whole array read. Without it a looping
        // chain would keep RunMods and DumpToFile running forever.
        const int64 bad = FindBadChain(m_mods);
        if (bad >= 0) {
            Refuse("ReadTriggerMods: the chain of trigger mod %u never ends\n", uint32(bad));
        }
        for (uint32 i = 0; i < nEvents; ++i) {
            zadCorvathTriggerEvent& event = m_events[i];
            event.m_iIndex = int32(i);
            event.m_dwType = in.U8();
            const uint8* params = data + 8 + in.Offset();
            in.Skip(zadCorvathTriggerEvent::kParamBytes);
            std::memcpy(event.m_params, params, zadCorvathTriggerEvent::kParamBytes);
        }
        for (uint32 i = 0; i < nConditions; ++i) {
            zadCorvathTriggerCondition& condition = m_conditions[i];
            condition.m_iIndex = int32(i);
            const uint32 n = in.Count(in.U32(), 4, "condition trigger");
            for (uint32 k = 0; k < n; ++k) {
                const uint32 t = in.U32();
                if (t >= nTriggers) {
                    Refuse("ReadConditions: invalid condition trigger reference %u\n", t);
                }
                conditionTriggers.Add(condition.m_aTriggers, &m_triggers[t]);
            }
            const uint32 m = in.Count(in.U32(), 4, "condition event");
            for (uint32 k = 0; k < m; ++k) {
                const uint32 e = in.U32();
                if (e >= nEvents) {
                    Refuse("ReadConditions: invalid condition event reference %u\n", e);
                }
                conditionEvents.Add(condition.m_aEvents, &m_events[e]);
            }
        }
        // Finish needs complete lists, so it runs after the last record. Each call must name the
        // same array and member that the builder's Add calls were made for.
        varTriggers.Finish(m_varTriggerRefs, m_vars, &zadCorvathTriggerVar::m_aTriggers);
        triggerConditions.Finish(m_triggerConditionRefs, m_triggers, &zadCorvathTrigger::m_aConditions);
        conditionTriggers.Finish(m_conditionTriggerRefs, m_conditions, &zadCorvathTriggerCondition::m_aTriggers);
        conditionEvents.Finish(m_conditionEventRefs, m_conditions, &zadCorvathTriggerCondition::m_aEvents);
    } catch (const TriggerRefusal& refusal) {
        // A refusal can come with half the records read and special variables already bound, so
        // the whole system is emptied before the warning.
        Clear();
        // The reader's own words, after the file they refuse.
        zadPlatform::cApp->Warning("LoadTriggers: damaged TRG file %s: %s", path, refusal.m_text.c_str());
        return false;
    } catch (const zadLevelFormatError& error) {
        Clear();
        zadPlatform::cApp->Warning("LoadTriggers: damaged TRG file %s: %s\n", path, error.m_message.c_str());
        return false;
    }
    return true;
}

zadCorvathTriggerVar** zadCorvathTriggerSystem::SpecialSlot(int32 i)
{
    // This is the order in which a save stores the six pointers, the same as in
    // TriggerSystem_Write. Changing it on one side would bind, say, the level end to another
    // variable after a restore.
    zadCorvathTriggerVar** slots[] = {&m_pAvatarActivated,    &m_pLevelEnd,  &m_pDecreaseTemperature,
                                      &m_pMinimumTemperature, &m_pTimeLimit, &m_pNmeCount};
    return slots[i];
}

void zadCorvathTriggerSystem::BindSpecialVariable(zadCorvathTriggerVar& var)
{
    // This order follows kSpecialNames entry by entry and differs from that of SpecialSlot, so the
    // two tables can't stand in for each other.
    zadCorvathTriggerVar** slots[] = {&m_pLevelEnd,           &m_pAvatarActivated, &m_pDecreaseTemperature,
                                      &m_pMinimumTemperature, &m_pTimeLimit,       &m_pNmeCount};
    for (int32 i = 0; i < 6; ++i) {
        // The comparison covers the length of the special name, so a variable whose name goes on
        // after it matches too. When several variables match the same name, the last one read
        // keeps the slot.
        if (zadStr::ICompareN(var.m_sName.c_str(), kSpecialNames[i], std::strlen(kSpecialNames[i])) == 0) {
            *slots[i] = &var;
            return;
        }
    }
}

void zadCorvathTriggerSystem::Clear()
{
    // The special pointers and the two queues point into the record arrays and must not outlast
    // them.
    for (int32 i = 0; i < 6; ++i) {
        *SpecialSlot(i) = nullptr;
    }
    m_aPendingConditions.Clear();
    m_aDelayedMods.Clear();
    m_conditionEventRefs.Clear();
    m_conditionTriggerRefs.Clear();
    m_triggerConditionRefs.Clear();
    m_varTriggerRefs.Clear();
    m_conditions.Clear();
    m_events.Clear();
    m_triggers.Clear();
    m_vars.Clear();
    m_mods.Clear();
}

void zadCorvathTriggerSystem::Swap(zadCorvathTriggerSystem& other)
{
    // Each special pointer aims at an element of m_vars and has to change sides together with that
    // array, as do the reference lists and queues below.
    for (int32 i = 0; i < 6; ++i) {
        zadCorvathTriggerVar* mine = *SpecialSlot(i);
        *SpecialSlot(i) = *other.SpecialSlot(i);
        *other.SpecialSlot(i) = mine;
    }
    m_mods.Swap(other.m_mods);
    m_vars.Swap(other.m_vars);
    m_triggers.Swap(other.m_triggers);
    m_events.Swap(other.m_events);
    m_conditions.Swap(other.m_conditions);
    m_varTriggerRefs.Swap(other.m_varTriggerRefs);
    m_triggerConditionRefs.Swap(other.m_triggerConditionRefs);
    m_conditionTriggerRefs.Swap(other.m_conditionTriggerRefs);
    m_conditionEventRefs.Swap(other.m_conditionEventRefs);
    const zadArray<zadCorvathTriggerCondition*> pending = m_aPendingConditions;
    m_aPendingConditions = other.m_aPendingConditions;
    other.m_aPendingConditions = pending;
    const zadArray<zadCorvathDelayedMod> delayed = m_aDelayedMods;
    m_aDelayedMods = other.m_aDelayedMods;
    other.m_aDelayedMods = delayed;
}

bool zadCorvathTriggerSystem::IsEmpty() const
{
    return m_mods.Length() == 0 && m_vars.Length() == 0 && m_triggers.Length() == 0 && m_events.Length() == 0 &&
           m_conditions.Length() == 0;
}

// ---- running ---------------------------------------------------------------------------------------------

zadCorvathTriggerMod* zadCorvathTriggerSystem::GetMod(uint32 index)
{
    return index < m_mods.Length() ? &m_mods[index] : nullptr;
}

zadCorvathTriggerMod* zadCorvathTriggerSystem::GetModOfField(uint16 field)
{
    // The top bit of the 16-bit field means no mod: 65535 becomes -1 and gives null. The highest
    // index a field can name is therefore 32767.
    return int16(field) < 0 ? nullptr : GetMod(field);
}

void zadCorvathTriggerSystem::RunMods(zadCorvathTriggerMod* mod)
{
    // A mod's delay holds back that mod and not the rest of its chain. With delays 0, 30 and 0 the
    // first and third are applied now and the second is queued. A null mod does nothing.
    for (; mod != nullptr; mod = mod->m_pNext) {
        if (mod->m_fDelay != 0.0f) {
            AddDelayedMod(mod);
        } else {
            ApplyMod(mod->m_pVar, mod->m_iOp, mod->m_iOperand);
        }
    }
}

void zadCorvathTriggerSystem::AddDelayedMod(zadCorvathTriggerMod* mod)
{
    // Entries whose countdown is over stay in the array with 0 remaining and are used again here,
    // so it grows only when all are busy. Running the same delayed mod twice gives two entries.
    for (uint32 i = 0; i < m_aDelayedMods.Length(); ++i) {
        if (m_aDelayedMods[i].remaining == 0.0f) {
            m_aDelayedMods[i] = zadCorvathDelayedMod{mod->m_fDelay, mod};
            return;
        }
    }
    m_aDelayedMods.Push(zadCorvathDelayedMod{mod->m_fDelay, mod});
}

// Inlined into ApplyMod, its one caller.
[[gnu::always_inline]] inline void zadCorvathTriggerSystem::QueueReadyConditions(const zadCorvathTrigger& trigger)
{
    for (zadCorvathTriggerCondition* condition : trigger.m_aConditions) {
        // Every trigger of the condition is looked at again, since the one that just passed may be
        // one of several. A condition with no triggers in its list would count as ready.
        bool ready = true;
        for (uint32 k = 0; k < condition->m_aTriggers.Length() && ready; ++k) {
            ready = condition->m_aTriggers[k]->m_bSatisfied;
        }
        // The flag keeps a condition from being queued twice before ProcessEvents runs, for
        // instance when two of its triggers pass in the same tic.
        if (ready && !condition->m_bPending) {
            condition->m_bPending = true;
            m_aPendingConditions.Push(condition);
        }
    }
}

void zadCorvathTriggerSystem::ApplyMod(zadCorvathTriggerVar* var, int32 op, int32 operand)
{
    // A mod restored from a save may have no variable.
    if (var == nullptr) {
        return;
    }
    if (op == 8 && operand == 0) {
        zadPlatform::cApp->DevPrint("Var %s: division by 0 ignored\n", var->m_sName.c_str());
        return;
    }
    const int32 old = var->m_iValue;
    const int32 value = Operate(op, old, operand, var->m_iInitialValue);
    // Triggers react to a change and not to an assignment: setting a variable to the value it
    // already holds tests nothing and queues nothing.
    if (value == old) {
        return;
    }
    var->m_iValue = value;
    zadPlatform::cApp->DevPrint("Var %s modified with %i (op: %i)", var->m_sName.c_str(), operand, op);
    const bool secret = var->m_bSecret;
    for (zadCorvathTrigger* trigger : var->m_aTriggers) {
        // A trigger that already held is tested again and can queue its conditions again. Taking
        // Trigger_Test's type as the dump prints it, going from 3 to 4 passes "> 2" both times.
        const bool passes = Trigger_Test(trigger->m_dwType, value, trigger->m_iValue);
        if (passes && secret) {
            PlayUnplacedSound(kSecretFoundSound);
        }
        // The flag has to be stored before the conditions are looked at, because
        // QueueReadyConditions reads it for this trigger as well. A trigger that fails has its
        // flag taken away and queues nothing.
        trigger->m_bSatisfied = passes;
        if (passes) {
            QueueReadyConditions(*trigger);
        }
    }
}

void zadCorvathTriggerSystem::ProcessEvents()
{
    // Conditions that become ready while these events run wait for the next pass.
    const zadArray<zadCorvathTriggerCondition*> pending = m_aPendingConditions;
    m_aPendingConditions.Clear();
    // All flags are lowered before the first event runs. A handler that changes a variable can
    // then queue one of these conditions again, even one still to be handled in this pass.
    for (uint32 c = 0; c < pending.Length(); ++c) {
        pending[c]->m_bPending = false;
    }
    // The conditions are not tested again: one that was ready when queued runs its events even if
    // a trigger has stopped holding since.
    for (uint32 c = 0; c < pending.Length(); ++c) {
        const zadCorvathTriggerCondition& condition = *pending[c];
        for (uint32 e = 0; e < condition.m_aEvents.Length(); ++e) {
            const zadCorvathTriggerEvent& event = *condition.m_aEvents[e];
            const zadTriggerEventHandler handler = TriggerEvent_GetHandler(event.m_dwType);
            // Event types without a handler are passed over and the condition's remaining events
            // still run.
            if (handler != nullptr) {
                zadPlatform::cApp->DevPrint("Event %i processed", int32(event.m_dwType));
                handler(event.m_params);
            }
        }
    }
    // Delayed mods are counted after the events, so one queued by a handler in this pass loses its
    // first tic right away; with a delay of 1 it is applied in this same call.
    for (uint32 i = 0; i < m_aDelayedMods.Length(); ++i) {
        zadCorvathDelayedMod& entry = m_aDelayedMods[i];
        if (entry.remaining == 0.0f) {
            continue;
        }
        entry.remaining -= 1.0f;
        // Fractions round up to whole passes: 2.5 tics go to 1.5, 0.5 and -0.5 and come due on the
        // third. The 0 stored next marks the entry as free for AddDelayedMod.
        if (entry.remaining <= 0.0f) {
            entry.remaining = 0.0f;
            zadCorvathTriggerMod* mod = entry.mod;
            // What this mod makes ready waits for the next call, as the events of this one have
            // already run.
            ApplyMod(mod->m_pVar, mod->m_iOp, mod->m_iOperand);
        }
    }
}

void zadCorvathTriggerSystem::ApplyTimeLimit()
{
    // A limit of 0 returns with the pointer kept, so a later call can still apply a value set in
    // between.
    if (m_pTimeLimit == nullptr || m_pTimeLimit->m_iValue == 0) {
        return;
    }
    zadGameInstance& game = GameInstance();
    if (game.m_gameMode == GAMEMODE_SINGLEPLAYER && game.GetGameModeObject() != nullptr) {
        // The variable counts in units of 60 on the clock: a value of 5 sets it to 300.
        game.GetGameModeObject()->SetClock(float(m_pTimeLimit->m_iValue) * 60.0f);
    }
    // Letting go of the variable makes the limit apply once, in other game modes too, where no
    // clock was set. A save then stores -1 for it, so a restored level does not set the clock
    // again.
    m_pTimeLimit = nullptr;
}

void zadCorvathTriggerSystem::CountSecrets(int32& total, int32& found) const
{
    total = 0;
    found = 0;
    for (uint64 i = 0; i < m_vars.Length(); ++i) {
        if (Trigger_IsSecretName(m_vars[i].m_sName.c_str())) {
            ++total;
            // A secret counts as found as soon as its variable is anything but 0.
            found += m_vars[i].m_iValue != 0 ? 1 : 0;
        }
    }
}

bool zadCorvathTriggerSystem::IsLevelEnd() const
{
    return m_pLevelEnd != nullptr && m_pLevelEnd->m_iValue != 0;
}

bool zadCorvathTriggerSystem::IsAvatarActivated() const
{
    return m_pAvatarActivated != nullptr && m_pAvatarActivated->m_iValue != 0;
}

bool zadCorvathTriggerSystem::ConsumeDecreaseTemperature()
{
    if (m_pDecreaseTemperature == nullptr || m_pDecreaseTemperature->m_iValue == 0) {
        return false;
    }
    // The value is reset directly and not through ApplyMod, so the triggers watching the variable
    // do not react to it.
    m_pDecreaseTemperature->m_iValue = 0;
    return true;
}

zadCorvathTriggerVar* zadCorvathTriggerSystem::FindModVariable(const char* name)
{
    // The search goes through the mods, so a variable that no mod changes is not found even though
    // it exists. Several mods may share one variable; the first match is enough.
    for (uint64 i = 0; i < m_mods.Length(); ++i) {
        zadCorvathTriggerVar* var = m_mods[i].m_pVar;
        if (var != nullptr && !zadStr::Differs(var->m_sName.c_str(), name)) {
            return var;
        }
    }
    return nullptr;
}

// ---- the dump --------------------------------------------------------------------------------------------

void zadCorvathTriggerSystem::DumpToFile(const char* fileName) const
{
    zadFileHandle* out = zadPlatform::cFile->OpenFileWrite(fileName, false);
    if (out == nullptr) {
        zadPlatform::cApp->Warning("Could not write %s\n", fileName);
        return;
    }
    out->Printf("// -------------- variables ---------------\n\n");
    for (uint64 v = 0; v < m_vars.Length(); ++v) {
        const zadCorvathTriggerVar& var = m_vars[v];
        // The dump shows the initial value and not the current one, so it describes the level's
        // script and not the state of play.
        out->Printf("var %s = %i\n", var.m_sName.c_str(), var.m_iInitialValue);
        out->Printf("{\n");
        // Triggers are found by the variable they point at and not through the variable's own
        // list, so the order inside the braces is that of the trigger array.
        for (uint64 t = 0; t < m_triggers.Length(); ++t) {
            const zadCorvathTrigger& trigger = m_triggers[t];
            if (trigger.m_pVar != &var) {
                continue;
            }
            for (uint32 k = 0; k < trigger.m_aConditions.Length(); ++k) {
                const zadCorvathTriggerCondition& condition = *trigger.m_aConditions[k];
                out->Printf(k == 0 ? "    if" : "    alsoif");
                for (uint32 j = 0; j < condition.m_aTriggers.Length(); ++j) {
                    const zadCorvathTrigger& part = *condition.m_aTriggers[j];
                    if (j > 0) {
                        out->Printf(" and");
                    }
                    out->Printf(" %s ", part.m_pVar != nullptr ? part.m_pVar->m_sName.c_str() : "null");
                    // A trigger type from a save is not checked when it is read, so the table is
                    // guarded here. An unknown type prints the name without a comparison.
                    if (part.m_dwType < uint32(kNumComparisons)) {
                        out->Printf(kComparisonText[part.m_dwType], part.m_iValue);
                    }
                }
                out->Printf(":\n");
                out->Printf("        // condition #%i\n", int32(k));
                for (uint32 e = 0; e < condition.m_aEvents.Length(); ++e) {
                    const zadCorvathTriggerEvent& event = *condition.m_aEvents[e];
                    out->Printf("        %s %i", TriggerEvent_DumpName(event.m_dwType), int32(event.m_params[0]));
                    if (e + 1 < condition.m_aEvents.Length()) {
                        out->Printf(",");
                    }
                    out->Printf("\n");
                }
            }
        }
        out->Printf("\n}\n\n");
    }
    out->Printf("// -------------- trigger mods ---------------\n\n");
    for (uint64 i = 0; i < m_mods.Length(); ++i) {
        out->Printf("trigMod %i\n", int32(i));
        out->Printf("{");
        // Each mod prints the whole chain from itself onward, so with 0 leading to 1 the second
        // mod appears under both headings. The loop ends because chains were checked on loading.
        for (const zadCorvathTriggerMod* mod = &m_mods[i]; mod != nullptr; mod = mod->m_pNext) {
            out->Printf("\n    %s ", mod->m_pVar != nullptr ? mod->m_pVar->m_sName.c_str() : "null");
            if (mod->m_iOp >= 0 && mod->m_iOp < kNumOperations) {
                out->Printf(kOperationText[mod->m_iOp], mod->m_iOperand);
            }
            // Delays count tics: the dump gives them in seconds.
            out->Printf(" : %f", double(mod->m_fDelay / kTriggerTicsPerSecond));
        }
        out->Printf("\n}\n\n");
    }
    const bool written = out->Commit();
    delete out;
    if (!written) {
        zadPlatform::cApp->Warning("Could not write %s\n", fileName);
    }
}

// ---- saved form ----------------------------------------------------------------------------------------

namespace {
// A null pointer is stored as -1, which SaveReader::Ref turns back into null.
template <typename T>
int32 IndexOf(const T* record)
{
    return record != nullptr ? record->m_iIndex : -1;
}

// Reads from one nested archive, checking every count and index; the first failure marks it.
class SaveReader {
public:
    explicit SaveReader(zadArchive& archive) : m_archive(archive) {}

    int32 Int()
    {
        int32 v = 0;
        // After the first failure nothing more is read and 0 is returned. Callers can thus read a
        // whole record in a row and look at m_bFailed afterwards.
        if (!m_bFailed) {
            m_archive >> v;
            m_bFailed = m_archive.HasFailed();
        }
        return v;
    }
    float Float()
    {
        float f = 0.0f;
        if (!m_bFailed) {
            m_archive >> f;
            m_bFailed = m_archive.HasFailed();
        }
        return f;
    }
    // A count of records that take at least blocksEach blocks of what remains.
    uint32 Count(int32 blocksEach)
    {
        const int32 n = Int();
        // The block at the cursor has been used, hence the 1 taken off: 10 blocks with the cursor
        // at 3 leave 6. One record of 6 blocks fits into that and two do not, so a damaged count
        // is refused before an array is sized by it.
        const int64 left = int64(m_archive.GetBlockCount()) - m_archive.GetCursor() - 1;
        if (n < 0 || int64(n) * blocksEach > left) {
            m_bFailed = true;
            return 0;
        }
        return uint32(n);
    }
    template <typename T>
    T* Ref(zadFixedArray<T>& records)
    {
        const int32 index = Int();
        // Here -1 is a proper value and gives null without a failure. Other numbers outside the
        // array mark the reader as failed.
        if (index == -1) {
            return nullptr;
        }
        if (index < 0 || uint64(index) >= records.Length()) {
            m_bFailed = true;
            return nullptr;
        }
        return &records[uint64(index)];
    }
    template <typename T>
    T* NonNullRef(zadFixedArray<T>& records)
    {
        T* record = Ref(records);
        // Reference lists are followed without null tests when the system runs, so a missing entry
        // has to fail the read.
        m_bFailed = m_bFailed || record == nullptr;
        return record;
    }

    zadArchive& m_archive;
    bool m_bFailed = false;
};
} // namespace

void TriggerSystem_Write(zadArchive& archive, const zadCorvathTriggerSystem& system)
{
    zadArchive s;
    s.Create();
    // The counts come first because the reader must size its arrays before it can turn any index
    // into a pointer.
    s << int32(system.m_mods.Length()) << int32(system.m_vars.Length()) << int32(system.m_triggers.Length());
    zadArchive events;
    events.Create();
    for (uint64 i = 0; i < system.m_events.Length(); ++i) {
        const zadCorvathTriggerEvent& event = system.m_events[i];
        zadArchive e;
        e.Create();
        e << event.m_iIndex << event.m_dwType;
        e.AddBlock(event.m_params, zadCorvathTriggerEvent::kParamBytes);
        events << e;
    }
    s << events;
    s << int32(system.m_conditions.Length());
    // The reader assigns these by position through SpecialSlot, so both tables need the same
    // order.
    const zadCorvathTriggerVar* specials[] = {system.m_pAvatarActivated,     system.m_pLevelEnd,
                                              system.m_pDecreaseTemperature, system.m_pMinimumTemperature,
                                              system.m_pTimeLimit,           system.m_pNmeCount};
    for (const zadCorvathTriggerVar* var : specials) {
        s << IndexOf(var);
    }
    for (uint64 i = 0; i < system.m_mods.Length(); ++i) {
        const zadCorvathTriggerMod& mod = system.m_mods[i];
        s << mod.m_iOp << mod.m_iOperand << mod.m_fDelay << IndexOf(mod.m_pVar) << IndexOf(mod.m_pNext) << mod.m_iIndex;
    }
    for (uint64 i = 0; i < system.m_vars.Length(); ++i) {
        const zadCorvathTriggerVar& var = system.m_vars[i];
        s << var.m_iValue << var.m_iInitialValue;
        // The terminating zero is stored with the name, so even an empty name makes a block of one
        // byte. The reader refuses a name block without any bytes.
        s.AddBlock(var.m_sName.c_str(), var.m_sName.Length() + 1);
        s << int32(var.m_aTriggers.Length());
        for (uint32 k = 0; k < var.m_aTriggers.Length(); ++k) {
            s << IndexOf(var.m_aTriggers[k]);
        }
        s << var.m_iIndex;
    }
    for (uint64 i = 0; i < system.m_triggers.Length(); ++i) {
        const zadCorvathTrigger& trigger = system.m_triggers[i];
        s << trigger.m_dwType << IndexOf(trigger.m_pVar) << trigger.m_iValue << int32(trigger.m_aConditions.Length());
        for (uint32 k = 0; k < trigger.m_aConditions.Length(); ++k) {
            s << IndexOf(trigger.m_aConditions[k]);
        }
        s << trigger.m_iIndex << int32(trigger.m_bSatisfied ? 1 : 0);
    }
    for (uint64 i = 0; i < system.m_conditions.Length(); ++i) {
        const zadCorvathTriggerCondition& condition = system.m_conditions[i];
        s << int32(condition.m_aTriggers.Length());
        for (uint32 k = 0; k < condition.m_aTriggers.Length(); ++k) {
            s << IndexOf(condition.m_aTriggers[k]);
        }
        s << int32(condition.m_aEvents.Length());
        for (uint32 k = 0; k < condition.m_aEvents.Length(); ++k) {
            s << IndexOf(condition.m_aEvents[k]);
        }
        s << condition.m_iIndex;
    }
    s << int32(system.m_aPendingConditions.Length());
    for (uint32 i = 0; i < system.m_aPendingConditions.Length(); ++i) {
        s << IndexOf(system.m_aPendingConditions[i]);
    }
    s << int32(system.m_aDelayedMods.Length());
    for (uint32 i = 0; i < system.m_aDelayedMods.Length(); ++i) {
        // Free entries are written too, with 0 remaining, and come back as free entries.
        s << system.m_aDelayedMods[i].remaining << IndexOf(system.m_aDelayedMods[i].mod);
    }
    archive << s;
}

bool TriggerSystem_Read(zadArchive& archive, zadCorvathTriggerSystem& system, int32 saveVersion)
{
    constexpr int32 kVersionWithSatisfied = zadSaveManager::MakeVersion(1, 4, 0);
    zadArchive s;
    archive >> s;
    // Everything is built in a separate system and swapped in at the very end, so a damaged save
    // leaves the running one as it was.
    zadCorvathTriggerSystem fresh;
    SaveReader in(s);
    in.m_bFailed = archive.HasFailed() || s.HasFailed();
    const uint32 nMods = in.Count(6);
    const uint32 nVars = in.Count(6);
    const uint32 nTriggers = in.Count(6);
    fresh.m_mods.Init(nMods);
    fresh.m_vars.Init(nVars);
    fresh.m_triggers.Init(nTriggers);
    zadArchive events;
    if (!in.m_bFailed) {
        s >> events;
        in.m_bFailed = s.HasFailed() || events.HasFailed();
    }
    const uint32 nEvents = in.m_bFailed ? 0 : uint32(events.GetBlockCount());
    // The conditions' event references are checked against fresh.m_events further down, so the
    // array must be in place before that, whether it is copied or read.
    if (nEvents == 0) {
        fresh.m_events = system.m_events; // a save without events keeps the loaded ones
    } else {
        fresh.m_events.Init(nEvents);
    }
    for (uint32 i = 0; i < nEvents && !in.m_bFailed; ++i) {
        zadArchive e;
        events >> e;
        SaveReader ein(e);
        ein.m_bFailed = events.HasFailed() || e.HasFailed();
        zadCorvathTriggerEvent& event = fresh.m_events[i];
        event.m_iIndex = ein.Int();
        event.m_dwType = uint32(ein.Int());
        int32 size = 0;
        const void* params = ein.m_bFailed ? nullptr : e.NextBlock(&size);
        // The stored index must match the event's place, because a later save writes references by
        // m_iIndex.
        if (params == nullptr || size != zadCorvathTriggerEvent::kParamBytes || event.m_iIndex != int32(i)) {
            ein.m_bFailed = true;
        } else {
            std::memcpy(event.m_params, params, zadCorvathTriggerEvent::kParamBytes);
        }
        in.m_bFailed = ein.m_bFailed;
    }
    const uint32 nConditions = in.Count(3);
    fresh.m_conditions.Init(nConditions);
    RefListBuilder<zadCorvathTrigger> varTriggers;
    RefListBuilder<zadCorvathTriggerCondition> triggerConditions;
    RefListBuilder<zadCorvathTrigger> conditionTriggers;
    RefListBuilder<zadCorvathTriggerEvent> conditionEvents;
    // The variables are still empty at this point, but their array has its final size, so their
    // addresses can already be taken.
    for (int32 i = 0; i < 6; ++i) {
        *fresh.SpecialSlot(i) = in.Ref(fresh.m_vars);
    }
    for (uint32 i = 0; i < nMods && !in.m_bFailed; ++i) {
        zadCorvathTriggerMod& mod = fresh.m_mods[i];
        mod.m_iOp = in.Int();
        mod.m_iOperand = in.Int();
        mod.m_fDelay = in.Float();
        mod.m_pVar = in.Ref(fresh.m_vars);
        mod.m_pNext = in.Ref(fresh.m_mods);
        mod.m_iIndex = in.Int();
        // FindBadChain uses m_iIndex to look up its state, so an index out of step with the array
        // has to fail before that call.
        in.m_bFailed = in.m_bFailed || mod.m_iIndex != int32(i);
    }
    for (uint32 i = 0; i < nVars && !in.m_bFailed; ++i) {
        zadCorvathTriggerVar& var = fresh.m_vars[i];
        var.m_iValue = in.Int();
        var.m_iInitialValue = in.Int();
        int32 size = 0;
        const char* name = in.m_bFailed ? nullptr : static_cast<const char*>(s.NextBlock(&size));
        if (name == nullptr || size <= 0) {
            in.m_bFailed = true;
            break;
        }
        var.SetName(name, size_t(size));
        const uint32 n = in.Count(1);
        for (uint32 k = 0; k < n && !in.m_bFailed; ++k) {
            // After a failure this may add a null, which does no harm: the loop ends and Finish is
            // not called for a failed read.
            varTriggers.Add(var.m_aTriggers, in.NonNullRef(fresh.m_triggers));
        }
        var.m_iIndex = in.Int();
        in.m_bFailed = in.m_bFailed || var.m_iIndex != int32(i);
    }
    const bool hasSatisfied = saveVersion > kVersionWithSatisfied;
    for (uint32 i = 0; i < nTriggers && !in.m_bFailed; ++i) {
        zadCorvathTrigger& trigger = fresh.m_triggers[i];
        trigger.m_dwType = uint32(in.Int());
        trigger.m_pVar = in.NonNullRef(fresh.m_vars);
        trigger.m_iValue = in.Int();
        const uint32 n = in.Count(1);
        for (uint32 k = 0; k < n && !in.m_bFailed; ++k) {
            triggerConditions.Add(trigger.m_aConditions, in.NonNullRef(fresh.m_conditions));
        }
        trigger.m_iIndex = in.Int();
        // Without the flag in the save no block may be read for it, or the cursor would be one
        // ahead for the next trigger. The short circuit sees to that, and such triggers start as
        // not satisfied.
        trigger.m_bSatisfied = hasSatisfied && in.Int() != 0;
        in.m_bFailed = in.m_bFailed || trigger.m_iIndex != int32(i);
    }
    for (uint32 i = 0; i < nConditions && !in.m_bFailed; ++i) {
        zadCorvathTriggerCondition& condition = fresh.m_conditions[i];
        const uint32 n = in.Count(1);
        for (uint32 k = 0; k < n && !in.m_bFailed; ++k) {
            conditionTriggers.Add(condition.m_aTriggers, in.NonNullRef(fresh.m_triggers));
        }
        const uint32 m = in.Count(1);
        for (uint32 k = 0; k < m && !in.m_bFailed; ++k) {
            conditionEvents.Add(condition.m_aEvents, in.NonNullRef(fresh.m_events));
        }
        condition.m_iIndex = in.Int();
        in.m_bFailed = in.m_bFailed || condition.m_iIndex != int32(i);
    }
    if (!in.m_bFailed) {
        varTriggers.Finish(fresh.m_varTriggerRefs, fresh.m_vars, &zadCorvathTriggerVar::m_aTriggers);
        triggerConditions.Finish(fresh.m_triggerConditionRefs, fresh.m_triggers, &zadCorvathTrigger::m_aConditions);
        conditionTriggers.Finish(fresh.m_conditionTriggerRefs, fresh.m_conditions,
                                 &zadCorvathTriggerCondition::m_aTriggers);
        conditionEvents.Finish(fresh.m_conditionEventRefs, fresh.m_conditions, &zadCorvathTriggerCondition::m_aEvents);
    }
    const uint32 nPending = in.Count(1);
    for (uint32 i = 0; i < nPending && !in.m_bFailed; ++i) {
        zadCorvathTriggerCondition* condition = in.NonNullRef(fresh.m_conditions);
        // The pending flag is not saved on its own and is rebuilt from the queue here. A condition
        // listed twice is queued once, as QueueReadyConditions would have it.
        if (condition != nullptr && !condition->m_bPending) {
            condition->m_bPending = true;
            fresh.m_aPendingConditions.Push(condition);
        }
    }
    const uint32 nDelayed = in.Count(2);
    for (uint32 i = 0; i < nDelayed && !in.m_bFailed; ++i) {
        zadCorvathDelayedMod entry;
        entry.remaining = in.Float();
        entry.mod = in.Ref(fresh.m_mods);
        // A busy entry needs its mod and a countdown that can finish.
        if (entry.remaining != 0.0f && (entry.mod == nullptr || !std::isfinite(entry.remaining))) {
            in.m_bFailed = true;
        }
        fresh.m_aDelayedMods.Push(entry);
    }
    // The order of the two tests matters: the chains may be walked only when all mods have been
    // read and their indices checked.
    if (!in.m_bFailed && FindBadChain(fresh.m_mods) >= 0) {
        in.m_bFailed = true;
    }
    if (in.m_bFailed) {
        zadPlatform::cApp->Warning("ReadTriggerSystem: the saved trigger state is damaged; it is not restored\n");
        return false;
    }
    // The swap leaves the old state in fresh, which is destroyed on return. Pointers into the old
    // records held elsewhere do not survive this.
    system.Swap(fresh);
    return true;
}

// ---- the level's service and console commands --------------------------------------------------------------

void zadCorvathTriggerServiceLocal::RunMods(zadCorvathLevel& level, uint16 mod)
{
    // A field that names no mod gives null, and RunMods then does nothing.
    level.m_triggerSystem.RunMods(level.m_triggerSystem.GetModOfField(mod));
}

void zadCorvathTriggerServiceLocal::ApplyTimeLimit(zadCorvathLevel& level)
{
    level.m_triggerSystem.ApplyTimeLimit();
}

void zadCorvathTriggerServiceLocal::ProcessEvents(zadCorvathLevel& level)
{
    level.m_triggerSystem.ProcessEvents();
}

bool zadCorvathLevel::LoadTriggers(const char* path)
{
    return m_triggerSystem.LoadTriggers(path);
}

namespace {
// The level while the play loop runs (null, quietly, otherwise); warns when there is none.
zadCorvathLevel* TriggerPlayedLevel()
{
    if (GameInstance().m_gameState != GS_LEVEL) {
        return nullptr;
    }
    zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    if (level == nullptr) {
        zadPlatform::cApp->Warning("No level is loaded\n");
    }
    return level;
}

void Trigger_SetTriggerVar_f()
{
    if (GameInstance().m_gameState != GS_LEVEL || !developer.GetBool()) {
        return;
    }
    zadCorvathLevel* level = TriggerPlayedLevel();
    if (level == nullptr) {
        return;
    }
    if (Cmd_Argc() < 3) {
        zadPlatform::cApp->Print("settriggervar varname value\n");
        return;
    }
    // A text that is not a number gives 0, and the variable is then set to 0.
    const int32 value = std::atoi(Cmd_Argv(2));
    Cheat_WarnEnabled();
    zadCorvathTriggerVar* var = level->m_triggerSystem.FindModVariable(Cmd_Argv(1));
    if (var == nullptr) {
        zadPlatform::cApp->Print("No var named %s was found\n", Cmd_Argv(1));
        return;
    }
    // This mod lives on the stack and must be applied at once, with no delay and no next mod,
    // since AddDelayedMod would keep its address. Going through RunMods lets the variable's
    // triggers react as they do to a mod of the level.
    zadCorvathTriggerMod mod;
    mod.m_iOp = 0;
    mod.m_iOperand = value;
    mod.m_pVar = var;
    level->m_triggerSystem.RunMods(&mod);
}

void Trigger_DumpLevelTriggerToFile_f()
{
    if (zadCorvathLevel* level = TriggerPlayedLevel()) {
        // The joined name is a temporary that lives until the call has returned, which is long
        // enough for the pointer passed in.
        level->m_triggerSystem.DumpToFile((level->m_mapName + "_triggers.txt").c_str());
    }
}
} // namespace

ZAD_CMD_DEFINE(cmdSetTriggerVar, "settriggervar", Trigger_SetTriggerVar_f);
ZAD_CMD_DEFINE(cmdDumpLevelTriggerToFile, "dumpleveltriggertofile", Trigger_DumpLevelTriggerToFile_f);
