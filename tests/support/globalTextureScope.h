// The global-texture list as a test found it. The renderer's start-up (Render_Init) and
// Render_CreateGlobalTextures make the list's textures, on whatever device the test set up, and
// the renderer's shut-down deletes them and empties the list for good, so that a test after it
// finds no lookup texture, or one whose device texture belongs to a device that is gone. A test
// that makes global textures or shuts the renderer down holds a GlobalTextureScope, declared after
// its device (it ends first), or calls Restore before its device goes: then the textures of the
// list are deleted, as before any start-up, and the list is there again for the tests after it.
#pragma once

#include "renderer/renderResource.h"

namespace zadTest {

class GlobalTextureScope {
public:
    GlobalTextureScope() : m_pHead(Render_GlobalTextureList()) {}
    ~GlobalTextureScope() { Restore(); }
    void Restore()
    {
        for (zadGlobalTexturePtrBase* p = m_pHead; p != nullptr; p = p->m_pNext) {
            p->Destroy();
        }
        Render_GlobalTextureList() = m_pHead;
    }
    GlobalTextureScope(const GlobalTextureScope&) = delete;
    GlobalTextureScope& operator=(const GlobalTextureScope&) = delete;

private:
    zadGlobalTexturePtrBase* m_pHead;
};

} // namespace zadTest
