#include "game/menu/menuManager.h"

namespace {
constinit zadUIMenuManager sMenuManager;
} // namespace

namespace zadGame {
constinit zadUIMenuManager* cMenuManager = &sMenuManager;
} // namespace zadGame
