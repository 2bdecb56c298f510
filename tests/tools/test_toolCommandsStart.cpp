// The content tools' commands exist only in a program that registers them with
// Tools_RegisterCommands (corvath's entry, the build-time import program), not through a static
// initialiser that a static library's link may drop. This file runs in a process of its own (no
// ctest-process line), so the command list starts as the libraries' static initialisers left it.
#include "core/cmd.h"
#include "tools/toolCommands.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char* const kToolCommandsStartNames[] = {
    "importobj2mx", "exportmx2obj", "importrl2tomxl", "off2sprite", "generateVNLDataForAllLevels", "generateVNLData"};

int ToolCommandsStartCount(const char* name)
{
    int n = 0;
    for (zadCmd* cmd = Cmd_GetList(); cmd != nullptr; cmd = cmd->next) {
        n += std::string(cmd->name) == name ? 1 : 0;
    }
    return n;
}

} // namespace

TEST(ToolCommandsStart, TheCommandsExistOnceAfterTheRegistrationCallOnly)
{
    for (const char* name : kToolCommandsStartNames) {
        EXPECT_EQ(ToolCommandsStartCount(name), 0) << name << " exists before Tools_RegisterCommands";
    }
    Tools_RegisterCommands();
    Tools_RegisterCommands(); // a second call adds nothing
    for (const char* name : kToolCommandsStartNames) {
        EXPECT_EQ(ToolCommandsStartCount(name), 1) << name;
    }
}
