// The content tools' console commands. The sprite and vertex-normal tools are not built yet:
// their commands check their arguments and say so.
#include "tools/toolCommands.h"

#include "core/cmd.h"
#include "platform/platformApp.h"
#include "tools/levelImport.h"
#include "tools/modelTools.h"

namespace {

// Too few arguments: prints usage and answers false.
bool HasArgument(const char* usage)
{
    if (Cmd_Argc() < 2) {
        zadPlatform::cApp->Print("%s", usage);
        return false;
    }
    return true;
}

void NotYet(const char* command)
{
    zadPlatform::cApp->Print("%s: this tool is not available yet\n", command);
}

void Tools_ImportObj2MX_f()
{
    if (HasArgument("importobj2mx <file.obj> <material path>\n")) {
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
    for (int i = 2; i < Cmd_Argc(); ++i) {
        options.Push(zadStr(Cmd_Argv(i)));
    }
    Import_Level(Cmd_Argv(1), Import_ParseOptions(options));
}

void Tools_Off2Sprite_f()
{
    NotYet("off2sprite");
}

void Tools_GenerateVNLDataForAllLevels_f()
{
    NotYet("generateVNLDataForAllLevels");
}

void Tools_GenerateVNLData_f()
{
    if (HasArgument("generatevnldata <file.mxv>\n")) {
        NotYet("generateVNLData");
    }
}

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
    registered = true;
    for (zadCmd& cmd : sToolCommands) {
        Cmd_Register(&cmd, cmd.name, cmd.handler);
    }
}
