// Level cameras: fixed viewpoints of a level (the CAM file, the level's m_cameras) shown one at a
// time as a small picture-in-picture inset in the top-left part of the screen, and the one camera
// that rides on a projectile of a local player's ship (a particle whose definition has
// "bSetCamera").
//
// The level's m_pActiveCamera names the camera shown; the play loop calls its QueueView once per
// drawn frame, which adds an extra sub-view (kind 1) to the frame's view list. Trigger events and
// the console command "testlevelcamera" switch level cameras through zadCorvathLevel::EnableCamera
// and DisableCamera. Game thread only.
#pragma once

#include "framework/types.h"
#include "game/gameObject.h"
#include "math/matrix.h"
#include "math/vector.h"
#include "renderer/renderView.h"

class zadParticle;

// The inset rectangle in window pixels from the viewport size of player record 0.
struct zadCorvathCameraInset {
    int32 m_x = 0;
    int32 m_y = 0;
    int32 m_width = 0;
    int32 m_height = 0;
};
zadCorvathCameraInset Camera_InsetRect(int32 viewWidth, int32 viewHeight);

class zadCorvathCamera {
public:
    zadCorvathCamera();
    virtual ~zadCorvathCamera() = default;
    zadCorvathCamera(const zadCorvathCamera&) = delete;
    zadCorvathCamera& operator=(const zadCorvathCamera&) = delete;

    // Adds this camera's inset view to the frame's view list.
    virtual void QueueView();
    // The view's fixed set-up: 320 x 240, near 0.1, far 10000, field of view 74 degrees, then
    // projection, view matrix and frustum (the origin and rotation set before).
    void SetupView();

    zadVec3 m_position;
    zadVec3 m_forward;
    zadVec3 m_up;
    zadMatrix m_matrix;
    zadMatrix m_inverseMatrix;
    bool m_bEnabled = false;
    int32 m_group = 0;
    zadRenderView m_view;
    int32 m_index = 0; // position in m_cameras; -1 for the secondary-weapon camera
};

class zadCorvathSecondaryWeaponCamera : public zadCorvathCamera {
public:
    zadCorvathSecondaryWeaponCamera();

    // Follows the projectile's flight in the inset (nothing once it is gone).
    void QueueView() override;
    // Takes the inset for particle when a local player's ship fired it and no level camera is
    // shown.
    void Attach(zadParticle* particle);
    // The particle is going away: the reference is released and the inset freed.
    void OnParticleRemoved(const zadParticle* particle);

    zadGameObjectRefT<zadParticle> m_projectile;
};

// The one secondary-weapon camera of the process.
zadCorvathSecondaryWeaponCamera& Camera_GetSecondaryWeaponCamera();

// The CAM file's records: 38 bytes each after the 12-byte head.
constexpr uint32 kCameraRecordSize = 38;

// Appends "testlevelcamera" to the command list; once per process (the game's start-up).
void Camera_RegisterCommands();
