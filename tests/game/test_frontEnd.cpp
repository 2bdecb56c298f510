// ctest-process: shared
// The front end's states without a window: the sign-in timeline, the credit roll's positions,
// fade and skip, and the title screen's wheel (moves, activations, level changes, flights, the
// multiplayer refusal, a second start) with its springs, camera, monitors, labels and picking.
#include "support/gameFakes.h"
#include "support/memoryPak.h"
#include "support/recordingRHI.h"

#include "core/cmd.h"
#include "core/cvar.h"
#include "game/credits/creditLines.h"
#include "game/game.h"
#include "game/gameCommands.h"
#include "game/gameMode/spLevelStats.h"
#include "game/gameState/frontEndStates.h"
#include "game/gameState/titleScreen.h"
#include "game/menu/menuManager.h"
#include "game/sfx/corvathSFX.h"
#include "math/scalarMath.h"
#include "platform/input.h"
#include "platform/inputEvent.h"
#include "platform/platformApp.h"
#include "renderer/batchedVertices.h"
#include "renderer/renderView.h"
#include "renderer/renderFont.h"
#include "renderer/renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace zadTest;

namespace {

class FrontEndSFX : public zadCorvathSFX {
public:
    uint32 PlaySound(int32 refIndex, float, zadActor*, const zadVec3*, uint32, float) override
    {
        sounds.push_back(refIndex);
        return 0;
    }
    std::vector<int32> sounds;
};

class FrontEndMenus : public zadUIMenuManager {
public:
    void OpenMenu(const char* className) override
    {
        log.push_back(std::string("open ") + className);
        open = true;
    }
    void OpenNotify(const char* title, const char* text, int32 style, void (*)()) override
    {
        log.push_back(std::string("notify ") + title + ": " + text + " " + std::to_string(style));
        open = true;
    }
    void CloseAll() override
    {
        log.push_back("close all");
        open = false;
    }
    bool IsMenuActive() override { return open; }
    std::vector<std::string> log;
    bool open = false;
};

class FrontEndSignIn : public zadSocialSignIn {
public:
    bool CheckMultiplayerPermissions(zadStr& message, bool) override
    {
        message = reason.c_str();
        return allowed;
    }
    bool GetUserAvatar(zadArray<uint8>& rgba, int32& width, int32& height) override
    {
        if (avatarSide == 0) {
            return false;
        }
        rgba.Clear();
        uint8* pixels = rgba.PushSlots(uint32(avatarSide * avatarSide * 4));
        std::memset(pixels, 200, size_t(avatarSide * avatarSide * 4));
        width = height = avatarSide;
        return true;
    }
    bool allowed = true;
    std::string reason;
    int32 avatarSide = 0; // 0: no picture
};

// The renderer's projections, written into the recording RHI's log among its calls.
class FrontEndOrthoRenderer : public zadRenderer {
public:
    explicit FrontEndOrthoRenderer(RHICallLog& log) : m_log(log) {}
    void SetOrtho(float left, float top, float right, float bottom) override
    {
        m_log.AddF("renderer.SetOrtho(%g,%g,%g,%g)", left, top, right, bottom);
        zadRenderer::SetOrtho(left, top, right, bottom);
    }

private:
    RHICallLog& m_log;
};

zadInputEvent FrontEndKey()
{
    zadInputEvent event{};
    event.type = IE_KEYDOWN;
    event.data1 = 13;
    event.data5 = -1;
    return event;
}

class FrontEnd : public testing::Test {
protected:
    void SetUp() override
    {
        GameCommands_Register();
        FrontEnd_RegisterCommands();
        m_savedSFX = zadGame::cSFX;
        m_savedMenus = zadGame::cMenuManager;
        m_savedSignIn = zad::cSocialSignIn;
        zadGame::cSFX = &m_sfx;
        zadGame::cMenuManager = &m_menus;
        zad::cSocialSignIn = &m_signIn;
        zadGameInstance& game = GameInstance();
        game.m_gameState = GS_TITLE;
        game.m_pendingGameState = 0;
        ClearBits();
        Title_ResetModule();
    }
    void TearDown() override
    {
        zadGame::cSFX = m_savedSFX;
        zadGame::cMenuManager = m_savedMenus;
        zad::cSocialSignIn = m_savedSignIn;
        GameInstance().m_gameState = GS_NONE;
        GameInstance().m_pendingGameState = 0;
        ClearBits();
        Title_ResetModule();
    }
    static void ClearBits()
    {
        for (uint32& bits : GameInstance().m_menuCommands) {
            bits = 0;
        }
    }
    // One key press carrying the menu bit, as the key's binding leaves it.
    bool Press(uint32 bit)
    {
        GameInstance().m_menuCommands[0] |= bit;
        const bool taken = m_title.ProcessInput(FrontEndKey());
        ClearBits(); // the end of the tic
        return taken;
    }
    void Tics(int32 count, zadGameState& state)
    {
        for (int32 i = 0; i < count; ++i) {
            state.Tick();
        }
    }
    // Tics until the wheel is ready and the camera still.
    void Settle()
    {
        for (int32 i = 0; i < 600; ++i) {
            const zadTitleModule& m = Title_GetModule();
            if (!m.camera.IsMoving() && (m.phase & TITLE_READY) != 0) {
                return;
            }
            m_title.Tick();
        }
        FAIL() << "the wheel never settled";
    }

    GameFakes m_fakes;
    FrontEndSFX m_sfx;
    FrontEndMenus m_menus;
    FrontEndSignIn m_signIn;
    zadCorvathSFX* m_savedSFX = nullptr;
    zadUIMenuManager* m_savedMenus = nullptr;
    zadSocialSignIn* m_savedSignIn = nullptr;
    zadTitleScreen m_title;
};

} // namespace

TEST_F(FrontEnd, SignInFadesInTakesAPressOnlyAfterItsFirst150TicsAndFadesOut)
{
    GameInstance().m_gameState = GS_SIGNIN;
    zadCorvathSignIn signIn;
    signIn.Start();
    int32 tic = 0;
    for (; tic < 149; ++tic) {
        GameInstance().m_menuCommands[1] |= MENUCMD_SELECT; // a press every tic is ignored
        signIn.Tick();
        ClearBits();
        if (tic + 1 == 30) {
            EXPECT_EQ(SignIn_GetState().fade, 1.0f); // still black
        }
        if (tic + 1 == 120) {
            EXPECT_EQ(SignIn_GetState().fade, 0.0f); // faded in over the second second
        }
    }
    EXPECT_FALSE(SignIn_GetState().requested);
    // The 150th tic brings the timer to 2.5: from then on a press is taken.
    GameInstance().m_menuCommands[2] |= MENUCMD_ACTIVATE;
    signIn.Tick();
    ClearBits();
    EXPECT_EQ(SignIn_GetState().timer, 2.5f);
    EXPECT_TRUE(SignIn_GetState().requested);
    EXPECT_FALSE(SignIn_GetState().signedIn);
    signIn.Tick();
    EXPECT_TRUE(SignIn_GetState().signedIn);
    EXPECT_EQ(GameInstance().m_pendingGameState, 0);
    // The fade-out takes 15 tics, counted from the tic that signed in.
    Tics(14, signIn);
    EXPECT_EQ(GameInstance().m_pendingGameState, GS_TITLE);
    EXPECT_EQ(SignIn_GetState().fade, 1.0f);
}

TEST_F(FrontEnd, CreditsRollUpwardIgnoreInputWhileFadingInAndFadeOutOnASkipOrTheEnd)
{
    GameInstance().m_gameState = GS_CREDITS;
    zadCorvathCredits credits;
    credits.Init();
    for (const int32 line : {0, 1, 100, kNumCreditLines - 1}) {
        EXPECT_FLOAT_EQ(Credits_GetLineY(line), 480.0f + 18.0f * float(line)) << line;
    }
    EXPECT_FLOAT_EQ(Credits_GetLineY(kNumCreditLines - 1), 9048.0f);
    credits.Start();
    Tics(30, credits);
    EXPECT_FLOAT_EQ(Credits_GetLineY(0), 465.0f); // 0.5 a tic
    EXPECT_FALSE(credits.ProcessInput(FrontEndKey())); // still fading in
    Tics(30, credits);
    EXPECT_EQ(Credits_GetState().fade, 0.0f);
    zadInputEvent motion{};
    motion.type = IE_MOUSEMOTION;
    EXPECT_FALSE(credits.ProcessInput(motion));
    EXPECT_TRUE(credits.ProcessInput(FrontEndKey()));
    EXPECT_TRUE(Credits_GetState().skip);
    Tics(59, credits);
    EXPECT_EQ(GameInstance().m_pendingGameState, 0);
    credits.Tick();
    EXPECT_EQ(GameInstance().m_pendingGameState, GS_TITLE);
    credits.Stop();

    // Without a skip the roll runs out: the last line leaves about 18,100 tics after Start.
    GameInstance().m_pendingGameState = 0;
    credits.Init();
    credits.Start();
    int32 tics = 0;
    while (Credits_GetState().fade > 0.0f || tics < 60) {
        credits.Tick();
        ++tics;
    }
    while (GameInstance().m_pendingGameState == 0 && tics < 20000) {
        credits.Tick();
        ++tics;
    }
    EXPECT_NEAR(tics, 18096 + 60, 60);
    credits.Stop();
}

// With the credits font really loaded (a TrueType file in the package), a line that has left the
// top stays exactly one text height above it (a blank line counts as one line of text too), and
// the roll ends when the last line has risen past the top: (9048 + its height) / 0.5 tics after
// Start, plus the 60 tics of the fade-out.
TEST_F(FrontEnd, CreditsWithTheRealFontStopLinesOneTextHeightAboveTheTop)
{
    ScopedMemoryPak pak;
    std::ifstream file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    pak->Add("fonts/Infinium Guardian.ttf",
             std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()));
    // The font object is shared by its path and size: load it now from the package.
    zadFont* font = zadFont::GetTrueTypeFont("fonts/Infinium Guardian.ttf", 15.0f, false, 1);
    ASSERT_NE(font, nullptr);
    ASSERT_TRUE(font->LoadTrueTypeFont("fonts/Infinium Guardian.ttf", font->m_name.c_str(), 15.0, false, 1));
    ASSERT_NE(CreditLines[0].text[0], '\0');
    ASSERT_EQ(CreditLines[kNumCreditLines - 1].text[0], '\0');
    const float height = font->StringHeight(CreditLines[0].text, 1.0f);
    ASSERT_GT(height, 10.0f);
    ASSERT_LT(height, 40.0f);

    GameInstance().m_gameState = GS_CREDITS;
    zadCorvathCredits credits;
    credits.Init();
    credits.Start();
    // Line 0 falls 0.5 a tic from 480: it reaches -height after (480 + height) / 0.5 tics.
    const int32 gone = int32(std::ceil((480.0f + height) / 0.5f));
    Tics(gone - 1, credits);
    EXPECT_GT(Credits_GetLineY(0), -height);
    Tics(10, credits);
    EXPECT_FLOAT_EQ(Credits_GetLineY(0), -height);
    // Line 1 is blank.
    Tics(100, credits);
    EXPECT_FLOAT_EQ(Credits_GetLineY(1), -font->StringHeight(CreditLines[1].text, 1.0f));
    int32 tics = gone - 1 + 10 + 100;
    while (GameInstance().m_pendingGameState == 0 && tics < 20000) {
        credits.Tick();
        ++tics;
    }
    const float lastHeight = font->StringHeight(CreditLines[kNumCreditLines - 1].text, 1.0f);
    EXPECT_NEAR(float(tics), (9048.0f + lastHeight) / 0.5f + 60.0f, 2.0f);
    credits.Stop();
    GameInstance().m_pendingGameState = 0;
    // The shared font goes back to unloaded for the tests after this one.
    font->LoadTrueTypeFont("fonts/missing.ttf", font->m_name.c_str(), 15.0, false, 1);
}

TEST_F(FrontEnd, EasingSpringsCameraAndMonitorsFollowTheirFormulas)
{
    EXPECT_FLOAT_EQ(zadMath::HermiteBlend(0.9f, 0.05f, 0.5f), 0.60625f);
    EXPECT_FLOAT_EQ(zadMath::HermiteBlend(0.9f, 0.05f, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(zadMath::HermiteBlend(0.9f, 0.05f, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(zadMath::SmoothStep(0.7f, 1.0f, 0.85f), 0.5f);

    // The spacing spring's first tic of leaving, by hand: target 35 + step passes the goal 8 and
    // becomes 8; v = ((8 - 35) x 2 - 0) x 0.35 = -18.9; d = 35 + 8 - 35 = 8; v += 64 x 8 / 60;
    // value = 35 + v.
    zadTitleSpring spacing{0.35f, 64.0f, 64.0f, 0.0f, 35.0f, 35.0f, 0.0087266f, 35.0f};
    spacing.Update(8.0f);
    EXPECT_FLOAT_EQ(spacing.target, 8.0f);
    EXPECT_FLOAT_EQ(spacing.velocity, -18.9f + 64.0f * 8.0f / 60.0f);
    EXPECT_FLOAT_EQ(spacing.value, 35.0f - 18.9f + 64.0f * 8.0f / 60.0f);
    // A disc's spin: target steps 12 degrees toward the goal 0 and the value follows it.
    zadTitleSpring spin{0.25f, 40.0f, 40.0f, 0.0f, -6.2831853f, -6.2831853f, 0.20943952f, -6.2831853f};
    spin.Update(0.0f);
    const float v = (0.20943952f * 2.0f) * 0.25f + 40.0f * 0.0f / 60.0f;
    EXPECT_FLOAT_EQ(spin.target, -6.2831853f + 0.20943952f);
    EXPECT_FLOAT_EQ(spin.value, -6.2831853f + v);
    spin.Set(2.0f);
    EXPECT_EQ(spin.value, 2.0f);
    EXPECT_EQ(spin.velocity, 0.0f);

    // Half-way through a flight in time, the camera has covered 0.60625 of the way.
    zadTitleCamera camera;
    camera.PlaceAtFlyInSpot();
    camera.FlyTo(Title_SpotA());
    for (int32 i = 0; i < 30; ++i) {
        camera.Update();
    }
    const zadVec3 from = Title_FlyInSpot().position;
    const zadVec3 to = Title_SpotA().position;
    EXPECT_NEAR(camera.position.x, from.x + (to.x - from.x) * 0.60625f, 0.05f);
    EXPECT_TRUE(camera.IsMoving());
    for (int32 i = 0; i < 30; ++i) {
        camera.Update();
    }
    EXPECT_FALSE(camera.IsMoving());
    EXPECT_FLOAT_EQ(camera.position.y, to.y);

    // A monitor slides from A to B during the last 30 % of a flight toward a menu: at fraction
    // 0.85 it is half-way.
    zadTitleMonitor monitor;
    monitor.positionA = zadVec3(0.0f, 0.0f, 0.0f);
    monitor.positionB = zadVec3(0.0f, 100.0f, 0.0f);
    monitor.angleA = -40.0f;
    monitor.angleB = 20.0f;
    zadTitleCamera flying;
    flying.moving = true;
    flying.fraction = 0.85f;
    monitor.Update(flying, true);
    EXPECT_NEAR(monitor.position.y, 50.0f, 0.001f);
    EXPECT_NEAR(monitor.angle, -10.0f, 0.001f);
    flying.fraction = 0.5f;
    monitor.Update(flying, true);
    EXPECT_FLOAT_EQ(monitor.position.y, 0.0f); // not yet
    flying.moving = false;
    flying.fraction = 1.0f;
    monitor.Update(flying, true);
    EXPECT_FLOAT_EQ(monitor.position.y, 0.0f); // still: keeps its last place

    EXPECT_FLOAT_EQ(Title_LabelScale(480.0f), 0.5f);
    EXPECT_FLOAT_EQ(Title_LabelScale(240.0f), 1.0f);
    EXPECT_FLOAT_EQ(Title_LabelScale(10.0f), 1.0f);
}

TEST_F(FrontEnd, TitleWheelMovesActivatesAndChangesLevels)
{
    m_title.Start();
    EXPECT_EQ(m_sfx.sounds, (std::vector<int32>{67, 202}));
    zadTitleModule& m = Title_GetModule();
    EXPECT_EQ(m.current, &Title_MainWheel());
    EXPECT_EQ(m.selection, 0);
    // During the fly-in nothing is taken and the bit is left alone.
    GameInstance().m_menuCommands[0] = MENUCMD_DOWN;
    EXPECT_FALSE(m_title.ProcessInput(FrontEndKey()));
    EXPECT_EQ(GameInstance().m_menuCommands[0], uint32(MENUCMD_DOWN));
    ClearBits();
    EXPECT_FLOAT_EQ(m.wheelRotation.value, -3.14159265f);
    Settle();
    Tics(120, m_title); // the wheel turns into place from half-way through the fly-in
    EXPECT_NEAR(m.wheelRotation.value, 0.0f, 0.05f);
    EXPECT_FLOAT_EQ(Title_RoomColour(), 1.0f); // at the wheel

    // Up from disc 0 wraps to disc 5; the bit is acted on once.
    m_sfx.sounds.clear();
    GameInstance().m_menuCommands[0] = MENUCMD_UP;
    EXPECT_TRUE(m_title.ProcessInput(FrontEndKey()));
    EXPECT_FALSE(m_title.ProcessInput(FrontEndKey())); // the release in the same tic: no second move
    ClearBits();
    EXPECT_EQ(m.selection, 5);
    EXPECT_EQ(m_sfx.sounds, std::vector<int32>{43});
    // Back on the main level does nothing.
    EXPECT_FALSE(Press(MENUCMD_BACK));
    EXPECT_FALSE(Title_GoBack());
    // The credits entry runs its command but counts as not activated.
    m.selection = 4;
    EXPECT_FALSE(Press(MENUCMD_SELECT));
    EXPECT_EQ(GameInstance().m_pendingGameState, GS_CREDITS);
    GameInstance().m_pendingGameState = 0;

    // "Start game": the discs leave, spin and return with the start level at "single player".
    m.selection = 0;
    EXPECT_TRUE(Press(MENUCMD_SELECT));
    EXPECT_EQ(m.phase & (TITLE_LEAVING | TITLE_READY), uint32(TITLE_LEAVING));
    EXPECT_FALSE(Press(MENUCMD_DOWN)); // not ready
    Settle();
    EXPECT_EQ(m.current, &Title_StartWheel());
    EXPECT_EQ(m.selection, 1);
    EXPECT_EQ(m.historyLength, 1);
    // The cursor never stops on the heading (0) or the empty disc (5).
    EXPECT_TRUE(Press(MENUCMD_UP));
    EXPECT_EQ(m.selection, 4);
    EXPECT_TRUE(Press(MENUCMD_DOWN));
    EXPECT_EQ(m.selection, 1);
    // "Multiplayer" runs "openmultiplayermenu", which flies to spot A; the entry counts as not
    // activated.
    m.selection = 2;
    EXPECT_FALSE(Press(MENUCMD_SELECT));
    EXPECT_STREQ(m.pendingMenuClass, "zadUIMultiplayerInstance");
    EXPECT_EQ(m.camera.destination, &Title_SpotA());
    EXPECT_FALSE(m.monitors[0].hidden);
    EXPECT_TRUE(m.monitors[1].hidden);
    Settle();
    EXPECT_EQ(m_menus.log, std::vector<std::string>{"open zadUIMultiplayerInstance"});
    EXPECT_NE(m.phase & TITLE_MENU_OPEN, 0u);
    // The keys are the menu's, also the key that closes it (its bit stays set for the tic).
    EXPECT_FALSE(Press(MENUCMD_BACK));
    m_menus.open = false;
    EXPECT_FALSE(Press(MENUCMD_BACK));
    m_menus.open = true;
    EXPECT_EQ(m.current, &Title_StartWheel());
    EXPECT_FLOAT_EQ(Title_RoomColour(), 0.25f); // away from the wheel
    // The menu closes: the camera flies back with sound 201.
    m_menus.open = false;
    m_sfx.sounds.clear();
    m_title.Tick();
    EXPECT_EQ(m.phase & TITLE_MENU_OPEN, 0u);
    EXPECT_EQ(m.camera.destination, &Title_WheelSpot());
    EXPECT_EQ(m_sfx.sounds, std::vector<int32>{201});
    Settle();

    // "Single player", then "hard": g_difficulty 2 and the level select at spot A.
    m.selection = 1;
    EXPECT_TRUE(Press(MENUCMD_SELECT));
    Settle();
    EXPECT_EQ(m.current, &Title_SkillWheel());
    EXPECT_EQ(m.selection, 2);
    EXPECT_TRUE(Press(MENUCMD_DOWN));
    EXPECT_TRUE(Press(MENUCMD_SELECT));
    EXPECT_EQ(g_difficulty.GetInt(), 2);
    EXPECT_EQ(m.camera.destination, &Title_SpotA());
    Settle();
    EXPECT_EQ(m_menus.log.back(), "open zadUILevelSelectInstance");

    // Leaving for a level and coming back: the skill level as it was, no fly-in sound, no
    // wheel turn from -pi.
    m_title.Stop();
    m_menus.open = false;
    m_sfx.sounds.clear();
    m_title.Start();
    EXPECT_EQ(m_sfx.sounds, std::vector<int32>{67});
    EXPECT_EQ(m.current, &Title_SkillWheel());
    EXPECT_EQ(m.selection, 3);
    EXPECT_NEAR(m.wheelRotation.value, 0.0f, 0.05f);
    Settle();
    // Escape (the activate bit) goes back a level.
    EXPECT_FALSE(Press(MENUCMD_ACTIVATE));
    Settle();
    EXPECT_EQ(m.current, &Title_StartWheel());
    EXPECT_EQ(m.historyLength, 1);
    g_difficulty.Set("1");
}

TEST_F(FrontEnd, MultiplayerRefusalOpensTheNoticeAndAnEmptyReasonChangesNothing)
{
    m_title.Start();
    Settle();
    m_signIn.allowed = false;
    m_signIn.reason = "";
    Cmd_Execute("openmultiplayermenu");
    EXPECT_TRUE(m_menus.log.empty());
    EXPECT_FALSE(Title_GetModule().camera.IsMoving());
    m_signIn.reason = "Not signed in";
    Cmd_Execute("openmultiplayermenu");
    EXPECT_EQ(m_menus.log,
              (std::vector<std::string>{"close all", "notify Unable to open multiplayer: Not signed in 0"}));
    EXPECT_TRUE(Title_GetModule().noticeUp);
    m_title.Tick();
    EXPECT_FLOAT_EQ(Title_GetModule().brightness, 0.5f);
    // Outside the title screen the command does nothing.
    m_menus.log.clear();
    GameInstance().m_gameState = GS_LEVEL;
    Cmd_Execute("openmultiplayermenu");
    EXPECT_TRUE(m_menus.log.empty());
}

// A start while a network game is hosted or joined flies to spot A and opens the lobby; after a
// single-player level that asked for it, the intermission (the request is used up); otherwise the
// camera flies to the wheel and nothing opens.
TEST_F(FrontEnd, AStartFliesToTheLobbyOfANetworkGameOrToTheIntermissionAfterALevel)
{
    const struct {
        int32 net;
        bool intermission;
        const char* menu; // null: none
    } rows[] = {
        {NETSTATE_HOSTING, false, "zadUILobbyInstance"},
        {NETSTATE_JOINED, false, "zadUILobbyInstance"},
        {NETSTATE_NONE, true, "zadUIIntermissionInstance"},
        {NETSTATE_NONE, false, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.net) + (row.intermission ? " intermission" : ""));
        Title_ResetModule();
        m_menus.log.clear();
        m_menus.open = false;
        m_fakes.netState.m_state = row.net;
        SPLevelStats().bShowIntermission = row.intermission;
        m_title.Start();
        Tics(120, m_title);
        const zadTitleCamera& camera = Title_GetModule().camera;
        const zadTitleCameraSpot& spot = row.menu != nullptr ? Title_SpotA() : Title_WheelSpot();
        EXPECT_FALSE(camera.IsMoving());
        EXPECT_NEAR(camera.position.x, spot.position.x, 0.01f);
        EXPECT_NEAR(camera.position.y, spot.position.y, 0.01f);
        EXPECT_NEAR(camera.position.z, spot.position.z, 0.01f);
        EXPECT_EQ(m_menus.log, row.menu != nullptr ? std::vector<std::string>{std::string("open ") + row.menu}
                                                   : std::vector<std::string>{});
        EXPECT_FALSE(SPLevelStats().bShowIntermission);
        m_title.Stop();
    }
    m_fakes.netState.m_state = NETSTATE_NONE;
}

TEST_F(FrontEnd, TheRoomsMatricesPlaceTheWheelPiecesLabelsAndView)
{
    zadPlatform::cApp->m_width = 1280;
    zadPlatform::cApp->m_height = 720;
    m_title.Start();
    Settle();
    Tics(120, m_title);
    zadTitleModule& m = Title_GetModule();
    // At rest (rotation 0, spacing 35, no spin) the parts sit at their translations plus
    // (0, -218, 290): disc i at z = (5 - i) x 28 in a column at y -70.
    m.wheelRotation.Set(0.0f);
    m.wheelSpacing.Set(35.0f);
    m_title.Tick();
    m.wheelRotation.Set(0.0f);
    m.wheelSpacing.Set(35.0f);
    m_title.Tick();
    const auto translation = [](const zadMatrix& matrix) {
        return zadVec3(matrix.m[3][0], matrix.m[3][1], matrix.m[3][2]);
    };
    struct Row {
        const zadMatrix* matrix;
        zadVec3 expected;
    };
    const Row rows[] = {
        {&Title_DiscMatrix(0), zadVec3(0.0f, -70.0f, 140.0f)},
        {&Title_DiscMatrix(3), zadVec3(0.0f, -70.0f, 56.0f)},
        {&Title_DiscMatrix(5), zadVec3(0.0f, -70.0f, 0.0f)},
        {&Title_TopMatrix(), zadVec3(0.0f, -158.0f, 220.0f)},
        {&Title_BottomMatrix(), zadVec3(0.0f, -100.0f, 35.0f)},
    };
    for (const Row& row : rows) {
        const zadVec3 t = translation(*row.matrix);
        EXPECT_NEAR(t.x, row.expected.x, 0.01f);
        EXPECT_NEAR(t.y, row.expected.y, 0.01f);
        EXPECT_NEAR(t.z, row.expected.z, 0.01f);
    }
    // The wheel turned by pi swings disc 0 over its axis: (0, 148, -150) turned half a turn about
    // x, then moved out (the spring held still for the tic).
    m.wheelRotation.Set(-3.14159265f);
    m.wheelRotation.targetStep = 0.0f;
    m_title.Tick();
    const zadVec3 swung = translation(Title_DiscMatrix(0));
    EXPECT_NEAR(swung.y, -148.0f - 218.0f, 0.05f);
    EXPECT_NEAR(swung.z, 150.0f + 290.0f, 0.05f);
    // A spinning disc turns about its own z axis where it stands.
    m.wheelRotation.Set(0.0f);
    m.discSpin[2].Set(1.0f);
    m_title.Tick();
    EXPECT_NEAR(Title_DiscMatrix(2).m[0][0], std::cos(1.0f), 1e-5f);
    EXPECT_NEAR(Title_DiscMatrix(2).m[3][2], 84.0f, 0.01f);
    m.discSpin[2].Set(0.0f);

    // Monitor 1 at position A and angle A: turned about z, placed at A.
    const zadMatrix& monitor = Title_MonitorMatrix(0);
    EXPECT_NEAR(monitor.m[0][0], std::cos(-41.3f * 3.14159265f / 180.0f), 1e-5f);
    EXPECT_NEAR(monitor.m[3][0], -746.0f, 0.01f);
    EXPECT_NEAR(monitor.m[3][2], -383.0f, 0.01f);

    // A label of scale c = 0.5: scale 0.2, in front of the disc's face (y 67), 6 units up.
    m.labelScale[1] = 0.5f;
    m.layoutLanguage = -1; // lays out again on the next tic (the label's own width sets c)
    m_title.Tick();
    const float c = m.labelScale[1];
    EXPECT_NEAR(Title_LabelMatrix(1).m[3][1], 67.0f, 1e-4f);
    EXPECT_NEAR(Title_LabelMatrix(1).m[3][2], 12.0f * c, 1e-4f);
    EXPECT_NEAR(Title_LabelMatrix(1).GetScale().x, 0.4f * c, 1e-3f); // the turn is by 1.57, not pi/2

    // The view looks at the wheel spot's look-at point: it lands in the window's middle, with the
    // window's aspect, and disc 0 (the top) above disc 5.
    const zadRenderView& view = Render_GetTitleView();
    EXPECT_FLOAT_EQ(view.m_aspect, 1280.0f / 720.0f);
    float middle[3];
    view.ProjectPoint(middle, Title_WheelSpot().lookAt);
    EXPECT_NEAR(middle[0], 640.0f, 1.0f);
    EXPECT_NEAR(middle[1], 360.0f, 1.0f);
    float top[3], bottom[3];
    view.ProjectPoint(top, translation(Title_DiscMatrix(0)));
    view.ProjectPoint(bottom, translation(Title_DiscMatrix(5)));
    EXPECT_LT(top[1], bottom[1]);
}

TEST_F(FrontEnd, ThePointerPicksTheNearestDiscItsRayCrossesAndAClickElsewhereIsNotTaken)
{
    zadPlatform::cApp->m_width = 1280;
    zadPlatform::cApp->m_height = 720;
    // Captured by the screen before, the pointer is let go some tics after Start and reported
    // near, then in the window's middle over the wheel: moves during the fly-in are no player's,
    // so it picks nothing and the wheel keeps its selection.
    zadPlatform::cInput->m_iMouseX = 17;
    zadPlatform::cInput->m_iMouseY = 23;
    m_title.Start();
    Tics(5, m_title);
    zadPlatform::cInput->m_iMouseX = 641;
    zadPlatform::cInput->m_iMouseY = 362;
    Tics(1, m_title);
    zadPlatform::cInput->m_iMouseX = 640;
    zadPlatform::cInput->m_iMouseY = 360;
    Settle();
    Tics(120, m_title);
    zadTitleModule& m = Title_GetModule();
    EXPECT_EQ(m.selection, 0);
    EXPECT_FALSE(m.hovered);
    EXPECT_FALSE(m.pointerActive);
    // Without a UI window every event asks for the pointer's capture; the title keeps it free.
    zadPlatform::cInput->m_bWantMouseCapture = true;
    EXPECT_TRUE(Press(MENUCMD_DOWN));
    EXPECT_FALSE(zadPlatform::cInput->m_bWantMouseCapture);
    EXPECT_TRUE(Press(MENUCMD_UP));
    EXPECT_EQ(m.selection, 0);
    zadPlatform::cInput->m_iMouseX = 640 - 60; // moved on both axes: it picks the disc under it
    zadPlatform::cInput->m_iMouseY = 361;
    m_title.Tick();
    EXPECT_TRUE(m.hovered);
    EXPECT_NE(m.selection, 0);
    // The pointer over the middle of each disc's front picks it.
    for (int32 disc = 0; disc < 6; ++disc) {
        const zadMatrix& matrix = Title_DiscMatrix(disc);
        const zadVec3 front(matrix.m[3][0] + 66.0f * matrix.m[1][0], matrix.m[3][1] + 66.0f * matrix.m[1][1],
                            matrix.m[3][2] + 66.0f * matrix.m[1][2]);
        float window[3];
        Render_GetTitleView().ProjectPoint(window, front);
        zadPlatform::cInput->m_iMouseX = int32(window[0]) + disc; // a move on both axes
        zadPlatform::cInput->m_iMouseY = int32(window[1]) + 1;
        m_title.Tick();
        EXPECT_EQ(m.selection, disc);
        EXPECT_TRUE(m.hovered);
    }
    // A key leaves the pointer resting over disc 5: the selection the key made stays until the
    // pointer moves again.
    EXPECT_TRUE(Press(MENUCMD_UP));
    EXPECT_EQ(m.selection, 4);
    Tics(3, m_title);
    EXPECT_EQ(m.selection, 4);
    EXPECT_FALSE(m.hovered);
    // A corner of the window shows the room only.
    zadPlatform::cInput->m_iMouseX = 3;
    zadPlatform::cInput->m_iMouseY = 3;
    m_title.Tick();
    EXPECT_FALSE(m.hovered);
    EXPECT_EQ(m.selection, 4); // kept

    // Through the whole column the nearest disc wins: from above disc 0, from below disc 5.
    struct Row {
        zadVec3 start, end;
        int32 disc;
    };
    const Row rows[] = {
        {zadVec3(0.0f, -70.0f, 400.0f), zadVec3(0.0f, -70.0f, -400.0f), 0},
        {zadVec3(0.0f, -70.0f, -400.0f), zadVec3(0.0f, -70.0f, 400.0f), 5},
        {zadVec3(0.0f, 300.0f, 70.0f), zadVec3(0.0f, -400.0f, 70.0f), -1}, // between discs 2 and 3
        {zadVec3(0.0f, 300.0f, 56.0f), zadVec3(0.0f, -400.0f, 56.0f), 3},
    };
    for (const Row& row : rows) {
        float fraction = 0.0f;
        EXPECT_EQ(Title_DiscOnSegment(row.start, row.end, &fraction), row.disc);
        if (row.disc >= 0) {
            EXPECT_LT(fraction, 0.5f);
        }
    }

    m.selection = 2;
    m.hovered = false;
    zadInputEvent click{};
    click.type = IE_MOUSEDOWN;
    click.data1 = 1;
    EXPECT_FALSE(m_title.ProcessInput(click));
    EXPECT_EQ(m.current, &Title_MainWheel());
    // Over a disc the click activates the selection ("extras").
    m.hovered = true;
    EXPECT_TRUE(m_title.ProcessInput(click));
    EXPECT_NE(m.phase & TITLE_LEAVING, 0u);
}

TEST_F(FrontEnd, SignOutAndShowCreditsRefuseOutsideTheTitleScreen)
{
    GameInstance().m_gameState = GS_LEVEL;
    Cmd_Execute("signout");
    Cmd_Execute("showcredits");
    EXPECT_EQ(m_fakes.app.log,
              "Must be at the titlescreen to sign out\nMust be at the titlescreen to access credits\n");
    EXPECT_EQ(GameInstance().m_pendingGameState, 0);
    GameInstance().m_gameState = GS_TITLE;
    Cmd_Execute("showcredits");
    EXPECT_EQ(GameInstance().m_pendingGameState, GS_CREDITS);
}

// The signed-in user's picture is drawn in the virtual screen 1080 high that the name is drawn in,
// 64 square with its corner at 92.5 % of the width and the height less 64, also when the name's
// font did not load (this package has no fonts): in a 1280 x 720 window the virtual screen is
// 1920 wide, and the picture lands at (1141, 623) in window pixels.
TEST_F(FrontEnd, TheAvatarHasTheVirtualScreensProjectionWithoutTheNameFont)
{
    RecordingRHI rhi;
    ScopedRecordingRHI rhiScope(rhi);
    zadPlatform::cApp->m_width = 1280;
    zadPlatform::cApp->m_height = 720;
    rhi.state.SetWindowSize(1280, 720);
    FrontEndOrthoRenderer renderer(rhi.log);
    zadRenderer* const savedRenderer = zadRender::cRenderer;
    zadRender::cRenderer = &renderer;
    m_signIn.avatarSide = 32;
    m_title.Start();
    ASSERT_FALSE(zadFont::GetTrueTypeFont("fonts/Infinium Guardian.ttf", 14.0f, false, 1)->m_bLoaded);
    rhi.log.Clear();
    m_title.Draw();
    m_signIn.avatarSide = 0;
    zadRender::cRenderer = savedRenderer;

    // The picture's draw is the frame's last; the projection in force is the last one set before.
    const std::vector<std::string> calls = rhi.log.Calls();
    std::string text;
    for (const std::string& call : calls) {
        text += call + "\n";
    }
    int last = -1;
    for (int i = 0; i < int(calls.size()); ++i) {
        if (calls[i].rfind("state.Draw", 0) == 0) {
            last = i;
        }
    }
    ASSERT_GE(last, 0) << text;
    std::string projection;
    for (int i = last; i >= 0 && projection.empty(); --i) {
        if (calls[i].rfind("renderer.SetOrtho", 0) == 0) {
            projection = calls[i];
        }
    }
    EXPECT_EQ(projection, "renderer.SetOrtho(0,0,1920,1080)") << text;
    zadBatchedVertices& batch = Render_GetImmediateBatch();
    ASSERT_GE(batch.GetVertexCount(), 4u);
    const zadBatchedVertex* v = batch.GetVertices() + batch.GetVertexCount() - 4;
    float x0 = v[0].x, x1 = v[0].x, y0 = v[0].y, y1 = v[0].y;
    for (int i = 1; i < 4; ++i) {
        x0 = std::min(x0, v[i].x);
        x1 = std::max(x1, v[i].x);
        y0 = std::min(y0, v[i].y);
        y1 = std::max(y1, v[i].y);
    }
    EXPECT_FLOAT_EQ(x0, 1920.0f * 0.925f - 64.0f);
    EXPECT_FLOAT_EQ(x1, 1920.0f * 0.925f);
    EXPECT_FLOAT_EQ(y0, 1080.0f * 0.925f - 64.0f);
    EXPECT_FLOAT_EQ(y1, 1080.0f * 0.925f);
}
