// ctest-process: shared
// The cheat codes, the entered flags kept scrambled in cm_password, the status texts and the
// achievement gate's warning and turn-off.
#include "support/gameFakes.h"

#include "core/cvar.h"
#include "game/corvathCheats.h"
#include "game/game.h"
#include "social/socialManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace zadTest;

namespace {

class CorvathCheats : public testing::Test {
protected:
    void SetUp() override
    {
        Cheat_ClearEnteredMask(0x3ffff);
        m_savedPassword = cm_password.GetString();
        GameInstance().m_cheatFlags = 0;
        zad::cSocial->SetCheatsUsed(false);
    }
    void TearDown() override
    {
        cm_password.Set(m_savedPassword.c_str());
        Cheat_ClearEnteredMask(0x3ffff);
        GameInstance().m_cheatFlags = 0;
        zad::cSocial->SetCheatsUsed(false);
    }

    GameFakes m_fakes;
    std::string m_savedPassword;
};

} // namespace

TEST_F(CorvathCheats, CodesInAnyCaseMarkTheirFlagsAndUnknownCodesChangeNothing)
{
    const struct {
        const char* code;
        uint32 mask;
        const char* messageKey;
    } cases[] = {
        {"OAKTRIP", 0x1, "$cheat_entered_1"},      {"oaktrip", 0x1, "$cheat_entered_1"},
        {"RrLlUdUdAb", 0x8, "$cheat_entered_4"},   {"krbl", 0x400, "$cheat_entered_11"},
        {"PLAINIRON", 0x20000, "$cheat_entered_18"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        Cheat_ClearEnteredMask(0x3ffff);
        zadStr message;
        EXPECT_TRUE(Cheat_EnterCode(c.code, &message));
        EXPECT_EQ(Cheat_EnteredMask(), c.mask);
        EXPECT_STREQ(message.c_str(), c.messageKey); // keys show themselves without a language
        EXPECT_EQ(Cheat_FlagsForCode(c.code), c.mask);
        // Entered again: still true and still its message.
        zadStr again;
        EXPECT_TRUE(Cheat_EnterCode(c.code, &again));
        EXPECT_STREQ(again.c_str(), c.messageKey);
    }
    Cheat_ClearEnteredMask(0x3ffff);
    zadStr untouched("before");
    for (const char* bad : {"OAKTRIPS", "", "OAK TRIP", "PLAINIRO"}) {
        EXPECT_FALSE(Cheat_EnterCode(bad, &untouched)) << bad;
        EXPECT_EQ(Cheat_FlagsForCode(bad), 0u) << bad;
    }
    EXPECT_FALSE(Cheat_EnterCode(nullptr));
    EXPECT_EQ(Cheat_EnteredMask(), 0u);
    EXPECT_STREQ(untouched.c_str(), "before");
    // No code unlocks the alternative models (flag 8).
    EXPECT_EQ(Cheat_CodeForFlagBit(8), nullptr);
    EXPECT_STREQ(Cheat_CodeForFlagBit(17), "PLAINIRON");
    EXPECT_EQ(Cheat_CodeForFlagBit(40), nullptr);
    EXPECT_EQ(Cheat_MaxCodeLength(), 11); // SILVERMAPLE
}

TEST_F(CorvathCheats, MarkingReportsOnlyNewFlags)
{
    EXPECT_TRUE(Cheat_MarkEntered(3));
    EXPECT_FALSE(Cheat_MarkEntered(3));
    EXPECT_FALSE(Cheat_MarkEntered(18));
    EXPECT_FALSE(Cheat_MarkEntered(-1));
    EXPECT_FALSE(Cheat_MarkEnteredMask(0x8));
    EXPECT_TRUE(Cheat_MarkEnteredMask(0x8 | 0x20000 | 0x40000)); // bit 18 is not a flag
    EXPECT_EQ(Cheat_EnteredMask(), 0x20008u);
    Cheat_ClearEnteredMask(0x8);
    EXPECT_FALSE(Cheat_IsEntered(3));
    EXPECT_TRUE(Cheat_IsEntered(17));
}

TEST_F(CorvathCheats, PasswordEncodingRoundTripsAndItsDefaultHoldsNoCheat)
{
    // The default text is the scramble mask's, which decodes to nothing.
    char text[16];
    std::snprintf(text, sizeof(text), "%u", kCheatScrambleMask);
    EXPECT_STREQ(cm_password.defaultValue, text);
    Cheat_MarkEnteredMask(0x3ffff);
    cm_password.Set(cm_password.defaultValue);
    EXPECT_EQ(Cheat_EnteredMask(), 0u);

    for (const uint32 mask : {0x1u, 0x3ffffu, 0x20008u, 0x15555u, 0x2aaaau, 0u}) {
        SCOPED_TRACE(mask);
        Cheat_ClearEnteredMask(0x3ffff);
        Cheat_MarkEnteredMask(mask);
        Cheat_EncodeEntered();
        const std::string stored = cm_password.GetString();
        EXPECT_NE(stored, std::to_string(mask)); // not plain text
        Cheat_ClearEnteredMask(0x3ffff);
        cm_password.Set(stored.c_str()); // the change callback decodes
        EXPECT_EQ(Cheat_EnteredMask(), mask);
    }
    // A text that is not a number reads as 0: whatever the mask alone decodes to, no crash.
    cm_password.Set("not a number");
    EXPECT_EQ(Cheat_EnteredMask(), Cheat_UnscrambleValue(0) & 0x3ffff);
    // A negative text wraps around as the encoding wrote it.
    Cheat_ClearEnteredMask(0x3ffff);
    Cheat_MarkEnteredMask(0x3ffff);
    Cheat_EncodeEntered();
    EXPECT_EQ(Cheat_UnscrambleValue(Cheat_ScrambleMask(0x3ffff)), 0x3ffffu);
}

TEST_F(CorvathCheats, StatusTextsNameTheCheatAndItsState)
{
    zadStr out;
    Cheat_StatusText(&out, 0, 1);
    EXPECT_STREQ(out.c_str(), "$cheat_invincibility $LT_ToggleStatusOn\n");
    Cheat_StatusText(&out, 17, 0);
    EXPECT_STREQ(out.c_str(), "$cheat_superrorozuz $LT_ToggleStatusOff\n");
    Cheat_StatusText(&out, 4, 2);
    EXPECT_STREQ(out.c_str(), "$cheat_gouraud");
    out = "kept";
    Cheat_StatusText(&out, 18, 1);
    EXPECT_STREQ(out.c_str(), "kept");
}

TEST_F(CorvathCheats, OneWarningUntilTurnOffWhichKeepsTheCosmeticBits)
{
    const std::string warning = "warning: Cheats have been enabled. All achievements will be disabled.\n";
    const std::string turnedOff = "color: Cheats turned off; achievements have been re-enabled.\n";
    Cheat_WarnEnabled();
    Cheat_WarnEnabled();
    EXPECT_EQ(m_fakes.app.log, warning);
    EXPECT_TRUE(zad::cSocial->CheatsUsed());

    GameInstance().m_cheatFlags = 0xffffffffu;
    Cheat_TurnOff();
    EXPECT_EQ(GameInstance().m_cheatFlags, kCheatKeepMask);
    EXPECT_FALSE(zad::cSocial->CheatsUsed());
    EXPECT_EQ(m_fakes.app.log, warning + turnedOff);
    // Only cosmetic bits on: nothing is cleared, nothing printed; the gate opens again.
    zad::cSocial->SetCheatsUsed(true);
    GameInstance().m_cheatFlags = 0x10 | 0x4000;
    Cheat_TurnOff();
    EXPECT_EQ(GameInstance().m_cheatFlags, 0x4010u);
    EXPECT_EQ(m_fakes.app.log, warning + turnedOff);
    Cheat_WarnEnabled();
    EXPECT_EQ(m_fakes.app.log, warning + turnedOff + warning);
    EXPECT_EQ(kCheatAchievementMask & kCheatKeepMask, 0u);
}
