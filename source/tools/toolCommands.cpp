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

} // namespace

ZAD_CMD_DEFINE(cmdImportObj2MX, "importobj2mx", Tools_ImportObj2MX_f);
ZAD_CMD_DEFINE(cmdExportMX2Obj, "exportmx2obj", Tools_ExportMX2Obj_f);
ZAD_CMD_DEFINE(cmdImportRL2ToMXL, "importrl2tomxl", Tools_ImportRL2ToMXL_f);
ZAD_CMD_DEFINE(cmdOff2Sprite, "off2sprite", Tools_Off2Sprite_f);
ZAD_CMD_DEFINE(cmdGenerateVNLDataForAllLevels, "generateVNLDataForAllLevels", Tools_GenerateVNLDataForAllLevels_f);
ZAD_CMD_DEFINE(cmdGenerateVNLData, "generateVNLData", Tools_GenerateVNLData_f);

void Tools_LinkCommands() {}
