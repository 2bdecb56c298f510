#include "game/model/vertexLight.h"

namespace {
constinit zadVertexLightPool sVertexLightPool;
} // namespace

namespace zadGame {
constinit zadVertexLightPool* cVertexLightPool = &sVertexLightPool;
} // namespace zadGame
