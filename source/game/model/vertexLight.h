// Real-time vertex lights: the record an owner (a level light, a glowing pickup, a particle, the
// ship's headlight) takes from the process-wide pool, places and colours, and gives back when it
// lets the light go; the intensity a light gives a vertex; and the passes of the world renderer
// that light the level's groups with them (vertexLighting.cpp).
//
// Use (game thread):
//   zadVertexLight* light = GetVertexLightPool().Take(); // linked at the tail of the in-use list
//   light->m_position = ...; light->m_radii = ...; light->m_fRange = ...; light->m_bounds = ...
//   ... each frame the world pass marks the lights some view sees (MarkVisibleLights), builds
//   their volume matrices (UpdateVertexLightMatrices) and lights the visible groups.
//   zadCorvathObject::ReleaseLighting gives the record back.
//
// The pool is lock-free for taking and giving back; its in-use list is walked and changed on the
// game thread only. The lighting jobs read the records while they run and write nothing of them.
#pragma once

#include "core/cvar.h"
#include "framework/linkList.h"
#include "framework/types.h"
#include "geometry/boundingBox.h"
#include "math/matrix.h"
#include "math/quaternion.h"
#include "math/vector.h"

struct zadCorvathLevelVertex;
struct zadCorvathVec3Record;
class zadCorvathGroup;
class zadCorvathLocalSubView;
class zadParallelJobList;

struct zadVertexLight {
    static constexpr int32 kTypeOmni = 0;
    static constexpr int32 kTypeSpot = 1;

    // Colour (0, 0, 0, 255), the identity orientation and volume matrix, empty bounds (min 1e30,
    // max -1e30), a link to itself.
    zadVertexLight();
    zadVertexLight(const zadVertexLight&) = delete;
    zadVertexLight& operator=(const zadVertexLight&) = delete;

    // The ellipsoid light (type 0) at a vertex with position p and normal n: false (intensity
    // untouched) outside the volume, whose surface counts as outside. Uses the volume matrix.
    bool OmniIntensity(const zadVec3& p, const zadVec3& n, float& intensity) const;
    // The spot light (type 1): a beam along the orientation's local +Y axis within the cone,
    // which opens to a half-space within 384 units. A cone cosine of 1 or more, or a falloff of
    // 0, lights nothing in the far zone (no division by zero).
    bool SpotIntensity(const zadVec3& p, const zadVec3& n, float& intensity) const;
    // By type; false for any type but 0 and 1.
    bool Intensity(const zadVec3& p, const zadVec3& n, float& intensity) const;
    // Adds the light's share at the vertex to colour (R, G, B saturate at 255); whether lit.
    bool AddToColor(const zadCorvathLevelVertex& vertex, uint8 colour[4]) const;
    // For each of count indices, the vertex vertices[firstVertex + index] (those at or beyond
    // vertexCount are passed over): the colour AddToColor gives it from black, added to its three
    // sums (sums[vertex]); atomically when bAtomic, since other jobs add to the same sums.
    void AddToSums(const zadCorvathLevelVertex* vertices, uint64 vertexCount, uint64 firstVertex,
                   const int32* indices, uint64 count, zadCorvathVec3Record* sums, bool bAtomic) const;
    // The volume matrix from position, radii and orientation (UpdateVertexLightMatrices).
    void UpdateVolumeMatrix();

    zadVec3 m_position;
    zadVec3 m_radii;   // semi-axes; every owner sets all three to one value
    uint8 m_colour[4]; // R, G, B, A (A unused)
    zadQuat m_orientation;
    float m_fFalloff = 0.0f; // omni: width of the edge fade; spot: scale of the far fade
    float m_fMinimum = 0.0f; // omni: share that reaches a surface facing away
    float m_fCone = 0.0f;    // spot: cosine of the half angle
    float m_fRange = 0.0f;   // half-size of the bounding cube
    bool m_bVisible = false; // some view of this frame sees it; the owner's tic clears it
    zadBBox m_bounds;
    int32 m_group = 0;
    zadMatrix m_volumeMatrix;           // world point -> unit-sphere coordinates
    zadLinkList<zadVertexLight> m_link; // in the pool's in-use list
    int32 m_type = kTypeOmni;
};

// The pool of light records. The default keeps nothing (Take gives null); the game's pool is
// zadVertexLightPoolLocal.
class zadVertexLightPool {
public:
    constexpr zadVertexLightPool() = default;
    virtual ~zadVertexLightPool() = default;
    zadVertexLightPool(const zadVertexLightPool&) = delete;
    zadVertexLightPool& operator=(const zadVertexLightPool&) = delete;

    // A new record, linked at the tail of the in-use list; null when the pool has none.
    virtual zadVertexLight* Take() { return nullptr; }
    // Gives a record back (unlinked from the in-use list).
    virtual void Release(zadVertexLight* light) {}
    // The head of the in-use list; null when the pool keeps none.
    virtual zadLinkList<zadVertexLight>* InUse() { return nullptr; }
    // Records in use and free.
    virtual int32 UsedCount() const { return 0; }
    virtual int32 FreeCount() const { return 0; }
};

// The process-wide pool: a zadLockFreeList of records made on first use. It lives until the
// process ends and is never destroyed, so that a light still held by an object that outlives
// the game's shutdown (a leaked test object, a crash report) does not trip its destructor.
class zadVertexLightPoolLocal : public zadVertexLightPool {
public:
    constexpr zadVertexLightPoolLocal() = default;

    zadVertexLight* Take() override;
    void Release(zadVertexLight* light) override;
    zadLinkList<zadVertexLight>* InUse() override;
    int32 UsedCount() const override;
    int32 FreeCount() const override;
};

namespace zadGame {
extern zadVertexLightPool* cVertexLightPool;
} // namespace zadGame

inline zadVertexLightPool& GetVertexLightPool()
{
    return *zadGame::cVertexLightPool;
}

// "Controls falloff factor for real-time lights": the falloff every non-spot level light gives
// its record (0.25, range 0.0625 to 2).
extern zadCvar g_rtlightfalloff;

// The fast inverse square root of the lighting (one Newton step after 0x5F375A86).
float VertexLight_RSqrt(float x);

// ---- the passes (vertexLighting.cpp; game thread) ---------------------------------------------------------

// The job list of the lighting jobs (list id 1, priority 2), made through the job manager on
// first use; null while the job manager is not running (the jobs then run inline).
zadParallelJobList* GetVertexLightJobList();
// Sets the visible flag of every in-use light that the sub-view can see: its group visible from
// the view's start group and in the view's visible groups, its bounds in the frustum.
void MarkVisibleLights(zadCorvathLocalSubView& subView);
// The volume matrix of every visible light.
void UpdateVertexLightMatrices();
// Lights one group with every visible light whose group sees it (one job per light), composes
// its colours (base + sums, saturating) and marks them for upload; restores the base colours
// once when no light reaches it any more, or when r_vertexLighting is off. Nothing without a
// level or for a group number the level does not have.
void LightGroupVertices(uint32 group);
void RestoreGroupVertexColors(uint32 group);
// The job of one group and one light: adds the light to the sums of the vertices of every cell
// its bounds reach (a cell that only touches them is not reached). m_bAlone: no other job adds
// to the group's sums meanwhile, so the adds need no atomics.
struct zadLightGroupJobData {
    zadCorvathGroup* m_pGroup;
    const zadVertexLight* m_pLight;
    bool m_bAlone = false;
};
void LightGroupJob(void* data);

// ---- vertex-lit models (modelVertexLighting.cpp; game thread) -----------------------------------------------

struct zadModelDrawRecord;
class zadCorvathMXRenderResource;

// Lights the sub-view's model draw records: the first record of each vertex-lit model (flag 0x10)
// that a visible light's bounds touch is lit once a frame (flag 0x400, one job per vertex group
// and visible light, the record's colour set to white since the tint and light-grid colour go
// into the sums); the models no light touches get their base colours back. Then the lit colours
// are uploaded for every record of a lit model.
void LightVisibleModels(zadCorvathLocalSubView& subView);
// Whether the record's model was lit (its jobs queued).
bool LightModelVertices(zadModelDrawRecord& record);
void LightModelGroupJob(void* data);
void UploadLitModel(zadModelDrawRecord& record);
// The uploads of one vertex group's colours where render commands run (a render command holding
// the model when they are threaded, else at once): the lit sums of the current frame-data block,
// saturated, alpha 255; or the base colours.
void UploadModelGroupLitColors(zadCorvathMXRenderResource* model, uint32 group);
void UploadModelGroupBaseColors(zadCorvathMXRenderResource* model, uint32 group);
