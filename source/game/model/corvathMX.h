// MX models: zadCorvathMXRenderResource, one counted render resource per MX file (ships, enemies,
// pickups and the parts of componented objects). The file is read when the device side is
// created (OnRHIInit), so a model exists on the CPU side only once the renderer has initialised
// it; a device restart (OnRHIRelease, then OnRHIInit) reads the file again into the groups that
// already exist (the counts must match) and recreates the buffers.
//
// File (little-endian, "TYMO", version 2): texture names; groups of vertex lists, each with
// 32-byte vertices and texture groups of 20-byte triangles; poly animations (format 2: frame
// animation, else texture-coordinate sequences); fire points (38 bytes, or 40 with frame
// animation) and spot effects. Positions, normals and directions are in level-file axes and turned
// into world axes with zadCorvathGame::GetLevelAxisMatrix. Triangles are stored c, b, a; a list's
// indices are relative to its base vertex, which is 1 + the largest index the list before used.
//
// A file comes from a package, which is outside input: every read is checked against the bytes
// that remain. An index beyond its list's vertices, a frame record beyond its group's vertices, a
// group of more than 65536 vertices (the indices are 16-bit), a count larger than the bytes left,
// a spot effect's sound name with ".." or an absolute path and a re-read whose counts differ
// refuse the file with the "Incompatible MX file" warning, and
// the model stays empty (no groups). A negative count means none.
//
// Textures come from the texture directory of the model (see Model_TextureDirectory). Each texture
// group follows r_nearestFiltering through its own "OnFilterChange" handler on the render delegate
// table, removed with the texture group.
//
// Spot effects and poly animation (InitSpotFx, UpdateSpotFx, SpawnAfterBurnerFx,
// SetPolyAnimFrames) are driven by the model-effect service (zadGame::cModelEffects): the game's
// is zadModelEffectsLocal (modelEffects.cpp); the interface's defaults do nothing.
//
// Threads: read and drawn on the render side; the saved state (SaveState, LoadState) on the game
// thread. What the game thread takes from a read is handed over explicitly: the bounds through
// GetBounds once the read has finished, the "OnTick" connection by SyncOnGameThread.
#pragma once

#include "framework/array.h"
#include "framework/kstring.h"
#include "framework/types.h"
#include "game/level/corvathLevel.h"
#include "geometry/boundingBox.h"
#include "math/matrix.h"
#include "math/vector.h"
#include "renderer/renderResource.h"

#include <atomic>
#include <mutex>

class zadArchive;
class zadCorvathObject;
class zadCorvathMXRenderResource;
struct zadCorvathSpotFXInfo;
struct zadPrimaryWeaponInfo;
struct zadSecondaryWeaponInfo;

// The 36-byte vertex of both device buffers: position, texture coordinates, normal, R G B A.
typedef zadCorvathLevelVertex zadCorvathMXVertex;

// A vertex of one animation frame: the vertex and the record's flags (1 position, 2 colour,
// 4 texture coordinates animate).
struct zadCorvathMXFrameVertex {
    zadCorvathMXVertex m_vertex;
    uint32 m_dwFlags = 0;
};

// One draw batch: a contiguous range of its group's index buffer with one texture.
class zadCorvathMXTextureGroup {
public:
    // Registers the "OnFilterChange" handler.
    zadCorvathMXTextureGroup();
    // Removes the handler and releases the texture.
    ~zadCorvathMXTextureGroup();
    zadCorvathMXTextureGroup(const zadCorvathMXTextureGroup&) = delete;
    zadCorvathMXTextureGroup& operator=(const zadCorvathMXTextureGroup&) = delete;

    // "OnFilterChange" (raised with the new r_nearestFiltering): re-applies the texture's sampling,
    // wrap 1, filter 2 when nearest is set, else 4.
    void OnFilterChange(bool& nearest);

    uint32 m_dwFirstIndex = 0;
    uint32 m_dwIndexCount = 0;
    zadTextureRef m_texture;
    uint32 m_dwFlags = 0; // bit 0: translucent
};

// One vertex list of a group.
class zadCorvathMXTexGroupList {
public:
    zadFixedArray<zadCorvathMXTextureGroup> textureGroup;
    zadFixedArray<zadCorvathPolyAnim> m_polyAnims; // texture-coordinate animations
    uint32 m_dwFirstVertex = 0;                    // the list's first vertex in the group
};

// One vertex group: one vertex buffer and one 16-bit index buffer.
class zadCorvathMXGroup {
public:
    zadCorvathMXGroup() = default;
    zadCorvathMXGroup(const zadCorvathMXGroup&) = delete;
    zadCorvathMXGroup& operator=(const zadCorvathMXGroup&) = delete;

    zadFixedArray<zadCorvathMXTexGroupList> texGroupList;
    zadRefCountPtr<zadRHIBuffer> m_pVertexBuffer;
    zadRefCountPtr<zadRHIBuffer> m_pIndexBuffer;
    zadRefCountPtr<zadRHIBuffer> m_pFrameVertexBuffer; // only with frame animation
    zadFixedArray<zadArray<zadCorvathMXFrameVertex>> m_frames;
    zadArray<zadCorvathMXVertex> m_vertices{64};
    zadArray<uint16> m_indices{64};
    zadFixedArray<zadCorvathVec3Record> m_lighting[2]; // light sums, one per frame-data block
    int32 m_iIndex = 0;
    int32 m_iGroupFlags = 0;
};

struct zadCorvathMXFirePoint {
    int16 m_link = -1;
    uint16 m_id = 0;
    zadVec3 m_position;
    zadVec3 m_direction;
    zadVec3 m_up;
};

// A spot effect of the model (a light, particles or a sound at a place of the model).
struct zadCorvathMXSpotFx {
    // Looks the definitions up again: the "SpotFX" entry of the type and the weapons of the two
    // ids (each a signed byte, so ids from 128 find nothing). Null where a table has no entry;
    // nothing is printed.
    void LookUpDefinitions();

    uint16 m_type = 0;
    zadVec3 m_position;
    zadVec3 m_direction;
    zadVec3 m_up;
    float m_fDelay = 0.0f; // ticks
    float m_fOnTime = 0.0f;
    float m_fOffTime = 0.0f;
    uint8 m_primaryWeaponId = 0;
    uint8 m_secondaryWeaponId = 0;
    uint8 m_colour[4] = {0, 0, 0, 255}; // R, G, B, A
    zadStr m_sSoundPath;                // "sounds/shaders/<name>.zsnd", empty for none
    float m_fSoundVolume = 0.0f;
    float m_fSoundParameter = 0.0f;
    int32 m_iSoundHandle = 0;
    int32 m_iFlags = 0;
    int16 m_reserved = 0;
    const zadCorvathSpotFXInfo* m_pDefinition = nullptr; // of the type
    const zadPrimaryWeaponInfo* m_pPrimaryWeapon = nullptr;
    const zadSecondaryWeaponInfo* m_pSecondaryWeapon = nullptr;
};

struct zadCorvathMXSpotFxState {
    int32 m_iState = 0;
    float m_fTimer = 0.0f;
};

// The counted base of models: a reference through it (a draw record, a queued render command)
// keeps the model alive without owning it (see zadCorvathMXRenderResource::AddRef).
typedef zadRenderResourceRefCounted<zadRenderResource> zadCountedMXBase;

class zadCorvathMXRenderResource : public zadCountedMXBase {
public:
    static constexpr uint32 kFlagNoEffects = 0x80;
    static constexpr uint32 kFlagVertexLit = 0x10;
    static constexpr uint32 kFlagLitThisFrame = 0x400;

    explicit zadCorvathMXRenderResource(const zadStr& fileName);
    // Disconnects "OnTick" when still connected.
    ~zadCorvathMXRenderResource() override;

    // References through zadRenderResourceRef<zadCorvathMXRenderResource> are the model's owners
    // (componented objects, ships), which live on the game thread: when the last owner lets go, the
    // model's "OnTick" handler is disconnected there, before the model goes to the render side to
    // be destroyed.
    void AddRef();
    void ReleaseRef();

    // Game thread, by the model's users before they use it: once a read of the file has finished
    // on the render side, connects the model's "OnTick" handler to the global table (once). The
    // model's poly animations are render-side data (made by the read, their frames written by the
    // draw), so the handler stands for them and does nothing itself.
    void SyncOnGameThread();
    // "OnTick": one tick of every texture-coordinate animation of the model (modelEffects.cpp).
    void OnTick();
    // Any thread: the bounds (world axes) the last finished read published; empty before the first
    // and after a refused one. The render side reads into a box of its own and publishes it once
    // the read has finished.
    zadBBox GetBounds() const;
    // Any thread: whether the last finished read of the file succeeded (m_bLoaded, as published
    // to other threads).
    bool IsReady() const { return m_bReady.load(std::memory_order_acquire); }

    // On the game thread the initialisation is recorded as a render command that holds a
    // reference to the model: the model lives until the command has run, whatever its owner
    // drops meanwhile (a refused load, an object removed in the same frame).
    void BeginInitResource() override;
    // Reads the file and creates the device buffers and textures.
    void OnRHIInit() override;
    // Drops the buffers, the frame arrays, the fire points and the spot effects; the groups, their
    // vertices and texture groups stay.
    void OnRHIRelease() override;

    // Reads the file from bytes in memory (what OnRHIInit does after reading it); false with the
    // warning when the file is refused. Device buffers are made only when the context is up.
    bool ReadFromMemory(const uint8* data, uint64 size);

    // Spot effects and poly animation, through the model-effect service.
    void InitSpotFx();
    void UpdateSpotFx(zadCorvathObject* owner, const zadMatrix& matrix, const zadVec3& position);
    // One tic of the afterburner effects (spot effects whose definition has bAfterBurner) at the
    // model placed by matrix and position in group.
    void SpawnAfterBurnerFx(const zadMatrix& matrix, const zadVec3& position, int32 group);
    void SetPolyAnimFrames(int32 frameA, int32 frameB, float blend);

    // Saved state: one nested block (file name, flags, spot effects, spot-effect states).
    void SaveState(zadArchive& archive) const;
    // Saved spot effects and states replace the model's only where the save has some; then every
    // spot effect looks its definitions up again. False (and the archive failed) when the block is
    // damaged or runs short.
    bool LoadState(zadArchive& archive);

    zadStr m_sFileName;
    bool m_bLoaded = false;
    bool m_bHasFrameAnimation = false;
    zadFixedArray<zadCorvathMXGroup> m_groups;
    zadArray<zadCorvathMXFirePoint> m_firePoints{64};
    zadArray<zadCorvathMXSpotFx> m_spotFx{64};
    zadArray<zadCorvathMXSpotFxState> m_spotFxStates{64};
    uint32 m_dwFlags = 0;
    zadFixedArray<zadFixedArray<uint16>> m_animSequences;
    zadArray<zadStr> m_textureNames{64}; // full paths, as looked up

private:
    void ResetContents();
    void CreateBuffers();
    void PublishBounds(const zadBBox& bounds);
    // Game thread (or the last owner's thread).
    void DisconnectTick();

    mutable std::mutex m_boundsMutex;
    // The groups' poly animations: rebuilt by the render side's reads and releases, stepped by the
    // game thread's tic (which skips a tic rather than wait for a read).
    std::mutex m_polyAnimMutex;
    zadBBox m_bounds; // under m_boundsMutex
    std::atomic<int32> m_iOwners{0};
    std::atomic<bool> m_bReady{false}; // the last finished read succeeded
    bool m_bTickConnected = false;     // game thread
};

// The texture directory of a model path, with '/' separators and a trailing '/':
// models/x.mx -> "textures/", models/ships/x.mx -> "models/textures/", a/models/b/x.mx ->
// "a/textures/", a/b/c/x.mx -> "textures/".
zadStr Model_TextureDirectory(const char* fileName);

// What runs the spot effects and poly animations of models. The default does nothing; the model
// effects bring the implementation, tests a recording fake.
class zadModelEffects {
public:
    constexpr zadModelEffects() = default;
    virtual ~zadModelEffects() = default;
    zadModelEffects(const zadModelEffects&) = delete;
    zadModelEffects& operator=(const zadModelEffects&) = delete;

    virtual void InitSpotFx(zadCorvathMXRenderResource& model) {}
    virtual void UpdateSpotFx(zadCorvathMXRenderResource& model, zadCorvathObject* owner, const zadMatrix& matrix,
                              const zadVec3& position)
    {
    }
    virtual void SpawnAfterBurnerFx(zadCorvathMXRenderResource& model, const zadMatrix& matrix, const zadVec3& position,
                                    int32 group)
    {
    }
    virtual void SetPolyAnimFrames(zadCorvathMXRenderResource& model, int32 frameA, int32 frameB, float blend) {}
};

// The game's model effects.
//
// Spot effects, per tic of UpdateSpotFx (game thread): a waiting effect (state 2) counts its
// delay down, an active one (state 1) acts by type and counts its on time down, an off one (state
// 0) counts its off time down. Types 8 and 9 spawn a weapon's two effects once per active period,
// type 17 starts its sound shader at the model on every active tic, any other type spawns its
// definition's particle effect at the effect's point, unless that point has left the owner's
// group (its time then stands still) or the definition asks for a group some player sees.
//
// SetPolyAnimFrames rewrites the frame vertex buffers of a frame-animated model as a blend of two
// frames (limited to the last frame); it maps device buffers, so it runs where render commands
// run. Zero frames do nothing.
class zadModelEffectsLocal : public zadModelEffects {
public:
    constexpr zadModelEffectsLocal() = default;

    void InitSpotFx(zadCorvathMXRenderResource& model) override;
    void UpdateSpotFx(zadCorvathMXRenderResource& model, zadCorvathObject* owner, const zadMatrix& matrix,
                      const zadVec3& position) override;
    void SpawnAfterBurnerFx(zadCorvathMXRenderResource& model, const zadMatrix& matrix, const zadVec3& position,
                            int32 group) override;
    void SetPolyAnimFrames(zadCorvathMXRenderResource& model, int32 frameA, int32 frameB, float blend) override;
};

// The blend of two frame vertices that SetPolyAnimFrames writes: position, colour and texture
// coordinates as the flags of a say, the normal always b's.
zadCorvathMXVertex Model_BlendFrameVertex(const zadCorvathMXFrameVertex& a, const zadCorvathMXFrameVertex& b,
                                          float blend);

namespace zadGame {
extern zadModelEffects* cModelEffects;
} // namespace zadGame
