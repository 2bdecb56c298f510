/*
 * Turns a count of tics into six seven-segment digits and two colons made of sprite quads. The
 * widget's Draw reads the clock, works out scale and slide, and hands over a record. The record
 * splits the time into digits, adds the quads through AddDigit and AddColon, and draws them as one
 * additive batch.
 */
#include "game/hudWidgets/corvathHudWidgetDigitalClock.h"

#include "framework/assert.h"
#include "math/matrix.h"
#include "platform/platformApp.h"
#include "renderer/renderer.h"
#include "renderer/sprite.h"
#include "rhi/rhi.h"

#include <cmath>

namespace {

// The segments use sprites 0 to 6 and the colon sprite 7, so a shorter sheet would be indexed past
// its end.
constexpr int32 kNeededSprites = 8;

// Time, position and colour are copies, so drawing does not read the widget; the sheet is a bare
// pointer and must outlive the record.
struct zadHudClockRecord {
    float scale;
    const sprite_s* sheet;
    float t;
    float x;
    float y;
    uint8 colour[4];

    void Draw() const
    {
        zadMatrix scaling;
        scaling.m[0][0] = scale;
        scaling.m[1][1] = scale;
        scaling.m[2][2] = scale;
        // The scale acts on positions as well as sizes, which is why the widget divides x and y by
        // it beforehand.
        zadScopedModelViewMatrix scoped(scaling * zadRender::cRenderer->GetModelViewMatrix());

        // At 60 tics a second a minute is 3600 tics and a hundredth 0.6 of a tic. For t = 4530
        // this gives 1.26 minutes, 15.5 seconds and 50 hundredths, so the digits read 01:15:50.
        const float minutes = t / 3600.0f;
        const float seconds = std::fmod(t / 60.0f, 60.0f);
        const float hundredths = std::fmod(t * 1.6666667f, 100.0f);
        const int32 digits[6] = {int32(std::fmod(minutes / 10.0f, 10.0f)),    int32(std::fmod(minutes, 10.0f)),
                                 int32(std::fmod(seconds / 10.0f, 10.0f)),    int32(std::fmod(seconds, 10.0f)),
                                 int32(std::fmod(hundredths / 10.0f, 10.0f)), int32(std::fmod(hundredths, 10.0f))};
        // One bind serves the whole clock, as segments and dots come from the same sheet.
        if (sheet->m_texture) {
            sheet->m_texture->Bind();
        }
        // A digit takes 32 units across and a colon 16, hence the offsets 0, 32, 64, 80, 112, 144,
        // 160 and 192.
        zadCorvathHudDigitalClock::AddDigit(*sheet, digits[0], x, y, colour);
        zadCorvathHudDigitalClock::AddDigit(*sheet, digits[1], x + 32.0f, y, colour);
        zadCorvathHudDigitalClock::AddColon(*sheet, x + 64.0f, y, colour);
        zadCorvathHudDigitalClock::AddDigit(*sheet, digits[2], x + 80.0f, y, colour);
        zadCorvathHudDigitalClock::AddDigit(*sheet, digits[3], x + 112.0f, y, colour);
        zadCorvathHudDigitalClock::AddColon(*sheet, x + 144.0f, y, colour);
        zadCorvathHudDigitalClock::AddDigit(*sheet, digits[4], x + 160.0f, y, colour);
        zadCorvathHudDigitalClock::AddDigit(*sheet, digits[5], x + 192.0f, y, colour);

        if (zadRHI::cState != nullptr) {
            zadRHI::cState->SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE, RBF_ZERO, RBF_ZERO);
        }
        zadBatchedVertices& batch = Render_GetImmediateBatch();
        batch.DrawTriangles();
        if (batch.GetPendingVertexCount() > 0) {
            batch.DrawTriangles();
        }
        if (zadRHI::cState != nullptr) {
            zadRHI::cState->SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_ZERO, RBF_ZERO);
        }
    }
};

void AddSprite(const sprite_s& sheet, int32 sprite, float x, float y, const uint8 colour[4])
{
    // The index is not checked here; the widget's Draw turns away short sheets before a record
    // exists.
    const spriteInfo_s& info = sheet.m_sprites[uint32(sprite)];
    Render_GetImmediateBatch().AddQuad(x, y, 0.0f, float(info.width), float(info.height), info.s0, info.t0, info.s1,
                                       info.t1, colour);
}

} // namespace

const uint8 zadCorvathHudDigitalClock::kDigitSegments[10][7] = {
    {1, 1, 1, 0, 1, 1, 1}, {0, 1, 0, 0, 1, 0, 0}, {1, 1, 0, 1, 0, 1, 1}, {1, 1, 0, 1, 1, 0, 1}, {0, 1, 1, 1, 1, 0, 0},
    {1, 0, 1, 1, 1, 0, 1}, {1, 0, 1, 1, 1, 1, 1}, {1, 1, 0, 0, 1, 0, 0}, {1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 0, 0}};
// Maps a segment's place in kDigitSegments to its sprite. Digit 7 lights places 0, 1 and 4, which
// are sprites 0, 1 and 2.
const int32 zadCorvathHudDigitalClock::kSegmentSprite[7] = {0, 1, 4, 6, 2, 5, 3};
const float zadCorvathHudDigitalClock::kSegmentOffset[7][2] = {
    {2.0f, 0.0f}, {18.0f, 2.0f}, {0.0f, 2.0f}, {2.0f, 19.0f}, {18.0f, 23.0f}, {0.0f, 23.0f}, {2.0f, 39.0f}};

zadCorvathHudDigitalClock::zadCorvathHudDigitalClock(zadPlayer* player, float x, float y, const float* clock)
    : m_pPlayer(player), m_pSheet(nullptr), m_fX(x), m_fY(y), m_pClock(clock)
{
    // The clock is kept as a pointer and read on each draw, so the float must live as long as the
    // widget.
    ZAD_ASSERT_MSG(m_pPlayer != nullptr, "m_pPlayer");
    m_pSheet = Sprite_LoadSheet("sprites/NUM2");
}

void zadCorvathHudDigitalClock::AddDigit(const sprite_s& sheet, int32 digit, float x, float y, const uint8 colour[4])
{
    if (digit < 0 || digit > 9) {
        return;
    }
    for (int32 segment = 0; segment < 7; ++segment) {
        if (kDigitSegments[digit][segment] != 0) {
            AddSprite(sheet, kSegmentSprite[segment], x + kSegmentOffset[segment][0], y + kSegmentOffset[segment][1],
                      colour);
        }
    }
}

void zadCorvathHudDigitalClock::AddColon(const sprite_s& sheet, float x, float y, const uint8 colour[4])
{
    AddSprite(sheet, 7, x, y + 12.0f, colour);
    AddSprite(sheet, 7, x, y + 28.0f, colour);
}

void zadCorvathHudDigitalClock::Draw()
{
    const float t = *m_pClock;
    // Written as a negated test so that a clock that is not a number is hidden too.
    if (!(t > 0.0f)) {
        return;
    }
    if (m_pSheet == nullptr || m_pSheet->m_sprites.Length() < uint32(kNeededSprites)) {
        if (!m_bWarned) {
            m_bWarned = true;
            zadPlatform::cApp->Warning("zadCorvathHudDigitalClock: \"sprites/NUM2\" needs %i sprites\n",
                                       kNeededSprites);
        }
        return;
    }
    float s = 0.5f;
    float d = 0.0f;
    // At t = 600 f is 0, so the growth starts without a jump. At t = 300 f is 0.5, the scale 1.25
    // and the slide 160 units.
    if (t <= 600.0f) {
        const float f = 1.0f - t / 600.0f;
        s = 0.5f + 1.5f * f;
        d = 320.0f * f;
    }
    HudWidget_HandOver(zadHudClockRecord{
        s, m_pSheet, t, (m_fX - d) / s, m_fY / s, {m_colour[0], m_colour[1], m_colour[2], m_colour[3]}});
}
