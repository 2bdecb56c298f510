// The option screens that show a turning 3-D model in a viewport widget: the mesh viewer
// (zadUIOptionMeshViewerInstance) owns a holographic pad, a ring turning above it and one model
// chosen by the screen built on it, turning slowly in the middle; the pilot selection
// (zadUIOptionSkinSelectionMenuInstance) shows a pilot's bike ratings, story, picture and bike;
// the gallery (zadUIGalleryInstance) the enemies the player has met with their statistics.
//
// The viewer draws on the game thread while the viewport widget draws; every device step goes
// through the UI's render-side rule (UI_RenderSide), and a queued step holds references to the
// texture and buffers it draws, so a model released meanwhile still finds them. Main thread
// (input dispatch) and game tick, never at once.
#pragma once

#include "framework/array.h"
#include "framework/kstring.h"
#include "game/menu/uiMenuOptions.h"
#include "math/vector.h"
#include "renderer/renderResource.h"

#include <memory>

class zadCorvathComponentedObject;
class zadCorvathMXRenderResource;
struct ag_zad_image;
struct ag_zad_label;
struct ag_zad_viewport;
struct zadCorvathPlayerSkinInfo;
struct zadEnemyInfo;

class zadUIOptionMeshViewerInstance : public zadUIOptionMenuInstance {
    ZAD_DECLARE_CLASS(zadUIOptionMeshViewerInstance)
public:
    static constexpr const char* kPadModel = "models/holopad.mx";
    static constexpr const char* kTurningModel = "models/hglaire.mx";

    // Loads the pad and the turning model (their device objects exist before the first draw).
    zadUIOptionMeshViewerInstance();
    // Releases the displayed model, then the turning model and the pad.
    ~zadUIOptionMeshViewerInstance() override;

    // Shows a model by file name: a name containing ".cob" (any case) loads a componented object
    // (nothing shown when it holds no model), ".mx" an MX model; any other name shows nothing.
    // The model shown before is released first.
    void LoadModel(const zadStr& name);
    // The viewport's 3-D content: the pad, the turning model and the displayed model.
    virtual void DrawViewport();
    // One MX model at position, turned about Z by degrees, scaled by the model scale when asked:
    // its opaque surfaces, then its translucent ones.
    void DrawModel(zadCorvathMXRenderResource* model, const zadVec3& position, float degrees, bool scaled);

    zadCorvathComponentedObject* GetDisplayedObject() const { return m_pDisplayedObject.get(); }
    // The viewport of the last Build (null before one).
    ag_zad_viewport* GetViewport() const { return m_pViewport; }
    zadCorvathMXRenderResource* GetDisplayedMX() const { return m_displayedMX.Get(); }

    // The displayed model's uniform scale (1.0 at construction; the derived screens set it).
    float m_fModelScale = 1.0f;

protected:
    // A viewport whose draw calls this screen's DrawViewport (field of view 45.7, camera at
    // (0, 300, 0), nothing cleared behind the model).
    ag_zad_viewport* AddViewport(AG_Widget* parent);
    // Detaches the viewport's draw handler (the derived screens' destructors, first).
    void DetachViewport();

    ag_zad_viewport* m_pViewport = nullptr;

private:
    void ReleaseDisplayed();
    void DrawComponentedObject(float degrees);

    zadRenderResourceRef<zadCorvathMXRenderResource> m_padModel;
    zadRenderResourceRef<zadCorvathMXRenderResource> m_turningModel;
    std::unique_ptr<zadCorvathComponentedObject> m_pDisplayedObject;
    zadRenderResourceRef<zadCorvathMXRenderResource> m_displayedMX;
};

class zadUIOptionSkinSelectionMenuInstance : public zadUIOptionMeshViewerInstance {
    ZAD_DECLARE_CLASS(zadUIOptionSkinSelectionMenuInstance)
public:
    static constexpr const char* kBlankPicture = "textures/chars/skin_blank.png";

    zadUIOptionSkinSelectionMenuInstance();
    ~zadUIOptionSkinSelectionMenuInstance() override;

    void Build() override;
    // Follows g_playerSkin: ratings, story, picture and model of a new pilot; the pilot's voice
    // line 8 once it has been shown for 60 tics.
    void Tick() override;

    // The skins the pilot row lists (values = skin names), rebuilt by every Build.
    static const zadArray<zadStr>& ListedSkins();

    ag_zad_label* m_pRatingLabels[4] = {};
    ag_zad_label* m_pStoryLabel = nullptr;
    ag_zad_image* m_pPicture = nullptr;
    zadStr m_sShownName;
    zadStr m_sPicturePath;
    const zadCorvathPlayerSkinInfo* m_pShownSkin = nullptr;
    float m_fVoiceDelay = 1.0f;
    // False until a pilot was shown in the widgets of the last Build.
    bool m_bShownOnce = false;

private:
    // Shows the skin of that name (the remembered name becomes it).
    void ShowSkin(const char* name);
};

// One enemy of the gallery.
struct zadUIGalleryEntry {
    zadStr displayName;
    zadStr model;
    int32 kills = 0;
    int32 flags = 1; // bit 0: show the kills
    float galleryScale = 1.0f;
    const zadEnemyInfo* definition = nullptr;
};

class zadUIGalleryInstance : public zadUIOptionMeshViewerInstance {
    ZAD_DECLARE_CLASS(zadUIGalleryInstance)
public:
    // Collects the entries: enemies with a gallery id, by id, that were killed (or all of them
    // under mn_galleryviewall).
    zadUIGalleryInstance();
    ~zadUIGalleryInstance() override;

    void Build() override;
    // Shows the entry mn_galleryviewitem asks for once it changes.
    void Tick() override;
    // Keypad 5, minus and plus: the model's scale back to 1, down or up by 1/64 (never consumed).
    bool HandleKey(int agarKey, int engineKey) override;

    // The six statistics' value labels (shield, power level, move speed, turn speed, the two
    // avoid rates), then the kills row's label and value.
    static constexpr int32 kStatLabels = 6;
    ag_zad_label* m_pStatValues[kStatLabels] = {};
    ag_zad_label* m_pKillsLabel = nullptr;
    ag_zad_label* m_pKillsValue = nullptr;
    zadArray<zadUIGalleryEntry> m_aEntries{16};
    int32 m_iAskedIndex = -1;
    int32 m_iShownIndex = -1;
};

// The model path the game loads for an enemy's "model" value: "models/" and the value when it
// names no folder, the value itself otherwise.
zadStr Gallery_ModelPath(const char* model);
