// Trails in the five-room world level: the definition file (blocks, profile, refusals, errors
// that the loader catches), a trail's life (two edges at spawn, the edge ageing, the time cut, the
// owner's death, spawn-fed sharing, lightning), the texture coordinates, and the saved state of
// trails and edges on archives.
#include "core/archive.h"
#include "game/trails/trail.h"
#include "game/particles/particle.h"
#include "game/particles/particleManagerLocal.h"
#include "game/refCountLookup.h"
#include "math/scalarMath.h"
#include "support/corvathObjectHelpers.h"
#include "support/worldLevels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zadTest;

namespace {

const uint8 kWhite[4] = {255, 255, 255, 255};

class Trails : public LevelObjectTest {
protected:
    void SetUp() override
    {
        LevelObjectTest::SetUp();
        AddWorldLevelFiles(m_pak.Get(), WorldLevel());
        ASSERT_TRUE(LoadMap("levels/world/world"));
        zadMath::SeedRandom(777);
        m_prefix = std::string("trails/") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_";
    }

    // A trail file of the test; its name.
    zadStr TrailFile(const std::string& name, const std::string& text)
    {
        const std::string path = m_prefix + name + ".trail";
        m_pak->Add(path, text + "\n");
        return zadStr(path.c_str());
    }
    // An effect of one still particle that names the trail.
    zadStr Effect(const std::string& name, const zadStr& trail, const std::string& keys = "")
    {
        const std::string path = "particles/" + m_prefix.substr(7) + name + ".particle";
        m_pak->Add(path, "fx [1] = { typeID = -1 { probability = 100 instances = 1 frames = 100 "
                         "scale = { 1 1 1 } scaleInc = { 1 1 1 } airFriction = 1 direction = { 0 1 0 } "
                         "trail_1 = \"" +
                             std::string(trail.c_str()) + "\" " + keys + " } }\n");
        return zadStr(path.c_str());
    }
    zadParticle* Spawn(const zadStr& effect, zadGameObject* owner = nullptr, const zadVec3& at = zadVec3(0, 0, 0))
    {
        return zadGame::cParticles->Spawn(effect, owner, zadVec3(), at, zadQuat(), 0, nullptr, -1, 0, kWhite, 0);
    }
    static zadTrail* FirstTrail(zadParticle* particle)
    {
        return particle->m_trails.IsEmpty() ? nullptr : particle->m_trails.Next()->Owner();
    }
    static std::vector<zadTrailEdge*> Edges(zadTrail* trail)
    {
        std::vector<zadTrailEdge*> out;
        for (zadLinkList<zadTrailEdge>* e = trail->m_edges.Next(); e != &trail->m_edges; e = e->Next()) {
            out.push_back(e->Owner());
        }
        return out;
    }
    // One play-loop tic: the objects, then the trails.
    void Tics(int32 n)
    {
        for (int32 i = 0; i < n; ++i) {
            m_list.TickObjects();
            zadGame::cTrails->UpdateTrails();
        }
    }

    std::string m_prefix;
};

const char* const kTwoLines =
    "edges [2] = { { point1 = { -1 0 0 } point2 = { -2 0 0 } color1 = { 1 1 1 1 } color2 = { 1 0 0 0 } }"
    " { point1 = { 1 0 0 } point2 = { 2 0 0 } color1 = { 1 1 1 1 } color2 = { 1 0 0 0 } } }";

} // namespace

// Keys, the profile, a second block over the first, and what a key that is not listed costs.
TEST_F(Trails, TheFileFillsTheDefinitionAndALaterBlockWins)
{
    const zadStr name =
        TrailFile("keys", "trail { totalTime = 12.5 edgeTime = 10 timeToFadeOut = 3 startScale = 2 endScale = 4\n"
                          "  loop = 1 culling = 1 textureType = 1 segments = 3 whiteColor = { 1 0.5 0 }\n"
                          "  playback = 258\n" +
                              std::string(kTwoLines) +
                              " }\n"
                              "trail { totalTime = 40 lightning = 1 unknownKey = { 1 2 } }");
    zadTrailDef* def = TrailManagerLocal().LoadTrailDef(name);
    ASSERT_NE(def, nullptr);
    EXPECT_TRUE(def->loaded);
    EXPECT_EQ(def->totalTime, 40.0f) << "the second block wins";
    EXPECT_EQ(def->edgeTime, 10.0f) << "keys only in the first block stay";
    EXPECT_EQ(def->timeToFadeOut, 3.0f);
    EXPECT_TRUE(def->loop);
    EXPECT_TRUE(def->culling);
    EXPECT_TRUE(def->lightning);
    EXPECT_EQ(def->textureType, 1);
    EXPECT_EQ(def->segments, 3);
    EXPECT_EQ(def->repeats, 1) << "the default";
    EXPECT_EQ(def->playback, 2) << "the low 8 bits";
    EXPECT_EQ(def->whiteColor.y, 127.5f);
    ASSERT_EQ(def->edges.Length(), 2u);
    EXPECT_EQ(def->edges[1].point2.x, 2.0f);
    EXPECT_EQ(def->edges[0].color2.x, 255.0f);
    EXPECT_EQ(def->edges[0].color1.w, 255.0f);
    EXPECT_EQ(TrailManagerLocal().LoadTrailDef(name), def) << "cached";
}

// Counts out of range, a syntax error and a missing file: warnings, never an exception out of the
// loader; the definition keeps what was read.
TEST_F(Trails, BadFilesWarnAndKeepTheirDefaults)
{
    struct Case {
        const char* label;
        std::string text;
        uint32 lines;
        bool loaded;
        const char* warning;
    };
    std::string many = "trail { edges [70] = {";
    for (int i = 0; i < 64; ++i) {
        many += " { point1 = { 1 0 0 } }";
    }
    many += " } }";
    const Case cases[] = {
        {"too many", many, 64, true, "edges [70] is more than 64"},
        {"negative", "trail { edges [-3] = { } }", 0, true, "edges [-3] is negative"},
        {"no equals", "trail { totalTime 5 }", 0, false, "Invalid token"},
        {"no bracket", "trail { edges 2 = { } }", 0, false, "Expected ["},
        {"bad number", "trail { edgeTime = \"x\" }", 0, false, "_bad number.trail"},
    };
    for (const Case& c : cases) {
        m_app.log.clear();
        const zadStr name = TrailFile(c.label, c.text);
        zadTrailDef* def = nullptr;
        EXPECT_NO_THROW(def = TrailManagerLocal().LoadTrailDef(name)) << c.label;
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->edges.Length(), c.lines) << c.label;
        EXPECT_EQ(def->loaded, c.loaded) << c.label;
        EXPECT_TRUE(m_app.Contains(c.warning)) << c.label << ": " << m_app.log;
    }
    zadTrailDef* missing = TrailManagerLocal().LoadTrailDef("trails/none.trail");
    ASSERT_NE(missing, nullptr);
    EXPECT_FALSE(missing->loaded);
    EXPECT_EQ(missing->repeats, 1);
}

// A trail starts with two edges one tic apart; with edgeTime 10 an edge is removed on the 13th tic
// after it was added; the owner's death adds one last edge and the trail goes once its edges are
// gone.
TEST_F(Trails, EdgesAgeOutAndTheTrailEndsAfterItsOwner)
{
    const zadStr trailName = TrailFile("life", "trail { totalTime = 1000 edgeTime = 10 " + std::string(kTwoLines) + " }");
    zadParticle* particle = Spawn(Effect("life", trailName));
    ASSERT_NE(particle, nullptr);
    zadTrail* trail = FirstTrail(particle);
    ASSERT_NE(trail, nullptr);
    std::vector<zadTrailEdge*> edges = Edges(trail);
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_EQ(edges[0]->m_age, 9.0f) << "aged once by the spawn";
    EXPECT_EQ(edges[1]->m_age, 10.0f);
    Tics(1);
    zadTrailEdge* added = Edges(trail).back();
    EXPECT_EQ(added->m_age, 9.0f) << "aged in the tic it was added in";
    Tics(12);
    EXPECT_FALSE(added->IsRemoved());
    EXPECT_EQ(added->m_age, -3.0f);
    Tics(1);
    EXPECT_TRUE(added->IsRemoved()) << "13 tics after the tic it was added in";

    particle->Kill();
    Tics(1);
    EXPECT_TRUE(trail->m_flags & TRAIL_OWNER_GONE || trail->IsRemoved());
    Tics(20);
    EXPECT_TRUE(trail->IsRemoved());
}

// totalTime 5 cuts a trail whose owner lives: every edge jumps to -3.
TEST_F(Trails, TheTimeRunningOutCutsTheTrail)
{
    const zadStr trailName = TrailFile("cut", "trail { totalTime = 5 edgeTime = 50 " + std::string(kTwoLines) + " }");
    zadParticle* particle = Spawn(Effect("cut", trailName));
    zadTrail* trail = FirstTrail(particle);
    ASSERT_NE(trail, nullptr);
    Tics(3);
    for (zadTrailEdge* edge : Edges(trail)) {
        EXPECT_GT(edge->m_age, 0.0f);
    }
    Tics(1);
    for (zadTrailEdge* edge : Edges(trail)) {
        EXPECT_LE(edge->m_age, -3.0f);
    }
    Tics(2);
    EXPECT_TRUE(trail->IsRemoved());
}

// A stream of spawn-fed particles of one owner shares one trail while it was fed within 8 tics;
// another definition, or a pause of 9 tics, gets a new one.
TEST_F(Trails, SpawnFedParticlesShareOneTrail)
{
    const zadStr trailName = TrailFile("fed", "trail { totalTime = 100 edgeTime = 60 " + std::string(kTwoLines) + " }");
    const zadStr fed = Effect("fed", trailName, "bForwardPropSwoosh = 1 frames = 500");
    const zadStr plain = Effect("plain", trailName, "frames = 500");
    zadCorvathObject* owner = Make<zadCorvathObject>(zadVec3(0, 0, 0), 0);
    zadParticle* a = Spawn(fed, owner);
    Tics(7);
    zadParticle* b = Spawn(fed, owner);
    ASSERT_NE(FirstTrail(a), nullptr);
    EXPECT_TRUE(b->m_trails.IsEmpty()) << "the new particle joined the first one's trail";
    zadTrail* shared = FirstTrail(a);
    ASSERT_GE(Edges(shared).size(), 2u);
    EXPECT_EQ(Edges(shared).back()->GetHeldObject(), b) << "the new edge follows the new particle";
    Tics(9);
    zadParticle* c = Spawn(fed, owner);
    EXPECT_NE(FirstTrail(c), nullptr) << "after 9 idle tics a new trail";
    zadParticle* d = Spawn(plain, owner);
    EXPECT_NE(FirstTrail(d), nullptr) << "without bForwardPropSwoosh always a new trail";
}

// Texture coordinates: stretched (type 0) runs 0 to 1 over the trail, tiled (type 1) grows by one
// per 200 units; a lightning trail's edges of a still particle lie apart, within 16 units across.
TEST_F(Trails, TextureCoordinatesAndLightning)
{
    const zadStr stretched = TrailFile("stretched", "trail { totalTime = 100 edgeTime = 50 " + std::string(kTwoLines) + " }");
    const zadStr tiled =
        TrailFile("tiled", "trail { totalTime = 100 edgeTime = 50 textureType = 1 " + std::string(kTwoLines) + " }");
    const zadStr lightning =
        TrailFile("lightning", "trail { totalTime = 100 edgeTime = 50 lightning = 1 " + std::string(kTwoLines) + " }");
    zadParticle* moving = Spawn(Effect("stretched", stretched, "velocity = 20"));
    zadParticle* tiles = Spawn(Effect("tiled", tiled, "velocity = 20"));
    Tics(10);
    std::vector<zadTrailEdge*> s = Edges(FirstTrail(moving));
    ASSERT_GE(s.size(), 3u);
    EXPECT_EQ(s.front()->m_texCoord, 0.0f);
    EXPECT_FLOAT_EQ(s.back()->m_texCoord, 1.0f);
    std::vector<zadTrailEdge*> t = Edges(FirstTrail(tiles));
    const float travelled = t.back()->m_origin.Distance(t.front()->m_origin);
    EXPECT_NEAR(t.back()->m_texCoord, travelled / 200.0f, 1e-3f);

    zadParticle* still = Spawn(Effect("lightning", lightning));
    Tics(2);
    std::vector<zadTrailEdge*> l = Edges(FirstTrail(still));
    ASSERT_GE(l.size(), 3u);
    EXPECT_NE(l[1]->m_origin.x, l[2]->m_origin.x);
    for (zadTrailEdge* edge : l) {
        EXPECT_EQ(edge->m_origin.y, still->m_origin.y) << "jitter only across the line (x and z here)";
        EXPECT_LE(std::fabs(edge->m_origin.x - still->m_origin.x), 16.0f);
        EXPECT_LE(std::fabs(edge->m_origin.z - still->m_origin.z), 16.0f);
    }
}

// A trail and its edges through archives: the blocks come back, the manager relinks the trail and
// its edges by id, and the particle's recorded trails come back to it. The pending tables start
// empty for every load.
TEST_F(Trails, SaveAndLoadRoundTrips)
{
    const zadStr trailName = TrailFile("save", "trail { totalTime = 100 edgeTime = 50 " + std::string(kTwoLines) + " }");
    zadParticle* particle = Spawn(Effect("save", trailName));
    Tics(3);
    zadTrail* trail = FirstTrail(particle);
    ASSERT_NE(trail, nullptr);
    const std::vector<zadTrailEdge*> edges = Edges(trail);

    zadArchive trailBlock;
    trailBlock.Create();
    trail->Save(trailBlock);
    std::vector<zadArchive> edgeBlocks(edges.size());
    for (size_t i = 0; i < edges.size(); ++i) {
        edgeBlocks[i].Create();
        edges[i]->Save(edgeBlocks[i]);
    }
    zadArchive managerBlock;
    managerBlock.Create();
    zadGame::cTrails->Save(managerBlock);

    // The copies load under the saved ids.
    TrailManagerLocal().ClearPendingLinks();
    zadTrail* copy = zadTrail::AllocFromPool();
    zadArchive trailReader(trailBlock);
    copy->Load(trailReader);
    EXPECT_EQ(copy->m_pDef, trail->m_pDef);
    EXPECT_EQ(copy->m_remainingTime, trail->m_remainingTime);
    std::vector<zadTrailEdge*> edgeCopies;
    for (size_t i = 0; i < edges.size(); ++i) {
        zadTrailEdge* e = zadTrailEdge::AllocFromPool();
        zadArchive edgeReader(edgeBlocks[i]);
        e->Load(edgeReader);
        EXPECT_EQ(e->m_age, edges[i]->m_age);
        edgeCopies.push_back(e);
    }
    zadArchive managerReader(managerBlock);
    zadGame::cTrails->Load(managerReader);
    ASSERT_EQ(Edges(copy).size(), edges.size());
    EXPECT_EQ(Edges(copy)[0], edgeCopies[0]);
    EXPECT_EQ(edgeCopies[0]->GetTrail(), copy);

    // The particle's trail ids: its own entry relinks, a foreign one warns and removes.
    zadArchive ids;
    ids.Create();
    ids << copy->GetObjectID();
    zadArchive idReader(ids);
    zadGame::cTrails->RecordTrailLinks(particle, idReader);
    zadGame::cTrails->RestoreTrailLinksToParticle(particle);
    bool found = false;
    for (zadLinkList<zadTrail>* t = particle->m_trails.Next(); t != &particle->m_trails; t = t->Next()) {
        found = found || t->Owner() == copy;
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(m_app.log.find("does not have a matching owner"), std::string::npos) << m_app.log;
}
