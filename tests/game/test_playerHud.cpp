// ctest-process: shared
// The player's HUD set-up on the recording RHI: the widgets every active local player gets (order,
// places, style masks, colours, the weak references the record keeps), which styles show them,
// what the bars, weapon names and the reticle draw, the enemy health bars, and that the widgets
// never read a ship that was removed before the HUD is cleared.
#include "core/cvar.h"
#include "framework/delegate.h"
#include "game/defs/playerSkinDef.h"
#include "game/defs/primaryWeaponDef.h"
#include "game/enemy/corvathEnemy.h"
#include "game/gameMode/gameModeSP.h"
#include "game/gameMode/levelStats.h"
#include "game/hudWidgets/corvathHudWeaponWheel.h"
#include "game/hudWidgets/corvathHudWidgetObjectTracker.h"
#include "game/hudWidgets/corvathHudWidgetReticle.h"
#include "game/hudWidgets/corvathHudWidgetVintra.h"
#include "game/menu/translation.h"
#include "support/cvarHelpers.h"
#include "support/definitionTables.h"
#include "support/hudHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using zadTest::HudWorld;
using zadTest::ScopedCvar;

// Gives the logged calls that begin with this text, so a test can name a call by its first
// arguments and leave the rest open. The log keeps growing until it is cleared, which is why the
// tests clear it just before the frame they look at.
std::vector<std::string> Matching(const std::string& prefix)
{
    return zadTest::HudLog()->Matching(prefix);
}

// Switches the style of widgets that already exist, by running the global delegate they listen to.
// A test that wants widgets made under a given style sets g_hudType before it creates them
// instead.
void RaiseStyle(int32 style)
{
    int32 value = style;
    zadDelegateTable::GetGlobal().Execute("OnHudStyleChange", value);
}

// Gives null when the widget is of another class, and also when the pointer is empty, so callers
// can test the result. Template arguments count as part of the class: a bar over float and a
// status line over int32 are told apart from the same templates over other types.
template <typename W>
W* As(const zadSharedPtr<zadHudWidget>& widget)
{
    return dynamic_cast<W*>(widget.Get());
}

// A yes or no form of As with a plain function signature, so that an instance of it can be stored
// in Row::is.
template <typename W>
bool Is(const zadSharedPtr<zadHudWidget>& widget)
{
    return As<W>(widget) != nullptr;
}

// The sentinel is negative and Row::mask is 64 bits wide, so it can't equal a widget's mask, which
// is compared after widening to int64. A mask of 0 is therefore still a real value that ExpectRows
// compares.
constexpr int64 kNoMask = -1; // not a styled widget

// One row of the set-up: the class, its style mask, and which of the record's weak references
// points at it.
struct Row {
    const char* what;
    std::function<bool(const zadSharedPtr<zadHudWidget>&)> is;
    // Bits are counted by style number: mask 5 has bits 0 and 2 set and shows in style 0 but not
    // in style 1, mask 2 has bit 1 set and does the reverse, and mask 7 shows in both.
    int64 mask;
    // A pointer to a member of the player's record, applied to the player under test in
    // ExpectRows. Null means there is no reference to compare for this row.
    zadWeakPtr<zadHudWidget> zadPlayer::*kept;
};

// Builds the expected list in creation order, and the position in it is the index into the entry's
// m_aWidgets. There are 25 rows with a skin and 21 without. The literal indices in the tests (4
// for the shield bar, 15 for the reticle, 24 for the vintra nitro bar) assume the list with a
// skin, so a row inserted here shifts them.
std::vector<Row> Rows(bool skin)
{
    std::vector<Row> rows = {
        {"names", Is<zadCorvathHudNames>, kNoMask, nullptr},
        {"death prompt", Is<zadCorvathHudDeathPrompt>, kNoMask, nullptr},
        {"top messages", Is<zadCorvathHudTopMsg>, kNoMask, &zadPlayer::m_hudTopMsg},
        {"flash", Is<zadCorvathHudFlash>, kNoMask, &zadPlayer::m_hudFlash},
    };
    // These four rows sit in the middle of the list. Without them what follows moves up by four:
    // the nitro bar is at index 8 with a skin and at index 4 without.
    if (skin) {
        rows.push_back({"shield bar", Is<zadCorvathHudBar<float>>, 5, &zadPlayer::m_hudShieldBar});
        rows.push_back({"hull bar", Is<zadCorvathHudBar<float>>, 5, &zadPlayer::m_hudHullBar});
        rows.push_back({"shield value", Is<zadCorvathHudSimpleStatus<int32>>, 2, nullptr});
        rows.push_back({"hull value", Is<zadCorvathHudSimpleStatus<int32>>, 2, nullptr});
    }
    const std::vector<Row> rest = {
        {"nitro bar", Is<zadCorvathHudBar<float>>, 7, nullptr},
        {"primary", Is<zadCorvathPrimaryWeaponDisplay>, 5, nullptr},
        {"secondary", Is<zadCorvathSecondaryWeaponDisplay>, 5, nullptr},
        {"primary with count", Is<zadCorvathPrimaryWeaponDisplay>, 2, nullptr},
        {"secondary with count", Is<zadCorvathSecondaryWeaponDisplay>, 2, nullptr},
        {"power level", Is<zadCorvathHudSimpleStatus<uint8>>, 2, nullptr},
        {"reserve", Is<zadCorvathHudReserve>, 6, nullptr},
        {"reticle", Is<zadCorvathHudReticle>, 0, &zadPlayer::m_hudReticle},
        {"primary wheel", Is<zadHudQuickSelectPrimaryWidget>, kNoMask, &zadPlayer::m_hudQuickSelectPrimary},
        {"secondary wheel", Is<zadHudQuickSelectSecondaryWidget>, kNoMask, &zadPlayer::m_hudQuickSelectSecondary},
        {"stealth", Is<zadCorvathHudPowerup>, 0, nullptr},
        {"golden pod", Is<zadCorvathHudPowerup>, 0, nullptr},
        {"invulnerability", Is<zadCorvathHudPowerup>, 0, nullptr},
        {"scatter", Is<zadCorvathHudPowerup>, 0, nullptr},
        {"vintra bars", Is<zadCorvathHudVintraPlayerBars>, 24, &zadPlayer::m_hudVintraBars},
        {"vintra weapons", Is<zadCorvathHudVintraWeapons>, 24, &zadPlayer::m_hudVintraWeapons},
        {"vintra nitro", Is<zadCorvathHudVintraNitroBar>, 24, nullptr},
    };
    rows.insert(rows.end(), rest.begin(), rest.end());
    return rows;
}

// The test world with a skin on every ship.
class SkinnedWorld : public HudWorld {
public:
    // The base class is built first, so its ships exist here. They share the one skin owned by
    // this world; a ship a test makes itself has to be given the skin by hand.
    SkinnedWorld()
    {
        for (int32 i = 0; i < MAX_LOCALPLAYERS; ++i) {
            Ship(i).m_pSkin = &m_skin;
        }
    }
    zadCorvathPlayerSkinInfo m_skin;
};

// Compares one player's HUD entry with the table from Rows: class, style mask and kept reference
// for each row. The assertion in here leaves just this helper when it fails, and the calling test
// goes on.
void ExpectRows(const zadPlayer& player, int32 localNum, bool skin)
{
    const zadHudPlayerEntry& entry = Hud_GetLocal().GetEntry(localNum);
    const std::vector<Row> rows = Rows(skin);
    // The length has to match before the loop, because the loop indexes m_aWidgets by the number
    // of expected rows.
    ASSERT_EQ(entry.m_aWidgets.Length(), rows.size());
    for (uint32 i = 0; i < rows.size(); ++i) {
        // The trace counts rows from 1, while the indices used elsewhere in the tests count from
        // 0.
        SCOPED_TRACE(testing::Message() << "row " << i + 1 << " " << rows[i].what);
        const zadSharedPtr<zadHudWidget>& widget = entry.m_aWidgets[i];
        EXPECT_TRUE(rows[i].is(widget));
        // The cast doubles as a check of the class: a row with kNoMask must not derive from the
        // interchangeable base, and a row with a mask must.
        auto* styled = As<zadCorvathHudInterchangeable>(widget);
        if (rows[i].mask == kNoMask) {
            EXPECT_EQ(styled, nullptr);
        } else if (styled != nullptr) {
            EXPECT_EQ(int64(styled->m_styleMask), rows[i].mask);
        } else {
            ADD_FAILURE() << "not a styled widget";
        }
        // The record's weak reference must lock to the very object in the list, so a second widget
        // of the same class does not pass. This tells the shield bar from the hull bar, which
        // share both class and mask.
        if (rows[i].kept != nullptr) {
            EXPECT_EQ((player.*rows[i].kept).Lock().Get(), widget.Get());
        }
    }
}

// ---- the set-up ------------------------------------------------------------------------------

TEST(PlayerHud, EveryActiveLocalPlayerGetsItsWidgetsInOrder)
{
    SkinnedWorld world;
    // Three players are active, so entries 0 to 2 are filled and the loop below expects the
    // remaining local entries to stay empty, even after the calls made on records 5 and 12.
    world.SetPlayers(3);
    for (int32 i = 0; i < 3; ++i) {
        world.Player(i).CreateHudWidgets();
    }
    // A record that is not an active local player gets nothing.
    world.Player(5).CreateHudWidgets();
    GameInstance().m_players[12].CreateHudWidgets();
    for (int32 i = 0; i < MAX_LOCALPLAYERS; ++i) {
        SCOPED_TRACE(i);
        if (i < 3) {
            ExpectRows(world.Player(i), i, true);
        } else {
            EXPECT_EQ(Hud_GetLocal().GetEntry(i).m_aWidgets.Length(), 0u);
        }
    }
    // The refused call must also leave the record alone: no weak reference was set, so locking it
    // gives nothing.
    EXPECT_FALSE(world.Player(5).m_hudTopMsg.Lock().IsValid());

    // The parameters of the bars, value lines, weapon displays and power-ups.
    const zadHudPlayerEntry& entry = Hud_GetLocal().GetEntry(1);
    // The details are checked on player 1, so a widget wired to the ship or the record of player 0
    // would fail the pointer comparisons.
    zadPuppet& ship = world.Ship(1);
    zadPlayer& player = world.Player(1);
    struct BarCase {
        uint32 row;
        const char* label;
        // Decides which way the bar lies. With 1 the fill starts at the left edge and the label
        // stands to the right (x 252 for the bar at 120); with 0 the fill ends at the right edge
        // and the label stands to the left (x 344 for the bar at 392).
        int32 side;
        float maximum;
        float x, y;
        uint8 colour[4];
        // The ship flag that makes the bar show full, whatever its value. With 0 the bar has no
        // flag word to look at, and its m_flags must then give null.
        uint32 flagMask;
    };
    const BarCase bars[] = {
        {4, "$SHIELD", 1, 200.0f, 120, 420, {0, 128, 255, 255}, SHIPFLAG_INVULNERABLE},
        {5, "$HULL", 0, 100.0f, 392, 420, {255, 0, 64, 255}, 0},
        {8, "NITRO", 0, 100.0f, 260, 452, {0, 255, 0, 255}, SHIPFLAG_GOLDENPOWERPOD},
    };
    for (const BarCase& c : bars) {
        SCOPED_TRACE(c.label);
        auto* bar = As<zadCorvathHudBar<float>>(entry.m_aWidgets[c.row]);
        ASSERT_NE(bar, nullptr);
        EXPECT_STREQ(bar->m_sLabel.c_str(), c.label);
        EXPECT_EQ(bar->m_iSide, c.side);
        EXPECT_EQ(bar->m_maximum, c.maximum);
        EXPECT_EQ(bar->m_fWidth, 128.0f);
        EXPECT_EQ(bar->m_fX, c.x);
        EXPECT_EQ(bar->m_fY, c.y);
        EXPECT_TRUE(std::equal(c.colour, c.colour + 4, bar->m_colour));
        EXPECT_EQ(bar->m_dwFlagMask, c.flagMask);
        // The flag word must be there exactly when there is a mask to test it with. The shield and
        // nitro bars have both, the hull bar neither.
        EXPECT_EQ(bar->m_flags.Get() != nullptr, c.flagMask != 0);
        if (c.flagMask != 0) {
            EXPECT_EQ(bar->m_flags.Get(), &ship.m_dwShipFlags);
        }
    }
    // The bars must hand out the address of the live field, not of a copy. Shield and hull come
    // from the ship, but nitro comes from the player's record, which is why the nitro bar still
    // draws when there is no ship.
    EXPECT_EQ(As<zadCorvathHudBar<float>>(entry.m_aWidgets[4])->m_value.Get(), &ship.m_shield);
    EXPECT_EQ(As<zadCorvathHudBar<float>>(entry.m_aWidgets[5])->m_value.Get(), &ship.m_hull);
    EXPECT_EQ(As<zadCorvathHudBar<float>>(entry.m_aWidgets[8])->m_value.Get(), &player.m_fNitro);

    auto* shieldValue = As<zadCorvathHudSimpleStatus<int32>>(entry.m_aWidgets[6]);
    EXPECT_STREQ(shieldValue->m_sLabel.c_str(), "$LT_MENU_NEW_ChangeBike3");
    // The number lines point at the display integers in the player's record rather than at the
    // ship's float values, so they need no ship to read from.
    EXPECT_EQ(shieldValue->m_pValue, &player.m_nShieldDisplay);
    EXPECT_EQ(shieldValue->m_fY, 426.0f);
    auto* hullValue = As<zadCorvathHudSimpleStatus<int32>>(entry.m_aWidgets[7]);
    EXPECT_STREQ(hullValue->m_sLabel.c_str(), "$HULL_FULL");
    EXPECT_EQ(hullValue->m_pValue, &player.m_nHullDisplay);
    EXPECT_EQ(hullValue->m_fValueOffset, 64.0f);
    auto* power = As<zadCorvathHudSimpleStatus<uint8>>(entry.m_aWidgets[13]);
    EXPECT_STREQ(power->m_sLabel.c_str(), "$POWER");
    EXPECT_EQ(power->m_pValue, &player.m_byPowerLevel);
    EXPECT_EQ(power->m_fX, 560.0f);
    EXPECT_EQ(power->m_fValueOffset, 86.0f);

    // The four weapon displays come in two pairs: rows 9 and 10 have centred names without a
    // count, rows 11 and 12 have names from the left with the count 88 units further on. For x 560
    // the count is drawn at 648, which the drawing test for style 1 expects.
    struct DisplayCase {
        uint32 row;
        float x, y;
        bool showCount;
        float countOffset;
        bool centred;
    };
    for (const DisplayCase& c :
         {DisplayCase{9, 64, 418, false, 0, true}, DisplayCase{10, 576, 418, false, 0, true},
          DisplayCase{11, 560, 426, true, 88, false}, DisplayCase{12, 560, 436, true, 88, false}}) {
        SCOPED_TRACE(c.row);
        const zadSharedPtr<zadHudWidget>& widget = entry.m_aWidgets[c.row];
        // Primary and secondary displays are separate classes with fields of the same names, so
        // the cast picks the branch and the same expectations are repeated for each.
        if (auto* primary = As<zadCorvathPrimaryWeaponDisplay>(widget)) {
            EXPECT_EQ(primary->m_fX, c.x);
            EXPECT_EQ(primary->m_fY, c.y);
            EXPECT_EQ(primary->m_bShowCount, c.showCount);
            EXPECT_EQ(primary->m_fCountOffset, c.countOffset);
            EXPECT_EQ(primary->m_bCentred, c.centred);
        } else {
            auto* secondary = As<zadCorvathSecondaryWeaponDisplay>(widget);
            ASSERT_NE(secondary, nullptr);
            EXPECT_EQ(secondary->m_fX, c.x);
            EXPECT_EQ(secondary->m_fY, c.y);
            EXPECT_EQ(secondary->m_bShowCount, c.showCount);
            EXPECT_EQ(secondary->m_fCountOffset, c.countOffset);
            EXPECT_EQ(secondary->m_bCentred, c.centred);
        }
    }
    auto* reserve = As<zadCorvathHudReserve>(entry.m_aWidgets[14]);
    EXPECT_EQ(reserve->m_fX, 560.0f);
    EXPECT_EQ(reserve->m_fY, 204.0f);
    EXPECT_EQ(reserve->m_fCountOffset, 88.0f);

    struct PowerupCase {
        uint32 row;
        const char* icon;
        float y;
        const float* timer;
    };
    // The icons stand in a column 16 units apart. Three timers belong to the ship and the golden
    // pod's to the player, so losing the ship takes away three of the four sources.
    const PowerupCase powerups[] = {
        {18, "GFX/P_STEALTH.PNG", 242, &ship.m_fStealthTime},
        {19, "GFX/P_GPOD.PNG", 258, &player.m_fGoldenPodTime},
        {20, "GFX/P_INVUL.PNG", 274, &ship.m_fInvulnerableTime},
        {21, "GFX/P_SCATTER.PNG", 290, &ship.m_fPickupDelay},
    };
    for (const PowerupCase& c : powerups) {
        SCOPED_TRACE(c.icon);
        auto* powerup = As<zadCorvathHudPowerup>(entry.m_aWidgets[c.row]);
        ASSERT_NE(powerup, nullptr);
        EXPECT_EQ(powerup->m_fY, c.y);
        EXPECT_EQ(powerup->m_timer.Get(), c.timer);
        // Checked before the name is read, since an icon that failed to load would be null here.
        ASSERT_NE(powerup->m_icon.Get(), nullptr);
        EXPECT_STREQ(powerup->m_icon.Get()->m_name.c_str(), c.icon);
    }
    // Every widget belongs to its player.
    EXPECT_EQ(As<zadCorvathHudNames>(entry.m_aWidgets[0])->m_pPlayer, &player);
    EXPECT_EQ(As<zadCorvathHudReticle>(entry.m_aWidgets[15])->m_pPlayer, &player);
    EXPECT_EQ(As<zadHudQuickSelectPrimaryWidget>(entry.m_aWidgets[16])->m_pPlayer, &player);
    EXPECT_EQ(As<zadCorvathHudVintraNitroBar>(entry.m_aWidgets[24])->m_pPlayer, &player);
}

TEST(PlayerHud, AShipWithoutSkinGetsNoShieldOrHullRows)
{
    // The plain world leaves the skins unset, which drops the four shield and hull rows and leaves
    // 21. The two weak references for the bars must then stay empty.
    HudWorld world; // ships without skins
    world.Player(0).CreateHudWidgets();
    ExpectRows(world.Player(0), 0, false);
    EXPECT_FALSE(world.Player(0).m_hudShieldBar.Lock().IsValid());
    EXPECT_FALSE(world.Player(0).m_hudHullBar.Lock().IsValid());

    // A local player without a ship: the same, and nothing it draws reads a ship.
    Hud_GetLocal().ClearWidgets();
    // The actor is cleared before the widgets are made, so the set-up itself has to cope with a
    // missing ship; it must give the same list as a ship without a skin.
    world.Player(0).m_pActor = nullptr;
    world.Player(0).CreateHudWidgets();
    ExpectRows(world.Player(0), 0, false);
    zadTest::HudLog()->Clear();
    Hud_GetLocal().Tick();
    Hud_GetLocal().Draw();
    // This blend call opens the reticle's drawing, so its absence shows that the reticle stopped
    // before it set any state.
    EXPECT_TRUE(Matching("state.SetBlendFunc(4,1").empty());             // no reticle without a ship
    EXPECT_EQ(Matching("screen.DrawTexture(_white,260,452").size(), 1u); // the nitro bar is the player's
}

TEST(PlayerHud, StylesShowTheRowsOfTheirMask)
{
    SkinnedWorld world;
    world.Player(0).CreateHudWidgets();
    const std::vector<Row> rows = Rows(true);
    for (int32 style : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(style);
        // The widgets are created once and then switched through the delegate, so this covers the
        // change of style on existing widgets, not the style they start with.
        RaiseStyle(style);
        const zadHudPlayerEntry& entry = Hud_GetLocal().GetEntry(0);
        for (uint32 i = 0; i < rows.size(); ++i) {
            const int64 mask = rows[i].mask;
            // The power-ups move with the style but are never hidden.
            const bool powerup = Is<zadCorvathHudPowerup>(entry.m_aWidgets[i]);
            // The expected answer uses the widgets' own ShowsStyle rule, so the loop proves that
            // the rule is applied but not that it is right. The checks with literal indices after
            // the loop pin down the rule itself.
            const bool shown =
                mask == kNoMask || powerup || zadCorvathHudInterchangeable::ShowsStyle(uint32(mask), style);
            EXPECT_EQ(entry.m_aWidgets[i]->IsHidden(), !shown) << rows[i].what;
        }
    }
    // The rule spelled out: style 0 hides mask 2 and shows 5 and 7; style 1 the reverse for 2 and
    // 5, and 7 stays.
    const zadHudPlayerEntry& entry = Hud_GetLocal().GetEntry(0);
    RaiseStyle(0);
    EXPECT_TRUE(entry.m_aWidgets[6]->IsHidden());  // shield value, mask 2
    EXPECT_FALSE(entry.m_aWidgets[4]->IsHidden()); // shield bar, mask 5
    EXPECT_FALSE(entry.m_aWidgets[8]->IsHidden()); // nitro bar, mask 7
    RaiseStyle(1);
    EXPECT_FALSE(entry.m_aWidgets[6]->IsHidden());
    EXPECT_TRUE(entry.m_aWidgets[4]->IsHidden());
    EXPECT_FALSE(entry.m_aWidgets[8]->IsHidden());
}

// ---- what the widgets draw ---------------------------------------------------------------------

TEST(PlayerHud, BarsWeaponNamesAndReticleDrawTheirRecords)
{
    // The common end of the label and weapon name lines: the green text colour and the closing
    // bracket.
    const std::string g = ",0 255 0 255)";
    struct Case {
        int32 style;
        std::vector<std::string> lines;
    };
    // The bar numbers follow from the frame: 128 by 12 with an edge of 2 leaves 124 by 8 for the
    // fill. The shield is at 100 of 200, so its fill is 62 wide from x 122. The hull is at 50 of
    // 100, also 62, but ends at the right edge: 392 + 128 - 2 - 62 = 456. A nitro fill of 93 is 75
    // of 100 and starts at 260 + 128 - 2 - 93 = 293.
    const Case cases[] = {
        {0,
         {"screen.DrawTexture(_white,120,420,128,12,0 12 0 127)",
          "screen.DrawTexture(_white,122,422,62,8,0 128 255 255)", "font.hudfont(\"$SHIELD\",252,418,1,0" + g,
          "screen.DrawTexture(_white,392,420,128,12,0 12 0 127)",
          "screen.DrawTexture(_white,456,422,62,8,255 0 64 255)", "font.hudfont(\"$HULL\",344,418,1,0" + g,
          "screen.DrawTexture(_white,260,452,128,12,0 12 0 127)", "screen.DrawTexture(_white,293,454,93,8,0 255 0 255)",
          "font.hudfont(\"NITRO\",212,450,1,0" + g, "font.hudfont(\"Pulse\",64,418,1,1" + g,
          "font.hudfont(\"Missile\",576,418,1,1" + g, "state.SetBlendFunc(4,1,0,0)", "state.SetBlendFunc(4,5,0,0)"}},
        {1,
         {"screen.DrawTexture(_white,260,452,128,12,0 12 0 127)", "screen.DrawTexture(_white,293,454,93,8,0 255 0 255)",
          "font.hudfont(\"NITRO\",212,450,1,0" + g, "font.hudfont(\"Pulse\",560,426,1,0" + g,
          "font.hudfont(\"500\",648,426,1,0" + g, "font.hudfont(\"Missile\",560,436,1,0" + g,
          "font.hudfont(\"3\",648,436,1,0" + g, "state.SetBlendFunc(4,1,0,0)", "state.SetBlendFunc(4,5,0,0)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        SkinnedWorld world;
        // The cvar is set before the widgets are made, so they start out in this style without a
        // call of the delegate. World and widgets are new for each case.
        ScopedCvar hudType(g_hudType, std::to_string(c.style).c_str());
        world.Player(0).CreateHudWidgets();
        zadTest::HudLog()->Clear();
        Hud_GetLocal().Draw();
        // Each line once, in this order among the other widgets' lines.
        const std::vector<std::string> calls = zadTest::HudLog()->Calls();
        // The search for the next line begins where the last one was found. Other widgets may log
        // lines in between, but a line that comes earlier than its predecessor is not found and
        // ends the test.
        auto from = calls.begin();
        for (const std::string& line : c.lines) {
            from = std::find(from, calls.end(), line);
            ASSERT_NE(from, calls.end()) << "missing or out of order: " << line;
            if (line.rfind("state.", 0) != 0) { // the view set-up sets the alpha blend too
                EXPECT_EQ(std::count(calls.begin(), calls.end(), line), 1) << line;
            }
        }
        // Bars of other styles draw nothing.
        const size_t barFrames =
            Matching("screen.DrawTexture(_white,120,420").size() + Matching("screen.DrawTexture(_white,392,420").size();
        // Both prefixes stop before the width, so they match a frame of any size. Shield and hull
        // bars have mask 5, which leaves out style 1.
        EXPECT_EQ(barFrames, c.style == 0 ? 2u : 0u);
    }
}

// For a negative gauge neither the frame nor the label is drawn, so nothing of the bar is left on
// screen.
TEST(PlayerHud, ANegativeNitroGaugeDrawsAnEmptyBar)
{
    SkinnedWorld world;
    world.Player(0).m_fNitro = -30.0f;
    world.Player(0).CreateHudWidgets();
    zadTest::HudLog()->Clear();
    Hud_GetLocal().Draw();
    EXPECT_TRUE(Matching("screen.DrawTexture(_white,260,452").empty());
    EXPECT_TRUE(Matching("font.hudfont(\"NITRO\"").empty());
    // The golden power pod shows the gauge full whatever it holds.
    world.Ship(0).m_dwShipFlags = SHIPFLAG_GOLDENPOWERPOD;
    zadTest::HudLog()->Clear();
    Hud_GetLocal().Draw();
    // The gauge still holds -30, but the flag matches the bar's mask and the fill takes the whole
    // inner width: 128 - 2 * 2 = 124, starting at 260 + 2.
    EXPECT_EQ(Matching("screen.DrawTexture(_white,262,454,124,8").size(), 1u);
}

// The reticle's pictures in the test world: crosshairs of 128 and 64 pixels, a strip of ten
// 32-pixel frames, 32-pixel orbital and power-pod icons; and the Vintra bars' background.
void ReticleTextures()
{
    // The static makes this run once per process, however many tests call it, since the textures
    // stay in the shared texture manager.
    static const bool made = [] {
        // The sizes are part of the expected results. The bar strip of 320 by 32 gives 320 / 32 =
        // 10 gauge frames, the large crosshair of 128 is drawn 64 wide, the simple one of 64 is
        // drawn 16 wide, and the 32 pixel icons are drawn 8 wide.
        const struct {
            const char* name;
            int32 w, h;
        } textures[] = {{"gfx/hud_crosshair_large.png", 128, 128}, {"gfx/hud_crosshair_simple.png", 64, 64},
                        {"gfx/hud_crosshair_bar.png", 320, 32},    {"gfx/hud_orbital.png", 32, 32},
                        {"gfx/hud_powerpod.png", 32, 32},          {"gfx/hud_vintra_tlback.png", 256, 64}};
        for (const auto& t : textures) {
            zadRender::cTextureManager->CreateEmptyTexture(zadStr(t.name), t.w, t.h, RPF_RGBA8, RTW_CLAMP, RTF_LINEAR);
            // The texture is looked up by its name in capitals, and the extra reference keeps it
            // from being released between tests.
            zadRender::cTextureManager->Find(zadStr(t.name).ToUpper().c_str())->AddRef();
        }
        return true;
    }();
    (void)made;
}

// What one frame of the reticle alone draws: its textures and font lines, and each batch draw as
// "batch x0..x1" (the quad's horizontal extent).
std::vector<std::string> ReticleFrame(zadTest::HudWorld& world)
{
    // The log and the recorded batches are cleared together, because the loop below pairs the n-th
    // DrawBatch line with the n-th entry of m_draws. Clearing one without the other would give a
    // batch the extent of a different draw.
    zadTest::HudLog()->Clear();
    zadTest::HudRig::Get().rhi.state.m_draws.clear();
    Hud_GetLocal().Draw();
    std::vector<std::string> out;
    size_t draw = 0;
    for (const std::string& line : zadTest::HudLog()->Calls()) {
        // Of the blend calls this keeps the one that opens the reticle, not the (4,5) call that
        // restores the blend. A reticle that sets up its blend and draws no parts therefore gives
        // a list of exactly one line.
        if (line.rfind("screen.DrawTexture(GFX/HUD_", 0) == 0 || line.rfind("font.smallnum", 0) == 0 ||
            line.rfind("state.SetBlendFunc(4,1", 0) == 0) {
            out.push_back(line);
        } else if (line.rfind("state.DrawBatch", 0) == 0) {
            const std::vector<zadBatchedVertex>& v = zadTest::HudRig::Get().rhi.state.m_draws[draw++];
            float x0 = 1e9f;
            float x1 = -1e9f;
            for (const zadBatchedVertex& vertex : v) {
                x0 = std::min(x0, vertex.x);
                x1 = std::max(x1, vertex.x);
            }
            // The extents are cut to whole numbers, so fractions of a unit don't show in the
            // expected text.
            out.push_back("batch " + std::to_string(int(x0)) + ".." + std::to_string(int(x1)));
        }
    }
    return out;
}

TEST(PlayerHud, TheReticleDrawsItsPartsByStyle)
{
    SkinnedWorld world;
    ReticleTextures();
    zadPrimaryAmmoInfo ammo;
    ammo.max = 1000;
    // The weapon definition points at this local object, so a later change to ammo.max takes
    // effect at the next frame. Half ammunition and heat 50 put both gauges in the middle, where a
    // reversed or full gauge would show.
    world.m_pulse.ammo = &ammo; // 500 of 1000
    zadPlayer& player = world.Player(0);
    player.m_pCurrentPrimary->m_fHeat = 50.0f;
    // The reticle is the one widget in this HUD, so what a frame draws comes from it. The HUD's
    // shared pointer owns it; the plain pointer is kept to reach its fields.
    auto* reticle = new zadCorvathHudReticle(&player);
    Hud_GetLocal().AddWidget(0, zadSharedPtr<zadHudWidget>(reticle));
    EXPECT_EQ(reticle->m_nGaugeFrames, 10);
    const std::string w = "255 255 255 255)";
    // Positions are around the screen centre (320, 240): the 64 wide crosshair starts at 288, and
    // each gauge frame is 16 wide, so the one centred at 350 spans 342 to 358. The two pods have
    // their middles at 312 and 328, evenly about 320. The last line is the secondary count of 3,
    // written with two digits.
    const std::vector<std::string> standard = {
        "state.SetBlendFunc(4,1,0,0)",
        "batch 342..358", // ammunition frame 5 at (350, 270)
        "batch 282..298", // heat frame 5, turned, at (290, 210)
        "screen.DrawTexture(GFX/HUD_CROSSHAIR_LARGE.PNG,288,208,64,64," + w,
        "screen.DrawTexture(GFX/HUD_POWERPOD.PNG,308,276,8,8," + w,
        "screen.DrawTexture(GFX/HUD_POWERPOD.PNG,324,276,8,8," + w,
        "font.smallnum.shadowed(\"03\",258,242,1,1,64 255 0 255,64 255 0 255,0 0 0 255)",
    };
    const std::vector<std::string> alternate = {
        "state.SetBlendFunc(4,1,0,0)",
        "batch 352..362", // ammunition bar, half full
        "batch 290..320", // heat bar at half heat: 30 units
        "screen.DrawTexture(GFX/HUD_CROSSHAIR_SIMPLE.PNG,312,232,16,16," + w,
        "screen.DrawTexture(GFX/HUD_POWERPOD.PNG,312,400,8,8," + w,
        "screen.DrawTexture(GFX/HUD_POWERPOD.PNG,320,400,8,8," + w,
        "font.smallnum.shadowed(\"03\",272,236.5,1,1,64 255 0 255,64 255 0 255,0 0 0 255)",
    };
    const std::vector<std::string> simple = {
        "state.SetBlendFunc(4,1,0,0)",
        "batch 290..320",
        "screen.DrawTexture(GFX/HUD_CROSSHAIR_SIMPLE.PNG,312,232,16,16," + w,
    };
    // Indexed by style: 0 and 3 share the standard layout, 2 and 4 the alternate one, and style 1
    // has the simple one without ammunition, pods or count.
    const std::vector<std::string>* byStyle[] = {&standard, &simple, &alternate, &standard, &alternate};
    for (int32 style = 0; style < 5; ++style) {
        SCOPED_TRACE(style);
        RaiseStyle(style);
        EXPECT_EQ(ReticleFrame(world), *byStyle[style]);
        EXPECT_FALSE(reticle->IsHidden());
    }

    // Full ammunition shows frame 0; empty, no ammunition gauge; no heat and no charge, no heat
    // gauge; an ammunition type of maximum 0, no gauge either.
    RaiseStyle(0);
    *player.m_pCurrentPrimary->m_pAmmoPool = 1000;
    // This frame is drawn by hand because ReticleFrame gives extents, which are the same for all
    // ten frames. The texture coordinate of the first vertex tells the frame: 0 for frame 0, while
    // frame 5 starts halfway along the strip.
    zadTest::HudRig::Get().rhi.state.m_draws.clear();
    zadTest::HudLog()->Clear();
    Hud_GetLocal().Draw();
    ASSERT_FALSE(zadTest::HudRig::Get().rhi.state.m_draws.empty());
    EXPECT_FLOAT_EQ(zadTest::HudRig::Get().rhi.state.m_draws[0][0].s, 0.0f);
    *player.m_pCurrentPrimary->m_pAmmoPool = 0;
    player.m_pCurrentPrimary->m_fHeat = 0.0f;
    // Entry 0 is the blend call, so entry 1 is the first part drawn. With neither gauge it is the
    // crosshair at once.
    EXPECT_EQ(ReticleFrame(world)[1], "screen.DrawTexture(GFX/HUD_CROSSHAIR_LARGE.PNG,288,208,64,64," + w);
    player.m_pCurrentPrimary->m_fCharge = 25.0f;
    // The heat is still 0 here, so the charge alone brings the gauge back.
    EXPECT_EQ(ReticleFrame(world)[1], "batch 282..298");
    // With a maximum of 0 there is no fraction to compute, although the pool holds 500. The first
    // part must then be the heat gauge, which the charge of 25 still shows, and not the ammunition
    // gauge at 342..358.
    ammo.max = 0;
    *player.m_pCurrentPrimary->m_pAmmoPool = 500;
    EXPECT_EQ(ReticleFrame(world)[1], "batch 282..298");

    // Power level 0: one pod; 2: three.
    for (const auto& [level, pods] : {std::pair{0, 1u}, std::pair{2, 3u}}) {
        player.m_byPowerLevel = uint8(level);
        size_t n = 0;
        for (const std::string& line : ReticleFrame(world)) {
            n += line.find("HUD_POWERPOD") != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(n, pods) << level;
    }

    // Three orbitals: below the centre, then up to the left and right of it.
    for (int32 i = 0; i < 3; ++i) {
        zadCorvathOrbitalWeapon orbital;
        // Steps of a third of a full turn: 0, 120 and 240 degrees, in radians.
        orbital.m_fAngle = float(i) * 2.0943952f;
        player.m_cOrbitals.Push(std::move(orbital));
    }
    // The tic lets the reticle take up the new orbitals, and the loop then runs each interpolant
    // to its end, so the icons are checked at their final places and not somewhere on the way.
    reticle->Tick();
    for (zadInterpolant<float>& interp : reticle->m_orbitInterp) {
        interp.Interpolate(1.0f);
    }
    std::vector<std::string> icons;
    for (const std::string& line : ReticleFrame(world)) {
        if (line.find("HUD_ORBITAL") != std::string::npos) {
            icons.push_back(line);
        }
    }
    // The icons lie on a circle of radius 48 about (320, 240), at x = 320 + 48 sin a and y = 240 +
    // 48 cos a, less 4 for half the icon. Angle 0 gives 316, 284. At 120 degrees the offsets are
    // 41.569 and -24, which gives 357.569, 212, and 240 degrees mirrors it to 274.431.
    EXPECT_EQ(icons, (std::vector<std::string>{"screen.DrawTexture(GFX/HUD_ORBITAL.PNG,316,284,8,8," + w,
                                               "screen.DrawTexture(GFX/HUD_ORBITAL.PNG,357.569,212,8,8," + w,
                                               "screen.DrawTexture(GFX/HUD_ORBITAL.PNG,274.431,212,8,8," + w}));
    player.m_cOrbitals.Clear();

    // Dead: nothing at all; a quick-select wheel open or the rear view: only the blend pair.
    for (int32 deathState : {1, 3, 5}) {
        world.Ship(0).m_iDeathState = deathState;
        EXPECT_TRUE(ReticleFrame(world).empty()) << deathState;
    }
    world.Ship(0).m_iDeathState = 0;
    reticle->SetSuppressed(true);
    // Unlike the dead or missing ship, a suppressed reticle still sets its blend, so the list has
    // one line and is not empty.
    EXPECT_EQ(ReticleFrame(world), std::vector<std::string>{"state.SetBlendFunc(4,1,0,0)"});
    reticle->SetSuppressed(false);
    world.Ship(0).m_dwPuppetFlags = PSF_REARVIEW;
    EXPECT_EQ(ReticleFrame(world), std::vector<std::string>{"state.SetBlendFunc(4,1,0,0)"});
    world.Ship(0).m_dwPuppetFlags = 0;
    // A local player without a ship: nothing.
    player.m_pActor = nullptr;
    EXPECT_TRUE(ReticleFrame(world).empty());
}

TEST(PlayerHud, QuickSelectWheelsOpenCloseAndFade)
{
    // No weapon definitions (earlier tests of the process may have read some).
    zadTest::EmptyDefinitionTables tables;
    SkinnedWorld world;
    world.Player(0).CreateHudWidgets();
    // The record keeps a reference to the base widget class, so it is cast to reach the wheel's
    // fields. The pointer stays good for as long as the HUD holds the widget.
    auto* wheel = static_cast<zadHudQuickSelectWidget*>(world.Player(0).m_hudQuickSelectSecondary.Lock().Get());
    ASSERT_NE(wheel, nullptr);
    // The test world defines no weapons: no slots, no icons, nothing offered.
    EXPECT_EQ(wheel->m_nSlots, 0u);
    EXPECT_EQ(wheel->m_icons.Length(), 0u);
    EXPECT_EQ(wheel->m_nSelected, -1);
    EXPECT_FALSE(wheel->IsOpen());
    EXPECT_FALSE(wheel->IsVisible());
    // Without definitions the wheel has no slots, so two are made by hand. The zeros pushed next
    // are placeholders that SetOpen replaces when it works out what can be offered.
    wheel->m_nSlots = 2;
    wheel->m_items.Push(0);
    wheel->m_items.Push(0);
    world.m_mine.weaponID = 0; // the entries are by weapon id
    world.m_missile.weaponID = 1;
    world.Player(0).m_secondaryWeapons[0].m_iAmmo = 0; // the mine is empty
    wheel->SetOpen(true);
    // Opening fills the entry for weapon id 0 with -1 because the mine has no ammunition, while
    // the missile with id 1 is still offered.
    EXPECT_EQ(wheel->m_items[0], -1);
    EXPECT_EQ(wheel->m_items[1], 1);
    for (int32 i = 0; i < 15; ++i) {
        Hud_GetLocal().Tick();
    }
    EXPECT_TRUE(wheel->IsVisible());
    // 15 tics bring the fade to one half, so a full opening takes 30 tics at this rate.
    EXPECT_NEAR(wheel->m_fFade, 0.5f, 1e-5f);
    // Half open: the ring and the pointer (slots without icons draw nothing).
    zadTest::HudLog()->Clear();
    // The wheel is drawn directly and not through the HUD, so the log holds no lines of the other
    // widgets.
    wheel->Draw();
    EXPECT_EQ(Matching("state.DrawBatch"), (std::vector<std::string>{"state.DrawBatch(384)", "state.DrawBatch(3)"}));
    // A selection is set before closing to show that the wheel drops it: after the fade the index
    // is back at -1 and there is no name to show.
    wheel->m_nSelected = 1;
    wheel->SetOpen(false);
    for (int32 i = 0; i < 40; ++i) {
        Hud_GetLocal().Tick();
    }
    EXPECT_FALSE(wheel->IsVisible());
    EXPECT_EQ(wheel->m_nSelected, -1);
    EXPECT_EQ(wheel->GetSelectedName(), nullptr);
    // Faded out: nothing.
    zadTest::HudLog()->Clear();
    wheel->Draw();
    EXPECT_TRUE(zadTest::HudLog()->Calls().empty());
}

// ---- enemy health bars ---------------------------------------------------------------------------

class TestEnemy : public zadCorvathEnemy {
public:
    // The enemies in these tests are locals, so they are taken off the list that m_link ties them
    // to and are left to the test's own scope.
    TestEnemy() { m_link.Remove(); }
    // Sets the bar's maximum, and through it the speed of the shown value: 300 / 256, about 1.17 a
    // tic.
    float GetMaxShield() const override { return 300.0f; }
    const char* GetDefinitionName() const override { return m_definitionName; }
    // Null stands for an enemy without a name of its own, for which the bar shows "$ENEMY".
    const char* m_definitionName = nullptr;
};

TEST(PlayerHud, EnemyHealthBarsTakeEachEnemyOnceAndTwoAtMost)
{
    SkinnedWorld world;
    zadPlayer& player = world.Player(0);
    player.CreateHudWidgets();
    zadCorvathHudVintraBossBar* bars[2];
    for (int32 i = 0; i < 2; ++i) {
        bars[i] = new zadCorvathHudVintraBossBar(i);
        // The set-up makes no enemy bars, so the test adds two and stores the references that
        // AddEnemyHealthBar and RemoveEnemyHealthBar go through.
        player.m_hudEnemyBar[i] = Hud_GetLocal().AddWidget(0, zadSharedPtr<zadHudWidget>(bars[i]));
    }
    TestEnemy a, b, c;
    player.AddEnemyHealthBar(&a);
    // The second call must find the enemy on bar 0 and change nothing: bar 1 stays free and the
    // count stays at 1, one reference for the one bar that shows it.
    player.AddEnemyHealthBar(&a);
    EXPECT_EQ(bars[0]->GetTarget(), &a);
    EXPECT_EQ(bars[1]->GetTarget(), nullptr);
    EXPECT_EQ(a.GetRefCount(), 1);
    EXPECT_TRUE(bars[0]->IsActive());
    EXPECT_EQ(bars[0]->m_fMaximum, 300.0f);
    EXPECT_STREQ(bars[0]->m_sName.c_str(), "$ENEMY");
    // Set before the enemy is added, so the name is there when the bar takes its target.
    b.m_definitionName = "Warden"; // an enemy whose definition names it
    player.AddEnemyHealthBar(&b);
    EXPECT_STREQ(bars[1]->m_sName.c_str(), "Warden");
    player.AddEnemyHealthBar(&c); // both busy
    EXPECT_EQ(bars[1]->GetTarget(), &b);
    // An enemy turned away must not be referenced, or its count would never come back down, as no
    // bar would release it.
    EXPECT_EQ(c.GetRefCount(), 0);

    player.RemoveEnemyHealthBar(&c); // shown by no bar
    EXPECT_EQ(bars[0]->GetTarget(), &a);
    EXPECT_EQ(bars[1]->GetTarget(), &b);
    player.RemoveEnemyHealthBar(&a);
    EXPECT_EQ(bars[0]->GetTarget(), nullptr);
    EXPECT_FALSE(bars[0]->IsActive());
    EXPECT_EQ(a.GetRefCount(), 0);
    // The first bar without a target is taken, so the third enemy goes to bar 0 while the second
    // stays on bar 1.
    player.AddEnemyHealthBar(&c); // the freed bar
    EXPECT_EQ(bars[0]->GetTarget(), &c);

    // With the HUD cleared the references expire and the calls change nothing.
    Hud_GetLocal().ClearWidgets();
    // Destroying the bars releases their targets. The counts must be back at 0 here, because the
    // enemies are locals that end with this test.
    EXPECT_EQ(b.GetRefCount(), 0);
    EXPECT_EQ(c.GetRefCount(), 0);
    player.AddEnemyHealthBar(&a);
    player.RemoveEnemyHealthBar(&a);
    EXPECT_EQ(a.GetRefCount(), 0);
}

TEST(PlayerHud, VintraBarsFillFollowTheShipAndFreeTheirEnemy)
{
    // The filled length: value / full x 81, at least 1 above 0, nothing for an empty bar or a
    // full value of 0.
    const struct {
        float value, full, fill;
    } fills[] = {{64.0f, 128.0f, 40.5f}, {0.5f, 128.0f, 1.0f}, {0.0f, 128.0f, 0.0f}, {50.0f, 0.0f, 0.0f}};
    for (const auto& f : fills) {
        // As an example, 0.5 of 128 would come to 0.5 / 128 * 81 = 0.32 and is raised to 1, so a
        // ship that is almost empty still shows a sliver.
        EXPECT_EQ(zadCorvathHudVintraBarWidget::Fill(f.value, f.full), f.fill) << f.value << " of " << f.full;
    }

    SkinnedWorld world;
    ReticleTextures();
    ScopedCvar hudType(g_hudType, "3");
    zadPlayer& player = world.Player(0);
    auto* bars = new zadCorvathHudVintraPlayerBars(&player);
    Hud_GetLocal().AddWidget(0, zadSharedPtr<zadHudWidget>(bars));
    // The shown values start empty and follow the ship by max(full / 256, 1) a tic; while the
    // ship is invulnerable they run to full.
    const float fullShield = world.Ship(0).GetMaxShield();
    bars->Tick();
    // The full shield is 200, and 200 / 256 = 0.78 is below the smallest step, so the first tic
    // moves the value by 1. Shield 100 is then reached after 100 tics, well inside the 300 that
    // follow.
    EXPECT_EQ(bars->m_fShownShield, 1.0f);
    for (int32 i = 0; i < 300; ++i) {
        bars->Tick();
    }
    EXPECT_EQ(bars->m_fShownShield, world.Ship(0).m_shield);
    EXPECT_EQ(bars->m_fShownHull, world.Ship(0).m_hull);
    // This widget watches the bit in m_objectFlags, while the plain shield bar looks at
    // m_dwShipFlags. The shown value has to climb from 100 to 200, another 100 tics.
    world.Ship(0).m_objectFlags |= int32(SHIPFLAG_INVULNERABLE);
    for (int32 i = 0; i < 300; ++i) {
        bars->Tick();
    }
    EXPECT_EQ(bars->m_fShownShield, fullShield);
    world.Ship(0).m_objectFlags &= ~int32(SHIPFLAG_INVULNERABLE);

    // The counter line: the single-player kills without a space; elsewhere the frags.
    zadGameInstance& game = GameInstance();
    // Release takes the running mode out of the owning pointer without deleting it, so the Resets
    // below destroy just the modes made here. The saved one is handed back once the counter checks
    // are done.
    zadGameMode* saved = game.m_pGameMode.Release();
    game.m_pGameMode.Reset(new zadGameModeSP());
    LevelStats().m_nKills = 6;
    static_cast<zadGameModeSP*>(game.GetGameModeObject())->m_nLives = 3;
    bars->Tick();
    EXPECT_STREQ(bars->m_sLabel.c_str(), "$extras_gallery_kills6");
    // In single-player the number beside the line is the count of lives, set to 3 above.
    EXPECT_EQ(bars->m_dwNumber, 3u);
    game.m_pGameMode.Reset(static_cast<zadGameMode*>(GameMode_GetClass(GAMEMODE_FREEFORALL)->Create()));
    bars->Tick();
    EXPECT_STREQ(bars->m_sLabel.c_str(), "FRAGS 7");
    EXPECT_EQ(bars->m_dwMode, 2u);
    game.m_pGameMode.Reset(saved);
    LevelStats().m_nKills = 0;

    // Boss bar 1 stands 111.25 units right of bar 0; a target whose shield is shown at 0 is freed.
    auto* boss = new zadCorvathHudVintraBossBar(1);
    Hud_GetLocal().AddWidget(0, zadSharedPtr<zadHudWidget>(boss));
    TestEnemy enemy;
    // The steps are 300 / 256 = 1.17, so the shown value goes 0, 1.17, 2: the second step would
    // reach 2.34 and stops at the real shield.
    enemy.m_shield = 2.0f;
    boss->SetTarget(&enemy);
    boss->Tick();
    boss->Tick();
    EXPECT_EQ(boss->m_fShown, 2.0f); // steps of 300 / 256
    zadTest::HudLog()->Clear();
    Hud_GetLocal().Draw();
    // Bar 0 would have its background at x 27, so bar 1 has it at 27 + 111.25 = 138.25.
    EXPECT_EQ(Matching("screen.DrawTexture(GFX/HUD_VINTRA_TLBACK.PNG,138.25,445,83,8,255 255 255 128)").size(), 1u);
    // The shown value falls by the same steps, from 2 to 0.83 and then to 0. The target is let go
    // when the shown value arrives at 0, not when the shield does, hence two tics.
    enemy.m_shield = 0.0f;
    boss->Tick();
    boss->Tick();
    EXPECT_FALSE(boss->IsActive());
    EXPECT_EQ(boss->GetTarget(), nullptr);
    EXPECT_EQ(enemy.GetRefCount(), 0);
}

// The counter line and the weapon names are made again only when what they show changes: each
// tic they must still follow the count, the mode, the language, the weapon and the font's scale.
class VintraLabelTranslation : public zadTranslation {
public:
    // Replaces the text of one key while frags is set and passes the rest to the normal table.
    // Setting frags to null brings the plain key back, which lets a test switch the language
    // between two tics.
    const char* TranslateKey(const char* text) override
    {
        return std::strcmp(text, "FRAGS") == 0 && frags != nullptr ? frags : zadTranslation::TranslateKey(text);
    }
    const char* frags = nullptr;
};

TEST(PlayerHud, VintraCounterAndWeaponNamesFollowEveryChange)
{
    SkinnedWorld world;
    ReticleTextures();
    ScopedCvar hudType(g_hudType, "3");
    zadPlayer& player = world.Player(0);
    auto* bars = new zadCorvathHudVintraPlayerBars(&player);
    auto* names = new zadCorvathHudVintraWeapons(&player);
    Hud_GetLocal().AddWidget(0, zadSharedPtr<zadHudWidget>(bars));
    Hud_GetLocal().AddWidget(0, zadSharedPtr<zadHudWidget>(names));
    zadGameInstance& game = GameInstance();
    // The mode, the translation, the scores and the team outlive this test or are shared with
    // others, so they are saved here and put back at the end. The translation above all must be
    // restored, as the global points at a local object.
    zadGameMode* savedMode = game.m_pGameMode.Release();
    zadTranslation* savedTranslation = zadGame::cTranslation;
    VintraLabelTranslation translation;
    zadGame::cTranslation = &translation;
    const int32 savedScore = player.m_nScore;
    const int32 savedTeam = player.m_nTeam;
    const int32 savedTeamScore = teamScores[1];

    struct Step {
        const char* what;
        int32 mode;
        int32 score;
        int32 teamScore;
        const char* frags; // the language's text of "FRAGS" (null: the key itself)
        const char* label;
    };
    // The order matters, since each step is judged against what the widget kept from the one
    // before. Going from 8 frags to 8 team points, and from 9 points to 9 frags, leaves the number
    // alone and changes the mode, so a label remade on a new number alone would be stale.
    const Step steps[] = {
        {"frags", GAMEMODE_FREEFORALL, 7, 0, nullptr, "FRAGS 7"},
        {"same again", GAMEMODE_FREEFORALL, 7, 0, nullptr, "FRAGS 7"},
        {"a frag more", GAMEMODE_FREEFORALL, 8, 0, nullptr, "FRAGS 8"},
        {"another language", GAMEMODE_FREEFORALL, 8, 0, "ABATES", "ABATES 8"},
        {"back", GAMEMODE_FREEFORALL, 8, 0, nullptr, "FRAGS 8"},
        {"team points", GAMEMODE_TEAMDEATHMATCH, 8, 8, nullptr, "$POINTS 8"},
        {"team points change", GAMEMODE_TEAMDEATHMATCH, 8, 9, nullptr, "$POINTS 9"},
        {"frags equal to the points", GAMEMODE_FREEFORALL, 9, 9, nullptr, "FRAGS 9"},
    };
    // Makes teamScores[1] the count shown in the team mode; the other steps take the player's own
    // score.
    player.m_nTeam = 1;
    for (const Step& step : steps) {
        game.m_pGameMode.Reset(static_cast<zadGameMode*>(GameMode_GetClass(step.mode)->Create()));
        player.m_nScore = step.score;
        teamScores[1] = step.teamScore;
        translation.frags = step.frags;
        // One tic must be enough to bring the label up to date.
        bars->Tick();
        EXPECT_STREQ(bars->m_sLabel.c_str(), step.label) << step.what;
    }
    // A table that changes its text in place.
    char words[] = "ABATES";
    translation.frags = words;
    bars->Tick();
    EXPECT_STREQ(bars->m_sLabel.c_str(), "ABATES 9");
    // The six letters are overwritten and the terminator stays, so the table returns the same
    // address with other text. Comparing the pointer would keep "ABATES"; the widget has to
    // compare the characters.
    std::memcpy(words, "TALLYS", 6);
    bars->Tick();
    EXPECT_STREQ(bars->m_sLabel.c_str(), "TALLYS 9");

    // The names: measured with the font at its scale, emptied without a weapon, and measured
    // again when the weapon or the scale changes.
    zadFont* font = HudWidget_GetFont();
    ASSERT_NE(font, nullptr);
    ASSERT_NE(player.m_pCurrentPrimary, nullptr);
    ASSERT_NE(player.m_pCurrentSecondary, nullptr);
    zadCorvathPrimaryWeapon* primary = player.m_pCurrentPrimary;
    // Works out the names and widths afresh from the player's present weapons and the font's
    // present scale, then compares them with what the widget kept. Without a primary it expects an
    // empty name of width 0; a secondary has to be there.
    const auto expectNames = [&](const char* what) {
        SCOPED_TRACE(what);
        const zadStr first = player.m_pCurrentPrimary != nullptr ? player.m_pCurrentPrimary->GetName() : zadStr();
        const zadStr second = player.m_pCurrentSecondary->GetName();
        EXPECT_STREQ(names->m_sPrimaryName.c_str(), first.c_str());
        EXPECT_STREQ(names->m_sSecondaryName.c_str(), second.c_str());
        EXPECT_EQ(names->m_fPrimaryWidth,
                  player.m_pCurrentPrimary != nullptr ? font->StringWidth(first.c_str(), font->m_scale, -1) : 0.0f);
        EXPECT_EQ(names->m_fSecondaryWidth, font->StringWidth(second.c_str(), font->m_scale, -1));
    };
    names->Tick();
    expectNames("first tic");
    EXPECT_STREQ(names->m_sPrimaryName.c_str(), "Pulse");
    const float savedScale = font->m_scale;
    // The names stay the same here, so a width remembered by name alone would fail. The font is
    // shared, and its scale is put back right after the check.
    font->m_scale = savedScale * 2.0f;
    names->Tick();
    expectNames("twice the scale");
    font->m_scale = savedScale;
    player.m_pCurrentPrimary = nullptr;
    names->Tick();
    expectNames("no primary");
    EXPECT_EQ(names->m_sPrimaryName.Length(), 0);
    // Looks for a primary whose name differs from the first one, since a weapon of the same name
    // would not show that the text was made again. If the ship carries none, this step checks
    // nothing.
    for (uint32 i = 0; i < player.m_primaryWeapons.Length(); ++i) {
        if (std::strcmp(player.m_primaryWeapons[i].GetName().c_str(), primary->GetName().c_str()) != 0) {
            player.m_pCurrentPrimary = &player.m_primaryWeapons[i];
            names->Tick();
            expectNames("another primary");
            break;
        }
    }
    player.m_pCurrentPrimary = primary;
    names->Tick();
    expectNames("the first primary again");

    // Deletes the mode of the last step and gives the saved one back to its owning pointer.
    game.m_pGameMode.Reset(savedMode);
    zadGame::cTranslation = savedTranslation;
    player.m_nScore = savedScore;
    player.m_nTeam = savedTeam;
    teamScores[1] = savedTeamScore;
}

// ---- the ship goes before the HUD ----------------------------------------------------------------

TEST(PlayerHud, AShipRemovedBeforeTheHudIsClearedIsNeverRead)
{
    SkinnedWorld world;
    zadPlayer& player = world.Player(0);
    // The limits for the ship below: shield 200 and hull 100, so its 100 and 50 are half full.
    zadBikeModInfo handling;
    handling.startShield = 200.0f;
    handling.startHull = 100.0f;
    // A ship of its own on the heap, so AddressSanitizer sees its memory go.
    auto* ship = new zadPuppet();
    // Taken off its list because this test deletes the ship itself.
    ship->m_link.Remove();
    ship->m_pHandling = &handling;
    ship->m_pSkin = &world.m_skin;
    ship->m_shield = 100.0f;
    ship->m_hull = 50.0f;
    ship->m_fStealthTime = 600.0f;
    ship->m_fInvulnerableTime = 600.0f;
    ship->m_fPickupDelay = 600.0f;
    ship->m_dwShipFlags = SHIPFLAG_INVULNERABLE | SHIPFLAG_GOLDENPOWERPOD;
    // The ship has a skin and is in place before the widgets are made, so the shield and hull rows
    // exist and have something to lose when it goes.
    player.m_pActor = ship;
    player.CreateHudWidgets();
    zadTest::HudLog()->Clear();
    Hud_GetLocal().Tick();
    Hud_GetLocal().Draw();
    // The shield is at 100 of 200, which alone would give a fill of 62. The invulnerable flag
    // makes it the full 124.
    EXPECT_EQ(Matching("screen.DrawTexture(_white,122,422,124,8").size(), 1u); // the full shield bar
    EXPECT_EQ(Matching("font.smallnum").size(), 4u); // three ship timers and the secondary count

    // The ship goes (death, level end): the player lets go and it is deleted.
    player.m_pActor = nullptr;
    delete ship;
    zadTest::HudLog()->Clear();
    // The same widgets are ticked and drawn without being made again, so a pointer to the ship
    // kept since the set-up would be read here.
    Hud_GetLocal().Tick();
    Hud_GetLocal().Draw();
    EXPECT_TRUE(Matching("screen.DrawTexture(_white,120").empty());
    EXPECT_TRUE(Matching("screen.DrawTexture(_white,392").empty());
    // Not just the three ship timers are gone: the secondary count is missing too, because the
    // reticle draws nothing without a ship.
    EXPECT_TRUE(Matching("font.smallnum").empty());
    EXPECT_EQ(Matching("screen.DrawTexture(_white,260,452").size(), 1u); // nitro is the player's

    // A new ship is read from then on.
    player.m_pActor = &world.Ship(0);
    world.Ship(0).m_shield = 50.0f;
    zadTest::HudLog()->Clear();
    Hud_GetLocal().Draw();
    // The widgets reach the ship through the player, so they pick up the new one without a new
    // set-up. Shield 50 of 200 is a quarter: 124 / 4 = 31.
    EXPECT_EQ(Matching("screen.DrawTexture(_white,122,422,31,8").size(), 1u);
    // Empties the HUD while the world, its ships and the handling record still exist.
    Hud_GetLocal().ClearWidgets();
}

} // namespace
