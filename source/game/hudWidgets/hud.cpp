#include "game/hudWidgets/hud.h"

namespace {
constinit zadHud sHud;
} // namespace

namespace zadGame {
constinit zadHud* cHud = &sHud;
} // namespace zadGame
