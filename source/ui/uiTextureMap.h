// The UI texture map: the engine textures behind the toolkit's texture ids. The driver's
// uploadTexture turns a toolkit surface into an engine texture named "_agarTexture_%i" and
// enters it under a new id (the upload counter plus one, so id 0 never names a texture); blits,
// glyphs and cursors look ids up; the renderer's release (shutdown, restart) empties the map,
// after which old ids find nothing until their surfaces are uploaded again.
//
// Runs on the thread that runs the UI; the device side of each texture follows the renderer's
// own resource rules, and queued render commands hold their own references.
#pragma once

#include "framework/hashTable.h"
#include "renderer/renderResource.h"
#include "renderer/texture.h"
#include "ui/toolkit/agGui.h"

class zadUITextureMap : public zadRenderResource {
public:
    zadUITextureMap() = default;
    ~zadUITextureMap() override;
    void OnRHIInit() override {}
    // Empties the table, releasing every texture.
    void OnRHIRelease() override;

    // Uploads the surface (converted to the standard power-of-two layout unless it is texture
    // ready) and enters it under a new id; false (id 0, a warning) when the conversion fails.
    bool Upload(Uint* outId, AG_Surface* surface, AG_TexCoord* outCoords);
    // Enters a texture under an id of its own from the upload counter (cursors).
    Uint AddTexture(zadTextureRenderResource* texture);
    zadTextureRenderResource* Find(Uint id) const;
    // Removes the first entry of the id; nothing when absent.
    void Remove(Uint id);
    uint64 Count() const { return m_table.Count(); }
    // The next value of the upload counter.
    uint32 PeekCounter() const { return m_dwCounter; }

private:
    zadHashTable<uint32, zadTextureRef> m_table;
    uint32 m_dwCounter = 0;
};

// The process's one texture map (a global render resource).
zadUITextureMap& UI_GetTextureMap();
