// ctest-process: shared
// The content tools' console commands: names match in any case, too few arguments print the
// usage text and do nothing else.
#include "tools/toolCommands.h"

#include "core/cmd.h"
#include "platform/platformApp.h"
#include "support/memoryPak.h"
#include "support/recordingApp.h"

#include <gtest/gtest.h>

namespace {

// Runs the tool commands through the console against a recording app and compares the complete
// log, so a command that logged anything beyond its one expected message would fail. It then walks
// the registered command list to check the order of the tool names.
TEST(ToolCommands, TooFewArgumentsPrintTheUsageText)
{
    Tools_RegisterCommands();
    zadTest::ScopedMemoryPak pak;
    RecordingApp app;
    zadPlatformApp* saved = zadPlatform::cApp;
    zadPlatform::cApp = &app;
    const std::pair<const char*, const char*> cases[] = {
        {"IMPORTOBJ2MX", "importobj2mx <file.obj> <material path>\n"},
        {"exportmx2obj", "exportmx2obj <file.mx>\n"},
        {"importrl2tomxl", "importrl2tomxl <level.rl2> (optional params:) <novis> <forcesplitsize num> "
                           "<polygonsplitthickness num> <minplanedistance num>\n"},
        {"generateVNLData", "generatevnldata <file.mxv>\n"},
        {"generateVNLData levels/none/none.mxv", "GenerateVNLForLevel - Unable to open levels/none/none.mxv\n"},
        {"importobj2mx a.obj", "importobj2mx: the material path is empty\n"},
    };
    for (const auto& c : cases) {
        app.log.clear();
        Cmd_Execute(c.first);
        EXPECT_EQ(app.log, c.second) << c.first;
    }
    // The six are registered in their order.
    std::vector<std::string> names;
    // Other commands may sit between these in the list, so just the tool names are kept; one
    // registered twice would appear twice and fail the comparison below.
    for (zadCmd* cmd = Cmd_GetList(); cmd != nullptr; cmd = cmd->next) {
        const std::string name = cmd->name;
        for (const char* tool : {"importobj2mx", "exportmx2obj", "importrl2tomxl", "off2sprite",
                                 "generateVNLDataForAllLevels", "generateVNLData"}) {
            if (name == tool) {
                names.push_back(name);
            }
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"importobj2mx", "exportmx2obj", "importrl2tomxl", "off2sprite",
                                               "generateVNLDataForAllLevels", "generateVNLData"}));
    // The app is a local, so the global pointer must go back before it is destroyed; the checks
    // are EXPECT, so a failed one still gets here.
    zadPlatform::cApp = saved;
}

} // namespace
