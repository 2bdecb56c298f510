// Trail definitions, the trail manager, the pools and the trail and edge objects.
#include "game/trails/trail.h"

#include "core/archive.h"
#include "core/cvar.h"
#include "framework/exception.h"
#include "core/lexer.h"
#include "core/parser.h"
#include "game/gameObjectHelper.h"
#include "game/gameState/playLoop.h"
#include "game/refCountLookup.h"
#include "game/particles/particle.h"
#include "math/scalarMath.h"
#include "platform/platformApp.h"

#include <cstring>

// Lays ribbons of edges behind particles, ages them, recycles them and puts them back together
// after a load. LoadTrailDef reads a named text definition into a shared cache; SpawnTrail takes a
// trail from its pool, ties it to a particle and adds an edge; UpdateTrails then runs the live
// trails and counts down their edges. CanDelete hands finished objects back to the pools.
// TrailState holds the cache, live list, pools and link tables. In a load, object ids are recorded
// first; the manager's Load and RestoreTrailLinksToParticle later turn them into list links, and
// ClearPendingLinks empties the tables.
ZAD_IMPLEMENT_CLASS(zadTrail, zadGameObject)
ZAD_IMPLEMENT_CLASS(zadTrailEdge, zadGameObject)

ZAD_CVAR_DEFINE_RANGE(cl_traildetail, "cl_traildetail", "10", "Trail detail level", CVF_FLOAT | CVF_ARCHIVE, 0.0f,
                      10.0f);

namespace {

// ---- state ----

// Links a saved particle or trail recorded, waiting for the end of the load.
struct zadTrailLinks {
    // Not owned. It is compared with the restored particle in RestoreTrailLinksToParticle, because
    // an id alone does not prove that both sides mean the same object.
    zadGameObject* owner = nullptr;
    zadArray<uint32> ids{16};
};

// The state shared by the manager, the pools and the load code. The definition cache owns its
// zadTrailDef objects; trails refer to them through the plain pointer m_pDef.
struct zadTrailState {
    zadLinkList<zadTrail> live;
    zadHashTable<zadStr, zadTrailDef*> defs;
    zadStack<zadTrail*> trailPool{128};
    zadStack<zadTrailEdge*> edgePool{128};
    // Keyed by the object id of the particle or trail whose list was saved, with the ids of its
    // trails or edges as the value.
    zadHashTable<uint32, zadTrailLinks> particleLinks;
    zadHashTable<uint32, zadTrailLinks> edgeLinks;

    ~zadTrailState()
    {
        for (auto& node : defs) {
            delete node.value;
        }
        // The list head leaves the ring as well, so trails still linked at exit do not point into
        // a destroyed head.
        live.Remove();
    }
};

// A function static is built on first use, so code that runs during static construction, in this
// file or another, can reach the state without depending on construction order.
zadTrailState& TrailState()
{
    static zadTrailState state;
    return state;
}

// Every counter exists from the start.
struct zadTrailStatsAtStart {
    zadTrailStatsAtStart()
    {
        // Each getter builds its counter as a function static inside its first call, so the call
        // is enough and the returned reference can be dropped.
        GetStatTrailPoolSize();
        GetStatFreeTrailsInPool();
        GetStatTrailEdgePoolSize();
        GetStatFreeTrailEdgesInPool();
    }
} sTrailStatsAtStart;

// Must follow each push or pop on the trail pool, since the counters hold copies of the two
// lengths and do not watch the stack.
void TrailUpdateTrailStats()
{
    const zadTrailState& state = TrailState();
    GetStatTrailPoolSize().Set(int32(state.trailPool.Length()));
    GetStatFreeTrailsInPool().Set(int32(state.trailPool.CurrentLength()));
}

void TrailUpdateEdgeStats()
{
    const zadTrailState& state = TrailState();
    GetStatTrailEdgePoolSize().Set(int32(state.edgePool.Length()));
    GetStatFreeTrailEdgesInPool().Set(int32(state.edgePool.CurrentLength()));
}

// Puts a reused object back among the game's objects. AllocFromPool calls it only for objects
// taken from a pool, not for ones it has just created. Without an object list it does nothing.
void TrailLinkIntoObjectList(zadGameObject* object)
{
    if (zadLinkList<zadGameObject>* head = zadGame::cObjectHelper->GetObjectList()) {
        object->m_link.Add(*head);
    }
}

// Turns a saved id into an object. Null means either that there is no id table or that the id is
// not in it; callers skip such ids.
zadGameObject* TrailFindSavedObject(uint32 id)
{
    zadGameObjectIdTable* table = zadGame::cObjectHelper->GetObjectIdTable();
    if (table == nullptr) {
        return nullptr;
    }
    auto* node = table->Find(id);
    return node != nullptr ? node->value : nullptr;
}

// ---- the definition file ----

void TrailDefExpect(zadLexer& lexer, int32 type, const char* text)
{
    // The token is consumed even when it matches, so callers go straight on to the next one. The
    // end of the text counts as a mismatch. There is no result to test: TrailDef_Read makes the
    // parser throw, and the exception from Error ends the read.
    if (!lexer.ReadToken() || lexer.GetTokenType() != type) {
        int32 line = 0, column = 0;
        int64 position = 0;
        lexer.GetPosition(line, column, position);
        lexer.GetParser()->Error("Expected %s, but found: %s (%i : %i)", text, lexer.GetToken(), line, column);
    }
}

void TrailDefEquals(zadLexer& lexer)
{
    if (!lexer.ReadToken() || lexer.GetTokenType() != zadLexer::kTokenEquals) {
        lexer.GetParser()->Error("Invalid token: %s", lexer.GetToken());
    }
}

// Files give colours as fractions and the definition keeps them on a 0 to 255 scale: 0.5 becomes
// 127.5. Nothing is clamped, so 2 becomes 510.
zadVec3 TrailDefColour(zadLexer& lexer)
{
    return lexer.GetBracedVec3() * 255.0f;
}

zadVec4 TrailDefColour4(zadLexer& lexer)
{
    const zadVec4 c = lexer.GetBracedVec4();
    return zadVec4(c.x * 255.0f, c.y * 255.0f, c.z * 255.0f, c.w * 255.0f);
}

// Reads "[count] = { {...} {...} }" after the "edges" key. The count in the brackets sets the
// length of the profile before any edge block is read.
void TrailDefReadEdges(zadTrailDef& def, zadLexer& lexer)
{
    TrailDefExpect(lexer, zadLexer::kTokenLeftBracket, "[");
    int32 count = lexer.GetNumber();
    TrailDefExpect(lexer, zadLexer::kTokenRightBracket, "]");
    TrailDefEquals(lexer);
    TrailDefExpect(lexer, zadLexer::kTokenLeftBrace, "{");
    if (count < 0) {
        zadPlatform::cApp->Warning("%s: edges [%d] is negative; the profile is left as it was\n", def.name.c_str(),
                                   count);
    } else if (count > kTrailMaxProfileLines) {
        zadPlatform::cApp->Warning("%s: edges [%d] is more than %d; only %d are read\n", def.name.c_str(), count,
                                   kTrailMaxProfileLines, kTrailMaxProfileLines);
        count = kTrailMaxProfileLines;
    }
    if (count > 0) {
        // Existing edges are kept and only the difference is cut or added: going from 4 to 2 drops
        // the last two, from 1 to 3 pushes two default edges. A key missing from an edge's block
        // therefore leaves that edge's earlier value in place.
        if (def.edges.Length() > uint32(count)) {
            def.edges.Resize(uint32(count));
        }
        while (def.edges.Length() < uint32(count)) {
            def.edges.Push(zadTrailDefEdge());
        }
    }
    for (uint32 i = 0; i < def.edges.Length(); ++i) {
        zadTrailDefEdge& edge = def.edges[i];
        TrailDefExpect(lexer, zadLexer::kTokenLeftBrace, "{");
        // Unknown words are stepped over one token at a time. If the text ends inside an edge, the
        // loop ends too and the next TrailDefExpect reports the missing brace.
        while (lexer.ReadToken()) {
            if (lexer.GetTokenType() == zadLexer::kTokenRightBrace) {
                break;
            }
            if (lexer.Matches("point1")) {
                TrailDefEquals(lexer);
                edge.point1 = lexer.GetBracedVec3();
            } else if (lexer.Matches("point2")) {
                TrailDefEquals(lexer);
                edge.point2 = lexer.GetBracedVec3();
            } else if (lexer.Matches("color1")) {
                TrailDefEquals(lexer);
                edge.color1 = TrailDefColour4(lexer);
            } else if (lexer.Matches("color2")) {
                TrailDefEquals(lexer);
                edge.color2 = TrailDefColour4(lexer);
            }
        }
    }
    TrailDefExpect(lexer, zadLexer::kTokenRightBrace, "}");
}

// Reads the keys of one "trail" block into def. Keys that are absent leave their fields alone, so
// the defaults of zadTrailDef, or values from an earlier block, remain.
void TrailDefReadBlock(zadTrailDef& def, zadLexer& lexer)
{
    TrailDefExpect(lexer, zadLexer::kTokenLeftBrace, "{");
    while (lexer.ReadToken()) {
        // The first right brace seen by this loop ends the block. A key whose value is in braces
        // must therefore consume the whole value in its own branch.
        if (lexer.GetTokenType() == zadLexer::kTokenRightBrace) {
            return;
        }
        // Skips numbers, signs and other leftovers, which is also how the simple value of an
        // unknown key is passed over.
        if (lexer.GetTokenType() != zadLexer::kTokenIdentifier) {
            continue;
        }
        const char* key = lexer.GetToken();
        if (std::strcmp(key, "totalTime") == 0) {
            TrailDefEquals(lexer);
            def.totalTime = lexer.GetFloat();
        } else if (std::strcmp(key, "timeToFadeOut") == 0) {
            TrailDefEquals(lexer);
            def.timeToFadeOut = float(lexer.GetNumber());
        } else if (std::strcmp(key, "edgeTime") == 0) {
            TrailDefEquals(lexer);
            def.edgeTime = float(lexer.GetNumber());
        } else if (std::strcmp(key, "hueRandom") == 0) {
            TrailDefEquals(lexer);
            def.hueRandom = float(lexer.GetNumber());
        } else if (std::strcmp(key, "saturationRandom") == 0) {
            TrailDefEquals(lexer);
            def.saturationRandom = float(lexer.GetNumber());
        } else if (std::strcmp(key, "brightnessRandom") == 0) {
            TrailDefEquals(lexer);
            def.brightnessRandom = float(lexer.GetNumber());
        } else if (std::strcmp(key, "startScale") == 0) {
            TrailDefEquals(lexer);
            def.startScale = float(lexer.GetNumber());
        } else if (std::strcmp(key, "endScale") == 0) {
            TrailDefEquals(lexer);
            def.endScale = float(lexer.GetNumber());
        } else if (std::strcmp(key, "loop") == 0) {
            TrailDefEquals(lexer);
            def.loop = lexer.GetNumber() != 0;
        } else if (std::strcmp(key, "culling") == 0) {
            TrailDefEquals(lexer);
            def.culling = lexer.GetNumber() != 0;
        } else if (std::strcmp(key, "lightning") == 0) {
            TrailDefEquals(lexer);
            def.lightning = lexer.GetNumber() != 0;
        } else if (std::strcmp(key, "textureType") == 0) {
            TrailDefEquals(lexer);
            // The cast keeps the low eight bits, here and for segments, repeats and playback: 257
            // is stored as 1.
            def.textureType = uint8(lexer.GetNumber());
        } else if (std::strcmp(key, "segments") == 0) {
            TrailDefEquals(lexer);
            def.segments = uint8(lexer.GetNumber());
        } else if (std::strcmp(key, "repeats") == 0) {
            TrailDefEquals(lexer);
            def.repeats = uint8(lexer.GetNumber());
        } else if (std::strcmp(key, "playback") == 0) {
            TrailDefEquals(lexer);
            def.playback = uint8(lexer.GetNumber());
        } else if (std::strcmp(key, "whiteColor") == 0) {
            TrailDefEquals(lexer);
            def.whiteColor = TrailDefColour(lexer);
        } else if (std::strcmp(key, "blackColor") == 0) {
            TrailDefEquals(lexer);
            def.blackColor = TrailDefColour(lexer);
        } else if (std::strcmp(key, "texture") == 0) {
            TrailDefEquals(lexer);
            lexer.GetString();
            const zadStr name(lexer.GetStringValue());
            // The name has already been consumed at this point, so a run without a texture manager
            // still parses the rest of the file and just leaves the texture unset.
            if (zadRender::cTextureManager != nullptr) {
                def.texture.Assign(zadRender::cTextureManager->LoadTexture(name, RTW_REPEAT, RTF_LINEAR));
            }
        } else if (std::strcmp(key, "edges") == 0) {
            TrailDefReadEdges(def, lexer);
        }
    }
}

} // namespace

// Reads every "trail" block in the text into the same def, so a later block overrides the keys it
// repeats. On failure, error holds the message, loaded is not set, and the keys read before the
// error keep their new values. A text without any "trail" block counts as read.
bool TrailDef_Read(zadTrailDef& def, zadLexer* lexer, zadStr& error)
{
    zadParser* parser = lexer->GetParser();
    parser->SetThrowErrors(true);
    bool ok = true;
    try {
        while (lexer->ReadToken()) {
            if (lexer->GetTokenType() == zadLexer::kTokenIdentifier && std::strcmp(lexer->GetToken(), "trail") == 0) {
                TrailDefReadBlock(def, *lexer);
            }
        }
    } catch (const zadException& e) {
        error = e.GetMessage();
        ok = false;
    }
    // Placed after the catch so that both the normal path and the error path turn throwing off
    // again before the parser is used elsewhere.
    parser->SetThrowErrors(false);
    if (ok) {
        def.loaded = true;
    }
    return ok;
}

// ---- statistics ----

zadStatSimpleCounter& GetStatTrailPoolSize()
{
    static zadStatSimpleCounter stat("Trail Pool Size", &PlayLoop_GetStatGroup());
    return stat;
}
zadStatSimpleCounter& GetStatFreeTrailsInPool()
{
    static zadStatSimpleCounter stat("Free Trails In Pool", &PlayLoop_GetStatGroup());
    return stat;
}
zadStatSimpleCounter& GetStatTrailEdgePoolSize()
{
    static zadStatSimpleCounter stat("Trail Edge Pool Size", &PlayLoop_GetStatGroup());
    return stat;
}
zadStatSimpleCounter& GetStatFreeTrailEdgesInPool()
{
    static zadStatSimpleCounter stat("Free Trail Edges In Pool", &PlayLoop_GetStatGroup());
    return stat;
}

// ---- edges ----

zadTrailEdge::zadTrailEdge()
{
    // List nodes find their object through Owner(), which the loops over m_edges call without a
    // null test, so it has to be set before the edge joins any list.
    m_trailLink.SetOwner(this);
    m_reserved = -1;
}

zadTrailEdge::~zadTrailEdge()
{
    // The age interpolant sits in the interpolant manager's list; a node left there would point
    // into freed memory. CanDelete clears the flag once it has taken the node out.
    if (m_bInterpolating) {
        m_ageInterp.m_node.Remove();
    }
    m_trailLink.Remove();
}

// Takes the most recently returned edge, or creates one when the pool is empty. A reused edge
// still carries the fields of its last use, including m_bRemoved, so the caller must fill it and
// call Spawn, as AddEdge does.
zadTrailEdge* zadTrailEdge::AllocFromPool()
{
    zadTrailState& state = TrailState();
    zadTrailEdge* edge = nullptr;
    if (state.edgePool.CurrentLength() > 0) {
        edge = state.edgePool[state.edgePool.CurrentLength() - 1];
        state.edgePool.Pop();
        TrailLinkIntoObjectList(edge);
    } else {
        edge = zadObject::Cast<zadTrailEdge>(zadTrailEdge::StaticClass().Create());
        if (edge == nullptr) {
            zadPlatform::cApp->Error("zadObject::ConstructObject: could not construct object (\"%s\")\n",
                                     "zadTrailEdge");
        }
    }
    TrailUpdateEdgeStats();
    return edge;
}

void zadTrailEdge::ReturnToPool(zadTrailEdge* edge)
{
    TrailState().edgePool.Push(edge);
    TrailUpdateEdgeStats();
}

// Starts the age interpolation and clears the removed mark. m_age has to be set beforehand,
// because Reset is called on an interpolant that refers to it.
void zadTrailEdge::Spawn()
{
    m_ageInterp.m_pRefValue = &m_age;
    m_ageInterp.Reset();
    m_ageInterp.m_node.Add(InterpolantManagerLocal().m_interpolants);
    m_bInterpolating = true;
    m_bRemoved = false;
}

// Takes the edge out of its trail's length and marks it as removed. It stays linked in m_edges
// until OnRemove or zadTrail::Remove unlinks it, so loops over the list can go on safely past it.
void zadTrailEdge::Remove()
{
    if (zadTrail* trail = m_trail.Get()) {
        // Has to come before the release below, after which the edge no longer leads to its trail.
        trail->m_totalLength -= m_length;
    }
    m_trail.Release();
    m_bRemoved = true;
}

void zadTrailEdge::OnRemove()
{
    m_trailLink.Remove();
    zadGameObject::OnRemove();
}

// Returns the edge to the pool instead of letting it be deleted; false tells the caller to leave
// the memory alone. The interpolant is unlinked first, so idle edges are not interpolated.
bool zadTrailEdge::CanDelete()
{
    if (m_bInterpolating) {
        m_ageInterp.m_node.Remove();
        m_bInterpolating = false;
    }
    ReturnToPool(this);
    return false;
}

// Moves the edge to its held particle. Once the particle is gone, or the edge is removed, the hold
// is dropped and the edge stays at its last place and begins to age.
void zadTrailEdge::FollowParticle(zadTrail& trail)
{
    zadParticle* particle = zadObject::Cast<zadParticle>(static_cast<zadObject*>(GetHeldObject()));
    if (m_bRemoved || particle == nullptr || particle->IsRemoved()) {
        SetHeldObject(nullptr);
        return;
    }
    zadMatrix m;
    trail.GetOwnerMatrix(m, particle, false);
    m_origin = zadVec3(m.m[3][0], m.m[3][1], m.m[3][2]);
    // Same split as in AddEdge: a camera-facing trail needs just a position and a scale, the
    // others the full matrix.
    if ((trail.m_flags & TRAIL_CAMERA_FACING) != 0) {
        m_scale = m.GetScale();
    } else {
        m_transform = m;
    }
    // Refilled on each call, so an edge does not run out while its particle lives.
    m_age = trail.m_pDef != nullptr ? trail.m_pDef->edgeTime : 0.0f;
}

void zadTrailEdge::Save(zadArchive& archive)
{
    zadGameObject::Save(archive);
    archive << m_age << m_reserved << m_transform << m_texCoord << m_length;
}

// Reads the fields in the order Save writes them; the two must change together. The link to the
// trail is not stored here: the manager's Load sets it from the recorded ids.
void zadTrailEdge::Load(zadArchive& archive)
{
    zadGameObject::Load(archive);
    archive.ReadFinite(m_age, "zadTrailEdge::Load: the age");
    archive >> m_reserved;
    archive.ReadFinite(m_transform, "zadTrailEdge::Load: the transform")
        .ReadFinite(m_texCoord, "zadTrailEdge::Load: the texture coordinate")
        .ReadFinite(m_length, "zadTrailEdge::Load: the length");
    // The object may already be in the interpolant list, so its node is taken out before it is
    // added again.
    if (m_bInterpolating) {
        m_ageInterp.m_node.Remove();
    }
    m_ageInterp.m_pRefValue = &m_age;
    m_ageInterp.Reset();
    m_ageInterp.m_node.Add(InterpolantManagerLocal().m_interpolants);
    m_bInterpolating = true;
}

// ---- trails ----

zadTrail::zadTrail()
{
    m_particleLink.SetOwner(this);
    m_managerLink.SetOwner(this);
}

zadTrail::~zadTrail()
{
    m_particleLink.Remove();
    m_managerLink.Remove();
    // Only unlinks the edges, it does not delete them. Edge objects have their own lifetime and
    // may outlive the trail.
    while (!m_edges.IsEmpty()) {
        m_edges.Next()->Remove();
    }
}

// Works like the edge version. The fields of a reused trail are stale, and SpawnTrail sets them
// before the trail goes live.
zadTrail* zadTrail::AllocFromPool()
{
    zadTrailState& state = TrailState();
    zadTrail* trail = nullptr;
    if (state.trailPool.CurrentLength() > 0) {
        trail = state.trailPool[state.trailPool.CurrentLength() - 1];
        state.trailPool.Pop();
        TrailLinkIntoObjectList(trail);
    } else {
        trail = zadObject::Cast<zadTrail>(zadTrail::StaticClass().Create());
        if (trail == nullptr) {
            zadPlatform::cApp->Error("zadObject::ConstructObject: could not construct object (\"%s\")\n", "zadTrail");
        }
    }
    TrailUpdateTrailStats();
    return trail;
}

void zadTrail::ReturnToPool(zadTrail* trail)
{
    TrailState().trailPool.Push(trail);
    TrailUpdateTrailStats();
}

zadParticle* zadTrail::GetOwnerParticle() const
{
    return m_owner.Get();
}

// New edges are added at the tail, so m_edges runs from oldest to newest and the node before the
// head is the newest.
zadTrailEdge* zadTrail::GetNewestEdge() const
{
    return m_edges.IsEmpty() ? nullptr : m_edges.Prev()->Owner();
}

int32 zadTrail::CountEdges() const
{
    int32 n = 0;
    for (const zadLinkList<zadTrailEdge>* link = m_edges.Next(); link != &m_edges; link = link->Next()) {
        ++n;
    }
    return n;
}

// Shifts the whole trail. Since all points move by the same delta, the edge lengths, total length
// and texture coordinates stay valid.
void zadTrail::Translate(const zadVec3& delta)
{
    m_origin += delta;
    for (zadLinkList<zadTrailEdge>* link = m_edges.Next(); link != &m_edges; link = link->Next()) {
        zadTrailEdge* edge = link->Owner();
        edge->m_origin += delta;
        // The position is held twice, in m_origin and in the matrix's fourth row, and both must
        // move together.
        edge->m_transform.m[3][0] += delta.x;
        edge->m_transform.m[3][1] += delta.y;
        edge->m_transform.m[3][2] += delta.z;
    }
}

zadMatrix& zadTrail::GetOwnerMatrix(zadMatrix& out, bool drawPosition)
{
    ZAD_ASSERT(m_owner.Get());
    return GetOwnerMatrix(out, m_owner.Get(), drawPosition);
}

// Builds the matrix for an edge at the owner: three scaled direction axes and the position in row
// 3. A null owner gives the identity matrix. With a lightning definition the position is random,
// so two calls give two different places.
zadMatrix& zadTrail::GetOwnerMatrix(zadMatrix& out, zadParticle* owner, bool drawPosition)
{
    out.SetIdentity();
    if (owner == nullptr) {
        return out;
    }
    // 1-2. The direction, sized by the owner.
    out.FromDirection(owner->m_direction);
    // For an owner scale of (2, 3, 5), k is 0.5, so row 0 is multiplied by 1, row 1 by 5 and row 2
    // by 1.5. After the final factor of 0.002 these are 0.002, 0.01 and 0.003.
    const float k = 0.1f * owner->m_scale.z;
    for (int32 c = 0; c < 3; ++c) {
        out.m[0][c] *= k * owner->m_scale.x;
        out.m[1][c] *= 10.0f * k;
        out.m[2][c] *= k * owner->m_scale.y;
    }
    // 3. The position.
    zadVec3 p = owner->m_origin;
    // The interpolated position is for drawing only; game updates pass false and get the real
    // origin. An interpolant that is not bound to a value is not read.
    if (drawPosition && owner->m_originInterp.m_pRefValue != nullptr) {
        p = owner->m_originInterp.GetCurrent();
    }
    // 4. The lightning jitter across the line from the trail's start.
    if (m_pDef != nullptr && m_pDef->lightning) {
        zadVec3 dir = p - m_origin;
        // On the first edge the owner may still be at the trail's start. The distance is then zero
        // and cannot be normalised, so a fixed direction stands in.
        if (dir.UnitSq() > 0.0f) {
            dir *= zadMath::InvSqrt(dir.UnitSq());
        } else {
            dir = zadVec3(0.0f, 1.0f, 0.0f);
        }
        zadMatrix basis;
        basis.FromDirection(dir);
        // Two independent offsets of up to 16 units along rows 0 and 2 of the basis, so the point
        // can land up to about 22.6 units off the line.
        const float a = zadMath::RandRange(-16.0f, 16.0f);
        const float b = zadMath::RandRange(-16.0f, 16.0f);
        p.x += a * basis.m[0][0] + b * basis.m[2][0];
        p.y += a * basis.m[0][1] + b * basis.m[2][1];
        p.z += a * basis.m[0][2] + b * basis.m[2][2];
    }
    out.m[3][0] = p.x;
    out.m[3][1] = p.y;
    out.m[3][2] = p.z;
    // 5.
    for (int32 r = 0; r < 3; ++r) {
        for (int32 c = 0; c < 3; ++c) {
            // Only the three axes are reduced. Row 3 is left out because it holds the position.
            out.m[r][c] *= 0.002f;
        }
    }
    return out;
}

// Appends an edge at the transform, then updates lengths and texture coordinates. It returns null,
// with the trail unchanged, when no edge could be had. The age starts at the definition's
// edgeTime, or 0 without a definition.
zadTrailEdge* zadTrail::AddEdge(const zadMatrix& transform)
{
    zadTrailEdge* edge = zadTrailEdge::AllocFromPool();
    if (edge == nullptr) {
        return nullptr;
    }
    // Restarts the count that SpawnTrail and Update compare with 8 to tell whether a fed trail is
    // still being fed.
    m_ticksSinceEdge = 0.0f;
    edge->m_age = m_pDef != nullptr ? m_pDef->edgeTime : 0.0f;
    edge->m_origin = zadVec3(transform.m[3][0], transform.m[3][1], transform.m[3][2]);
    if ((m_flags & TRAIL_CAMERA_FACING) != 0) {
        edge->m_scale = transform.GetScale();
    } else {
        edge->m_transform = transform;
    }
    edge->m_texCoord = 0.0f;
    edge->m_length = 0.0f;
    // Read before the new edge is linked; afterwards GetNewestEdge would return the new edge
    // itself.
    zadTrailEdge* previous = GetNewestEdge();
    edge->m_trailLink.Add(m_edges);
    edge->m_trail = this;
    edge->Spawn();
    if (previous != nullptr) {
        // An edge's length is the distance to the next newer edge, so the newest has length 0.
        // Edges at x = 0, 30 and 40 have lengths 30, 10 and 0, with a total of 40.
        const float d = zadMath::Sqrt(edge->m_origin.DistanceSq(previous->m_origin));
        previous->m_length = d;
        m_totalLength += d;
    }
    const uint8 type = m_pDef != nullptr ? m_pDef->textureType : 0;
    if (type == 0 || type == 2) {
        // Stretches the texture once over the whole trail, so every coordinate is worked out again
        // for each new edge: lengths 30, 10 and 0 give 0, 0.75 and 1. With all edges in one spot
        // the total is 0 and the division is skipped.
        if (m_totalLength > 0.0f) {
            float sum = 0.0f;
            for (zadLinkList<zadTrailEdge>* link = m_edges.Next(); link != &m_edges; link = link->Next()) {
                link->Owner()->m_texCoord = sum / m_totalLength;
                sum += link->Owner()->m_length;
            }
        }
    } else {
        if (previous != nullptr) {
            // Here the texture repeats every 200 units and older coordinates stay fixed: after
            // lengths 30 and 10 the new edges get 0.15 and 0.2.
            m_texCoordAccum += previous->m_length / 200.0f;
        }
        edge->m_texCoord = m_texCoordAccum;
    }
    edge->m_ageInterp.Reset();
    return edge;
}

// Advances the trail by one tic: counts down its time, removes it when nothing is left to show,
// and otherwise may lay an edge at the owner. Edge ages are counted down by UpdateTrails, not
// here. The trail may be removed on return.
void zadTrail::Update()
{
    // 1.
    if (m_bRemoved || (m_flags & TRAIL_REWINDING) != 0) {
        return;
    }
    const zadTrailDef* def = m_pDef;
    // 2.
    if ((m_flags & TRAIL_SPAWN_FED) != 0) {
        m_ticksSinceEdge += 1.0f;
        // More than 8 tics without a new edge means the stream has stopped, and SpawnTrail no
        // longer joins this trail. The time left is raised to the fade time if it is lower, never
        // cut.
        if (m_ticksSinceEdge > 8.0f && def != nullptr && def->timeToFadeOut > m_remainingTime) {
            m_remainingTime = def->timeToFadeOut;
        }
    }
    // 3.
    m_remainingTime -= 1.0f;
    // 4.
    bool alive = false;
    for (zadLinkList<zadTrailEdge>* link = m_edges.Next(); link != &m_edges; link = link->Next()) {
        zadTrailEdge* edge = link->Owner();
        // When the trail's time is up, edges with age left jump to -3, the end of their fade.
        // Edges already at 0 or below finish their fade at the normal pace.
        if (m_remainingTime <= 0.0f && edge->m_age > 0.0f) {
            edge->m_age = -3.0f;
        }
        alive = alive || edge->m_age > -3.0f;
    }
    // 5.
    zadParticle* owner = m_owner.Get();
    // A trail without visible edges survives while it has time left and a living owner, since new
    // edges can still come.
    if (!alive && (m_remainingTime <= 0.0f || owner == nullptr || owner->IsRemoved())) {
        Remove();
        return;
    }
    // 6.
    if ((m_flags & (TRAIL_SPAWN_FED | TRAIL_OWNER_GONE)) != 0 || m_remainingTime <= 0.0f || owner == nullptr) {
        // Fed trails get their edges from SpawnTrail, so only trails that follow one owner go on
        // to lay edges here.
        return;
    }
    // 7.
    m_edgeTimer += 1.0f;
    if (m_edgeTimer >= 1.0f) {
        m_edgeTimer = 0.0f;
        zadMatrix m;
        GetOwnerMatrix(m, owner, false);
        AddEdge(m);
        // The edge just added marks the owner's last place. The flag then stops further edges
        // while the existing ones fade out.
        if (owner->IsRemoved()) {
            m_flags |= TRAIL_OWNER_GONE;
        }
    }
}

// Moves the edges that hold a particle and measures the trail again. The total is summed from
// zero, because moving particles change distances that AddEdge added up earlier.
void zadTrail::FollowSpawnedParticles()
{
    m_totalLength = 0.0f;
    bool any = false;
    zadTrailEdge* previous = nullptr;
    for (zadLinkList<zadTrailEdge>* link = m_edges.Next(); link != &m_edges; link = link->Next()) {
        zadTrailEdge* edge = link->Owner();
        if (edge->GetHeldObject() != nullptr) {
            edge->FollowParticle(*this);
            // Set even if FollowParticle has just dropped a dead particle, so the time below is
            // renewed one last time in that pass.
            any = true;
        }
        if (previous != nullptr) {
            const float d = zadMath::Sqrt(edge->m_origin.DistanceSq(previous->m_origin));
            previous->m_length = d;
            m_totalLength += d;
        }
        previous = edge;
    }
    if (any && m_pDef != nullptr) {
        // While particles are still held, the trail's countdown starts over on each call.
        m_remainingTime = m_pDef->totalTime;
    }
}

// Marks the trail and its edges as removed. The first loop adjusts lengths and marks edges but
// leaves the list intact, which is why a second loop empties it.
void zadTrail::Remove()
{
    for (zadLinkList<zadTrailEdge>* link = m_edges.Next(); link != &m_edges; link = link->Next()) {
        link->Owner()->Remove();
    }
    while (!m_edges.IsEmpty()) {
        m_edges.Next()->Remove();
    }
    m_owner.Release();
    m_bRemoved = true;
}

void zadTrail::OnRemove()
{
    m_particleLink.Remove();
    m_managerLink.Remove();
    zadGameObject::OnRemove();
}

// As with edges, false keeps the object alive for reuse now that the pool holds it.
bool zadTrail::CanDelete()
{
    ReturnToPool(this);
    return false;
}

void zadTrail::Save(zadArchive& archive)
{
    zadGameObject::Save(archive);
    // The definition is saved by name, because a pointer means nothing in a later session. Load
    // looks the name up again.
    archive << (m_pDef != nullptr ? m_pDef->name : zadStr()) << m_remainingTime << m_edgeTimer << m_flags
            << m_totalLength << m_texCoordAccum << m_ticksSinceEdge;
    Archive_WriteObjectRef(archive, m_owner);
    zadArchive edges;
    edges.Create();
    for (zadLinkList<zadTrailEdge>* link = m_edges.Next(); link != &m_edges; link = link->Next()) {
        edges << link->Owner()->GetObjectID();
    }
    archive << edges;
}

// Restores the trail's own fields in the order Save writes them. Edges are only recorded by id,
// since their objects may not have been restored yet.
void zadTrail::Load(zadArchive& archive)
{
    zadGameObject::Load(archive);
    zadStr name;
    archive >> name;
    archive.ReadFinite(m_remainingTime, "zadTrail::Load: the remaining time")
        .ReadFinite(m_edgeTimer, "zadTrail::Load: the edge timer");
    archive >> m_flags;
    archive.ReadFinite(m_totalLength, "zadTrail::Load: the total length")
        .ReadFinite(m_texCoordAccum, "zadTrail::Load: the texture coordinate")
        .ReadFinite(m_ticksSinceEdge, "zadTrail::Load: the tics since the last edge");
    Archive_ReadObjectRef(archive, m_owner);
    zadArchive edges;
    archive.ReadAttached(edges);
    // A damaged block leaves the trail marked as removed and without a definition. The manager's
    // Load passes over removed trails in its final check, so this one does not fail there.
    if (archive.HasFailed()) {
        m_pDef = nullptr;
        m_bRemoved = true;
        return;
    }
    m_pDef = TrailManagerLocal().LoadTrailDef(name);
    if (edges.GetBlockCount() > 0) {
        TrailManagerLocal().RecordEdgeLinks(this, edges);
    }
}

// ---- manager ----

zadLinkList<zadTrail>& zadTrailManagerLocal::GetLiveTrails()
{
    return TrailState().live;
}

// Returns the cached definition or reads the file. It never returns null, and SpawnTrail relies on
// that when it reads totalTime without a test.
zadTrailDef* zadTrailManagerLocal::LoadTrailDef(const zadStr& name)
{
    zadTrailState& state = TrailState();
    if (auto* node = state.defs.Find(name)) {
        return node->value;
    }
    zadTrailDef* def = new zadTrailDef();
    def->name = name;
    // Cached before the file is opened, so a missing or broken file is tried and reported once;
    // later calls get the same definition with whatever was read.
    state.defs.Add(name, def);
    zadScopedParser parser;
    if (parser.Get() == nullptr) {
        return def;
    }
    zadStr diagnostics;
    zadLexer* lexer = nullptr;
    try {
        lexer = parser->OpenPreprocessed(name.c_str(), nullptr, &diagnostics);
    } catch (const zadException& e) {
        zadPlatform::cApp->Warning("zadTrailManager::LoadTrailDef: %s\n", e.GetMessage());
        return def;
    }
    if (lexer == nullptr) {
        if (!diagnostics.IsEmpty()) {
            zadPlatform::cApp->Warning("%s", diagnostics.c_str());
        }
        return def;
    }
    zadStr error;
    if (!TrailDef_Read(*def, lexer, error)) {
        zadPlatform::cApp->Warning("zadTrailManager::LoadTrailDef: %s: %s\n", name.c_str(), error.c_str());
    }
    return def;
}

// Trails keep plain pointers to these definitions, so call this only when no trail will read its
// m_pDef again.
void zadTrailManagerLocal::ClearDefinitionCache()
{
    zadTrailState& state = TrailState();
    for (auto& node : state.defs) {
        delete node.value;
    }
    state.defs.Clear();
}

// Starts a trail for the particle, or adds an edge to an existing one when the particle belongs to
// a stream. Returns null for a missing or removed particle and when no trail could be had.
zadTrail* zadTrailManagerLocal::SpawnTrail(const zadStr& name, zadParticle* particle)
{
    // 1.
    if (particle == nullptr || particle->IsRemoved()) {
        return nullptr;
    }
    // 2.
    zadTrailDef* def = LoadTrailDef(name);
    const zadParticleDefinition* pdef = particle->m_pInfo;
    const bool fed = pdef != nullptr && pdef->bForwardPropSwoosh;
    zadTrailState& state = TrailState();
    // 3. A stream of particles feeds one trail.
    zadTrail* trail = nullptr;
    // A trail is joined only if it got an edge within the last 8 tics and has the same definition,
    // and if its owner has the same particle definition and the same m_swooshOwnerId. This keeps
    // two sources firing the same effect on separate trails.
    if (fed) {
        for (zadLinkList<zadTrail>* link = state.live.Next(); link != &state.live; link = link->Next()) {
            zadTrail* t = link->Owner();
            zadParticle* owner = t != nullptr ? t->m_owner.Get() : nullptr;
            if (t != nullptr && !t->IsRemoved() && owner != nullptr && t->m_ticksSinceEdge <= 8.0f &&
                t->m_pDef == def && owner->m_pInfo == pdef && owner->m_swooshOwnerId == particle->m_swooshOwnerId) {
                trail = t;
                break;
            }
        }
    }
    if (trail == nullptr) {
        // 4.
        trail = zadTrail::AllocFromPool();
        if (trail == nullptr) {
            return nullptr;
        }
        // Kept as the start point from which GetOwnerMatrix draws the line for the lightning
        // jitter.
        trail->m_origin = particle->m_origin;
        trail->m_pDef = def;
        trail->m_remainingTime = def->totalTime;
        trail->m_edgeTimer = 0.0f;
        trail->m_totalLength = 0.0f;
        trail->m_texCoordAccum = 0.0f;
        trail->m_ticksSinceEdge = 0.0f;
        trail->m_flags = 0;
        if (fed) {
            trail->m_flags |= TRAIL_SPAWN_FED;
        }
        if (pdef != nullptr && pdef->bScreenAlignSwoosh) {
            trail->m_flags |= TRAIL_CAMERA_FACING;
        }
        // 5.
        trail->Spawn();
        // The trail is linked twice: into the particle's own list and into the live list that
        // UpdateTrails walks. OnRemove undoes both.
        trail->m_particleLink.Add(particle->m_trails);
        trail->m_managerLink.Add(state.live);
        trail->m_owner = particle;
    }
    // 6-7.
    zadMatrix m;
    if (!fed) {
        trail->GetOwnerMatrix(m, trail->m_owner.Get(), false);
    }
    if (zadTrailEdge* edge = trail->AddEdge(m)) {
        // FollowParticle later reads this to keep the edge on the particle.
        edge->SetHeldObject(particle);
        const float before = edge->m_age;
        // Counts off the edge's first tic with the same rule as UpdateTrails. An edgeTime of 0
        // gives -1, which is kept.
        edge->m_age -= 1.0f;
        if (before <= 0.0f && edge->m_age < -3.0f) {
            edge->Remove();
        }
    }
    // 8.
    trail->Update();
    // Update may already have removed the trail. With totalTime 1 the time left drops to 0, edges
    // with age left are set to -3, and Remove runs, so a non-null result is not always a live
    // trail.
    return trail;
}

// Runs one tic for the live trails and then for their edges. An edge that Update has just added is
// aged in the same pass; a trail that Update has just removed has no edges left to walk.
void zadTrailManagerLocal::UpdateTrails()
{
    zadLinkList<zadTrail>& live = TrailState().live;
    for (zadLinkList<zadTrail>* link = live.Next(); link != &live;) {
        zadTrail* trail = link->Owner();
        // Taken before the update, so the walk does not depend on the current trail staying
        // linked.
        link = link->Next();
        if (trail == nullptr || trail->SkipTick()) {
            continue;
        }
        trail->Update();
        for (zadLinkList<zadTrailEdge>* e = trail->m_edges.Next(); e != &trail->m_edges;) {
            zadTrailEdge* edge = e->Owner();
            e = e->Next();
            if (edge->SkipTick()) {
                continue;
            }
            const float before = edge->m_age;
            edge->m_age -= 1.0f;
            // An edge lasts four tics beyond its edgeTime. From 2 the age goes 1, 0, -1, -2, -3,
            // and the sixth tic takes it to -4 and removes it.
            if (before <= 0.0f && edge->m_age < -3.0f) {
                edge->Remove();
            }
        }
    }
}

// Stores just the ids, in list order. The trails' own data goes through zadTrail::Save.
void zadTrailManagerLocal::Save(zadArchive& archive)
{
    zadArchive ids;
    ids.Create();
    zadLinkList<zadTrail>& live = TrailState().live;
    for (zadLinkList<zadTrail>* link = live.Next(); link != &live; link = link->Next()) {
        ids << link->Owner()->GetObjectID();
    }
    archive << ids;
}

// The tables hold plain owner pointers and belong to one load. Call this only after both Load and
// RestoreTrailLinksToParticle have used them, or links are lost.
void zadTrailManagerLocal::ClearPendingLinks()
{
    zadTrailState& state = TrailState();
    state.particleLinks.Clear();
    state.edgeLinks.Clear();
}

namespace {

// Stores the ids under the owner's id. Recording again for the same id replaces the earlier owner
// and list instead of adding to them. Reading stops at the first id that fails, and the ones
// before it are kept.
void TrailRecordLinks(zadHashTable<uint32, zadTrailLinks>& table, zadGameObject* owner, zadArchive& ids)
{
    auto* node = table.Find(owner->GetObjectID());
    if (node == nullptr) {
        node = table.Add(owner->GetObjectID(), zadTrailLinks());
    }
    node->value.owner = owner;
    node->value.ids.Clear();
    const int32 blocks = ids.GetBlockCount();
    for (int32 i = 0; i < blocks; ++i) {
        uint32 id = 0;
        ids >> id;
        if (ids.HasFailed()) {
            break;
        }
        node->value.ids.Push(id);
    }
}

} // namespace

void zadTrailManagerLocal::RecordTrailLinks(zadParticle* particle, zadArchive& ids)
{
    TrailRecordLinks(TrailState().particleLinks, particle, ids);
}

void zadTrailManagerLocal::RecordEdgeLinks(zadTrail* trail, zadArchive& ids)
{
    TrailRecordLinks(TrailState().edgeLinks, trail, ids);
}

// Rebuilds the live list and the edge lists from saved ids. The trails and edges must already be
// restored and findable by id, and their edge ids recorded by zadTrail::Load. False means the
// block cannot be used.
bool zadTrailManagerLocal::Load(zadArchive& archive)
{
    zadTrailState& state = TrailState();
    // 1.
    while (!state.live.IsEmpty()) {
        // Only unlinks the trails from the list; it does not mark them as removed.
        state.live.Next()->Remove();
    }
    // The pools' idle trails and edges were made before the load and kept their ids, which the
    // restored objects may carry now: taken again, one would repeat an id and make the next save
    // unloadable. They draw new ones, as the particle pool's do.
    for (uint32 i = 0; i < state.trailPool.CurrentLength(); ++i) {
        state.trailPool[i]->RenewObjectId();
    }
    for (uint32 i = 0; i < state.edgePool.CurrentLength(); ++i) {
        state.edgePool[i]->RenewObjectId();
    }
    zadArchive ids;
    archive.ReadAttached(ids);
    // 2. Every id is read before any trail joins the list.
    const int32 blocks = archive.HasFailed() ? 0 : ids.GetBlockCount();
    zadArray<uint32> saved(uint32(blocks > 0 ? blocks : 1));
    for (int32 i = 0; i < blocks; ++i) {
        uint32 id = 0;
        ids >> id;
        saved.Push(id);
    }
    // A failure in either archive stops the load here, while the live list is still empty, so no
    // half-read list is linked.
    if (archive.HasFailed() || ids.HasFailed()) {
        zadPlatform::cApp->Warning("zadTrailManager::Load: the trails' block is damaged\n");
        return false;
    }
    for (uint32 i = 0; i < saved.Length(); ++i) {
        const uint32 id = saved[i];
        zadTrail* trail = zadObject::Cast<zadTrail>(static_cast<zadObject*>(TrailFindSavedObject(id)));
        // An id that finds no trail is skipped without failing the load.
        if (trail == nullptr) {
            continue;
        }
        trail->m_managerLink.Add(state.live);
        auto* node = state.edgeLinks.Find(trail->GetObjectID());
        // A trail saved without edges has no record, since zadTrail::Load skips empty lists. It
        // gets an empty one, and the loop below does nothing.
        if (node == nullptr) {
            node = state.edgeLinks.Add(trail->GetObjectID(), zadTrailLinks());
        }
        for (uint32 k = 0; k < node->value.ids.Length(); ++k) {
            zadTrailEdge* edge =
                zadObject::Cast<zadTrailEdge>(static_cast<zadObject*>(TrailFindSavedObject(node->value.ids[k])));
            if (edge == nullptr) {
                continue;
            }
            // Added in saved order, which keeps the list running from oldest to newest as
            // GetNewestEdge expects.
            edge->m_trailLink.Add(trail->m_edges);
            edge->m_trail = trail;
        }
    }
    // 3. A restored trail the block does not list would never join the list: it would not age or
    // draw, and the next save would drop it. The save does not hold what the game had.
    if (zadGameObjectIdTable* table = zadGame::cObjectHelper->GetObjectIdTable()) {
        for (const auto& node : *table) {
            const zadTrail* trail = zadObject::Cast<zadTrail>(static_cast<zadObject*>(node.value));
            if (trail != nullptr && !trail->IsRemoved() && trail->m_managerLink.IsEmpty()) {
                zadPlatform::cApp->Warning("zadTrailManager::Load: the saved trail %u is not in the trails' block\n",
                                           trail->GetObjectID());
                return false;
            }
        }
    }
    return true;
}

// Puts a restored particle's trails back on its list from the ids that RecordTrailLinks stored. A
// null particle or one without a record is ignored.
void zadTrailManagerLocal::RestoreTrailLinksToParticle(zadParticle* particle)
{
    zadTrailState& state = TrailState();
    auto* node = particle != nullptr ? state.particleLinks.Find(particle->GetObjectID()) : nullptr;
    if (node == nullptr || node->value.owner == nullptr) {
        return;
    }
    // Ids match by lookup, but the record may have been made for a different object with the same
    // id, so the pointers are compared too.
    const bool mine = node->value.owner == particle;
    if (!mine) {
        zadPlatform::cApp->Warning(
            "zadTrailManager::RestoreTrailLinksToParticle: (objectID %i) does not have a matching owner\n",
            int32(node->value.owner->GetObjectID()));
    }
    for (uint32 k = 0; k < node->value.ids.Length(); ++k) {
        zadTrail* trail = zadObject::Cast<zadTrail>(static_cast<zadObject*>(TrailFindSavedObject(node->value.ids[k])));
        if (trail == nullptr) {
            continue;
        }
        if (mine) {
            trail->m_particleLink.Add(particle->m_trails);
        } else {
            // Trails recorded for another owner are removed rather than attached to the wrong
            // particle.
            trail->Remove();
        }
    }
}
