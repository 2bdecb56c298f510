// ctest-process: shared
// The HUD manager and its widgets on the recording RHI: what each widget draws in every HUD style
// and split-screen layout (texts, places, colours, textures, batch vertices, blend factors), the
// widgets' state machines, and who owns what (widgets, weak references, queued draw records).
// ctest-labels: threads
#include "core/cvar.h"
#include "framework/delegate.h"
#include "platform/inputEvent.h"
#include "platform/thread.h"
#include "renderer/renderCommandList.h"
#include "support/cvarHelpers.h"
#include "support/hudHelpers.h"
#include "support/renderFakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

using zadTest::HudWorld;
using zadTest::ScopedCvar;

// Returns the log by value, so a test can keep the calls of one draw, clear the log and compare a
// second draw with them, as the hand-over tests do.
std::vector<std::string> Calls()
{
    return zadTest::HudLog()->Calls();
}

// Compares whole lines, so a call with one different argument does not count as found.
bool Has(const std::vector<std::string>& calls, const std::string& call)
{
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// Selects by the start of the line, so the prefix decides what is counted: "state.SetViewport("
// leaves out state.SetViewportToWindow, while "state.SetViewport" without the bracket takes in
// both. Tests compare the result as an ordered list.
std::vector<std::string> Matching(const std::string& prefix)
{
    return zadTest::HudLog()->Matching(prefix);
}

// Raises the style event the way the play state does.
void RaiseStyle(int32 style)
{
    // Handlers take the style as int32&, so the event needs a variable. The copy keeps a handler's
    // write away from the caller.
    int32 value = style;
    zadDelegateTable::GetGlobal().Execute("OnHudStyleChange", value);
}

// A widget that logs its calls as widget.<name>.<call> and may consume input.
class LoggingWidget : public zadHudWidget {
public:
    // The name is copied into a std::string, so a caller may pass the c_str() of a temporary.
    LoggingWidget(const char* name, bool consumes) : m_name(name), m_bConsumes(consumes) {}
    ~LoggingWidget() override { ++sDestroyed; }
    void Tick() override { zadTest::HudLog()->Add("widget." + m_name + ".Tick"); }
    void Draw() override { zadTest::HudLog()->Add("widget." + m_name + ".Draw"); }
    // Logs before it answers, so the log shows which widgets were asked, not just the one that
    // consumed the event.
    bool HandleEvent(const zadInputEvent& event) override
    {
        zadTest::HudLog()->Add("widget." + m_name + ".HandleEvent");
        return m_bConsumes;
    }

    std::string m_name;
    bool m_bConsumes;
    // Shared by every LoggingWidget of the process and not reset by a new HudWorld; a test that
    // reads it sets it to 0 first.
    static inline int sDestroyed = 0;
};

// Counts how often the style reaches the widget, then lets the base class set the hidden state.
// The base constructor already ties the widget to the style event, so one that was not added to
// the manager is called too.
class StyledWidget : public zadCorvathHudInterchangeable {
public:
    explicit StyledWidget(uint32 mask) : zadCorvathHudInterchangeable(mask) {}
    void OnHudStyleChange(int32& style) override
    {
        ++m_changes;
        zadCorvathHudInterchangeable::OnHudStyleChange(style);
    }
    int m_changes = 0;
};

// Hands the widget over: the shared pointer made here is its first owner and the manager's list
// keeps it alive. A raw pointer kept by a test is valid while the list, or a locked reference,
// holds the widget. If AddWidget refuses the player number, the widget is already destroyed when
// this returns.
zadWeakPtr<zadHudWidget> Add(int32 localNum, zadHudWidget* widget)
{
    return Hud_GetLocal().AddWidget(localNum, zadSharedPtr<zadHudWidget>(widget));
}

// ---- the manager ---------------------------------------------------------------------------------

TEST(HudManager, DeclaresItsCvars)
{
    // The flag before the two numbers says whether a range is declared. hud_opacity has one, 0 to
    // 255; g_hudType has none, and the style tests below rely on setting it to -1 and 37.
    const zadTest::CvarDeclaration rows[] = {
        {&hud_show, "hud_show", "1", CVF_BOOL | CVF_ARCHIVE, false, 0, 0, "Draw or hide game hud"},
        {&hud_opacity, "hud_opacity", "255", CVF_INT | CVF_ARCHIVE, true, 0, 255, "Controls HUD translucency"},
        {&hud_spectatetext, "hud_spectatetext", "1", CVF_BOOL | CVF_ARCHIVE, false, 0, 0,
         "Draw or hide the spectating text"},
        {&g_hudType, "g_hudType", "0", CVF_INT | CVF_ARCHIVE, false, 0, 0, "Specifies a hud style"},
    };
    for (const zadTest::CvarDeclaration& row : rows) {
        zadTest::ExpectDeclared(row);
    }
}

// Compares the entire call log, so an extra state change or a different order fails as well as a
// wrong rectangle. With several players the top row comes first and has the highest y: with two,
// player 0 is at y 480 and player 1 at y 0.
TEST(HudManager, EachLayoutDrawsEveryPlayerInItsOwnCell)
{
    // Window 1280 x 960; the device viewport counts y from the bottom.
    struct Case {
        int32 players;
        std::vector<std::string> viewports;
    };
    // The grids are 1 x 1, 1 x 2, a full-width top cell over two halves for three players, 2 x 2,
    // then 3 x 2 for five and six and 3 x 3 for seven and eight. Cell sizes are whole pixels: 1280
    // / 3 gives 426, the third column starts at 852, and 2 pixels on the right stay unused. Cells
    // without a player get no viewport.
    const Case cases[] = {
        {1, {"state.SetViewport(0,0,1280,960)"}},
        {2, {"state.SetViewport(0,480,1280,480)", "state.SetViewport(0,0,1280,480)"}},
        {3,
         {"state.SetViewport(0,480,1280,480)", "state.SetViewport(0,0,640,480)", "state.SetViewport(640,0,640,480)"}},
        {4,
         {"state.SetViewport(0,480,640,480)", "state.SetViewport(640,480,640,480)", "state.SetViewport(0,0,640,480)",
          "state.SetViewport(640,0,640,480)"}},
        {5,
         {"state.SetViewport(0,480,426,480)", "state.SetViewport(426,480,426,480)",
          "state.SetViewport(852,480,426,480)", "state.SetViewport(0,0,426,480)", "state.SetViewport(426,0,426,480)"}},
        {6,
         {"state.SetViewport(0,480,426,480)", "state.SetViewport(426,480,426,480)",
          "state.SetViewport(852,480,426,480)", "state.SetViewport(0,0,426,480)", "state.SetViewport(426,0,426,480)",
          "state.SetViewport(852,0,426,480)"}},
        {7,
         {"state.SetViewport(0,640,426,320)", "state.SetViewport(426,640,426,320)",
          "state.SetViewport(852,640,426,320)", "state.SetViewport(0,320,426,320)",
          "state.SetViewport(852,320,426,320)", "state.SetViewport(0,0,426,320)", "state.SetViewport(426,0,426,320)"}},
        {8,
         {"state.SetViewport(0,640,426,320)", "state.SetViewport(426,640,426,320)",
          "state.SetViewport(852,640,426,320)", "state.SetViewport(0,320,426,320)",
          "state.SetViewport(852,320,426,320)", "state.SetViewport(0,0,426,320)", "state.SetViewport(426,0,426,320)",
          "state.SetViewport(852,0,426,320)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.players);
        // Each case needs a world of its own: the exact list below has one widget per player, so
        // widgets left from the previous case would break it.
        HudWorld world;
        world.SetPlayers(c.players);
        for (int32 i = 0; i < c.players; ++i) {
            Add(i, new LoggingWidget(std::to_string(i).c_str(), false));
        }
        // Drops whatever the setup logged, so that the list starts with the first player's
        // viewport.
        zadTest::HudLog()->Clear();
        Hud_GetLocal().Draw();
        std::vector<std::string> expected;
        // The full state is set again for each player before that player's widgets draw, because a
        // widget may leave another blend function behind, as the clock and the thermometer switch
        // it. The window's viewport comes back once, after the last player.
        for (int32 i = 0; i < c.players; ++i) {
            expected.push_back(c.viewports[size_t(i)]);
            expected.push_back("state.EnableBlend(1)");
            expected.push_back("state.SetBlendFunc(4,5,0,0)");
            expected.push_back("screen.SetVirtualScreen(0,640,480)");
            expected.push_back("shaders.BindDefaultShader");
            expected.push_back("widget." + std::to_string(i) + ".Draw");
        }
        expected.push_back("state.SetViewportToWindow");
        EXPECT_EQ(Calls(), expected);
    }
}

TEST(HudManager, ShowOffDrawsAndQueuesNothingAndOpacityIsClamped)
{
    HudWorld world;
    Add(0, new LoggingWidget("a", false));
    {
        // The cvar goes back to its former value at the end of this block; without the block the
        // opacity draws below would run with the HUD switched off.
        ScopedCvar off(hud_show, "0");
        Hud_GetLocal().Draw();
        EXPECT_TRUE(Calls().empty());
    }
    // 300 is above the declared range and comes out as 255, -5 is below it and comes out as 0, and
    // 128 passes unchanged. The value is read back after a draw.
    const struct {
        const char* value;
        int expected;
    } opacities[] = {{"300", 255}, {"-5", 0}, {"128", 128}};
    for (const auto& c : opacities) {
        ScopedCvar opacity(hud_opacity, c.value);
        Hud_GetLocal().Draw();
        EXPECT_EQ(Hud_GetLocal().GetOpacity(), c.expected) << c.value;
    }
}

// Both players are dead, but one of them owns a widget marked with SetShowWhileDead. That tells
// apart a player whose widgets are filtered from a player whose whole view is skipped.
TEST(HudManager, DeadPlayersSeeOnlyTheirShowWhileDeadWidgets)
{
    HudWorld world;
    world.SetPlayers(2);
    Add(0, new LoggingWidget("plain0", false));
    Add(1, new LoggingWidget("plain1", false));
    auto* prompt = new LoggingWidget("prompt1", false);
    prompt->SetShowWhileDead();
    Add(1, prompt);
    Hud_GetLocal().SetPlayerDead(0, true);
    Hud_GetLocal().SetPlayerDead(1, true);
    // Local players run from 0 to 7, so 8 is the first number past the end. The setter must ignore
    // it, and the getter answers false for -1.
    Hud_GetLocal().SetPlayerDead(8, true); // ignored
    EXPECT_TRUE(Hud_GetLocal().IsPlayerDead(1));
    EXPECT_FALSE(Hud_GetLocal().IsPlayerDead(-1));
    Hud_GetLocal().Draw();
    const std::vector<std::string> calls = Calls();
    // Player 0 has nothing to show dead: not even its view is set up.
    EXPECT_EQ(Matching("state.SetViewport("), std::vector<std::string>{"state.SetViewport(0,0,1280,480)"});
    EXPECT_FALSE(Has(calls, "widget.plain0.Draw"));
    EXPECT_FALSE(Has(calls, "widget.plain1.Draw"));
    EXPECT_TRUE(Has(calls, "widget.prompt1.Draw"));
    EXPECT_EQ(calls.back(), "state.SetViewportToWindow");
}

// The on-top widget is added first on purpose: only its flag can then move it behind a and b in
// the draw order. Ticks keep the order of adding and include the hidden widget, so its timers go
// on while it is not shown.
TEST(HudManager, OnTopWidgetsDrawLastAndHiddenOnesOnlyTick)
{
    HudWorld world;
    auto* board = new LoggingWidget("board", false);
    board->SetDrawOnTop();
    Add(0, board);
    Add(0, new LoggingWidget("a", false));
    auto* hidden = new LoggingWidget("hidden", false);
    hidden->m_bHidden = true;
    Add(0, hidden);
    Add(0, new LoggingWidget("b", false));
    Hud_GetLocal().Draw();
    Hud_GetLocal().Tick();
    EXPECT_EQ(Matching("widget."),
              (std::vector<std::string>{"widget.a.Draw", "widget.b.Draw", "widget.board.Draw", "widget.board.Tick",
                                        "widget.a.Tick", "widget.hidden.Tick", "widget.b.Tick"}));
    // One Tick call counts once, however many widgets it reaches.
    EXPECT_EQ(Hud_GetLocal().GetTickCount(), 1);
}

// Widgets are asked in the order they were added until one consumes the event. The widget "late"
// would consume it too but is not asked, and the return value tells the caller that the event is
// used up.
TEST(HudManager, TheFirstConsumerTakesTheEvent)
{
    HudWorld world;
    world.SetPlayers(2);
    Add(0, new LoggingWidget("looks", false));
    Add(0, new LoggingWidget("takes", true));
    Add(0, new LoggingWidget("late", true));
    Add(1, new LoggingWidget("pad1", true));
    // The last field is the pad slot. A key has -1 there and goes to player 0's widgets, so pad1
    // of player 1 does not see it.
    const zadInputEvent key{IE_KEYDOWN, 'a', 0, 0, 0, -1};
    EXPECT_TRUE(Hud_GetLocal().HandleEvent(key));
    EXPECT_EQ(Matching("widget."), (std::vector<std::string>{"widget.looks.HandleEvent", "widget.takes.HandleEvent"}));

    struct Case {
        int32 slot;
        bool consumed;
        const char* reached;
    };
    // Slot 1 reaches player 1. With two players slot 2 belongs to nobody, and -3 is out of range;
    // both must come back unconsumed without reaching a widget.
    const Case pads[] = {{1, true, "widget.pad1.HandleEvent"}, {2, false, nullptr}, {-3, false, nullptr}};
    for (const Case& c : pads) {
        zadTest::HudLog()->Clear();
        const zadInputEvent button{IE_JOYBUTTONDOWN, 3, 0, 0, 0, c.slot};
        EXPECT_EQ(Hud_GetLocal().HandleEvent(button), c.consumed) << c.slot;
        EXPECT_EQ(Matching("widget.").size(), c.reached != nullptr ? 1u : 0u) << c.slot;
    }
}

// Covers the number just below the range, the first one above it and one far away. A refused
// widget must not leak: the shared pointer made in Add is its sole owner, so it is destroyed
// exactly once and the returned weak reference locks to null.
TEST(HudManager, AddWidgetRefusesLocalPlayersOutOfRange)
{
    HudWorld world;
    for (int32 bad : {-1, 8, 1000}) {
        LoggingWidget::sDestroyed = 0;
        zadWeakPtr<zadHudWidget> ref = Add(bad, new LoggingWidget("x", false));
        EXPECT_FALSE(ref.Lock().IsValid());
        EXPECT_EQ(LoggingWidget::sDestroyed, 1) << bad;
        EXPECT_TRUE(zadTest::HudRig::Get().app.Contains("zadHudLocal::AddWidget: local player " + std::to_string(bad)));
    }
}

// ---- ownership -----------------------------------------------------------------------------------

TEST(HudOwnership, ClearWidgetsDestroysEveryWidgetAndWeakReferencesLockToNull)
{
    HudWorld world;
    world.SetPlayers(3);
    // The counter is static and still holds what earlier tests destroyed.
    LoggingWidget::sDestroyed = 0;
    zadWeakPtr<zadHudWidget> refs[3];
    for (int32 i = 0; i < 3; ++i) {
        refs[i] = Add(i, new LoggingWidget("w", false));
        // StyledWidgets do not raise sDestroyed, so the count expected below is three although six
        // widgets are added here. They are there because they listen to the style event, which is
        // raised after the clearing.
        Add(i, new StyledWidget(2));
    }
    world.BuildHud(0);
    // The strong pointer from Lock is a temporary that ends with this statement. Kept in a
    // variable, it would hold the widget alive through ClearWidgets.
    EXPECT_TRUE(refs[2].Lock().IsValid());
    EXPECT_NE(LockHudTopMsg(world.Player(0).m_hudTopMsg).Get(), nullptr);
    // Gives the dead flag and the tick count values other than their defaults, so that the checks
    // below show ClearWidgets resetting both along with the list.
    Hud_GetLocal().SetPlayerDead(2, true);
    Hud_GetLocal().Tick();
    Hud_GetLocal().ClearWidgets();
    EXPECT_EQ(LoggingWidget::sDestroyed, 3);
    for (const zadWeakPtr<zadHudWidget>& ref : refs) {
        EXPECT_FALSE(ref.Lock().IsValid());
    }
    EXPECT_EQ(LockHudTopMsg(world.Player(0).m_hudTopMsg).Get(), nullptr);
    EXPECT_FALSE(world.Player(0).m_hudFlash.Lock().IsValid());
    EXPECT_FALSE(Hud_GetLocal().IsPlayerDead(2));
    EXPECT_EQ(Hud_GetLocal().GetTickCount(), 0);
    // The style event reaches no destroyed widget (AddressSanitizer would see it).
    RaiseStyle(1);

    // A later draw still sets each active player's view up and restores the window's.
    zadTest::HudLog()->Clear();
    Hud_GetLocal().Draw();
    // The prefix has no bracket, so state.SetViewportToWindow is counted with the three cells.
    EXPECT_EQ(Matching("state.SetViewport").size(), 4u); // three players and the window
}

// ClearWidgets drops the list's reference and nothing more. While "held" exists the object stays
// and the weak reference still locks; setting "held" to null releases the last owner and destroys
// the widget at once, not at a later tick.
TEST(HudOwnership, AWidgetOutlivesTheListWhileAStrongReferenceIsHeld)
{
    HudWorld world;
    LoggingWidget::sDestroyed = 0;
    zadWeakPtr<zadHudWidget> ref = Add(0, new LoggingWidget("held", false));
    zadSharedPtr<zadHudWidget> held = ref.Lock();
    Hud_GetLocal().ClearWidgets();
    EXPECT_EQ(LoggingWidget::sDestroyed, 0);
    EXPECT_TRUE(ref.Lock().IsValid());
    held = nullptr;
    EXPECT_EQ(LoggingWidget::sDestroyed, 1);
    EXPECT_FALSE(ref.Lock().IsValid());
}

// ---- styles ----------------------------------------------------------------------------------------

TEST(HudStyles, MasksShowTheirStyles)
{
    // Columns: styles 0, 1, 2, 3, 4, -1, 5, 37 (37 is style 5; -1 tests bit 31).
    const int32 styles[] = {0, 1, 2, 3, 4, -1, 5, 37};
    struct Case {
        uint32 mask;
        bool shown[8];
    };
    // A mask of 0 means no restriction and shows in every style. Otherwise each set bit is one
    // style: 5 is bits 0 and 2, so styles 0 and 2; 24 is bits 3 and 4, so styles 3 and 4.
    const Case cases[] = {
        {0, {true, true, true, true, true, true, true, true}},
        {2, {false, true, false, false, false, false, false, false}},
        {5, {true, false, true, false, false, false, false, false}},
        {6, {false, true, true, false, false, false, false, false}},
        {7, {true, true, true, false, false, false, false, false}},
        {24, {false, false, false, true, true, false, false, false}},
        {0x80000000u, {false, false, false, false, false, true, false, false}},
    };
    HudWorld world;
    for (const Case& c : cases) {
        for (int32 s = 0; s < 8; ++s) {
            EXPECT_EQ(zadCorvathHudInterchangeable::ShowsStyle(c.mask, styles[s]), c.shown[s])
                << "mask " << c.mask << " style " << styles[s];
            // Lives on the stack and is not added to the manager, so the hidden state comes from
            // the raised event alone. It also has to leave the event when it goes out of scope, or
            // the next round's event would call a dead object.
            StyledWidget widget(c.mask);
            RaiseStyle(styles[s]);
            EXPECT_EQ(widget.IsHidden(), !c.shown[s]) << "mask " << c.mask << " style " << styles[s];
        }
    }
}

// A widget added during play must not wait for the next style change: AddWidget passes it the
// value of g_hudType once. Later raises reach every living widget, added or not.
TEST(HudStyles, AddedWidgetsTakeTheCurrentStyleAndDestroyedOnesLeaveTheEvent)
{
    HudWorld world;
    ScopedCvar style(g_hudType, "1");
    // Mask 5 allows styles 0 and 2, so under style 1 the widget starts hidden.
    auto* lower = new StyledWidget(5);
    Add(0, lower);
    EXPECT_TRUE(lower->IsHidden());
    EXPECT_EQ(lower->m_changes, 1);
    auto* right = new StyledWidget(2);
    Add(0, right);
    EXPECT_FALSE(right->IsHidden());

    // Two raises in one frame (two local players whose remembered styles differ): same result.
    RaiseStyle(0);
    RaiseStyle(0);
    EXPECT_FALSE(lower->IsHidden());
    EXPECT_TRUE(right->IsHidden());
    // One call from being added and two from the raises. Adding the second widget did not call
    // this one again.
    EXPECT_EQ(lower->m_changes, 3);

    // Never added, yet its constructor joined the style event, so its destructor has to leave it.
    StyledWidget* loose = new StyledWidget(2);
    delete loose;
    RaiseStyle(2); // reaches only the living widgets
    EXPECT_EQ(lower->m_changes, 4);
}

// ---- every widget in every style -------------------------------------------------------------------

// The lines one widget draws for player 0 of the test world, and the styles that show it.
struct WidgetLines {
    // Names the widget in failure messages; it is not compared with the log.
    const char* widget;
    // The styles in which the lines below must appear. In any other style each of them must be
    // absent.
    std::vector<int32> styles;
    std::vector<std::string> lines;
};

// The numbers come from the test world, with the score of 7 set by the test that uses the table. A
// bar 128 wide has a 2-unit border, so 124 is a full fill. The half-full shield gives 62 from the
// left edge at 122; the half-full hull is filled from the right, so it starts at 394 + 62 = 456.
// The nitro at three quarters is 93 wide and starts at 262 + 31 = 293.
std::vector<WidgetLines> StandardLines()
{
    // The endings shared by the text lines: green for labels and weapons, red for status numbers,
    // yellow for the reserve.
    const std::string g = ",0 255 0 255)";
    const std::string r = ",255 0 0 255)";
    const std::string y = ",255 255 0 255)";
    return {
        {"$POINTS", {0, 1, 2}, {"font.hudfont(\"$POINTS\",32,40,1,0" + g, "font.hudfont(\"7\",84,40,1,0" + r}},
        {"$POWER", {1}, {"font.hudfont(\"$POWER\",560,406,1,0" + g, "font.hudfont(\"1\",650,406,1,0" + r}},
        {"shield line",
         {1},
         {"font.hudfont(\"$LT_MENU_NEW_ChangeBike3\",0,426,1,0" + g, "font.hudfont(\"100\",68,426,1,0" + r}},
        {"hull line", {1}, {"font.hudfont(\"$HULL_FULL\",0,436,1,0" + g, "font.hudfont(\"50\",68,436,1,0" + r}},
        {"lower weapons",
         {0, 2},
         {"font.hudfont(\"Pulse\",64,418,1,1" + g, "font.hudfont(\"Missile\",576,418,1,1" + g}},
        {"right weapons",
         {1},
         {"font.hudfont(\"Pulse\",560,426,1,0" + g, "font.hudfont(\"500\",648,426,1,0" + g,
          "font.hudfont(\"Missile\",560,436,1,0" + g, "font.hudfont(\"3\",648,436,1,0" + g}},
        {"shield bar",
         {0, 2},
         {"screen.DrawTexture(_white,120,420,128,12,0 12 0 127)",
          "screen.DrawTexture(_white,122,422,62,8,0 128 255 255)", "font.hudfont(\"$SHIELD\",252,418,1,0" + g}},
        {"hull bar",
         {0, 2},
         {"screen.DrawTexture(_white,392,420,128,12,0 12 0 127)",
          "screen.DrawTexture(_white,456,422,62,8,255 0 64 255)", "font.hudfont(\"$HULL\",344,418,1,0" + g}},
        {"nitro bar",
         {0, 1, 2},
         {"screen.DrawTexture(_white,260,452,128,12,0 12 0 127)", "screen.DrawTexture(_white,293,454,93,8,0 255 0 255)",
          "font.hudfont(\"NITRO\",212,450,1,0" + g}},
        {"reserve",
         {1, 2},
         {"font.hudfont(\"Pulse\",560,204,1,0" + y, "font.hudfont(\"500\",648,204,1,0" + y,
          "font.hudfont(\"Laser\",560,214,1,0" + y, "font.hudfont(\"0\",648,214,1,0" + y,
          "font.hudfont(\"Missile\",560,234,1,0" + y, "font.hudfont(\"3\",648,234,1,0" + y,
          "font.hudfont(\"Mine\",560,254,1,0" + y, "font.hudfont(\"4\",648,254,1,0" + y}},
    };
}

// A label on the left of its bar ends 8 units before the bar as it is drawn: measured at the
// font's own scale (the HUD font is drawn at half its pixel size).
TEST(HudWidgets, ALeftBarLabelIsMeasuredAtTheFontsOwnScale)
{
    HudWorld world;
    // The font object is shared by name, so the scale set below changes every later use of it. The
    // last line of the test puts it back to 1.
    zadFont* font = zadFont::GetZFont("hudfont");
    const uint8 colour[4] = {255, 0, 64, 255};
    for (float scale : {1.0f, 0.5f}) {
        SCOPED_TRACE(scale);
        font->m_scale = scale;
        float hull = 50.0f;
        // Not added to the manager but drawn directly, so the label in the log can only be this
        // bar's.
        zadCorvathHudBar<float> bar("$HULL", 0, &hull, 100.0f, nullptr, 0, 128, 392, 420, colour, 5);
        zadTest::HudLog()->Clear();
        bar.Draw();
        // "$HULL": 5 glyphs of 8 units at the scale, then 8 units clear.
        const float x = 392.0f - (5.0f * 8.0f * scale + 8.0f);
        const std::vector<std::string> labels = Matching("font.hudfont(\"$HULL\"");
        ASSERT_EQ(labels.size(), 1u);
        // Cut at the y coordinate, so the text and x are compared and the rest of the line is left
        // out.
        EXPECT_EQ(labels[0].substr(0, labels[0].find(",418,")), "font.hudfont(\"$HULL\"," + std::to_string(int(x)));
    }
    font->m_scale = 1.0f;
}

// Runs with one player and with the full eight, because widgets draw in virtual coordinates: every
// player gives the same line, and a shown line must occur exactly once per player whatever the
// size of the cell.
TEST(HudWidgets, EveryStyleShowsItsWidgetsAtTheirPlaces)
{
    for (int32 players : {1, 8}) {
        for (int32 style : {0, 1, 2, 3, 4, -1, 5, 37}) {
            SCOPED_TRACE(testing::Message() << players << " players, style " << style);
            HudWorld world;
            // Set before BuildHud, because a widget takes the current style when it is added and
            // no style event is raised here.
            ScopedCvar hudType(g_hudType, std::to_string(style).c_str());
            world.SetPlayers(players);
            for (int32 i = 0; i < players; ++i) {
                world.Player(i).m_nScore = 7;
                // Power-up times are in tics, 60 to the second, and are printed with one decimal:
                // 1800 gives "30.0", and 59 gives 0.98, printed as "1.0".
                world.Ship(i).m_fStealthTime = 1800.0f;
                world.Player(i).m_fGoldenPodTime = 59.0f;
                world.BuildHud(i);
            }
            zadTest::HudLog()->Clear();
            Hud_GetLocal().Draw();
            const std::vector<std::string> calls = Calls();
            // Each player's widgets draw once in that player's view, at the same HUD places.
            auto count = [&](const std::string& line) { return std::count(calls.begin(), calls.end(), line); };
            for (const WidgetLines& widget : StandardLines()) {
                // Styles 3, 4, -1, 5 and 37 are in no widget's list, so there every line of the
                // table must be missing.
                const bool shown = std::find(widget.styles.begin(), widget.styles.end(), style) != widget.styles.end();
                for (const std::string& line : widget.lines) {
                    EXPECT_EQ(count(line), shown ? players : 0) << widget.widget << ": " << line;
                }
            }
            // The power-ups are shown in every style, on the left in styles 1 and 2.
            const int x = style == 1 || style == 2 ? 64 : 576;
            // The icon stands 32 units left of the text's x, on either side of the screen.
            const std::string sx = std::to_string(x), ix = std::to_string(x - 32);
            EXPECT_EQ(
                count("font.smallnum.shadowed(\"30.0\"," + sx + ",242,1,1,255 255 0 255,128 128 0 255,0 0 0 255)"),
                players);
            EXPECT_EQ(count("screen.DrawTexture(GFX/P_STEALTH.PNG," + ix + ",238,16,16,255 255 255 255)"), players);
            EXPECT_EQ(count("font.smallnum.shadowed(\"1.0\"," + sx + ",258,1,1,255 255 0 255,128 128 0 255,0 0 0 255)"),
                      players);
            EXPECT_TRUE(Matching("font.smallnum.shadowed(\"0").empty()); // idle rows draw nothing
            // Nothing else: idle flash, clock at 0, no temperature, no messages, a flying ship.
            EXPECT_TRUE(Matching("state.DrawBatch").empty());
            // One virtual screen per player's view; more would mean that a view was set up twice.
            EXPECT_EQ(Matching("screen.SetVirtualScreen(0,640,480)").size(), size_t(players));
        }
    }
}

// Raises the event without touching g_hudType, which stays 0, so the column must follow the event
// itself. One power-up is running, and comparing the whole list shows that the idle rows stay
// empty and that nothing remains at the old x.
TEST(HudWidgets, StylesSwitchedDuringPlayMoveThePowerUpColumn)
{
    HudWorld world;
    ScopedCvar hudType(g_hudType, "0");
    world.Ship(0).m_fInvulnerableTime = 1800.0f;
    world.BuildHud(0);
    for (const auto& [style, x] : {std::pair<int32, int>{1, 64}, {3, 576}, {2, 64}}) {
        RaiseStyle(style);
        zadTest::HudLog()->Clear();
        Hud_GetLocal().Draw();
        EXPECT_EQ(Matching("font.smallnum"),
                  std::vector<std::string>{"font.smallnum.shadowed(\"30.0\"," + std::to_string(x) +
                                           ",274,1,1,255 255 0 255,128 128 0 255,0 0 0 255)"})
            << style;
    }
}

// The status widget keeps the address of the number and prints it as a signed 32-bit value. A
// uint8 of 255 fits and stays 255, but the uint32 4294967295 becomes -1 and 2147483648 becomes
// -2147483648.
TEST(HudWidgets, StatusLinesPrintTheirNumbersAsSigned)
{
    HudWorld world;
    uint8 power = 255;
    uint32 lives = 4294967295u;
    uint32 gold = 2147483648u;
    Add(0, new zadCorvathHudSimpleStatus<uint8>(&world.Player(0), "$POWER", 10, 20, 30, &power, 0));
    Add(0, new zadCorvathHudSimpleStatus<uint32>(&world.Player(0), "$LIVES", 10, 30, 30, &lives, 0));
    Add(0, new zadCorvathHudSimpleStatus<uint32>(&world.Player(0), "$GOLD", 10, 40, 30, &gold, 0));
    Hud_GetLocal().Draw();
    // The negative numbers start with a minus sign, so this prefix finds the uint8 line alone.
    EXPECT_EQ(Matching("font.hudfont(\"2"), (std::vector<std::string>{"font.hudfont(\"255\",44,20,1,0,255 0 0 255)"}));
    EXPECT_TRUE(Has(Calls(), "font.hudfont(\"-1\",44,30,1,0,255 0 0 255)"));
    EXPECT_TRUE(Has(Calls(), "font.hudfont(\"-2147483648\",44,40,1,0,255 0 0 255)"));
    // The number is read at every frame.
    lives = 3;
    zadTest::HudLog()->Clear();
    Hud_GetLocal().Draw();
    EXPECT_TRUE(Has(Calls(), "font.hudfont(\"3\",44,30,1,0,255 0 0 255)"));
}

TEST(HudWidgets, BarsFlashFullAndDrawNothingWithoutAFraction)
{
    HudWorld world;
    zadPuppet& ship = world.Ship(0);
    float value = 0.0f;
    const uint8 blue[4] = {0, 128, 255, 255};
    // Takes the address of the ship's flags and the bit that makes the bar flash. Both the gauge
    // and the flags are read at draw time, so the test changes them after adding the widget.
    Add(0, new zadCorvathHudBar<float>("$SHIELD", 1, &ship.m_shield, 200.0f, &ship.m_dwShipFlags, SHIPFLAG_INVULNERABLE,
                                       128, 120, 420, blue, 0));
    // A maximum of 0 allows no fraction, so this bar must draw nothing whether its value is 0 or
    // 5. It passes null for the flags, which means that it has no flashing state.
    Add(0, new zadCorvathHudBar<float>("$ZERO", 1, &value, 0.0f, nullptr, 0, 128, 0, 0, blue, 0));
    // Shield 0: neither frame nor label.
    ship.m_shield = 0.0f;
    Hud_GetLocal().Draw();
    EXPECT_TRUE(Matching("screen.DrawTexture").empty());
    EXPECT_TRUE(Matching("font.hudfont").empty());
    // A gauge below 0 (the nitro after a scatter) is empty as well, never a bar of negative width.
    ship.m_shield = -30.0f;
    Hud_GetLocal().Draw();
    EXPECT_TRUE(Matching("screen.DrawTexture").empty());
    EXPECT_TRUE(Matching("font.hudfont").empty());

    // Invulnerable: full whatever the value, the colour pulsing to white and back in 60 tics.
    ship.m_dwShipFlags = SHIPFLAG_INVULNERABLE;
    value = 5.0f; // over a maximum of 0: still nothing
    struct Case {
        int tics;
        const char* fill;
    };
    // Each channel goes from the bar's colour to white in 30 tics and back in 30, cut to whole
    // numbers. At tic 15 red is 127.5, giving 127, and green is 128 + 63.5, giving 191. At tic 31
    // it is one step back: red 246.5 gives 246. The peak comes out as 254, not 255.
    const Case cases[] = {
        {0, "screen.DrawTexture(_white,122,422,124,8,0 128 255 255)"},
        {15, "screen.DrawTexture(_white,122,422,124,8,127 191 255 255)"},
        {30, "screen.DrawTexture(_white,122,422,124,8,254 254 255 255)"},
        {31, "screen.DrawTexture(_white,122,422,124,8,246 250 255 255)"},
        {60, "screen.DrawTexture(_white,122,422,124,8,0 128 255 255)"},
    };
    // Carried across the cases, so each one adds just the tics missing since the last; the table
    // has to stay in ascending order.
    int ticked = 0;
    for (const Case& c : cases) {
        for (; ticked < c.tics; ++ticked) {
            Hud_GetLocal().Tick();
        }
        zadTest::HudLog()->Clear();
        Hud_GetLocal().Draw();
        const std::vector<std::string> textures = Matching("screen.DrawTexture");
        // Frame first, then fill. A third texture would come from the bar with the maximum of 0.
        ASSERT_EQ(textures.size(), 2u) << c.tics;
        EXPECT_EQ(textures[1], c.fill) << c.tics;
    }
}

// The current weapons are changed after BuildHud, so the display has to read the player's pointers
// at each draw. A null secondary leaves out its line, and a primary without an ammunition pool
// shows 0.
TEST(HudWidgets, WeaponDisplaysFollowTheCurrentWeapon)
{
    HudWorld world;
    ScopedCvar hudType(g_hudType, "1");
    world.BuildHud(0);
    world.Player(0).m_pCurrentSecondary = nullptr;
    world.Player(0).m_pCurrentPrimary = &world.Player(0).m_primaryWeapons[1]; // no ammunition pool
    Hud_GetLocal().Draw();
    const std::vector<std::string> calls = Calls();
    EXPECT_TRUE(Has(calls, "font.hudfont(\"Laser\",560,426,1,0,0 255 0 255)"));
    EXPECT_TRUE(Has(calls, "font.hudfont(\"0\",648,426,1,0,0 255 0 255)"));
    EXPECT_TRUE(Matching("font.hudfont(\"Missile\",560,436").empty());
}

// Ownership decides what is listed, not ammunition: the mine with 0 left keeps its line. An
// unowned weapon leaves no gap in its group, so the mine moves up from 254 to the missile's place
// at 234, while the second group still starts at 234 although the laser's line is gone.
TEST(HudWidgets, TheReserveListsOwnedWeaponsOnly)
{
    HudWorld world;
    ScopedCvar hudType(g_hudType, "2");
    zadPlayer& player = world.Player(0);
    player.m_primaryWeapons[1].m_bOwned = false;
    player.m_secondaryWeapons[1].m_bOwned = false; // the missile
    player.m_secondaryWeapons[0].m_iAmmo = 0;
    Add(0, new zadCorvathHudReserve(&player, 560, 204, 88));
    Hud_GetLocal().Draw();
    EXPECT_EQ(Matching("font.hudfont"), (std::vector<std::string>{"font.hudfont(\"Pulse\",560,204,1,0,255 255 0 255)",
                                                                  "font.hudfont(\"500\",648,204,1,0,255 255 0 255)",
                                                                  "font.hudfont(\"Mine\",560,234,1,0,255 255 0 255)",
                                                                  "font.hudfont(\"0\",648,234,1,0,255 255 0 255)"}));
}

TEST(HudWidgets, TheDeathPromptFollowsTheDeathState)
{
    HudWorld world;
    world.BuildHud(0);
    // Dead players see only their show-while-dead widgets, so every HUD font line that remains
    // comes from the death prompt.
    Hud_GetLocal().SetPlayerDead(0, true);
    struct Case {
        int32 state;
        std::vector<std::string> lines;
    };
    // State 3 asks for a key and state 5 reports the end of the game; the states around them must
    // show nothing, so the prompt does not appear too early or stay too long.
    const Case cases[] = {
        {1, {}},
        {2, {}},
        {3, {"font.hudfont(\"$PRESS_ANY_KEY2\",320,360,1,1,0 255 255 255)"}},
        {4, {}},
        {5,
         {"font.hudfont(\"$phrase_gameover\",320,240,1,1,0 255 0 255)",
          "font.hudfont(\"$NO_LIVES_LEFT\",320,360,1,1,0 255 255 255)"}},
    };
    for (const Case& c : cases) {
        world.Ship(0).m_iDeathState = c.state;
        zadTest::HudLog()->Clear();
        Hud_GetLocal().Draw();
        EXPECT_EQ(Matching("font.hudfont"), c.lines) << c.state;
    }
    // The last case left the ship in state 5, which shows two lines, so an empty log here is due
    // to the missing actor. The widget must check the pointer before it reads the state.
    world.Player(0).m_pActor = nullptr;
    zadTest::HudLog()->Clear();
    Hud_GetLocal().Draw();
    EXPECT_TRUE(Matching("font.hudfont").empty());
}

// ---- state machines --------------------------------------------------------------------------------

TEST(HudTopMessages, FiveMessagesInOneTicOverwriteTheOldestSlot)
{
    HudWorld world;
    zadPlayer& player = world.Player(0);
    player.m_hudTopMsg = Add(0, new zadCorvathHudTopMsg(&player));
    // Must live as long as "top" is used: the lock holds the widget, and the raw pointer taken
    // from it owns nothing.
    const zadHudTopMsgLock lock = LockHudTopMsg(player.m_hudTopMsg);
    zadCorvathHudTopMsg* top = lock.Get();
    ASSERT_NE(top, nullptr);
    const uint8 white[4] = {255, 255, 255, 255};
    // Four slots are filled in a ring. The fifth message goes back to slot 0 and replaces "one",
    // although that is still waiting to be shown.
    for (const char* text : {"one", "two", "three", "four", "five"}) {
        top->AddMessage(text, white, 300);
    }
    // An empty or null text takes no slot: "two" survives and the next slot stays 1.
    top->AddMessage("", white, 300);
    top->AddMessage(nullptr, white, 300);
    EXPECT_STREQ(top->m_messages[0].text.c_str(), "five");
    EXPECT_STREQ(top->m_messages[1].text.c_str(), "two");
    EXPECT_STREQ(top->m_messages[2].text.c_str(), "three");
    EXPECT_STREQ(top->m_messages[3].text.c_str(), "four");
    EXPECT_EQ(top->m_dwCurrentMsg, 1u);
    Hud_GetLocal().Draw();
    const std::vector<std::string> texts = Matching("font.hudfont");
    ASSERT_EQ(texts.size(), 4u);
    // No tic has passed, so the alpha drawn is the fade of 0 and not the 255 passed in. Lines are
    // stacked in slot order, not by age, 10 units apart.
    EXPECT_EQ(texts[0], "font.hudfont(\"five\",320,16,1,1,255 255 255 0)");
    EXPECT_EQ(texts[1], "font.hudfont(\"two\",320,26,1,1,255 255 255 0)");
}

TEST(HudTopMessages, AMessageGrowsHoldsAndFades)
{
    HudWorld world;
    auto* top = new zadCorvathHudTopMsg(&world.Player(0));
    Add(0, top);
    const uint8 colour[4] = {10, 20, 30, 99};
    // The fade goes down by 24 a tic from 255, which takes 11 tics: ten leave 15, and the next one
    // is held at 0. With 9 tics of growing, 300 tics of holding give 320 in all; 0 and -4 still
    // hold for one tic and give 21.
    struct Case {
        int32 tics;
        int32 busyTics; // 9 + tics (at least 1) + 11
    };
    for (const Case& c : {Case{300, 320}, Case{0, 21}, Case{-4, 21}}) {
        top->AddMessage("hello", colour, c.tics);
        // m_dwCurrentMsg is the slot for the next message, so the one just written is the one
        // before it in the ring. Adding 3 modulo 4 steps back without going below 0: from 0 it
        // gives 3.
        zadCorvathHudTopMsg::Message& slot = top->m_messages[(top->m_dwCurrentMsg + 3) % 4];
        int32 busy = 0;
        // The limit makes a message that does not end fail the count below instead of hanging the
        // test.
        while (slot.state != 0 && busy < 1000) {
            const int32 before = slot.state;
            const float fadeBefore = slot.fade;
            Hud_GetLocal().Tick();
            ++busy;
            if (busy == 9) {
                EXPECT_EQ(slot.state, 2);
                EXPECT_EQ(slot.fade, 255.0f);
            }
            // Looks at the state before the tic, because the last fading tic already leaves the
            // slot in state 0.
            if (before == 3) {
                // Down in steps of 24, the scale never below 0.02.
                EXPECT_GE(slot.scale, 0.02f);
                EXPECT_EQ(slot.fade, std::max(fadeBefore - 24.0f, 0.0f));
            }
        }
        EXPECT_EQ(busy, c.busyTics) << c.tics;
    }
}

// The text is wrapped and measured at the first draw, not in AddMessage, so the stored texts are
// checked after Draw. A word wider than the line has no space to break at and must stay whole
// without the search running forever.
TEST(HudTopMessages, LongTextsWrapOnceAndLongWordsEndTheLoop)
{
    HudWorld world;
    auto* top = new zadCorvathHudTopMsg(&world.Player(0));
    Add(0, top);
    const uint8 colour[4] = {1, 2, 3, 4};
    // 8 units a character: 78 fit between x 10 and 630.
    const std::string words = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi";
    const std::string longWord(200, 'w');
    top->AddMessage(words.c_str(), colour, 300);
    top->AddMessage(longWord.c_str(), colour, 300);
    top->AddMessage("$SHIELD_CRITICAL", colour, 300);
    Hud_GetLocal().Draw();
    EXPECT_STREQ(top->m_messages[0].text.c_str(),
                 "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi\nomicron pi");
    // Two lines of 10 units. The third message lands at 16 + 20 + 10 = 46.
    EXPECT_EQ(top->m_messages[0].height, 20.0f);
    EXPECT_EQ(top->m_messages[1].text.c_str(), longWord);
    const std::vector<std::string> texts = Matching("font.hudfont");
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[2], "font.hudfont(\"$SHIELD_CRITICAL\",320,46,1,1,1 2 3 0)");
    // Measured once: a later draw reuses the wrapped text.
    top->m_messages[0].height = 50.0f;
    zadTest::HudLog()->Clear();
    Hud_GetLocal().Draw();
    EXPECT_EQ(Matching("font.hudfont")[2], "font.hudfont(\"$SHIELD_CRITICAL\",320,76,1,1,1 2 3 0)");
}

TEST(HudFlash, AFlashFadesOverSixtyFourTicsAndRestartsInANewColour)
{
    HudWorld world;
    zadPlayer& player = world.Player(0);
    player.m_hudFlash = Add(0, new zadCorvathHudFlash(&player));
    // The locked pointer ends with this statement; the manager's list keeps the widget alive for
    // the rest of the test.
    auto* flash = static_cast<zadCorvathHudFlash*>(player.m_hudFlash.Lock().Get());
    Hud_GetLocal().Draw();
    EXPECT_TRUE(Matching("state.DrawBatch").empty()); // idle

    const uint8 blue[4] = {64, 64, 255, 224};
    const uint8 red[4] = {255, 64, 64, 224};
    flash->Start(blue);
    struct Case {
        int tics;
        int alpha;
        int phase;
    };
    // The first tic still shows the full 224; each later one takes 224 / 64 = 3.5, and the result
    // is rounded. After 32 tics it is 224 - 31 x 3.5 = 115.5, giving 116. Tic 65 changes the phase
    // to 0 and leaves the alpha at 4, so the phase, not the alpha, says whether the flash is
    // running.
    const Case cases[] = {{0, 224, 3}, {1, 224, 3}, {2, 221, 3}, {32, 116, 3}, {64, 4, 3}, {65, 4, 0}};
    int ticked = 0;
    for (const Case& c : cases) {
        for (; ticked < c.tics; ++ticked) {
            Hud_GetLocal().Tick();
        }
        EXPECT_EQ(flash->m_colour[3], c.alpha) << c.tics;
        EXPECT_EQ(flash->m_iPhase, c.phase) << c.tics;
    }
    flash->Start(blue);
    for (int i = 0; i < 10; ++i) {
        Hud_GetLocal().Tick();
    }
    // Restarts in the middle of a fade: the new colour begins at its full alpha, not at what was
    // left of the blue.
    flash->Start(red);
    EXPECT_EQ(flash->m_colour[3], 224);
    // Recorded draws are kept apart from the call log, so both are cleared before the draw that is
    // examined.
    zadTest::HudRig::Get().rhi.state.m_draws.clear();
    zadTest::HudLog()->Clear();
    Hud_GetLocal().Draw();
    EXPECT_TRUE(Has(Calls(), "state.EnableScissorTest(0)"));
    const auto& draws = zadTest::HudRig::Get().rhi.state.m_draws;
    ASSERT_EQ(draws.size(), 1u);
    // Twelve triangles of three vertices, in one batch.
    ASSERT_EQ(draws[0].size(), 36u);
    // The first triangle (0, 1, 4): two opaque window corners and the clear inner point, in the
    // viewport's pixels.
    const zadBatchedVertex& a = draws[0][0];
    const zadBatchedVertex& b = draws[0][1];
    const zadBatchedVertex& c = draws[0][2];
    EXPECT_EQ(a.x, 0.0f);
    EXPECT_EQ(b.x, 1280.0f);
    EXPECT_EQ(c.x, 640.0f);
    EXPECT_EQ(c.y, 384.0f);
    EXPECT_EQ(a.r, 255);
    EXPECT_EQ(a.g, 64);
    EXPECT_EQ(a.a, 224);
    EXPECT_EQ(c.a, 0);
}

// The second message arrives 100 tics into the first and must get its full time: it is still there
// after 479 tics and gone after the 480th, so SetMessage restarts the timer.
TEST(HudTriggerMessages, AMessageShowsFor480TicsAndIsReplaced)
{
    HudWorld world;
    zadPlayer& player = world.Player(0);
    player.m_hudTriggerMsg = Add(0, new zadCorvathHudTriggerMsg(&player));
    auto* trigger = static_cast<zadCorvathHudTriggerMsg*>(player.m_hudTriggerMsg.Lock().Get());
    trigger->SetMessage("Door opened");
    auto shown = [&] {
        zadTest::HudLog()->Clear();
        Hud_GetLocal().Draw();
        return Matching("font.hudfont");
    };
    EXPECT_EQ(shown(), std::vector<std::string>{"font.hudfont(\"Door opened\",320,360,1,1,0 255 255 255)"});
    for (int i = 0; i < 100; ++i) {
        Hud_GetLocal().Tick();
    }
    trigger->SetMessage("Second");
    for (int i = 0; i < 479; ++i) {
        Hud_GetLocal().Tick();
    }
    EXPECT_EQ(shown(), std::vector<std::string>{"font.hudfont(\"Second\",320,360,1,1,0 255 255 255)"});
    Hud_GetLocal().Tick();
    EXPECT_TRUE(shown().empty());
    // Wrapped between x 10 and 630, cut at y 480 (12 lines of 10 units fit below 360).
    std::string many;
    // Each word is over 60 characters long and at most 78 fit on a line, so every word takes a
    // line of its own. Forty lines are needed and (480 - 360) / 10 = 12 are allowed, which leaves
    // 11 line breaks.
    for (int i = 0; i < 40; ++i) {
        many += "word" + std::to_string(i) + std::string(60, 'x') + " ";
    }
    trigger->SetMessage(many.c_str());
    // Read without a draw in between, as this widget wraps its text in SetMessage, unlike the top
    // messages.
    const std::string wrapped = trigger->m_sText.c_str();
    EXPECT_EQ(std::count(wrapped.begin(), wrapped.end(), '\n'), 11);
    trigger->SetMessage("");
    EXPECT_EQ(trigger->m_dwTime, 480u);
}

TEST(HudClock, DigitsScaleAndShift)
{
    struct Case {
        float t;
        const char* modelView; // the scaled matrix: scale, then the ortho's translation untouched
        // Minutes, seconds and hundredths, two digits each. 5400 tics are 90 seconds, 01 30 00; 90
        // tics are 1.5 seconds, 00 01 50. The last case is 100 minutes and 1 second, where the
        // minutes start again at 00.
        int digits[6];
        float x;
    };
    // The scales fit 2 - 0.15 x seconds, not below 0.5: 1.5 seconds give 1.775 and 10 seconds give
    // 0.5. The x of a vertex is the one before the model view scales it, so 896 appears at 448,
    // and the growing clock's 176 has to be divided by its scale.
    const Case cases[] = {
        {5400.0f, "renderer.ModelView(0.5,0,0)", {0, 1, 3, 0, 0, 0}, 896.0f},
        {90.0f, "renderer.ModelView(1.775,0,0)", {0, 0, 0, 1, 5, 0}, 176.0f / 1.775f},
        {600.0f, "renderer.ModelView(0.5,0,0)", {0, 0, 1, 0, 0, 0}, 896.0f},
        {6000.0f * 60.0f + 60.0f, "renderer.ModelView(0.5,0,0)", {0, 0, 0, 1, 0, 0}, 896.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        HudWorld world;
        world.m_clock = c.t;
        world.BuildHud(0);
        auto& draws = zadTest::HudRig::Get().rhi.state.m_draws;
        draws.clear();
        zadTest::HudLog()->Clear();
        Hud_GetLocal().Draw();
        const std::vector<std::string> calls = Calls();
        // A call that is not in the log gets the position after the last one, so a missing call
        // fails the comparison in which it should come first.
        auto at = [&](const std::string& call) { return std::find(calls.begin(), calls.end(), call) - calls.begin(); };
        EXPECT_LT(at(c.modelView), at("state.SetBlendFunc(4,1,0,0)"));
        EXPECT_LT(at("state.SetBlendFunc(4,1,0,0)"),
                  at("state.DrawBatch(" + std::to_string(draws.empty() ? 0 : int(draws[0].size())) + ")"));
        ASSERT_EQ(draws.size(), 1u);
        // Quads (6 vertices each) per digit: the lit segments of the table; four colon dots.
        int expectedQuads = 4;
        for (int digit : c.digits) {
            for (int s = 0; s < 7; ++s) {
                expectedQuads += zadCorvathHudDigitalClock::kDigitSegments[digit][s];
            }
        }
        EXPECT_EQ(int(draws[0].size()), expectedQuads * 6);
        // The first quad is the first digit's first lit segment, drawn red at the scaled place.
        EXPECT_NEAR(std::min_element(draws[0].begin(), draws[0].end(),
                                     [](const zadBatchedVertex& a, const zadBatchedVertex& b) { return a.x < b.x; })
                        ->x,
                    c.x, 0.01f);
        EXPECT_EQ(draws[0][0].r, 255);
        EXPECT_EQ(draws[0][0].g, 0);
        EXPECT_EQ(calls.back(), "state.SetViewportToWindow");
        EXPECT_TRUE(Has(calls, "state.SetBlendFunc(4,5,0,0)"));
    }
    HudWorld world;
    world.m_clock = 0.0f;
    world.BuildHud(0);
    Hud_GetLocal().Draw();
    EXPECT_TRUE(Matching("state.DrawBatch").empty());
}

TEST(HudThermometer, FrameChoiceAndQuadrants)
{
    struct Case {
        float value;
        int32 frame;
    };
    // With 10 frames for 0 to 100, the value divided by 10 is cut toward zero: 99.9 gives 9 and
    // -0.5 gives 0. An index outside the sheet, on either side, becomes the last frame, so -20
    // shows frame 9 and not frame 0. The huge values check numbers that do not fit an integer.
    const Case cases[] = {{0.0f, 0},   {9.99f, 0}, {50.0f, 5},  {99.9f, 9}, {100.0f, 9},
                          {250.0f, 9}, {-0.5f, 0}, {-20.0f, 9}, {1e30f, 9}, {-1e30f, 9}};
    for (const Case& c : cases) {
        EXPECT_EQ(zadCorvathHudThermo::FrameForValue(c.value, 10), c.frame) << c.value;
    }
    // Without frames there is no index to give, and -1 says so.
    EXPECT_EQ(zadCorvathHudThermo::FrameForValue(50.0f, 0), -1);

    HudWorld world;
    world.BuildHud(0);
    auto& draws = zadTest::HudRig::Get().rhi.state.m_draws;
    Hud_GetLocal().Draw();
    EXPECT_TRUE(draws.empty()); // the level does not use the temperature
    world.UseTemperature();
    world.m_heat = 50.0f;
    zadTest::HudLog()->Clear();
    Hud_GetLocal().Draw();
    ASSERT_EQ(draws.size(), 1u);
    // Four quads of six vertices, one for each quadrant around the centre.
    ASSERT_EQ(draws[0].size(), 24u);
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (const zadBatchedVertex& v : draws[0]) {
        minX = std::min(minX, v.x);
        maxX = std::max(maxX, v.x);
        minY = std::min(minY, v.y);
        maxY = std::max(maxY, v.y);
    }
    // Frames of 32 x 16 pixels drawn 1.25 times as large, around (448, 320 + 20).
    EXPECT_EQ(minX, 408.0f);
    EXPECT_EQ(maxX, 488.0f);
    EXPECT_EQ(minY, 320.0f);
    EXPECT_EQ(maxY, 360.0f);
    // Frame 5 of the sheet (column 1, row 1 of 128 x 64): upper right as it is.
    EXPECT_EQ(draws[0][0].s, 0.25f);
    EXPECT_EQ(draws[0][0].t, 0.25f);
    const std::vector<std::string> blends = Matching("state.SetBlendFunc");
    // The view setup logs a blend function first, so the last two entries are the widget's own
    // switch and its way back. Without the second one, later widgets would draw with the
    // thermometer's blending.
    EXPECT_EQ(std::vector<std::string>(blends.end() - 2, blends.end()),
              (std::vector<std::string>{"state.SetBlendFunc(4,1,0,0)", "state.SetBlendFunc(4,5,0,0)"}));
}

// ---- hand-over: queued from a game thread or drawn at once ----------------------------------------

class HudHandOver : public testing::Test {
protected:
    void SetUp() override
    {
        m_savedEngine = zad::cEngine;
        // The engine is replaced before the list starts and put back after it has shut down, so
        // the list lives entirely under the test engine.
        zad::cEngine = &m_engine;
        Render_GetCommandList().Init();
    }
    void TearDown() override
    {
        Render_GetCommandList().Shutdown();
        zad::cEngine = m_savedEngine;
    }

    // Runs fn on a thread that plays the game thread and waits for it.
    template <typename F>
    void OnGameThread(F fn)
    {
        // The captures by reference hold because the caller joins before it returns. The join also
        // makes everything the thread recorded visible to the test's thread, so the list can be
        // read without a lock.
        std::thread thread([&] {
            m_engine.SetGameThread(std::this_thread::get_id());
            fn();
            // Done before the thread ends, since the id of a finished thread may be given to a new
            // one.
            m_engine.ClearGameThread();
        });
        thread.join();
    }

    // The full HUD of four players with every widget active.
    void FillEveryWidget(HudWorld& world)
    {
        world.SetPlayers(4);
        world.UseTemperature();
        world.m_clock = 90.0f;
        for (int32 i = 0; i < 4; ++i) {
            world.BuildHud(i);
        }
        // A second loop, because StartEverything needs the widgets that BuildHud makes.
        for (int32 i = 0; i < 4; ++i) {
            world.StartEverything(i, i == 3 ? 12 : 0);
        }
    }

    TestEngine m_engine;
    zadEngine* m_savedEngine = nullptr;
};

TEST_F(HudHandOver, QueuedAndImmediateDrawsGiveTheSameLog)
{
    HudWorld world;
    FillEveryWidget(world);
    ScopedCvar style(g_hudType, "1");
    // The widgets were built before the cvar changed, so they need the event to take up style 1.
    RaiseStyle(1);
    zadRenderCommandList& list = Render_GetCommandList();

    list.m_bThreaded = false;
    Hud_GetLocal().Draw(); // the batch makes its device buffers on its first draw
    zadTest::HudLog()->Clear();
    Hud_GetLocal().Draw();
    const std::vector<std::string> immediate = Calls();
    // With threading off the draw must leave nothing behind in either frame block.
    EXPECT_EQ(list.m_pending[0].load() + list.m_pending[1].load(), 0);

    list.m_bThreaded = true;
    zadTest::HudLog()->Clear();
    OnGameThread([] { Hud_GetLocal().Draw(); });
    EXPECT_TRUE(Calls().empty()); // all of it waits in the frame block
    EXPECT_GT(list.m_pending[list.m_current.load()].load(), 0);
    // Runs the records on the test's own thread, which here stands for the render thread.
    list.ExecuteCommands(list.m_current.load());
    EXPECT_EQ(Calls(), immediate);
    // Two empty logs would be equal as well; the size shows that the comparison covers a full HUD.
    EXPECT_GT(immediate.size(), 100u);
}

// A record may run after its widget is destroyed, so it has to own its text and hold its texture.
// A record that kept a pointer into the widget would read freed memory when the list is executed.
TEST_F(HudHandOver, QueuedRecordsKeepTheirTextsAndTexturesAfterTheWidgetsAreGone)
{
    HudWorld world;
    FillEveryWidget(world);
    zadRenderCommandList& list = Render_GetCommandList();
    list.m_bThreaded = true;
    zadTest::HudLog()->Clear();
    OnGameThread([] { Hud_GetLocal().Draw(); });
    // The widgets, their texts and their icons go before the records run.
    Hud_GetLocal().ClearWidgets();
    list.ExecuteCommands(list.m_current.load());
    const std::vector<std::string> calls = Calls();
    // Checks one text from the top messages, one from the trigger message and one power-up icon,
    // each of which was held by a widget that no longer exists.
    EXPECT_TRUE(Has(calls, "font.hudfont(\"Cheat enabled\",320,36,1,1,255 255 255 255)"));
    EXPECT_TRUE(Has(calls, "font.hudfont(\"The reactor door is open. Reach the exit before the core melts down.\",320,"
                           "360,1,1,0 255 255 255)"));
    EXPECT_TRUE(Has(calls, "screen.DrawTexture(GFX/P_SCATTER.PNG,544,286,16,16,255 255 255 255)"));
}

} // namespace
