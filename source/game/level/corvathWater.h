// zadCorvathWater: a level's water, a flat grid of surface points one per 32 units, centred on
// the object's origin in world x and y, lying at the height origin.z + level. The WAT file lists
// the water objects (zadCorvathLevel::LoadWAT) and gives every group a water type and colour.
//
// Each tic a filling or draining object moves its level toward maxLevel or minLevel and runs its
// done mod once there; a surface disturbed by TraceSurface (the ship's and the particles' moves
// through it) runs a spring step while a local player can see its group, until no spring is
// stretched. The level's TraceWater and IsPointInWater walk the water objects of a group.
//
// Vertices: WriteVertices fills the 44-byte render vertices from the points (a copy of the
// heights is what the draw side reads). Game thread only.
#pragma once

#include "framework/array.h"
#include "framework/kstring.h"
#include "game/corvathObject.h"

// The render vertex: 44 bytes.
struct zadCorvathWaterVertex {
    float m_position[3];
    float m_uv[2];
    float m_gradient[2];
    float m_normal[3];
    uint8 m_rgba[4];
};
static_assert(sizeof(zadCorvathWaterVertex) == 44, "the water vertex is 44 bytes");

struct zadCorvathWaterPoint {
    zadVec3 m_displacement;
    zadVec3 m_velocity;
    zadVec3 m_previousForce;
    zadVec3 m_force;
    bool m_bFixed = false;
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
    // All m_nXVerts * m_nYVerts render vertices from the current heights.
    void WriteVertices(zadCorvathWaterVertex* out) const;
    // Point (i, j).
    zadCorvathWaterPoint& Point(uint32 i, uint32 j) { return m_points[uint64(i) * m_nYVerts + j]; }
    // Point (i, j)'s position relative to the origin (world axes).
    zadVec3 GridPoint(uint32 i, uint32 j) const;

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

private:
    void BuildSimulation();
};

// The WAT water record: 72 bytes.
constexpr uint32 kWaterRecordSize = 72;
