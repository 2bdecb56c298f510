/*
 * Each Draw finds the local player's main sub-view, fits a private copy of it to the player's
 * viewport and asks FindFrame what to frame through it. FindFrame looks for a carrier among the
 * players first and turns to the pickups in the level only when no ship carries the item. Its
 * screen point, corner offset and colour then go to the trackers' shared bracket drawing. Nothing
 * is remembered between frames, so the marker follows a drop or a pick-up on the next Draw.
 */
#include "game/hudWidgets/corvathHudWidgetObjectiveMarker.h"
#include "game/hudWidgets/corvathHudWidgetObjectTracker.h"

#include "framework/assert.h"
#include "game/corvathGame.h"
#include "game/defs/pickupDef.h"
#include "game/game.h"
#include "game/gameMode/gameMode.h"
#include "game/gameObjectHelper.h"
#include "game/level/corvathGoal.h"
#include "game/level/corvathLevel.h"
#include "game/level/corvathPickup.h"
#include "game/model/worldPass.h"
#include "game/player/player.h"
#include "math/matrix.h"
#include "renderer/renderView.h"

#include <cmath>

namespace {

zadVec3 ObjectiveMarkerForward(const zadRenderView& view)
{
    // Row 1 of the rotation is the forward axis here; the in-front test is only right while the
    // view's rotation keeps that convention.
    zadMatrix rotation;
    rotation.FromQuat(view.m_rotation);
    return zadVec3(rotation.m[1][0], rotation.m[1][1], rotation.m[1][2]);
}

// Whether p lies in front of the camera (a positive cosine to the forward axis).
bool ObjectiveMarkerInFront(const zadRenderView& view, const zadVec3& forward, const zadVec3& p)
{
    const zadVec3 d = p - view.m_origin;
    const float length = std::sqrt(d.Dot(d));
    // A point exactly at the eye has no direction and counts as not in front. The negated
    // comparison rejects a NaN length as well and keeps the division below from dividing by zero.
    if (!(length > 0.0f)) {
        return false;
    }
    return forward.Dot(d * (1.0f / length)) > 0.0f;
}

} // namespace

// A null class leaves m_pPickupInfo null, which FindFrame takes as having no pickup to look for.
// The four colour bytes are copied, so the caller's array need not outlive the call.
zadCorvathHudObjectiveMarker::zadCorvathHudObjectiveMarker(zadPlayer* player, const char* pickupClass, bool trackHome,
                                                           uint32 carryMask, const uint8 colour[4])
    : m_pPlayer(player), m_bTrackHome(trackHome),
      m_pPickupInfo(pickupClass != nullptr ? zadPickupInfoDefinition::FindByClass(zadStr(pickupClass)) : nullptr),
      m_dwCarryMask(carryMask)
{
    ZAD_ASSERT_MSG(m_pPlayer != nullptr, "m_pPlayer");
    m_target.Assign(zadRender::cTextureManager->LoadTexture(zadStr("gfx/hud_target.png"), RTW_CLAMP, RTF_LINEAR));
    for (int32 i = 0; i < 4; ++i) {
        m_colour[i] = colour[i];
    }
}

// The outputs are written only on the paths that return true; after false they hold whatever the
// caller left in them.
bool zadCorvathHudObjectiveMarker::FindFrame(const zadRenderView& view, float point[2], float& offset,
                                             uint8 colour[4]) const
{
    zadGameInstance& game = GameInstance();
    const zadVec3 forward = ObjectiveMarkerForward(view);
    const zadCorvathObject* target = nullptr;
    // The lowest id with a matching ship ends the search. The returns inside the loop also give up
    // the pickup search, since the item is then known to be carried.
    for (int32 id = 0; id < MAX_PLAYERS && target == nullptr; ++id) {
        const zadPlayer& player = game.m_players[id];
        const zadPuppet* ship = player.GetPuppet();
        if (!player.m_bInGame || ship == nullptr || (uint32(ship->m_objectFlags) & m_dwCarryMask) == 0) {
            continue;
        }
        if (&player == m_pPlayer) {
            const int32 team = m_pPlayer->m_nTeam;
            const zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
            // The team test has to come before the team is used as an index into m_teamGoals.
            if (!m_bTrackHome || !GameMode_IsTeam(team) || level == nullptr) {
                return false;
            }
            const zadCorvathGoal* goal = level->m_teamGoals[team].m_pGoal;
            // A goal behind the camera would project to a mirrored point: no frame.
            if (goal == nullptr || !ObjectiveMarkerInFront(view, forward, goal->m_position)) {
                return false;
            }
            float projected[3];
            view.ProjectPoint(projected, goal->m_position);
            point[0] = projected[0];
            point[1] = projected[1];
            // A goal gets a fixed corner offset, where ships and pickups use their own radius.
            offset = kHomeOffset;
            const uint8* teamColour = zadCorvathGame::GetTeamColor(team);
            for (int32 i = 0; i < 4; ++i) {
                colour[i] = teamColour[i];
            }
            return true;
        }
        // Returning rather than continuing matters: a cloaked carrier must not make the marker
        // fall through to another ship or to a pickup.
        if ((uint32(ship->m_objectFlags) & SHIPFLAG_STEALTH) != 0) {
            return false;
        }
        target = ship;
    }
    if (target == nullptr) {
        if (m_pPickupInfo == nullptr) {
            return false;
        }
        // The list is a ring whose head is no object itself, so the walk starts after the head and
        // ends on coming back to it.
        zadLinkList<zadGameObject>* head = zadGame::cObjectHelper->GetObjectList();
        for (zadLinkList<zadGameObject>* n = head != nullptr ? head->Next() : nullptr; n != nullptr && n != head;
             n = n->Next()) {
            // The cast gives null for objects that are not pickups. Kinds are compared by type
            // value, not by definition pointer, so two definitions of one type both match.
            const zadCorvathPickup* pickup = zadObject::Cast<zadCorvathPickup>(n->Owner());
            if (pickup != nullptr && !pickup->m_bRemoved && pickup->m_pPickupInfo != nullptr &&
                pickup->m_pPickupInfo->type == m_pPickupInfo->type) {
                target = pickup;
                break;
            }
        }
        if (target == nullptr) {
            return false;
        }
    }
    if (!ObjectiveMarkerInFront(view, forward, target->m_origin)) {
        return false;
    }
    float projected[3];
    view.ProjectPoint(projected, target->m_origin);
    point[0] = projected[0];
    point[1] = projected[1];
    // The radius is used directly as a pixel offset, so the frame keeps its size at any distance.
    offset = target->m_radius;
    for (int32 i = 0; i < 4; ++i) {
        colour[i] = m_colour[i];
    }
    return true;
}

void zadCorvathHudObjectiveMarker::Draw()
{
    ZAD_ASSERT_MSG(m_pPlayer != nullptr, "m_pPlayer");
    const zadPuppet* ship = m_pPlayer->GetPuppet();
    if (ship == nullptr || ship->m_bRemoved) {
        return;
    }
    const int32 localNum = GameInstance().GetLocalPlayerNum(m_pPlayer);
    const zadCorvathLocalSubView* subView = nullptr;
    SubView_GetList()
        .List(zadCorvathLocalSubViewList::CurrentBuffer())
        .ForEach([&](const zadCorvathLocalSubView& candidate) {
            // The first main view that belongs to this local player wins; later matches are
            // ignored.
            if (subView == nullptr && candidate.m_iKind == zadCorvathLocalSubView::kMainView &&
                candidate.m_iLocalPlayer == localNum) {
                subView = &candidate;
            }
        });
    if (subView == nullptr) {
        return;
    }
    // The view is changed below, so it is a copy; the sub-view in the shared list stays as it was.
    zadRenderView view;
    view.Assign(subView->m_view);
    const float width = float(m_pPlayer->m_nViewWidth);
    const float height = float(m_pPlayer->m_nViewHeight);
    // A viewport smaller than one pixel is not applied. Otherwise the size is set first, because
    // the projection and then the frustum are rebuilt from it.
    if (width >= 1.0f && height >= 1.0f &&
        (std::fabs(view.m_viewportWidth - width) >= 1e-5f || std::fabs(view.m_viewportHeight - height) >= 1e-5f)) {
        view.SetViewport(int32(width), int32(height));
        view.SetupProjection();
        view.UpdateFrustum();
    }
    float point[2];
    float offset = 0.0f;
    uint8 colour[4];
    // FindFrame must succeed before point and colour are read, as they are not initialised above.
    if (!FindFrame(view, point, offset, colour) || m_target.Get() == nullptr) {
        return;
    }
    // The trackers' bracket frame, drawn in viewport pixels like theirs.
    const float at[3] = {point[0], point[1], 0.0f};
    HudTracker_DrawTargetBrackets(m_target, at, offset, colour);
}
