/*
 * Holds the single script manager object and hands it out under both its types.
 */
#include "script/scriptManager.h"

#include "script/scriptManagerLocal.h"

namespace {
zadScriptManagerLocal sScriptManager;
} // namespace

zadScriptManagerLocal& ScriptManager_GetLocal()
{
    return sScriptManager;
}

namespace zad {
constinit zadScriptManager* cScriptManager = &sScriptManager;
} // namespace zad
