// The content tools' console commands.
#include "tools/toolCommands.h"

#include "core/cmd.h"
#include "platform/platformApp.h"
#include "tools/levelImport.h"
#include "tools/modelTools.h"
#include "tools/spriteTool.h"
#include "tools/vnlTool.h"

namespace {

// Too few arguments: prints usage and answers false.
bool HasArgument(const char* usage)
{
    // The count includes the command's own name, so 2 means one argument.
    if (Cmd_Argc() < 2) {
        zadPlatform::cApp->Print("%s", usage);
        return false;
    }
    return true;
}

void Tools_ImportObj2MX_f()
{
    if (HasArgument("importobj2mx <file.obj> <material path>\n")) {
        // The material path is optional and is passed on as an empty string when absent.
        Tools_ImportObj2MX(Cmd_Argv(1), Cmd_Argc() > 2 ? Cmd_Argv(2) : "");
    }
}

void Tools_ExportMX2Obj_f()
{
    if (HasArgument("exportmx2obj <file.mx>\n")) {
        Tools_ExportMX2Obj(Cmd_Argv(1));
    }
}

void Tools_ImportRL2ToMXL_f()
{
    if (!HasArgument(kImportUsage)) {
        return;
    }
    zadArray<zadStr> options;
    // Options start at index 2, after the command name and the level file.
    for (int i = 2; i < Cmd_Argc(); ++i) {
        options.Push(zadStr(Cmd_Argv(i)));
    }
    Import_Level(Cmd_Argv(1), Import_ParseOptions(options));
}

void Tools_Off2Sprite_f()
{
    Tools_Off2Sprite();
}

void Tools_GenerateVNLDataForAllLevels_f()
{
    Tools_GenerateVNLForAllLevels();
}

void Tools_GenerateVNLData_f()
{
    if (HasArgument("generatevnldata <file.mxv>\n")) {
        Tools_GenerateVNLForLevel(Cmd_Argv(1));
    }
}

// Static storage matters because registration links these very records into the command list, so
// they must last as long as the list. With constinit they are filled in before any code runs. The
// handlers take no parameters and fetch their arguments through Cmd_Argv.
constinit zadCmd sToolCommands[] = {
    {"importobj2mx", Tools_ImportObj2MX_f},
    {"exportmx2obj", Tools_ExportMX2Obj_f},
    {"importrl2tomxl", Tools_ImportRL2ToMXL_f},
    {"off2sprite", Tools_Off2Sprite_f},
    {"generateVNLDataForAllLevels", Tools_GenerateVNLDataForAllLevels_f},
    {"generateVNLData", Tools_GenerateVNLData_f},
};

} // namespace

void Tools_RegisterCommands()
{
    // Once per process: a record is linked into the command list only once.
    static bool registered = false;
    if (registered) {
        return;
    }
    // Set before the loop, so a second call returns early instead of linking the records again.
    registered = true;
    for (zadCmd& cmd : sToolCommands) {
        Cmd_Register(&cmd, cmd.name, cmd.handler);
    }
}
