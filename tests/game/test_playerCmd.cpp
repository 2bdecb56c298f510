// ctest-process: shared
// The player's input command: action reading, mouse smoothing, the controller's correction and
// response curve, the network form, the server's command queue and the input variables.
#include "support/cvarHelpers.h"

#include "core/actions.h"
#include "core/cvar.h"
#include "game/hudWidgets/hudWidget.h"
#include "game/player/playerCmd.h"
#include "network/packetBuffer.h"
#include "platform/inputEvent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The game's 15 actions, registered once for this program (the play loop registers them in the
// game).
void RegisterActions()
{
    // A function-local static runs its initializer on the first call only, so the fixture can call
    // this before every test and the 15 names are still registered a single time per process.
    static const bool registered = [] {
        for (int32 i = 0; i < NUMINPUTACTIONS; ++i) {
            Action_Register(uint8(i), kPlayerCmdActionNames[i]);
        }
        return true;
    }();
    (void)registered;
}

// Writes straight into the global state table that ReadActions reads, bypassing key events. A
// state of 1 is a held action, 0 a released one and -1 a press that lasts for one read. The device
// index has to match the argument later given to ReadActions.
void SetState(int32 action, int32 device, int32 state)
{
    Key_GetBindings().states[device][uint32(action)] = state;
}

using zadTest::ScopedCvar;

// The action states are global and outlive a test, so they are cleared on both sides of each one.
// Without that, a key left held by one test would show up in the mask of the next one that reads
// the same device.
class PlayerCmdTest : public testing::Test {
protected:
    void SetUp() override
    {
        RegisterActions();
        Action_ClearStates();
    }
    void TearDown() override { Action_ClearStates(); }
};

// Runs one command through four tics to show that the mask is rebuilt each tic while the hold
// counters carry over between tics.
TEST_F(PlayerCmdTest, HeldActionsCountTicsAndOneShotPressesHoldForOneTic)
{
    zadPlayerCmd cmd;
    // Three tics of "forward" held, "fireprimary" pressed once (negative state) on the first.
    SetState(2, 1, 1);
    SetState(0, 1, -1);
    // Each entry pairs the action mask with the hold counts of actions 0 and 2, the two that are
    // driven here.
    std::vector<std::pair<uint16, std::vector<uint16>>> seen;
    for (int tic = 0; tic < 4; ++tic) {
        if (tic == 3) {
            SetState(2, 1, 0);
        }
        cmd.ReadActions(1);
        seen.push_back({cmd.m_wActions, {cmd.m_wHoldTics[0], cmd.m_wHoldTics[2]}});
        // Clears the mask but must leave the hold counters alone: action 2 could not count 1, 2, 3
        // otherwise.
        cmd.ClearTicInput();
    }
    // Bit n of the mask stands for action n, so 0x5 is actions 0 and 2 together. On the second tic
    // the one-shot press is gone, leaving 0x4 and a count of 0 for action 0. The release before
    // the fourth read empties both the mask and the count of action 2.
    const std::vector<std::pair<uint16, std::vector<uint16>>> expected = {
        {0x5, {1, 1}}, {0x4, {0, 2}}, {0x4, {0, 3}}, {0x0, {0, 0}}};
    EXPECT_EQ(seen, expected);
    // The one-shot state was reset in the action set; other devices were not touched.
    EXPECT_EQ(Key_GetBindings().states[1][0], 0);
    cmd.ReadActions(0);
    EXPECT_EQ(cmd.m_wActions, 0);
}

// Two reads within one tic: the second sees the action released and zeroes its hold count, but
// bits are only added to the mask. A press shorter than a tic therefore still reaches the command.
TEST_F(PlayerCmdTest, AReleasedActionKeepsItsMaskBitUntilTheTicIsCleared)
{
    zadPlayerCmd cmd;
    SetState(5, 0, 1);
    cmd.ReadActions(0);
    SetState(5, 0, 0);
    cmd.ReadActions(0);
    EXPECT_EQ(cmd.m_wActions, PCMD_STRAFERIGHT);
    EXPECT_EQ(cmd.m_wHoldTics[5], 0);
}

// The sum of the newest samples is divided by the smoothing value even while the history is still
// filling with zeros. With 3, the scaled samples 2, 1, 1, 1 give 2/3, 3/3, 4/3 and 3/3, so the
// large first sample drops out on the fourth tic.
TEST_F(PlayerCmdTest, MouseSmoothingAveragesTheNewestSamples)
{
    ScopedCvar sx(cl_msensitivityx, "4");
    ScopedCvar sy(cl_msensitivityy, "2");
    struct Case {
        const char* smooth;
        std::vector<float> expectedX; // per tic, motion 512 per tic after a first tic of 1024
    };
    // Scaled motion: 4 x 512 / 2048 = 1, the first tic 2.
    const std::vector<Case> cases = {
        {"1", {2.0f, 1.0f, 1.0f, 1.0f, 1.0f}},
        {"2", {1.0f, 1.5f, 1.0f, 1.0f, 1.0f}},
        {"3", {2.0f / 3.0f, 1.0f, 4.0f / 3.0f, 1.0f, 1.0f}},
        {"4", {0.5f, 0.75f, 1.0f, 1.25f, 1.0f}},
    };
    // Each smoothing value gets a new command, because samples left in the history would change
    // the first averages.
    for (const Case& c : cases) {
        ScopedCvar smooth(cl_mousesmooth, c.smooth);
        zadPlayerCmd cmd;
        std::vector<float> x;
        for (int tic = 0; tic < 5; ++tic) {
            cmd.m_nMouseX = tic == 0 ? 1024 : 512;
            cmd.m_nMouseY = -1024;
            cmd.ApplyMouseLook();
            x.push_back(cmd.m_fLookX);
            // The sample history and its counter have to survive this call, since the averages
            // span several tics.
            cmd.ClearTicInput();
        }
        for (size_t i = 0; i < x.size(); ++i) {
            EXPECT_FLOAT_EQ(x[i], c.expectedX[i]) << "smooth " << c.smooth << " tic " << i;
        }
        // With 1 the counter stands still; otherwise it counts the tics.
        EXPECT_EQ(cmd.m_dwSmoothCount, std::string(c.smooth) == "1" ? 0u : 5u);
    }
}

TEST_F(PlayerCmdTest, MouseLookInvertsYAndSmoothingOutsideOneToFourIsRepaired)
{
    ScopedCvar sy(cl_msensitivityy, "2");
    ScopedCvar invert(cl_mlookinvert, "1");
    // Each pair holds the value that is set and the value expected after the repair: the nearer
    // end of the range 1 to 4.
    const std::vector<std::pair<const char*, const char*>> repairs = {{"0", "1"}, {"9", "4"}, {"-3", "1"}};
    for (const auto& [set, repaired] : repairs) {
        ScopedCvar smooth(cl_mousesmooth, "4");
        // With its range on the variable reads clamped; the range off, the sampler repairs the
        // value and writes it back.
        cl_mousesmooth.Set(set);
        zadPlayerCmd cmd;
        cmd.m_nMouseY = 1024;
        cmd.ApplyMouseLook();
        const float clamped = cmd.m_fLookY;
        // The range flag belongs to the global variable, so it is switched back on before the
        // checks and before the next pair is tried.
        cl_mousesmooth.hasRange = false;
        cl_mousesmooth.Set(set);
        // A second new command starts with an empty history, which makes its result comparable
        // with the clamped one.
        zadPlayerCmd repairedCmd;
        repairedCmd.m_nMouseY = 1024;
        repairedCmd.ApplyMouseLook();
        cl_mousesmooth.hasRange = true;
        EXPECT_STREQ(cl_mousesmooth.GetString(), repaired) << set;
        EXPECT_EQ(repairedCmd.m_fLookY, clamped) << set;
        // The scaled motion is 2 x 1024 / 2048 = 1, negated by the inversion. Smoothing 1 keeps it
        // whole, while smoothing 4 averages it with three empty samples to a quarter.
        EXPECT_FLOAT_EQ(clamped, std::string(repaired) == "1" ? -1.0f : -0.25f) << set;
    }
}

TEST_F(PlayerCmdTest, ControllerCorrectionCurveAndSwap)
{
    ScopedCvar sx(cl_joylooksensitivity_x, "1");
    ScopedCvar sy(cl_joylooksensitivity_y, "0.5");
    // The look value of a full deflection, about 0.0469. The response curve yields a fraction from
    // 0 to 1 that is multiplied by this.
    const float unit = 32767.0f * 0.75f / 524288.0f;
    // Along one axis: no correction; sensitivity 1 is linear.
    {
        zadPlayerCmd cmd;
        cmd.m_nJoyLookX = 16384;
        cmd.ApplyJoystick();
        EXPECT_EQ(cmd.m_nJoyLookX, 16384);
        EXPECT_NEAR(cmd.m_fLookX, 16384.0f / 32767.0f * unit, 1e-7f);
        EXPECT_EQ(cmd.m_fLookY, 0.0f);
    }
    // A diagonal push of any strength is moved about 0.2887 away from zero on both axes.
    for (int32 v : {8000, 20000, -20000}) {
        zadPlayerCmd cmd;
        cmd.m_nJoyLookX = v;
        cmd.m_nJoyLookY = v;
        cmd.ApplyJoystick();
        // Both axes hold an equal share of a diagonal, 0.7071 of its length, so the first
        // difference is 0 and c is sin(0.2929). A share of 1 would give 0.2929 - 0.2929 = 0, which
        // agrees with the uncorrected single-axis case above.
        const float c = -std::sin(std::fabs(0.70710677f - 0.70710677f) - 0.29289323f);
        // The correction takes the sign of the push, and the cast truncates toward zero. For 8000
        // this is 0.2441 + 0.2887 = 0.5329, or 17460; 20000 becomes 29460 and -20000 its mirror
        // image.
        const int32 expected = int32((float(v) / 32767.0f + (v > 0 ? c : -c)) * 32767.0f);
        EXPECT_EQ(cmd.m_nJoyLookX, expected) << v;
        EXPECT_EQ(cmd.m_nJoyLookY, expected) << v;
        EXPECT_NEAR(c, 0.2887f, 1e-3f);
        // The y curve at sensitivity 0.5 has the exponent 8.5, and a pushed-down stick turns the
        // other way while cl_joyinvertlook is on.
        const float m = std::pow(std::fabs(float(expected) / 32767.0f), 8.5f);
        // The curve works on the magnitude and the sign is put back afterwards, because a negative
        // base with a fractional exponent has no real result.
        EXPECT_NEAR(cmd.m_fLookY, (v > 0 ? 1.0f : -1.0f) * std::fmin(m, 1.0f) * unit, 1e-7f);
    }
    {
        ScopedCvar invert(cl_joyinvertlook, "1");
        zadPlayerCmd cmd;
        cmd.m_nJoyLookY = 32767;
        cmd.ApplyJoystick();
        // A full push along one axis needs no correction, and 1 to any power is 1, so only the
        // inverted sign remains.
        EXPECT_NEAR(cmd.m_fLookY, -unit, 1e-7f);
    }
    // Move axes: 0 leaves the field, 16384 at sensitivity 5 clamps to 1.
    {
        ScopedCvar move(cl_joymovesensitivity, "5");
        zadPlayerCmd cmd;
        cmd.m_fMoveForward = 0.25f;
        cmd.m_nJoyMoveSide = -16384;
        cmd.ApplyJoystick();
        EXPECT_EQ(cmd.m_fMoveForward, 0.25f);
        // The raw product is about -0.5 x 5 = -2.5, which the clamp brings back to -1.
        EXPECT_EQ(cmd.m_fMoveSide, -1.0f);
    }
    // The four axes of an event, normal and swapped.
    const zadInputEvent event{IE_JOYAXIS, 1, 2, 3, 4, 0};
    zadPlayerCmd cmd;
    cmd.SetJoystickAxes(event);
    // Four different event values make the routing readable: the first value goes to look Y and
    // the second to look X, not the other way round.
    EXPECT_EQ(std::vector<int32>({cmd.m_nJoyLookX, cmd.m_nJoyLookY, cmd.m_nJoyMoveForward, cmd.m_nJoyMoveSide}),
              std::vector<int32>({2, 1, 3, 4}));
    ScopedCvar swap(cl_swapjoysticks, "1");
    cmd.SetJoystickAxes(event);
    // Swapping trades the look pair for the move pair. The two vertical values, 1 and 3, also
    // change sign as they trade places, while the horizontal ones keep theirs.
    EXPECT_EQ(std::vector<int32>({cmd.m_nJoyLookX, cmd.m_nJoyLookY, cmd.m_nJoyMoveForward, cmd.m_nJoyMoveSide}),
              std::vector<int32>({4, -3, -1, 2}));
}

TEST_F(PlayerCmdTest, NetworkFormRoundTripsAndRefusesWhatAPeerMustNotSend)
{
    zadPacketBuffer buffer;
    zadPlayerCmd zero;
    zero.WriteNet(buffer);
    // One byte for a varint of 0 plus four floats of 4 bytes each.
    EXPECT_EQ(buffer.Length(), 17);
    EXPECT_FALSE(buffer.Error());

    buffer.Clear();
    zadPlayerCmd cmd;
    cmd.m_wActions = 0x4205;
    cmd.m_fLookX = 0.125f;
    // Deliberately beyond 1: look values pass through unclamped, unlike the move values.
    cmd.m_fLookY = -2.5f;
    cmd.m_fMoveForward = 1.0f;
    cmd.m_fMoveSide = -0.5f;
    cmd.m_wHoldTics[2] = 9;
    cmd.WriteNet(buffer);
    EXPECT_EQ(buffer.Length(), 19); // a 3-byte varint
    zadPacketBuffer in;
    ASSERT_TRUE(in.SetData(buffer.Data(), buffer.Length()));
    zadPlayerCmd read;
    read.m_wHoldTics[2] = 4; // not sent: kept
    read.ReadNet(in);
    EXPECT_FALSE(in.Error());
    EXPECT_EQ(read.m_wActions, 0x4205);
    EXPECT_EQ(read.m_fLookX, 0.125f);
    EXPECT_EQ(read.m_fLookY, -2.5f);
    EXPECT_EQ(read.m_fMoveForward, 1.0f);
    EXPECT_EQ(read.m_fMoveSide, -0.5f);
    EXPECT_EQ(read.m_wHoldTics[2], 4);

    // Not finite values read as 0, moves are clamped to [-1, 1].
    zadPacketBuffer hostile;
    // Wider than the 16-bit mask, so only the low bits, 0x2345, remain after the read.
    hostile.WriteVarInt(0x12345);
    hostile.WriteFloat(std::nanf(""));
    hostile.WriteFloat(INFINITY);
    hostile.WriteFloat(7.0f);
    hostile.WriteFloat(-1e30f);
    zadPacketBuffer hostileIn;
    hostileIn.SetData(hostile.Data(), hostile.Length());
    // Reuses the command filled by the round trip, so the zeros below must be written by the
    // reader and cannot be leftover defaults.
    read.ReadNet(hostileIn);
    EXPECT_EQ(read.m_wActions, 0x2345);
    EXPECT_EQ(read.m_fLookX, 0.0f);
    EXPECT_EQ(read.m_fLookY, 0.0f);
    EXPECT_EQ(read.m_fMoveForward, 1.0f);
    EXPECT_EQ(read.m_fMoveSide, -1.0f);

    // A truncated message yields zeros and the error flag.
    zadPacketBuffer cut;
    // Six bytes cover the 3-byte varint and three of the four bytes of the first float. The mask
    // therefore still decodes, and the failure starts at look X.
    cut.SetData(buffer.Data(), 6);
    read.ReadNet(cut);
    EXPECT_TRUE(cut.Error());
    EXPECT_EQ(read.m_wActions, 0x4205);
    EXPECT_EQ(read.m_fLookX, 0.0f);
    EXPECT_EQ(read.m_fMoveSide, 0.0f);
}

TEST_F(PlayerCmdTest, CopyInputLeavesTheHistoryAndCopyFromTakesTheSyncBlock)
{
    zadPlayerCmd from;
    from.m_wActions = 3;
    from.m_wHoldTics[14] = 8;
    from.m_fMoveSide = 0.5f;
    from.m_dwTic = 77;
    from.m_nJoyMoveSide = -5;
    from.m_fMouseHistory[1][0] = 9.0f;
    from.m_dwSmoothCount = 3;
    from.m_bySyncCount = 4;
    from.m_nGroup = 2;
    zadPlayerCmd to;
    // Copies the tic's input, including hold counts and raw axes. The smoothing state and the sync
    // fields stay as they were in the target.
    to.CopyInput(from);
    EXPECT_EQ(to.m_wActions, 3);
    EXPECT_EQ(to.m_wHoldTics[14], 8);
    EXPECT_EQ(to.m_fMoveSide, 0.5f);
    EXPECT_EQ(to.m_dwTic, 77u);
    EXPECT_EQ(to.m_nJoyMoveSide, -5);
    EXPECT_EQ(to.m_fMouseHistory[1][0], 0.0f);
    EXPECT_EQ(to.m_dwSmoothCount, 0u);
    EXPECT_EQ(to.m_bySyncCount, 0);
    // Adds the sync fields to the copy but still leaves the smoothing counter, so the target's own
    // averaging is not disturbed.
    to.CopyFrom(from);
    EXPECT_EQ(to.m_bySyncCount, 4);
    EXPECT_EQ(to.m_nGroup, 2);
    EXPECT_EQ(to.m_dwSmoothCount, 0u);
    // A new command's orientation is the identity.
    EXPECT_EQ(zadPlayerCmd().m_qOrientation.w, 1.0f);
}

// Pushing into a full queue still stores the new command: the oldest one makes room and the false
// result reports the loss.
TEST_F(PlayerCmdTest, TheQueueIsBoundedAndDropsItsOldestCommands)
{
    zadPlayerCmdQueue queue;
    for (uint32 i = 0; i < zadPlayerCmdQueue::kCapacity + 10; ++i) {
        zadPlayerCmd cmd;
        cmd.m_dwTic = i;
        EXPECT_EQ(queue.Push(cmd), i < zadPlayerCmdQueue::kCapacity) << i;
    }
    EXPECT_EQ(queue.Length(), zadPlayerCmdQueue::kCapacity);
    // Ten pushes beyond the capacity discarded tics 0 to 9.
    EXPECT_EQ(queue.Head().m_dwTic, 10u);
    queue.RemoveHead();
    queue.RemoveHead();
    EXPECT_EQ(queue.Head().m_dwTic, 12u);
    // Indexing counts from the current head, so the last index is the newest command even after
    // removals.
    EXPECT_EQ(queue[queue.Length() - 1].m_dwTic, zadPlayerCmdQueue::kCapacity + 9);
    queue.Clear();
    EXPECT_TRUE(queue.IsEmpty());
}

TEST_F(PlayerCmdTest, TheInputVariablesHaveTheirDefaultsRangesAndHelp)
{
    using zadTest::CvarDeclaration;
    const int32 a = CVF_ARCHIVE;
    // Pins each variable's name, default, flags, range and help text, so a change to a declaration
    // has to be repeated here. Rows whose range flag is false carry 0 and 1 as bounds, even for
    // the string and the hud style.
    const std::vector<CvarDeclaration> rows = {
        {&cl_msensitivityx, "cl_msensitivityx", "5", CVF_FLOAT | a, true, 1, 10, "Mouse-X sensitivity"},
        {&cl_msensitivityy, "cl_msensitivityy", "5", CVF_FLOAT | a, true, 1, 10, "Mouse-Y sensitivity"},
        {&cl_mlookinvert, "cl_mlookinvert", "0", CVF_BOOL | a, false, 0, 1, "Invert mouse-look"},
        {&cl_mousesmooth, "cl_mousesmooth", "4", CVF_INT | a, true, 1, 4, "Set smooth mouse threshold"},
        {&cl_joyinvertlook, "cl_joyinvertlook", "0", CVF_BOOL | a, false, 0, 1, "Invert joystick look"},
        {&cl_joylooksensitivity_x, "cl_joylooksensitivity_x", "0.5", CVF_FLOAT | a, true, 0.1f, 1,
         "Joystick Look sensitivity (x-axis)"},
        {&cl_joylooksensitivity_y, "cl_joylooksensitivity_y", "0.5", CVF_FLOAT | a, true, 0.1f, 1,
         "Joystick Look sensitivity (y-axis)"},
        {&cl_joymovesensitivity, "cl_joymovesensitivity", "1", CVF_FLOAT | a, true, 0.1f, 5,
         "Joystick Move sensitivity"},
        {&cl_swapjoysticks, "cl_swapjoysticks", "0", CVF_BOOL | a, false, 0, 1,
         "Swaps joysticks for movement and turning"},
        {&cl_banking, "cl_banking", "1", CVF_BOOL | a, false, 0, 1, "If enabled, player view will bank when turning"},
        {&cl_autolevel, "cl_autolevel", "1", CVF_BOOL | a, false, 0, 1,
         "If enabled, player view will flip back if upside down"},
        {&cl_idlebobbing, "cl_idlebobbing", "1", CVF_BOOL | a, false, 0, 1,
         "If enabled, player view will bob when idle"},
        {&cl_notifyincoming, "cl_notifyincoming", "1", CVF_BOOL | a, false, 0, 1,
         "If enabled, bike computer will notify when being targeted by a homing missile"},
        {&g_netdamagesound, "g_netdamagesound", "1", CVF_BOOL | a, false, 0, 1,
         "Play an acknowledgement sound when damaging a player in a netgame"},
        {&g_playerSkin, "g_playerSkin", "Skin_Dadidured", CVF_STRING | a, false, 0, 1,
         "Player character definition to use"},
        {&g_hudType, "g_hudType", "0", CVF_INT | a, false, 0, 1, "Specifies a hud style"},
    };
    for (const CvarDeclaration& row : rows) {
        zadTest::ExpectDeclared(row);
    }
}

} // namespace
