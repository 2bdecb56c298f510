#include "network/network.h"

namespace {
constinit zadNetwork sNetwork;
} // namespace

namespace zad {
constinit zadNetwork* cNetwork = &sNetwork;
} // namespace zad
