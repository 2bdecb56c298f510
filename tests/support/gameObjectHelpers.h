// Test objects and a fixture for the game object tests: a list and an object-id table of the
// test's own wired into the game object helper, a host that records the level-end calls, and a
// platform application that records warnings.
#pragma once

#include "framework/array.h"
#include "game/actor.h"
#include "game/gameObjectHelper.h"
#include "game/objectList.h"
#include "game/refCountLookup.h"
#include "platform/platformApp.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

// What the test objects did, in order ("pre:3", "tick:3", "dtor:3").
inline std::vector<std::string>& TestEvents()
{
    static std::vector<std::string> sEvents;
    return sEvents;
}

// A plain game object with switches for the object loop, a reference to any game object, one to
// an actor and an array of references, all saved.
class zadTestThing : public zadGameObject {
    ZAD_DECLARE_CLASS(zadTestThing)
public:
    ~zadTestThing() override { TestEvents().push_back("dtor:" + Name()); }
    void PreTick() override { TestEvents().push_back("pre:" + Name()); }
    void Tick() override
    {
        TestEvents().push_back("tick:" + Name());
        if (m_bRemoveInTick) {
            Remove();
        }
        if (m_bSpawnInTick) {
            m_bSpawnInTick = false;
            new zadTestThing();
        }
    }
    bool SkipTick() override { return m_bSkip; }
    bool CanDelete() override { return m_bCanDelete; }
    void Save(zadArchive& archive) override
    {
        zadGameObject::Save(archive);
        Archive_WriteObjectRef(archive, m_other);
        Archive_WriteObjectRef(archive, m_actor);
        Archive_WriteObjectRefArray(archive, m_refs);
        archive << m_iValue;
    }
    void Load(zadArchive& archive) override
    {
        zadGameObject::Load(archive);
        Archive_ReadObjectRef(archive, m_other);
        Archive_ReadObjectRef(archive, m_actor);
        Archive_ReadObjectRefArray(archive, m_refs);
        archive >> m_iValue;
    }
    std::string Name() const { return std::to_string(m_iValue); }

    zadGameObjectRefT<zadGameObject> m_other;
    zadGameObjectRefT<zadActor> m_actor;
    zadArray<zadGameObjectRefT<zadGameObject>> m_refs;
    int32 m_iValue;
    bool m_bRemoveInTick;
    bool m_bSpawnInTick;
    bool m_bSkip;
    bool m_bCanDelete = true;
};

// Stands for the player's ship in the frozen rule; zadTestShipMk2 is a subclass of it.
class zadTestShip : public zadActor {
    ZAD_DECLARE_CLASS(zadTestShip)
public:
    void PreTick() override { TestEvents().push_back("pre:ship" + std::to_string(m_objectID)); }
    void Tick() override
    {
        zadActor::Tick();
        TestEvents().push_back("tick:ship" + std::to_string(m_objectID));
    }
};

class zadTestShipMk2 : public zadTestShip {
    ZAD_DECLARE_CLASS(zadTestShipMk2)
};

// Records warnings instead of printing them.
class WarningApp : public zadPlatformApp {
public:
    void Warning(const char* fmt, ...) override
    {
        va_list args;
        va_start(args, fmt);
        VWarning(fmt, args);
        va_end(args);
    }
    void VWarning(const char* fmt, va_list args) override
    {
        char buffer[1024];
        std::vsnprintf(buffer, sizeof(buffer), fmt, args);
        warnings.push_back(buffer);
    }
    std::vector<std::string> warnings;
};

// Records the level-end calls; the test ship class keeps ticking while frozen. The player
// record's ship reference stands in for the 16 records.
class RecordingHost : public zadGameObjectListHost {
public:
    const zadRuntimeClass* GetFrozenTickClass() override { return &zadTestShip::StaticClass(); }
    void ClearNetObjectPool() override { calls.push_back("netpool"); }
    void ReleasePlayerPuppets() override
    {
        calls.push_back("puppets:" + std::to_string(puppet.IsValid() ? puppet.Get()->GetRefCount() : -1));
        puppet.Release();
    }
    std::vector<std::string> calls;
    zadGameObjectRefT<zadTestShip> puppet;
};

class GameObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pOldApp = zadPlatform::cApp;
        zadPlatform::cApp = &app;
        zadGameObjectHelperLocal& helper = zadGameObjectHelperLocal::Get();
        m_pOldList = helper.SetObjectList(&list);
        m_pOldTable = helper.SetObjectIdTable(&ids);
        TestEvents().clear();
        zadGameObjectList::SetObjectsFrozen(false);
    }
    void TearDown() override
    {
        host.puppet.Release();
        list.RemoveAllGameObjects();
        zadRefCountLookupBase::DiscardAllPending();
        ids.Clear();
        zadGameObjectList::SetObjectsFrozen(false);
        zadGameObjectHelperLocal& helper = zadGameObjectHelperLocal::Get();
        helper.SetObjectList(m_pOldList);
        helper.SetObjectIdTable(m_pOldTable);
        zadPlatform::cApp = m_pOldApp;
    }

    zadTestThing* MakeThing(int32 value)
    {
        zadTestThing* thing = new zadTestThing();
        thing->m_iValue = value;
        return thing;
    }

    // The listed objects, in list order.
    std::vector<zadGameObject*> Listed()
    {
        std::vector<zadGameObject*> out;
        for (zadLinkList<zadGameObject>* n = list.GetHead().Next(); n != &list.GetHead(); n = n->Next()) {
            out.push_back(n->Owner());
        }
        return out;
    }

    WarningApp app;
    RecordingHost host;
    zadGameObjectList list{&host};
    zadGameObjectIdTable ids;

private:
    zadPlatformApp* m_pOldApp = nullptr;
    zadGameObjectList* m_pOldList = nullptr;
    zadGameObjectIdTable* m_pOldTable = nullptr;
};

// The test classes are registered by the one test file of each executable that includes this.
ZAD_IMPLEMENT_CLASS(zadTestThing, zadGameObject)
ZAD_IMPLEMENT_CLASS(zadTestShip, zadActor)
ZAD_IMPLEMENT_CLASS(zadTestShipMk2, zadTestShip)
