// ctest-process: shared
// The object trackers in the flight level with the real line-of-sight trace: the camera of the
// player's main sub-view, the enemy nearest the centre of view (not one behind the level's wall,
// behind the camera, hidden or outside the view), the enemy tracker's "OnTick" (a targeting
// secondary weapon with ammunition), the bracket frame's quads, the defend bar and its clamped
// shield, the names of the other players' ships (team colours, fading with distance, none for a
// cloaked ship), and two local players each with their own camera.
#include "support/hudHelpers.h"
#include "support/imageHelpers.h"
#include "support/puppetHelpers.h"
#include "support/screenPassFakes.h"
#include "support/worldLevels.h"

#include "framework/delegate.h"
#include "game/corvathCollision.h"
#include "game/enemy/corvathEnemy.h"
#include "game/level/corvathLevel.h"
#include "game/gameMode/gameMode.h"
#include "game/hudWidgets/corvathHudWidgetNMETracker.h"
#include "game/hudWidgets/corvathHudWidgetObjectTracker.h"
#include "game/model/worldPass.h"
#include "renderer/batchedVertices.h"
#include "renderer/renderCommandList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace zadTest;

// An enemy that a trace hits as a sphere of its radius.
class TrackerTestEnemy : public zadCorvathEnemy {
public:
    bool Trace(const zadVec3& start, const zadVec3& end, zadVec3& hitPoint, zadVec3& hitNormal, bool& flag,
               const zadCorvathCollisionShape* shape) override
    {
        const zadVec3 d = end - start;
        const zadVec3 f = start - m_origin;
        const float a = d.Dot(d);
        const float b = 2.0f * f.Dot(d);
        const float c = f.Dot(f) - m_radius * m_radius;
        const float disc = b * b - 4.0f * a * c;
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

// A tracker that keeps what it is asked to draw, with the enemy tracker's candidates.
class RecordingTracker : public zadCorvathHudObjectTracker {
public:
    using zadCorvathHudObjectTracker::zadCorvathHudObjectTracker;
    bool IsCandidate(zadCorvathObject* object) override { return zadObject::Cast<zadCorvathEnemy>(object) != nullptr; }
    void DrawTarget(const float point[3], zadCorvathObject* object, float cosine, float distance) override
    {
        drawn.push_back({object, point[0], point[1], cosine, distance});
    }
    struct Drawn {
        zadCorvathObject* object;
        float x, y, cosine, distance;
    };
    std::vector<Drawn> drawn;
};

class ObjectTrackers : public PuppetTest {
protected:
    void SetUp() override
    {
        PuppetTest::SetUp();
        m_window = std::make_unique<ScopedWindowSize>(640, 360);
        Render_GetCommandList().Init();
        Render_GetCommandList().m_bThreaded = false;
        m_bOldContext = m_rhi.ctx.m_bInitialized;
        m_rhi.ctx.m_bInitialized = true;
        HudLog() = &m_rhi.log;
        m_savedScreen = zadRender::cScreen;
        m_savedRenderer = zadRender::cRenderer;
        zadRender::cScreen = &m_screen;
        zadRender::cRenderer = &m_renderer;
        m_rhi.state.SetWindowSize(640, 360);
        // Kept for the process, like the HUD's recording fonts.
        static HudRecordingFont* sTagFont = new HudRecordingFont("tag");
        m_tagFont = std::make_unique<HudFontStandIn>(
            zadFont::TrueTypeKey(zadCorvathHudNames::kFontPath, zadCorvathHudNames::kFontSize).c_str(), sTagFont);
        m_pak->Add("gfx/hud_target.png", FlatPNG(16, 12, 200));
        LoadFlight();
        // As a compiled level's list does, the first room's direct visibility lists the room
        // itself (the fixture's portal file names only the room behind the doorway).
        zadCorvathGroup& first = Level().m_groups[0];
        first.m_directVisibilityGroups.Init(2);
        first.m_directVisibilityGroups[0] = &first;
        first.m_directVisibilityGroups[1] = &Level().m_groups[1];
        for (int32 id : {0, 2}) {
            Player(id).m_nViewWidth = 640;
            Player(id).m_nViewHeight = 360;
        }
        m_ship = SpawnShip(0);
        Place(m_ship, zadVec3(-600, 0, 0));
    }
    void TearDown() override
    {
        Level().m_defendObjective.Release();
        SubView_GetList().DestroyBuffer(0);
        SubView_GetList().DestroyBuffer(1);
        zadRender::cScreen = m_savedScreen;
        zadRender::cRenderer = m_savedRenderer;
        HudLog() = nullptr;
        m_rhi.ctx.m_bInitialized = m_bOldContext;
        PuppetTest::TearDown();
        Render_GetCommandList().Shutdown();
        Render_GetCommandList().m_bThreaded = true;
        m_tagFont.reset();
        m_window.reset();
    }

    static void Place(zadCorvathObject* object, const zadVec3& at, int32 group = 0)
    {
        object->m_origin = at;
        object->m_group = group;
        object->UpdateBounds();
        object->LinkToGroups();
    }
    TrackerTestEnemy* Enemy(const zadVec3& at, bool active = true)
    {
        TrackerTestEnemy* enemy = Make<TrackerTestEnemy>(at, 0, 30.0f);
        enemy->m_state = active ? zadCorvathEnemy::STATE_ACTIVE : zadCorvathEnemy::STATE_WAITING;
        return enemy;
    }
    // Local player localPlayer's main view at eye looking along heading (degrees from +x).
    void Camera(int32 localPlayer, const zadVec3& eye, float heading = 0.0f, int32 width = 640, int32 height = 360)
    {
        zadCorvathLocalSubView* view = SubView_GetList().Add(zadCorvathLocalSubView::kMainView, 0);
        SetupWorldView(view->m_view, eye, heading, width, height);
        view->m_iLocalPlayer = localPlayer;
    }
    // The points of the last bracket frame drawn: the centre of its 16 vertices, and the
    // distance of its first quad's top-left corner from the centre.
    bool LastBrackets(float& cx, float& cy) const
    {
        zadBatchedVertices& batch = Render_GetImmediateBatch();
        if (batch.GetVertexCount() < 16) {
            return false;
        }
        const zadBatchedVertex* v = batch.GetVertices() + (batch.GetVertexCount() - 16);
        cx = cy = 0.0f;
        for (int32 i = 0; i < 16; ++i) {
            cx += v[i].x / 16.0f;
            cy += v[i].y / 16.0f;
        }
        return true;
    }
    size_t Count(const std::string& prefix) const { return m_rhi.log.Matching(prefix).size(); }

    std::unique_ptr<ScopedWindowSize> m_window;
    std::unique_ptr<HudFontStandIn> m_tagFont;
    bool m_bOldContext = false;
    zadPuppet* m_ship = nullptr;
    HudRecordingScreen m_screen;
    HudRecordingRenderer m_renderer;
    zadRenderScreen* m_savedScreen = nullptr;
    zadRenderer* m_savedRenderer = nullptr;
};

// The search, as a table: which enemy the single-best tracker marks.
TEST_F(ObjectTrackers, TheEnemyNearestTheCentreInSightIsTheOneMarked)
{
    Camera(0, zadVec3(-600, 0, 0));
    struct Case {
        const char* what;
        std::vector<zadVec3> enemies;
        int expected; // index into enemies, -1 none
        std::function<void(std::vector<TrackerTestEnemy*>&)> change;
    };
    const std::vector<Case> cases = {
        {"nearest the centre, not the nearest", {{400, 300, 0}, {1200, 40, 0}, {300, -250, 0}}, 1, nullptr},
        {"behind the room's north wall", {{1900, 2300, 0}}, -1, nullptr},
        {"behind the camera", {{-900, 10, 0}}, -1, nullptr},
        {"outside the view", {{0, 1900, 0}}, -1, nullptr},
        {"hidden",
         {{800, 0, 0}, {800, 200, 0}},
         1,
         [](std::vector<TrackerTestEnemy*>& e) { e[0]->m_actorFlags |= zadActor::kFlagHidden; }},
        {"one enemy hides another", {{600, 0, 0}, {1200, 0, 0}}, 0, nullptr},
        {"one hidden by another, the next nearest the centre in sight",
         {{1200, 0, 0}, {600, 0, 0}, {900, 500, 0}},
         1,
         nullptr},
        {"the one nearest the centre behind the north wall, the next in sight",
         {{1900, 2100, 0}, {1500, -1900, 0}},
         1,
         nullptr},
        {"an inactive enemy is not hit, so it is not in sight",
         {{600, 0, 0}},
         -1,
         [](std::vector<TrackerTestEnemy*>& e) { e[0]->m_state = zadCorvathEnemy::STATE_WAITING; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TrackerTestEnemy*> enemies;
        for (const zadVec3& at : c.enemies) {
            enemies.push_back(Enemy(at));
        }
        if (c.change) {
            c.change(enemies);
        }
        RecordingTracker tracker(&Player(0));
        tracker.Draw();
        if (c.expected < 0) {
            EXPECT_TRUE(tracker.drawn.empty());
        } else {
            ASSERT_EQ(tracker.drawn.size(), 1u);
            EXPECT_EQ(tracker.drawn[0].object, enemies[size_t(c.expected)]);
            const zadVec3 to = enemies[size_t(c.expected)]->m_origin - zadVec3(-600, 0, 0);
            EXPECT_NEAR(tracker.drawn[0].distance, std::sqrt(to.Dot(to)), 0.01f);
            EXPECT_GT(tracker.drawn[0].cosine, 0.0f);
        }
        // Every enemy was a candidate of the camera's group: only the tests above kept it out.
        const std::vector<zadCorvathObject*> listed = GroupObjects(0);
        for (TrackerTestEnemy* enemy : enemies) {
            EXPECT_NE(std::find(listed.begin(), listed.end(), enemy), listed.end());
            enemy->UnlinkGroups();
            enemy->Remove();
        }
    }
}

// Nothing is drawn without the player's camera, with a removed ship or while inactive; a camera
// of another size is brought to the player's viewport, so points come out in its pixels.
TEST_F(ObjectTrackers, TheCameraIsThePlayersMainViewAtThePlayersViewportSize)
{
    Enemy(zadVec3(400, 0, 0));
    RecordingTracker tracker(&Player(0));
    tracker.Draw();
    EXPECT_TRUE(tracker.drawn.empty()) << "no sub-view yet";

    Camera(2, zadVec3(-600, 0, 0));
    tracker.Draw();
    EXPECT_TRUE(tracker.drawn.empty()) << "another local player's view";

    Camera(0, zadVec3(-600, 0, 0), 0.0f, 1280, 720);
    tracker.m_bInactive = true;
    tracker.Draw();
    EXPECT_TRUE(tracker.drawn.empty()) << "inactive";
    tracker.m_bInactive = false;
    tracker.Draw();
    ASSERT_EQ(tracker.drawn.size(), 1u);
    EXPECT_NEAR(tracker.drawn[0].x, 320.0f, 0.01f);
    EXPECT_NEAR(tracker.drawn[0].y, 180.0f, 0.01f);

    tracker.drawn.clear();
    m_ship->Remove();
    tracker.Draw();
    EXPECT_TRUE(tracker.drawn.empty()) << "a removed ship";
}

// The enemy tracker: active only with a targeting secondary weapon that has ammunition; the frame
// is four copies of the corner image 75 pixels out on the diagonals, drawn additively around the
// chosen enemy's point, and the ordinary blending comes back.
TEST_F(ObjectTrackers, TheEnemyTrackerFramesItsTargetWhileATargetingWeaponIsReady)
{
    Camera(0, zadVec3(-600, 0, 0));
    Enemy(zadVec3(400, 0, 0));
    zadSecondaryWeaponInfo seeker;
    seeker.bTargetingHud = true;
    zadSecondaryWeaponInfo mine;
    zadPlayer& player = Player(0);
    player.m_secondaryWeapons.Clear();
    zadCorvathSecondaryWeapon weapon;
    weapon.m_bOwned = true;
    player.m_secondaryWeapons.Push(weapon);
    player.m_pCurrentSecondary = &player.m_secondaryWeapons[0];

    zadCorvathHudNMETracker tracker(&player);
    struct Case {
        const char* what;
        zadSecondaryWeaponInfo* info;
        int32 ammo;
        bool active;
    };
    const Case cases[] = {
        {"targeting, with ammunition", &seeker, 3, true},
        {"targeting, empty", &seeker, 0, false},
        {"not targeting", &mine, 3, false},
        {"no definition", nullptr, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        player.m_secondaryWeapons[0].m_pDefinition = c.info;
        player.m_secondaryWeapons[0].m_iAmmo = c.ammo;
        zadDelegateTable::GetGlobal().Execute("OnTick");
        EXPECT_EQ(tracker.m_bInactive, !c.active);
    }
    player.m_pCurrentSecondary = nullptr;
    zadDelegateTable::GetGlobal().Execute("OnTick");
    EXPECT_TRUE(tracker.m_bInactive) << "no secondary weapon";

    player.m_pCurrentSecondary = &player.m_secondaryWeapons[0];
    player.m_secondaryWeapons[0].m_pDefinition = &seeker;
    player.m_secondaryWeapons[0].m_iAmmo = 3;
    zadDelegateTable::GetGlobal().Execute("OnTick");
    m_rhi.log.Clear();
    tracker.Draw();
    float cx = 0.0f;
    float cy = 0.0f;
    ASSERT_TRUE(LastBrackets(cx, cy));
    EXPECT_NEAR(cx, 320.0f, 0.01f);
    EXPECT_NEAR(cy, 180.0f, 0.01f);
    zadBatchedVertices& batch = Render_GetImmediateBatch();
    const zadBatchedVertex* v = batch.GetVertices() + (batch.GetVertexCount() - 16);
    // Quad 1 (up-left): its top-left corner at the point - image/2 - 75, texture as stored.
    EXPECT_NEAR(v[0].x, 320.0f - 8.0f - 75.0f, 0.01f);
    EXPECT_NEAR(v[0].y, 180.0f - 6.0f - 75.0f, 0.01f);
    EXPECT_EQ(v[0].s, 0.0f);
    // Quad 2 (down-right): its first vertex takes the far corner of the image.
    EXPECT_NEAR(v[4].x, 320.0f - 8.0f + 75.0f, 0.01f);
    EXPECT_EQ(v[4].s, 1.0f);
    EXPECT_EQ(v[4].t, 1.0f);
    const std::vector<std::string> blends = m_rhi.log.Matching("state.SetBlendFunc");
    ASSERT_GE(blends.size(), 2u);
    EXPECT_EQ(blends[blends.size() - 2], "state.SetBlendFunc(4,1,0,0)");
    EXPECT_EQ(blends.back(), "state.SetBlendFunc(4,5,0,0)");
}

// The defend tracker: inactive without an object to defend; its bar at the object, right-aligned
// in the 100-unit background and shrinking from the left, a shield out of range clamped.
TEST_F(ObjectTrackers, TheDefendBarFollowsTheDefendedObjectsShield)
{
    Camera(0, zadVec3(-600, 0, 0));
    zadCorvathHudDefendObjTracker tracker(&Player(0));
    zadDelegateTable::GetGlobal().Execute("OnTick");
    EXPECT_TRUE(tracker.m_bInactive);

    TrackerTestEnemy* defended = Enemy(zadVec3(400, 0, 0), false);
    Level().m_defendObjective.Assign(defended);
    zadDelegateTable::GetGlobal().Execute("OnTick");
    EXPECT_FALSE(tracker.m_bInactive);
    struct Case {
        float shield;
        const char* bar;
    };
    const Case cases[] = {
        {128.0f, "screen.DrawTexture(_white,322,182,96,6,0 255 0 255)"},
        {32.0f, "screen.DrawTexture(_white,394,182,24,6,191 63 0 255)"},
        {500.0f, "screen.DrawTexture(_white,322,182,96,6,0 255 0 255)"},
        {-40.0f, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shield);
        defended->m_shield = c.shield;
        m_rhi.log.Clear();
        tracker.Draw();
        const std::vector<std::string> draws = m_rhi.log.Matching("screen.DrawTexture");
        ASSERT_FALSE(draws.empty());
        EXPECT_EQ(draws[0], "screen.DrawTexture(_white,320,180,100,8,0 12 0 127)");
        if (c.bar != nullptr) {
            ASSERT_EQ(draws.size(), 2u);
            EXPECT_EQ(draws[1], c.bar);
        } else {
            EXPECT_EQ(draws.size(), 1u);
        }
    }
    // Behind a game object it is still in sight: only the world blocks it.
    defended->m_shield = 64.0f;
    Enemy(zadVec3(0, 0, 0));
    m_rhi.log.Clear();
    tracker.Draw();
    EXPECT_EQ(Count("screen.DrawTexture"), 2u);
    Level().m_defendObjective.Release();
}

// Names: red in a free-for-all, green for a team mate in a team game; half alpha at 1280 units,
// none from 2048 on; none for a cloaked ship; the ship's own player is never tagged.
TEST_F(ObjectTrackers, NameTagsShowTheOtherPlayersShipsByTeamAndDistance)
{
    EXPECT_FLOAT_EQ(zadCorvathHudNames::TagAlpha(400.0f, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(zadCorvathHudNames::TagAlpha(1280.0f, 1.0f), 0.5f);
    EXPECT_FLOAT_EQ(zadCorvathHudNames::TagAlpha(1280.0f, 0.25f), 0.25f);
    EXPECT_LE(zadCorvathHudNames::TagAlpha(2048.0f, 1.0f), 0.0f);

    Camera(0, zadVec3(-600, 0, 0));
    zadPuppet* other = SpawnShip(1);
    other->m_radius = 30.0f;
    Place(other, zadVec3(680, 0, 0));
    other->m_shield = 87.0f;
    other->m_hull = 9.0f;
    Player(1).m_name = "Rival";
    zadCorvathHudNames names(&Player(0));
    m_rhi.log.Clear();
    names.Draw();
    std::vector<std::string> tags = m_rhi.log.Matching("font.tag.shadowed");
    ASSERT_EQ(tags.size(), 2u);
    // 1280 units away: alpha 127, red.
    EXPECT_EQ(tags[0], "font.tag.shadowed(\"Rival\",320,160,0.25,0.25,127 12 12 127,127 12 12 127,0 0 0 127)");
    EXPECT_EQ(tags[1], "font.tag.shadowed(\"87  9\",320,200,0.25,0.25,127 12 12 127,127 12 12 127,0 0 0 127)");

    // A team mate in a team game: green.
    zadGameInstance& game = GameInstance();
    zadGameMode* saved = game.m_pGameMode.Release();
    game.m_pGameMode.Reset(static_cast<zadGameMode*>(GameMode_GetClass(5)->Create()));
    game.GetGameModeObject()->Init();
    Player(0).m_nTeam = 2;
    Player(1).m_nTeam = 2;
    m_rhi.log.Clear();
    names.Draw();
    tags = m_rhi.log.Matching("font.tag.shadowed");
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_NE(tags[0].find(",12 127 12 127,"), std::string::npos) << tags[0];
    Player(1).m_nTeam = 1;
    m_rhi.log.Clear();
    names.Draw();
    tags = m_rhi.log.Matching("font.tag.shadowed");
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_NE(tags[0].find(",127 12 12 127,"), std::string::npos) << "another team: " << tags[0];
    game.m_pGameMode.Reset(saved);

    other->m_objectFlags |= SHIPFLAG_STEALTH;
    m_rhi.log.Clear();
    names.Draw();
    EXPECT_EQ(Count("font.tag.shadowed"), 0u) << "cloaked";
    other->m_objectFlags &= ~int32(SHIPFLAG_STEALTH);

    Place(other, zadVec3(1500, 0, 0));
    m_rhi.log.Clear();
    names.Draw();
    EXPECT_EQ(Count("font.tag.shadowed"), 0u) << "2100 units away";
}

// Two local players: each tracker draws with its own player's camera.
TEST_F(ObjectTrackers, EachLocalPlayerSearchesWithItsOwnCamera)
{
    GameInstance().m_localPlayerActive[2] = true;
    zadPuppet* second = SpawnShip(2);
    Place(second, zadVec3(-600, 600, 0));
    Enemy(zadVec3(400, 0, 0));
    Camera(0, zadVec3(-600, 0, 0), 0.0f);
    Camera(2, zadVec3(-600, 600, 0), 180.0f); // looking away from the enemy
    RecordingTracker first(&Player(0));
    RecordingTracker other(&Player(2));
    first.Draw();
    other.Draw();
    EXPECT_EQ(first.drawn.size(), 1u);
    EXPECT_TRUE(other.drawn.empty());
}

} // namespace
