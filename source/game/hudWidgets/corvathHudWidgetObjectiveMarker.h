// The objective marker of the multiplayer modes that play for an item (the bounty, the flags):
// a bracket frame around the ship that carries the item, else around the item's pickup lying in
// the level; and, in the flag modes, when the player's own ship carries it, a frame in the
// player's team colour around the player's team goal.
//
// The carrier is the first player, by id, in the game whose ship has a bit of the carry mask: the
// player's own ship frames the home goal (track-home) or nothing, a cloaked carrier is not
// framed. A target beside or behind the camera gets no frame; so does a home goal behind it (its
// projection would mirror to a point on the wrong side). The camera is the player's main sub-view
// of the frame, its view fitted to the player's viewport. Game thread; the frame goes to the
// render side through the trackers' bracket frame (viewport pixels, its own counted texture
// reference).
#pragma once

#include "framework/types.h"
#include "game/hudWidgets/hudWidget.h"
#include "renderer/texture.h"

struct zadPickupInfo;
struct zadRenderView;

class zadCorvathHudObjectiveMarker final : public zadHudWidget {
public:
    static constexpr float kHomeOffset = 37.5f;

    // colour: the frame's RGBA around a carrier or a pickup. A class no pickup definition has
    // leaves the marker with carriers and the home goal.
    zadCorvathHudObjectiveMarker(zadPlayer* player, const char* pickupClass, bool trackHome, uint32 carryMask,
                                 const uint8 colour[4]);

    void Draw() override;

    // What the marker frames seen through view: the screen point (viewport pixels), the offset of
    // the corners and the colour; false when nothing is framed.
    bool FindFrame(const zadRenderView& view, float point[2], float& offset, uint8 colour[4]) const;

    zadPlayer* m_pPlayer;
    bool m_bTrackHome;
    zadTextureRef m_target;
    const zadPickupInfo* m_pPickupInfo;
    uint32 m_dwCarryMask;
    uint8 m_colour[4];
};
