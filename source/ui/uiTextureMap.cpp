#include "ui/uiTextureMap.h"

#include "framework/kstring.h"
#include "platform/platformApp.h"
#include "renderer/image.h"

zadUITextureMap::~zadUITextureMap()
{
    m_table.Clear();
}

void zadUITextureMap::OnRHIRelease()
{
    m_table.Clear();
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
    m_table.Add(n + 1, zadTextureRef(texture));
    return true;
}

Uint zadUITextureMap::AddTexture(zadTextureRenderResource* texture)
{
    const uint32 id = ++m_dwCounter;
    m_table.Add(id, zadTextureRef(texture));
    return id;
}

zadTextureRenderResource* zadUITextureMap::Find(Uint id) const
{
    const auto* node = m_table.Find(id);
    return node != nullptr ? node->value.Get() : nullptr;
}

void zadUITextureMap::Remove(Uint id)
{
    m_table.Remove(id);
}

zadUITextureMap& UI_GetTextureMap()
{
    // Lives until the process ends: it is never destroyed, so no release runs after the engine
    // and the renderer are gone.
    static zadUITextureMap* sMap = new zadGlobalRenderResource<zadUITextureMap>();
    return *sMap;
}
