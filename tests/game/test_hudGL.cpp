// ctest-process: shared
// The HUD on a real device (Mesa's llvmpipe in a window under a private X server) with the game's
// own fonts, sprite sheets, icons and programs: one local player in styles 0 and 1 and four local
// players, over a cleared frame, with the clock at 90 tics, a flash, two power-ups, three top
// messages, a trigger message and the thermometer; and the single-player marks in each of the
// five styles (two boss bars, an enemy's bracket frame, the defend bar, a name tag); and a
// multiplayer match's HUD (the scoreboard of a free-for-all and of a team match, the rank, points
// and team lines in styles 0 and 3), compared with golden pictures; and the colour picker's
// program painting its field; the single-player status lines, style 1's label-and-value lines
// and the reserve list a font line apart.
#include "core/zpf.h"
#include "framework/delegate.h"
#include "game/defs/playerSkinDef.h"
#include "game/enemy/corvathEnemy.h"
#include "game/gameMode/gameModeMatch.h"
#include "game/gameMode/gameModeSP.h"
#include "game/menu/localization.h"
#include "game/menu/translation.h"
#include "game/hudWidgets/corvathHudWidgetObjectTracker.h"
#include "game/hudWidgets/corvathHudWidgetVintra.h"
#include "renderer/batchedVertices.h"
#include "renderer/renderFont.h"
#include "renderer/renderer.h"
#include "ui/uiColorPicker.h"
#include "support/goldenImage.h"
#include "support/hudHelpers.h"
#include "support/openGLDevice.h"
#include "support/renderFakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

// The X, D-Bus and OpenGL client libraries keep some allocations for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libX11-xcb.so\nleak:libxcb.so\nleak:libGLX_mesa.so\n"
           "leak:swrast_dri.so\n";
}
// mcpp's macro look-up (the language file goes through the preprocessor) compares a name with
// memcmp over the length of the longer name.
extern "C" const char* __asan_default_options()
{
    return "strict_memcmp=0";
}

namespace {

constexpr int32 kWidth = 640;
constexpr int32 kHeight = 480;

zadTest::OpenGLDevice& Device()
{
    static zadTest::OpenGLDevice device;
    return device;
}

class HudGL : public testing::Test {
public:
    static void SetUpTestSuite()
    {
        namespace fs = std::filesystem;
        sSavedEngine = zad::cEngine;
        zad::cEngine = &sEngine;
        sStarted = Device().Start(kWidth, kHeight);
        if (!sStarted) {
            return;
        }
        // The game's programs and the HUD's content, as loose files of the base folder.
        const fs::path base = Device().BasePath();
        for (const char* program : {"default.shader", "distanceField.shader", "colorPicker.shader"}) {
            fs::copy_file(fs::path(ZAD_SOURCE_DIR) / "data/progs" / program, base / "progs" / program,
                          fs::copy_options::overwrite_existing);
        }
        for (const char* name : {"fonts/hudfont.zfont",
                                 "fonts/hudfont.png",
                                 "fonts/smallnum.zfont",
                                 "fonts/smallnum.png",
                                 "sprites/NUM2_sprite.txt",
                                 "sprites/NUM2.tga",
                                 "sprites/thermo_sprite.txt",
                                 "sprites/thermo.tga",
                                 "gfx/p_stealth.png",
                                 "gfx/p_gpod.png",
                                 "gfx/p_invul.png",
                                 "gfx/p_scatter.png",
                                 "gfx/hud_target.png",
                                 "fonts/Infinium Guardian.ttf",
                                 "fonts/FreeUniversal-Regular.ttf",
                                 "gfx/hud_vintra_hull_bar.png",
                                 "gfx/hud_vintra_shield_bar.png",
                                 "gfx/hud_vintra_nitro_bar.png",
                                 "gfx/hud_vintra_tlback.png",
                                 "gfx/hud_vintra_player_barframe.png",
                                 "gfx/hud_vintra_boss_barframe.png"}) {
            fs::create_directories((base / name).parent_path());
            fs::copy_file(fs::path(ZAD_DATA_STAGE_DIR) / name, base / name, fs::copy_options::overwrite_existing);
        }
        // The English texts, for the match's pictures.
        fs::create_directories(base / "localization");
        fs::copy_file(fs::path(ZAD_SOURCE_DIR) / "data/localization/loc_english.txt",
                      base / "localization/loc_english.txt", fs::copy_options::overwrite_existing);
        zadRHI::cShaders->ReloadShaders();
        Render_Init();
    }
    static void TearDownTestSuite()
    {
        if (sStarted) {
            Hud_GetLocal().ClearWidgets();
            Render_Shutdown();
            Render_GetImmediateBatch().OnRestart();
            Device().Stop();
        }
        zad::cEngine = sSavedEngine;
    }

protected:
    void SetUp() override { ASSERT_TRUE(sStarted) << Device().Error(); }

    // Clears the frame, draws the HUD and reads the window back top row first.
    std::vector<uint8_t> DrawHud()
    {
        zadRHIState* state = zadRHI::cState;
        state->Present();
        state->SetViewportToWindow();
        state->SetClearColor(0.12f, 0.14f, 0.2f, 1.0f);
        state->Clear(RCLEAR_ALL);
        state->EnableDepthTest(false);
        state->EnableCull(false);
        Hud_GetLocal().Draw();
        state->Finish();
        std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
        void* out = pixels.data();
        state->ReadPixels(&out);
        // The window shows colour only; the HUD's blending leaves its own alpha in the buffer.
        for (size_t i = 3; i < pixels.size(); i += 4) {
            pixels[i] = 255;
        }
        return zadTest::FlipRows(pixels, kWidth, kHeight);
    }

    // The HUD of `players` local players with everything running, in style.
    std::vector<uint8_t> Scene(int32 players, const char* style)
    {
        g_hudType.Set(style);
        zadTest::HudTestPlayers world;
        world.SetPlayers(players);
        world.UseTemperature();
        world.m_clock = 90.0f;
        world.m_heat = 60.0f;
        for (int32 i = 0; i < players; ++i) {
            world.BuildHud(i);
        }
        for (int32 i = 0; i < players; ++i) {
            world.StartEverything(i, 0);
        }
        // Twelve tics in: the messages have grown in, the flash is part-way out.
        for (int32 i = 0; i < 12; ++i) {
            Hud_GetLocal().Tick();
        }
        std::vector<uint8_t> picture = DrawHud();
        g_hudType.Set("0");
        return picture;
    }

    static inline TestEngine sEngine;
    static inline zadEngine* sSavedEngine = nullptr;
    static inline bool sStarted = false;
};

TEST_F(HudGL, OnePlayerInStyleZero)
{
    EXPECT_TRUE(zadTest::CompareWithGolden("hudStyle0", Scene(1, "0"), kWidth, kHeight));
}

TEST_F(HudGL, OnePlayerInStyleOne)
{
    EXPECT_TRUE(zadTest::CompareWithGolden("hudStyle1", Scene(1, "1"), kWidth, kHeight));
}

// The label-and-value lines of HUD style 1 put their value a fixed distance right of the label's
// start, whatever the label's width: in every language the label ends before its value begins
// (the shield line once read "Bike Computer" and ran into its number).
TEST_F(HudGL, StyleOneLabelsEndBeforeTheirValuesInEveryLanguage)
{
    namespace fs = std::filesystem;
    zadFont* font = zadFont::GetZFont("hudfont");
    ASSERT_NE(font, nullptr);
    // The labels zadPlayer::CreateHudWidgets gives a value offset, with that offset.
    const std::pair<const char*, float> labels[] = {
        {"$LT_MENU_NEW_ChangeBike3", 64.0f}, {"$HULL_FULL", 64.0f}, {"$POWER", 86.0f}};
    for (const char* language : {"english", "french", "german", "italian", "spanish"}) {
        SCOPED_TRACE(language);
        const std::string file = std::string("localization/loc_") + language + ".txt";
        fs::copy_file(fs::path(ZAD_SOURCE_DIR) / "data" / file, Device().BasePath() / file,
                      fs::copy_options::overwrite_existing);
        Translation_Local().Clear();
        ASSERT_TRUE(Translation_Local().LoadLanguage(0, file.c_str()));
        for (const auto& [key, offset] : labels) {
            const zadStr text = zadTranslation::Translate(key);
            ASSERT_STRNE(text.c_str(), key);
            // The value starts at offset + 4; a space's width of room is left before it.
            const float scale = font->m_scale; // DrawString's at scale 1
            EXPECT_LE(font->StringWidth(text.c_str(), scale, 0) + font->StringWidth(" ", scale, 0), offset + 4.0f)
                << key << " \"" << text.c_str() << "\"";
        }
    }
    Translation_Local().Clear();
}

// The single-player status lines (lives, gold, enemies) lie a drawn line of the game's HUD font
// apart: no glyph of one row reaches into the next (at 8 units apart they met at every size).
TEST_F(HudGL, SinglePlayerStatusLinesDoNotMeet)
{
    zadFont* font = zadFont::GetZFont("hudfont");
    ASSERT_NE(font, nullptr);
    const char* const rows[] = {"Lives 5 gjpqy", "Gold 0 \xc4\xd6 gjpqy", "Enemies 12 gjpqy"};
    for (int32 row = 0; row + 1 < 3; ++row) {
        SCOPED_TRACE(row);
        float bottom = -1.0e9f;
        float top = 1.0e9f;
        ASSERT_TRUE(
            font->LayOutString(rows[row], 32.0f, zadGameModeSP::StatusLineY(row), 1.0f, false,
                               [&](const zadFont::GlyphQuad& quad) { bottom = std::max(bottom, quad.bottom); }));
        ASSERT_TRUE(font->LayOutString(rows[row + 1], 32.0f, zadGameModeSP::StatusLineY(row + 1), 1.0f, false,
                                       [&](const zadFont::GlyphQuad& quad) { top = std::min(top, quad.top); }));
        EXPECT_LE(bottom, top);
    }
    EXPECT_EQ(zadGameModeSP::StatusLineY(0), 32.0f) << "the first row stays where it was";
}

namespace {

// The HUD font as it is, noting the box of every text it is asked to draw (its glyph quads, in the
// HUD's 640 x 480 units) before drawing it.
class MeasuringFont final : public zadFont {
public:
    struct Text {
        std::string text;
        float left = 1.0e9f, top = 1.0e9f, right = -1.0e9f, bottom = -1.0e9f;
    };
    explicit MeasuringFont(const zadFont& font) : zadFont(font) {}
    void DrawString(const char* text, float x, float y, float scale, bool centre, const uint8 top[4],
                    const uint8 bottom[4]) override
    {
        Text box;
        box.text = text;
        if (LayOutString(text, x, y, scale, centre, [&](const GlyphQuad& quad) {
                box.left = std::min(box.left, quad.left);
                box.top = std::min(box.top, quad.top);
                box.right = std::max(box.right, quad.right);
                box.bottom = std::max(box.bottom, quad.bottom);
            })) {
            m_texts.push_back(box);
        }
        zadFont::DrawString(text, x, y, scale, centre, top, bottom);
    }
    std::vector<Text> m_texts;
};

} // namespace

// The texts of HUD style 1 as the player's HUD set-up places them, for a player carrying every
// weapon of the game: the shield and hull lines, the power, current primary and secondary weapon
// lines and the reserve list lie a drawn line of the HUD font apart, so that no glyph of one text
// reaches into another's (10 units apart, the lines and the list's rows met). The picture is in
// the temporary folder as hudStyleOneRows.png.
TEST_F(HudGL, StyleOneLinesAndTheReserveListDoNotMeet)
{
    zadFont* font = zadFont::GetZFont("hudfont");
    ASSERT_NE(font, nullptr);
    ASSERT_GT(font->LineHeight(font->m_scale), 10.0f) << "the font's line is taller than the layout's rows";
    Translation_Local().Clear();
    ASSERT_TRUE(Translation_Local().LoadLanguage(0, "localization/loc_english.txt"));
    g_hudType.Set("1");
    zadTest::HudTestPlayers world;
    zadCorvathPlayerSkinInfo skin;
    world.Ship(0).m_pSkin = &skin;
    zadPlayer& player = world.Player(0);
    // The game's weapons, each owned, with ammunition of several digits.
    zadPrimaryWeaponInfo primaryInfo[4];
    int32 pools[4] = {500, 1250, 80, 64};
    const char* const primaryNames[4] = {"Pulse", "Vulcan", "Fusion", "OrbitPulsar"};
    player.m_primaryWeapons.Clear();
    for (int32 i = 0; i < 4; ++i) {
        primaryInfo[i].name = primaryNames[i];
        zadCorvathPrimaryWeapon weapon;
        weapon.m_pDefinition = &primaryInfo[i];
        weapon.m_pAmmoPool = &pools[i];
        weapon.m_bOwned = true;
        player.m_primaryWeapons.Push(weapon);
    }
    zadSecondaryWeaponInfo seeker, mine;
    seeker.name = "Seeker";
    seeker.weaponClass = SECONDARY_CLASS_MISSILE;
    mine.name = "ProxMine";
    mine.weaponClass = SECONDARY_CLASS_MINE;
    player.m_secondaryWeapons.Clear();
    for (zadSecondaryWeaponInfo* info : {&seeker, &mine}) {
        zadCorvathSecondaryWeapon weapon;
        weapon.m_pDefinition = info;
        weapon.m_iAmmo = 12;
        weapon.m_bOwned = true;
        player.m_secondaryWeapons.Push(weapon);
    }
    player.m_pCurrentPrimary = &player.m_primaryWeapons[3];
    player.m_pCurrentSecondary = &player.m_secondaryWeapons[1];
    player.m_nShieldDisplay = 200;
    player.m_nHullDisplay = 100;
    player.m_byPowerLevel = 2;
    player.CreateHudWidgets();

    // Every text widget of the player's HUD draws with the measuring copy of its font.
    MeasuringFont measuring(*font);
    const zadArray<zadSharedPtr<zadHudWidget>>& widgets = Hud_GetLocal().GetEntry(0).m_aWidgets;
    for (uint32 i = 0; i < widgets.Length(); ++i) {
        zadHudWidget* w = widgets[i].Get();
        if (auto* a = dynamic_cast<zadCorvathHudSimpleStatus<int32>*>(w)) {
            a->m_pFont = &measuring;
        } else if (auto* b = dynamic_cast<zadCorvathHudSimpleStatus<uint8>*>(w)) {
            b->m_pFont = &measuring;
        } else if (auto* c = dynamic_cast<zadCorvathPrimaryWeaponDisplay*>(w)) {
            c->m_pFont = &measuring;
        } else if (auto* d = dynamic_cast<zadCorvathSecondaryWeaponDisplay*>(w)) {
            d->m_pFont = &measuring;
        } else if (auto* e = dynamic_cast<zadCorvathHudReserve*>(w)) {
            e->m_pFont = &measuring;
        }
    }
    const std::vector<uint8_t> picture = DrawHud();
    zadTest::WriteRGBAPng((std::filesystem::temp_directory_path() / "hudStyleOneRows.png").string(), picture, kWidth,
                          kHeight);
    g_hudType.Set("0");
    Translation_Local().Clear();

    // Shield and hull, power, primary and secondary (a label and a value each), six weapons of the
    // reserve list (a name and a count each).
    ASSERT_EQ(measuring.m_texts.size(), size_t(2 * 5 + 2 * 6));
    for (size_t i = 0; i < measuring.m_texts.size(); ++i) {
        for (size_t j = i + 1; j < measuring.m_texts.size(); ++j) {
            const MeasuringFont::Text& a = measuring.m_texts[i];
            const MeasuringFont::Text& b = measuring.m_texts[j];
            const bool meet = a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
            EXPECT_FALSE(meet) << "\"" << a.text << "\" (" << a.left << ", " << a.top << " to " << a.right << ", "
                               << a.bottom << ") and \"" << b.text << "\" (" << b.left << ", " << b.top << " to "
                               << b.right << ", " << b.bottom << ")";
        }
    }
}

TEST_F(HudGL, FourPlayers)
{
    EXPECT_TRUE(zadTest::CompareWithGolden("hudFourPlayers", Scene(4, "0"), kWidth, kHeight));
}

// The marks the trackers draw, at fixed points of the 640 x 480 window (viewport pixels): the
// bracket frame of the enemy tracker, the defend bar at a shield of 80 and a team mate's tag.
class HudGLMarks : public zadHudWidget {
public:
    HudGLMarks()
    {
        m_target.Assign(zadRender::cTextureManager->LoadTexture(zadStr("gfx/hud_target.png"), RTW_CLAMP, RTF_LINEAR));
    }
    void Draw() override
    {
        static const uint8 kWhite[4] = {255, 255, 255, 255};
        static const uint8 kMate[4] = {19, 191, 19, 191};
        const float enemy[3] = {200.0f, 200.0f, 0.5f};
        const float defended[3] = {400.0f, 140.0f, 0.5f};
        const float ship[3] = {480.0f, 300.0f, 0.5f};
        HudTracker_DrawTargetBrackets(m_target, enemy, 75.0f, kWhite);
        HudTracker_DrawDefendBar(defended, 80.0f);
        HudTracker_DrawNameTag(
            zadFont::GetTrueTypeFont(zadCorvathHudNames::kFontPath, zadCorvathHudNames::kFontSize, true, RTF_LINEAR),
            zadStr("Wingmate"), zadStr("87 42"), ship, kMate);
    }
    zadTextureRef m_target;
};

class HudGLEnemy : public zadCorvathEnemy {
public:
    HudGLEnemy() { m_link.Remove(); }
    float GetMaxShield() const override { return 300.0f; }
};

TEST_F(HudGL, SinglePlayerMarksInEachStyle)
{
    for (int32 style = 0; style <= 4; ++style) {
        SCOPED_TRACE(style);
        const std::string name = std::to_string(style);
        g_hudType.Set(name.c_str());
        zadTest::HudTestPlayers world;
        world.SetPlayers(1);
        world.BuildHud(0);
        HudGLEnemy first;
        HudGLEnemy second;
        first.m_shield = 300.0f;
        second.m_shield = 120.0f;
        auto* bar0 = new zadCorvathHudVintraBossBar(0);
        auto* bar1 = new zadCorvathHudVintraBossBar(1);
        Hud_GetLocal().AddWidget(0, zadSharedPtr<zadHudWidget>(bar0));
        Hud_GetLocal().AddWidget(0, zadSharedPtr<zadHudWidget>(bar1));
        Hud_GetLocal().AddWidget(0, zadSharedPtr<zadHudWidget>(new HudGLMarks()));
        int32 value = style;
        zadDelegateTable::GetGlobal().Execute("OnHudStyleChange", value);
        bar0->SetTarget(&first);
        bar1->SetTarget(&second);
        // The bars fill up to their enemies' shields.
        for (int32 i = 0; i < 300; ++i) {
            bar0->Tick();
            bar1->Tick();
        }
        EXPECT_TRUE(zadTest::CompareWithGolden("hudSinglePlayerMarks" + name, DrawHud(), kWidth, kHeight));
        Hud_GetLocal().ClearWidgets();
    }
    g_hudType.Set("0");
}

// A match's HUD for local player 0 (player id 0) among six players, as the mode builds it: in
// the team modes players 0 and 3 in team 0, 1 and 4 in team 2, 2 in team 1, 5 in team 3.
class HudGLMatch {
public:
    explicit HudGLMatch(int32 mode)
    {
        zadGameInstance& game = GameInstance();
        m_pOldMode = game.m_pGameMode.Release();
        m_oldGameMode = game.m_gameMode;
        m_pMode = static_cast<zadGameModeMatch*>(zadObject::Cast<zadGameMode>(GameMode_GetClass(mode)->Create()));
        m_pMode->Init();
        game.m_pGameMode.Reset(m_pMode);
        game.m_gameMode = mode;
        m_world.SetPlayers(1);
        m_world.Ship(0).m_bAlive = true;
        static const int32 kTeams[6] = {0, 2, 1, 0, 2, 3};
        static const int32 kScores[6] = {7, 12, 3, -2, 5, 0};
        static const char* const kNames[6] = {"Ada", "Brann", "Cato", "Dilys", "Egon", "Fenna"};
        for (int32 id = 0; id < 6; ++id) {
            zadPlayer& player = game.m_players[id];
            player.m_bInGame = true;
            player.m_nTeam = m_pMode->IsTeamGame() ? kTeams[id] : -1;
            player.m_nScore = kScores[id];
            player.m_name = kNames[id];
        }
        static const int32 kTeamScores[4] = {14, 3, 27, 0};
        for (int32 t = 0; t < 4; ++t) {
            teamScores[t] = kTeamScores[t];
        }
        m_pMode->m_fClock = 600.0f * 60.0f;
        Translation_Local().Clear();
        EXPECT_TRUE(Translation_Local().LoadLanguage(0, "localization/loc_english.txt"));
        m_pMode->BuildHud();
    }
    ~HudGLMatch()
    {
        zadGameInstance& game = GameInstance();
        Hud_GetLocal().ClearWidgets();
        for (int32 id = 0; id < MAX_PLAYERS; ++id) {
            game.m_players[id].m_bInGame = false;
            game.m_players[id].m_nTeam = -1;
            game.m_players[id].m_nScore = 0;
        }
        for (int32& score : teamScores) {
            score = 0;
        }
        game.m_pGameMode.Reset(m_pOldMode);
        game.m_gameMode = m_oldGameMode;
        Translation_Local().Clear();
    }
    HudGLMatch(const HudGLMatch&) = delete;
    HudGLMatch& operator=(const HudGLMatch&) = delete;

    static void Tics(int32 count)
    {
        for (int32 i = 0; i < count; ++i) {
            Hud_GetLocal().Tick();
        }
    }

private:
    zadTest::HudTestPlayers m_world;
    zadGameModeMatch* m_pMode = nullptr;
    zadGameMode* m_pOldMode = nullptr;
    int32 m_oldGameMode = 0;
};

TEST_F(HudGL, MatchScoreboardOfAFreeForAllAndOfTeams)
{
    for (const auto& [mode, name] : {std::pair{GAMEMODE_FREEFORALL, "FreeForAll"},
                                     std::pair{GAMEMODE_TEAMDEATHMATCH, "Teams"}}) {
        SCOPED_TRACE(name);
        HudGLMatch match(mode);
        // The board is up when the match begins.
        HudGLMatch::Tics(1);
        EXPECT_TRUE(zadTest::CompareWithGolden(std::string("hudScoreboard") + name, DrawHud(), kWidth, kHeight));
    }
}

TEST_F(HudGL, MatchRankAndTeamLinesInStylesZeroAndThree)
{
    for (const int32 style : {0, 3}) {
        SCOPED_TRACE(style);
        const std::string name = std::to_string(style);
        g_hudType.Set(name.c_str());
        HudGLMatch match(GAMEMODE_TEAMDEATHMATCH);
        int32 value = style;
        zadDelegateTable::GetGlobal().Execute("OnHudStyleChange", value);
        // Once the board has faded out: the clock, the rank line, the points and the team lines.
        HudGLMatch::Tics(90);
        EXPECT_TRUE(zadTest::CompareWithGolden("hudMatchLinesStyle" + name, DrawHud(), kWidth, kHeight));
    }
    g_hudType.Set("0");
}

// The colour picker's program on the device: over a quad its field runs from white (top left)
// to the hue (top right) and down to black, for hues 0 (red) and 1/3 (green).
TEST_F(HudGL, ColorPickerProgramPaintsTheSaturationValueField)
{
    zadRHIShader* shader = zadRHI::cShaders->FindShader("progs/colorPicker");
    ASSERT_NE(shader, nullptr);
    ASSERT_NE(UI_GetColorPickerParamsBuffer(), nullptr);
    for (const float hue : {0.0f, 1.0f / 3.0f}) {
        SCOPED_TRACE(hue);
        zadRHIState* state = zadRHI::cState;
        state->Present();
        state->SetViewportToWindow();
        state->SetClearColor(0.12f, 0.14f, 0.2f, 1.0f);
        state->Clear(RCLEAR_ALL);
        state->EnableDepthTest(false);
        state->EnableCull(false);
        state->EnableBlend(false);
        const cUniformBufferColorPickerParams params = {0.0f, 0.0f, hue, 0.0f};
        UI_GetColorPickerParamsBuffer()->Update(&params, 0, 0);
        Render_SetOrtho(0.0f, 0.0f, float(kWidth), float(kHeight));
        shader->Bind();
        static const uint8 kWhite[4] = {255, 255, 255, 255};
        zadBatchedVertices& batch = Render_GetImmediateBatch();
        const int32 base = batch.GetPendingVertexCount();
        batch.AddVertex(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, kWhite);
        batch.AddVertex(float(kWidth), 0.0f, 0.0f, 1.0f, 0.0f, kWhite);
        batch.AddVertex(0.0f, float(kHeight), 0.0f, 0.0f, 1.0f, kWhite);
        batch.AddVertex(float(kWidth), float(kHeight), 0.0f, 1.0f, 1.0f, kWhite);
        batch.AddTriangle(base + 0, base + 2, base + 1);
        batch.AddTriangle(base + 1, base + 2, base + 3);
        batch.DrawTriangles();
        zadRHI::cShaders->BindDefaultShader();
        state->Finish();
        std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
        void* out = pixels.data();
        state->ReadPixels(&out);
        pixels = zadTest::FlipRows(pixels, kWidth, kHeight);
        auto at = [&](int x, int y) {
            const uint8_t* p = &pixels[(size_t(y) * kWidth + size_t(x)) * 4];
            return std::array<int, 3>{p[0], p[1], p[2]};
        };
        const std::array<int, 3> full = hue == 0.0f ? std::array<int, 3>{255, 0, 0} : std::array<int, 3>{0, 255, 0};
        const struct {
            int x, y;
            std::array<int, 3> colour;
        } probes[] = {
            {2, 2, {255, 255, 255}},                  // top left: white
            {kWidth - 3, 2, full},                     // top right: the hue
            {2, kHeight - 3, {0, 0, 0}},              // bottom left: black
            {kWidth - 3, kHeight - 3, {0, 0, 0}},     // bottom right: black
            {kWidth / 2, kHeight / 2, {(255 + full[0]) / 4, (255 + full[1]) / 4, (255 + full[2]) / 4}},
        };
        for (const auto& probe : probes) {
            const std::array<int, 3> got = at(probe.x, probe.y);
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(got[size_t(c)], probe.colour[size_t(c)], 6) << probe.x << "," << probe.y << " channel " << c;
            }
        }
    }
}

} // namespace
