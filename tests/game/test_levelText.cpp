// ctest-process: shared
// Level messages and texts: the language tables, the MSG reader, showing a message (once-only,
// sound 39, one green console line, the widgets of the local players in play), the key-name
// substitution, and the mission text cache with its console commands.
#include "support/cvarHelpers.h"
#include "support/levelHelpers.h"
#include "support/triggerFakes.h"

#include "core/actions.h"
#include "core/cmd.h"
#include "framework/sharedPtr.h"
#include "game/game.h"
#include "game/gameState/gameState.h"
#include "game/level/corvathLevel.h"
#include "game/level/corvathMissionInfo.h"
#include "game/player/player.h"
#include "platform/input.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace zadTest;

namespace {

// Stands in for the platform input so that a test decides whether a controller counts as in use.
// It answers true for slot -1 alone, so a query for a numbered slot gets false even while active
// is set.
class ControllerInput : public zadPlatformInput {
public:
    bool IsControllerActive(int32 slot) override { return slot == -1 && active; }
    bool active = false;
};

// Loads the "box" level with its text files in the package, and puts the recording app, the
// controllable input and an empty key table in place for the test body.
class LevelTextTest : public LevelFixtureTest {
protected:
    void SetUp() override
    {
        LevelFixtureTest::SetUp();
        zadPlatform::cApp = &m_fakes.app;
        Install(BoxLevel());
        // The texts have to be in the package before LoadMap: the tests below expect the language
        // tables, message table and mission text to be filled by the load itself.
        for (const auto& [path, bytes] : LevelTexts("box")) {
            m_pak->Add(path, bytes);
        }
        ASSERT_TRUE(LoadMap("levels/box/box"));
        // The tests compare the whole log with an exact string, so lines written while loading
        // must go first.
        m_fakes.app.log.clear();
        m_savedInput = zadPlatform::cInput;
        zadPlatform::cInput = &m_input;
        // Bindings are global. KeyNamesAreFilledInFromTheBindings expects "[Unbound]" before it
        // binds anything, so leftovers of an earlier test would break it.
        Key_UnbindAll();
    }
    void TearDown() override
    {
        Key_UnbindAll();
        // m_input dies with the fixture, so the global pointer must stop referring to it here.
        zadPlatform::cInput = m_savedInput;
        LevelFixtureTest::TearDown();
    }

    ScopedTriggerFakes m_fakes;
    ControllerInput m_input;
    zadPlatformInput* m_savedInput = nullptr;
};

// Local players 0-3 of the game instance for the test's lifetime: local 0 plays with a ship and a
// widget (player 0), local 1 plays without a ship (player 1), local 2 has a ship but is not in
// play (player 2), local 3 names no player slot; locals 4-7 are not in use. Player 5 plays with a
// ship and a widget but is no local player.
class LocalPlayers {
public:
    // Saves the global state it is about to overwrite, then sets up players 0-5. The destructor
    // puts the saved arrays and states back, so an instance must outlive the calls it is meant to
    // affect.
    LocalPlayers()
    {
        zadGameInstance& game = GameInstance();
        std::memcpy(m_savedActive, game.m_localPlayerActive, sizeof(m_savedActive));
        std::memcpy(m_savedIds, game.m_clientPlayerID, sizeof(m_savedIds));
        const bool active[MAX_LOCALPLAYERS] = {true, true, true, true, false, false, false, false};
        // The unused locals 4-7 name player 5, who is in play with a ship and a widget. Code that
        // ignored m_localPlayerActive would therefore show the message to player 5 and be caught.
        // 40 lies outside the player slots.
        const uint8 ids[MAX_LOCALPLAYERS] = {0, 1, 2, 40, 5, 5, 5, 5};
        std::memcpy(game.m_localPlayerActive, active, sizeof(active));
        std::memcpy(game.m_clientPlayerID, ids, sizeof(ids));
        // Indexed by player id. Player 2 is only PRESENT, so a ship alone must not be enough to
        // receive a message.
        const int32 states[6] = {PLAYERSTATE_ACTIVE, PLAYERSTATE_ACTIVE, PLAYERSTATE_PRESENT,
                                 PLAYERSTATE_NONE,   PLAYERSTATE_NONE,   PLAYERSTATE_ACTIVE};
        for (int32 id = 0; id < 6; ++id) {
            zadPlayer& p = game.m_players[id];
            m_savedStates[id] = p.m_state;
            p.m_state = states[id];
            p.m_pActor = (id == 1) ? nullptr : &m_ships[id];
            // All six players get a recording widget, including those who must receive nothing;
            // otherwise a message sent to the wrong player would leave no trace.
            widgets[id] = zadSharedPtr<RecordingTriggerMsg>(new RecordingTriggerMsg(&p));
            p.m_hudTriggerMsg = zadSharedPtr<zadHudWidget>(widgets[id]);
        }
    }
    ~LocalPlayers()
    {
        zadGameInstance& game = GameInstance();
        for (int32 id = 0; id < 6; ++id) {
            game.m_players[id].m_state = m_savedStates[id];
            // The ships are members of this object, so no player may keep pointing at one after it
            // is gone.
            game.m_players[id].m_pActor = nullptr;
            game.m_players[id].m_hudTriggerMsg.Reset();
        }
        std::memcpy(game.m_localPlayerActive, m_savedActive, sizeof(m_savedActive));
        std::memcpy(game.m_clientPlayerID, m_savedIds, sizeof(m_savedIds));
    }
    // A copy would restore the globals a second time from its own destructor, and its ships would
    // not be the ones the players point at.
    LocalPlayers(const LocalPlayers&) = delete;
    LocalPlayers& operator=(const LocalPlayers&) = delete;

    // Needs a live widget: do not call it for an id whose entry in widgets has been reset.
    std::vector<std::string>& Shown(int32 id) { return widgets[id]->messages; }

    // These handles keep the widgets alive. The player's m_hudTriggerMsg is not expected to do so,
    // which the end of the once-only message test relies on.
    zadSharedPtr<RecordingTriggerMsg> widgets[6];

private:
    zadPuppet m_ships[6];
    bool m_savedActive[MAX_LOCALPLAYERS] = {};
    uint8 m_savedIds[MAX_LOCALPLAYERS] = {};
    int32 m_savedStates[6] = {};
};

} // namespace

TEST_F(LevelTextTest, LanguageTablesSkipBlankLinesAndFallBackToEnglish)
{
    ExpectDeclared(
        {&g_language, "g_language", "-1", CVF_INT | CVF_ARCHIVE, true, -1.0f, 4.0f, "Language Localization"});
    zadCorvathLevel& level = Level();
    ASSERT_EQ(level.m_levelText[0].m_aLines.Length(), 3u);
    EXPECT_STREQ(level.GetLevelMessageText(0), "Open the door");
    EXPECT_STREQ(level.GetLevelMessageText(1), "Press $key_rear_view$ to look back\r");
    EXPECT_STREQ(level.GetLevelMessageText(3), "\n");
    EXPECT_EQ(level.m_levelText[2].m_aLines.Length(), 2u);
    EXPECT_EQ(level.m_levelText[1].m_aLines.Length(), 0u);
    struct Case {
        const char* language;
        const char* first;
    };
    // Languages 3 and 4 have no lines of their own and -1 is the default; all of them end up at
    // the English table. Only 2 has a filled table besides English.
    const Case cases[] = {{"-1", "Open the door"},
                          {"0", "Open the door"},
                          {"2", "Tuer oeffnen"},
                          {"3", "Open the door"},
                          {"4", "Open the door"}};
    for (const Case& c : cases) {
        ScopedCvar language(g_language, c.language);
        EXPECT_STREQ(level.GetLevelMessageText(0), c.first) << c.language;
    }
    // The fallback to English is by table, not by line: the English table does have a message 2,
    // but the German one holds two lines, so index 2 gives "\n".
    ScopedCvar german(g_language, "2");
    EXPECT_STREQ(level.GetLevelMessageText(2), "\n"); // past the German table's end
    // No English file: every message is "\n".
    m_pak->Remove("levels/box/box.txt");
    // German is still selected, so its file must go too; with it in place message 0 could still
    // come from the German table.
    m_pak->Remove("levels/box/de/box.txt");
    EXPECT_FALSE(level.LoadLevelText("levels/box/box.txt"));
    EXPECT_STREQ(level.GetLevelMessageText(0), "\n");
    // Absent level text is silent, whereas an absent message file is expected to warn.
    EXPECT_EQ(m_fakes.app.log, "");
}

TEST_F(LevelTextTest, TheMessageFileLoadsAndDamagedOnesLeaveNoMessages)
{
    zadCorvathLevel& level = Level();
    // Four entries against three lines of text: entry 3 is a valid message without a text, used
    // later to show an empty line.
    ASSERT_EQ(level.m_msgInfos.Length(), 4u);
    EXPECT_EQ(level.m_msgInfos[1].m_iOnceOnly, 1);
    EXPECT_EQ(level.m_msgInfos[3].m_iIndex, 3);
    // -1 marks a message that has not been shown yet; the first showing replaces it with a running
    // number from 0.
    EXPECT_EQ(level.m_msgInfos[3].m_iFirstShownOrder, -1);

    EXPECT_FALSE(level.LoadMsgInfo("levels/box/none.msg"));
    EXPECT_EQ(m_fakes.app.log, "warning: LoadMsgInfo: No message info for map 'levels/box/none.msg'\n");
    // An empty file is expected to give the same warning as a missing one.
    m_pak->Add("levels/box/empty.msg", "");
    m_fakes.app.log.clear();
    EXPECT_FALSE(level.LoadMsgInfo("levels/box/empty.msg"));
    EXPECT_EQ(m_fakes.app.log, "warning: LoadMsgInfo: No message info for map 'levels/box/empty.msg'\n");
    MSGFile v2;
    v2.version = 2;
    m_pak->Add("levels/box/v2.msg", WriteMSG(v2));
    m_fakes.app.log.clear();
    EXPECT_FALSE(level.LoadMsgInfo("levels/box/v2.msg"));
    EXPECT_EQ(m_fakes.app.log, "warning: LoadMsgInfo: Incompatible msg file levels/box/v2.msg\n");
    for (const MalformedFile& bad : MalformedMSG()) {
        // Refills the table before each damaged file. Without this, the length of 0 below could be
        // left over from the previous failure and would not prove that this one cleared the
        // entries.
        ASSERT_TRUE(level.LoadMsgInfo("levels/box/box.msg"));
        m_fakes.app.log.clear();
        EXPECT_FALSE(
            level.LoadMsgInfoFromMemory(reinterpret_cast<const uint8*>(bad.bytes.data()), bad.bytes.size(), "bad.msg"))
            << bad.name;
        // rfind with position 0 tests for a prefix; the reason that follows it differs from file
        // to file and is left open.
        EXPECT_EQ(m_fakes.app.log.rfind("warning: LoadMsgInfo: damaged msg file bad.msg: ", 0), 0u) << bad.name;
        EXPECT_EQ(level.m_msgInfos.Length(), 0u) << bad.name;
    }
}

TEST_F(LevelTextTest, AMessageReachesTheLocalPlayersInPlayOnceWithOneSoundAndOneLine)
{
    LocalPlayers players;
    m_fakes.app.log.clear(); // the widgets' font lookup may warn: this package holds no fonts
    zadCorvathLevel& level = Level();
    level.ShowLevelMessage(0);
    EXPECT_EQ(m_fakes.sfx.sounds, (std::vector<int32>{39}));
    EXPECT_TRUE(m_fakes.sfx.unplaced);
    EXPECT_EQ(m_fakes.app.log, "[0 255 0 255] Open the door\n");
    EXPECT_EQ(players.Shown(0), (std::vector<std::string>{"Open the door"}));
    // Player 1 has no ship, 2 is not in play, 3 and 4 are in state NONE, and 5 is in play but not
    // an active local player.
    for (int32 id = 1; id < 6; ++id) {
        EXPECT_TRUE(players.Shown(id).empty()) << id;
    }
    // Once-only: message 1 shows once; the repeatable one every time.
    level.ShowLevelMessage(1);
    level.ShowLevelMessage(1);
    level.ShowLevelMessage(0);
    // Four calls so far (0, 1, 1, 0) make three sounds: the repeated once-only message is dropped
    // whole, sound included.
    EXPECT_EQ(m_fakes.sfx.sounds, (std::vector<int32>{39, 39, 39}));
    EXPECT_EQ(players.Shown(0).size(), 3u);
    // The order counts first showings only. Message 0 was shown twice but keeps order 0, and
    // m_iShownCount stays at 2 after three showings.
    EXPECT_EQ(level.m_msgInfos[0].m_iFirstShownOrder, 0);
    EXPECT_EQ(level.m_msgInfos[1].m_iFirstShownOrder, 1);
    EXPECT_EQ(level.m_iShownCount, 2);
    // A message past the text shows an empty line; one past the table nothing.
    m_fakes.app.log.clear();
    level.ShowLevelMessage(3);
    // The text is itself "\n" and the console line adds its own break, hence two.
    EXPECT_EQ(m_fakes.app.log, "[0 255 0 255] \n\n");
    level.ShowLevelMessage(4);
    EXPECT_EQ(m_fakes.sfx.sounds.size(), 4u);
    // A widget of another class, or one that is gone, is skipped.
    zadSharedPtr<zadHudWidget> other(new zadHudWidget());
    // The plain widget is held by a local handle, so it is skipped for its class and not because
    // it has gone.
    GameInstance().m_players[0].m_hudTriggerMsg = other;
    level.ShowLevelMessage(0);
    GameInstance().m_players[0].m_hudTriggerMsg = zadSharedPtr<zadHudWidget>(players.widgets[0]);
    players.widgets[0].Reset();
    zadSharedPtr<zadHudWidget> hold;
    EXPECT_EQ(zadCorvathLevel::GetTriggerMsgWidget(GameInstance().m_players[0], hold), nullptr);
    // Both calls without a usable widget still play the sound: 4 before, plus one for the foreign
    // widget and one for the missing one, makes 6.
    level.ShowLevelMessage(0);
    EXPECT_EQ(m_fakes.sfx.sounds.size(), 6u);
}

TEST_F(LevelTextTest, TextsArePrintedAsDataNeverAsAFormat)
{
    LocalPlayers players;
    m_fakes.app.log.clear(); // the widgets' font lookup may warn: this package holds no fonts
    m_pak->Add("levels/box/box.txt", "100% %s %n done\n");
    // The map load has already read the old text, so the replaced file must be read again. The
    // message table stays loaded, which is why message 0 can still be shown.
    Level().LoadLevelText("levels/box/box.txt");
    Level().ShowLevelMessage(0);
    EXPECT_EQ(m_fakes.app.log, "[0 255 0 255] 100% %s %n done\n");
    EXPECT_EQ(players.Shown(0), (std::vector<std::string>{"100% %s %n done"}));
}

TEST_F(LevelTextTest, KeyNamesAreFilledInFromTheBindings)
{
    const int32 r = Key_FromName("r");
    const int32 tab = Key_FromName("tab");
    const int32 pad = Key_FromJoyButton(3);
    ASSERT_GE(r, 0);
    ASSERT_GE(tab, 0);
    ASSERT_GE(pad, 0);
    const std::string text = "$key_rear_view$ / $key_automap$ / $keys$";
    EXPECT_EQ(zadCorvathLevel::SubstituteKeyBindings(text.c_str()).c_str(),
              std::string("[Unbound] / [Unbound] / $word_keys"));
    Key_Bind(r, "rearview");
    Key_Bind(tab, "automap");
    Key_Bind(pad, "automap");
    // Built from the display names so that the test does not depend on how a key is spelled. The
    // automap also has a button bound, but without a controller the key is named.
    const std::string keyboard = std::string(Key_GetDisplayName(r)) + " / " + Key_GetDisplayName(tab);
    EXPECT_EQ(zadCorvathLevel::SubstituteKeyBindings(text.c_str()).c_str(), keyboard + " / $word_keys");
    // A controller: "rearview" has only a key, so both lookups use the keyboard.
    m_input.active = true;
    // "$keys$" follows the controller at once, while the two key names stay on the keyboard until
    // both commands have a button.
    EXPECT_EQ(zadCorvathLevel::SubstituteKeyBindings(text.c_str()).c_str(), keyboard + " / $word_buttons");
    // With a button for "rearview" the automap's button is named too.
    Key_Bind(Key_FromJoyButton(1), "rearview");
    EXPECT_EQ(zadCorvathLevel::SubstituteKeyBindings(text.c_str()).c_str(),
              std::string(Key_GetDisplayName(Key_FromJoyButton(1))) + " / " + Key_GetDisplayName(pad) +
                  " / $word_buttons");
    // No "$": only the UTF-8 conversion.
    EXPECT_STREQ(zadCorvathLevel::SubstituteKeyBindings("caf\xc3\xa9").c_str(), "caf\xe9");
    EXPECT_STREQ(zadCorvathLevel::SubstituteKeyBindings("").c_str(), "");
}

// ---- mission text ---------------------------------------------------------------------------------------------

TEST_F(LevelTextTest, MissionTextsSplitAtTheFirstLineBreak)
{
    zadCorvathMissionInfoCache& cache = MissionInfo_Cache();
    using namespace std::string_literals;
    struct Case {
        // A std::string, because one case has a zero byte in the middle and a C string would lose
        // what follows it.
        std::string file;
        const char* title;
        const char* description;
    };
    // CR LF, LF and CR each count as one break. "~" becomes a line break in the description but
    // stays as it is in the title, and a zero byte ends the text. A break at the very start gives
    // an empty title.
    const Case cases[] = {
        {"Title\r\nOne.~Two.", "Title", "One.\nTwo."},
        {"Title\nOne.~Two.", "Title", "One.\nTwo."},
        {"Title\rOne.", "Title", "One."},
        {"Just a title~", "Just a title~", "$no_desc_available"},
        {"Cut\0after\nthe zero"s, "Cut", "$no_desc_available"},
        {"\nNo title", "", "No title"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case needs a path of its own, since the cache would answer a repeated path with the
        // text it read first.
        const std::string path = "levels/m" + std::to_string(n) + "/m" + std::to_string(n) + ".mis";
        m_pak->Add(path, c.file);
        const zadCorvathMissionInfo& info = cache.Get(path.c_str());
        EXPECT_STREQ(info.m_sTitle.c_str(), c.title) << n;
        EXPECT_STREQ(info.m_sDescription.c_str(), c.description) << n;
        ++n;
    }
    // A missing or empty file: the file's name and no description.
    m_pak->Add("levels/empty/empty.mis", "");
    for (const char* path : {"levels/gone/gone.mis", "levels/empty/empty.mis"}) {
        const zadCorvathMissionInfo& info = cache.Get(path);
        EXPECT_STREQ(info.m_sDescription.c_str(), "$no_desc_available") << path;
    }
    // The title falls back to the map's name, here for a file that does not exist.
    EXPECT_STREQ(cache.GetForMap("gone").m_sTitle.c_str(), "gone");
    EXPECT_EQ(m_fakes.app.log, "");
}

TEST_F(LevelTextTest, MissionTextsComeInTheLanguageAndAreReadOnce)
{
    zadCorvathMissionInfoCache& cache = MissionInfo_Cache();
    EXPECT_STREQ(Level().m_missionName.c_str(), "Into the Depths");
    EXPECT_STREQ(Level().m_missionDescription.c_str(), "Find the core.\nGet out alive.");
    EXPECT_EQ(m_pak->Reads("levels/box/box.mis"), 1);
    cache.GetForMap("box");
    cache.Get("levels/box/box.mis");
    // Lookups by map name and by path share one entry, so neither reads the file that the level
    // load has already read.
    EXPECT_EQ(m_pak->Reads("levels/box/box.mis"), 1);
    {
        ScopedCvar german(g_language, "2");
        zadStr title, description;
        cache.GetTexts("levels/box/box.mis", title, description);
        EXPECT_STREQ(title.c_str(), "In die Tiefe");
        EXPECT_STREQ(description.c_str(), "Finde den Kern.\nKomm lebend heraus.");
        // The caller asks with the English path; the entry records the path of the language file
        // actually used.
        EXPECT_STREQ(cache.Get("levels/box/box.mis").m_sPath.c_str(), "levels/box/de/box.mis");
    }
    {
        ScopedCvar french(g_language, "1"); // no French file
        EXPECT_STREQ(cache.Get("levels/box/box.mis").m_sTitle.c_str(), "Into the Depths");
    }
    ScopedCvar english(g_language, "0");
    EXPECT_STREQ(cache.Get("levels/box/box.mis").m_sTitle.c_str(), "Into the Depths");
    // The German text was asked for twice and the French request fell back to English, yet each
    // existing file was read once.
    EXPECT_EQ(m_pak->Reads("levels/box/box.mis"), 1);
    EXPECT_EQ(m_pak->Reads("levels/box/de/box.mis"), 1);
}

TEST_F(LevelTextTest, MissionCommandsPrintInGreenOnlyInALevel)
{
    zadGameInstance& game = GameInstance();
    const int32 saved = game.m_gameState;
    // The level stays loaded here, so it is the game state that keeps the commands silent.
    game.m_gameState = GS_TITLE;
    Cmd_Execute("g_missionname");
    Cmd_Execute("g_missiondesc");
    EXPECT_EQ(m_fakes.app.log, "");
    game.m_gameState = GS_LEVEL;
    Cmd_Execute("g_missionname");
    Cmd_Execute("g_missiondesc");
    // The colour prefix appears once per print, so the second line of the description has none.
    EXPECT_EQ(m_fakes.app.log, "[0 255 0 255] Into the Depths\n[0 255 0 255] Find the core.\nGet out alive.\n");
    game.m_gameState = saved;
}
