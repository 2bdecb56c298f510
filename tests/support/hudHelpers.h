// The HUD's test world: recording stand-ins for what the widgets draw through (a font that logs
// its texts, a virtual screen that logs its textures, a renderer that logs the model-view
// matrix, a rendering state that keeps every batch draw's vertices), all writing into one
// recording RHI log in drawing order; a memory package with the two sprite sheets; and player
// records with ships, weapons, timers and the HUD every player gets (the widgets at their
// places in the standard HUD styles).
//
// The stand-ins live for the whole test process (textures and sprite sheets made on them are
// cached by the renderer); HudWorld installs them for one test and puts the services back.
// HudTestPlayers alone serves tests on a real device.
#pragma once

#include "framework/dict.h"
#include "game/corvathGame.h"
#include "game/defs/bikeModDef.h"
#include "game/defs/primaryWeaponDef.h"
#include "game/defs/secondaryWeaponDef.h"
#include "game/game.h"
#include "game/hudWidgets/corvathCommonHudWidgets.h"
#include "game/hudWidgets/corvathHudWidgetDeathPrompt.h"
#include "game/hudWidgets/corvathHudWidgetDigitalClock.h"
#include "game/hudWidgets/corvathHudWidgetFlash.h"
#include "game/hudWidgets/corvathHudWidgetPowerup.h"
#include "game/hudWidgets/corvathHudWidgetReserve.h"
#include "game/hudWidgets/corvathHudWidgetThermo.h"
#include "game/hudWidgets/corvathHudWidgetTopMsg.h"
#include "game/hudWidgets/corvathHudWidgetTrigMsg.h"
#include "game/hudWidgets/hud.h"
#include "renderer/renderFont.h"
#include "renderer/renderScreen.h"
#include "renderer/renderer.h"
#include "renderer/sprite.h"
#include "renderer/texture.h"
#include "support/memoryPak.h"
#include "support/recordingApp.h"
#include "support/recordingRHI.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace zadTest {

// The log every HUD stand-in writes to (null: they log nothing).
inline RHICallLog*& HudLog()
{
    static RHICallLog* log = nullptr;
    return log;
}

inline std::string HudColour(const uint8 c[4])
{
    char text[32];
    std::snprintf(text, sizeof(text), "%d %d %d %d", c[0], c[1], c[2], c[3]);
    return text;
}

// A font of fixed metrics (8 units a character, 10 a line) that logs what it is asked to draw:
//   font.<name>("<text>",x,y,scale,centre,<top colour>)
//   font.<name>.shadowed("<text>",x,y,dx,dy,<top>,<bottom>,<shadow>)
class HudRecordingFont : public zadFont {
public:
    explicit HudRecordingFont(const char* name)
    {
        m_name = name;
        m_bLoaded = true;
        m_lineHeight = 10.0f;
        for (int32 c = 32; c < 256; ++c) {
            m_glyphs[c].width = 8;
            m_glyphs[c].height = 9;
        }
    }
    void DrawString(const char* text, float x, float y, float scale, bool centre, const uint8 top[4],
                    const uint8 bottom[4]) override
    {
        if (HudLog() != nullptr) {
            HudLog()->AddF("font.%s(\"%s\",%g,%g,%g,%d,%s)", m_name.c_str(), text, x, y, scale, centre,
                           HudColour(top).c_str());
        }
    }
    void DrawStringShadowed(const char* text, float x, float y, float scale, bool centre, float dx, float dy,
                            const uint8 top[4], const uint8 bottom[4], const uint8 shadowTop[4],
                            const uint8 shadowBottom[4]) override
    {
        if (HudLog() != nullptr) {
            HudLog()->AddF("font.%s.shadowed(\"%s\",%g,%g,%g,%g,%s,%s,%s)", m_name.c_str(), text, x, y, dx, dy,
                           HudColour(top).c_str(), HudColour(bottom).c_str(), HudColour(shadowTop).c_str());
        }
    }
};

// Logs the virtual screen and the textures drawn on it:
//   screen.SetVirtualScreen(stretch,w,h)   screen.DrawTexture(<name>,x,y,w,h,<colour>)
class HudRecordingScreen : public zadRenderScreen {
public:
    void SetVirtualScreen(bool stretch, float width, float height) override
    {
        HudLog()->AddF("screen.SetVirtualScreen(%d,%g,%g)", stretch, width, height);
    }
    void DrawTexture(zadTextureRenderResource* texture, float x, float y, const uint8 rgba[4], float width,
                     float height) override
    {
        const char* name = texture == nullptr                    ? "null"
                           : texture == Render_GetWhiteTexture() ? "_white"
                                                                 : texture->m_name.c_str();
        HudLog()->AddF("screen.DrawTexture(%s,%g,%g,%g,%g,%s)", name, x, y, width, height, HudColour(rgba).c_str());
    }
};

// Keeps the two matrices and logs model-view changes as renderer.ModelView(scale,x,y).
class HudRecordingRenderer : public zadRenderer {
public:
    zadMatrix GetProjectionMatrix() override { return m_projection; }
    void SetProjectionMatrix(const zadMatrix& matrix) override { m_projection = matrix; }
    zadMatrix GetModelViewMatrix() override { return m_modelView; }
    void SetModelViewMatrix(const zadMatrix& matrix) override
    {
        m_modelView = matrix;
        HudLog()->AddF("renderer.ModelView(%g,%g,%g)", matrix.m[0][0], matrix.m[3][0], matrix.m[3][1]);
    }
    zadMatrix m_projection;
    zadMatrix m_modelView;
};

// A rendering state that keeps the vertices of every batch draw (in index order) and logs
// state.DrawBatch(<vertices>).
class HudRecordingState : public RecordingState {
public:
    using RecordingState::RecordingState;
    void DrawIndexedVertexBuffer(int32 primitive, zadRHIBuffer* vertexBuffer, zadRHIBuffer* indexBuffer,
                                 const zadRHIVertexAttribute* attributes, int32 attributeCount, int32 indexCount,
                                 int32 firstIndex) override
    {
        std::vector<zadBatchedVertex> vertices;
        auto* vb = static_cast<RecordingBuffer*>(vertexBuffer);
        auto* ib = static_cast<RecordingBuffer*>(indexBuffer);
        for (int32 i = firstIndex; i < firstIndex + indexCount; ++i) {
            uint32 index = 0;
            std::memcpy(&index, ib->m_bytes.data() + size_t(i) * 4, 4);
            zadBatchedVertex v{};
            std::memcpy(&v, vb->m_bytes.data() + size_t(index) * sizeof(zadBatchedVertex), sizeof(v));
            vertices.push_back(v);
        }
        m_log.AddF("state.DrawBatch(%d)", int32(vertices.size()));
        m_draws.push_back(vertices);
    }
    std::vector<std::vector<zadBatchedVertex>> m_draws;
};

struct HudRecordingRHI {
    RHICallLog log;
    RecordingContext ctx{log};
    HudRecordingState state{log};
    RecordingShaders shaders{log};
};

// Sprite sheets of the test world: "sprites/NUM2" with the eight clock sprites on a 64 x 32
// texture and "sprites/thermo" with ten 32 x 16 frames on a 128 x 64 texture.
inline void AddHudSpriteFiles(MemoryPak& pak)
{
    pak.Add("sprites/NUM2_sprite.txt", "texture \"sprites/NUM2.tga\"\n"
                                       "sprite 0 2 2 16 4\nsprite 1 24 2 4 17\nsprite 2 32 2 4 16\n"
                                       "sprite 3 2 10 16 4\nsprite 4 40 2 4 17\nsprite 5 48 2 4 16\n"
                                       "sprite 6 2 18 16 4\nsprite 7 56 2 4 4\n");
    std::string thermo = "texture \"sprites/thermo.tga\"\n";
    for (int32 i = 0; i < 10; ++i) {
        thermo += "sprite " + std::to_string(i) + " " + std::to_string((i % 4) * 32) + " " +
                  std::to_string((i / 4) * 16) + " 32 16\n";
    }
    pak.Add("sprites/thermo_sprite.txt", thermo);
}

// Enters a font in the global font table under name for its lifetime, in place of any font of
// that name (one that an earlier level start of the process registered, say: the table keeps the
// first font of a name), and then gives the table its own entry back, or none. The font stays the
// caller's and must outlive every widget made meanwhile.
class HudFontStandIn {
public:
    HudFontStandIn(const char* name, zadFont* font) : m_name(name)
    {
        zadFontResources::Table& fonts = Render_GetFontResources().m_fonts;
        if (zadFontResources::Table::Node* node = fonts.Find(m_name)) {
            m_pPrevious = node->value;
            node->value = font;
        } else {
            fonts.Add(m_name, font);
        }
    }
    ~HudFontStandIn()
    {
        zadFontResources::Table& fonts = Render_GetFontResources().m_fonts;
        if (m_pPrevious) {
            fonts.Find(m_name)->value = m_pPrevious;
        } else {
            fonts.Remove(m_name);
        }
    }
    HudFontStandIn(const HudFontStandIn&) = delete;
    HudFontStandIn& operator=(const HudFontStandIn&) = delete;

private:
    zadStr m_name;
    zadFont* m_pPrevious = nullptr;
};

// What the stand-ins need for the whole process.
struct HudRig {
    HudRecordingRHI rhi;
    RecordingApp app;
    MemoryPak pak;
    HudRecordingScreen screen;
    HudRecordingRenderer renderer;
    // The recording fonts, kept for the process: widgets and draw records point at them.
    zadFont* hudFont = new HudRecordingFont("hudfont");
    zadFont* smallFont = new HudRecordingFont("smallnum");

    static HudRig& Get()
    {
        static HudRig* rig = new HudRig;
        return *rig;
    }
};

// Installs the process's stand-ins for a scope (recording RHI, application with a 1280 x 960
// window, memory package, screen, renderer, recording fonts) and puts the services back.
class HudRigInstall {
public:
    HudRigInstall()
        : m_rig(HudRig::Get()), m_savedApp(zadPlatform::cApp), m_savedPak(zad::cPakFile),
          m_savedScreen(zadRender::cScreen), m_savedRenderer(zadRender::cRenderer), m_rhi(m_rig.rhi)
    {
        HudLog() = &m_rig.rhi.log;
        zadPlatform::cApp = &m_rig.app;
        zad::cPakFile = &m_rig.pak;
        zadRender::cScreen = &m_rig.screen;
        zadRender::cRenderer = &m_rig.renderer;
        m_rig.app.m_width = 1280;
        m_rig.app.m_height = 960;
        m_rig.rhi.state.SetWindowSize(1280, 960);
        static bool sPrepared = Prepare();
        (void)sPrepared;
    }
    ~HudRigInstall()
    {
        HudLog() = nullptr;
        zadPlatform::cApp = m_savedApp;
        zad::cPakFile = m_savedPak;
        zadRender::cScreen = m_savedScreen;
        zadRender::cRenderer = m_savedRenderer;
    }
    HudRigInstall(const HudRigInstall&) = delete;
    HudRigInstall& operator=(const HudRigInstall&) = delete;

private:
    static bool Prepare()
    {
        HudRig& rig = HudRig::Get();
        AddHudSpriteFiles(rig.pak);
        zadRender::cTextureManager->CreateEmptyTexture(zadStr("sprites/NUM2.tga"), 64, 32, RPF_RGBA8, RTW_CLAMP,
                                                       RTF_LINEAR);
        zadRender::cTextureManager->CreateEmptyTexture(zadStr("sprites/thermo.tga"), 128, 64, RPF_RGBA8, RTW_CLAMP,
                                                       RTF_LINEAR);
        // Kept for the process: the sheets point at them.
        zadRender::cTextureManager->Find("SPRITES/NUM2.TGA")->AddRef();
        zadRender::cTextureManager->Find("SPRITES/THERMO.TGA")->AddRef();
        return Sprite_LoadSheet("sprites/NUM2") != nullptr && Sprite_LoadSheet("sprites/thermo") != nullptr;
    }

    HudRig& m_rig;
    zadPlatformApp* m_savedApp;
    zadPakFile* m_savedPak;
    zadRenderScreen* m_savedScreen;
    zadRenderer* m_savedRenderer;
    ScopedRecordingRHI m_rhi;
    // The recording fonts in place of any font of their names an earlier level start registered.
    HudFontStandIn m_hudFont{"hudfont", m_rig.hudFont};
    HudFontStandIn m_smallFont{"smallnum", m_rig.smallFont};
};

// One player's weapons, ship and values in the test world.
struct HudTestPlayer {
    HudTestPlayer() { ship.m_link.Remove(); } // the ship is the test's, not the object list's
    zadPuppet ship;
    zadBikeModInfo handling = [] {
        zadBikeModInfo h;
        h.startShield = 200.0f;
        h.startHull = 100.0f;
        return h;
    }();
    int32 pulseAmmo = 500;
};

// Player records 0-7 bound to the eight local players, the first `players` of them active with a
// ship, weapons and values; BuildHud adds every widget of this HUD for one of them. The game
// instance's local-player tables and the HUD are put back when it dies.
class HudTestPlayers {
public:
    HudTestPlayers()
    {
        zadGameInstance& game = GameInstance();
        for (int32 i = 0; i < MAX_LOCALPLAYERS; ++i) {
            m_savedActive[i] = game.m_localPlayerActive[i];
            m_savedIds[i] = game.m_clientPlayerID[i];
            game.m_clientPlayerID[i] = uint8(i);
        }
        // The HUD starts without widgets, whatever an earlier test of the process left in it.
        Hud_GetLocal().ClearWidgets();
        Hud_GetLocal().BindPlayers(game.m_clientPlayerID);
        m_pulse.name = "Pulse";
        m_laser.name = "Laser";
        m_missile.name = "Missile";
        m_missile.weaponClass = SECONDARY_CLASS_MISSILE;
        m_mine.name = "Mine";
        m_mine.weaponClass = SECONDARY_CLASS_MINE;
        SetPlayers(1);
    }
    ~HudTestPlayers()
    {
        Hud_GetLocal().ClearWidgets();
        zadGameInstance& game = GameInstance();
        for (int32 i = 0; i < MAX_LOCALPLAYERS; ++i) {
            game.m_localPlayerActive[i] = m_savedActive[i];
            game.m_clientPlayerID[i] = m_savedIds[i];
            ResetPlayer(game.m_players[i]);
        }
        zadCorvathHudThermo::s_pfnLevelUsesTemperature = m_savedThermoQuery;
    }
    HudTestPlayers(const HudTestPlayers&) = delete;
    HudTestPlayers& operator=(const HudTestPlayers&) = delete;

    // Activates local players 0 .. count - 1 and gives each a ship and its values.
    void SetPlayers(int32 count)
    {
        zadGameInstance& game = GameInstance();
        for (int32 i = 0; i < MAX_LOCALPLAYERS; ++i) {
            game.m_localPlayerActive[i] = i < count;
            if (i < count) {
                FillPlayer(i);
            }
        }
    }

    zadPlayer& Player(int32 localNum) { return GameInstance().m_players[localNum]; }
    zadPuppet& Ship(int32 localNum) { return m_players[localNum].ship; }

    // The player's HUD as the standard styles build it (the places of the widget tables), plus
    // a clock on m_clock, a thermometer on m_heat, top and trigger messages.
    void BuildHud(int32 localNum)
    {
        zadHudLocal& hud = Hud_GetLocal();
        zadPlayer* player = &Player(localNum);
        zadPuppet& ship = Ship(localNum);
        auto add = [&](zadHudWidget* widget) { return hud.AddWidget(localNum, zadSharedPtr<zadHudWidget>(widget)); };
        add(new zadCorvathHudSimpleStatus<int32>(player, "$POINTS", 32, 40, 48, &player->m_nScore, 7));
        add(new zadCorvathHudSimpleStatus<uint8>(player, "$POWER", 560, 406, 86, &player->m_byPowerLevel, 2));
        add(new zadCorvathHudSimpleStatus<int32>(player, "$LT_MENU_NEW_ChangeBike3", 0, zadPlayer::HudLowerRowY(0), 64,
                                                 &player->m_nShieldDisplay, 2));
        add(new zadCorvathHudSimpleStatus<int32>(player, "$HULL_FULL", 0, zadPlayer::HudLowerRowY(1), 64,
                                                 &player->m_nHullDisplay, 2));
        add(new zadCorvathPrimaryWeaponDisplay(player, 64, 418, false, 0, true, 5));
        add(new zadCorvathSecondaryWeaponDisplay(player, 576, 418, false, 0, true, 5));
        add(new zadCorvathPrimaryWeaponDisplay(player, 560, zadPlayer::HudLowerRowY(0), true, 88, false, 2));
        add(new zadCorvathSecondaryWeaponDisplay(player, 560, zadPlayer::HudLowerRowY(1), true, 88, false, 2));
        const uint8 shieldColour[4] = {0, 128, 255, 255};
        const uint8 hullColour[4] = {255, 0, 64, 255};
        const uint8 nitroColour[4] = {0, 255, 0, 255};
        add(new zadCorvathHudBar<float>("$SHIELD", 1, &ship.m_shield, ship.GetMaxShield(), &ship.m_dwShipFlags,
                                        SHIPFLAG_INVULNERABLE, 128, 120, 420, shieldColour, 5));
        add(new zadCorvathHudBar<float>("$HULL", 0, &ship.m_hull, ship.GetMaxHull(), nullptr, 0, 128, 392, 420,
                                        hullColour, 5));
        add(new zadCorvathHudBar<float>("NITRO", 0, &player->m_fNitro, 100.0f, &ship.m_dwShipFlags,
                                        SHIPFLAG_GOLDENPOWERPOD, 128, 260, 452, nitroColour, 7));
        add(new zadCorvathHudDeathPrompt(player));
        player->m_hudFlash = add(new zadCorvathHudFlash(player));
        add(new zadCorvathHudReserve(player, 560, 204, 88));
        add(new zadCorvathHudPowerup(player, "gfx/p_stealth.png", 242, &ship.m_fStealthTime));
        add(new zadCorvathHudPowerup(player, "gfx/p_gpod.png", 258, &player->m_fGoldenPodTime));
        add(new zadCorvathHudPowerup(player, "gfx/p_invul.png", 274, &ship.m_fInvulnerableTime));
        add(new zadCorvathHudPowerup(player, "gfx/p_scatter.png", 290, &ship.m_fScatterTime));
        add(new zadCorvathHudDigitalClock(player, 448, 320, &m_clock));
        add(new zadCorvathHudThermo(player, 448, 320, &m_heat));
        player->m_hudTopMsg = add(new zadCorvathHudTopMsg(player));
        player->m_hudTriggerMsg = add(new zadCorvathHudTriggerMsg(player));
    }

    // Makes the level use the temperature (the thermometer draws).
    void UseTemperature()
    {
        zadCorvathHudThermo::s_pfnLevelUsesTemperature = [] { return true; };
    }

    // Every widget of a player's HUD busy: a flash, two power-ups, three top messages, a
    // trigger message; then `tics` HUD tics.
    void StartEverything(int32 localNum, int32 tics)
    {
        Ship(localNum).m_fStealthTime = 600.0f;
        Ship(localNum).m_fScatterTime = 125.0f;
        const uint8 red[4] = {255, 64, 64, 224};
        static_cast<zadCorvathHudFlash*>(Player(localNum).m_hudFlash.Lock().Get())->Start(red);
        const zadHudTopMsgLock lock = LockHudTopMsg(Player(localNum).m_hudTopMsg);
        zadCorvathHudTopMsg* top = lock.Get();
        const uint8 white[4] = {255, 255, 255, 255};
        const uint8 yellow[4] = {255, 255, 0, 255};
        top->AddMessage("Extra life!", white, 300);
        top->AddMessage("Shield critical", yellow, 300);
        top->AddMessage("Cheat enabled", white, 300);
        static_cast<zadCorvathHudTriggerMsg*>(Player(localNum).m_hudTriggerMsg.Lock().Get())
            ->SetMessage("The reactor door is open. Reach the exit before the core melts down.");
        for (int32 i = 0; i < tics; ++i) {
            Hud_GetLocal().Tick();
        }
    }

    float m_clock = 0.0f;
    float m_heat = 50.0f;
    zadPrimaryWeaponInfo m_pulse;
    zadPrimaryWeaponInfo m_laser;
    zadSecondaryWeaponInfo m_missile;
    zadSecondaryWeaponInfo m_mine;

private:
    void FillPlayer(int32 i)
    {
        zadPlayer& player = Player(i);
        HudTestPlayer& data = m_players[i];
        data.ship.m_dwPuppetFlags = 0;
        data.ship.m_dwShipFlags = 0;
        data.ship.m_iDeathState = 0;
        data.ship.m_fStealthTime = 0.0f;
        data.ship.m_fInvulnerableTime = 0.0f;
        data.ship.m_fScatterTime = 0.0f;
        data.ship.m_pHandling = &data.handling;
        data.ship.m_shield = 100.0f;
        data.ship.m_hull = 50.0f;
        player.m_pActor = &data.ship;
        player.m_nScore = 7 + i;
        player.m_byPowerLevel = 1;
        player.m_nShieldDisplay = 100;
        player.m_nHullDisplay = 50;
        player.m_fNitro = 75.0f;
        player.m_fGoldenPodTime = 0.0f;
        player.m_primaryWeapons.Clear();
        player.m_secondaryWeapons.Clear();
        player.m_cOrbitals.Clear();
        zadCorvathPrimaryWeapon pulse;
        pulse.m_pDefinition = &m_pulse;
        pulse.m_pAmmoPool = &data.pulseAmmo;
        pulse.m_bOwned = true;
        zadCorvathPrimaryWeapon laser;
        laser.m_pDefinition = &m_laser;
        laser.m_bOwned = true;
        player.m_primaryWeapons.Push(pulse);
        player.m_primaryWeapons.Push(laser);
        zadCorvathSecondaryWeapon mine;
        mine.m_pDefinition = &m_mine;
        mine.m_iAmmo = 4;
        mine.m_bOwned = true;
        zadCorvathSecondaryWeapon missile;
        missile.m_pDefinition = &m_missile;
        missile.m_iAmmo = 3;
        missile.m_bOwned = true;
        player.m_secondaryWeapons.Push(mine);
        player.m_secondaryWeapons.Push(missile);
        player.m_pCurrentPrimary = &player.m_primaryWeapons[0];
        player.m_pCurrentSecondary = &player.m_secondaryWeapons[1];
    }

    static void ResetPlayer(zadPlayer& player)
    {
        player.m_pActor = nullptr;
        player.m_pCurrentPrimary = nullptr;
        player.m_pCurrentSecondary = nullptr;
        player.m_primaryWeapons.Clear();
        player.m_secondaryWeapons.Clear();
        player.m_cOrbitals.Clear();
        player.m_hudTopMsg = zadWeakPtr<zadHudWidget>();
        player.m_hudTriggerMsg = zadWeakPtr<zadHudWidget>();
        player.m_hudFlash = zadWeakPtr<zadHudWidget>();
        player.m_nScore = 0;
        player.m_fGoldenPodTime = 0.0f;
    }

    bool m_savedActive[MAX_LOCALPLAYERS] = {};
    uint8 m_savedIds[MAX_LOCALPLAYERS] = {};
    bool (*m_savedThermoQuery)() = zadCorvathHudThermo::s_pfnLevelUsesTemperature;
    HudTestPlayer m_players[MAX_LOCALPLAYERS];
};

// The test world on the recording stand-ins: installs them (a 1280 x 960 window), then the
// players of HudTestPlayers; the log starts empty.
class HudWorld : private HudRigInstall, public HudTestPlayers {
public:
    HudWorld()
    {
        HudRig::Get().rhi.log.Clear();
        HudRig::Get().rhi.state.m_draws.clear();
    }
};

} // namespace zadTest
