// ctest-process: shared
// Models in the world pass on a real device (Mesa's llvmpipe under a private X server,
// LP_NUM_THREADS fixed) with the game's own programs and the base package's models and textures
// (the data build's stage folder): the Dadidured ship, the half-open door and the eight pickups
// in the world level's hall in the opaque pass; the cloaked ship (opacity 0.25) and the crystal's
// translucent half in the translucent pass; the psychedelic tint. Each picture is compared with
// the project's golden (a pixel differs when a channel is off by more than 24; at most 0.5 % may
// differ) and written to the temporary folder to be looked at.
#include "support/gameProgramHelpers.h"
#include "support/goldenImage.h"
#include "support/worldPassScene.h"

#include "game/defs/bikeModDef.h"
#include "game/defs/definitions.h"
#include "game/defs/playerSkinDef.h"
#include "game/game.h"
#include "game/model/corvathCOB.h"
#include "game/model/corvathMX.h"
#include "game/model/modelDraw.h"
#include "game/player/player.h"
#include "game/playerPuppet/puppet.h"
#include "renderer/batchedVertices.h"
#include "renderer/renderTargetCache.h"
#include "renderer/renderView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace zadTest;

constexpr int32 kWidth = 320;
constexpr int32 kHeight = 180;

const testing::Environment* const sEnvironment =
    testing::AddGlobalTestEnvironment(new WorldPassDeviceEnvironment(kWidth, kHeight));

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A level object drawn as a componented object (the ship, the door) or as one MX model (the
// pickups), at its origin in its group.
class ModelObject : public zadCorvathObject {
public:
    bool IsDrawable() override { return true; }
    float GetOpacity() override { return opacity; }
    void UpdateBounds() override
    {
        m_bounds.Clear();
        if (cob != nullptr) {
            cob->AddComponentBounds(cob->m_root);
        } else if (model) {
            m_bounds = model->GetBounds().Transformed(World());
        }
        if (!(m_bounds.max.x > m_bounds.min.x)) {
            zadCorvathObject::UpdateBounds();
        }
    }
    void Draw(zadCorvathLocalSubView& subView) override
    {
        if (cob != nullptr) {
            DrawComponentedObject(subView, *cob, m_group, colour);
            return;
        }
        zadModelDrawRecord* record = Model_AddDrawRecord(subView, model.Get(), World(), previous, m_group, m_origin);
        if (record != nullptr && opacity != 1.0f) {
            record->m_dwFlags |= zadModelDrawRecord::kFlagTranslucent;
            record->m_fAmbientColor[3] *= opacity;
        }
    }
    zadMatrix World() const
    {
        zadMatrix world = m_rotation;
        world.m[3][0] = m_origin.x;
        world.m[3][1] = m_origin.y;
        world.m[3][2] = m_origin.z;
        return world;
    }

    std::unique_ptr<zadCorvathComponentedObject> cob;
    zadRenderResourceRef<zadCorvathMXRenderResource> model;
    zadMatrix previous;
    float opacity = 1.0f;
    uint8 colour[4] = {0, 0, 0, 255};
};

class ModelDrawGL : public WorldPassScene {
protected:
    ModelDrawGL() : WorldPassScene(kWidth, kHeight) {}

    void SetUp() override
    {
        WorldPassScene::SetUp();
        // The base package's models and their textures, as the data build stages them.
        namespace fs = std::filesystem;
        for (const char* folder : {"models", "textures"}) {
            for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(ZAD_DATA_STAGE_DIR) / folder)) {
                if (entry.is_regular_file()) {
                    m_pak->Add(std::string(folder) + "/" + entry.path().filename().string(), ReadFile(entry.path()));
                }
            }
        }
    }
    void TearDown() override
    {
        WorldPassScene::TearDown();
        GameInstance().m_cheatFlags = 0;
        for (int32 id : {1, 2, 3}) {
            GameInstance().m_players[id].m_pActor.Release();
            GameInstance().m_players[id].m_nTeam = -1;
        }
    }

    ModelObject* Place(const zadVec3& origin, float yawDegrees)
    {
        ModelObject* object = new ModelObject();
        object->m_origin = origin;
        object->m_group = 0;
        const float half = yawDegrees * 0.5f * 0.017453292f;
        object->SetOrientation(zadQuat::FromComponents(0.0f, 0.0f, std::sin(half), std::cos(half)));
        return object;
    }
    // A componented object posed at time (ticks).
    ModelObject* PlaceCOB(const char* name, const zadVec3& origin, float yawDegrees, float time)
    {
        ModelObject* object = Place(origin, yawDegrees);
        object->cob = std::make_unique<zadCorvathComponentedObject>();
        EXPECT_TRUE(object->cob->LoadFromFile(zadStr(name), zadStr("models/"), object));
        object->cob->Animate(origin, time, 0, origin);
        ResetPose(object->cob->m_root);
        object->LinkToGroups();
        return object;
    }
    ModelObject* PlaceMX(const char* name, const zadVec3& origin, float yawDegrees)
    {
        ModelObject* object = Place(origin, yawDegrees);
        object->model.Assign(new zadCorvathMXRenderResource(zadStr(name)));
        object->model->BeginInitResource();
        EXPECT_TRUE(object->model->m_bLoaded) << name;
        object->UpdateBounds();
        object->LinkToGroups();
        return object;
    }
    static void ResetPose(zadCorvathComponent& component)
    {
        component.m_orientationInterpolant.Reset();
        component.m_positionInterpolant.Reset();
        for (uint64 c = 0; c < component.m_children.Length(); ++c) {
            ResetPose(component.m_children[c]);
        }
    }
    // The ship, the half-open door and the eight pickups in the hall.
    void FillHall(float shipOpacity)
    {
        ModelObject* ship = PlaceCOB("models/dadidured.cob", zadVec3(90, 60, 30), 150.0f, 0.0f);
        ship->opacity = shipOpacity;
        ship->colour[0] = 96; // a reddish team tint
        PlaceCOB("models/door.cob", zadVec3(-110, 150, -4), 0.0f, 0.5f * kCOBTicksPerSecond);
        // The pickups in a row across the view, 250 units ahead of the camera.
        const char* const pickups[] = {"shield", "pulse", "vulcan", "seeker", "proxmine", "ammo", "crystal", "goldbar"};
        for (int32 i = 0; i < 8; ++i) {
            const float k = (float(i) - 3.5f) * 52.0f;
            PlaceMX(("models/" + std::string(pickups[i]) + ".mx").c_str(),
                    zadVec3(-25.0f + 0.79f * k, 17.5f - 0.62f * k, -60.0f), 20.0f * float(i));
        }
    }

    // A ship of player id with the skin (the base package's skin models), in team at origin.
    zadPuppet* Ship(int32 id, const char* skin, int32 team, const zadVec3& origin, float yawDegrees)
    {
        static const bool read = [] {
            zadDefFile mods;
            Defs_ParseText("defs/bikeMods.txt", "Mod_Standard { }\n", mods);
            zadBikeModDefinition::Instance().ReadDefinitions(mods);
            zadDefFile skins;
            Defs_ParseText("defs/playerSkins.txt",
                           "Skin_Dadidured { bikeMod Mod_Standard model \"models/dadidured.cob\" }\n"
                           "Skin_Vessa { bikeMod Mod_Standard model \"models/vessa.cob\" }\n"
                           "Skin_Pickup { bikeMod Mod_Standard model \"models/goldbar.mx\" }\n",
                           skins);
            zadCorvathPlayerSkinDefinition::Instance().ReadDefinitions(skins);
            return true;
        }();
        (void)read;
        zadPuppet* ship = new zadPuppet();
        ship->m_origin = origin;
        ship->m_group = 0;
        const float half = yawDegrees * 0.5f * 0.017453292f;
        ship->SetOrientation(zadQuat::FromComponents(0.0f, 0.0f, std::sin(half), std::cos(half)));
        ship->m_orientationInterp.Reset();
        ship->StartInterpolation();
        ship->AttachToPlayer(id);
        GameInstance().m_players[id].m_nTeam = team;
        ship->SetSkin(skin);
        ship->AnimateSkinModel();
        if (ship->GetSkinCob() != nullptr) {
            ResetPose(ship->GetSkinCob()->m_root);
        }
        ship->UpdateBounds();
        ship->LinkToGroups();
        return ship;
    }

    // The hall's view from its south-west corner.
    std::vector<uint8_t> Frame() { return WorldPassScene::Frame(zadVec3(-180, -180, 10), 52.0f); }
    static void Save(const std::string& name, const std::vector<uint8_t>& pixels)
    {
        WorldPass_SavePicture(name, pixels, kWidth, kHeight);
    }
    static size_t Differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int tolerance)
    {
        return WorldPass_DifferingPixels(a, b, tolerance);
    }
};

TEST_F(ModelDrawGL, ShipDoorAndPickupsInTheOpaquePass)
{
    const std::vector<uint8_t> empty = Frame();
    FillHall(1.0f);
    const std::vector<uint8_t> pixels = Frame();
    Save("models_hall", pixels);
    EXPECT_GT(Differing(empty, pixels, 24), size_t(kWidth * kHeight / 20)) << "the models cover part of the hall";
    EXPECT_TRUE(CompareWithGolden("models_hall", pixels, kWidth, kHeight, 24, 0.005));
}

TEST_F(ModelDrawGL, CloakedShipAndTranslucentCrystalInTheTranslucentPass)
{
    FillHall(0.25f);
    const std::vector<uint8_t> pixels = Frame();
    Save("models_cloaked", pixels);
    EXPECT_TRUE(CompareWithGolden("models_cloaked", pixels, kWidth, kHeight, 24, 0.005));
}

TEST_F(ModelDrawGL, PsychedelicTintReplacesTheLightGrid)
{
    FillHall(1.0f);
    const std::vector<uint8_t> plain = Frame();
    GameInstance().m_cheatFlags |= kCheatFlagPsychedelic;
    GameInstance().m_tickCount = 700;
    const std::vector<uint8_t> pixels = Frame();
    GameInstance().m_tickCount = 0;
    Save("models_psychedelic", pixels);
    EXPECT_GT(Differing(plain, pixels, 8), 0u) << "the tint changes the models' colours";
    EXPECT_TRUE(CompareWithGolden("models_psychedelic", pixels, kWidth, kHeight, 24, 0.005));
}

TEST_F(ModelDrawGL, ShipsInTheWorldPass)
{
    // Two componented skins in their team colours and an MX skin without a team.
    const std::vector<uint8_t> empty = Frame();
    Ship(1, "Skin_Dadidured", 0, zadVec3(-40, 40, 0), 90.0f);
    Ship(2, "Skin_Vessa", 1, zadVec3(80, 20, -40), 150.0f);
    zadPuppet* mx = Ship(3, "Skin_Pickup", -1, zadVec3(0, -20, -70), 0.0f);
    EXPECT_EQ(mx->GetSkinModelKind(), 1);
    const std::vector<uint8_t> pixels = Frame();
    Save("models_ships", pixels);
    EXPECT_GT(Differing(empty, pixels, 24), size_t(kWidth * kHeight / 50)) << "the ships are drawn";
    EXPECT_TRUE(CompareWithGolden("models_ships", pixels, kWidth, kHeight, 24, 0.005));
}

} // namespace
