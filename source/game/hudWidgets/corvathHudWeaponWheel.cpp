/*
 * Shows a wheel of weapon icons from which the player picks by direction. Init loads one icon per
 * weapon id and sizes the item list to match; SetOpen then refills the list with the ids the
 * player can choose, and an entry of -1 marks a slot that cannot be chosen. UpdateSelection turns
 * look or movement input into a slot, Tick advances the fade and the pointer, and Draw hands over
 * records for ring, icons, pointer and name. The two derived widgets supply the weapon kind: its
 * icons, its usable weapons and the selected name.
 */
#include "game/hudWidgets/corvathHudWeaponWheel.h"

#include "core/engine.h"
#include "framework/assert.h"
#include "game/defs/primaryWeaponDef.h"
#include "game/defs/secondaryWeaponDef.h"
#include "game/player/player.h"
#include "math/angle.h"
#include "platform/platformApp.h"
#include "renderer/batchedVertices.h"
#include "renderer/renderFont.h"
#include "renderer/renderScreen.h"
#include "rhi/rhi.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace {

constexpr float kWheelPi = std::numbers::pi_v<float>;
// The network sends a weapon id in one byte.
constexpr int32 kWheelHighestId = 255;

// The slot count (the highest usable weapon id + 1) and the icons of one kind's definitions; ids
// above 255 are left out with one warning a kind.
template <typename Definitions>
void WheelLoadIcons(zadArray<zadTextureRef>& icons, uint32& slots, const char* kind)
{
    // Each instantiation of the template has its own flag, and reloading the icons does not reset
    // it.
    static bool sWarned = false;
    icons.Clear();
    zadArray<zadStr> names;
    Definitions::GetWeaponNames(names);
    // Starting at -1 gives 0 slots when no usable definition exists; UpdateSelection and Draw then
    // return early.
    int32 highest = -1;
    for (uint32 i = 0; i < names.Length(); ++i) {
        const auto* info = Definitions::Find(names[i].c_str());
        if (info == nullptr) {
            continue;
        }
        if (info->weaponID > kWheelHighestId) {
            if (!sWarned) {
                sWarned = true;
                zadPlatform::cApp->Warning("zadHudQuickSelectWidget: the %s weapon \"%s\" has the id %d above %d; "
                                           "the quick-select wheel leaves it out\n",
                                           kind, info->name.c_str(), info->weaponID, kWheelHighestId);
            }
            continue;
        }
        highest = std::max(highest, info->weaponID);
    }
    // Slots are counted by id, not by definition: ids 0, 1 and 7 give 8 slots, five of them
    // without a weapon.
    slots = uint32(highest + 1);
    for (uint32 i = 0; i < slots; ++i) {
        zadTextureRef icon;
        if (const auto* info = Definitions::FindByWeaponID(int32(i))) {
            icon.Assign(zadRender::cTextureManager->LoadTexture(
                zadStr::Format("gfx/weapons/%s.png", info->name.c_str()), RTW_CLAMP, RTF_LINEAR));
        }
        // An id without a definition still gets an empty reference, since the position in the
        // array has to equal the weapon id.
        icons.Push(std::move(icon));
    }
}

// The ring: an annulus of 64 segments about the centre, dark green at the given alpha.
struct zadWheelRingRecord {
    int32 alpha;

    void Draw() const
    {
        constexpr int32 kSegments = 64;
        // The band reaches from 76.8 to 204.8 units from the centre, so the icons at their final
        // radius of 160 and the pointer both lie on it.
        constexpr float kInner = 0.6f * 128.0f;
        constexpr float kOuter = 1.6f * 128.0f;
        const uint8 colour[4] = {16, 64, 16, uint8(alpha)};
        zadRHI::cState->EnableBlend(true);
        zadBatchedVertices& batch = Render_GetImmediateBatch();
        // One pair of vertices more than there are segments: the last pair repeats the first
        // position, so the final segment closes the ring without wrapping its indices.
        for (int32 i = 0; i <= kSegments; ++i) {
            const float a = float(i) * 2.0f * kWheelPi / float(kSegments);
            const float s = std::sin(a);
            const float c = std::cos(a);
            batch.AddVertex(320.0f + s * kInner, 240.0f + c * kInner, 0.0f, 0.0f, 0.0f, colour);
            batch.AddVertex(320.0f + s * kOuter, 240.0f + c * kOuter, 0.0f, 0.0f, 0.0f, colour);
        }
        for (int32 i = 0; i < kSegments; ++i) {
            const int32 v = i * 2;
            batch.AddTriangle(v, v + 1, v + 2);
            batch.AddTriangle(v + 1, v + 3, v + 2);
        }
        Render_GetWhiteTexture()->Bind();
        batch.DrawTriangles();
    }
};

// One icon on its circle: slot `index` of slices of `slice` degrees at radius `radius`.
struct zadWheelIconRecord {
    float slice;
    int32 brightness;
    float radius;
    int32 index;
    int32 alpha;
    zadTextureRef icon;

    void Draw() const
    {
        // Slots without an icon draw nothing but keep their place on the circle.
        zadTextureRenderResource* texture = icon.Get();
        if (texture == nullptr) {
            return;
        }
        // Slot 0 is at the top, and the slots run anticlockwise because the sine is subtracted
        // below. With 4 slots, slot 1 is at 90 degrees and lands at 320 - radius, on the left.
        const float a = float(index) * slice * kWheelPi / 180.0f;
        const zadTextureRenderResource::zadPublishedSizes sizes = texture->GetPublishedSizes();
        const float pw = float(sizes.m_iWidth);
        const float ph = float(sizes.m_iHeight);
        const uint8 b = uint8(brightness);
        const uint8 colour[4] = {b, b, b, uint8(alpha)};
        // Icons are drawn at half their texture size, so a quarter of it centres them: a 64-unit
        // texture is drawn 32 wide and starts 16 before its centre.
        zadRender::cScreen->DrawTexture(texture, 320.0f - pw / 4.0f - std::sin(a) * radius,
                                        240.0f - ph / 4.0f - std::cos(a) * radius, colour, pw / 2.0f, ph / 2.0f);
    }
};

// The pointer: a triangle whose tip points at the slot of `angle`.
struct zadWheelPointerRecord {
    int32 alpha;
    float angle;

    void Draw() const
    {
        // The negated angle matches the pointer to the icon layout. For slot 0 the angle is -pi,
        // which turns the tip from (0, 96) to (0, -96), straight up at y = 144. Slot 1 of 4 has
        // -pi/2, and the tip points left, where its icon is.
        const float r = -angle;
        const float c = std::cos(r);
        const float s = std::sin(r);
        const float corners[3][2] = {{-16.0f, 80.0f}, {0.0f, 96.0f}, {16.0f, 80.0f}};
        const uint8 outer[4] = {64, 64, 64, uint8(alpha)};
        const uint8 tip[4] = {255, 255, 255, uint8(alpha)};
        zadBatchedVertices& batch = Render_GetImmediateBatch();
        for (int32 i = 0; i < 3; ++i) {
            const float x = corners[i][0] * c - corners[i][1] * s + 320.0f;
            const float y = corners[i][0] * s + corners[i][1] * c + 240.0f;
            // Only the tip is white, so the triangle shades from grey towards the chosen slot.
            batch.AddVertex(x, y, 0.0f, 0.0f, 0.0f, i == 1 ? tip : outer);
        }
        batch.AddTriangle(0, 1, 2);
        Render_GetWhiteTexture()->Bind();
        batch.DrawTriangles();
    }
};

// The selected weapon's name, centred, in green.
struct zadWheelNameRecord {
    zadFont* font;
    int32 alpha;
    zadStr name;

    void Draw() const
    {
        if (font == nullptr) {
            return;
        }
        const uint8 colour[4] = {0, 255, 0, uint8(alpha)};
        font->DrawString(name.c_str(), 320.0f, 240.0f, 1.0f, true, colour, colour);
    }
};

} // namespace

zadHudQuickSelectWidget::zadHudQuickSelectWidget(zadPlayer* player) : m_pPlayer(player)
{
    ZAD_ASSERT_MSG(m_pPlayer != nullptr, "m_pPlayer");
}

void zadHudQuickSelectWidget::Init()
{
    // Derived constructors call this, not the base constructor, because LoadIcons is supplied by
    // the derived class and could not be reached while the base is still being built.
    m_nSelected = -1;
    m_fFade = 0.0f;
    m_bOpen = false;
    m_pFont = HudWidget_GetFont();
    // Must come before the loop below, which sizes m_items by the icons just loaded.
    LoadIcons();
    m_items.Clear();
    for (uint32 i = 0; i < m_icons.Length(); ++i) {
        m_items.Push(0);
    }
}

void zadHudQuickSelectWidget::SetOpen(bool open)
{
    // Repeating the current state does nothing, so the list is not rebuilt on such a call.
    if (open == m_bOpen) {
        return;
    }
    m_bOpen = open;
    // All entries are cleared first because RebuildItems only adds weapons; one that has run out
    // since the last time would otherwise stay selectable. This happens on closing too, while the
    // wheel may still be fading.
    for (uint32 i = 0; i < m_items.Length(); ++i) {
        m_items[i] = -1;
    }
    RebuildItems();
}

void zadHudQuickSelectWidget::MarkSelectable(int32 weaponId)
{
    // An id outside the list is ignored, which covers the weapons WheelLoadIcons left out for an
    // id above 255. Marking the same id twice is harmless.
    if (weaponId >= 0 && uint32(weaponId) < m_items.Length()) {
        m_items[uint32(weaponId)] = weaponId;
    }
}

void zadHudQuickSelectWidget::Tick()
{
    if (m_bOpen) {
        // A full fade takes about 30 tics in either direction, and closing halfway fades out from
        // the value reached.
        m_fFade = std::min(m_fFade + 1.0f / 30.0f, 1.0f);
        m_fShownAngle = float(zadAngle(m_fShownAngle).Interpolate(m_fTargetAngle, 0.25f));
    } else if (m_fFade > 0.0f) {
        m_fFade = std::max(m_fFade - 1.0f / 30.0f, 0.0f);
    }
    // The selection outlasts SetOpen(false) until the next Tick, so code that acts on the choice
    // has to read it before then.
    if (!m_bOpen && m_nSelected != -1) {
        m_nSelected = -1;
    }
}

void zadHudQuickSelectWidget::UpdateSelection(const zadPlayer& player)
{
    const uint32 n = m_nSlots;
    if (n == 0) {
        return;
    }
    const zadPlayerCmd& cmd = player.m_cmd;
    float u = 0.0f;
    float v = 0.0f;
    // Look input takes precedence over movement. Both limits are compared with squared lengths:
    // 0.002 is a deflection of about 0.045, and 0.9 one of about 0.95, so movement counts only
    // when nearly full. Below both, the earlier target and selection stay.
    if (cmd.m_fLookX * cmd.m_fLookX + cmd.m_fLookY * cmd.m_fLookY >= 0.002f) {
        u = cmd.m_fLookY;
        v = cmd.m_fLookX;
    } else if (cmd.m_fMoveForward * cmd.m_fMoveForward + cmd.m_fMoveSide * cmd.m_fMoveSide >= 0.9f) {
        // The sign makes a forward push point to the top: forward 1 gives u = -1 and an angle of
        // half a turn, the centre of slot 0. A sideways push of 1 gives pi/2, which with 4 slots
        // is slot 3, on the right.
        u = -cmd.m_fMoveForward;
        v = cmd.m_fMoveSide;
    } else {
        return;
    }
    const float length = std::sqrt(u * u + v * v);
    const zadAngle angle = length > 0.0f ? zadAngle(std::atan2(v / length, u / length)) : zadAngle(0.0f);
    // The slot whose centre is nearest (the lower index on a tie). Every direction lies within
    // half a step of some centre; taking the nearest rather than the first within half a step
    // leaves no gap where rounding puts a boundary direction just outside both neighbours.
    const float step = 360.0f / float(n) * kWheelPi / 180.0f;
    uint32 slot = 0;
    float nearest = 1e30f;
    for (uint32 i = 0; i < n; ++i) {
        const float off = std::fabs(angle.Diff(float(i) * step - kWheelPi));
        if (off < nearest) {
            nearest = off;
            slot = i;
        }
    }
    // The pointer turns to the slot even if nothing can be chosen there, while the selection
    // changes only for a selectable one. Pointing at an empty slot therefore keeps the previous
    // choice.
    m_fTargetAngle = float(zadAngle(float(slot) * step - kWheelPi));
    if (slot < m_items.Length() && m_items[slot] != -1) {
        ZAD_ASSERT_MSG(m_pPlayer != nullptr, "m_pPlayer");
        m_nSelected = m_items[slot];
    }
}

// Maps the linear fade to a curve that starts fast and settles gently: 0 gives 0, 0.5 gives about
// 0.85 and 1 gives 1.
float zadHudQuickSelectWidget::Ease(float fade)
{
    const float t = 1.0f - fade;
    return 0.5f + 0.5f * std::cos(t * t * kWheelPi);
}

uint8 zadHudQuickSelectWidget::PulseBrightness(int32 tic)
{
    // The cosine term lies between -63 and 63, so the sum lies between -127 and -1, and the
    // conversion to uint8 wraps that to 129 up to 255. Tic 0 gives 63 - 64 = -1, which becomes
    // 255. One pulse lasts about 23.6 tics.
    return uint8(int32(std::cos(float(tic) * 0.2666667f) * 63.0f) - 64);
}

void zadHudQuickSelectWidget::Draw()
{
    ZAD_ASSERT_MSG(m_pPlayer != nullptr, "m_pPlayer");
    const float e = Ease(m_fFade);
    if (m_nSlots == 0 || !IsVisible()) {
        return;
    }
    HudWidget_HandOver(zadWheelRingRecord{int32(e * 176.0f)});
    const float slice = 360.0f / float(m_nSlots);
    // The icons move inwards from 300 to 160 units as the wheel opens and back out as it closes.
    const float radius = 300.0f - 140.0f * e;
    for (uint32 i = 0; i < m_nSlots && i < m_icons.Length(); ++i) {
        const int32 item = i < m_items.Length() ? m_items[i] : -1;
        int32 brightness = 255;
        int32 alpha = int32(e * 255.0f);
        // Tested before the comparison with m_nSelected, which is also -1 when nothing is
        // selected; in the other order every empty slot would pulse. Black at low alpha leaves a
        // faint silhouette of the weapon.
        if (item == -1) {
            brightness = 0;
            alpha = int32(e * 64.0f);
        } else if (item == m_nSelected) {
            brightness = PulseBrightness(EngineLocal().m_ticCount);
        }
        HudWidget_HandOver(zadWheelIconRecord{slice, brightness, radius, int32(i), alpha, m_icons[i]});
    }
    HudWidget_HandOver(zadWheelPointerRecord{int32(e * 255.0f), m_fShownAngle});
    // The pointer is shown without a selection as well; only the name needs one.
    if (m_nSelected != -1) {
        if (const char* name = GetSelectedName()) {
            HudWidget_HandOver(zadWheelNameRecord{m_pFont, int32(e * 255.0f), zadStr(name)});
        }
    }
}

// ---- primary -----------------------------------------------------------------------------------

zadHudQuickSelectPrimaryWidget::zadHudQuickSelectPrimaryWidget(zadPlayer* player) : zadHudQuickSelectWidget(player)
{
    Init();
}

void zadHudQuickSelectPrimaryWidget::LoadIcons()
{
    WheelLoadIcons<zadPrimaryWeaponDefinition>(m_icons, m_nSlots, "primary");
}

void zadHudQuickSelectPrimaryWidget::RebuildItems()
{
    const zadArray<zadCorvathPrimaryWeapon>& weapons = m_pPlayer->m_primaryWeapons;
    // The player's slots are in select-slot order; the wheel's entries are by weapon id.
    for (uint32 i = 0; i < weapons.Length(); ++i) {
        const zadCorvathPrimaryWeapon& weapon = weapons[i];
        if (weapon.m_pDefinition == nullptr) {
            continue;
        }
        const int32 id = weapon.m_pDefinition->weaponID;
        // A default weapon stays selectable without being owned or having ammunition; others need
        // both.
        if ((weapon.m_bOwned && weapon.GetAmmo() >= 1) || weapon.m_pDefinition->bDefault) {
            MarkSelectable(id);
        }
    }
}

const char* zadHudQuickSelectPrimaryWidget::GetSelectedName() const
{
    // With no selection, or an id whose definition is not found, the result is null and Draw omits
    // the name. Otherwise the pointer refers to the definition's own string, which the caller must
    // not free.
    const zadPrimaryWeaponInfo* info =
        m_nSelected == -1 ? nullptr : zadPrimaryWeaponDefinition::FindByWeaponID(m_nSelected);
    return info != nullptr ? info->name.c_str() : nullptr;
}

// ---- secondary ---------------------------------------------------------------------------------

zadHudQuickSelectSecondaryWidget::zadHudQuickSelectSecondaryWidget(zadPlayer* player) : zadHudQuickSelectWidget(player)
{
    Init();
}

void zadHudQuickSelectSecondaryWidget::LoadIcons()
{
    WheelLoadIcons<zadSecondaryWeaponDefinition>(m_icons, m_nSlots, "secondary");
}

void zadHudQuickSelectSecondaryWidget::RebuildItems()
{
    const zadArray<zadCorvathSecondaryWeapon>& weapons = m_pPlayer->m_secondaryWeapons;
    for (uint32 i = 0; i < weapons.Length(); ++i) {
        // Unlike for primary weapons there is no exception for defaults: the weapon must be owned
        // and have at least one round left.
        if (weapons[i].m_pDefinition != nullptr && weapons[i].m_bOwned && weapons[i].GetAmmo() > 0) {
            MarkSelectable(weapons[i].m_pDefinition->weaponID);
        }
    }
}

const char* zadHudQuickSelectSecondaryWidget::GetSelectedName() const
{
    const zadSecondaryWeaponInfo* info =
        m_nSelected == -1 ? nullptr : zadSecondaryWeaponDefinition::FindByWeaponID(m_nSelected);
    return info != nullptr ? info->name.c_str() : nullptr;
}
