// The level's path nodes and their save-game form, and the walk over the objects of the groups
// a group sees directly.
#include "core/archive.h"
#include "game/corvathGame.h"
#include "game/level/corvathLevel.h"
#include "platform/platformApp.h"

zadCorvathPathNode* zadCorvathPathNodeManager::Find(int32 index)
{
    if (index < 0 || uint64(index) >= m_nodes.Length()) {
        return nullptr;
    }
    return &m_nodes[uint64(index)];
}

void Archive_WritePathNode(zadArchive& archive, const zadCorvathPathNode* node)
{
    zadArchive nested;
    nested.Create();
    nested << int32(node != nullptr ? node->m_index : -1);
    archive << nested;
}

void Archive_ReadPathNode(zadArchive& archive, zadCorvathPathNode*& node)
{
    zadArchive nested;
    archive.ReadAttached(nested);
    int32 index = -1;
    if (!archive.HasFailed() && !nested.HasFailed()) {
        nested >> index;
    }
    if (archive.HasFailed() || nested.HasFailed()) {
        archive.Refuse("Archive_ReadPathNode: the path-node block is damaged\n");
        return;
    }
    if (index == -1) {
        node = nullptr;
        return;
    }
    zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    node = level != nullptr ? level->m_pathNodeManager.Find(index) : nullptr;
    if (node == nullptr) {
        zadPlatform::cApp->Warning("Archive_ReadPathNode: the level has no path node %d\n", index);
    }
}

zadCorvathGroupObjectIterator::zadCorvathGroupObjectIterator(const zadCorvathGroup& group) : m_group(group) {}

zadCorvathObject* zadCorvathGroupObjectIterator::Next()
{
    for (;;) {
        if (m_pHead != nullptr) {
            m_pNode = m_pNode->Next();
            if (m_pNode != m_pHead) {
                if (m_pNode->Owner() != nullptr) {
                    return m_pNode->Owner();
                }
                continue;
            }
            m_pHead = nullptr;
            ++m_iList;
        }
        if (m_iList >= m_group.m_directVisibilityGroups.Length()) {
            return nullptr;
        }
        m_pHead = &m_group.m_directVisibilityGroups[m_iList]->m_objects;
        m_pNode = m_pHead;
    }
}
