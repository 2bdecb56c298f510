/*
 * Answers which object list and id table are current, choosing between a pointer that was set and
 * a default built on first use. Game objects ask through zadGame::cObjectHelper when they are
 * constructed, loaded and destroyed, so a switch affects later calls while objects already linked
 * stay in their list. The setters return the previous pointer, null for the default, so a caller
 * can put it back.
 */
#include "game/gameObjectHelper.h"

#include "game/objectList.h"
#include "game/refCountLookup.h"

namespace {
constinit zadGameObjectHelperLocal sObjectHelper;
// The list and id table set (null: the defaults).
zadGameObjectList* sList = nullptr;
zadGameObjectIdTable* sIdTable = nullptr;

// The list and id table answered while none has been set.
zadGameObjectList& DefaultList()
{
    // This local is the default list itself and hides the file-level pointer of the same name.
    static zadGameObjectList sList;
    return sList;
}

zadGameObjectIdTable& DefaultIdTable()
{
    static zadGameObjectIdTable sTable;
    return sTable;
}
} // namespace

namespace zadGame {
constinit zadGameObjectHelper* cObjectHelper = &sObjectHelper;
} // namespace zadGame

zadGameObjectHelperLocal& zadGameObjectHelperLocal::Get()
{
    return sObjectHelper;
}

zadGameObjectList& zadGameObjectHelperLocal::GetList()
{
    return sList ? *sList : DefaultList();
}

zadGameObjectIdTable& zadGameObjectHelperLocal::GetIdTable()
{
    return sIdTable ? *sIdTable : DefaultIdTable();
}

zadLinkList<zadGameObject>* zadGameObjectHelperLocal::GetObjectList()
{
    return &GetList().GetHead();
}

zadGameObjectIdTable* zadGameObjectHelperLocal::GetObjectIdTable()
{
    return &GetIdTable();
}

zadRefCountLookupBase* zadGameObjectHelperLocal::GetObjectLookup()
{
    return &zadRefCountLookup<zadGameObject>::Get();
}

zadGameObjectList* zadGameObjectHelperLocal::SetObjectList(zadGameObjectList* list)
{
    zadGameObjectList* old = sList;
    sList = list;
    return old;
}

void zadGameObjectHelperLocal::ForgetObjectList(const zadGameObjectList* list)
{
    // A list that has already been replaced must not unset its successor.
    if (sList == list) {
        sList = nullptr;
    }
}

zadGameObjectIdTable* zadGameObjectHelperLocal::SetObjectIdTable(zadGameObjectIdTable* table)
{
    zadGameObjectIdTable* old = sIdTable;
    sIdTable = table;
    return old;
}
