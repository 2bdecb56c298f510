#include "game/hudWidgets/corvathHudWidgetThermo.h"

#include "framework/assert.h"
#include "game/corvathGame.h"
#include "game/level/corvathLevel.h"
#include "renderer/batchedVertices.h"
#include "renderer/sprite.h"
#include "rhi/rhi.h"

namespace {

// Whether the current level's trigger system has the variable "Decreasetemperature".
bool LevelHasDecreaseTemperature()
{
    const zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    return level != nullptr && level->m_triggerSystem.m_pDecreaseTemperature != nullptr;
}

// One quad of white vertices (triangles 0, 2, 1 and 1, 2, 3, counted from base) with the texture
// coordinates of its left and right, top and bottom edges.
void AddQuad(zadBatchedVertices& batch, int32 base, float x0, float y0, float x1, float y1, float sLeft, float sRight,
             float tTop, float tBottom)
{
    static const uint8 kWhite[4] = {255, 255, 255, 255};
    batch.AddVertex(x0, y0, 0.0f, sLeft, tTop, kWhite);
    batch.AddVertex(x1, y0, 0.0f, sRight, tTop, kWhite);
    batch.AddVertex(x0, y1, 0.0f, sLeft, tBottom, kWhite);
    batch.AddVertex(x1, y1, 0.0f, sRight, tBottom, kWhite);
    batch.AddTriangle(base + 0, base + 2, base + 1);
    batch.AddTriangle(base + 1, base + 2, base + 3);
}

struct zadHudThermoRecord {
    const sprite_s* sheet;
    float value;
    float x;
    float y;

    void Draw() const
    {
        const int32 frame = zadCorvathHudThermo::FrameForValue(value, int32(sheet->m_sprites.Length()));
        if (frame < 0) {
            return;
        }
        if (sheet->m_texture) {
            sheet->m_texture->Bind();
        }
        const spriteInfo_s& info = sheet->m_sprites[uint32(frame)];
        const float w = float(info.width) * 1.25f;
        const float h = float(info.height) * 1.25f;
        zadBatchedVertices& batch = Render_GetImmediateBatch();
        // Upper right as it is, upper left mirrored left to right, lower left both ways, lower
        // right top to bottom.
        AddQuad(batch, 0, x, y, x + w, y + h, info.s0, info.s1, info.t0, info.t1);
        AddQuad(batch, 4, x - w, y, x, y + h, info.s1, info.s0, info.t0, info.t1);
        AddQuad(batch, 8, x - w, y + h, x, y + 2.0f * h, info.s1, info.s0, info.t1, info.t0);
        AddQuad(batch, 12, x, y + h, x + w, y + 2.0f * h, info.s0, info.s1, info.t1, info.t0);
        if (zadRHI::cState != nullptr) {
            zadRHI::cState->SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE, RBF_ZERO, RBF_ZERO);
        }
        batch.DrawTriangles();
        if (zadRHI::cState != nullptr) {
            zadRHI::cState->SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_ZERO, RBF_ZERO);
        }
    }
};

} // namespace

bool (*zadCorvathHudThermo::s_pfnLevelUsesTemperature)() = &LevelHasDecreaseTemperature;

zadCorvathHudThermo::zadCorvathHudThermo(zadPlayer* player, float x, float y, const float* value)
    : m_pPlayer(player), m_pSheet(nullptr), m_fX(x), m_fY(y), m_pValue(value)
{
    ZAD_ASSERT_MSG(m_pPlayer != nullptr, "m_pPlayer");
    m_pSheet = Sprite_LoadSheet("sprites/thermo");
}

int32 zadCorvathHudThermo::FrameForValue(float value, int32 count)
{
    if (count <= 0) {
        return -1;
    }
    // Truncated toward zero; 100 % and above, a negative index or no number at all: the last.
    const float frame = value / 100.0f * float(count);
    if (!(frame > -1.0f) || !(frame < float(count))) {
        return count - 1;
    }
    return int32(frame);
}

void zadCorvathHudThermo::Draw()
{
    if (!s_pfnLevelUsesTemperature() || m_pSheet == nullptr || m_pSheet->m_sprites.Length() == 0) {
        return;
    }
    HudWidget_HandOver(zadHudThermoRecord{m_pSheet, *m_pValue, m_fX, m_fY});
}
