#include "ui/uiTextureMap.h"

#include "framework/kstring.h"
#include "platform/platformApp.h"
#include "renderer/image.h"

zadUITextureMap::~zadUITextureMap()
{
    Clear();
}

void zadUITextureMap::OnRHIRelease()
{
    Clear();
}

void zadUITextureMap::Clear()
{
    m_aSlots.Clear();
    m_nSlots = 0;
    m_nCount = 0;
}

void zadUITextureMap::Add(uint32 id, zadTextureRenderResource* texture, int32 width, int32 height)
{
    if (id == 0) {
        return; // the counter wrapped: 0 names no texture
    }
    if (2 * (m_nCount + 1) > m_nSlots) {
        // Twice the slots; every entry moves to its place in the new table.
        zadFixedArray<Entry> old;
        old.Swap(m_aSlots);
        const uint32 oldSlots = m_nSlots;
        m_nSlots = oldSlots == 0 ? 64 : oldSlots * 2;
        m_aSlots.Init(m_nSlots);
        for (uint32 i = 0; i < oldSlots; ++i) {
            if (old[i].id != 0) {
                uint32 j = old[i].id & (m_nSlots - 1);
                while (m_aSlots[j].id != 0) {
                    j = (j + 1) & (m_nSlots - 1);
                }
                m_aSlots[j] = old[i];
            }
        }
    }
    uint32 i = id & (m_nSlots - 1);
    while (m_aSlots[i].id != 0) {
        i = (i + 1) & (m_nSlots - 1);
    }
    m_aSlots[i].id = id;
    m_aSlots[i].width = width;
    m_aSlots[i].height = height;
    m_aSlots[i].texture = zadTextureRef(texture);
    ++m_nCount;
}

bool zadUITextureMap::Upload(Uint* outId, AG_Surface* surface, AG_TexCoord* outCoords)
{
    *outId = 0;
    AG_Surface* converted = nullptr;
    const AG_Surface* source = surface;
    if ((surface->flags & AG_SURFACE_GLTEXTURE) == 0) {
        converted = AG_SurfaceNew(agSurfaceFmt, AG_PowOf2i(surface->w), AG_PowOf2i(surface->h),
                                  AG_SURFACE_GLTEXTURE | AG_SRCALPHA);
        if (converted == nullptr) {
            // A surface the toolkit cannot convert is refused; the widget draws nothing for it.
            zadPlatform::cApp->Warning("zadUITextureMap::Upload: %s\n", AG_GetError());
            return false;
        }
        AG_SurfaceCopy(converted, surface);
        source = converted;
    }
    if (outCoords != nullptr) {
        *outCoords =
            AG_TexCoord{0.0f, 0.0f, float(surface->w) / float(source->w), float(surface->h) / float(source->h)};
    }
    const zadImage image(source->pixels, source->w, source->h);
    const uint32 n = m_dwCounter++;
    zadTextureRenderResource* texture =
        zadRender::cTextureManager->CreateTextureFromImage(image, zadStr(zadStr::Format("_agarTexture_%u", n)), 1, 1);
    AG_SurfaceFree(converted);
    *outId = n + 1;
    Add(n + 1, texture, surface->w, surface->h);
    return true;
}

Uint zadUITextureMap::AddTexture(zadTextureRenderResource* texture)
{
    const uint32 id = ++m_dwCounter;
    Add(id, texture, texture != nullptr ? texture->m_width : 0, texture != nullptr ? texture->m_height : 0);
    return id;
}

void zadUITextureMap::Remove(Uint id)
{
    if (id == 0 || m_nSlots == 0) {
        return;
    }
    const uint32 mask = m_nSlots - 1;
    uint32 i = id & mask;
    while (m_aSlots[i].id != id) {
        if (m_aSlots[i].id == 0) {
            return;
        }
        i = (i + 1) & mask;
    }
    // Backward shift: each entry after the hole that may sit in it moves up, so that every
    // search still meets its entry before a free slot.
    for (uint32 j = (i + 1) & mask; m_aSlots[j].id != 0; j = (j + 1) & mask) {
        const uint32 home = m_aSlots[j].id & mask;
        // The entry at j may fill the hole at i when its home is not in (i, j] (cyclically).
        const bool between = i <= j ? (home > i && home <= j) : (home > i || home <= j);
        if (!between) {
            m_aSlots[i] = m_aSlots[j];
            i = j;
        }
    }
    m_aSlots[i] = Entry{};
    --m_nCount;
}

zadUITextureMap& UI_GetTextureMap()
{
    // Lives until the process ends: it is never destroyed, so no release runs after the engine
    // and the renderer are gone.
    static zadUITextureMap* sMap = new zadGlobalRenderResource<zadUITextureMap>();
    return *sMap;
}
