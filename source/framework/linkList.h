// zadLinkList: an intrusive circular doubly linked list node.
//
// The node is embedded in the object it links and carries a pointer back to that object (the
// owner). A list is a head node of the same type whose owner is null; an empty list's head
// points at itself both ways. Walk a list from head.Next() until the walk comes back to the head:
//
//     for (zadLinkList<T>* n = head.Next(); n != &head; n = n->Next()) Use(n->Owner());
#pragma once

#include "framework/types.h"

template <typename T>
class zadLinkList {
public:
    zadLinkList() { Init(); }
    // A node that dies while linked leaves its list intact.
    ~zadLinkList() { Remove(); }
    zadLinkList(const zadLinkList&) = delete;
    zadLinkList& operator=(const zadLinkList&) = delete;

    void Init()
    {
        m_pNext = this;
        m_pPrev = this;
        m_pOwner = nullptr;
    }

    // Inserts the node before head, that is at the tail of head's list. A node that is still in
    // a list leaves it first.
    void Add(zadLinkList& head)
    {
        Unlink();
        m_pNext = &head;
        m_pPrev = head.m_pPrev;
        head.m_pPrev = this;
        m_pPrev->m_pNext = this;
    }

    // Inserts the node right after head, that is at the front of head's list.
    void AddAfter(zadLinkList& head)
    {
        Unlink();
        m_pPrev = &head;
        m_pNext = head.m_pNext;
        head.m_pNext = this;
        m_pNext->m_pPrev = this;
    }

    // Joins the neighbours and links the node to itself. The owner is kept.
    void Remove() { Unlink(); }

    void SetOwner(T* owner) { m_pOwner = owner; }
    T* Owner() const { return m_pOwner; }
    zadLinkList* Next() const { return m_pNext; }
    zadLinkList* Prev() const { return m_pPrev; }
    // For a head: whether the list holds no node. For a node: whether it is in no list.
    bool IsEmpty() const { return m_pNext == this; }

private:
    void Unlink()
    {
        m_pNext->m_pPrev = m_pPrev;
        m_pPrev->m_pNext = m_pNext;
        m_pNext = this;
        m_pPrev = this;
    }

    zadLinkList* m_pNext;
    zadLinkList* m_pPrev;
    T* m_pOwner;
};
