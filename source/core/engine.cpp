#include "core/engine.h"

namespace {
constinit zadEngine sDefaultEngine;
} // namespace

namespace zad {
constinit zadEngine* cEngine = &sDefaultEngine;
} // namespace zad
