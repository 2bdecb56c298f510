// The sprite records both particle sprite benchmarks (OpenGL and Vulkan) draw, so that our back end
// and the bare programs of each API measure the same list.
#pragma once

#include "game/particles/particleDefs.h"
#include "game/particles/particleRender.h"
#include "renderer/sprite.h"
#include "renderer/texture.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace zadBench {

// The definition of every record: a sheet whose texture is the engine's white one, as the bare
// program's 1 x 1 white texture (made once, never released).
inline const zadParticleDefinition* SpriteBenchDefinition()
{
    static zadParticleDefinition* definition = [] {
        auto* sheet = new sprite_s();
        sheet->m_texture.Assign(Render_GetWhiteTexture());
        auto* d = new zadParticleDefinition();
        d->pSpriteSheet = sheet;
        return d;
    }();
    return definition;
}

// N sprites spread through the view's frustum between 150 and 900 units away, 6 to 24 units across,
// half transparent in a few colours: the same list for both sides (a fixed seed).
inline std::vector<zadParticleDrawRecord> SpriteBenchRecords(int count)
{
    std::mt19937 random(54);
    std::uniform_real_distribution<float> depth(150.0f, 900.0f);
    std::uniform_real_distribution<float> across(-0.85f, 0.85f);
    std::uniform_real_distribution<float> size(3.0f, 12.0f);
    std::vector<zadParticleDrawRecord> records(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        zadParticleDrawRecord& r = records[size_t(i)];
        std::memset(&r, 0, sizeof(r));
        r.definition = SpriteBenchDefinition();
        r.depthTest = 1;
        const float y = depth(random);
        const float x = across(random) * y * 0.75f;
        const float z = across(random) * y * 0.42f;
        const float s = size(random);
        zadParticleInstance& in = r.instance;
        in.colour[0] = uint8(255 - (i % 3) * 60);
        in.colour[1] = uint8(128 + (i % 5) * 25);
        in.colour[2] = uint8(60 + (i % 7) * 25);
        in.colour[3] = 128;
        in.texRect[0] = 0.0f;
        in.texRect[1] = 0.0f;
        in.texRect[2] = 1.0f;
        in.texRect[3] = 1.0f;
        in.matrix[0] = s;
        in.matrix[10] = s;
        in.matrix[12] = x;
        in.matrix[13] = y;
        in.matrix[14] = z;
        in.matrix[15] = 1.0f;
        in.additive = 1;
    }
    return records;
}

// The records' instances in the order the pass draws them: back to front from the eye, equal
// distances in list order.
inline std::vector<zadParticleInstance> SpriteBenchInstancesBackToFront(std::vector<zadParticleDrawRecord>& records,
                                                                        const zadVec3& eye)
{
    std::stable_sort(records.begin(), records.end(),
                     [&eye](const zadParticleDrawRecord& a, const zadParticleDrawRecord& b) {
                         const zadVec3 pa(a.instance.matrix[12], a.instance.matrix[13], a.instance.matrix[14]);
                         const zadVec3 pb(b.instance.matrix[12], b.instance.matrix[13], b.instance.matrix[14]);
                         return pa.DistanceSq(eye) > pb.DistanceSq(eye);
                     });
    std::vector<zadParticleInstance> instances(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        instances[i] = records[i].instance;
    }
    return instances;
}

} // namespace zadBench
