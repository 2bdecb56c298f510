#include "script/scriptManager.h"

namespace {
constinit zadScriptManager sScriptManager;
} // namespace

namespace zad {
constinit zadScriptManager* cScriptManager = &sScriptManager;
} // namespace zad
