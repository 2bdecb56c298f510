#include "game/corvathDemo.h"

namespace {
constinit zadCorvathDemo sDemo;
} // namespace

namespace zadGame {
constinit zadCorvathDemo* cDemo = &sDemo;
} // namespace zadGame
