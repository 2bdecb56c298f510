// zadCorvathWater: a level's water, a flat grid of surface points one per 32 units, centred on
// the object's origin in world x and y, lying at the height origin.z + level. The WAT file lists
// the water objects (zadCorvathLevel::LoadWAT) and gives every group a water type and colour.
//
// Each tic a filling or draining object moves its level toward maxLevel or minLevel and runs its
// done mod once there; a surface disturbed by TraceSurface (the ship's and the particles' moves
// through it) runs a spring step while a local player can see its group, until no spring is
// stretched. The level's TraceWater and IsPointInWater walk the water objects of a group.
//
// Drawing: CreateDrawCommand (game thread) adds the object's draw to a sub-view's water list. The
// draw holds counted references to the object's mesh (its device buffers, made on the draw side
// at the first draw) and, while the surface moves, to a copy of the vertices taken when the
// command was built, so the draw side never reads the live points. The draw uses
// "progs/waterMesh" with "uTime" (the game tics) and the surface texture; r_water_showwireframe
// draws the grid again in lines with the default program and "_white". Everything else runs on
// the game thread.
#pragma once

#include "core/interpolants.h"
#include "framework/array.h"
#include "framework/kstring.h"
#include "framework/refCount.h"
#include "game/corvathObject.h"
#include "renderer/renderResource.h"

class zadCorvathLevel;
class zadCorvathLocalSubView;
class zadRHIBuffer;
class zadTextureRenderResource;
struct zadCvar;

extern zadCvar r_water_showwireframe;

// The render vertex: 44 bytes.
struct zadCorvathWaterVertex {
    float m_position[3];
    float m_uv[2];
    float m_gradient[2];
    float m_normal[3];
    uint8 m_rgba[4];
};
static_assert(sizeof(zadCorvathWaterVertex) == 44, "the water vertex is 44 bytes");

// The five attributes of the vertex: position, texture coordinate, colour, normal, gradient.
struct zadRHIVertexAttribute;
extern const zadRHIVertexAttribute kWaterVertexFormat[5];

// A water object's device buffers and its 16-bit indices (two triangles a cell). The buffers are
// made and released on the draw side; the last reference is dropped there too.
class zadCorvathWaterMesh : public zadRefCountObject {
public:
    zadCorvathWaterMesh() = default;
    ~zadCorvathWaterMesh() override;
    zadCorvathWaterMesh(const zadCorvathWaterMesh&) = delete;
    zadCorvathWaterMesh& operator=(const zadCorvathWaterMesh&) = delete;

    // Draw side: the vertex buffer (stride 44, dynamic) from vertices and the index buffer
    // (static), once.
    void Create(const struct zadCorvathWaterVertex* vertices);

    zadFixedArray<uint16> m_indices;
    uint32 m_nVertices = 0;
    zadRefCountPtr<zadRHIBuffer> m_pVertexBuffer;
    zadRefCountPtr<zadRHIBuffer> m_pIndexBuffer;
};

// The vertices of one frame's draw, copied on the game thread.
class zadCorvathWaterVertexCopy : public zadRefCountObject {
public:
    zadFixedArray<zadCorvathWaterVertex> m_vertices;
};

// One simulated point. A point that is not fixed is drawn at the height its surface's
// interpolant gives it for the frame, between its heights of the last two tics.
struct zadCorvathWaterPoint {
    zadVec3 m_displacement;
    zadVec3 m_velocity;
    zadVec3 m_previousForce;
    zadVec3 m_force;
    bool m_bFixed = false;
    float m_fPreviousZ = 0.0f; // the displacement's z when the tic began
    float m_fDrawZ = 0.0f;     // the z drawn this frame
};

class zadCorvathWater;

// The interpolant of a whole surface: one entry in the interpolant manager's list that moves
// every point that is not fixed in one tight loop (a point each would cost a list node, a
// virtual call and a share of a job per point).
class zadCorvathWaterInterpolant final : public zadInterpolantBase {
public:
    void Interpolate(float fraction) override;
    void StorePrevious() override;
    void Reset() override;

    zadCorvathWater* m_pWater = nullptr;
};

struct zadCorvathWaterSpring {
    zadCorvathWaterPoint* m_pA = nullptr;
    zadCorvathWaterPoint* m_pB = nullptr;
};

class zadCorvathWater : public zadCorvathObject {
    ZAD_DECLARE_CLASS(zadCorvathWater)
public:
    enum State { kStill = 0, kDraining = 1, kFilling = 2 };
    static constexpr uint16 kNoMod = 0xFFFF;
    // Grid points per axis: at least 2 (one cell), and at most 65536 in all (16-bit indices).
    static constexpr uint32 kMaxPoints = 65536;

    zadCorvathWater();
    ~zadCorvathWater() override;

    void Save(zadArchive& archive) override;
    // A save is outside input: sizes that give fewer than 2 points on an axis or more than
    // kMaxPoints in all, numbers that are not level numbers, or a short block refuse the load.
    void Load(zadArchive& archive) override;
    void Tick() override;
    void Remove() override;
    void Spawn() override;
    void InitTransientData() override;
    void UpdateBounds() override;

    void StartDraining() { m_state = kDraining; }
    void StartFilling() { m_state = kFilling; }
    // The crossing of the surface by the move start -> start + delta (hit written out); a
    // strength above 0 pushes the surface there.
    bool TraceSurface(const zadVec3& start, const zadVec3& delta, zadVec3& hit, float strength);
    // One spring step of the surface (Tick runs it while disturbed and seen).
    void Simulate();
    // Points along x and y that size gives: floor(size / 32) + 1.
    static uint32 PointsFor(float size);
    // Whether the sizes give a grid this object can have.
    static bool IsValidGrid(float sizeX, float sizeY);
    // The points (all at rest) and springs of the grid m_nXVerts x m_nYVerts; the surface's
    // interpolant is registered with the interpolant manager.
    void BuildSimulation();
    // All m_nXVerts * m_nYVerts render vertices from the heights drawn this frame (the points'
    // interpolated heights).
    void WriteVertices(zadCorvathWaterVertex* out) const;
    // Point (i, j).
    zadCorvathWaterPoint& Point(uint32 i, uint32 j) { return m_points[uint64(i) * m_nYVerts + j]; }
    // Point (i, j)'s position relative to the origin (world axes).
    zadVec3 GridPoint(uint32 i, uint32 j) const;
    // Adds this object's draw to subView's water list (game thread); false when nothing is drawn
    // (no mesh, or the object was just restored or is removed).
    bool CreateDrawCommand(zadCorvathLocalSubView& subView);

    float m_fLevel = 0.0f;
    int32 m_state = kStill;
    float m_size[2] = {0.0f, 0.0f};
    float m_uv0[2] = {0.0f, 0.0f};
    float m_uv1[2] = {0.0f, 0.0f};
    float m_uvScale[2] = {0.0f, 0.0f};
    uint32 m_nXVerts = 0;
    uint32 m_nYVerts = 0;
    uint8 m_colour[4] = {0, 0, 0, 255};
    float m_fMaxLevel = 0.0f;
    float m_fMinLevel = 0.0f;
    float m_fFillSpeed = 0.0f;
    float m_fDrainSpeed = 0.0f;
    float m_fSpareA = 0.0f;
    float m_fSpareB = 0.0f;
    uint16 m_fillDoneMod = kNoMod;
    uint16 m_drainDoneMod = kNoMod;
    float m_fDamage = 0.0f;
    zadStr m_sTextureName;
    bool m_bSettled = true;
    int32 m_iIndex = 0;
    zadFixedArray<zadCorvathWaterPoint> m_points;
    zadFixedArray<zadCorvathWaterSpring> m_springs;
    zadCorvathWaterInterpolant m_interpolant; // in the manager's list while the surface has points
    zadRefCountPtr<zadCorvathWaterMesh> m_pMesh;
    zadTextureRef m_pTexture; // held too by the draw commands that bind it
    bool m_bVerticesSent = false;                   // the mesh has been given vertices once

private:
    // A new mesh with the grid's indices (the old one let go on the draw side).
    void CreateMesh();
    void ReleaseMesh();

    // The links into the groups' water lists (zadCorvathObject::SetKindLinks).
    zadLinkList<zadCorvathObject> m_kindLinks[kMaxGroupLinks];
};

// The water objects of level seen in subView (group visible, bounds in the view) add their draws.
void Water_AddToSubView(zadCorvathLocalSubView& subView, zadCorvathLevel& level);

// The WAT water record: 72 bytes.
constexpr uint32 kWaterRecordSize = 72;
