#include "game/gameObjectHelper.h"

#include "game/objectList.h"
#include "game/refCountLookup.h"

namespace {
constinit zadGameObjectHelperLocal sObjectHelper;

// The list and id table answered while none has been set.
zadGameObjectList& DefaultList()
{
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
    return m_pList ? *m_pList : DefaultList();
}

zadGameObjectIdTable& zadGameObjectHelperLocal::GetIdTable()
{
    return m_pIdTable ? *m_pIdTable : DefaultIdTable();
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
    zadGameObjectList* old = m_pList;
    m_pList = list;
    return old;
}

zadGameObjectIdTable* zadGameObjectHelperLocal::SetObjectIdTable(zadGameObjectIdTable* table)
{
    zadGameObjectIdTable* old = m_pIdTable;
    m_pIdTable = table;
    return old;
}
