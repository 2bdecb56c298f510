/*
 * Draws the player panel, the nitro gauge, the weapon names and the boss bars of one HUD look.
 * Tick reads the game state into shown values and texts; Draw packs these into small records for
 * HudWidget_HandOver, and the records' own Draw does the rendering. The three bar widgets share
 * the base's textures, its Follow, which moves a shown value toward the real one, and its Fill,
 * which turns that value into a width. A boss bar stays idle until SetTarget gives it an enemy,
 * and goes idle again when its shown value runs out.
 */
#include "game/hudWidgets/corvathHudWidgetVintra.h"

#include "framework/assert.h"
#include "game/actor.h"
#include "game/corvathGame.h"
#include "game/corvathObject.h"
#include "game/enemy/corvathEnemy.h"
#include "game/game.h"
#include "game/gameMode/gameModeSP.h"
#include "game/gameMode/levelStats.h"
#include "game/gameObjectHelper.h"
#include "game/level/corvathLevel.h"
#include "game/menu/menuManager.h"
#include "game/player/player.h"
#include "renderer/renderFont.h"
#include "renderer/renderScreen.h"
#include "rhi/rhi.h"

#include <cstring>
#include <utility>

namespace {

const uint8 kVintraWhite[4] = {255, 255, 255, 255};
const uint8 kVintraGreen[4] = {0, 255, 0, 255};

zadTextureRef VintraLoad(const char* name)
{
    zadTextureRef ref;
    ref.Assign(zadRender::cTextureManager->LoadTexture(zadStr(name), RTW_CLAMP, RTF_LINEAR));
    return ref;
}

// A picture drawn white at its own size (as the texture published it).
void VintraDrawPicture(zadTextureRenderResource* texture, float x, float y)
{
    const zadTextureRenderResource::zadPublishedSizes sizes =
        texture != nullptr ? texture->GetPublishedSizes() : zadTextureRenderResource::zadPublishedSizes();
    const float w = float(sizes.m_iPictureWidth);
    const float h = float(sizes.m_iPictureHeight);
    zadRender::cScreen->DrawTextureWhite(texture, x, y, w, h);
}

// Checks the font when the text is drawn, so the widgets can hand over records without testing it;
// a null or unloaded font draws no text.
void VintraText(zadFont* font, const zadStr& text, float x, float y, float scale, bool centre, const uint8 colour[4])
{
    if (font != nullptr && font->m_bLoaded) {
        font->DrawString(text.c_str(), x, y, scale, centre, colour, colour);
    }
}

// Carries its own texture references and a finished width, so drawing reads nothing back from the
// widget.
struct zadVintraBarRecord {
    zadTextureRef bar;
    zadTextureRef background;
    float x;
    float y;
    float fill;

    void Draw() const
    {
        static const uint8 kHalfWhite[4] = {255, 255, 255, 128};
        zadRHI::cState->EnableBlend(true);
        zadRHI::cState->SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_ZERO, RBF_ZERO);
        // The half-transparent background reaches one unit past the bar on every side and is drawn
        // even when the fill is 0, so an empty bar still shows its place.
        zadRender::cScreen->DrawTexture(background.Get(), x - 1.0f, y - 1.0f, kHalfWhite,
                                        zadCorvathHudVintraBarWidget::kBarWidth + 2.0f,
                                        zadCorvathHudVintraBarWidget::kBarHeight + 2.0f);
        if (fill > 0.0f) {
            zadRender::cScreen->DrawTextureWhite(bar.Get(), x, y, fill, zadCorvathHudVintraBarWidget::kBarHeight);
        }
    }
};

// An empty number is left out; that is how the panel drops the lives figure outside single player.
struct zadVintraPanelRecord {
    zadTextureRef frame;
    zadFont* font;
    zadFont* numberFont;
    zadStr label;
    zadStr number;

    void Draw() const
    {
        static const uint8 kGrey[4] = {148, 148, 148, 255};
        VintraDrawPicture(frame.Get(), 24.0f, 24.0f);
        if (!number.IsEmpty()) {
            VintraText(numberFont, number, 118.0f, 27.0f, 0.28f, false, kGrey);
        }
        VintraText(font, label, 24.0f, 51.0f, 1.0f, false, kVintraGreen);
    }
};

// A centred caption and a frame picture under it: the nitro gauge's and the boss bars'.
struct zadVintraCaptionRecord {
    zadTextureRef frame;
    zadFont* font;
    zadStr caption;
    float captionX;
    float frameX;

    void Draw() const
    {
        VintraText(font, caption, captionX, 429.0f, 1.0f, true, kVintraWhite);
        VintraDrawPicture(frame.Get(), frameX, 443.0f);
    }
};

// Both names end at x 616: the width measured in Tick is subtracted to find the left edge, so a
// width of 100 starts the text at 516.
struct zadVintraWeaponsRecord {
    zadFont* font;
    zadStr primary;
    zadStr secondary;
    float primaryWidth;
    float secondaryWidth;

    void Draw() const
    {
        VintraText(font, primary, 616.0f - primaryWidth, 24.0f, 1.0f, false, kVintraGreen);
        VintraText(font, secondary, 616.0f - secondaryWidth, 36.0f, 1.0f, false, kVintraGreen);
    }
};

// The step a shown value takes per tic: 1/256 of the full value, but at least 1. A full value of
// 512 gives 2, so a sweep over the whole bar takes 256 tics; a full value of 100 gives 1 and takes
// 100 tics.
float VintraStep(float full)
{
    const float step = full / 256.0f;
    return step > 1.0f ? step : 1.0f;
}

} // namespace

// ---- the bar base ------------------------------------------------------------------------------------------

zadCorvathHudVintraBarWidget::zadCorvathHudVintraBarWidget() : zadCorvathHudInterchangeable(kStyleMask)
{
    m_hullBar = VintraLoad("gfx/hud_vintra_hull_bar.png");
    m_shieldBar = VintraLoad("gfx/hud_vintra_shield_bar.png");
    m_nitroBar = VintraLoad("gfx/hud_vintra_nitro_bar.png");
    m_background = VintraLoad("gfx/hud_vintra_tlback.png");
}

float zadCorvathHudVintraBarWidget::Follow(float value, float target, float step)
{
    return zadGameModeSP::MoveToward(value, target, step);
}

float zadCorvathHudVintraBarWidget::Fill(float value, float full)
{
    // Written as negated comparisons so that a NaN also gives 0, and so that a full value of 0
    // never reaches the division.
    if (!(full > 0.0f) || !(value > 0.0f)) {
        return 0.0f;
    }
    const float fill = value / full * kBarWidth;
    // Any value above zero shows at least one unit, so a nearly empty bar can be told from an
    // empty one.
    return fill < 1.0f ? 1.0f : fill;
}

void zadCorvathHudVintraBarWidget::DrawBar(const zadTextureRef& bar, float x, float y, float fill) const
{
    HudWidget_HandOver(zadVintraBarRecord{bar, m_background, x, y, fill});
}

// ---- the player panel ---------------------------------------------------------------------------------------

zadCorvathHudVintraPlayerBars::zadCorvathHudVintraPlayerBars(zadPlayer* player)
    : m_pFont(HudWidget_GetFont()), m_pNumberFont(zadFont::GetZFont("vintranums")), m_pPlayer(player)
{
    ZAD_ASSERT_MSG(m_pPlayer != nullptr, "m_pPlayer");
    m_frame = VintraLoad("gfx/hud_vintra_player_barframe.png");
}

// Picks what the panel counts and stores it as m_dwMode: 0 kills, 1 living enemies, 2 the player's
// score, 3 the team's score. Modes 0 and 1 belong to single player, the only case that also
// refreshes the lives in m_dwNumber.
void zadCorvathHudVintraPlayerBars::Tick()
{
    zadGameInstance& game = GameInstance();
    zadGameMode* mode = game.GetGameModeObject();
    if (zadGameModeSP* sp = zadObject::Cast<zadGameModeSP>(mode)) {
        const zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
        const zadCorvathTriggerVar* count = level != nullptr ? level->m_triggerSystem.m_pNmeCount : nullptr;
        m_dwMode = count != nullptr && count->m_iValue != 0 ? 1u : 0u;
        if (m_dwMode == 1) {
            uint32 alive = 0;
            zadLinkList<zadGameObject>& head = *zadGameObjectHelperLocal::Get().GetObjectList();
            // The list is circular with the head as its end mark, so the walk starts after the
            // head and stops on returning to it. Objects that are not enemies cast to null and add
            // nothing.
            for (zadLinkList<zadGameObject>* node = head.Next(); node != &head; node = node->Next()) {
                const zadCorvathEnemy* enemy = zadObject::Cast<zadCorvathEnemy>(node->Owner());
                alive += enemy != nullptr && enemy->m_bAlive ? 1u : 0u;
            }
            m_dwCount = alive;
            SetLabel("$ENEMIES", " %u");
        } else {
            m_dwCount = uint32(LevelStats().m_nKills);
            SetLabel("$extras_gallery_kills", "%u");
        }
        m_dwNumber = uint32(sp->m_nLives);
    } else {
        const int32 team = m_pPlayer->m_nTeam;
        // The range test keeps the index inside the four team scores; a player with a team outside
        // it gets the personal score instead.
        if (mode != nullptr && mode->IsTeamGame() && team >= 0 && team < 4) {
            m_dwMode = 3;
            m_dwCount = uint32(teamScores[team]);
            SetLabel("$POINTS", " %u");
        } else {
            m_dwMode = 2;
            m_dwCount = uint32(m_pPlayer->m_nScore);
            SetLabel("FRAGS", " %u");
        }
    }
    const zadPuppet* ship = m_pPlayer->GetPuppet();
    // With no ship the label is already up to date, while the shown shield and hull keep their
    // last values.
    if (ship == nullptr) {
        return;
    }
    const float fullShield = ship->GetMaxShield();
    const float fullHull = ship->GetMaxHull();
    const bool invulnerable = (uint32(ship->m_objectFlags) & SHIPFLAG_INVULNERABLE) != 0;
    // An invulnerable ship is shown with full bars. Only the target changes, so the bars sweep up
    // to full and sweep back to the real values once the flag is cleared.
    m_fShownShield = Follow(m_fShownShield, invulnerable ? fullShield : ship->m_shield, VintraStep(fullShield));
    m_fShownHull = Follow(m_fShownHull, invulnerable ? fullHull : ship->m_hull, VintraStep(fullHull));
}

void zadCorvathHudVintraPlayerBars::SetLabel(const char* key, const char* format)
{
    // The label changes only with the mode, the count or the language's text of the key: the
    // key's text is looked up every tic (the language may change) and compared with the one the
    // label was made from, and the label is converted and formatted again only when one differs.
    const char* words = zadTranslation::GetString(key);
    // m_bLabelMade forces the first build, before there is a remembered mode, count or text to
    // compare with.
    if (m_bLabelMade && m_dwLabelMode == m_dwMode && m_dwLabelCount == m_dwCount &&
        std::strcmp(m_sLabelWords.c_str(), words) == 0) {
        return;
    }
    // The count follows the translated words: 7 living enemies append " 7", while the kills format
    // appends "7" without a space.
    m_sLabel = zadTranslation::Translate(key) + zadStr(zadStr::Format(format, m_dwCount));
    m_sLabelWords = words;
    m_dwLabelMode = m_dwMode;
    m_dwLabelCount = m_dwCount;
    m_bLabelMade = true;
}

void zadCorvathHudVintraPlayerBars::Draw()
{
    const zadPuppet* ship = m_pPlayer->GetPuppet();
    if (ship == nullptr) {
        return;
    }
    // Left empty in modes 2 and 3, where m_dwNumber is not kept up to date.
    zadStr number = m_dwMode <= 1 ? zadStr(zadStr::Format("%u", m_dwNumber)) : zadStr();
    HudWidget_HandOver(zadVintraPanelRecord{m_frame, m_pFont, m_pNumberFont, m_sLabel, std::move(number)});
    DrawBar(m_shieldBar, 28.0f, 27.0f, Fill(m_fShownShield, ship->GetMaxShield()));
    DrawBar(m_hullBar, 28.0f, 40.0f, Fill(m_fShownHull, ship->GetMaxHull()));
}

// ---- the nitro gauge -----------------------------------------------------------------------------------------

zadCorvathHudVintraNitroBar::zadCorvathHudVintraNitroBar(zadPlayer* player)
    : m_pFont(HudWidget_GetFont()), m_pPlayer(player)
{
    ZAD_ASSERT_MSG(m_pPlayer != nullptr, "m_pPlayer");
    m_frame = VintraLoad("gfx/hud_vintra_boss_barframe.png");
}

void zadCorvathHudVintraNitroBar::Tick()
{
    const zadPuppet* ship = m_pPlayer->GetPuppet();
    if (ship == nullptr) {
        return;
    }
    // The pod's flag makes the gauge aim for 100, the same full value Draw passes to Fill,
    // whatever the player's own nitro is.
    const bool pod = (uint32(ship->m_objectFlags) & SHIPFLAG_GOLDENPOWERPOD) != 0;
    m_fShownNitro = Follow(m_fShownNitro, pod ? 100.0f : m_pPlayer->m_fNitro, 1.0f);
}

void zadCorvathHudVintraNitroBar::Draw()
{
    // Tests the shown value, not the player's nitro, so the gauge stays until its bar has run
    // down.
    if (!(m_fShownNitro > 0.0f)) {
        return;
    }
    HudWidget_HandOver(zadVintraCaptionRecord{m_frame, m_pFont, zadStr("NITRO"), 571.5f, 527.0f});
    DrawBar(m_nitroBar, 531.0f, 446.0f, Fill(m_fShownNitro, 100.0f));
}

// ---- the weapon names ----------------------------------------------------------------------------------------

zadCorvathHudVintraWeapons::zadCorvathHudVintraWeapons(zadPlayer* player)
    : zadCorvathHudInterchangeable(zadCorvathHudVintraBarWidget::kStyleMask), m_pPlayer(player),
      m_pFont(HudWidget_GetFont())
{
    ZAD_ASSERT_MSG(m_pPlayer != nullptr, "m_pPlayer");
}

void zadCorvathHudVintraWeapons::Tick()
{
    const zadCorvathPrimaryWeapon* primary = m_pPlayer->CurrentPrimary();
    const zadCorvathSecondaryWeapon* secondary = m_pPlayer->CurrentSecondary();
    // Show copies the text before it returns, so the pointer from GetName is needed only during
    // the call.
    m_primary.Show(m_pFont, primary != nullptr ? primary->GetName().c_str() : nullptr, m_sPrimaryName,
                   m_fPrimaryWidth);
    m_secondary.Show(m_pFont, secondary != nullptr ? secondary->GetName().c_str() : nullptr, m_sSecondaryName,
                     m_fSecondaryWidth);
}

// Keeps one weapon's name and width for Draw. A null source, meaning no current weapon, clears
// both and resets measured, so the next weapon is measured afresh even if its name is the same as
// before.
void zadCorvathHudVintraWeapons::Line::Show(zadFont* font, const char* source, zadStr& name, float& width)
{
    if (source == nullptr) {
        if (measured || name.Length() != 0 || width != 0.0f) {
            name = zadStr();
            width = 0.0f;
            measured = false;
        }
        return;
    }
    // The name is copied and measured again only when it or the font's scale changed.
    const float fontScale = font != nullptr ? font->m_scale : 0.0f;
    // The scale is compared too, because the width was measured at the font's scale and the right
    // alignment depends on it.
    if (measured && scale == fontScale && std::strcmp(name.c_str(), source) == 0) {
        return;
    }
    name = source;
    width = font != nullptr ? font->StringWidth(name.c_str(), font->m_scale, -1) : 0.0f;
    scale = fontScale;
    measured = true;
}

void zadCorvathHudVintraWeapons::Draw()
{
    HudWidget_HandOver(
        zadVintraWeaponsRecord{m_pFont, m_sPrimaryName, m_sSecondaryName, m_fPrimaryWidth, m_fSecondaryWidth});
}

// ---- the boss bars -------------------------------------------------------------------------------------------

zadCorvathHudVintraBossBar::zadCorvathHudVintraBossBar(int32 barIndex)
    : m_pFont(HudWidget_GetFont()), m_iBarIndex(barIndex)
{
    m_frame = VintraLoad("gfx/hud_vintra_boss_barframe.png");
}

// Starts or restarts the bar for an enemy. The maximum is read once here and stays the bar's full
// value until the next call. A null enemy is accepted and gives a maximum of 0 and the fallback
// name.
void zadCorvathHudVintraBossBar::SetTarget(zadCorvathObject* enemy)
{
    if (m_target.Get() != enemy) {
        m_target.Assign(enemy);
    }
    m_bActive = true;
    m_fMaximum = enemy != nullptr ? enemy->GetMaxShield() : 0.0f;
    // Starting from 0 makes the bar fill up when the enemy appears; Tick then raises it before
    // testing for an empty bar.
    m_fShown = 0.0f;
    // The definition's name, or the translated "$ENEMY" for an enemy without one.
    const zadCorvathEnemy* asEnemy = zadObject::Cast<zadCorvathEnemy>(enemy);
    const char* name = asEnemy != nullptr ? asEnemy->GetDefinitionName() : nullptr;
    m_sName = name != nullptr && name[0] != '\0' ? zadStr(name) : zadTranslation::GetString("$ENEMY");
}

void zadCorvathHudVintraBossBar::ClearTarget()
{
    m_target.Release();
    m_bActive = false;
}

zadCorvathObject* zadCorvathHudVintraBossBar::GetTarget() const
{
    // The downcast holds because SetTarget accepts nothing but a zadCorvathObject.
    return static_cast<zadCorvathObject*>(m_target.Get());
}

void zadCorvathHudVintraBossBar::Tick()
{
    const zadCorvathObject* target = GetTarget();
    if (target == nullptr) {
        return;
    }
    m_fShown = Follow(m_fShown, target->m_shield, VintraStep(m_fMaximum));
    // The shown value decides the end, so the bar drains before it disappears: with a maximum of
    // 512, a shield falling from full to 0 at once still takes 256 tics.
    if (!(m_fShown > 0.0f)) {
        ClearTarget();
    }
}

void zadCorvathHudVintraBossBar::Draw()
{
    if (!m_bActive) {
        return;
    }
    // Each index moves caption, frame and bar together by 111.25: index 0 has its frame at x 24
    // and its bar at 28, index 1 at 135.25 and 139.25.
    const float offset = float(m_iBarIndex) * 111.25f;
    HudWidget_HandOver(zadVintraCaptionRecord{m_frame, m_pFont, m_sName, offset + 68.5f, offset + 24.0f});
    DrawBar(m_hullBar, offset + 28.0f, 446.0f, Fill(m_fShown, m_fMaximum));
}
