// The online platform layer over the in-process platform: the call guard and log, the manager,
// sign-in, user names, achievements and statistics, the lobby and its join listener, the lobby
// browser and the peer-to-peer transport (with two network objects running their handshake over
// it).
#include "support/networkFakes.h"
#include "support/platformFakes.h"
#include "support/recordingApp.h"

#include "core/cvar.h"
#include "core/zpf.h"
#include "framework/delegate.h"
#include "game/player/player.h"
#include "network/network.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace zadTest;

namespace {

// Puts the platform layer over one of two in-process users. Kite's client is the one handed to the
// layer, so tests reach it through the zad:: globals. Pat is a second user driven by direct client
// calls. Nothing is signed in by SetUp: a test calls Start() when it wants that, and tests of the
// signed-out state rely on being able to run code before it.
class PlatformLayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // zadPlatform::cApp is a global. The pointer found here is kept so that TearDown can put
        // it back once the recorder goes away.
        m_pPreviousApp = zadPlatform::cApp;
        zadPlatform::cApp = &app;
        kite = fake.AddUser("Kite");
        pat = fake.AddUser("Pat");
        scope = std::make_unique<PlatformLayerScope>(kite);
        // Both values feed GetUserName and outlive a single test. Clearing them keeps a setting
        // from the environment or an earlier test from changing results such as the "Player"
        // expected in CreatingALobby.
        Cvar_Find("playername")->Set("");
        unsetenv("USERNAME");
    }
    void TearDown() override
    {
        // The layer ends first, while cApp still points at the recorder, so whatever it logs on
        // the way out has a live target. Swapping the two lines would send that output to the
        // previous application.
        scope.reset();
        zadPlatform::cApp = m_pPreviousApp;
    }
    // Starts the layer (signs Kite in) and delivers the answers.
    void Start()
    {
        ASSERT_TRUE(scope->manager.Init(nullptr));
        Pump();
    }
    // Delivers queued answers to both users. One update may raise a request whose answer arrives
    // in a later one, so several rounds are run. Pat's client is pumped too, even in tests that
    // never sign it in.
    void Pump()
    {
        for (int i = 0; i < 3; ++i) {
            zad::cSocial->Update();
            pat->ProcessData();
        }
    }
    // Counts occurrences of a piece of text in the log, not whole lines. The search goes on one
    // character after each hit, so a text that can overlap itself would be counted more than once.
    int Lines(const std::string& text) const
    {
        int n = 0;
        for (size_t at = app.log.find(text); at != std::string::npos; at = app.log.find(text, at + 1)) {
            ++n;
        }
        return n;
    }
    // Pat signed in and in Kite's new lobby.
    uint64 HostLobby()
    {
        // Pat is signed in here but does not join. A test that needs Pat as a member calls
        // JoinLobby with the returned id, as PeerToPeerPacketsUpTo1200Bytes does. The lobby itself
        // is made through the layer, so zad::cLobby is in it afterwards.
        pat->SignIn(0, 0);
        zad::cLobby->CreateNew(0);
        Pump();
        return zad::cLobby->GetLobbyID();
    }

    RecordingApp app;
    FakePlatform fake;
    // Both clients come from fake.AddUser and the fixture does not delete them.
    zadPlatformClient* kite = nullptr;
    zadPlatformClient* pat = nullptr;
    // Held by pointer so that SetUp can build the layer after the app and users are in place, and
    // TearDown can end it before the app pointer is restored.
    std::unique_ptr<PlatformLayerScope> scope;

private:
    zadPlatformApp* m_pPreviousApp = nullptr;
};

// ---- guard and log ----------------------------------------------------------------------------

TEST_F(PlatformLayer, EveryGuardedCallLogsOneLineAndFallsBack)
{
    Start();
    const uint64 lobbyId = HostLobby();
    ASSERT_NE(lobbyId, 0u);
    // Unlock looks names up in the loaded definitions. Without this entry the GetAchievement row
    // would end as an unknown achievement and never reach the platform call that is made to throw.
    ASSERT_TRUE(scope->achievements.LoadText("ACH_EXO { platformID corvath_exo }\n"));
    struct Case {
        const char* op;
        int kind;
        // The wording expected for the thrown kind. Null marks the kind that is not one of the
        // platform's own errors, for which the guard logs a different sentence without the call's
        // name.
        const char* words;
        // Makes the layer call that leads to op and returns true when the caller got the harmless
        // substitute value.
        std::function<bool()> fallback;
    };
    zadNetworkUDPPlatform transport;
    zadNetworkSocket* socket = transport.OpenSocket(0);
    const std::vector<Case> cases = {
        {"GetLobbyOwner", 0, "Unauthorized access", [&] { return zad::cLobby->getOwner() == 0; }},
        {"GetNumLobbyMembers", 1, "Invalid argument", [&] { return zad::cLobby->getNumMembers() == 0; }},
        {"GetLobbyMemberDataCopy", 2, "Invalid state",
         [&] { return std::string(zad::cLobby->getTeamAt(0)) == "Auto"; }},
        {"SetLobbyData", 3, "Runtime error",
         [&] {
             // This call hands nothing back to compare, so the row returns true and rests on the
             // log checks alone.
             zad::cLobby->setGameStatusInt("zPlayers", 2);
             return true;
         }},
        {"GetStatInt", 3, "Runtime error", [&] { return !zad::cAchievements->SetStat(0, "gold", 1, true); }},
        {"GetAchievement", 1, "Invalid argument", [&] { return zad::cAchievements->Unlock("ACH_EXO"); }},
        {"IsOverlayVisible", 2, "Invalid state", [&] { return !zad::cSocial->InOverlay(); }},
        {"GetFriendPersonaNameCopy", 0, "Unauthorized access",
         [&] { return std::string(zadPlatformUser::GetRemoteUserName(12345)).empty(); }},
        {"SendP2PPacket", 3, "Runtime error", [&] { return socket->SendRawPacket("x", 1, 7) == 0; }},
        {"IsP2PPacketAvailable", 9, nullptr,
         [&] {
             // ReceivePacket asks the platform whether a packet is there before reading it. The
             // exception thrown at that question has to look to the network code like an empty
             // queue, which is 0.
             zadNetworkPacket* packet = transport.NewPacket();
             const bool none = socket->ReceivePacket(packet) == 0;
             transport.FreePacket(packet);
             return none;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        // The fault is armed before the log is cleared and the call made, so the log examined
        // below holds just what this row caused.
        fake.ThrowOn(kite, c.op, c.kind);
        app.log.clear();
        EXPECT_TRUE(c.fallback());
        const std::string line = c.words != nullptr ? std::string("(") + c.op + "): " + c.words + "\n"
                                                    : std::string("Unknown exception caught at social/");
        // Two counts are needed. This one shows that a single exception was logged in total. The
        // next shows that it was logged for this call and kind. With the second alone, an extra
        // exception from another call would pass unnoticed.
        EXPECT_EQ(
            Lines(c.words != nullptr ? "Online platform exception caught at social/" : "Unknown exception caught at"),
            1)
            << app.log;
        EXPECT_EQ(Lines(line), 1) << app.log;
        fake.ThrowOn(kite, "");
    }
}

TEST_F(PlatformLayer, LogGoesToThePerUserFolderWithoutFollowingALink)
{
    Start();
    const std::string path = scope->Folder() + "/zadPlatform.log";
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("Online platform: Successfully signed in as 'Kite'"), std::string::npos);

    // A link planted under the log's name is not followed: the console still gets the lines.
    PlatformLog_Close();
    // The log has been closed above, so the next line written has to open the file again by its
    // path, and by then that path is the link.
    std::remove(path.c_str());
    const std::string target = scope->Folder() + "/target";
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    app.log.clear();
    PlatformLog("after the link\n");
    EXPECT_TRUE(app.Contains("after the link"));
    // The target never existed, so the link dangles. Had the log been opened through it, the open
    // would have created the target and access() would return 0.
    EXPECT_NE(access(target.c_str(), F_OK), 0);
}

// A platform_service setting that is not "host:port" plays offline and says so.
TEST_F(PlatformLayer, AMalformedServiceSettingWarnsAndPlaysOffline)
{
    struct Case {
        const char* setting;
        // True when the setting comes back unchanged and without a warning, false when it is
        // replaced by an empty address.
        bool kept;
    };
    // The refused rows cover a missing port, a missing host, the ports just outside 1 to 65535 and
    // a character after the number. The last one has the right shape but names a host other than
    // localhost, which is refused as well. The empty setting counts as kept, so it must not warn.
    const Case cases[] = {
        {"", true},
        {"127.0.0.1:20701", true},
        {"localhost:20701", true},
        {"nonsense", false},
        {"127.0.0.1", false},
        {":20701", false},
        {"127.0.0.1:0", false},
        {"127.0.0.1:65536", false},
        {"127.0.0.1:20701x", false},
        {"example.org:20701", false},
    };
    for (const Case& c : cases) {
        app.log.clear();
        const zadStr chosen = PlatformService_CheckedAddress(zadStr(c.setting));
        EXPECT_STREQ(chosen.c_str(), c.kept ? c.setting : "") << c.setting;
        const std::string warning =
            std::string("Warning: Online platform: platform_service \"") + c.setting + "\" is not host:port";
        // Compared with !kept rather than only checked for presence, so an accepted setting that
        // warns also fails.
        EXPECT_EQ(app.Contains(warning.c_str()), !c.kept) << c.setting << "\n" << app.log;
    }
}

// ---- manager ----------------------------------------------------------------------------------

struct UpdateCounter {
    void OnUpdate() { ++count; }
    int count = 0;
};

TEST(PlatformManager, WithoutAPlatformUpdateRaisesOnUpdateEachPass)
{
    UpdateCounter counter;
    // The table keeps a pointer to the local counter. It has to be removed again before the test
    // returns, or a later update would call into a dead object.
    zadDelegateTable::GetSocial().Add("OnUpdate", &counter, &UpdateCounter::OnUpdate);
    zadSocialManager base;
    base.Update();
    base.Update();
    zadDelegateTable::GetSocial().Remove("OnUpdate", &counter);
    EXPECT_EQ(counter.count, 2);
    EXPECT_FALSE(base.InOverlay());
    EXPECT_FALSE(base.IsInitialized());
}

TEST_F(PlatformLayer, InOverlayOnlyWhenInitialisedAndVisible)
{
    Start();
    struct Row {
        int state;
        bool visible;
        bool expected;
    };
    // State 4 together with visible is the one pair that counts as being in the overlay; visible
    // in state 3 or 0 does not. The rows share one layer and the log is not cleared between them,
    // which lets the two checks after the loop find the change messages of the fourth row.
    for (const Row& row :
         {Row{0, true, false}, Row{3, true, false}, Row{4, false, false}, Row{4, true, true}, Row{2, false, false}}) {
        // The answer follows the platform's overlay events, delivered by the update.
        ASSERT_TRUE(fake.world.SetOverlay("Kite", row.state, row.visible));
        Pump();
        EXPECT_EQ(zad::cSocial->InOverlay(), row.expected) << row.state << " " << row.visible;
    }
    EXPECT_TRUE(app.Contains("Platform overlay initialization state changed to 'Initialized'"));
    EXPECT_TRUE(app.Contains("Platform overlay visibility state changed to 1"));
}

TEST_F(PlatformLayer, AuthenticationTextsAndTheRetrievedStatistics)
{
    // Codes 4 and 42 give the same sentence, so a number without a text of its own falls back to
    // "Unknown error.", while 0 has a different one.
    const std::vector<std::pair<int, const char*>> reasons = {
        {0, "Undefined error."},
        {1, "Platform service is not installed properly or fails to start."},
        {2, "Platform service is not signed in properly."},
        {3, "Unable to communicate with backend services."},
        {4, "Unknown error."},
        {5, "Username, password or session token is invalid."},
        {6, "The platform has not been initialized."},
        {7, "Unable to communicate with external service."},
        {42, "Unknown error."},
    };
    for (const auto& [reason, text] : reasons) {
        EXPECT_STREQ(PlatformAuth_ReasonText(reason), text);
    }
    // Loaded before Start, so the definitions are already there when the sign-in's answer with
    // statistics and achievements arrives.
    scope->achievements.LoadText("ACH_EXO { platformID corvath_exo }\n");
    Start();
    EXPECT_TRUE(app.Contains("Online platform: Successfully signed in as 'Kite'\n"));
    EXPECT_TRUE(app.Contains("Successfully retrieved user stats and achievements\n"));
    EXPECT_TRUE(scope->manager.IsInitialized());
}

// ---- sign-in ----------------------------------------------------------------------------------

TEST(PlatformSignIn, NamesOfTheLocalPlayers)
{
    // Not a fixture test: each row needs a user that is online or not and a fresh layer, so the
    // globals are saved and restored by hand.
    RecordingApp app;
    zadPlatformApp* previous = zadPlatform::cApp;
    zadPlatform::cApp = &app;
    struct Row {
        bool online;
        const char* persona;
        const char* username;
        const char* playername;
        int index;
        const char* expected;
    };
    const std::string forty(40, 'n');
    // The rows fix the order of the sources: a set playername wins over the online persona, the
    // persona is used when online, USERNAME otherwise, and "Player" when nothing is set. Index 0
    // gets no suffix and index 2 gives "Pat<2>". The 40-character name is cut, and with a suffix
    // more of it is cut so that "<3>" stays whole.
    const std::vector<Row> rows = {
        {false, "Kite", "Pat", "", 0, "Pat"},
        {false, "Kite", "Pat", "", 2, "Pat<2>"},
        {false, "Kite", nullptr, "", 0, "Player"},
        {false, "Kite", nullptr, "", 1, "Player<1>"},
        {true, "Kite", "Pat", "", 0, "Kite"},
        {true, "Kite", "Pat", "Ace", 0, "Ace"},
        {true, "Kite", "Pat", "Ace", 1, "Ace<1>"},
        {false, "Kite", forty.c_str(), "", 0, "nnnnnnnnnnnnnnnnnnnnnnnnnnnnn"},
        {false, "Kite", forty.c_str(), "", 3, "nnnnnnnnnnnnnnnnnnnnnnnnnnn<3>"},
    };
    for (const Row& row : rows) {
        FakePlatform fake;
        zadPlatformClient* client = fake.AddUser(row.persona, row.online);
        // A new platform and layer for each row keep a name or sign-in state of the row before
        // from leaking into this one.
        PlatformLayerScope scope(client);
        client->SignIn(0, 0);
        if (row.username != nullptr) {
            setenv("USERNAME", row.username, 1);
        } else {
            unsetenv("USERNAME");
        }
        Cvar_Find("playername")->Set(row.playername);
        EXPECT_EQ(std::string(zad::cSocialSignIn->GetUserName(row.index).c_str()), row.expected)
            << row.persona << " " << (row.username ? row.username : "-") << " " << row.index;
    }
    Cvar_Find("playername")->Set("");
    unsetenv("USERNAME");
    // The recorder is a local of this test, so the global must stop pointing at it before the test
    // returns.
    zadPlatform::cApp = previous;
}

TEST_F(PlatformLayer, MultiplayerNeedsASignedInUser)
{
    // A marker text. The refusal has to overwrite it with the reason, and after the sign-in the
    // same marker shows that success leaves the caller's message alone.
    zadStr message("untouched");
    EXPECT_FALSE(zad::cSocialSignIn->CheckMultiplayerPermissions(message, true));
    EXPECT_STREQ(message.c_str(), "User is not signed in.");
    Start();
    message = "untouched";
    EXPECT_TRUE(zad::cSocialSignIn->CheckMultiplayerPermissions(message, true));
    EXPECT_STREQ(message.c_str(), "untouched");
    EXPECT_EQ(zad::cSocialSignIn->GetLocalUserID(), fake.world.FindUser("Kite"));
}

// ---- user names -------------------------------------------------------------------------------

struct NameUpdates {
    void OnName(uint64& id, zadStr& name) { seen.push_back(std::to_string(id) + " " + name.c_str()); }
    std::vector<std::string> seen;
};

TEST_F(PlatformLayer, NamesAreAskedForUntilKnownThenCached)
{
    Start();
    pat->SignIn(0, 0);
    // Kite and Pat are the only users added, so no one has this id and the platform cannot name
    // it.
    const uint64 later = zadPlatformWorld::kFirstUserId + 5;
    EXPECT_STREQ(zadPlatformUser::GetRemoteUserName(later), "");
    EXPECT_STREQ(zadPlatformUser::GetRemoteUserName(later), "");
    // Two lookups cost two calls, because an empty answer is not cached and the name may still
    // become known. Pat's name is found at the first lookup and the second comes from the cache,
    // so the total below is 3 and not 4.
    EXPECT_EQ(fake.Calls(kite, "GetFriendPersonaNameCopy"), 2);
    const uint64 patId = fake.world.FindUser("Pat");
    ASSERT_NE(patId, 0u);
    EXPECT_STREQ(zadPlatformUser::GetRemoteUserName(patId), "Pat");
    EXPECT_STREQ(zadPlatformUser::GetRemoteUserName(patId), "Pat");
    EXPECT_EQ(fake.Calls(kite, "GetFriendPersonaNameCopy"), 3);

    NameUpdates updates;
    zadDelegateTable::GetSocial().Add("OnUserNameUpdate", &updates, &NameUpdates::OnName);
    ASSERT_TRUE(fake.world.Rename(patId, "Patch"));
    const uint64 kiteId = fake.world.FindUser("Kite");
    // The flags lack bit 1, which marks a changed name. The world already has the new name, but no
    // update may be raised. The next push carries 1 | 2 and raises exactly one.
    fake.world.PushPersonaChanged(kiteId, patId, 2);
    Pump();
    EXPECT_TRUE(updates.seen.empty());
    fake.world.PushPersonaChanged(kiteId, patId, 1 | 2);
    Pump();
    zadDelegateTable::GetSocial().Remove("OnUserNameUpdate", &updates);
    EXPECT_EQ(updates.seen, (std::vector<std::string>{std::to_string(patId) + " Patch"}));
    // The name cached before the change must have been replaced, since a cached name is otherwise
    // not asked for again.
    EXPECT_STREQ(zadPlatformUser::GetRemoteUserName(patId), "Patch");
}

// A name change the platform reports reaches the game's player record of that user: the real
// persona listener raises it on the online layer's event table, where the records listen. The
// record renames itself while the game joins through a lobby (the game's network object, asked
// through its service pointer, joins one), and not once it has left.
TEST_F(PlatformLayer, APlatformNameChangeRenamesThatUsersPlayerWhileJoiningALobby)
{
    Start();
    pat->SignIn(0, 0);
    const uint64 patId = fake.world.FindUser("Pat");
    const uint64 kiteId = fake.world.FindUser("Kite");
    zadPlayer patsRecord;
    // The record is matched by this id and not by its name. Kite's record is the control: it hears
    // the same event and must keep its name.
    patsRecord.m_qwUserID = patId;
    patsRecord.m_name = "Pat";
    zadPlayer kitesRecord;
    kitesRecord.m_qwUserID = kiteId;
    kitesRecord.m_name = "Kite";

    // No lobby has been created in this test. The id only has to bring the network object into its
    // joining state, which the next line makes sure of before the rename is tried.
    zad::cNetwork->JoinLobby(0x0186000000000077ull);
    ASSERT_EQ(zad::cNetwork->GetState(), 3);
    ASSERT_TRUE(fake.world.Rename(patId, "Patch"));
    fake.world.PushPersonaChanged(kiteId, patId, 1);
    Pump();
    EXPECT_STREQ(patsRecord.m_name.c_str(), "Patch");
    EXPECT_STREQ(kitesRecord.m_name.c_str(), "Kite");

    zad::cNetwork->Shutdown(true);
    ASSERT_EQ(zad::cNetwork->GetState(), 0);
    ASSERT_TRUE(fake.world.Rename(patId, "Patchwork"));
    fake.world.PushPersonaChanged(kiteId, patId, 1);
    Pump();
    // Still the first new name: the world now says "Patchwork", but with the network object back
    // in state 0 the record ignores the event.
    EXPECT_STREQ(patsRecord.m_name.c_str(), "Patch");
}

// ---- achievements and statistics --------------------------------------------------------------

class ModPakFake final : public zadPakFile {
public:
    // Replaces the list of mounted mods with a text the test chooses. The separator is ignored, so
    // a list of several mods would have to be written with it already in place.
    void GetModList(zadStr& out, char separator) override { out = mods.c_str(); }
    std::string mods;
};

TEST_F(PlatformLayer, AchievementsUnlockOnceAndFollowTheCheatAndModRules)
{
    Start();
    // An entry without a platformID does not make the load fail. It is left out with a warning and
    // the other two are usable.
    ASSERT_TRUE(scope->achievements.LoadText("ACH_EXO { platformID corvath_exo }\n"
                                             "ACH_AVATAR { platformID corvath_avatar }\n"
                                             "ACH_NOID { other 1 }\n"));
    EXPECT_TRUE(app.Contains("Warning: achievement 'ACH_NOID' has no platformID; it is left out"));

    EXPECT_TRUE(zad::cAchievements->Unlock("ACH_EXO"));
    EXPECT_TRUE(zad::cAchievements->IsUnlocked("ACH_EXO")); // before the platform confirms
    EXPECT_TRUE(zad::cAchievements->Unlock("ACH_EXO"));
    // Unlock returned true twice but was sent once: the second call finds the achievement already
    // held locally. The store count likewise shows one write and not two.
    EXPECT_EQ(fake.Calls(kite, "SetAchievement"), 1);
    EXPECT_EQ(fake.Calls(kite, "StoreStatsAndAchievements"), 1);
    Pump();
    EXPECT_EQ(Lines("Unlocked achievement: corvath_exo\n"), 1);

    // Unknown names: false, one warning.
    EXPECT_FALSE(zad::cAchievements->Unlock("ACH_NOPE"));
    EXPECT_FALSE(zad::cAchievements->Unlock("ACH_NOPE"));
    EXPECT_EQ(Lines("Warning: unknown achievement 'ACH_NOPE'"), 1);
    EXPECT_FALSE(zad::cAchievements->Clear("ACH_NOPE"));
    EXPECT_TRUE(zad::cAchievements->Clear("ACH_EXO"));
    EXPECT_FALSE(zad::cAchievements->IsUnlocked("ACH_EXO"));

    // The cheat bit refuses everything and sends nothing; cleared, all works again.
    zad::cSocial->SetCheatsUsed(true);
    EXPECT_FALSE(zad::cAchievements->Unlock("ACH_AVATAR"));
    // 5 of 5 is a completed progress, which would unlock the achievement. The refusal shows that
    // the cheat bit covers this way in as well as Unlock.
    EXPECT_FALSE(zad::cAchievements->SetProgress("ACH_AVATAR", 5, 5));
    EXPECT_FALSE(zad::cAchievements->SetStat(0, "gold", 1, true));
    EXPECT_EQ(fake.Calls(kite, "SetAchievement"), 1);
    zad::cSocial->SetCheatsUsed(false);

    // A mounted mod package refuses Unlock but not a completed SetProgress.
    ModPakFake pak;
    pak.mods = "mymod.zpf";
    zadPakFile* previousPak = zad::cPakFile;
    zad::cPakFile = &pak;
    EXPECT_FALSE(zad::cAchievements->Unlock("ACH_AVATAR"));
    EXPECT_TRUE(zad::cAchievements->SetProgress("ACH_AVATAR", 3, 3));
    // Put back before the checks, because the fake is a local object and the global must not
    // outlive it.
    zad::cPakFile = previousPak;
    EXPECT_TRUE(zad::cAchievements->IsUnlocked("ACH_AVATAR"));
    // One call for ACH_EXO and one for ACH_AVATAR, the latter from the completed SetProgress. The
    // refused Unlock calls added none.
    EXPECT_EQ(fake.Calls(kite, "SetAchievement"), 2);
}

TEST_F(PlatformLayer, StatisticsOnlyGrow)
{
    // The last argument is the length of the text: 10 characters for the first line and 19 for the
    // second make 29, so it has to change with the text. Loading comes before Start so that the
    // sign-in already reads 10.
    ASSERT_TRUE(fake.world.LoadText("user Kite\nstat EnemyKills 10\n", 29));
    Start();
    std::vector<int> sent;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(zad::cAchievements->SetStat(0, "EnemyKills", 1, true));
    }
    EXPECT_TRUE(zad::cAchievements->SetStat(0, "EnemyKills", 5, false));
    // The three adds send 11, 12 and 13. Setting 5 is below 13, so it reports success without
    // sending anything and the count stays at 3.
    EXPECT_EQ(fake.Calls(kite, "SetStatInt"), 3);
    EXPECT_EQ(kite->GetStatInt("EnemyKills"), 13);
}

// Changes made while a statistic's value is still asked for fold into two waiting entries, and
// once the value comes they give what making each in turn would have: a statistic only grows, an
// add raises it by a positive amount (at most to the largest value), a set raises it to the value.
TEST_F(PlatformLayer, ChangesWaitingForAStatisticsValueFoldIntoTwoAndGiveWhatEachInTurnWould)
{
    Start();
    struct Change {
        int32 value;
        // True raises the statistic by value, false sets it to value if that is higher.
        bool add;
    };
    struct Case {
        const char* what;
        int32 base;
        std::vector<Change> changes;
    };
    // Some rows traced. "a set above, then adds": 10 becomes 50, then 53, ignores 40 and ends at
    // 60. "adds, then a set between": 14, ignores 12, then 15. "to the largest value": 2147483630,
    // then 2147483640, then the add of 100 stops at 2147483647 and the last add changes nothing.
    // "a negative value": -20 ignores -30, rises to -15, then to -10.
    const std::vector<Case> cases = {
        {"adds", 10, {{1, true}, {2, true}, {-5, true}, {0, true}}},
        {"a set below, then adds", 10, {{5, false}, {1, true}, {1, true}}},
        {"a set above, then adds", 10, {{50, false}, {3, true}, {40, false}, {60, false}}},
        {"adds, then a set between", 10, {{4, true}, {12, false}, {1, true}}},
        {"to the largest value", 2147483600, {{30, true}, {2147483640, false}, {100, true}, {5, true}}},
        {"a negative value", -20, {{-30, false}, {5, true}, {-10, false}}},
        {"nothing that raises it", 7, {{-1, true}, {3, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zadSocialAchievementsPlatform::Stat entry;
        entry.name = "gold";
        // Kept in 64 bits so that a sum past the 32-bit range can be formed and then limited,
        // instead of overflowing.
        int64 expected = c.base;
        for (const Change& change : c.changes) {
            zadSocialAchievementsPlatform::PendStat(entry, change.value, change.add);
            // The reference result, one change at a time. Adds are limited to the largest value
            // here, and the max on the next line drops whatever would lower the statistic: a
            // smaller set, or a negative add.
            const int64 next = change.add ? std::min<int64>(expected + change.value, INT32_MAX) : change.value;
            expected = std::max(expected, next);
        }
        EXPECT_LE(entry.pending.Length(), 2u);
        // The answer applies them, through the platform.
        scope->achievements.m_aStats.Clear();
        // The entry is put into the layer's list by hand, after emptying it, so that "gold" is
        // found once and with just the changes folded above.
        scope->achievements.m_aStats.Push(entry);
        // Written straight to the platform, past the layer's rule that values only grow, because
        // the previous row left its own result there. The row starting at -20, for instance,
        // follows one that ends at 2147483647.
        kite->SetStatInt("gold", c.base);
        // Stands for the platform's answer. It is the moment the waiting changes are applied to
        // the value read and the result is sent.
        scope->achievements.OnStatRead(zadStr("gold"), true, c.base);
        EXPECT_EQ(kite->GetStatInt("gold"), int32(expected));
    }
}

// ---- lobby ------------------------------------------------------------------------------------

TEST_F(PlatformLayer, CreatingALobby)
{
    Start();
    zad::cLobby->CreateNew(0);
    // The state changes at once, while the lobby exists only after the answer. That gap is why the
    // second CreateNew has to be refused and logged instead of starting another lobby.
    EXPECT_EQ(zad::cLobby->GetState(), zadSocialLobby::STATE_CREATING);
    zad::cLobby->CreateNew(0);
    EXPECT_TRUE(app.Contains("cannot create (not in STATE_UNINITED)"));
    Pump();
    ASSERT_EQ(zad::cLobby->GetState(), zadSocialLobby::STATE_INLOBBY);
    const uint64 id = zad::cLobby->GetLobbyID();
    EXPECT_STREQ(zad::cLobby->getLobbyName().c_str(), "Kite's lobby");
    // The creator is also told that it entered its own lobby. No join was requested, so the lobby
    // ignores that callback and takes its state from the created one.
    EXPECT_TRUE(app.Contains("Ignoring LobbyEnteredListener callback (not in request)"));
    zadStr described;
    // Reads the user's state from the world's side, to show that the presence with the join string
    // really reached the platform.
    ASSERT_TRUE(fake.world.Describe("Kite", described));
    EXPECT_NE(std::string(described.c_str()).find("presence connect \"+connect_lobby " + std::to_string(id) + "\""),
              std::string::npos)
        << described.c_str();
    EXPECT_TRUE(zad::cLobby->userIsOwner());
    EXPECT_EQ(zad::cLobby->GetPrivacy(), 0);
    EXPECT_STREQ(zad::cLobby->getTeamAt(0), "Auto");
    EXPECT_STREQ(zad::cLobby->getUserName(0).c_str(), "Player");
    zad::cLobby->setReadyState(true);
    EXPECT_TRUE(zad::cLobby->getReadyState());

    zad::cLobby->leave();
    EXPECT_EQ(zad::cLobby->GetState(), 0);
    // Leaving resets the privacy from 0 back to 3, so nothing of the old lobby's setting remains.
    EXPECT_EQ(zad::cLobby->GetPrivacy(), 3);
    app.log.clear();
    zad::cLobby->leave();
    EXPECT_EQ(app.log, ""); // without a lobby id nothing at all
}

TEST_F(PlatformLayer, JoinFailures)
{
    Start();
    zad::cLobby->JoinNew(0);
    EXPECT_TRUE(app.Contains("cannot join (invalid lobby id 0)"));
    // Fails without a Pump: id 0 is rejected before the platform is asked.
    EXPECT_EQ(zad::cLobby->GetState(), zadSocialLobby::STATE_JOINFAILED);
    // Takes the lobby out of its failed state, so that the next JoinNew starts fresh and the
    // failure seen later is its own.
    zad::cLobby->cleanUp();

    // A full lobby.
    pat->SignIn(0, 0);
    // The second argument is the member limit. With 1, Pat fills the lobby by creating it.
    pat->CreateLobby(2, 1, true, 2);
    pat->ProcessData();
    fake.ThrowOn(pat, "");
    ASSERT_GT(fake.world.LobbyCount(), 0);
    // Pat's client is used directly, so the new lobby's id is learnt from the list.
    pat->RequestLobbyList(true);
    pat->ProcessData();
    const uint64 full = pat->GetLobbyByIndex(0);
    ASSERT_NE(full, 0u);
    zad::cLobby->JoinNew(full);
    Pump();
    EXPECT_EQ(zad::cLobby->GetState(), zadSocialLobby::STATE_JOINFAILED);
    EXPECT_TRUE(app.Contains("Lobby join failed: Lobby is full (2)"));
    EXPECT_TRUE(zad::cLobby->HasFailed());
}

TEST_F(PlatformLayer, InvitationsWaitForThePlayerJoinRequestsDoNot)
{
    Start();
    pat->SignIn(0, 0);
    // The listener takes join requests only while enabled.
    zad::cLobbyJoinListener->SetEnabled(true);
    ASSERT_TRUE(fake.world.Invite("Pat", "Kite", "+connect_lobby 12345", false));
    Pump();
    EXPECT_TRUE(app.Contains("Invitation from Pat to lobby 12345"));
    // An invitation is only noted. The listener becomes pending once the player accepts, whereas
    // an invite sent with true as its last argument, further down, makes it pending straight away.
    EXPECT_FALSE(zad::cLobbyJoinListener->IsPending());
    // A second invitation is not dropped: the hand-over is never left busy.
    ASSERT_TRUE(fake.world.Invite("Pat", "Kite", "+connect_lobby\x01 777", false));
    Pump();
    // The control character is printed as '?' in the log, but the number after it is still read as
    // the lobby id 777.
    EXPECT_TRUE(app.Contains("with string '+connect_lobby? 777'"));
    EXPECT_FALSE(app.Contains("re-entrant"));
    // The game asks its player once per invitation, naming the inviter.
    zadStr from;
    // The newer invitation has replaced the one to 12345. Taking it is how the game learns whom to
    // ask about, and the next take gives 0 so that the question is put once.
    EXPECT_EQ(scope->lobby.TakeInvitation(from), 777u);
    EXPECT_STREQ(from.c_str(), "Pat");
    EXPECT_EQ(scope->lobby.TakeInvitation(from), 0u);
    // Accepting works after the invitation was taken: taking ends the asking, not the invitation.
    // The lobby id then moves to the join listener.
    EXPECT_TRUE(scope->lobby.AcceptInvitation());
    EXPECT_TRUE(zad::cLobbyJoinListener->IsPending());
    EXPECT_EQ(zad::cLobbyJoinListener->GetLobbyID(), 777u);
    // Ends the pending join, so that the later checks of IsPending speak about their own
    // invitation.
    zad::cLobbyJoinListener->Reset();
    // A declined invitation cannot be accepted afterwards.
    ASSERT_TRUE(fake.world.Invite("Pat", "Kite", "+connect_lobby 888", false));
    Pump();
    EXPECT_EQ(scope->lobby.TakeInvitation(from), 888u);
    scope->lobby.DeclineInvitation();
    EXPECT_FALSE(scope->lobby.AcceptInvitation());
    EXPECT_FALSE(zad::cLobbyJoinListener->IsPending());

    ASSERT_TRUE(fake.world.Invite("Pat", "Kite", "+connect_lobby 12345", true));
    Pump();
    EXPECT_TRUE(zad::cLobbyJoinListener->IsPending());
    EXPECT_EQ(zad::cLobbyJoinListener->GetLobbyID(), 12345u);
    zad::cLobbyJoinListener->Reset();

    // An id past 64 bits counts as none; a disabled listener takes nothing.
    ASSERT_TRUE(fake.world.Invite("Pat", "Kite", "+connect_lobby 99999999999999999999999", true));
    zad::cLobbyJoinListener->SetEnabled(false);
    ASSERT_TRUE(fake.world.Invite("Pat", "Kite", "+connect_lobby 5", true));
    Pump();
    EXPECT_FALSE(zad::cLobbyJoinListener->IsPending());
}

// ---- lobby browser ----------------------------------------------------------------------------

TEST_F(PlatformLayer, BrowserListsFiltersAndCounts)
{
    Start();
    // Pat hosts a mode-3 lobby with 3 members; another one is mode 1.
    zadPlatformClient* a = fake.AddUser("Ann");
    zadPlatformClient* b = fake.AddUser("Bo");
    for (zadPlatformClient* c : {pat, a, b}) {
        c->SignIn(0, 0);
        c->ProcessData();
    }
    // Pat's lobby is created first, and the ids read below depend on the list giving it at index 0
    // and Ann's at index 1.
    pat->CreateLobby(2, 16, true, 2);
    a->CreateLobby(2, 16, true, 2);
    pat->ProcessData();
    a->ProcessData();
    pat->RequestLobbyList(true);
    pat->ProcessData();
    const uint64 three = pat->GetLobbyByIndex(0);
    const uint64 one = pat->GetLobbyByIndex(1);
    ASSERT_NE(three, 0u);
    ASSERT_NE(one, 0u);
    pat->SetLobbyData(three, "name", "Pat's lobby");
    pat->SetLobbyData(three, "zGamemode", "3");
    // More players than the lobby has places, to see the browser limit the figure to 16.
    pat->SetLobbyData(three, "zPlayers", "99");
    pat->SetLobbyData(three, "zMap", "alpha");
    a->SetLobbyData(one, "zGamemode", "1");
    b->JoinLobby(three);
    // Makes Ann the third member after Pat and Bo, although she created the other lobby.
    a->JoinLobby(three);

    zad::cLobbyMgr->refresh(false, 3);
    // Status 2 means a request is outstanding and 1 that the list is in. During 2 a further
    // refresh is dropped, hence the single RequestLobbyList call.
    EXPECT_EQ(zad::cLobbyMgr->GetStatus(), 2);
    zad::cLobbyMgr->refresh(false, 0); // outstanding: nothing changes
    EXPECT_EQ(fake.Calls(kite, "RequestLobbyList"), 1);
    // Two updates, because the entries' details come with the data answers, which follow the list
    // of ids.
    zad::cSocial->Update();
    zad::cSocial->Update();
    ASSERT_EQ(zad::cLobbyMgr->GetNumLobbies(), 1);
    EXPECT_EQ(zad::cLobbyMgr->GetStatus(), 1);
    const zadSocialLobbyEntry& entry = zad::cLobbyMgr->GetLobby(0);
    EXPECT_EQ(entry.id, three);
    EXPECT_STREQ(entry.name.c_str(), "Pat's lobby");
    EXPECT_STREQ(entry.map.c_str(), "alpha");
    EXPECT_EQ(entry.players, 16); // clamped
    // Counts the actual members, 3, and not the 99 written under "zPlayers". An index past the
    // list gives an empty text instead of reading outside it.
    EXPECT_STREQ(zad::cLobbyMgr->getPlayerCount(0).c_str(), "3 / 16");
    EXPECT_STREQ(zad::cLobbyMgr->getPlayerCount(5).c_str(), "");

    // Mode 0 sets no filter, so the mode-1 lobby is listed too.
    zad::cLobbyMgr->refresh(false, 0);
    zad::cSocial->Update();
    zad::cSocial->Update();
    EXPECT_EQ(zad::cLobbyMgr->GetNumLobbies(), 2);
    EXPECT_STREQ(zad::cLobbyMgr->GetLobbyName(1), ""); // a data answer without "name" empties it

    // Before the data answer arrives: "Lobby <id>" and zero counts.
    scope->browser.OnLobbyList(1, false);
    EXPECT_EQ(std::string(zad::cLobbyMgr->GetLobbyName(0)), "Lobby " + std::to_string(zad::cLobbyMgr->GetLobbyID(0)));
    EXPECT_EQ(zad::cLobbyMgr->GetLobby(0).players, 0);
    // The failure flag outweighs the count of 4: the list is emptied and the status returns to 1,
    // so that a new refresh is possible.
    scope->browser.OnLobbyList(4, true);
    EXPECT_EQ(zad::cLobbyMgr->GetNumLobbies(), 0);
    EXPECT_EQ(zad::cLobbyMgr->GetStatus(), 1);
}

TEST_F(PlatformLayer, ADataAnswerCarriesTheLobbysDataUntilTheLobbyChangesUnderTheReader)
{
    Start();
    zadPlatformClient* a = fake.AddUser("Ann");
    zadPlatformClient* b = fake.AddUser("Bo");
    for (zadPlatformClient* c : {pat, a, b}) {
        c->SignIn(0, 0);
        c->ProcessData();
    }
    a->CreateLobby(2, 16, true, 2);
    a->ProcessData();
    pat->RequestLobbyList(true);
    pat->ProcessData();
    const uint64 lobby = pat->GetLobbyByIndex(0);
    ASSERT_NE(lobby, 0u);
    // An index past the end of the list gives 0, which is no lobby's id.
    EXPECT_EQ(pat->GetLobbyByIndex(1), 0u);
    a->SetLobbyData(lobby, "name", "Ann's lobby");
    a->SetLobbyData(lobby, "zMap", "alpha");

    // Returns the value, with a "-" in front when the key is missing. The buffer starts as
    // "unchanged", so a bare "-" also proves that a failed read empties the caller's buffer.
    const auto read = [&](const char* key) {
        char text[256] = "unchanged";
        const bool has = pat->GetLobbyDataCopy(lobby, key, text, sizeof(text));
        return std::string(has ? "" : "-") + text;
    };
    pat->RequestLobbyData(lobby);
    pat->ProcessData();
    EXPECT_EQ(read("zMap"), "alpha");
    EXPECT_EQ(read("nothing"), "-");
    // The owner changes it: a reader outside the lobby keeps what it was answered until it asks.
    a->SetLobbyData(lobby, "zMap", "beta");
    EXPECT_EQ(read("zMap"), "alpha");
    pat->RequestLobbyData(lobby);
    pat->ProcessData();
    EXPECT_EQ(read("zMap"), "beta");
    // A member reads the lobby as it is.
    pat->JoinLobby(lobby);
    pat->ProcessData();
    a->SetLobbyData(lobby, "zMap", "gamma");
    // Read before and after Pat's update: a member sees the change without asking, and handling
    // the waiting push must not bring an older value back.
    EXPECT_EQ(read("zMap"), "gamma");
    pat->ProcessData();
    EXPECT_EQ(read("zMap"), "gamma");
    EXPECT_EQ(read("name"), "Ann's lobby");

    // Data too large for one datagram is read key by key.
    b->CreateLobby(2, 16, true, 2);
    b->ProcessData();
    b->RequestLobbyList(true);
    b->ProcessData();
    uint64 large = 0;
    // Two lobbies exist and their order is not relied on: the one that is not Ann's is Bo's.
    for (uint32 i = 0; i < 2; ++i) {
        large = b->GetLobbyByIndex(i) != lobby ? b->GetLobbyByIndex(i) : large;
    }
    ASSERT_NE(large, 0u);
    for (int i = 0; i < zadPlatformWorld::kMaxLobbyKeys; ++i) {
        // 255 characters are the most a value may have, and with the terminator they just fill the
        // 256-byte buffer used for reading. The letter depends on the key's number, so a value
        // returned for the wrong key would usually differ.
        b->SetLobbyData(large, ("key" + std::to_string(i)).c_str(), std::string(255, char('a' + i % 26)).c_str());
    }
    pat->RequestLobbyData(large);
    pat->ProcessData();
    char text[256];
    ASSERT_TRUE(pat->GetLobbyDataCopy(large, "key31", text, sizeof(text)));
    // 31 % 26 is 5, so the value is 255 times 'f'.
    EXPECT_EQ(std::string(text), std::string(255, char('a' + 31 % 26)));
}

TEST_F(PlatformLayer, MalformedListAndDataPushesAreRefused)
{
    Start();
    pat->SignIn(0, 0);
    pat->ProcessData();
    // Builds a push as it travels, with the magic byte, the kind and the type ahead of the fields,
    // and gives it directly to Pat's client. HandlePush tells whether the fields were accepted.
    const auto push = [&](uint8 type, const std::function<void(zadPacketBuffer&)>& fields) {
        zadPacketBuffer in(zadPlatformWire::kWireMax);
        in.WriteByte(zadPlatformWire::kWireMagic);
        in.WriteByte(zadPlatformWire::kWirePush);
        in.WriteByte(type);
        fields(in);
        return pat->HandlePush(in);
    };
    struct Case {
        const char* name;
        uint8 type;
        std::function<void(zadPacketBuffer&)> fields;
        bool accepted;
    };
    // A list is a 32-bit count, a failure byte and then one 64-bit id for each lobby, or no ids at
    // all. Lobby data is two 64-bit ids, optionally followed by a byte: 0 when the data is not
    // carried, 1 when a number of key and value pairs follows.
    const Case cases[] = {
        {"list without ids", zadPlatformSDK::kLobbyList,
         [](zadPacketBuffer& p) {
             p.WriteUInt32(3);
             p.WriteByte(0);
         },
         true},
        {"list with its ids", zadPlatformSDK::kLobbyList,
         [](zadPacketBuffer& p) {
             p.WriteUInt32(1);
             p.WriteByte(0);
             p.WriteUInt64(7);
         },
         true},
        {"list with a partial id", zadPlatformSDK::kLobbyList,
         [](zadPacketBuffer& p) {
             p.WriteUInt32(1);
             p.WriteByte(0);
             // Four bytes where an id needs eight: ids may be left out entirely but not cut off.
             p.WriteUInt32(7);
         },
         false},
        {"list over 256 lobbies", zadPlatformSDK::kLobbyList,
         [](zadPacketBuffer& p) {
             p.WriteUInt32(257);
             p.WriteByte(0);
             for (int i = 0; i < 257; ++i) {
                 p.WriteUInt64(uint64(i + 1));
             }
         },
         false},
        {"update", zadPlatformSDK::kLobbyData,
         [](zadPacketBuffer& p) {
             p.WriteUInt64(7);
             p.WriteUInt64(0);
         },
         true},
        {"data too large to carry", zadPlatformSDK::kLobbyData,
         [](zadPacketBuffer& p) {
             p.WriteUInt64(7);
             p.WriteUInt64(0);
             p.WriteByte(0);
         },
         true},
        {"33 pairs", zadPlatformSDK::kLobbyData,
         [](zadPacketBuffer& p) {
             p.WriteUInt64(7);
             p.WriteUInt64(0);
             p.WriteByte(1);
             p.WriteVarInt(33);
         },
         false},
        {"a pair cut short", zadPlatformSDK::kLobbyData,
         [](zadPacketBuffer& p) {
             p.WriteUInt64(7);
             p.WriteUInt64(0);
             p.WriteByte(1);
             p.WriteVarInt(1);
             // A key is written without its value, although one full pair was announced.
             p.WriteString(zadStr("k"));
         },
         false},
        {"a value over 255 bytes", zadPlatformSDK::kLobbyData,
         [](zadPacketBuffer& p) {
             p.WriteUInt64(7);
             p.WriteUInt64(0);
             p.WriteByte(1);
             p.WriteVarInt(1);
             p.WriteString(zadStr("k"));
             // One byte past the longest value allowed.
             p.WriteString(zadStr(std::string(256, 'v').c_str()));
         },
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(push(c.type, c.fields), c.accepted) << c.name;
    }
    // The accepted list answers from its ids; a refused snapshot leaves nothing behind.
    ASSERT_TRUE(push(zadPlatformSDK::kLobbyList, [](zadPacketBuffer& p) {
        p.WriteUInt32(1);
        p.WriteByte(0);
        p.WriteUInt64(7);
    }));
    // The world holds no lobby 7, so the answer can only come from the ids carried by the push.
    EXPECT_EQ(pat->GetLobbyByIndex(0), 7u);
}

// ---- peer-to-peer transport -------------------------------------------------------------------

TEST_F(PlatformLayer, PeerToPeerPacketsUpTo1200Bytes)
{
    Start();
    zadNetworkUDPPlatform transport;
    zadNetworkSocket* socket = transport.OpenSocket(5029);
    zadNetworkPacket* packet = transport.NewPacket();
    // A length no packet can have. When nothing was received the packet must keep it, which shows
    // that the caller's packet is not touched.
    packet->SetLength(-7);
    EXPECT_EQ(socket->ReceivePacket(packet), 0);
    EXPECT_EQ(packet->GetLength(), -7);

    const uint64 kiteId = fake.world.FindUser("Kite");
    // Pushed from the world's side with invented senders, so the oversized packet reaches the
    // receiver without passing through a sending client.
    fake.world.Push(kiteId, PlatformRelayPush(77, 1201, 0xAB));
    fake.world.Push(kiteId, PlatformRelayPush(78, 1200, 0xCD));
    EXPECT_EQ(socket->ReceivePacket(packet), 0); // the oversized one, consumed
    // The call before returned 0 although this packet was waiting: an oversized packet is taken
    // off the queue and reported like an empty one. A caller that reads until 0 picks up the rest
    // on its next pass.
    EXPECT_EQ(socket->ReceivePacket(packet), 1200);
    EXPECT_EQ(packet->GetAddress(), 78u);
    // The last of the 1200 bytes, to show that the packet was copied to its end.
    EXPECT_EQ(packet->GetData()[1199], 0xCD);
    EXPECT_EQ(socket->ReceivePacket(packet), 0);

    // A send the platform takes reports 1; a peer outside every shared lobby gets nothing.
    HostLobby();
    const uint64 patId = fake.world.FindUser("Pat");
    pat->JoinLobby(zad::cLobby->GetLobbyID());
    pat->ProcessData();
    EXPECT_EQ(socket->SendRawPacket("hello", 5, patId), 1);
    uint32 size = 0;
    EXPECT_TRUE(pat->IsP2PPacketAvailable(size, 0));
    EXPECT_EQ(size, 5u);
    uint64 resolved = 0;
    // Addresses on this transport are user ids, as the 78 above shows, so a host name cannot be
    // resolved to one.
    EXPECT_FALSE(transport.ResolveAddress(resolved, "localhost", 5029));
    transport.FreePacket(packet);
    // FreePacket also clears the caller's pointer.
    EXPECT_EQ(packet, nullptr);
}

// Stands in for the lobby global with a fixed state and an owner the test sets. The network object
// that joins the current lobby takes its server's address from that owner.
class OwnerLobby final : public zadSocialLobby {
public:
    int32 GetState() override { return STATE_INLOBBY; }
    uint64 getOwner() override { return owner; }
    uint64 owner = 0;
};

TEST_F(PlatformLayer, TwoNetworkObjectsPlayOverTheRelay)
{
    Start();
    pat->SignIn(0, 0);
    // The lobby is made on Kite's client and not through the layer, so zad::cLobby knows nothing
    // of it. The relay needs both users in one lobby, and OwnerLobby supplies the rest.
    kite->CreateLobby(2, 16, true, 2);
    kite->ProcessData();
    kite->RequestLobbyList(true);
    kite->ProcessData();
    const uint64 lobbyId = kite->GetLobbyByIndex(0);
    pat->JoinLobby(lobbyId);
    pat->ProcessData();
    kite->ProcessData();

    OwnerLobby lobby;
    lobby.owner = fake.world.FindUser("Kite");
    zadSocialLobby* previousLobby = zad::cLobby;
    zad::cLobby = &lobby;
    {
        // Each transport is tied to one user's client. This lets two network objects in one
        // process talk to each other as two different users.
        zadNetworkUDPPlatform hostTransport(kite);
        zadNetworkUDPPlatform joinTransport(pat);
        NetworkPeer server(hostTransport);
        NetworkPeer client(joinTransport);
        for (NetworkPeer* peer : {&server, &client}) {
            zadNetworkLocal::Services services = peer->net.GetServices();
            // The other services stay as they were. Without its own lobby transport a peer would
            // not send and receive as its own user.
            services.pLobbyTransport = peer == &server ? &hostTransport : &joinTransport;
            peer->net.SetServices(services);
        }
        server.net.StartServer(1);
        ASSERT_EQ(server.net.GetState(), 4);
        // Returns with the client still connecting, in state 2. State 5 is reached in the loop
        // below, as frames carry the handshake back and forth.
        ASSERT_TRUE(client.net.JoinCurrentLobby());
        EXPECT_EQ(client.net.GetState(), 2);
        // Connected, and the client's player in the server's game once it echoed its challenge.
        for (int i = 0; i < 300 && !(client.net.GetState() == 5 && server.game.Saw("AddPlayer 0")); ++i) {
            NetworkFrames({&server, &client}, 1);
        }
        ASSERT_EQ(client.net.GetState(), 5);
        ASSERT_TRUE(server.game.Saw("AddPlayer 0"));
        EXPECT_TRUE(app.Contains("Got new connect, node 1"));
        server.Send({1});
        server.Send({2});
        client.Send({3});
        for (int i = 0; i < 300 && (client.messages.runs.size() < 2 || server.messages.runs.size() < 1); ++i) {
            NetworkFrames({&server, &client}, 1);
        }
        // Each entry is the sender's node and the byte sent. The server is node 0 and the client
        // node 1, so the client sees the server's two messages in the order they were sent.
        EXPECT_EQ(client.messages.runs, (std::vector<std::string>{"0:1", "0:2"}));
        EXPECT_EQ(server.messages.runs, (std::vector<std::string>{"1:3"}));
        // Both ends are shut down while the transports and the replaced lobby still exist. The
        // block then ends the peers and their transports before the lobby global is put back.
        server.net.Shutdown(true);
        client.net.Shutdown(true);
    }
    zad::cLobby = previousLobby;
}

} // namespace
