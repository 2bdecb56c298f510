#include "game/corvathProfile.h"

namespace {
constinit zadCorvathProfile sProfile;
} // namespace

namespace zadGame {
constinit zadCorvathProfile* cProfile = &sProfile;
} // namespace zadGame
