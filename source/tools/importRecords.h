// Records of the level map text file (mapReader.h) and the tables that the level import keeps
// them in between reading and writing (levelImport.h).
//
// The map reader fills the tables; ImportTables() is the one set, emptied at the start of every
// read, so only one import may run at a time (the tool commands run on the console's thread).
// Records are owned by their kind's list and keep their addresses until the next read; the
// name indexes, the trigger-mod list and the event list only point into them.
#pragma once

#include "framework/array.h"
#include "framework/hashTable.h"
#include "framework/kstring.h"
#include "framework/types.h"
#include "geometry/polygon.h"
#include "math/mathlib.h"

// ---- geometry ---------------------------------------------------------------------------------------

struct zadImportVertex {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float u = 0.0f, v = 0.0f;
    uint8 r = 0, g = 0, b = 0, a = 255;
};

struct zadImportFace {
    zadArray<zadImportVertex> vertices;
    zadStr texture; // without its folders
    bool nonSolid = false;
    bool transparent = false;
    zadStr animInst; // the animInst record that animates the face; empty for none
};

struct zadImportGroup {
    zadImportGroup() : faces(64) {}
    zadArray<zadImportFace> faces;
    zadStr name;
    zadVec3 orientation{0.0f, 0.0f, 1.0f};
    int32 waterType = 0;
    float soundDistanceScale = 1.0f;
    float caustics[3] = {1.0f, 1.0f, 1.0f}; // red, green, blue
};

// ---- trigger mods -----------------------------------------------------------------------------------

struct zadImportTriggerMod {
    zadStr variable;
    int32 value = 0;
    float delay = 0.0f;
    int32 operand = 0;
    zadImportTriggerMod* next = nullptr; // the next mod of the same slot
};

// One slot: its mods in order, owned.
struct zadImportTriggerModSlot {
    zadImportTriggerModSlot() = default;
    ~zadImportTriggerModSlot() { Free(); }
    zadImportTriggerModSlot(const zadImportTriggerModSlot&) = delete;
    zadImportTriggerModSlot& operator=(const zadImportTriggerModSlot&) = delete;
    void Free()
    {
        for (uint32 i = 0; i < mods.Length(); ++i) {
            delete mods[i];
        }
        mods.Clear();
    }
    zadArray<zadImportTriggerMod*> mods;
};

// The polygons of a "geometry" value.
typedef zadArray<zadPolygonPtr> zadImportGeometry;

// ---- object records ---------------------------------------------------------------------------------

struct zadImportStartPoint {
    zadVec3 origin, direction, upVector;
    zadStr group;
};

struct zadImportPickup {
    static constexpr uint32 kSlots = 1;
    zadVec3 origin;
    int16 genType = 0, regenType = 0, type = 0;
    float waitTime = 0.0f, generationDelay = 0.0f, lifeSpan = 0.0f;
    zadStr group, name;
    zadImportTriggerModSlot triggerMod[kSlots];
};

struct zadImportLight {
    zadVec3 origin, direction, upVector;
    int16 type = 0;
    float range = 0.0f, red = 0.0f, green = 0.0f, blue = 0.0f;
    int16 genType = 0;
    float generationDelay = 0.0f;
    int16 onType = 0, offType = 0;
    float onTime = 0.0f, offTime = 0.0f, stayOnTime = 0.0f, stayOffTime = 0.0f, stayOnChance = 0.0f,
          stayOffChance = 0.0f, cone = 0.0f, rotationPeriod = 0.0f;
    int16 pulseType = 0;
    zadStr name, group;
};

struct zadImportBGObject {
    static constexpr uint32 kSlots = 5;
    zadVec3 origin, direction, upVector;
    int16 type = 0;
    zadStr cobFile;
    int32 requirePickup = -1;
    int16 openedBy = 3, locked = 0, doorSFXType = 0, genType = 0;
    float delay = 0.0f;
    zadImportTriggerModSlot triggerMod[kSlots];
    int16 destroyAtEnd = 0, intervals = 0;
    float damagePerInterval = 0.0f;
    zadStr name, group;
};

struct zadImportTriggerVar {
    zadStr name;
    int32 initialValue = 0;
};

struct zadImportTrigger {
    zadStr variable, name;
    int32 value = 0, compare = 0;
    zadArray<zadStr> conditions;
};

struct zadImportEvent {
    static constexpr uint32 kParams = 64;
    int32 event = 0;
    zadStr params[kParams];
};

struct zadImportCondition {
    ~zadImportCondition() { FreeEvents(); }
    void FreeEvents()
    {
        for (uint32 i = 0; i < events.Length(); ++i) {
            delete events[i];
        }
        events.Clear();
    }
    zadStr name;
    zadArray<zadStr> triggers;
    zadArray<zadImportEvent*> events;
};

struct zadImportZoneArea {
    static constexpr uint32 kSlots = 8;
    zadStr name, group;
    zadVec3 origin;
    int32 type = 0, genType = 0, playerPrimary = -1, playerSecondary = -1, enemyPrimary = -1, enemySecondary = -1;
    float genDelay = 0.0f;
    zadImportGeometry geometry;
    zadImportTriggerModSlot triggerMod[kSlots];
};

// A "pathNode" record: a waypoint of the enemies' path network.
struct zadImportPathNode {
    zadStr name;
    float radius = 0.0f;
    int32 netMask = 0;
    int32 pathFlags = 0;
    zadVec3 origin;
    zadStr group;
    // The names of the linked nodes.
    zadArray<zadStr> links;
};

struct zadImportEnemy {
    static constexpr uint32 kSlots = 1;
    zadStr name;
    zadVec3 origin, direction, upVector;
    int32 dropPickup = 0, nmeType = 0, nmeNetwork = 0;
    int16 genType = 0;
    float genDelay = 0.0f;
    zadStr group, formationLink;
    zadImportTriggerModSlot triggerMod[kSlots];
};

struct zadImportWater {
    static constexpr uint32 kSlots = 2;
    zadStr name;
    zadVec3 origin;
    zadStr group, waterTexture;
    float sizeX = 0.0f, sizeY = 0.0f, sizeU1 = 0.0f, sizeV1 = 0.0f, sizeU2 = 0.0f, sizeV2 = 0.0f, red = 0.0f,
          green = 0.0f, blue = 0.0f, watMinLevel = 0.0f, watMaxLevel = 0.0f, watFillRate = 0.0f, watDrainRate = 0.0f,
          watDensity = 0.0f, watMaxWaveSize = 0.0f, watDamage = 0.0f;
    zadImportTriggerModSlot triggerMod[kSlots];
};

struct zadImportSpotFx {
    zadVec3 origin, direction, upVector;
    zadStr group, name;
    int16 genType = 0;
    float genDelay = 0.0f, red = 0.0f, green = 0.0f, blue = 0.0f, activeDelay = 0.0f, inactiveDelay = 0.0f,
          volume = 0.0f, speed = 0.0f;
    int32 type = 0, primaryID = 0, secondaryID = 0;
    zadStr SFX;
    int32 sfxType = 0;
};

struct zadImportExtForce {
    zadVec3 origin, direction, upVector;
    zadStr group, name;
    int32 forceType = 0, type = 0;
    float minForce = 0.0f, maxForce = 0.0f, range = 0.0f;
    int32 active = 0;
    zadImportGeometry geometry;
};

struct zadImportCamera {
    zadVec3 origin, direction, upVector;
    zadStr group, name;
};

struct zadImportAnimDef {
    struct Entry {
        float v[4];
    };
    zadArray<Entry> defs;
    zadStr group, name;
};

struct zadImportAnimCmd {
    int32 code = 0;
    zadStr text;
};

struct zadImportAnimCmds {
    static constexpr int32 kFrameCode = 0x8005;
    // How many commands are frame commands; appends their frame numbers to out when given.
    uint16 CountCommands(zadArray<int32>* out = nullptr) const;
    zadArray<zadImportAnimCmd> cmds;
    zadStr group, name;
};

struct zadImportAnimInst {
    zadStr group, name, animationCommands, animationDefs, animationTexture;
    int32 animState = 0;
};

// ---- tables -----------------------------------------------------------------------------------------

// The records of one kind in file order, owned.
template <typename T>
class zadImportList {
public:
    zadImportList() : m_aRecords(64) {}
    ~zadImportList() { DeleteAll(); }
    zadImportList(const zadImportList&) = delete;
    zadImportList& operator=(const zadImportList&) = delete;

    void DeleteAll()
    {
        for (uint32 i = 0; i < m_aRecords.Length(); ++i) {
            delete m_aRecords[i];
        }
        m_aRecords.Clear();
    }
    T* Append()
    {
        T* record = new T();
        m_aRecords.Push(record);
        return record;
    }
    uint32 Length() const { return m_aRecords.Length(); }
    T* operator[](uint32 index) const { return m_aRecords[index]; }

private:
    zadArray<T*> m_aRecords;
};

// The records of one named kind in the order they were added, found by name (exact, case
// matters; a name borne by several records finds the one added last). Owns nothing.
class zadImportIndex {
public:
    zadImportIndex() : m_aRecords(64) {}
    void Clear()
    {
        m_aRecords.Clear();
        m_names.Clear();
    }
    void Add(const zadStr& name, const void* record)
    {
        // A later record of a name takes the name over.
        auto* node = m_names.Find(name);
        if (node != nullptr) {
            node->value = int32(m_aRecords.Length());
        } else {
            m_names.Add(name, int32(m_aRecords.Length()));
        }
        m_aRecords.Push(record);
    }
    // The record's position; -1 for the empty name (silently) and for a name no record bears
    // (with the warning "No object named '%s' was found").
    int32 IndexOf(const zadStr& name) const;
    uint32 Length() const { return m_aRecords.Length(); }
    const void* operator[](uint32 index) const { return m_aRecords[index]; }

private:
    zadArray<const void*> m_aRecords;
    zadHashTable<zadStr, int32> m_names;
};

// The position of record in list, -1 when it is not there.
template <typename T>
int32 Import_IndexOfRecord(const zadArray<T*>& list, const T* record)
{
    for (uint32 i = 0; i < list.Length(); ++i) {
        if (list[i] == record) {
            return int32(i);
        }
    }
    return -1;
}

struct zadImportTables {
    zadImportTables() : triggerModList(64), eventList(64) {}
    // Deletes every record and empties every list and index.
    void Clear();

    zadImportList<zadImportStartPoint> playerStartList;
    zadImportList<zadImportStartPoint> restartPointList;
    zadImportList<zadImportPickup> pickupList;
    zadImportList<zadImportLight> lightList;
    zadImportList<zadImportBGObject> bgObjectList;
    zadImportList<zadImportTriggerVar> triggerVarList;
    zadImportList<zadImportTrigger> triggerList;
    zadImportList<zadImportCondition> conditionList;
    zadImportList<zadImportZoneArea> zoneAreaList;
    zadImportList<zadImportPathNode> pathNodeList;
    zadImportList<zadImportEnemy> enemyList;
    zadImportList<zadImportWater> waterList;
    zadImportList<zadImportSpotFx> spotFxList;
    zadImportList<zadImportExtForce> extForceList;
    zadImportList<zadImportCamera> cameraList;
    zadImportList<zadImportAnimDef> animDefList;
    zadImportList<zadImportAnimCmds> animCmdsList;
    zadImportList<zadImportAnimInst> animInstList;

    zadImportIndex pickupIndex, lightIndex, bgObjectIndex, triggerVarIndex, triggerIndex, conditionIndex, zoneAreaIndex,
        pathNodeIndex, enemyIndex, spotFxIndex, extForceIndex, cameraIndex, animDefIndex, animCmdsIndex, animInstIndex;

    // Every mod of every triggerMod value and every event of every condition, in reading order.
    zadArray<zadImportTriggerMod*> triggerModList;
    zadArray<zadImportEvent*> eventList;
};

// The importer's one set of tables.
zadImportTables& ImportTables();
