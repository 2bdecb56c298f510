#include "game/hudWidgets/corvathAutomap.h"

namespace {
constinit zadCorvathAutomap sAutomap;
} // namespace

namespace zadGame {
constinit zadCorvathAutomap* cAutomap = &sAutomap;
} // namespace zadGame
