// The UI texture map: the engine textures behind the toolkit's texture ids. The driver's
// uploadTexture turns a toolkit surface into an engine texture named "_agarTexture_%i" and
// enters it under a new id (the upload counter plus one, so id 0 never names a texture); blits,
// glyphs and cursors look ids up; the renderer's release (shutdown, restart) empties the map,
// after which old ids find nothing until their surfaces are uploaded again.
//
// Runs on the thread that runs the UI; the device side of each texture follows the renderer's
// own resource rules, and queued render commands hold their own references.
//
// The ids come from a counter, so the table is indexed by the id itself: one array of slots
// (id, texture) whose length is a power of two, the slot of an id its low bits, a taken slot
// passing the search on to the next (open addressing, at most half the slots taken). Ids handed
// out one after another land in neighbouring slots, so the blits of a frame read one short run
// of memory and a look-up is one compare.
#pragma once

#include "framework/array.h"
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
    // An entry: the texture and the size of the surface uploaded under its id (for a texture
    // entered by AddTexture, the texture's size).
    struct Entry {
        uint32 id; // 0: a free slot
        int32 width, height;
        zadTextureRef texture;
    };
    // The entry of the id, or null.
    const Entry* FindEntry(Uint id) const
    {
        if (id == 0 || m_nSlots == 0) {
            return nullptr;
        }
        for (uint32 i = id & (m_nSlots - 1);; i = (i + 1) & (m_nSlots - 1)) {
            const Entry& entry = m_aSlots[i];
            if (entry.id == id) {
                return &entry;
            }
            if (entry.id == 0) {
                return nullptr;
            }
        }
    }
    zadTextureRenderResource* Find(Uint id) const
    {
        const Entry* entry = FindEntry(id);
        return entry != nullptr ? entry->texture.Get() : nullptr;
    }
    // Removes the entry of the id; nothing when absent.
    void Remove(Uint id);
    uint64 Count() const { return m_nCount; }
    // The next value of the upload counter.
    uint32 PeekCounter() const { return m_dwCounter; }
    // Slots of the table (tests).
    uint32 SlotCount() const { return m_nSlots; }

private:
    // Enters the texture under a new id (not in the table).
    void Add(uint32 id, zadTextureRenderResource* texture, int32 width, int32 height);
    void Clear();

    zadFixedArray<Entry> m_aSlots;
    uint32 m_nSlots = 0; // a power of two, or 0 before the first entry
    uint32 m_nCount = 0;
    uint32 m_dwCounter = 0;
};

// The process's one texture map (a global render resource).
zadUITextureMap& UI_GetTextureMap();
