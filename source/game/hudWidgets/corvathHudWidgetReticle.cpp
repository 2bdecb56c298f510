/*
 * Draws the crosshair with its ammunition and heat gauges, orbitals, power pods and secondary
 * count. Tick copies the orbital angles that the interpolants watch, and Draw reads the smoothed
 * values. Draw itself only decides what is visible and hands over small records, whose own Draw
 * methods later do the rendering in the order they were handed over. That order matters: the first
 * record switches to additive blending, the last one restores alpha blending, and some records
 * rely on the virtual screen an earlier one set.
 */
#include "game/hudWidgets/corvathHudWidgetReticle.h"

#include "framework/assert.h"
#include "game/defs/primaryWeaponDef.h"
#include "game/player/player.h"
#include "renderer/batchedVertices.h"
#include "renderer/renderCommandList.h"
#include "renderer/renderFont.h"
#include "renderer/renderScreen.h"
#include "rhi/rhi.h"

#include <cmath>
#include <utility>

namespace {

const uint8 kReticleWhite[4] = {255, 255, 255, 255};

// Additive blending for the crosshair parts.
struct zadReticleAdditiveRecord {
    void Draw() const { zadRHI::cState->SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE, RBF_ZERO, RBF_ZERO); }
};

// Back to the ordinary alpha blending the rest of the HUD draws with.
struct zadReticleRestoreRecord {
    void Draw() const { zadRHI::cState->SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_ZERO, RBF_ZERO); }
};

void ReticleVirtualScreen()
{
    zadRender::cScreen->SetVirtualScreen(false, 640.0f, 480.0f);
}

struct zadReticleScreenRecord {
    void Draw() const { ReticleVirtualScreen(); }
};

// The sizes a texture (or none) published: its fields belong to the side that makes it, often a
// render command on the main thread.
zadTextureRenderResource::zadPublishedSizes ReticleSizes(const zadTextureRenderResource* texture)
{
    // No texture gives default-made sizes instead of a null access.
    return texture != nullptr ? texture->GetPublishedSizes() : zadTextureRenderResource::zadPublishedSizes();
}

// The drawn size of a crosshair: its quarter size, doubled for the large one.
void ReticleCrosshairSize(const zadTextureRenderResource* texture, bool simple, float& w, float& h)
{
    const int32 factor = simple ? 1 : 2;
    const zadTextureRenderResource::zadPublishedSizes sizes = ReticleSizes(texture);
    // The shift comes before the factor, so the quarter size is rounded down first: a picture 130
    // wide gives 32, then 64 for the large crosshair, not 65.
    w = float((sizes.m_iPictureWidth >> 2) * factor);
    h = float((sizes.m_iPictureHeight >> 2) * factor);
}

// One quad of four vertices (left top, right top, left bottom, right bottom) and its two
// triangles, drawn at once.
void ReticleDrawQuad(const float x[4], const float y[4], const float s[4], const float t[4], const uint8 colour[4][4])
{
    zadBatchedVertices& batch = Render_GetImmediateBatch();
    for (int32 i = 0; i < 4; ++i) {
        batch.AddVertex(x[i], y[i], 0.0f, s[i], t[i], colour[i]);
    }
    // The two triangles share the edge from right top to left bottom and run the same way round.
    batch.AddTriangle(0, 2, 1);
    batch.AddTriangle(1, 2, 3);
    batch.DrawTriangles();
    // If the first call leaves vertices pending, a second one is made so that they do not stay in
    // the shared batch.
    if (batch.GetPendingVertexCount() > 0) {
        batch.DrawTriangles();
    }
}

struct zadReticleCrosshairRecord {
    zadTextureRef crosshair;
    bool simple;

    void Draw() const
    {
        ReticleVirtualScreen();
        float w = 0.0f;
        float h = 0.0f;
        ReticleCrosshairSize(crosshair.Get(), simple, w, h);
        zadRender::cScreen->DrawTexture(crosshair.Get(), 320.0f - w / 2.0f, 240.0f - h / 2.0f, kReticleWhite, w, h);
    }
};

// Moves an orbital's icon round the crosshair at three quarters of its drawn size. It does not set
// the virtual screen itself and relies on the crosshair record handed over before it.
struct zadReticleOrbitalRecord {
    zadTextureRef crosshair;
    zadTextureRef orbital;
    float angle;
    bool simple;

    void Draw() const
    {
        const zadTextureRenderResource::zadPublishedSizes icon = ReticleSizes(orbital.Get());
        // The icon is an eighth of its picture beside the simple crosshair and a quarter beside
        // the large one.
        const int32 shift = simple ? 3 : 2;
        const float iw = float(icon.m_iPictureWidth >> shift);
        const float ih = float(icon.m_iPictureHeight >> shift);
        float cw = 0.0f;
        float ch = 0.0f;
        ReticleCrosshairSize(crosshair.Get(), simple, cw, ch);
        // At angle 0 the icon's centre is at (320, 240 + 0.75 * ch), at a quarter turn at (320 +
        // 0.75 * cw, 240). A crosshair that is not square makes the path an ellipse.
        const float x = 320.0f + std::sin(angle) * 0.75f * cw - iw / 2.0f;
        const float y = 240.0f + std::cos(angle) * 0.75f * ch - ih / 2.0f;
        zadRender::cScreen->DrawTexture(orbital.Get(), x, y, kReticleWhite, iw, ih);
    }
};

struct zadReticlePowerPodRecord {
    zadTextureRef crosshair;
    zadTextureRef pod;
    uint8 powerLevel;
    int32 index;
    bool alternate;

    void Draw() const
    {
        ReticleVirtualScreen();
        const zadTextureRenderResource::zadPublishedSizes c = ReticleSizes(crosshair.Get());
        const zadTextureRenderResource::zadPublishedSizes p = ReticleSizes(pod.Get());
        const float cw4 = float(c.m_iPictureWidth >> 2);
        const float ch4 = float(c.m_iPictureHeight >> 2);
        const float pw = float(p.m_iPictureWidth >> 2);
        const float ph = float(p.m_iPictureHeight >> 2);
        // Icons stand half a quarter-width apart, centred on the screen. With cw4 32 and level 2
        // the first centre is 320 - 16 = 304, the others 320 and 336.
        const float x = 320.0f - float(powerLevel) * cw4 / 4.0f + float(index) * cw4 / 2.0f - pw / 2.0f;
        // The large crosshair is drawn 2 * ch4 high, so 240 + ch4 is its lower edge and the icon's
        // centre lies 8 units below that. The alternate layout puts the icon's top at 400.
        const float y = alternate ? 400.0f : 240.0f + ch4 + 8.0f - ph / 2.0f;
        zadRender::cScreen->DrawTexture(pod.Get(), x, y, kReticleWhite, pw, ph);
    }
};

// A frame of the gauge strip: the ammunition gauge at (350, 270), the heat gauge turned half a
// turn at (290, 210).
struct zadReticleGaugeFrameRecord {
    zadTextureRef strip;
    int32 frame;
    bool heat;

    void Draw() const
    {
        ReticleVirtualScreen();
        zadTextureRenderResource* texture = strip.Get();
        const zadTextureRenderResource::zadPublishedSizes sizes = ReticleSizes(texture);
        // A texture whose size is not published yet, or is too small, is skipped; the strip width
        // is a divisor below.
        if (texture == nullptr || (sizes.m_iPictureHeight >> 2) == 0 || (sizes.m_iWidth >> 2) == 0) {
            return;
        }
        const float h4 = float(sizes.m_iPictureHeight >> 2);
        const float w4 = float(sizes.m_iWidth >> 2);
        const float e = 2.0f * h4;
        const float cx = heat ? 290.0f : 350.0f;
        const float cy = heat ? 210.0f : 270.0f;
        // Frames are square, as wide as the strip is high, and are measured against the full
        // texture width rather than the picture's. With a height of 64 and a width of 1024, h4 is
        // 16 and w4 256, so frame 3 runs from 0.1875 to 0.2495. The 0.0005 taken off keeps linear
        // filtering from picking up the next frame.
        const float s0 = float(frame) * h4 / w4;
        const float s1 = float(frame + 1) * h4 / w4 - 0.0005f;
        const float x[4] = {cx - e / 2.0f, cx + e / 2.0f, cx - e / 2.0f, cx + e / 2.0f};
        const float y[4] = {cy - e / 2.0f, cy - e / 2.0f, cy + e / 2.0f, cy + e / 2.0f};
        const float sAmmo[4] = {s0, s1, s0, s1};
        const float tAmmo[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        // Swapping both s and t turns the image by half a turn. The vertex colours are not
        // swapped, so they stay with the screen's top and bottom.
        const float sHeat[4] = {s1, s0, s1, s0};
        const float tHeat[4] = {1.0f, 1.0f, 0.0f, 0.0f};
        const uint8 ammoColour[4][4] = {{0, 255, 0, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}};
        const uint8 heatColour[4][4] = {{0, 0, 255, 255}, {0, 0, 255, 255}, {255, 0, 255, 255}, {255, 0, 255, 255}};
        texture->Bind();
        ReticleDrawQuad(x, y, heat ? sHeat : sAmmo, heat ? tHeat : tAmmo, heat ? heatColour : ammoColour);
        ReticleVirtualScreen();
    }
};

// A coloured bar: the ammunition bar from (352, 238), 20 units at full; the heat bar from
// (290, 270), 60 units at full heat.
struct zadReticleGaugeBarRecord {
    // The share of ammunition left for the ammunition bar, but one minus the heat share for the
    // heat bar.
    float fraction;
    bool heat;

    void Draw() const
    {
        ReticleVirtualScreen();
        Render_GetWhiteTexture()->Bind();
        const float f = fraction;
        if (heat) {
            // Turns the fraction back into heat: a heat of 25 arrives as 0.75, giving g 0.25, a
            // bar 15 units long and a right-hand red of 63. Only the right end's colour changes;
            // the left stays blue.
            const float g = 1.0f - f;
            const float x[4] = {290.0f, 290.0f + 60.0f * g, 290.0f, 290.0f + 60.0f * g};
            const float y[4] = {270.0f, 270.0f, 274.0f, 274.0f};
            const uint8 right = uint8(int32(255.0f * g));
            const uint8 colour[4][4] = {{0, 0, 255, 255}, {right, 0, 255, 255}, {0, 0, 255, 255}, {right, 0, 255, 255}};
            const float st[4] = {0.0f, 1.0f, 0.0f, 1.0f};
            ReticleDrawQuad(x, y, st, st, colour);
        } else {
            const float x[4] = {352.0f, 352.0f + 20.0f * f, 352.0f, 352.0f + 20.0f * f};
            const float y[4] = {238.0f, 238.0f, 242.0f, 242.0f};
            // The right end goes from red when empty to green when full: at f 0.5 the bar is 10
            // units long and both channels are 127.
            const uint8 r = uint8(int32(255.0f - 255.0f * f));
            const uint8 g = uint8(int32(255.0f * f));
            const uint8 colour[4][4] = {{255, 0, 0, 255}, {r, g, 0, 255}, {255, 0, 0, 255}, {r, g, 0, 255}};
            const float st[4] = {0.0f, 1.0f, 0.0f, 1.0f};
            ReticleDrawQuad(x, y, st, st, colour);
        }
        ReticleVirtualScreen();
    }
};

struct zadReticleCountRecord {
    zadFont* font;
    zadStr text;
    bool alternate;

    void Draw() const
    {
        static const uint8 kText[4] = {64, 255, 0, 255};
        static const uint8 kShadow[4] = {0, 0, 0, 255};
        if (font == nullptr || !font->m_bLoaded) {
            return;
        }
        font->DrawStringShadowed(text.c_str(), alternate ? 272.0f : 258.0f, alternate ? 236.5f : 242.0f, 1.0f, false,
                                 1.0f, 1.0f, kText, kText, kShadow, kShadow);
    }
};

zadTextureRef ReticleLoad(const char* name)
{
    zadTextureRef ref;
    ref.Assign(zadRender::cTextureManager->LoadTexture(zadStr(name), RTW_CLAMP, RTF_LINEAR));
    return ref;
}

} // namespace

zadCorvathHudReticle::zadCorvathHudReticle(zadPlayer* player)
    : zadCorvathHudInterchangeable(0), m_pPlayer(player), m_pFont(zadFont::GetZFont("smallnum"))
{
    ZAD_ASSERT_MSG(m_pPlayer != nullptr, "m_pPlayer");
    m_largeCrosshair = ReticleLoad("gfx/hud_crosshair_large.png");
    m_simpleCrosshair = ReticleLoad("gfx/hud_crosshair_simple.png");
    m_gaugeStrip = ReticleLoad("gfx/hud_crosshair_bar.png");
    m_orbitalIcon = ReticleLoad("gfx/hud_orbital.png");
    m_podIcon = ReticleLoad("gfx/hud_powerpod.png");
    // The gauge strip's sizes may be published by a render command still in the queue. They are
    // read just below, and only here, so without the flush the frame count could stay 0 and the
    // strip gauges would never show.
    zadRenderCommandList& commands = Render_GetCommandList();
    if (commands.IsRecording()) {
        commands.FlushCommands();
    }
    const zadTextureRenderResource::zadPublishedSizes strip = ReticleSizes(m_gaugeStrip.Get());
    // A strip 1024 wide and 64 high has 16 frames. A height of 0 gives 0 frames, which AmmoFrame
    // and HeatFrame answer with -1.
    m_nGaugeFrames = strip.m_iPictureHeight > 0 ? strip.m_iPictureWidth / strip.m_iPictureHeight : 0;
    zadInterpolantManagerLocal& manager = InterpolantManagerLocal();
    for (int32 i = 0; i < kMaxOrbitals; ++i) {
        // The interpolant points into this widget's own array and is linked into the shared
        // manager, so the widget must stay at its address while linked.
        m_orbitInterp[i].m_pRefValue = &m_fOrbitAngles[i];
        m_orbitInterp[i].Reset();
        m_orbitInterp[i].m_node.Add(manager.m_interpolants);
    }
}

// Unlinks the interpolants, because they and the angles they point at go away with the widget.
zadCorvathHudReticle::~zadCorvathHudReticle()
{
    for (zadInterpolant<float>& interp : m_orbitInterp) {
        interp.m_node.Remove();
    }
}

void zadCorvathHudReticle::OnHudStyleChange(int32& style)
{
    // The style becomes a bit to test against sets: 2, 4 and 16 stand for styles 1, 2 and 4. The
    // remainder keeps the shift within 32 bits. Styles 1, 2 and 4 are simple, and 2 and 4 are
    // alternate as well, so an alternate layout is also a simple one.
    const uint32 bit = 1u << (uint32(style) % 32u);
    m_bSimple = (bit & (2u | 4u | 16u)) != 0;
    m_bAlternate = (bit & (4u | 16u)) != 0;
}

// Frame 0 is the full gauge and the number grows as ammunition falls: with 16 frames, 0.5 gives
// frame 8, while an empty weapon gives 16, which becomes -1 for no frame. A fraction well above 1
// gives a negative number, which Draw does not draw either.
int32 zadCorvathHudReticle::AmmoFrame(float fraction, int32 frames)
{
    const int32 frame = int32((1.0f - fraction) * float(frames));
    return frames <= 0 || frame == frames ? -1 : frame;
}

// Takes one minus the heat share, so frames count down as heat rises: heat 25 comes in as 0.75 and
// gives frame 12 of 16, heat 100 gives frame 0.
int32 zadCorvathHudReticle::HeatFrame(float fraction, int32 frames)
{
    const int32 frame = int32(float(frames) * fraction);
    return frames <= 0 || frame == frames ? -1 : frame;
}

void zadCorvathHudReticle::Tick()
{
    const uint32 count = m_pPlayer->m_cOrbitals.Length();
    // The count is capped before it is narrowed to a byte; it bounds both the copy below and the
    // loop in Draw. Orbitals beyond the cap are not shown.
    m_byOrbitals = uint8(count < uint32(kMaxOrbitals) ? count : uint32(kMaxOrbitals));
    for (uint32 i = 0; i < m_byOrbitals; ++i) {
        m_fOrbitAngles[i] = m_pPlayer->m_cOrbitals[i].m_fAngle;
    }
}

void zadCorvathHudReticle::Draw()
{
    const zadPuppet* ship = m_pPlayer->GetPuppet();
    if (ship == nullptr || ship->m_iDeathState != DEATHSTATE_FLYING) {
        return;
    }
    // Handed over only after the early return above, so that the additive state is always paired
    // with the restore at the end.
    HudWidget_HandOver(zadReticleAdditiveRecord{});
    if ((ship->m_dwPuppetFlags & PSF_REARVIEW) == 0 && !m_bSuppressed) {
        const zadCorvathPrimaryWeapon* primary = m_pPlayer->CurrentPrimary();
        // Ammunition gauge.
        if (primary != nullptr && (!m_bSimple || m_bAlternate)) {
            const zadPrimaryWeaponInfo* info = primary->WeaponInfo();
            const int32 maximum = info != nullptr && info->ammo != nullptr ? info->ammo->max : 0;
            // A weapon without an ammunition maximum has no gauge.
            if (maximum > 0) {
                const float f = float(primary->GetAmmo()) / float(maximum);
                if (m_bAlternate) {
                    HudWidget_HandOver(zadReticleGaugeBarRecord{f, false});
                } else if (const int32 frame = AmmoFrame(f, m_nGaugeFrames); frame >= 0) {
                    HudWidget_HandOver(zadReticleGaugeFrameRecord{m_gaugeStrip, frame, false});
                }
            }
        }
        // Heat (or charge) gauge.
        if (primary != nullptr) {
            // Heat takes precedence, and charge shows only while there is no heat. Both are
            // measured against 100.
            const float v = primary->m_fHeat > 0.0f ? primary->m_fHeat : primary->m_fCharge;
            if (v > 0.0f) {
                const float f = 1.0f - v / 100.0f;
                if (m_bSimple) {
                    HudWidget_HandOver(zadReticleGaugeBarRecord{f, true});
                } else if (const int32 frame = HeatFrame(f, m_nGaugeFrames); frame >= 0) {
                    HudWidget_HandOver(zadReticleGaugeFrameRecord{m_gaugeStrip, frame, true});
                }
            }
        }
        // Crosshair, orbitals, power pods.
        const zadTextureRef& crosshair = m_bSimple ? m_simpleCrosshair : m_largeCrosshair;
        HudWidget_HandOver(zadReticleCrosshairRecord{crosshair, m_bSimple});
        for (uint32 i = 0; i < m_byOrbitals; ++i) {
            // The record gets the crosshair as well, because the orbit's radius comes from its
            // size.
            HudWidget_HandOver(
                zadReticleOrbitalRecord{crosshair, m_orbitalIcon, m_orbitInterp[i].GetCurrent(), m_bSimple});
        }
        if (!m_bSimple || m_bAlternate) {
            const uint8 level = m_pPlayer->m_byPowerLevel;
            const zadTextureRef& podCrosshair = m_bAlternate ? m_simpleCrosshair : m_largeCrosshair;
            // Level 0 shows one pod, level 1 two, and level 2 or more three.
            for (int32 i = 0; i <= int32(level) && i < 3; ++i) {
                HudWidget_HandOver(zadReticlePowerPodRecord{podCrosshair, m_podIcon, level, i, m_bAlternate});
            }
        }
        // The count record does not set the virtual screen itself, so it is set here first.
        HudWidget_HandOver(zadReticleScreenRecord{});
        // Secondary count.
        const zadCorvathSecondaryWeapon* secondary = m_pPlayer->CurrentSecondary();
        if (secondary != nullptr && (!m_bSimple || m_bAlternate)) {
            // A count below ten is padded to two digits, so 5 shows as "05".
            HudWidget_HandOver(
                zadReticleCountRecord{m_pFont, zadStr(zadStr::Format("%02d", secondary->GetAmmo())), m_bAlternate});
        }
    }
    // Stands outside the condition so that blending is restored even when the rear view or
    // suppression skipped the reticle.
    HudWidget_HandOver(zadReticleRestoreRecord{});
}
