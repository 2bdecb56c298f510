// Helpers of the level-object tests: a fixture that loads a level fixture through the real loader
// and gives the test its own object list and id table, a recording sound-effect service, and
// recording stand-ins of the level-object classes whose hits and damage the tests script.
#pragma once

#include "support/levelHelpers.h"

#include "game/bgObject/bgObject.h"
#include "game/corvathCollision.h"
#include "game/corvathObject.h"
#include "game/enemy/corvathEnemy.h"
#include "game/gameObjectHelper.h"
#include "game/model/corvathCOB.h"
#include "game/objectList.h"
#include "game/particles/particle.h"
#include "game/player/player.h"
#include "game/refCountLookup.h"
#include "game/sfx/corvathSFX.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zadTest {

// Records every call of the sound-effect service as one line; channels count up from 100.
class RecordingSFX : public zadCorvathSFX {
public:
    uint32 PlaySound(int32 refIndex, float volume, zadActor* source, const zadVec3* position, uint32 flags,
                     float pitch) override
    {
        calls.push_back("play " + std::to_string(refIndex) + " flags " + std::to_string(flags) +
                        (source != nullptr ? " owned" : " unowned"));
        return ++nextChannel;
    }
    uint32 PlaySoundByName(const zadStr& fileName, float volume, zadActor* source, const zadVec3* position,
                           uint32 flags, float pitch) override
    {
        calls.push_back(std::string("play ") + fileName.c_str() + " flags " + std::to_string(flags));
        return ++nextChannel;
    }
    bool IsSoundPlaying(uint32 soundId) override { return soundId != 0 && soundId != lostChannel; }
    void StopSoundByID(uint32 soundId) override { calls.push_back("stop " + std::to_string(soundId)); }
    void StopSound(zadActor* source, int32 refIndex) override
    {
        calls.push_back("stop shader " + std::to_string(refIndex));
    }
    void StopLoopingSounds(zadActor* source) override { calls.push_back("stop loops"); }
    bool IsRefIndexLooping(int32 refIndex) override { return refIndex >= 10; }
    bool IsShaderLooping(const zadStr& fileName) override { return std::string(fileName.c_str()) == "hum"; }

    std::vector<std::string> calls;
    uint32 nextChannel = 100;
    uint32 lostChannel = 0; // IsSoundPlaying reports this channel as stopped
};

// A componented model whose trace answers what the test set.
class ScriptedModel : public zadCorvathComponentedObject {
public:
    bool Trace(const zadVec3& start, const zadVec3& end, float radius, zadCorvathComponentTrace& result) override
    {
        if (!hit) {
            return false;
        }
        result = answer;
        return true;
    }
    bool hit = false;
    zadCorvathComponentTrace answer;
    zadCorvathComponentZone zone;   // answer.m_pZone points here when the test sets it
    zadCorvathComponentPlane plane; // answer.m_pPlane likewise
};

// A background object whose model's trace is scripted.
class ScriptedBGObject : public zadCorvathBGObject {
public:
    bool TraceModel(const zadVec3& start, const zadVec3& end, float radius, zadCorvathComponentTrace& result) override
    {
        return model.Trace(start, end, radius, result);
    }
    ScriptedModel model;
};

// An enemy whose trace hits at a scripted point.
class ScriptedEnemy : public zadCorvathEnemy {
public:
    bool Trace(const zadVec3& start, const zadVec3& end, zadVec3& hitPoint, zadVec3& hitNormal, bool& flag,
               const zadCorvathCollisionShape* shape) override
    {
        if (!hit) {
            return false;
        }
        hitPoint = point;
        hitNormal = zadVec3(-1.0f, 0.0f, 0.0f);
        flag = flagOut;
        return true;
    }
    bool hit = true;
    bool flagOut = true;
    zadVec3 point;
};

// A level object that records the damage it takes.
class DamageRecorder : public zadCorvathObject {
public:
    void TakeDamage(zadCorvathObject* instigator, float damage, const zadVec3& point, const zadVec3& direction,
                    float force) override
    {
        damages.push_back(damage);
        attackers.push_back(instigator);
    }
    std::vector<float> damages;
    std::vector<zadCorvathObject*> attackers;
};

// A ship that records its damage.
class DamageRecorderShip : public zadPuppet {
public:
    void TakeDamage(zadCorvathObject* instigator, float damage, const zadVec3& point, const zadVec3& direction,
                    float force) override
    {
        damages.push_back(damage);
    }
    std::vector<float> damages;
};

class LevelObjectTest : public LevelFixtureTest {
protected:
    void SetUp() override
    {
        LevelFixtureTest::SetUp();
        zadGameObjectHelperLocal& helper = zadGameObjectHelperLocal::Get();
        m_pOldList = helper.SetObjectList(&m_list);
        m_pOldTable = helper.SetObjectIdTable(&m_ids);
        m_pOldSFX = zadGame::cSFX;
        zadGame::cSFX = &m_sfx;
    }
    void TearDown() override
    {
        // The objects go before the level that holds their group lists.
        m_list.RemoveAllGameObjects();
        zadRefCountLookupBase::DiscardAllPending();
        m_ids.Clear();
        zadGameObjectHelperLocal& helper = zadGameObjectHelperLocal::Get();
        helper.SetObjectList(m_pOldList);
        helper.SetObjectIdTable(m_pOldTable);
        zadGame::cSFX = m_pOldSFX;
        LevelFixtureTest::TearDown();
    }

    // Loads RoomRowLevel(rooms) through the real loader.
    void LoadRow(int rooms)
    {
        Install(RoomRowLevel(rooms));
        ASSERT_TRUE(LoadMap("levels/row/row"));
    }

    // A new object of class T at origin in group, with its bounds and group links.
    template <typename T>
    T* Make(const zadVec3& origin, int32 group, float radius = 10.0f)
    {
        T* object = new T();
        object->m_origin = origin;
        object->m_group = group;
        object->m_radius = radius;
        object->UpdateBounds();
        object->LinkToGroups();
        return object;
    }

    // The objects of a group's list, in order.
    std::vector<zadCorvathObject*> GroupObjects(uint32 group)
    {
        std::vector<zadCorvathObject*> out;
        const zadLinkList<zadCorvathObject>& head = Level().m_groups[group].m_objects;
        for (const zadLinkList<zadCorvathObject>* n = head.Next(); n != &head; n = n->Next()) {
            out.push_back(n->Owner());
        }
        return out;
    }

    zadGameObjectListHost m_host;
    zadGameObjectList m_list{&m_host};
    zadGameObjectIdTable m_ids;
    RecordingSFX m_sfx;

private:
    zadGameObjectList* m_pOldList = nullptr;
    zadGameObjectIdTable* m_pOldTable = nullptr;
    zadCorvathSFX* m_pOldSFX = nullptr;
};

} // namespace zadTest
