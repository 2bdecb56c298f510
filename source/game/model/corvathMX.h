// MX models: zadCorvathMXRenderResource, one counted render resource per model in use (ships,
// enemies, pickups and the parts of componented objects). The file is read when the device side
// is created (OnRHIInit), so a model exists on the CPU side only once the renderer has initialised
// it.
//
// What the file alone decides (the groups with their vertices, indices, index buffers, texture
// groups and animation frames: a zadCorvathMXGeometry) is read once per file and shared by every
// model of that file that is alive at the same time: OnRHIInit first looks for a finished read of
// the same file under the same level axes and takes its geometry, and reads the file only when
// there is none. A shared geometry is never changed again. What each model keeps for itself is
// in m_groupStates (its vertex buffers, which vertex lighting and texture-coordinate animation
// write, and its vertex-lighting sums) and in its own flags, fire points, spot effects and their
// states. A model with texture-coordinate animations keeps its geometry to itself (the
// animations' running frames live in it). A shared geometry goes with its last model; a refused
// read is never shared.
//
// A device restart (OnRHIRelease, then OnRHIInit): a model with a geometry of its own reads the
// file again into the groups that already exist (the counts must match) and recreates the
// buffers, and so does the last model of a shared geometry (which then is no longer shared); a
// model that shares it with others lets it go and takes it (or reads it) again.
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
#include <thread>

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

// One vertex group as the file gives it: its vertices, its 16-bit index buffer and its texture
// groups (part of the geometry that the models of one file share; the vertex buffers are each
// model's, in zadCorvathMXGroupState).
class zadCorvathMXGroup {
public:
    zadCorvathMXGroup() = default;
    zadCorvathMXGroup(const zadCorvathMXGroup&) = delete;
    zadCorvathMXGroup& operator=(const zadCorvathMXGroup&) = delete;

    zadFixedArray<zadCorvathMXTexGroupList> texGroupList;
    zadRefCountPtr<zadRHIBuffer> m_pIndexBuffer;
    zadFixedArray<zadArray<zadCorvathMXFrameVertex>> m_frames;
    zadArray<zadCorvathMXVertex> m_vertices{64};
    zadArray<uint16> m_indices{64};
    int32 m_iIndex = 0;
    int32 m_iGroupFlags = 0;
};

// One model's own side of a group: the vertex buffers it draws (vertex lighting writes the
// colours, texture-coordinate animation the coordinates, frame blending the frame buffer) and its
// vertex-lighting sums.
class zadCorvathMXGroupState {
public:
    zadRefCountPtr<zadRHIBuffer> m_pVertexBuffer;
    zadRefCountPtr<zadRHIBuffer> m_pFrameVertexBuffer; // only with frame animation
    zadFixedArray<zadCorvathVec3Record> m_lighting[2]; // light sums, one per frame-data block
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

// The shared part of the models of one file: the groups and what the read found besides (bounds,
// fire points, spot effects as the file gives them, texture names). Counted; the models hold it
// through zadCorvathMXGroupList. Render side.
class zadCorvathMXGeometry {
public:
    zadCorvathMXGeometry() = default;
    zadCorvathMXGeometry(const zadCorvathMXGeometry&) = delete;
    zadCorvathMXGeometry& operator=(const zadCorvathMXGeometry&) = delete;

    void AddRef() { m_iRefs.fetch_add(1, std::memory_order_relaxed); }
    // Deletes the geometry with its last reference (and takes it out of the shared ones first).
    void ReleaseRef();
    // Whether other models may find it (a finished, successful read of a file, see Share).
    bool IsShared() const { return m_bShared; }
    // Makes a finished read findable by the models of file under the level axes axes.
    void Share(const zadStr& file, const zadMatrix& axes);
    // A shared geometry that only its caller holds is no longer found (true); false while other
    // models hold it.
    bool KeepAlone();
    // A shared geometry of file read under axes, with a reference taken for the caller; null when
    // there is none.
    static zadCorvathMXGeometry* FindShared(const zadStr& file, const zadMatrix& axes);
    // How many geometries are shared now (tests).
    static uint32 SharedCount();

    zadFixedArray<zadCorvathMXGroup> m_groups;
    zadArray<zadCorvathMXFirePoint> m_firePoints{4};
    zadArray<zadCorvathMXSpotFx> m_spotFx{4};
    zadArray<zadStr> m_textureNames{4};
    zadBBox m_bounds;
    bool m_bHasFrameAnimation = false;

private:
    ~zadCorvathMXGeometry() = default;

    std::atomic<int32> m_iRefs{0};
    bool m_bShared = false;
    zadStr m_sFile;
    zadMatrix m_axes;
};

// A model's reference to its geometry, used like the array of its groups (Length, [], Init and
// Clear, which make or drop a geometry of the model's own).
class zadCorvathMXGroupList {
public:
    zadCorvathMXGroupList() = default;
    ~zadCorvathMXGroupList() { Reset(); }
    zadCorvathMXGroupList(const zadCorvathMXGroupList&) = delete;
    zadCorvathMXGroupList& operator=(const zadCorvathMXGroupList&) = delete;

    uint64 Length() const { return m_pGeometry != nullptr ? m_pGeometry->m_groups.Length() : 0; }
    // The groups of a shared geometry are read only: only a model's own geometry is written.
    zadCorvathMXGroup& operator[](uint64 index) { return m_pGeometry->m_groups[index]; }
    const zadCorvathMXGroup& operator[](uint64 index) const { return m_pGeometry->m_groups[index]; }
    // A new geometry of the model's own with count empty groups.
    void Init(uint64 count);
    void Clear() { Reset(); }

    zadCorvathMXGeometry* Get() const { return m_pGeometry; }
    // Holds geometry (whose reference the caller hands over), letting the previous one go.
    void Reset(zadCorvathMXGeometry* geometry = nullptr);

private:
    zadCorvathMXGeometry* m_pGeometry = nullptr;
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
    // (componented objects, ships, and the render commands that hold a model that way). When the
    // last owner lets go on the thread that connected the model's "OnTick" handler (the game
    // thread), the handler is disconnected there at once. When it lets go anywhere else (a render
    // command run on the main thread), the game event table is not touched from that thread: the
    // model, kept alive by a reference of its own, waits in a hand-over list until the game thread
    // disconnects it (Model_DisconnectReleasedTicks) and only then goes to be destroyed.
    void AddRef();
    void ReleaseRef();

    // Game thread, by the model's users before they use it: once a read of the file has finished
    // on the render side and has given the model texture-coordinate animations, connects the
    // model's "OnTick" handler to the global table (once); a model without them stays off it. The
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
    // Any thread: whether a read of the file has finished since the model was made, loaded or
    // refused (one that could not open the file counts). Until then IsReady says nothing about the
    // file: its read may still wait among the queued render commands.
    bool HasFinishedRead() const { return m_bReadFinished.load(std::memory_order_acquire); }
    // Any thread: the last finished read refused the file or could not open it.
    bool IsRefused() const { return HasFinishedRead() && !IsReady(); }

    // On the game thread the initialisation is recorded as a render command that holds a
    // reference to the model: the model lives until the command has run, whatever its owner
    // drops meanwhile (a refused load, an object removed in the same frame).
    void BeginInitResource() override;
    // Reads the file and creates the device buffers and textures.
    void OnRHIInit() override;
    // Drops the buffers, the fire points and the spot effects. A geometry of the model's own keeps
    // its groups, their vertices and texture groups (the frame arrays go); a shared one is let go.
    void OnRHIRelease() override;

    // Reads the file from bytes in memory (what OnRHIInit does after reading it) into a geometry of
    // the model's own; false with the warning when the file is refused. Device buffers are made
    // only when the context is up.
    bool ReadFromMemory(const uint8* data, uint64 size);

    // Spot effects and poly animation, through the model-effect service. The spot effects are
    // written by the render side's reads and releases, their states and running flags by
    // InitSpotFx (a render command or the game thread) and by the game thread's tics, saves and
    // loads: each of these holds the model's read lock. InitSpotFx and the saved state wait for a
    // read that holds it; the tics (UpdateSpotFx, HasSpotFx, SpawnAfterBurnerFx) skip a tic
    // instead, as "OnTick" does.
    void InitSpotFx();
    void UpdateSpotFx(zadCorvathObject* owner, const zadMatrix& matrix, const zadVec3& position);
    // False for a model without spot effects (or without their states yet), for which UpdateSpotFx
    // does nothing, and while a read holds the model: its callers skip placing it.
    bool HasSpotFx() const;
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

    // Calls draw(texture group, vertex buffer, index buffer) for each textured surface of one pass
    // (translucent or not), with the vertex buffer this model draws (its frame buffer while it
    // blends frames).
    template <class Draw>
    void ForEachTexturedSurface(bool translucent, Draw&& draw) const
    {
        for (uint64 g = 0; g < m_groups.Length() && g < m_groupStates.Length(); ++g) {
            const zadCorvathMXGroup& group = m_groups[g];
            const zadCorvathMXGroupState& own = m_groupStates[g];
            zadRHIBuffer* vertices = m_bHasFrameAnimation && own.m_pFrameVertexBuffer.RefType() != nullptr
                                         ? own.m_pFrameVertexBuffer.RefType()
                                         : own.m_pVertexBuffer.RefType();
            for (uint64 l = 0; l < group.texGroupList.Length(); ++l) {
                const zadCorvathMXTexGroupList& list = group.texGroupList[l];
                for (uint64 t = 0; t < list.textureGroup.Length(); ++t) {
                    const zadCorvathMXTextureGroup& texGroup = list.textureGroup[t];
                    if (texGroup.m_texture && ((texGroup.m_dwFlags & 1) != 0) == translucent) {
                        draw(texGroup, vertices, group.m_pIndexBuffer.RefType());
                    }
                }
            }
        }
    }

    zadStr m_sFileName;
    bool m_bLoaded = false;
    bool m_bHasFrameAnimation = false;
    zadCorvathMXGroupList m_groups;                      // shared with the other models of the file
    zadFixedArray<zadCorvathMXGroupState> m_groupStates; // this model's own, one per group
    zadArray<zadCorvathMXFirePoint> m_firePoints{64};
    zadArray<zadCorvathMXSpotFx> m_spotFx{64};
    zadArray<zadCorvathMXSpotFxState> m_spotFxStates{64};
    uint32 m_dwFlags = 0;
    zadFixedArray<zadFixedArray<uint16>> m_animSequences;
    zadArray<zadStr> m_textureNames{64}; // full paths, as looked up

private:
    void ResetContents();
    // Takes the shared geometry of a finished read of the file; false when there is none.
    bool TakeSharedGeometry();
    // OnRHIInit's read: the shared geometry, or the file.
    void ReadModelFile();
    // This model's group states for its groups: zeroed light sums and, with a device, the vertex
    // buffers (from the groups' vertices).
    void InitGroupStates();
    // This model's vertex buffers and, with indexBuffers (the model made the geometry), the
    // groups' index buffers.
    void CreateBuffers(bool indexBuffers);
    void PublishBounds(const zadBBox& bounds);
    // Under m_polyAnimMutex, before a tic of the spot effects: a read since their definitions were
    // looked up (a device restart's, or one that ran after a saved state was loaded) replaced them
    // by the file's, which look theirs up again.
    void RefreshSpotFxDefinitions();
    // The thread that connected the handler.
    void DisconnectTick();
    // The last owner let go: disconnects the handler here when this is the thread that connected
    // it, else hands the model over to that thread.
    void OnLastOwnerReleased();
    friend void Model_DisconnectReleasedTicks();

    mutable std::mutex m_boundsMutex;
    // The groups' poly animations and the spot effects with their states: rebuilt by the render
    // side's reads and releases, stepped by the game thread's tic (which skips a tic rather than
    // wait for a read).
    mutable std::mutex m_polyAnimMutex;
    zadBBox m_bounds; // under m_boundsMutex
    std::atomic<int32> m_iOwners{0};
    std::atomic<bool> m_bReady{false}; // the last finished read succeeded
    // Set once the first read has finished, after its outcome (m_bReady) was published.
    std::atomic<bool> m_bReadFinished{false};
    // Counts the successful reads (raised with m_bReady, under m_polyAnimMutex). SyncOnGameThread
    // keeps the count of the read it looked at and found without animations, so that it looks
    // at each read once rather than on every call.
    std::atomic<uint32> m_readCount{0};
    uint32 m_tickCheckedRead = 0; // game thread
    uint32 m_spotFxRead = 0;      // under m_polyAnimMutex: the read whose spot effects were looked up
    // Written by the thread that connects the handler (the game thread). The flag is read by the
    // thread of the last owner's release, which the owners' count orders after the writes; the
    // connecting thread is published before the flag.
    std::atomic<bool> m_bTickConnected{false};
    std::thread::id m_tickThread;
};

// The texture directory of a model path, with '/' separators and a trailing '/':
// models/x.mx -> "textures/", models/ships/x.mx -> "models/textures/", a/models/b/x.mx ->
// "a/textures/", a/b/c/x.mx -> "textures/".
zadStr Model_TextureDirectory(const char* fileName);

// Game thread, once an object has recorded its models' initialisation (and their spot effects'):
// has the recorded commands run before the object goes on, so that what the game reads of its
// models (bounds, whether the read succeeded, fire points, spot effects) is there from the moment
// the object is made, however the main thread's frames fall; a demo played back, a saved game
// and a peer then see the same world as the run that made them. Where commands are not queued
// (main thread, not threaded) they ran when recorded and this does nothing.
void Model_FinishInitForGame();

// Game thread, once per tic before "OnTick" is raised: disconnects the "OnTick" handlers of models
// whose last owner let go on another thread (see zadCorvathMXRenderResource::ReleaseRef) and drops
// the reference that kept each alive; a model that found a new owner meanwhile stays connected.
void Model_DisconnectReleasedTicks();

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
