// Lens flares: a particle whose definition has bLensFlares and names a flare (its `lensflare`
// key) shows a row of sprites from its place on the screen towards and past the screen's centre,
// fading near the screen's edges, near the view's edges and with distance, and hidden while a
// wall stands between the eye and the particle.
//
// Flare files (".zlf" under "lensflares/", preprocessed):
//     sprite "sprites/flare"
//     numlensflares 2 {
//         { spriteindex 0 scale 16 offset 0 color 255 200 120 }
//         { spriteindex 2 scale 6 color 120 160 255 }
//     }
// Files come from mods: a syntax error is one warning naming the file and line and the flare
// keeps what was read before it; numlensflares above 64 is cut to 64 and a negative one refused,
// each with a warning.
//
// Game thread only; the drawing steps are render commands of the sub-view's late list.
#pragma once

#include "framework/array.h"
#include "framework/hashTable.h"
#include "framework/kstring.h"
#include "framework/types.h"

class zadCorvathLocalSubView;
class zadLexer;
class zadParticle;
class zadTextureRenderResource;
struct sprite_s;
struct zadLensFlareRunDraws;

constexpr int32 kLensFlareMaxElements = 64;

struct zadCorvathLensFlareElement {
    int32 spriteindex = 0;
    float scale = 0.0f;
    float offset = 0.0f;
    uint8 colour[4] = {0, 0, 0, 255};
};

struct zadCorvathLensFlare {
    zadArray<zadCorvathLensFlareElement> elements{8};
    sprite_s* sheet = nullptr;
};

// Reads a flare file's text into flare. Errors come back as a false answer with the message in
// error; the flare keeps what was read before the error.
bool LensFlare_Read(zadCorvathLensFlare& flare, zadLexer* lexer, zadStr& error);

// The flares of one sub-view's gather that draw in one call: a flare whose sheet has the texture
// of the flare recorded just before it, with no other late command between them, puts its
// elements into that flare's command instead of a command of its own. Starts empty, one for each
// gather of a sub-view.
struct zadLensFlareRun {
    const void* list = nullptr;     // the late command list of the open command
    int32 listCount = 0;            // that list's length just after the open command was added
    const zadTextureRenderResource* texture = nullptr;
    zadLensFlareRunDraws* draws = nullptr; // the open command's elements, in frame data
};

class zadCorvathLensFlareManager {
public:
    zadCorvathLensFlareManager() = default;
    ~zadCorvathLensFlareManager();
    zadCorvathLensFlareManager(const zadCorvathLensFlareManager&) = delete;
    zadCorvathLensFlareManager& operator=(const zadCorvathLensFlareManager&) = delete;

    // Reads every ".zlf" under "lensflares/" that is not in the table yet.
    void LoadLensFlares();
    // The flare of that name, or null: a name not read yet lists the packages again first
    // (LoadLensFlares).
    zadCorvathLensFlare* FindLensFlare(const zadStr& name);
    // The flare of that name among those already read, or null (no listing of the files).
    zadCorvathLensFlare* Find(const zadStr& name) const;
    // Records the particle's flare into the sub-view's late commands: a command of its own, or,
    // given a run, the run's open command where it can (see zadLensFlareRun).
    void DrawParticleFlare(zadCorvathLocalSubView& subView, zadParticle* particle, zadLensFlareRun* run = nullptr);

private:
    zadHashTable<zadStr, zadCorvathLensFlare*> m_flares;
};

zadCorvathLensFlareManager& LensFlareManager();

// Connects LoadLensFlares to "OnGameStart" on the global event table; later calls do nothing.
void LensFlares_RegisterForGameStart();
