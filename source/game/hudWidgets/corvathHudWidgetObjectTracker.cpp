/*
 * Finds objects in the player's view and puts a mark on them at their projected window position.
 * Draw fetches the camera, then passes ships or level objects to Consider, which applies the view
 * tests. With m_bDrawAll set, Consider traces and draws at once; otherwise it collects candidates,
 * and Draw traces them from the centre outward until one is in sight. Subclasses choose through
 * the flags, IsCandidate and DrawTarget. The marks themselves are records holding copies of
 * position and colour, handed over for drawing.
 */
#include "game/hudWidgets/corvathHudWidgetObjectTracker.h"

#include "framework/assert.h"
#include "framework/delegate.h"
#include "game/corvathCollision.h"
#include "game/corvathGame.h"
#include "game/game.h"
#include "game/gameMode/gameMode.h"
#include "game/level/corvathLevel.h"
#include "game/model/worldPass.h"
#include "game/player/player.h"
#include "game/playerPuppet/puppet.h"
#include "math/matrix.h"
#include "renderer/batchedVertices.h"
#include "renderer/renderFont.h"
#include "renderer/renderScreen.h"
#include "renderer/renderUtils.h"
#include "renderer/renderView.h"
#include "renderer/renderer.h"
#include "rhi/rhi.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace {

// Viewport-pixel drawing for the length of a record's body: scissor off, projection and
// model-view replaced (x 0..W left to right, y 0..H top to bottom), put back at the end.
class zadTrackerPixelSpace {
public:
    // Without a device state or viewport the size stays 0, so users must check IsValid before they
    // draw.
    zadTrackerPixelSpace()
    {
        const zadRHIViewport* viewport = zadRHI::cState != nullptr ? zadRHI::cState->GetViewport() : nullptr;
        m_width = viewport != nullptr ? float(viewport->width) : 0.0f;
        m_height = viewport != nullptr ? float(viewport->height) : 0.0f;
        if (zadRHI::cState != nullptr) {
            zadRHI::cState->EnableScissorTest(false);
            zadRHI::cState->ResetScissorRect();
        }
        // The matrices need the size read above, so they are optionals filled here, not in an
        // initialiser list. As members they are destroyed in reverse order, the model-view first.
        m_projection.emplace(zadMatrix());
        m_modelView.emplace(Render_OrthoMatrix(0.0f, 0.0f, m_width, m_height));
    }
    bool IsValid() const { return zadRHI::cState != nullptr && m_width > 0.0f && m_height > 0.0f; }

private:
    float m_width;
    float m_height;
    std::optional<zadScopedProjectionMatrix> m_projection;
    std::optional<zadScopedModelViewMatrix> m_modelView;
};

// Texture coordinates of the four corner copies at (L,T), (Rt,T), (L,B), (Rt,B), and the
// direction each copy stands out in.
const float kTrackerBracketST[4][4][2] = {
    {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, // up-left, as stored
    {{1, 1}, {0, 1}, {1, 0}, {0, 0}}, // down-right, half a turn
    {{1, 0}, {0, 0}, {1, 1}, {0, 1}}, // up-right, mirrored left-right
    {{0, 1}, {1, 1}, {0, 0}, {1, 0}}, // down-left, mirrored top-bottom
};
// Row q goes with row q of the texture coordinates. With an offset of 75, row 2 moves its copy 75
// pixels right and 75 up, since y grows downward.
const float kTrackerBracketOffset[4][2] = {{-1, -1}, {1, 1}, {1, -1}, {-1, 1}};

struct zadTrackerBracketRecord {
    zadTextureRef texture;
    float x;
    float y;
    float offset;
    uint8 colour[4];

    void Draw() const
    {
        zadTrackerPixelSpace space;
        zadTextureRenderResource* image = texture.Get();
        // Leaving early is fine for the matrices: the destructor of space puts them back on each
        // way out.
        if (!space.IsValid() || image == nullptr) {
            return;
        }
        image->Bind();
        const zadTextureRenderResource::zadPublishedSizes sizes = image->GetPublishedSizes();
        const float w = float(sizes.m_iPictureWidth);
        const float h = float(sizes.m_iPictureHeight);
        // Corners of a picture centred on the point, before the push outward. A 64 x 64 picture at
        // (400, 300) with offset 75 puts copy 0 at x 293 to 357 and y 193 to 257.
        const float xs[4] = {x - w / 2.0f, x + w / 2.0f, x - w / 2.0f, x + w / 2.0f};
        const float ys[4] = {y - h / 2.0f, y - h / 2.0f, y + h / 2.0f, y + h / 2.0f};
        zadBatchedVertices& batch = Render_GetImmediateBatch();
        for (int32 q = 0; q < 4; ++q) {
            // Triangle indices count from the batch's first pending vertex, so each copy starts
            // from the count before its own four.
            const int32 base = batch.GetPendingVertexCount();
            for (int32 v = 0; v < 4; ++v) {
                batch.AddVertex(xs[v] + kTrackerBracketOffset[q][0] * offset,
                                ys[v] + kTrackerBracketOffset[q][1] * offset, 0.0f, kTrackerBracketST[q][v][0],
                                kTrackerBracketST[q][v][1], colour);
            }
            batch.AddTriangle(base + 0, base + 2, base + 1);
            batch.AddTriangle(base + 1, base + 2, base + 3);
        }
        // Brackets are added to the picture behind them; ordinary alpha blending is set again
        // afterwards for whatever draws next.
        zadRHI::cState->SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE, RBF_ZERO, RBF_ZERO);
        batch.DrawTriangles();
        zadRHI::cState->SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_ZERO, RBF_ZERO);
    }
};

struct zadTrackerDefendBarRecord {
    float barX;
    float barY;
    float x;
    float y;
    uint8 colour[4];
    float length;

    void Draw() const
    {
        zadTrackerPixelSpace space;
        if (!space.IsValid() || zadRender::cScreen == nullptr) {
            return;
        }
        static const uint8 kBackground[4] = {0, 12, 0, 127};
        zadRender::cScreen->DrawTexture(Render_GetWhiteTexture(), x, y, kBackground, 100.0f, 8.0f);
        // With no shield left only the dark background is drawn.
        if (length > 0.0f) {
            zadRender::cScreen->DrawTexture(Render_GetWhiteTexture(), barX, barY, colour, length, 6.0f);
        }
    }
};

// Unlike the other two records this one sets up no pixel space, because the text is placed in the
// HUD's own coordinates.
struct zadTrackerNameRecord {
    zadFont* font;
    zadStr name;
    zadStr numbers;
    float x;
    float y;
    uint8 colour[4];

    void Draw() const
    {
        // The font is tested when the record draws; until it has loaded, the tag is left out.
        if (font == nullptr || !font->m_bLoaded || zadRender::cScreen == nullptr) {
            return;
        }
        float sx = x;
        float sy = y;
        // Turns the window pixels into HUD coordinates in place. The 20 units up and down are
        // applied afterwards, so their size on screen follows the HUD and not the pixel count.
        zadRender::cScreen->WindowToScreen(&sx, &sy, true);
        font->DrawStringShadowed(name.c_str(), sx, sy - 20.0f, 0.5f, true, 0.25f, 0.25f, colour, colour);
        font->DrawStringShadowed(numbers.c_str(), sx, sy + 20.0f, 0.5f, true, 0.25f, 0.25f, colour, colour);
    }
};

// Clamps first, because converting a float outside 0..255 to uint8 is undefined.
uint8 TrackerByte(float v)
{
    return uint8(std::clamp(v, 0.0f, 255.0f));
}

} // namespace

void HudTracker_DrawTargetBrackets(const zadTextureRef& texture, const float point[3], float offset,
                                   const uint8 colour[4])
{
    // The point and colour arrays belong to the caller, so their values are copied into the
    // record.
    zadTrackerBracketRecord record{texture, point[0], point[1], offset, {colour[0], colour[1], colour[2], colour[3]}};
    HudWidget_HandOver(std::move(record));
}

void HudTracker_DrawDefendBar(const float point[3], float shield)
{
    zadTrackerDefendBarRecord record{};
    float offsetX = 0.0f;
    // BarFor gives the bar's offset from the left of the background; length and colour go straight
    // into the record.
    zadCorvathHudDefendObjTracker::BarFor(shield, offsetX, record.length, record.colour);
    record.barX = point[0] + offsetX;
    record.barY = point[1] + 2.0f;
    record.x = point[0];
    record.y = point[1];
    HudWidget_HandOver(record);
}

void HudTracker_DrawNameTag(zadFont* font, const zadStr& name, const zadStr& numbers, const float point[3],
                            const uint8 colour[4])
{
    zadTrackerNameRecord record{font, name, numbers, point[0], point[1], {colour[0], colour[1], colour[2], colour[3]}};
    HudWidget_HandOver(std::move(record));
}

// ---- the shared search ------------------------------------------------------------------------------------

zadCorvathHudObjectTracker::zadCorvathHudObjectTracker(zadPlayer* player) : m_pPlayer(player)
{
    ZAD_ASSERT_MSG(m_pPlayer != nullptr, "m_pPlayer");
}

// Gets the camera from the main sub-view listed for this local player. Returns false for a player
// who is not local or has no such view; view and startGroup are then left alone.
bool zadCorvathHudObjectTracker::FindCamera(const zadPlayer& player, zadRenderView& view, int32& startGroup)
{
    const int32 localNum = GameInstance().GetLocalPlayerNum(&player);
    if (localNum < 0) {
        return false;
    }
    zadCorvathLocalSubViewList& list = SubView_GetList();
    zadFrameDataList<zadCorvathLocalSubView>& subViews = list.List(zadCorvathLocalSubViewList::CurrentBuffer());
    const zadCorvathLocalSubView* found = nullptr;
    for (const auto* node = subViews.Head(); node != nullptr; node = node->pNext) {
        const zadCorvathLocalSubView& subView = node->payload;
        if (subView.m_iKind == zadCorvathLocalSubView::kMainView && subView.m_iLocalPlayer == localNum) {
            found = &subView;
            break;
        }
    }
    if (found == nullptr) {
        return false;
    }
    // The caller's own view is filled, so the resizing below is done on that one.
    view.Assign(found->m_view);
    startGroup = found->m_iStartGroup;
    const float width = float(player.m_nViewWidth);
    const float height = float(player.m_nViewHeight);
    // If the stored view has another size than the player's viewport, the size, the projection and
    // then the frustum are set up again, so that TestSphere and ProjectPoint agree with what the
    // player sees.
    if (std::fabs(view.m_viewportWidth - width) >= 1e-5f || std::fabs(view.m_viewportHeight - height) >= 1e-5f) {
        view.SetViewport(player.m_nViewWidth, player.m_nViewHeight);
        view.SetupProjection();
        view.UpdateFrustum();
    }
    return true;
}

// Decides whether an object lies in view, without tracing. Writes cosine and distance only when it
// returns true.
bool zadCorvathHudObjectTracker::PassesViewTests(zadCorvathObject* object, const zadRenderView& view, int32 group,
                                                 const zadVec3& forward, float& cosine, float& distance)
{
    const zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    // The object's group is checked against the level before it is used for the lookup. Any sound
    // distance other than 0 from the camera's group rules the object out.
    if (object == nullptr || level == nullptr || object->m_group < 0 ||
        uint32(object->m_group) >= level->GroupCount() ||
        level->GetGroupSoundDistance(uint32(group), uint32(object->m_group)) != 0.0f) {
        return false;
    }
    // With a radius of 0.05 it is practically the object's origin that must be in the frustum; a
    // large object whose origin is off screen is dropped.
    if (object->IsHidden() || !view.TestSphere(object->m_origin, 0.05f) || !IsCandidate(object)) {
        return false;
    }
    const zadVec3 toObject = object->m_origin - view.m_origin;
    const float length = std::sqrt(toObject.Dot(toObject));
    // An object exactly at the camera has no direction, and the division below would be by zero.
    if (!(length > 0.0f)) {
        return false;
    }
    // Cosine of the angle off the view axis: 1 at the centre, 0 at a right angle, negative behind.
    // With forward (0, 1, 0) and an object at (3, 4, 0) from the camera, the length is 5 and the
    // cosine 0.8.
    const float c = forward.Dot(toObject * (1.0f / length));
    if (!(c > 0.0f)) {
        return false;
    }
    cosine = c;
    distance = length;
    return true;
}

bool zadCorvathHudObjectTracker::InSight(zadCorvathObject* object, const zadRenderView& view, int32 group) const
{
    zadCorvathTraceResult trace;
    const zadCorvathObject* ship = m_pPlayer->GetPuppet();
    const bool hit =
        zadCorvathCollision::TraceLine(trace, view.m_origin, object->m_origin, group, ship,
                                       m_bTraceWorldOnly ? zadCorvathCollision::kTraceWorldOnly : 0, nullptr);
    // When only the world is traced, any hit is an obstacle, so sight is clear if nothing was hit.
    // Otherwise the line must end on the object itself, and another object in front hides it.
    return m_bTraceWorldOnly ? !hit : trace.m_pHitObject == object;
}

void zadCorvathHudObjectTracker::Draw()
{
    ZAD_ASSERT_MSG(m_pPlayer != nullptr, "m_pPlayer");
    const zadPuppet* ship = m_pPlayer->GetPuppet();
    if (ship == nullptr || ship->IsRemoved() || m_bInactive) {
        return;
    }
    zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    zadRenderView view;
    int32 group = 0;
    // The group is checked here because it indexes m_groups below.
    if (level == nullptr || !FindCamera(*m_pPlayer, view, group) || group < 0 || uint32(group) >= level->GroupCount()) {
        return;
    }
    zadMatrix axes;
    axes.FromQuat(view.m_rotation);
    // Row 1 of the rotation matrix is the direction the camera looks in.
    const zadVec3 forward(axes.m[1][0], axes.m[1][1], axes.m[1][2]);
    m_nCandidates = 0; // the list keeps its storage: no allocation once the longest list was seen

    if (m_bTrackPlayers) {
        zadGameInstance& game = GameInstance();
        for (int32 id = 0; id < MAX_PLAYERS; ++id) {
            zadPlayer& other = game.m_players[id];
            zadPuppet* otherShip = other.GetPuppet();
            // Empty slots, players without a ship, the player's own ship and stealthed ships are
            // passed over before any test, so no mark can appear for them.
            if (!other.m_bInGame || otherShip == nullptr || &other == m_pPlayer ||
                (uint32(otherShip->m_objectFlags) & SHIPFLAG_STEALTH) != 0) {
                continue;
            }
            Consider(otherShip, view, group, forward);
        }
    } else {
        zadCorvathGroupObjectIterator it(level->m_groups[uint64(group)]);
        for (zadCorvathObject* object = it.Next(); object != nullptr; object = it.Next()) {
            Consider(object, view, group, forward);
        }
    }
    // In this mode Consider has already drawn each object in sight and collected nothing.
    if (m_bDrawAll) {
        return;
    }
    // The best candidate is the one nearest the centre whose line of sight is clear: the
    // candidates are traced from the centre outward, and the first one in sight ends the search.
    // Of equal cosines the first one met wins.
    for (;;) {
        // Each turn takes the greatest cosine not yet tried. With 0.7, 0.95 and 0.9, and the
        // second one blocked, 0.95 is traced, then 0.9; if that is in sight, 0.7 is not traced at
        // all.
        Candidate* best = nullptr;
        for (uint32 i = 0; i < m_nCandidates; ++i) {
            Candidate& candidate = m_aCandidates[i];
            if (!candidate.tried && (best == nullptr || candidate.cosine > best->cosine)) {
                best = &candidate;
            }
        }
        // Either there were no candidates or each has been traced and found hidden.
        if (best == nullptr) {
            return;
        }
        // Marked before the trace, so each turn uses up one candidate and the loop must end.
        best->tried = true;
        if (InSight(best->object, view, group)) {
            float point[3];
            view.ProjectPoint(point, best->object->m_origin);
            DrawTarget(point, best->object, best->cosine, best->distance);
            return;
        }
    }
}

// Tests one object and either stores it for the search in Draw or, with m_bDrawAll, traces and
// draws it now, since no choice between objects is needed.
void zadCorvathHudObjectTracker::Consider(zadCorvathObject* object, const zadRenderView& view, int32 group,
                                          const zadVec3& forward)
{
    float cosine = 0.0f;
    float distance = 0.0f;
    if (!PassesViewTests(object, view, group, forward, cosine, distance)) {
        return;
    }
    if (!m_bDrawAll) {
        // Holds a bare object pointer, good for the current Draw only: the next one resets the
        // count and fills the list anew.
        const Candidate candidate{object, cosine, distance, false};
        // m_nCandidates says how many entries are valid, not the array's length. Old entries are
        // overwritten first, and the array grows only when they run out.
        if (m_nCandidates < m_aCandidates.Length()) {
            m_aCandidates[m_nCandidates] = candidate;
        } else {
            m_aCandidates.Push(candidate);
        }
        ++m_nCandidates;
        return;
    }
    if (InSight(object, view, group)) {
        float point[3];
        view.ProjectPoint(point, object->m_origin);
        DrawTarget(point, object, cosine, distance);
    }
}

// ---- the object to defend -------------------------------------------------------------------------------

zadCorvathHudDefendObjTracker::zadCorvathHudDefendObjTracker(zadPlayer* player) : zadCorvathHudObjectTracker(player)
{
    zadDelegateTable::GetGlobal().Add("OnTick", this, &zadCorvathHudDefendObjTracker::OnTick);
    // Ships and other objects in front of the objective do not hide its bar; only the world does.
    m_bTraceWorldOnly = true;
}

zadCorvathHudDefendObjTracker::~zadCorvathHudDefendObjTracker()
{
    // Undoes the constructor's registration, so that the table keeps no pointer to a destroyed
    // tracker.
    zadDelegateTable::GetGlobal().Remove("OnTick", this);
}

void zadCorvathHudDefendObjTracker::OnTick()
{
    const zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    // Checked each tic, so the search stops when the level or its objective goes away and resumes
    // when there is one again.
    m_bInactive = level == nullptr || level->m_defendObjective.Get() == nullptr;
}

bool zadCorvathHudDefendObjTracker::IsCandidate(zadCorvathObject* object)
{
    const zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    // Compares identity, so the objective alone can become a candidate.
    return level != nullptr && object != nullptr && level->m_defendObjective.Get() == object;
}

// Works out the bar for a shield of 0 to 128, from green when full to red when empty. A shield of
// 32 has lost 0.75: red 191, green 63, offset 74 and length 24.
void zadCorvathHudDefendObjTracker::BarFor(float shield, float& offsetX, float& length, uint8 colour[4])
{
    // A shield outside 0..128 (or not a number) would put the bar outside its background.
    const float s = std::isfinite(shield) ? std::clamp(shield, 0.0f, 128.0f) : 0.0f;
    const float lost = 1.0f - s / 128.0f;
    colour[0] = uint8(0.0f + (255.0f - 0.0f) * lost);
    colour[1] = uint8(255.0f + (0.0f - 255.0f) * lost);
    colour[2] = 0;
    colour[3] = 255;
    // Offset and length add up to 98 for each shield value, so the right end stays put and the bar
    // shrinks from the left.
    offsetX = 2.0f + lost * 96.0f;
    length = s / 128.0f * 96.0f;
}

void zadCorvathHudDefendObjTracker::DrawTarget(const float point[3], zadCorvathObject* object, float cosine,
                                               float distance)
{
    const zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    // The objective is looked up again, as OnTick's answer dates from the last tic.
    if (level == nullptr || level->m_defendObjective.Get() == nullptr || object == nullptr) {
        return;
    }
    HudTracker_DrawDefendBar(point, object->m_shield);
}

// ---- the other players' names -------------------------------------------------------------------------

zadCorvathHudNames::zadCorvathHudNames(zadPlayer* player)
    : zadCorvathHudObjectTracker(player), m_pFont(zadFont::GetTrueTypeFont(kFontPath, kFontSize, true, RTF_LINEAR))
{
    // The two flags go together: the search runs over the other players' ships, and each one in
    // sight gets a tag, not just the one nearest the centre.
    m_bTrackPlayers = true;
    m_bDrawAll = true;
}

// Full up to a distance of 512, then falling evenly to 0 at 2048, and at no time above the cosine.
// At distance 1280 the fade is 0.5: a cosine of 0.9 gives 0.5, a cosine of 0.3 gives 0.3.
float zadCorvathHudNames::TagAlpha(float distance, float cosine)
{
    float fade = 1.0f;
    if (distance > 512.0f) {
        fade = std::clamp(1.0f - (distance - 512.0f) / 1536.0f, 0.0f, 1.0f);
    }
    if (!(fade > 0.0f)) {
        return 0.0f;
    }
    return std::min(fade, cosine);
}

void zadCorvathHudNames::DrawTarget(const float point[3], zadCorvathObject* object, float cosine, float distance)
{
    if (m_pFont == nullptr || !(cosine > 0.0f) || object == nullptr) {
        return;
    }
    zadPuppet* ship = zadObject::Cast<zadPuppet>(object);
    if (ship == nullptr || ship == m_pPlayer->GetPuppet()) {
        return;
    }
    const float a = TagAlpha(distance, cosine);
    if (!(a > 0.0f)) {
        return;
    }
    zadGameMode* mode = GameInstance().GetGameModeObject();
    const zadPlayer* owner = ship->m_pOwner;
    // Without a game mode, a team game or an owner the ship counts as an opponent.
    const bool mate = mode != nullptr && mode->IsTeamGame() && owner != nullptr && owner->m_nTeam == m_pPlayer->m_nTeam;
    // Team mates are green and others red, and colour and alpha fade together. For a = 0.5 strong
    // is 127 and weak 12, so an opponent gets (127, 12, 12, 127) and a mate (12, 127, 12, 127).
    const float strong = a * 255.0f;
    const float weak = 0.1f * a * 255.0f;
    const uint8 colour[4] = {TrackerByte(mate ? weak : strong), TrackerByte(mate ? strong : weak), TrackerByte(weak),
                             TrackerByte(strong)};
    // A ship without an owner gets an empty name but still shows its numbers.
    const zadStr name = owner != nullptr ? zadStr::FromUTF8(owner->m_name.c_str()) : zadStr();
    // Shield, then hull, rounded to whole numbers and padded to two places: 87.6 and 5 give "88
    // 5".
    HudTracker_DrawNameTag(m_pFont, name, zadStr::Format("%2.0f %2.0f", double(ship->m_shield), double(ship->m_hull)),
                           point, colour);
}
