// zadGameObjectHelper: how game objects reach the game's shared tables without knowing who owns
// them: the object list they link into, the object-id table a save game fills while it loads,
// and the reference fix-up table for plain zadGameObject references.
//
// The one service object, zadGame::cObjectHelper, is a zadGameObjectHelperLocal. Its list and
// id table are those set with SetObjectList and SetObjectIdTable (the game instance's object
// list and the save manager's id table); until one is set it answers a process-wide default of
// its own, so objects always have a list to join.
#pragma once

#include "game/gameObject.h"

class zadGameObjectList;
class zadRefCountLookupBase;

class zadGameObjectHelper {
public:
    constexpr zadGameObjectHelper() = default;
    virtual ~zadGameObjectHelper() = default;
    zadGameObjectHelper(const zadGameObjectHelper&) = delete;
    zadGameObjectHelper& operator=(const zadGameObjectHelper&) = delete;

    // The head of the game's object list.
    virtual zadLinkList<zadGameObject>* GetObjectList() { return nullptr; }
    // The table object id -> game object that a loading save game fills.
    virtual zadGameObjectIdTable* GetObjectIdTable() { return nullptr; }
    // The fix-up table of zadGameObject references.
    virtual zadRefCountLookupBase* GetObjectLookup() { return nullptr; }
};

class zadGameObjectHelperLocal final : public zadGameObjectHelper {
public:
    constexpr zadGameObjectHelperLocal() = default;

    zadLinkList<zadGameObject>* GetObjectList() override;
    zadGameObjectIdTable* GetObjectIdTable() override;
    zadRefCountLookupBase* GetObjectLookup() override;

    // The list new objects join (null: the default list). Returns the previous setting.
    zadGameObjectList* SetObjectList(zadGameObjectList* list);
    // When list is the one set, new objects go back to the default list. An owner calls this
    // as its list goes; it is safe at any time, also while the process exits.
    static void ForgetObjectList(const zadGameObjectList* list);
    // The object-id table (null: the default table). Returns the previous setting.
    zadGameObjectIdTable* SetObjectIdTable(zadGameObjectIdTable* table);

    // The list and table answered now.
    zadGameObjectList& GetList();
    zadGameObjectIdTable& GetIdTable();

    static zadGameObjectHelperLocal& Get();
};

namespace zadGame {
// The game object helper. Constant-initialised, so objects made by static initialisers find it.
extern zadGameObjectHelper* cObjectHelper;
} // namespace zadGame
