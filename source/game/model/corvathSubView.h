// The frame's sub-views as the play loop fills them: one record per viewpoint on screen (each
// local player's main view, the rear-view mirror, a level camera's inset, a splash demo's view),
// added each frame, gathered on the game side (BuildSubViews) and drawn where render commands run
// (DrawSubViews). The records belong to the current frame; the play loop's Stop destroys them.
//
// This unit keeps the records in a plain array and gathers and draws nothing until the world pass
// replaces it; tests put a recording list in zadGame::cSubViews.
#pragma once

#include "framework/types.h"
#include "renderer/renderView.h"

// Kinds of sub-view.
enum zadSubViewKind : int32 {
    SUBVIEW_MAIN = 0,  // a local player's main view
    SUBVIEW_EXTRA = 1, // mirror, camera inset, splash view
};

struct zadCorvathLocalSubView {
    int32 x = 0; // top-left corner on the window, pixels
    int32 y = 0;
    int32 width = 0; // size of the rendered image, pixels
    int32 height = 0;
    zadRenderView view;
    bool seeAll = false; // every group visible (a ship in no-clip mode)
    int32 startGroup = 0;
    int32 kind = SUBVIEW_MAIN;
    bool skipMotionBlur = false;
    float scaleX = 1.0f; // on-screen size / rendered size
    float scaleY = 1.0f;
    int32 localPlayer = -1; // the owner's player id; -1 for none
};

class zadCorvathLocalSubViewList {
public:
    static constexpr int32 kMaxSubViews = 32;

    constexpr zadCorvathLocalSubViewList() = default;
    virtual ~zadCorvathLocalSubViewList();
    zadCorvathLocalSubViewList(const zadCorvathLocalSubViewList&) = delete;
    zadCorvathLocalSubViewList& operator=(const zadCorvathLocalSubViewList&) = delete;

    // A new record of the current frame with the defaults above, for the caller to fill; null
    // once the frame has kMaxSubViews.
    virtual zadCorvathLocalSubView* Add(int32 kind, int32 startGroup);
    // Game side of the world pass, once per drawn frame after every sub-view was added.
    virtual void BuildSubViews() {}
    // Render side: draws the frame's sub-views and destroys their records.
    virtual void DrawSubViews() { DestroySubViews(); }
    // Destroys the records of the current frame and empties its list.
    virtual void DestroySubViews();

    int32 Count() const { return m_nViews; }
    zadCorvathLocalSubView* Get(int32 index) const { return m_pViews[index]; }

private:
    zadCorvathLocalSubView* m_pViews[kMaxSubViews] = {};
    int32 m_nViews = 0;
};

// A level's picture-in-picture camera: adds its view as an extra sub-view.
class zadCorvathCamera {
public:
    virtual ~zadCorvathCamera() = default;
    virtual void AddSubView() {}
};

// Clears the world renderer's deferred decals. None exist until the decals are built.
void ClearDeferredDecals();

namespace zadGame {
extern zadCorvathLocalSubViewList* cSubViews;
} // namespace zadGame
