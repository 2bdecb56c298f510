// ctest-process: shared
// The ship in the world pass, on recording devices in the flight level: its skin model (an MX
// model or a componented object read through the package), its bounds, the records the gather
// queues for it (team tints, the invulnerability grey, the cloak, bank and kick on the drawn
// matrix, the previous matrix), its pilot's own view that does not show it, and its light that
// follows each sub-view's camera.
#include "support/modelHelpers.h"
#include "support/puppetHelpers.h"
#include "support/screenPassFakes.h"
#include "support/worldLevels.h"

#include "game/game.h"
#include "game/model/corvathCOB.h"
#include "game/model/corvathMX.h"
#include "game/model/modelDraw.h"
#include "game/model/vertexLight.h"
#include "game/model/worldPass.h"
#include "game/playerPuppet/puppet.h"
#include "renderer/renderCommandList.h"
#include "tools/modelBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace zadTest;

std::string BoxModel(float h)
{
    return BoxModelBytes(h, h);
}

// A root without model and two boxes 40 units apart along the file's x.
std::string ShipCOB()
{
    zadModelBytes b;
    b.Header();
    b.S16(1);
    b.Str("shipbox.mx");
    b.S16(-1);
    b.S16(0);
    b.S16(0);
    b.S16(2);
    for (float x : {-40.0f, 40.0f}) {
        b.S16(0);
        b.S16(1);
        b.COBKeyTranslation(0, 0, x, 0, 0, false);
        b.S16(0);
        b.S16(0);
    }
    return std::string(reinterpret_cast<const char*>(b.Data()), size_t(b.Size()));
}

class OneLight : public zadVertexLightPool {
public:
    zadVertexLight* Take() override { return &light; }
    void Release(zadVertexLight*) override {}
    zadVertexLight light;
};

class ShipDraw : public PuppetTest {
protected:
    void SetUp() override
    {
        PuppetTest::SetUp();
        m_window = std::make_unique<ScopedWindowSize>(640, 360);
        Render_GetCommandList().Init();
        Render_GetCommandList().m_bThreaded = false;
        m_bOldContext = m_rhi.ctx.m_bInitialized;
        m_rhi.ctx.m_bInitialized = true;
        m_pak->Add("ship.MX", BoxModel(20));
        m_pak->Add("models/ship.COB", ShipCOB());
        m_pak->Add("models/shipbox.mx", BoxModel(10));
        LoadFlight();
    }
    void TearDown() override
    {
        SubView_GetList().DestroyBuffer(0);
        SubView_GetList().DestroyBuffer(1);
        m_rhi.ctx.m_bInitialized = m_bOldContext;
        PuppetTest::TearDown();
        Render_GetCommandList().Shutdown();
        Render_GetCommandList().m_bThreaded = true;
        m_window.reset();
    }

    // Player 0's ship at the origin of the first room, with its interpolation started.
    zadPuppet* Ship()
    {
        zadPuppet* ship = SpawnShip(0);
        ship->m_origin = zadVec3(0, 0, 0);
        ship->m_group = 0;
        ship->SetOrientation(zadQuat::FromComponents(0.0f, 0.0f, 0.0f, 1.0f));
        ship->m_orientationInterp.Reset();
        ship->StartInterpolation();
        ship->UpdateBounds();
        ship->LinkToGroups();
        return ship;
    }
    // A gathered sub-view 600 units behind the origin looking along +x, for local player
    // localPlayer (-1: nobody's).
    zadCorvathLocalSubView* Gather(int32 localPlayer)
    {
        zadCorvathLocalSubView* view = SubView_GetList().Add(0, 0);
        SetupWorldView(view->m_view, zadVec3(-600, 0, 0), 0.0f);
        view->m_width = 640;
        view->m_height = 360;
        view->m_iLocalPlayer = localPlayer;
        SubView_GetList().BuildSubViews();
        return view;
    }
    static std::vector<zadModelDrawRecord*> Records(zadCorvathLocalSubView* view)
    {
        std::vector<zadModelDrawRecord*> out;
        for (auto* node = view->m_models.Head(); node != nullptr; node = node->pNext) {
            out.push_back(&node->payload);
        }
        return out;
    }

    std::unique_ptr<ScopedWindowSize> m_window;
    bool m_bOldContext = false;
};

TEST_F(ShipDraw, AnMXSkinIsOneRecordWithTheTeamTintAndItsBounds)
{
    zadPuppet* ship = Ship();
    ASSERT_NE(ship->GetSkinModel(), nullptr);
    ASSERT_TRUE(ship->GetSkinModel()->m_bLoaded);
    EXPECT_STREQ(ship->GetSkinModelName().c_str(), "ship.MX");
    // The bounds are the model's, about the origin.
    EXPECT_FLOAT_EQ(ship->m_bounds.min.x, -20.0f);
    EXPECT_FLOAT_EQ(ship->m_bounds.max.z, 20.0f);

    struct Case {
        int32 team;
        bool invulnerable;
        float tint[3];
    };
    for (const Case& c : {Case{-1, false, {0, 0, 0}}, Case{0, false, {1, 64 / 255.0f, 64 / 255.0f}},
                          Case{2, false, {64 / 255.0f, 64 / 255.0f, 1}}, Case{3, false, {1, 1, 64 / 255.0f}},
                          Case{1, true, {192 / 255.0f, 192 / 255.0f, 192 / 255.0f}}}) {
        Player(0).m_nTeam = c.team;
        if (c.invulnerable) {
            ship->m_objectFlags |= SHIPFLAG_INVULNERABLE;
        } else {
            ship->m_objectFlags &= ~int32(SHIPFLAG_INVULNERABLE);
        }
        const std::vector<zadModelDrawRecord*> records = Records(Gather(1));
        ASSERT_EQ(records.size(), 1u) << c.team;
        const zadModelDrawRecord& r = *records[0];
        EXPECT_EQ(r.GetModel<zadCorvathMXRenderResource>(), ship->GetSkinModel());
        EXPECT_EQ(r.m_iGroup, 0);
        EXPECT_EQ(r.m_dwFlags, 0u);
        for (int32 i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(r.m_fAdditiveColor[i], c.tint[i]) << c.team << " " << i;
        }
        EXPECT_FALSE(r.m_clip.IsEmpty());
        SubView_GetList().DestroyBuffer(zadCorvathLocalSubViewList::CurrentBuffer());
    }
}

TEST_F(ShipDraw, TheDrawnMatrixRollsByMinusTheBankAndRemembersThePreviousOne)
{
    zadPuppet* ship = Ship();
    ship->m_fBank = 0.3f;
    ship->m_bankInterp.Reset();
    const zadMatrix world = ship->GetDrawMatrix();
    // A roll about the forward axis (y): y stays, x turns towards -z by the bank.
    EXPECT_NEAR(world.m[1][1], 1.0f, 1e-5f);
    EXPECT_NEAR(world.m[0][0], std::cos(0.3f), 1e-5f);
    EXPECT_NEAR(std::fabs(world.m[0][2]), std::sin(0.3f), 1e-5f);
    // A kick tilts it further.
    ship->m_kick[0].m_fOutput = 0.1f;
    const zadMatrix kicked = ship->GetDrawMatrix();
    EXPECT_GT(std::fabs(kicked.m[0][1] - world.m[0][1]), 0.1f);
    ship->m_kick[0].m_fOutput = 0.0f;

    const zadModelDrawRecord first = *Records(Gather(1))[0];
    EXPECT_FLOAT_EQ(first.m_world.m[0][0], world.m[0][0]);
    SubView_GetList().DestroyBuffer(zadCorvathLocalSubViewList::CurrentBuffer());
    // The next frame's previous model-view comes from this frame's model matrix.
    ship->m_origin = zadVec3(10, 0, 0);
    ship->StartInterpolation();
    zadCorvathLocalSubView* view = Gather(1);
    const zadModelDrawRecord& second = *Records(view)[0];
    const zadMatrix expected = world * view->m_view.m_previousMatrices.view;
    for (int32 r = 0; r < 4; ++r) {
        for (int32 c = 0; c < 4; ++c) {
            EXPECT_NEAR(second.m_prevModelView.m[r][c], expected.m[r][c], 1e-3f) << r << c;
        }
    }
    EXPECT_NEAR(second.m_world.m[3][0], 10.0f, 1e-5f);
}

TEST_F(ShipDraw, TheCloakedShipIsTranslucentWithAQuarterOfItsLight)
{
    zadPuppet* ship = Ship();
    ship->GiveStealth(100.0f);
    EXPECT_EQ(ship->GetOpacity(), 0.25f);
    const std::vector<zadModelDrawRecord*> records = Records(Gather(1));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->m_dwFlags & zadModelDrawRecord::kFlagTranslucent, zadModelDrawRecord::kFlagTranslucent);
    // The flight level has no light grid: white, alpha a quarter.
    EXPECT_FLOAT_EQ(records[0]->m_fAmbientColor[0], 1.0f);
    EXPECT_FLOAT_EQ(records[0]->m_fAmbientColor[3], 0.25f);
}

TEST_F(ShipDraw, ThePilotDoesNotSeeItsShipButItsLightFollowsEveryView)
{
    OneLight pool;
    zadVertexLightPool* oldPool = zadGame::cVertexLightPool;
    zadGame::cVertexLightPool = &pool;
    zadPuppet* ship = Ship();
    ship->CreateShipLight();
    ship->m_dwPuppetFlags |= PSF_LIGHT;

    zadCorvathLocalSubView* own = Gather(0);
    EXPECT_TRUE(Records(own).empty());
    EXPECT_EQ(pool.light.m_position.x, -600.0f);
    EXPECT_EQ(pool.light.m_group, 0);
    SubView_GetList().DestroyBuffer(zadCorvathLocalSubViewList::CurrentBuffer());

    // The detached camera shows it to its pilot; another player's view always does.
    ship->m_dwPuppetFlags |= PSF_DEATHCAM;
    EXPECT_EQ(Records(Gather(0)).size(), 1u);
    SubView_GetList().DestroyBuffer(zadCorvathLocalSubViewList::CurrentBuffer());
    ship->m_dwPuppetFlags &= ~uint32(PSF_DEATHCAM);
    EXPECT_EQ(Records(Gather(2)).size(), 1u);

    ship->m_pLighting = nullptr;
    zadGame::cVertexLightPool = oldPool;
}

TEST_F(ShipDraw, AComponentedSkinIsDrawnPerComponentAndAnimatesWithTheShip)
{
    Player(0).m_skin = "Skin_Cob";
    zadPuppet* ship = Ship();
    ASSERT_EQ(ship->GetSkinModelKind(), 2);
    EXPECT_EQ(ship->GetSkinModel(), nullptr);
    ASSERT_NE(ship->GetSkinCob(), nullptr);
    EXPECT_STREQ(ship->GetSkinModelName().c_str(), "models/ship.COB");
    // The tic poses the tree at the ship: the two boxes 40 units either side of it.
    ship->m_origin = zadVec3(100, 0, 0);
    ship->AnimateSkinModel();
    EXPECT_NEAR(ship->m_bounds.min.x, 50.0f, 1e-3f);
    EXPECT_NEAR(ship->m_bounds.max.x, 150.0f, 1e-3f);
    zadCorvathComponent& root = ship->GetSkinCob()->m_root;
    for (uint64 c = 0; c < root.m_children.Length(); ++c) {
        root.m_children[c].m_orientationInterpolant.Reset();
        root.m_children[c].m_positionInterpolant.Reset();
    }
    Player(0).m_nTeam = 1;
    ship->m_objectFlags &= ~int32(SHIPFLAG_INVULNERABLE);
    const std::vector<zadModelDrawRecord*> records = Records(Gather(1));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_NEAR(records[0]->m_world.m[3][0], 60.0f, 1e-3f);
    EXPECT_NEAR(records[1]->m_world.m[3][0], 140.0f, 1e-3f);
    for (zadModelDrawRecord* r : records) {
        EXPECT_FLOAT_EQ(r->m_fAdditiveColor[1], 1.0f);
        EXPECT_FLOAT_EQ(r->m_fAdditiveColor[0], 64 / 255.0f);
    }
}

TEST_F(ShipDraw, ANewModelOfEitherKindReplacesTheOther)
{
    zadPuppet* ship = Ship();
    ASSERT_EQ(ship->GetSkinModelKind(), 1);
    ship->SetSkin("Skin_Cob");
    EXPECT_EQ(ship->GetSkinModel(), nullptr);
    EXPECT_NE(ship->GetSkinCob(), nullptr);
    ship->SetSkin("Skin_Dadidured");
    EXPECT_NE(ship->GetSkinModel(), nullptr);
    EXPECT_EQ(ship->GetSkinCob(), nullptr);
    ship->ReleaseSkinModel();
    EXPECT_EQ(ship->GetSkinModelKind(), 0);
    EXPECT_STREQ(ship->GetSkinModelName().c_str(), "");
}


// The ship's afterburners burn on the tics it boosts and on no other: the skin's model is asked for
// its afterburner effects once per boosting tic (forward thrust, coasting, and the nitro key with
// the tank empty ask for none), and the componented skin asks each of its models.
class CountingAfterburners : public zadModelEffects {
public:
    CountingAfterburners() : m_pOld(zadGame::cModelEffects) { zadGame::cModelEffects = this; }
    ~CountingAfterburners() override { zadGame::cModelEffects = m_pOld; }
    void SpawnAfterBurnerFx(zadCorvathMXRenderResource& model, const zadMatrix&, const zadVec3&, int32) override
    {
        models.push_back(&model);
    }
    std::vector<const zadCorvathMXRenderResource*> models;

private:
    zadModelEffects* m_pOld;
};

TEST_F(ShipDraw, AfterburnersBurnOnlyWhileTheShipBoosts)
{
    CountingAfterburners effects;
    zadPuppet* ship = Ship();
    zadPlayer& player = Player(0);
    ASSERT_NE(ship->GetSkinModel(), nullptr);
    ASSERT_TRUE(ship->GetSkinModel()->IsReady());
    for (int tic = 0; tic < 15; ++tic) {
        Tic(player, PCMD_NITRO); // the spawn hold: no boost yet
    }
    EXPECT_TRUE(effects.models.empty());
    struct Step {
        const char* what;
        uint16 actions;
        float nitro;
        int tics;
        size_t burns;
    } steps[] = {
        {"forward", PCMD_FORWARD, 100.0f, 10, 0},
        {"boost", PCMD_NITRO, 100.0f, 12, 12},
        {"coast", 0, 100.0f, 10, 0},
        {"empty tank", PCMD_NITRO, 0.0f, 10, 0},
        {"boost again", PCMD_NITRO | PCMD_FORWARD, 50.0f, 3, 3},
    };
    for (const Step& step : steps) {
        effects.models.clear();
        player.m_fNitro = step.nitro;
        for (int tic = 0; tic < step.tics; ++tic) {
            Tic(player, step.actions);
        }
        EXPECT_EQ(effects.models.size(), step.burns) << step.what;
        for (const zadCorvathMXRenderResource* model : effects.models) {
            EXPECT_EQ(model, ship->GetSkinModel()) << step.what;
        }
    }
    // A componented skin: each of its models burns on a boosting tic.
    ship->SetSkin("Skin_Cob");
    ASSERT_NE(ship->GetSkinCob(), nullptr);
    ASSERT_EQ(ship->GetSkinCob()->m_models.Length(), 1u);
    effects.models.clear();
    player.m_fNitro = 100.0f;
    Tic(player, PCMD_NITRO);
    ASSERT_EQ(effects.models.size(), 1u);
    EXPECT_EQ(effects.models[0], ship->GetSkinCob()->m_models[0].Get());
    Tic(player, 0);
    EXPECT_EQ(effects.models.size(), 1u);
}

} // namespace
