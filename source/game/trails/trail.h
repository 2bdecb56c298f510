// Trails: ribbons and tubes drawn behind particles.
//
// A trail definition (zadTrailDef) is a text file named by a particle definition's trail_1 or
// trail_2 key; its profile ("edges") lists the lines that run along the trail. A trail
// (zadTrail) is a chain of edges (zadTrailEdge), each a snapshot of its owner particle's
// transform taken on one tic; the drawing (trailRender.cpp) gives every edge one vertex per
// profile line and joins consecutive edges with quads. Trails and edges are pooled game objects.
//
// The trail file grammar, preprocessed:
//     trail {
//         totalTime = 40 edgeTime = 10 timeToFadeOut = 5 texture = "textures/trails/ribbon.png"
//         startScale = 1 endScale = 3 segments = 1 repeats = 1 textureType = 0 loop = 0
//         whiteColor = { 1 0.9 0.5 } blackColor = { 0 0 0 }
//         edges [2] = { { point1 = { -1 0 0 } point2 = { -2 0 0 } color1 = { 1 1 1 1 } color2 = { 1 1 1 0 } }
//                       { point1 = { 1 0 0 } point2 = { 2 0 0 } color1 = { 1 1 1 1 } color2 = { 1 1 1 0 } } }
//     }
// Files come from mods: a syntax error is one warning naming the file and line and the
// definition keeps what was read before it; an edges count above 64 is cut to 64 and a negative
// one refused, each with a warning.
//
// Game thread only.
#pragma once

#include "framework/array.h"
#include "framework/hashTable.h"
#include "framework/kstring.h"
#include "framework/linkList.h"
#include "framework/stack.h"
#include "core/interpolants.h"
#include "core/stats.h"
#include "game/trails/trailManager.h"
#include "game/gameObject.h"
#include "math/matrix.h"
#include "renderer/texture.h"

class zadLexer;
class zadParticle;
class zadTrail;
struct zadRenderView;
struct zadCvar;

extern zadCvar cl_traildetail;

// Profile lines a definition may hold.
constexpr int32 kTrailMaxProfileLines = 64;

// One profile line: where it lies in the cross-section and its colour (0-255), at an edge's birth
// and at its death.
struct zadTrailDefEdge {
    zadVec3 point1;
    zadVec4 color1;
    zadVec3 point2;
    zadVec4 color2;
};

struct zadTrailDef {
    float totalTime = 0.0f;
    float timeToFadeOut = 0.0f;
    float edgeTime = 0.0f;
    zadTextureRef texture;
    bool loop = false;
    bool culling = false;
    bool lightning = false;
    float hueRandom = 0.0f;
    float saturationRandom = 0.0f;
    float brightnessRandom = 0.0f;
    zadVec3 whiteColor;
    zadVec3 blackColor;
    uint8 segments = 0;
    uint8 repeats = 1;
    uint8 playback = 0;
    float startScale = 0.0f;
    float endScale = 0.0f;
    zadArray<zadTrailDefEdge> edges{64};
    uint8 textureType = 0;
    zadStr name;
    bool loaded = false;
};

// Reads the trail blocks of lexer's text into def (the file grammar above). Errors come back as a
// false answer with the message in error; def keeps what was read before the error.
bool TrailDef_Read(zadTrailDef& def, zadLexer* lexer, zadStr& error);

// zadTrail flags.
enum : uint8 {
    TRAIL_CAMERA_FACING = 0x1,
    TRAIL_SPAWN_FED = 0x2,
    TRAIL_OWNER_GONE = 0x4,
    TRAIL_REWINDING = 0x8,
};

class zadTrailEdge : public zadGameObject {
    ZAD_DECLARE_CLASS(zadTrailEdge)
public:
    zadTrailEdge();
    ~zadTrailEdge() override;

    void Save(zadArchive& archive) override;
    void Load(zadArchive& archive) override;
    void Tick() override {}
    void OnRemove() override;
    void Remove() override;
    bool CanDelete() override;
    void Spawn() override;

    // A spawn-fed trail's edge follows the particle it holds.
    void FollowParticle(zadTrail& trail);
    zadTrail* GetTrail() const { return m_trail.Get(); }
    // The age smoothed for the frame being drawn.
    float GetDrawAge() const { return m_ageInterp.m_pRefValue != nullptr ? m_ageInterp.GetCurrent() : m_age; }

    static zadTrailEdge* AllocFromPool();
    static void ReturnToPool(zadTrailEdge* edge);

    zadLinkList<zadTrailEdge> m_trailLink;
    float m_age = 0.0f;
    int32 m_reserved = -1;
    zadMatrix m_transform;
    float m_texCoord = 0.0f;
    float m_length = 0.0f;
    zadInterpolant<float> m_ageInterp;
    zadGameObjectRefT<zadTrail> m_trail;

private:
    bool m_bInterpolating = false;
};

class zadTrail : public zadGameObject {
    ZAD_DECLARE_CLASS(zadTrail)
public:
    zadTrail();
    ~zadTrail() override;

    void Save(zadArchive& archive) override;
    void Load(zadArchive& archive) override;
    void Tick() override {}
    void OnRemove() override;
    void Remove() override;
    bool CanDelete() override;

    // One tic: ageing of the trail, the fade, its end, and the tic's edge.
    void Update();
    zadTrailEdge* AddEdge(const zadMatrix& transform);
    // The owner's transform: its direction, scaled by its size, at its position (the drawing
    // position with drawPosition), jittered for lightning trails, rows scaled by 0.002.
    zadMatrix& GetOwnerMatrix(zadMatrix& out, zadParticle* owner, bool drawPosition);
    zadMatrix& GetOwnerMatrix(zadMatrix& out, bool drawPosition);
    void FollowSpawnedParticles();
    // Drawing: the camera-facing basis of every edge (trailRender.cpp).
    void FaceCamera(const zadRenderView& view);
    zadParticle* GetOwnerParticle() const;
    zadTrailEdge* GetNewestEdge() const;
    int32 CountEdges() const;
    // Moves the trail and its edges by delta (the owner carried by its own owner).
    void Translate(const zadVec3& delta);

    static zadTrail* AllocFromPool();
    static void ReturnToPool(zadTrail* trail);

    zadLinkList<zadTrail> m_particleLink;
    zadLinkList<zadTrail> m_managerLink;
    zadLinkList<zadTrailEdge> m_edges;
    float m_remainingTime = 0.0f;
    float m_edgeTimer = 0.0f;
    zadTrailDef* m_pDef = nullptr;
    uint8 m_flags = 0;
    float m_totalLength = 0.0f;
    float m_texCoordAccum = 0.0f;
    float m_ticksSinceEdge = 0.0f;
    zadGameObjectRefT<zadParticle> m_owner;
};

// The game's trail manager: the definition cache, the live trails and the pools.
class zadTrailManagerLocal final : public zadTrailManager {
public:
    constexpr zadTrailManagerLocal() = default;

    void UpdateTrails() override;
    void Save(zadArchive& archive) override;
    bool Load(zadArchive& archive) override;
    void ClearDefinitionCache() override;
    zadTrail* SpawnTrail(const zadStr& name, zadParticle* particle) override;
    void RestoreTrailLinksToParticle(zadParticle* particle) override;
    void RecordTrailLinks(zadParticle* particle, zadArchive& ids) override;

    // The cached definition of that name, read on first use; never null.
    zadTrailDef* LoadTrailDef(const zadStr& name);
    // The head of the live-trail list.
    zadLinkList<zadTrail>& GetLiveTrails();
    // A trail read from a save game records its edges' ids.
    void RecordEdgeLinks(zadTrail* trail, zadArchive& ids);
    // Empties the pending-link tables.
    void ClearPendingLinks() override;
};

zadTrailManagerLocal& TrailManagerLocal();

// Pool statistics.
zadStatSimpleCounter& GetStatTrailPoolSize();
zadStatSimpleCounter& GetStatFreeTrailsInPool();
zadStatSimpleCounter& GetStatTrailEdgePoolSize();
zadStatSimpleCounter& GetStatFreeTrailEdgesInPool();

// ---- drawing (trailRender.cpp) ----

class zadCorvathLocalSubView;

// The "TrailParams" block of "progs/trail" (32 bytes, slot 1).
struct cUniformBufferTrailParams {
    float uDiffuseColor[4];
    float uEnvironmentColor[4];

    static void GetMembers(zadArray<zadRHIUniformMember>& members);
};

// The trails of the sub-view's gathered particles, recorded into its command list: one command
// for all of them, holding their vertices and triangles in frame data.
void DrawTrails(zadCorvathLocalSubView& subView);
