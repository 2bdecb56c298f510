#include "game/hudWidgets/corvathBikeComp.h"

namespace {
constinit zadCorvathBikeComp sBikeComp;
} // namespace

namespace zadGame {
constinit zadCorvathBikeComp* cBikeComp = &sBikeComp;
} // namespace zadGame
