// A singly linked list whose nodes live in the render command list's current frame block: Add
// takes a node (payload rounded up to whole 128-byte slots by the block's allocator), zero-fills
// and default-constructs the payload and appends it. The memory is reused when the block becomes
// current again two frames later, so a list lives for the frame it was built in and the next.
// Payloads are never destroyed: they must not own anything.
#pragma once

#include "framework/assert.h"
#include "renderer/renderCommandList.h"

#include <cstring>
#include <new>

template <typename T>
class zadFrameDataList {
public:
    struct Node {
        T payload;
        Node* pNext;
        Node* pTail; // kept by the head node
    };

    // Appends a new zero-filled, default-constructed payload and returns it.
    T* Add()
    {
        void* memory = Render_GetCommandList().AllocateFromFrameData(sizeof(Node));
        if (memory == nullptr) {
            return nullptr;
        }
        std::memset(memory, 0, sizeof(Node));
        Node* node = static_cast<Node*>(memory);
        new (&node->payload) T();
        node->pNext = nullptr;
        node->pTail = nullptr;
        if (m_pHead == nullptr) {
            m_pHead = node;
            node->pTail = node;
        } else {
            Node* pOldHead = m_pHead;
            ZAD_ASSERT(pOldHead->pTail);
            pOldHead->pTail->pNext = node;
            pOldHead->pTail = node;
        }
        ++m_count;
        return &node->payload;
    }

    // Forgets the nodes (their memory belongs to the frame block).
    void Clear()
    {
        m_pHead = nullptr;
        m_count = 0;
    }

    Node* Head() const { return m_pHead; }
    int32 Count() const { return m_count; }

    template <typename F>
    void ForEach(const F& fn) const
    {
        for (Node* node = m_pHead; node != nullptr; node = node->pNext) {
            fn(node->payload);
        }
    }

private:
    Node* m_pHead = nullptr;
    int32 m_count = 0;
};
