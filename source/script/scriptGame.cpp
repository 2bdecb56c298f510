// zActor and Game for scripts (see scriptGame.h).
#include "script/scriptGame.h"

#include "game/actor.h"
#include "game/corvathGame.h"
#include "game/game.h"
#include "game/gameObjectHelper.h"
#include "game/gameState/gameState.h"
#include "game/level/corvathLevel.h"
#include "game/level/corvathTrigger.h"
#include "math/quaternion.h"
#include "math/vector.h"
#include "platform/platformApp.h"
#include "script/scriptBindings.h"
#include "script/scriptManagerLocal.h"

#include <angelscript.h>

#include <atomic>

// What a script's zActor handle points to: a reference count, the actor's address and the object
// id the actor had when the handle was made. GameFindActor checks address and id again at each
// use, so the handle may outlive the actor.
struct zadScriptActor {
    // Starts at 1 for the caller of ScriptGame_NewActor, who has to release it.
    std::atomic<int32> m_refCount{1};
    zadActor* m_pActor = nullptr; // not counted: read only after it is found in the object list
    uint32 m_dwObjectId = 0;
};

namespace {

// Counts zadScriptActor objects, not references: up by one in ScriptGame_NewActor, down by one
// when the last reference goes.
std::atomic<int32> sGameLiveActors{0};

// The actor's object is still in the game's object list under the same object id, and not
// removed (an object deleted and another made at the same address has another id).
zadActor* GameFindActor(const zadScriptActor* ref)
{
    if (ref == nullptr || ref->m_pActor == nullptr) {
        return nullptr;
    }
    zadLinkList<zadGameObject>* head = zadGame::cObjectHelper->GetObjectList();
    if (head == nullptr) {
        return nullptr;
    }
    // The list is a ring closed at head, so coming back to head ends the walk; a lookup costs up
    // to one pass over the objects.
    for (zadLinkList<zadGameObject>* node = head->Next(); node != head && node != nullptr; node = node->Next()) {
        // Addresses are compared first, without reading through the stored pointer, which may
        // point at freed memory until a list node proves otherwise.
        if (node->Owner() == ref->m_pActor) {
            zadActor* actor = ref->m_pActor;
            return actor->GetObjectID() == ref->m_dwObjectId && !actor->IsRemoved() ? actor : nullptr;
        }
    }
    return nullptr;
}

void GameActorAddRef(zadScriptActor* ref)
{
    ScriptGame_AddRefActor(ref);
}
void GameActorRelease(zadScriptActor* ref)
{
    ScriptGame_ReleaseActor(ref);
}

void GameActorGetOrigin(asIScriptGeneric* gen)
{
    zadActor* actor = GameFindActor(static_cast<zadScriptActor*>(gen->GetObject()));
    // An actor that is gone reads as (0, 0, 0), and so does an actor standing there; a script
    // tells them apart with IsValid.
    zadVec3 origin = actor != nullptr ? actor->m_origin : zadVec3(0.0f, 0.0f, 0.0f);
    gen->SetReturnObject(&origin);
}
void GameActorGetRotation(asIScriptGeneric* gen)
{
    zadActor* actor = GameFindActor(static_cast<zadScriptActor*>(gen->GetObject()));
    // An actor that is gone gives four zero components, not the identity rotation, whose w is 1.
    zadQuat rotation = actor != nullptr ? actor->GetRotation() : zadQuat::FromComponents(0.0f, 0.0f, 0.0f, 0.0f);
    gen->SetReturnObject(&rotation);
}
void GameActorIsValid(asIScriptGeneric* gen)
{
    gen->SetReturnByte(GameFindActor(static_cast<zadScriptActor*>(gen->GetObject())) != nullptr ? 1 : 0);
}

// Game: an empty object whose methods use the game's services.
struct zadScriptGameObject {
    // ScriptGame_Register declares zGame with size 1, which has to stay the size of this struct.
    uint8 m_unused;
};
zadScriptGameObject sGameObject;

const zadStr& GameArgStr(asIScriptGeneric* gen, asUINT index)
{
    return ScriptStr(gen->GetArgObject(index));
}

// Null outside GS_LEVEL or without a level, in which case reading a variable gives 0 and setting
// one does nothing.
zadCorvathTriggerSystem* GameTriggers()
{
    if (zadGame::cLocal->GameState() != GS_LEVEL) {
        return nullptr;
    }
    zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    return level != nullptr ? &level->m_triggerSystem : nullptr;
}

// Any trigger variable of the level by name (not only those that trigger mods change).
zadCorvathTriggerVar* GameFindTriggerVar(zadCorvathTriggerSystem& triggers, const char* name)
{
    for (uint64 i = 0; i < triggers.m_vars.Length(); ++i) {
        if (!zadStr::Differs(triggers.m_vars[i].m_sName.c_str(), name)) {
            return &triggers.m_vars[i];
        }
    }
    return nullptr;
}

void GameCallDelayedMapScript(asIScriptGeneric* gen)
{
    // The argument is declared "@+": the engine releases the caller's handle after the call,
    // whatever its generic call mode (in the default mode a plain handle argument is left to the
    // function to release); the queue adds its own reference.
    zadScriptActor* instigator = static_cast<zadScriptActor*>(gen->GetArgObject(1));
    ScriptManager_GetLocal().QueueMapScriptCall(GameArgStr(gen, 0).c_str(), instigator, gen->GetArgFloat(2));
}
void GameCancelMapScript(asIScriptGeneric* gen)
{
    zad::cScriptManager->CancelMapScript(int32(gen->GetArgDWord(0)));
}
void GameGetTriggerVar(asIScriptGeneric* gen)
{
    // Stays 0 outside a level and for an unknown name, so a script cannot tell these from a
    // variable that holds 0.
    int32 value = 0;
    if (zadCorvathTriggerSystem* triggers = GameTriggers()) {
        if (zadCorvathTriggerVar* var = GameFindTriggerVar(*triggers, GameArgStr(gen, 0).c_str())) {
            value = var->m_iValue;
        }
    }
    gen->SetReturnDWord(asDWORD(value));
}
void GameSetTriggerVar(asIScriptGeneric* gen)
{
    zadCorvathTriggerSystem* triggers = GameTriggers();
    if (triggers == nullptr) {
        return;
    }
    zadCorvathTriggerVar* var = GameFindTriggerVar(*triggers, GameArgStr(gen, 0).c_str());
    if (var == nullptr) {
        zadPlatform::cApp->Warning("No var named %s was found\n", GameArgStr(gen, 0).c_str());
        return;
    }
    // The change goes through the trigger system as a mod rather than into m_iValue directly, with
    // the script's number as the operand.
    zadCorvathTriggerMod mod;
    mod.m_iOp = 0;
    mod.m_iOperand = int32(gen->GetArgDWord(1));
    mod.m_pVar = var;
    triggers->RunMods(&mod);
}
void GameShowMessage(asIScriptGeneric* gen)
{
    static const uint8 kWhite[4] = {255, 255, 255, 255};
    ShowTopMessageToAll(GameArgStr(gen, 0).c_str(), kWhite);
    // The text is an argument of "%s", so a percent sign in a script's message prints as it is.
    zadPlatform::cApp->Print("%s\n", GameArgStr(gen, 0).c_str());
}

} // namespace

// Each call with an actor makes a new object, so two results for one actor are different handles.
zadScriptActor* ScriptGame_NewActor(zadActor* actor)
{
    if (actor == nullptr) {
        return nullptr;
    }
    zadScriptActor* ref = new zadScriptActor();
    ref->m_pActor = actor;
    ref->m_dwObjectId = actor->GetObjectID();
    sGameLiveActors.fetch_add(1);
    return ref;
}

void ScriptGame_AddRefActor(zadScriptActor* ref)
{
    if (ref != nullptr) {
        ref->m_refCount.fetch_add(1);
    }
}

void ScriptGame_ReleaseActor(zadScriptActor* ref)
{
    // fetch_sub returns the count before the subtraction: 1 means this was the last reference and
    // the object is deleted, 2 leaves one holder.
    if (ref != nullptr && ref->m_refCount.fetch_sub(1) == 1) {
        sGameLiveActors.fetch_sub(1);
        delete ref;
    }
}

zadActor* ScriptGame_GetActor(const zadScriptActor* ref)
{
    return GameFindActor(ref);
}

int32 ScriptGame_LiveActorCount()
{
    return sGameLiveActors.load();
}

// Has to run after zStr, zVec3 and zQuat are registered, because the declarations here name them
// and the engine refuses an unknown type.
void ScriptGame_Register(zadScriptRegistry& r)
{
    asIScriptEngine* e = r.m_pEngine;
    // A reference type without a factory: scripts receive zActor handles but cannot create an
    // actor object themselves.
    r.Check(e->RegisterObjectType("zActor", 0, asOBJ_REF), "zActor");
    r.Check(e->RegisterObjectBehaviour("zActor", asBEHAVE_ADDREF, "void f()", asFUNCTION(GameActorAddRef),
                                       asCALL_CDECL_OBJLAST),
            "zActor addref");
    r.Check(e->RegisterObjectBehaviour("zActor", asBEHAVE_RELEASE, "void f()", asFUNCTION(GameActorRelease),
                                       asCALL_CDECL_OBJLAST),
            "zActor release");
    r.Check(
        e->RegisterObjectMethod("zActor", "zVec3 GetOrigin() const", asFUNCTION(GameActorGetOrigin), asCALL_GENERIC),
        "zVec3 GetOrigin() const");
    r.Check(e->RegisterObjectMethod("zActor", "zQuat GetRotation() const", asFUNCTION(GameActorGetRotation),
                                    asCALL_GENERIC),
            "zQuat GetRotation() const");
    r.Check(e->RegisterObjectMethod("zActor", "bool IsValid() const", asFUNCTION(GameActorIsValid), asCALL_GENERIC),
            "bool IsValid() const");

    r.Check(e->RegisterObjectType("zGame", 1, asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS), "zGame");
    // decl serves as the declaration and as the name Check keeps on failure; the registry stores
    // the pointer alone, so the text has to outlive it.
    struct Method {
        const char* decl;
        asGENFUNC_t fn;
    };
    static const Method kMethods[] = {
        {"void CallDelayedMapScript(const zStr &in, zActor @+, const float)", GameCallDelayedMapScript},
        {"void CancelMapScript(int)", GameCancelMapScript},
        {"int GetTriggerVar(const zStr &in)", GameGetTriggerVar},
        {"void SetTriggerVar(const zStr &in, int)", GameSetTriggerVar},
        {"void ShowMessage(const zStr &in)", GameShowMessage},
    };
    for (const Method& m : kMethods) {
        r.Check(e->RegisterObjectMethod("zGame", m.decl, asFUNCTION(m.fn), asCALL_GENERIC), m.decl);
    }
    r.Check(e->RegisterGlobalProperty("zGame Game", &sGameObject), "zGame Game");
}
