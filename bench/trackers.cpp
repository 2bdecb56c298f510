// The HUD trackers' search for 8 local players in the "flight" level (16 ships, 100 enemies in
// the first room, the real line-of-sight trace), beside a bare loop over the same objects doing the
// same frustum tests, cosines and traces without the trackers' framework (the camera look-up, the
// view copy, the candidate tests through virtual calls). Per iteration every local player's
// enemy tracker (the single best enemy) and names tracker (every other ship) search once; what
// they would draw is counted, not drawn. "frame share %" is the time over the 16.7 ms frame.
#include "support/imageHelpers.h"
#include "support/levelWriter.h"
#include "support/memoryPak.h"

#include "game/corvathCollision.h"
#include "game/corvathGame.h"
#include "game/defs/bikeModDef.h"
#include "game/defs/definitions.h"
#include "game/defs/playerSkinDef.h"
#include "game/enemy/corvathEnemy.h"
#include "game/game.h"
#include "game/hudWidgets/corvathHudWidgetObjectTracker.h"
#include "game/level/corvathLevel.h"
#include "game/model/worldPass.h"
#include "game/player/player.h"
#include "game/playerPuppet/puppet.h"
#include "math/matrix.h"
#include "platform/platformApp.h"
#include "renderer/renderCommandList.h"
#include "renderer/renderView.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdarg>
#include <memory>
#include <vector>

namespace {

// Swallows all four kinds of message, so that neither the set-up nor the timed loops spend time on
// output.
class TrackerBenchApp : public zadPlatformApp {
public:
    void Print(const char*, ...) override {}
    void Warning(const char*, ...) override {}
    void VWarning(const char*, va_list) override {}
    void DevPrint(const char*, ...) override {}
};

constexpr double kFrameMilliseconds = 1000.0 / 60.0;
constexpr int kTrackerBenchLocal = 8;

// An enemy the trace hits as a sphere of its radius.
class TrackerBenchEnemy : public zadCorvathEnemy {
public:
    // Solves |start + t * d - origin| = radius for the smaller t, the point of entry as a fraction
    // of the segment. With a radius of 40 and a segment of 100 units ending at the centre, a =
    // 10000, b = -20000, c = 8400 and disc = 64000000, so t = (20000 - 8000) / 20000 = 0.6 and the
    // hit lies 40 units short of the centre. A segment that starts inside the sphere has a
    // negative smaller root and counts as a miss.
    bool Trace(const zadVec3& start, const zadVec3& end, zadVec3& hitPoint, zadVec3& hitNormal, bool& flag,
               const zadCorvathCollisionShape* shape) override
    {
        const zadVec3 d = end - start;
        const zadVec3 f = start - m_origin;
        const float a = d.Dot(d);
        const float b = 2.0f * f.Dot(d);
        const float c = f.Dot(f) - m_radius * m_radius;
        const float disc = b * b - 4.0f * a * c;
        // A zero-length segment makes a zero and must be turned away before the division by 2a; a
        // negative disc means that the line passes the sphere by.
        if (a <= 0.0f || disc < 0.0f) {
            return false;
        }
        const float t = (-b - std::sqrt(disc)) / (2.0f * a);
        if (t < 0.0f || t > 1.0f) {
            return false;
        }
        hitPoint = start + d * t;
        hitNormal = hitPoint - m_origin;
        flag = true;
        return true;
    }
};

// A tracker whose marks are counted instead of drawn.
class TrackerBenchTracker : public zadCorvathHudObjectTracker {
public:
    // One flag picks the mode: true tracks players and marks each one found, false tracks enemies
    // and marks the single best.
    TrackerBenchTracker(zadPlayer* player, bool players) : zadCorvathHudObjectTracker(player)
    {
        m_bTrackPlayers = players;
        m_bDrawAll = players;
    }
    bool IsCandidate(zadCorvathObject* object) override
    {
        return m_bTrackPlayers || zadObject::Cast<zadCorvathEnemy>(object) != nullptr;
    }
    void DrawTarget(const float point[3], zadCorvathObject* object, float cosine, float distance) override { ++marks; }
    int64 marks = 0;
};

// Builds the whole scene in its constructor, in order of dependence: definitions, level, ships,
// enemies, then trackers. The views are not part of it, so AddViews must be called before any
// search.
struct TrackerWorld {
    TrackerWorld()
    {
        // Set before the parsing and loading below, so that whatever they print goes to the silent
        // app.
        zadPlatform::cApp = &app;
        // The benchmark library may call a benchmark function several times, and each call builds
        // a new world, while these definitions live in process-wide instances. The static makes
        // them load once. The mods are read first because the skin refers to Mod_Standard by name.
        static const bool defs = [] {
            zadDefFile mods;
            Defs_ParseText("defs/bikeMods.txt", "Mod_Standard { }\n", mods);
            zadBikeModDefinition::Instance().ReadDefinitions(mods);
            zadDefFile skins;
            Defs_ParseText("defs/playerSkins.txt", "Skin_Dadidured { bikeMod Mod_Standard model ship.mx }\n", skins);
            zadCorvathPlayerSkinDefinition::Instance().ReadDefinitions(skins);
            return true;
        }();
        (void)defs;
        const zadTest::LevelFixture f = zadTest::FlightLevel();
        const std::string base = "levels/flight/flight";
        pak->Add(base + ".mxv", zadTest::WriteMXV(f.mxv));
        pak->Add(base + ".bsp", zadTest::WriteBSP(f.bsp));
        pak->Add(base + ".PBS", zadTest::WritePBS(f.pbs));
        for (const auto& [extension, bytes] : f.extraFiles) {
            pak->Add(base + "." + extension, bytes);
        }
        // Every texture the level names gets a small flat image in the pak, so no image files on
        // disk are needed.
        for (const std::string& texture : f.mxv.textures) {
            pak->Add("levels/flight/textures/" + texture, zadTest::FlatPNG(8, 8, 128));
        }
        zadCorvathLevel& level = zadCorvathGame::CreateLevel();
        level.Load(base.c_str());
        // As a compiled level's list does, the first room sees itself directly.
        zadCorvathGroup& first = level.m_groups[0];
        first.m_directVisibilityGroups.Init(2);
        first.m_directVisibilityGroups[0] = &first;
        first.m_directVisibilityGroups[1] = &level.m_groups[1];
        Render_GetCommandList().Init();
        Render_GetCommandList().m_bThreaded = false;

        zadGameInstance& game = GameInstance();
        for (int i = 0; i < MAX_PLAYERS; ++i) {
            zadPlayer& player = game.m_players[i];
            player.m_skin = "Skin_Dadidured";
            zadPuppet* ship = new zadPuppet();
            ship->MoveToPlayerStart(0);
            ship->AttachToPlayer(i);
            ship->Spawn();
            // The state, the in-game flag and the view size are assigned after Reset, so that it
            // cannot overwrite them.
            player.Reset();
            player.m_state = PLAYERSTATE_ACTIVE;
            player.m_bInGame = true;
            player.m_nViewWidth = 640;
            player.m_nViewHeight = 360;
            ship->m_radius = 30.0f;
            // Replaces the player-start position with a grid of four columns 100 apart and rows
            // 200 apart: ship 5 has column 1 and row 1, so it stands at (-1700, -100, 0).
            ship->m_origin = zadVec3(-1800.0f + float(i % 4) * 100.0f, -300.0f + float(i / 4) * 200.0f, 0.0f);
            ship->m_group = 0;
            // The bounds and group links are refreshed only once radius, origin and group hold
            // their final values; moving a ship after this point would call for both steps again.
            ship->UpdateBounds();
            ship->LinkToGroups();
            ships.push_back(ship);
        }
        for (int i = 0; i < kTrackerBenchLocal; ++i) {
            game.m_clientPlayerID[i] = uint8(i);
            game.m_localPlayerActive[i] = true;
            game.m_localPlayers[i] = &game.m_players[i];
        }
        for (int i = 0; i < 100; ++i) {
            auto* enemy = new TrackerBenchEnemy();
            // Ten by ten enemies, all at a greater x than any ship and so ahead of the views. The
            // height is scattered but repeatable, from -100 to 99: enemy 23 gets 851 % 200 - 100 =
            // -49, at x = 150 and y = -680.
            enemy->m_origin = zadVec3(-600.0f + float(i % 10) * 250.0f, -1200.0f + float(i / 10) * 260.0f,
                                      float((i * 37) % 200) - 100.0f);
            enemy->m_group = 0;
            enemy->m_radius = 40.0f;
            enemy->m_state = zadCorvathEnemy::kStateActive;
            enemy->UpdateBounds();
            enemy->LinkToGroups();
            enemies.push_back(enemy);
        }
        for (int i = 0; i < kTrackerBenchLocal; ++i) {
            enemyTrackers.push_back(std::make_unique<TrackerBenchTracker>(&game.m_players[i], false));
            nameTrackers.push_back(std::make_unique<TrackerBenchTracker>(&game.m_players[i], true));
        }
    }
    // Takes things down roughly in reverse: views and trackers go first, then the ships and
    // enemies, each removed before it is deleted, and only then the level whose groups they were
    // linked to.
    ~TrackerWorld()
    {
        SubView_GetList().DestroyBuffer(0);
        SubView_GetList().DestroyBuffer(1);
        enemyTrackers.clear();
        nameTrackers.clear();
        for (zadPuppet* ship : ships) {
            ship->Remove();
            delete ship;
        }
        for (TrackerBenchEnemy* enemy : enemies) {
            enemy->Remove();
            delete enemy;
        }
        zadCorvathGame::DestroyLevel();
        Render_GetCommandList().Shutdown();
    }
    // Each local player's main view of this frame, from its ship looking along +x.
    void AddViews()
    {
        // Emptying the current buffer first makes a repeated call replace the views instead of
        // adding eight more.
        SubView_GetList().DestroyBuffer(zadCorvathLocalSubViewList::CurrentBuffer());
        for (int i = 0; i < kTrackerBenchLocal; ++i) {
            // Views are added in local player order. The bare loop depends on this, as it pairs
            // the view at position i in the list with ship i.
            zadCorvathLocalSubView* view = SubView_GetList().Add(zadCorvathLocalSubView::kMainView, 0);
            zadRenderView& v = view->m_view;
            v.m_origin = ships[size_t(i)]->m_origin;
            v.m_rotation = zadQuat(3.14159265f / 2.0f, 0.0f, 0.0f, 1.0f); // looking along +x
            v.SetViewport(640, 360);
            v.SetFov(74.0f);
            v.m_zNear = 1.0f;
            v.m_zFar = 10000.0f;
            // The viewport, field of view, depth range, origin and rotation have to be in place
            // before the matrices are set up, and the frustum is updated last, after both.
            v.SetupProjection();
            v.SetupViewMatrix();
            v.UpdateFrustum();
            view->m_iLocalPlayer = i;
        }
    }

    // Declared first and therefore destroyed last, so the app pointer stays valid while the other
    // members are torn down.
    TrackerBenchApp app;
    zadTest::ScopedMemoryPak pak;
    std::vector<zadPuppet*> ships;
    std::vector<TrackerBenchEnemy*> enemies;
    std::vector<std::unique_ptr<TrackerBenchTracker>> enemyTrackers;
    std::vector<std::unique_ptr<TrackerBenchTracker>> nameTrackers;
};

void TrackerFrameShare(benchmark::State& state)
{
    state.counters["frame share %"] = benchmark::Counter(double(state.iterations()) * kFrameMilliseconds / 100000.0,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The world and its views are built before the timed loop and nothing moves during it, so each
// iteration repeats the same search.
void BM_TrackerDraw(benchmark::State& state)
{
    TrackerWorld world;
    world.AddViews();
    int64 marks = 0;
    for (auto _ : state) {
        for (int i = 0; i < kTrackerBenchLocal; ++i) {
            world.enemyTrackers[size_t(i)]->Draw();
            world.nameTrackers[size_t(i)]->Draw();
        }
    }
    for (int i = 0; i < kTrackerBenchLocal; ++i) {
        marks += world.enemyTrackers[size_t(i)]->marks + world.nameTrackers[size_t(i)]->marks;
    }
    // The trackers' counts add up over the whole run, so they are divided by the iterations.
    // Comparing this figure with the bare loop's shows whether both found the same number of
    // objects.
    state.counters["marks"] = double(marks) / double(state.iterations());
    TrackerFrameShare(state);
}
BENCHMARK(BM_TrackerDraw)->Unit(benchmark::kMicrosecond);

// The same objects, tests and traces, straight from the views and the lists.
void BM_BareTrackerLoop(benchmark::State& state)
{
    TrackerWorld world;
    world.AddViews();
    zadCorvathLevel& level = *zadCorvathGame::GetLevel().Get();
    // Collected ahead of the timed loop, so walking the view list is not part of the measurement.
    std::vector<const zadRenderView*> views;
    for (const auto* node = SubView_GetList().List(zadCorvathLocalSubViewList::CurrentBuffer()).Head(); node != nullptr;
         node = node->pNext) {
        views.push_back(&node->payload.m_view);
    }
    int64 marks = 0;
    // Runs the tests with the costly trace last, so most rejected objects never reach it. It
    // changes best only when the object passes everything; with all set, any object ahead of the
    // view qualifies, whatever best holds.
    auto test = [&](const zadRenderView& view, const zadVec3& forward, zadCorvathObject* o, zadCorvathObject* own,
                    float& best, bool all) {
        // The first argument is group 0, where all ships and enemies were placed.
        if (level.GetGroupSoundDistance(0, uint32(o->m_group)) != 0.0f || o->IsHidden() ||
            !view.TestSphere(o->m_origin, 0.05f)) {
            return false;
        }
        const zadVec3 to = o->m_origin - view.m_origin;
        const float length = std::sqrt(to.Dot(to));
        const float c = forward.Dot(to * (1.0f / length));
        // Written as negated comparisons so that NaN is rejected too: an object exactly at the
        // view's origin has length 0, and the scaling then yields NaN.
        if (!(c > 0.0f) || (!all && !(c > best))) {
            return false;
        }
        zadCorvathTraceResult trace;
        zadCorvathCollision::TraceLine(trace, view.m_origin, o->m_origin, 0, own, 0, nullptr);
        // The line ends at the object's centre, so a clear view reports the object itself. Any
        // other result, a wall, another object or nothing, means it is not seen.
        if (trace.m_pHitObject != o) {
            return false;
        }
        best = c;
        return true;
    };
    for (auto _ : state) {
        for (int i = 0; i < kTrackerBenchLocal; ++i) {
            const zadRenderView& view = *views[size_t(i)];
            zadMatrix axes;
            axes.FromQuat(view.m_rotation);
            // Row 1 of the rotation matrix is the view's forward direction.
            const zadVec3 forward(axes.m[1][0], axes.m[1][1], axes.m[1][2]);
            zadCorvathObject* own = world.ships[size_t(i)];
            float best = -1e30f;
            zadCorvathObject* chosen = nullptr;
            zadCorvathGroupObjectIterator it(level.m_groups[0]);
            for (zadCorvathObject* o = it.Next(); o != nullptr; o = it.Next()) {
                // An enemy is traced only if its cosine beats the best so far, so the number of
                // traces depends on the list order. For visible enemies with cosines 0.5, 0.9 and
                // 0.7, the first two are traced and the third is dropped before its trace.
                if (zadObject::Cast<zadCorvathEnemy>(o) != nullptr && test(view, forward, o, own, best, false)) {
                    chosen = o;
                }
            }
            marks += chosen != nullptr ? 1 : 0;
            best = -1e30f;
            for (zadPuppet* ship : world.ships) {
                // Every ship that passes is a mark of its own, and the player's own ship is left
                // out.
                if (ship != own && test(view, forward, ship, own, best, true)) {
                    ++marks;
                }
            }
        }
    }
    state.counters["marks"] = double(marks) / double(state.iterations());
    TrackerFrameShare(state);
}
BENCHMARK(BM_BareTrackerLoop)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
