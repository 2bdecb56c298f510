// The weapon quick-select wheel on the recording RHI with the weapon definitions of the weapon
// tests (primary ids 1-4 and 9, secondary ids 1-2): where the pointing input points, the
// thresholds, empty slots, the pointer's turn, the fade and pulse, and the draw records in order.
#include "core/engine.h"
#include "game/hudWidgets/corvathHudWeaponWheel.h"
#include "support/hudHelpers.h"
#include "support/weaponHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// The HUD world with the weapon definitions read and their icons as 64 x 64 textures.
class WeaponWheelWorld : public zadTest::HudWorld {
public:
    WeaponWheelWorld()
    {
        zadTest::ReadWeaponDefinitions();
        static const bool made = [] {
            for (const char* name : {"Pulse", "Laser", "Spread", "Charger", "OrbitPulsar", "Missile", "Mine"}) {
                // Kept for the process, as the sprite sheets' textures are.
                zadRender::cTextureManager
                    ->CreateEmptyTexture(zadStr(zadStr::Format("gfx/weapons/%s.png", name)), 64, 64, RPF_RGBA8,
                                         RTW_CLAMP, RTF_LINEAR)
                    ->AddRef();
            }
            return true;
        }();
        (void)made;
        m_pulse.weaponID = 1; // the world's own weapons carry the definitions' ids
        m_laser.weaponID = 2;
        m_missile.weaponID = 1;
        m_mine.weaponID = 2;
        Player(0).m_primaryWeapons[1].m_pAmmoPool = &m_laserAmmo;
    }
    int32 m_laserAmmo = 20;
};

zadHudQuickSelectWidget& Wheel(const zadSharedPtr<zadHudWidget>& widget)
{
    return static_cast<zadHudQuickSelectWidget&>(*widget);
}

} // namespace

TEST(WeaponWheel, IconsAndSlotsFollowTheDefinitions)
{
    WeaponWheelWorld world;
    const zadSharedPtr<zadHudWidget> primary{new zadHudQuickSelectPrimaryWidget(&world.Player(0))};
    const zadSharedPtr<zadHudWidget> secondary{new zadHudQuickSelectSecondaryWidget(&world.Player(0))};
    EXPECT_EQ(Wheel(primary).m_nSlots, 10u);
    ASSERT_EQ(Wheel(primary).m_icons.Length(), 10u);
    EXPECT_EQ(Wheel(primary).m_items.Length(), 10u);
    EXPECT_EQ(Wheel(primary).m_icons[0].Get(), nullptr); // no weapon has id 0
    EXPECT_EQ(Wheel(primary).m_icons[5].Get(), nullptr);
    ASSERT_NE(Wheel(primary).m_icons[9].Get(), nullptr);
    EXPECT_STREQ(Wheel(primary).m_icons[9].Get()->m_name.c_str(), "GFX/WEAPONS/ORBITPULSAR.PNG");
    EXPECT_EQ(Wheel(secondary).m_nSlots, 3u);
    ASSERT_NE(Wheel(secondary).m_icons[2].Get(), nullptr);
    EXPECT_STREQ(Wheel(secondary).m_icons[2].Get()->m_name.c_str(), "GFX/WEAPONS/MINE.PNG");
}

// Eight slots 45 degrees apart, slot 3 empty, the selection 5 before each case.
TEST(WeaponWheel, PointingChoosesTheSlotTheInputPointsAt)
{
    struct Case {
        const char* name;
        float lookX, lookY, forward, side;
        int32 wantTargetSlot; // -1: the target stays where it was
        int32 wantSelected;
    };
    const Case cases[] = {
        {"stick up: slot 0 at the top", 0, 0, 1, 0, 0, 0},
        {"stick left: slot 2", 0, 0, 0, -1, 2, 2},
        {"stick right: slot 6", 0, 0, 0, 1, 6, 6},
        {"stick down: slot 4", 0, 0, -1, 0, 4, 4},
        {"stick at 0.9: taken", 0, 0, 0.9487f, 0, 0, 0},
        {"stick below 0.9: nothing", 0, 0, 0.9486f, 0, -1, 5},
        {"stick pushed halfway: nothing", 0, 0, 0.5f, 0.5f, -1, 5},
        {"look of 0.002: taken", 0, 0.0448f, 0, 0, 4, 4},
        {"look below 0.002: nothing", 0.03f, 0.03f, 0, 0, -1, 5},
        {"look wins over the stick", 0.2f, 0, 1, 0, 6, 6},
        {"look up: slot 0", 0, -0.5f, 0, 0, 0, 0},
        {"between slots 6 and 7 (nearer 7)", 0.3f, -0.2f, 0, 0, 7, 7},
        {"an empty slot turns the pointer, keeps the selection", -0.3f, 0.3f, 0, 0, 3, 5},
    };
    WeaponWheelWorld world;
    zadPlayer& player = world.Player(0);
    const zadSharedPtr<zadHudWidget> ref{new zadHudQuickSelectPrimaryWidget(&player)};
    zadHudQuickSelectWidget& wheel = Wheel(ref);
    wheel.m_nSlots = 8;
    wheel.m_items.Clear();
    for (int32 i = 0; i < 8; ++i) {
        wheel.m_items.Push(i == 3 ? -1 : i);
    }
    const float step = kPi / 4.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wheel.m_nSelected = 5;
        wheel.m_fTargetAngle = 1.234f;
        player.m_cmd.m_fLookX = c.lookX;
        player.m_cmd.m_fLookY = c.lookY;
        player.m_cmd.m_fMoveForward = c.forward;
        player.m_cmd.m_fMoveSide = c.side;
        wheel.UpdateSelection(player);
        const float want = c.wantTargetSlot == -1 ? 1.234f : float(zadAngle(float(c.wantTargetSlot) * step - kPi));
        EXPECT_NEAR(wheel.m_fTargetAngle, want, 1e-5f);
        EXPECT_EQ(wheel.m_nSelected, c.wantSelected);
    }
    // Five slots: straight down lies on the boundary of slots 2 and 3 and takes slot 2 (in floats
    // the boundary falls just outside both half-steps; no direction may select nothing).
    wheel.m_nSlots = 5;
    wheel.m_nSelected = -1;
    player.m_cmd.m_fLookX = 0.0f;
    player.m_cmd.m_fLookY = 0.3f;
    player.m_cmd.m_fMoveForward = 0.0f;
    wheel.UpdateSelection(player);
    EXPECT_EQ(wheel.m_nSelected, 2);
    // No slots: nothing at all.
    wheel.m_nSlots = 0;
    wheel.m_nSelected = 5;
    player.m_cmd.m_fMoveForward = 1.0f;
    wheel.UpdateSelection(player);
    EXPECT_EQ(wheel.m_nSelected, 5);
}

TEST(WeaponWheel, FadeAndPointerFollowTheTicsAndTheSelectionEndsWithTheClosing)
{
    WeaponWheelWorld world;
    const zadSharedPtr<zadHudWidget> ref{new zadHudQuickSelectPrimaryWidget(&world.Player(0))};
    zadHudQuickSelectWidget& wheel = Wheel(ref);
    wheel.SetOpen(true);
    // Pulse and Laser (owned, with ammunition) are offered, Charger (not owned) is not.
    EXPECT_EQ(wheel.m_items[1], 1);
    EXPECT_EQ(wheel.m_items[2], 2);
    EXPECT_EQ(wheel.m_items[4], -1);
    // The pointer turns a quarter of the way each tic, the short way round through pi.
    wheel.m_fShownAngle = 3.0f;
    wheel.m_fTargetAngle = -3.0f;
    wheel.Tick();
    EXPECT_NEAR(wheel.m_fShownAngle, 3.0f + 0.25f * (2.0f * kPi - 6.0f), 1e-5f);
    for (int32 i = 0; i < 14; ++i) {
        wheel.Tick();
    }
    EXPECT_NEAR(wheel.m_fFade, 0.5f, 1e-5f);
    EXPECT_NEAR(wheel.m_fShownAngle, -3.0f, 0.01f);
    for (int32 i = 0; i < 20; ++i) {
        wheel.Tick();
    }
    EXPECT_EQ(wheel.m_fFade, 1.0f);
    // Closing in mid-way: the fade falls from where it is, the selection goes at the next tic.
    wheel.m_nSelected = 2;
    wheel.SetOpen(false);
    EXPECT_EQ(wheel.m_nSelected, 2);
    for (int32 i = 0; i < 10; ++i) {
        wheel.Tick();
    }
    EXPECT_EQ(wheel.m_nSelected, -1);
    EXPECT_NEAR(wheel.m_fFade, 20.0f / 30.0f, 1e-5f);
    EXPECT_TRUE(wheel.IsVisible());
    for (int32 i = 0; i < 20; ++i) {
        wheel.Tick();
    }
    EXPECT_FALSE(wheel.IsVisible());
}

TEST(WeaponWheel, EaseAndPulse)
{
    struct Case {
        float fade;
        float ease;
    };
    for (const Case& c : {Case{0.0f, 0.0f}, Case{1.0f, 1.0f}, Case{0.5f, 0.5f + 0.5f * std::cos(0.25f * kPi)}}) {
        EXPECT_NEAR(zadHudQuickSelectWidget::Ease(c.fade), c.ease, 1e-6f) << c.fade;
    }
    EXPECT_EQ(zadHudQuickSelectWidget::PulseBrightness(0), 255);
    EXPECT_EQ(zadHudQuickSelectWidget::PulseBrightness(12), 130); // cos(3.2) x 63 = -62.9
    int32 low = 255;
    int32 high = 0;
    for (int32 tic = 0; tic < 200; ++tic) {
        const int32 b = zadHudQuickSelectWidget::PulseBrightness(tic);
        low = std::min(low, b);
        high = std::max(high, b);
    }
    EXPECT_GE(low, 129); // 129 needs a cosine of exactly -1
    EXPECT_LE(low, 130);
    EXPECT_EQ(high, 255);
}

// Open at full fade with Laser selected: the ring, the icons with a texture (ids 1-4 and 9; the
// empty ones as dark shadows), the pointer, the name; closing leaves out the name.
TEST(WeaponWheel, DrawRecordsRingIconsPointerAndNameInOrder)
{
    WeaponWheelWorld world;
    const zadSharedPtr<zadHudWidget> ref{new zadHudQuickSelectPrimaryWidget(&world.Player(0))};
    zadHudQuickSelectWidget& wheel = Wheel(ref);
    wheel.Draw(); // closed and faded: nothing
    EXPECT_TRUE(zadTest::HudLog()->Matching("state.DrawBatch").empty());
    wheel.SetOpen(true);
    wheel.m_fFade = 1.0f;
    wheel.m_nSelected = 2;
    wheel.m_fShownAngle = 0.0f; // the pointer at slot 5 (straight down)
    EngineLocal().m_ticCount = 0;
    zadTest::HudLog()->Clear();
    zadTest::HudRig::Get().rhi.state.m_draws.clear();
    wheel.Draw();
    const std::vector<std::string> want = {
        "state.DrawBatch(384)",
        "screen.DrawTexture(GFX/WEAPONS/PULSE.PNG,210,95,32,32,255 255 255 255)",
        "screen.DrawTexture(GFX/WEAPONS/LASER.PNG,152,175,32,32,255 255 255 255)",
        "screen.DrawTexture(GFX/WEAPONS/SPREAD.PNG,152,273,32,32,0 0 0 64)",
        "screen.DrawTexture(GFX/WEAPONS/CHARGER.PNG,210,353,32,32,0 0 0 64)",
        "screen.DrawTexture(GFX/WEAPONS/ORBITPULSAR.PNG,398,95,32,32,0 0 0 64)",
        "state.DrawBatch(3)",
        "font.hudfont(\"Laser\",320,240,1,1,0 255 0 255)",
    };
    std::vector<std::string> got;
    for (const std::string& call : zadTest::HudLog()->Calls()) {
        if (call.rfind("state.DrawBatch", 0) == 0 || call.rfind("screen.DrawTexture", 0) == 0 ||
            call.rfind("font.", 0) == 0) {
            got.push_back(call);
        }
    }
    ASSERT_EQ(got.size(), want.size());
    // Positions rounded to whole units for the table.
    for (size_t i = 0; i < want.size(); ++i) {
        if (want[i].rfind("screen.DrawTexture", 0) == 0) {
            char name[64] = {};
            float x = 0, y = 0, w = 0, h = 0;
            int r = 0, g = 0, b = 0, a = 0;
            ASSERT_EQ(std::sscanf(got[i].c_str(), "screen.DrawTexture(%63[^,],%f,%f,%f,%f,%d %d %d %d)", name, &x, &y,
                                  &w, &h, &r, &g, &b, &a),
                      9)
                << got[i];
            char rounded[160];
            std::snprintf(rounded, sizeof(rounded), "screen.DrawTexture(%s,%d,%d,%g,%g,%d %d %d %d)", name,
                          int(std::lround(x)), int(std::lround(y)), w, h, r, g, b, a);
            EXPECT_EQ(rounded, want[i]);
        } else {
            EXPECT_EQ(got[i], want[i]);
        }
    }
    // The ring's vertices: dark green at alpha 176 between radius 76.8 and 204.8.
    const auto& draws = zadTest::HudRig::Get().rhi.state.m_draws;
    ASSERT_EQ(draws.size(), 2u);
    for (const zadBatchedVertex& v : draws[0]) {
        const float r = std::hypot(v.x - 320.0f, v.y - 240.0f);
        EXPECT_TRUE(std::fabs(r - 76.8f) < 1e-3f || std::fabs(r - 204.8f) < 1e-3f) << r;
        EXPECT_EQ(v.r, 16);
        EXPECT_EQ(v.g, 64);
        EXPECT_EQ(v.a, 176);
    }
    // The pointer's tip (white) below the centre at 96 units, its corners grey.
    ASSERT_EQ(draws[1].size(), 3u);
    EXPECT_NEAR(draws[1][1].x, 320.0f, 1e-3f);
    EXPECT_NEAR(draws[1][1].y, 336.0f, 1e-3f);
    EXPECT_EQ(draws[1][1].r, 255);
    EXPECT_EQ(draws[1][0].r, 64);

    // The selected icon pulses with the engine's tic.
    EngineLocal().m_ticCount = 12;
    zadTest::HudLog()->Clear();
    wheel.Draw();
    EXPECT_EQ(zadTest::HudLog()->Matching("screen.DrawTexture(GFX/WEAPONS/LASER.PNG")[0].substr(0, 40),
              "screen.DrawTexture(GFX/WEAPONS/LASER.PNG");
    EXPECT_NE(zadTest::HudLog()->Matching("screen.DrawTexture(GFX/WEAPONS/LASER.PNG")[0].find("130 130 130 255"),
              std::string::npos);
    EngineLocal().m_ticCount = 0;

    // Closing: the selection goes at the next tic, the icons move out, no name.
    wheel.SetOpen(false);
    wheel.Tick();
    zadTest::HudLog()->Clear();
    wheel.Draw();
    EXPECT_TRUE(zadTest::HudLog()->Matching("font.").empty());
    EXPECT_EQ(zadTest::HudLog()->Matching("state.DrawBatch").size(), 2u);
    EXPECT_EQ(zadTest::HudLog()->Matching("screen.DrawTexture").size(), 5u);
}

// Kept last: the definition read here stays in the process's tables.
TEST(WeaponWheel, AWeaponIdAbove255IsLeftOutWithOneWarning)
{
    WeaponWheelWorld world;
    zadDefFile extra;
    Defs_ParseText("defs/secondaryWeaponInfo.txt", "Huge { fireDelay 20 particle_1 mine maxAmmo 10 weaponID 300 }\n",
                   extra);
    zadSecondaryWeaponDefinition::Instance().ReadDefinitions(extra);
    zadTest::HudRig::Get().app.log.clear();
    const zadSharedPtr<zadHudWidget> a{new zadHudQuickSelectSecondaryWidget(&world.Player(0))};
    const zadSharedPtr<zadHudWidget> b{new zadHudQuickSelectSecondaryWidget(&world.Player(0))};
    EXPECT_EQ(Wheel(a).m_nSlots, 3u);
    EXPECT_EQ(Wheel(b).m_nSlots, 3u);
    const std::string& log = zadTest::HudRig::Get().app.log;
    EXPECT_NE(log.find("\"Huge\" has the id 300"), std::string::npos) << log;
    EXPECT_EQ(log.find("Huge"), log.rfind("Huge")); // once
    zadSecondaryWeaponDefinition::Find("Huge")->weaponID = -1;
}
