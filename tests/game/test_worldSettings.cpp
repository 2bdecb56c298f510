// The world renderer's settings: the fourteen console variables as declared, the level-program
// choice under r_showSceneColor, the BSP debug commands reaching the debugger, the statistics.
#include "support/cvarHelpers.h"
#include "support/recordingRHI.h"

#include "core/cmd.h"
#include "core/stats.h"
#include "game/model/worldPass.h"
#include "game/model/worldSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace zadTest;

// Checks the settings behind the world renderer through four independent tests. The first compares
// each console variable with a table row, and the second flips one of those variables and looks at
// which shader programs the level getters return. The third runs console commands against a
// recording subclass put into a global pointer, then compares the ordered call log. The last walks
// the timer enum and checks names and group. State shared with the engine, such as loaded shaders
// and the debugger pointer, is set up and undone inside the test that needs it.
TEST(WorldSettings, ConsoleVariablesAreDeclaredAsTheTableSays)
{
    // Three variables default to on: r_vertexLighting, r_drawinterlaced and r_chopDebugBSPPlanes.
    // Only r_drawinterlaced also carries CVF_ARCHIVE.
    const CvarDeclaration rows[] = {
        {&r_vertexLighting, "r_vertexLighting", "1", CVF_BOOL, false, 0, 0, "Toggles vertex lighting"},
        {&r_debugVisibility, "r_debugVisibility", "0", CVF_BOOL, false, 0, 0, "Debug scene visibility"},
        {&r_showSceneColor, "r_showSceneColor", "0", CVF_BOOL, false, 0, 0,
         "Renders the scene using only vertex colors (for debugging purposes)"},
        {&r_drawinterlaced, "r_drawinterlaced", "1", CVF_BOOL | CVF_ARCHIVE, false, 0, 0,
         "If enabled, then attempt to reconstruct a full scene from a downsampled one"},
        {&r_showbsp, "r_showbsp", "0", CVF_BOOL, false, 0, 0, "Enables bsp visualization (debugging purposes)"},
        {&r_chopDebugBSPPlanes, "r_chopDebugBSPPlanes", "1", CVF_BOOL, false, 0, 0,
         "Confines front and back visual BSP nodes to the world geometry by splitting the planes with child and "
         "parent nodes"},
        {&r_showcolzones, "r_showcolzones", "0", CVF_BOOL, false, 0, 0,
         "Enables collision zone visualization (debugging purposes)"},
        {&r_showtrigzones, "r_showtrigzones", "0", CVF_BOOL, false, 0, 0,
         "Enables trigger zone visualization (debugging purposes)"},
        {&r_showbounds, "r_showbounds", "0", CVF_BOOL, false, 0, 0,
         "Enables bounding box visualization (debugging purposes)"},
        {&r_showportals, "r_showportals", "0", CVF_BOOL, false, 0, 0,
         "Enables portal visualization (debugging purposes)"},
        {&r_showpathnodes, "r_showpathnodes", "0", CVF_BOOL, false, 0, 0,
         "Enables path node visualization (debugging purposes)"},
        {&r_showEnemyFirePositions, "r_showEnemyFirePositions", "0", CVF_BOOL, false, 0, 0,
         "Enables enemy fire position visualization (debugging purposes)"},
        {&r_showSpotFx, "r_showSpotFx", "0", CVF_BOOL, false, 0, 0,
         "Enables spot fx visualization (debugging purposes)"},
        {&r_showGroupCells, "r_showGroupCells", "0", CVF_BOOL, false, 0, 0,
         "Enables group cell visualization (debugging purposes)"},
    };
    for (const CvarDeclaration& row : rows) {
        ExpectDeclared(row);
    }
}

// The shaders have to be initialised before the getters are asked, because GetLevelProgram returns
// null while none is loaded.
TEST(WorldSettings, SceneColourSwitchesBothLevelProgramsToTheColourOnlyOne)
{
    RecordingRHI rhi;
    ScopedRecordingRHI scope(rhi);
    for (const char* name : {"progs/mxworld", "progs/mxworld_water", "progs/mxworld_coloronly", "progs/mxworld_basic",
                             "progs/mxworld_nocolor"}) {
        WorldPass_GetShader(name).OnRHIInit();
    }
    // Maps a null program to the text "null", so a missing shader shows up as a failed comparison
    // instead of a null dereference.
    const auto name = [](zadRHIShader* shader) { return std::string(shader != nullptr ? shader->GetName() : "null"); };
    EXPECT_EQ(name(GetLevelProgram()), "progs/mxworld");
    EXPECT_EQ(name(GetLevelWaterProgram()), "progs/mxworld_water");
    EXPECT_EQ(name(GetLevelBasicProgram()), "progs/mxworld_basic");
    {
        // The override object lives only for this block, so the release and the null check below
        // run after its destructor.
        ScopedCvar color(r_showSceneColor, "1");
        EXPECT_EQ(name(GetLevelProgram()), "progs/mxworld_coloronly");
        EXPECT_EQ(name(GetLevelWaterProgram()), "progs/mxworld_coloronly");
        // The basic program does not follow r_showSceneColor.
        EXPECT_EQ(name(GetLevelBasicProgram()), "progs/mxworld_basic");
    }
    // Released while rhi and scope are still alive, since both are destroyed only when the test
    // returns.
    for (const char* name : {"progs/mxworld", "progs/mxworld_water", "progs/mxworld_coloronly", "progs/mxworld_basic",
                             "progs/mxworld_nocolor"}) {
        WorldPass_GetShader(name).OnRHIRelease();
    }
    EXPECT_EQ(GetLevelProgram(), nullptr) << "no program while none is loaded";
}

// Logs each action as text in call order, so one vector comparison covers the calls, their
// arguments and their sequence.
class RecordingBSPDebugger : public zadCorvathBSPDebugger {
public:
    void ClearSelection() override { calls.push_back("clear"); }
    // Not logged, so the expected list holds actions only.
    bool IsLevelPlaying() override { return playing; }
    void SelectNode(int32 node) override { calls.push_back("select " + std::to_string(node)); }
    void Move(Direction direction) override
    {
        // Any direction other than kFront and kBack is logged as "up".
        calls.push_back(direction == kFront ? "front" : (direction == kBack ? "back" : "up"));
    }
    std::vector<std::string> calls;
    bool playing = false;
};

TEST(WorldSettings, BSPCommandsDriveTheDebugger)
{
    RecordingBSPDebugger debugger;
    // The replacement is a local object, so the global pointer must be put back before the test
    // returns.
    zadCorvathBSPDebugger* saved = zadGame::cBSPDebugger;
    zadGame::cBSPDebugger = &debugger;
    // With playing still false, the command clears the selection but selects nothing.
    Cmd_Execute("bspselect 5");
    debugger.playing = true;
    Cmd_Execute("bspselect 5");
    // Without an argument the node is -1, logged as "clear" then "select -1".
    Cmd_Execute("bspselect");
    Cmd_Execute("bspfront");
    Cmd_Execute("bspback");
    Cmd_Execute("bspup");
    zadGame::cBSPDebugger = saved;
    EXPECT_EQ(debugger.calls,
              (std::vector<std::string>{"clear", "clear", "select 5", "clear", "select -1", "front", "back", "up"}));
}

TEST(WorldSettings, SubviewStatisticsExistFromStartUp)
{
    // Indexed by zadWorldPassTimer value, so the order must follow the enum and a new timer needs
    // a name here.
    const char* const names[] = {"Subview Time", "Add Objects Time", "Add Particles Time", "Add Misc Time",
                                 "Realtime Vertex Lighting Time"};
    for (int32 i = 0; i < int32(zadWorldPassTimer::kCount); ++i) {
        zadStatPerformanceTimer& timer = WorldPass_GetTimer(zadWorldPassTimer(i));
        EXPECT_STREQ(timer.GetName().c_str(), names[i]);
        // Compares addresses: each timer must belong to the very same group object.
        EXPECT_EQ(timer.GetGroup(), &WorldPass_GetStatGroup());
    }
}

} // namespace
