// Level cameras: the CAM reader, enabling and disabling, the inset view of a level camera and of
// the secondary-weapon camera, and "testlevelcamera".
#include "game/level/corvathCamera.h"

#include "core/cmd.h"
#include "game/corvathGame.h"
#include "game/game.h"
#include "game/level/corvathLevel.h"
#include "game/model/worldPass.h"
#include "game/particles/particle.h"
#include "game/particles/particleDefs.h"
#include "game/player/player.h"
#include "game/playerPuppet/puppet.h"
#include "platform/platformApp.h"

#include <cmath>
#include <cstdlib>

namespace {
// These values serve every camera here. The 4:3 aspect shapes the inset rectangle as well as the
// view, and it stands in where an inset has no height to divide by.
constexpr float kCameraFov = 74.0f;
constexpr float kCameraAspect = 1.3333334f;
constexpr float kCameraNear = 0.1f;
constexpr float kCameraFar = 10000.0f;
constexpr float kCameraPi = 3.14159265f;

// The inset of player record 0's viewport.
zadCorvathCameraInset CameraInsetOfPlayer0()
{
    const zadPlayer& player = GameInstance().m_players[0];
    return Camera_InsetRect(player.m_nViewWidth, player.m_nViewHeight);
}

// Width, height and aspect of view from the inset; then the three set-up steps.
void CameraFitToInset(zadRenderView& view, const zadCorvathCameraInset& inset)
{
    // The copied view still has the 320 x 240 viewport of SetupView, so the size is replaced and
    // projection, view matrix and frustum are set up again, in the same order as there. A viewport
    // small enough to give an inset height of 0 falls back to the fixed aspect instead of dividing
    // by zero.
    view.m_viewportWidth = float(inset.m_width);
    view.m_viewportHeight = float(inset.m_height);
    view.m_aspect = inset.m_height != 0 ? view.m_viewportWidth / view.m_viewportHeight : kCameraAspect;
    view.SetupProjection();
    view.SetupViewMatrix();
    view.UpdateFrustum();
}

// Shared by both QueueView methods. The callers go on to change the returned sub-view's m_view,
// not the camera's own. Null means that no sub-view was added, and the caller must then stop.
zadCorvathLocalSubView* CameraAddInset(int32 group, const zadRenderView& view, const zadCorvathCameraInset& inset)
{
    zadCorvathLocalSubView* sub = SubView_GetList().Add(zadCorvathLocalSubView::kExtraView, group);
    if (sub == nullptr) {
        return nullptr;
    }
    sub->m_view.Assign(view);
    sub->m_x = inset.m_x;
    sub->m_y = inset.m_y;
    sub->m_width = inset.m_width;
    sub->m_height = inset.m_height;
    sub->m_iLocalPlayer = -1;
    return sub;
}

zadQuat CameraMatrixQuat(const zadMatrix& m)
{
    return m.ToQuat();
}
} // namespace

zadCorvathCameraInset Camera_InsetRect(int32 viewWidth, int32 viewHeight)
{
    // Each product is cut towards zero. The left edge lies at 0.0575 of the width and the right
    // edge at 0.2575, and the height follows from the resulting width, not from the viewport
    // height. A 1024 x 768 viewport gives x 58 (58.88), y 102 (102.4), width -58 + 263 = 205 and
    // height 153 (153.75).
    const float w = float(viewWidth), h = float(viewHeight);
    zadCorvathCameraInset r;
    r.m_x = int32(w * 0.0575f);
    r.m_y = int32(h * 0.13333334f);
    r.m_width = -r.m_x - int32(w * -0.2575f);
    r.m_height = int32(float(r.m_width) / kCameraAspect);
    return r;
}

// ---- the cameras --------------------------------------------------------------------------------------

zadCorvathCamera::zadCorvathCamera() = default;

void zadCorvathCamera::SetupView()
{
    m_view.m_zNear = kCameraNear;
    m_view.m_zFar = kCameraFar;
    m_view.m_viewportWidth = 320.0f;
    m_view.m_viewportHeight = 240.0f;
    m_view.m_aspect = kCameraAspect;
    // Both matrices are derived from the rotation as it stands at this call, so a later change of
    // m_view.m_rotation does not reach them unless SetupView runs again.
    m_matrix.FromQuat(m_view.m_rotation);
    m_inverseMatrix = m_matrix.Invert();
    m_view.SetFov(kCameraFov);
    m_view.SetupProjection();
    m_view.SetupViewMatrix();
    m_view.UpdateFrustum();
}

void zadCorvathCamera::QueueView()
{
    const zadCorvathCameraInset inset = CameraInsetOfPlayer0();
    zadCorvathLocalSubView* sub = CameraAddInset(m_group, m_view, inset);
    if (sub == nullptr) {
        return;
    }
    // A level camera stands still, so the matrices left by SetupView also serve as those of the
    // previous frame. The fit that follows sets up the current ones for the inset's size.
    sub->m_view.m_previousMatrices = sub->m_view.m_matrices;
    CameraFitToInset(sub->m_view, inset);
}

zadCorvathSecondaryWeaponCamera::zadCorvathSecondaryWeaponCamera()
{
    m_index = -1;
}

void zadCorvathSecondaryWeaponCamera::QueueView()
{
    // The projectile is looked up anew for each view. Once it is gone or marked as removed no
    // inset is added, even if this camera is still the active one.
    zadParticle* p = m_projectile.Get();
    if (p == nullptr || p->IsRemoved()) {
        return;
    }
    const zadCorvathCameraInset inset = CameraInsetOfPlayer0();
    // The group comes from the particle, not from m_group, which keeps the value set by Attach:
    // the projectile may have flown into another group since.
    zadCorvathLocalSubView* sub = CameraAddInset(p->m_group, m_view, inset);
    if (sub == nullptr) {
        return;
    }
    zadRenderView& view = sub->m_view;
    view.m_origin = p->m_origin;
    // The half turn is added to the particle's z angle only. With an angle of 0, az is pi and rz
    // becomes -1, -1 on its first two diagonal entries, which turns x and y around.
    const float az = p->m_rotation.z + kCameraPi, ay = p->m_rotation.y;
    // Only the four entries of the rotation are written in rz and ry. The others come from the
    // default constructor of zadMatrix, which must leave an identity for these to be pure
    // rotations.
    zadMatrix rz;
    rz.m[0][0] = std::cos(az);
    rz.m[0][1] = std::sin(az);
    rz.m[1][0] = -std::sin(az);
    rz.m[1][1] = std::cos(az);
    zadMatrix ry;
    ry.m[0][0] = std::cos(ay);
    ry.m[0][2] = -std::sin(ay);
    ry.m[2][0] = std::sin(ay);
    ry.m[2][2] = std::cos(ay);
    zadMatrix rx;
    rx.FromAxisAngle(p->m_rotation.x, 0);
    // The flight direction gives the base orientation, and the particle's own z, y and x angles
    // are multiplied on in that order. Quaternion products do not commute, so swapping any of
    // these lines changes the picture.
    zadMatrix dir;
    dir.FromDirection(p->m_direction);
    zadQuat r = CameraMatrixQuat(dir);
    r = r * CameraMatrixQuat(rz);
    r = r * CameraMatrixQuat(ry);
    r = r * CameraMatrixQuat(rx);
    view.m_rotation = r;
    // For such a particle the sine offset is held apart from m_origin, so it is added here to make
    // the viewpoint swing along with it.
    if (p->m_pInfo != nullptr && p->m_pInfo->bSineMoveModelOnly) {
        view.m_origin += p->m_sineOffset;
    }
    CameraFitToInset(view, inset);
    // Each frame starts again from the camera's stored m_view, whose matrices do not belong to the
    // pose just computed. Setting the previous matrices after the fit makes them equal to the
    // current ones, so the view shows no movement between frames.
    view.m_previousMatrices = view.m_matrices;
}

void zadCorvathSecondaryWeaponCamera::Attach(zadParticle* particle)
{
    // Every refusal below returns before a member is written, so a projectile that does not
    // qualify leaves the one being followed undisturbed.
    if (particle == nullptr || particle->IsRemoved()) {
        return;
    }
    zadGameObject* owner = particle->GetOwner();
    // The type is tested before the cast, because a particle's owner may be some other kind of
    // game object.
    zadPuppet* ship = owner != nullptr && owner->IsInstanceOf<zadPuppet>() ? static_cast<zadPuppet*>(owner) : nullptr;
    if (ship == nullptr) {
        return;
    }
    zadPlayer* player = ship->m_pOwner;
    if (player == nullptr || zadGame::cLocal == nullptr || !zadGame::cLocal->IsLocalPlayer(player)) {
        return;
    }
    zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    if (level == nullptr) {
        return;
    }
    // When this camera is already active the call goes on, so a newer projectile takes the inset
    // over from the older one.
    if (level->m_pActiveCamera != nullptr && level->m_pActiveCamera != this) {
        return; // a switched-on level camera keeps the inset
    }
    m_group = particle->m_group;
    m_position = particle->m_origin;
    m_bEnabled = false;
    m_index = -1;
    m_projectile.Assign(particle);
    m_view.m_origin = particle->m_origin;
    if (particle->m_pInfo != nullptr && particle->m_pInfo->bSineMoveModelOnly) {
        m_position += particle->m_sineOffset;
    }
    // SetupView builds the view matrix from the origin, so it has to run after m_view.m_origin is
    // set.
    SetupView();
    level->m_pActiveCamera = this;
}

void zadCorvathSecondaryWeaponCamera::OnParticleRemoved(const zadParticle* particle)
{
    // Only the followed projectile counts. After Attach has moved on to a newer one, the end of
    // the older must not close the inset.
    if (particle == nullptr || m_projectile.Get() != particle) {
        return;
    }
    m_projectile.Release();
    zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    // The inset is freed only if this camera still holds it; a level camera switched on in the
    // meantime stays active.
    if (level != nullptr && level->m_pActiveCamera == this) {
        level->m_pActiveCamera = nullptr;
    }
}

zadCorvathSecondaryWeaponCamera& Camera_GetSecondaryWeaponCamera()
{
    // Built at the first call and kept until the process ends, so a level's m_pActiveCamera may
    // point at it without owning it.
    static zadCorvathSecondaryWeaponCamera sCamera;
    return sCamera;
}

// ---- the level's cameras -------------------------------------------------------------------------------------

bool zadCorvathLevel::LoadCameras(const char* path)
{
    // m_pActiveCamera may point into m_cameras, so the two are reset together; otherwise it would
    // be left pointing at a destroyed camera.
    m_cameras.Clear();
    m_pActiveCamera = nullptr;
    zadLevelFile file;
    // A level without a CAM file is valid: it has no cameras, and the answer is still true.
    if (!file.Read(path)) {
        return true;
    }
    return LoadCamerasFromMemory(file.m_pData, file.m_size, path);
}

bool zadCorvathLevel::LoadCamerasFromMemory(const uint8* data, uint64 size, const char* path)
{
    m_cameras.Clear();
    m_pActiveCamera = nullptr;
    if (!zadLevelFile::HasHeader(data, size, 1)) {
        zadPlatform::cApp->Warning("zadCorvathLevel::LoadCameras - Incompatible CAM file %s\n", path);
        return false;
    }
    try {
        // The size is unsigned, so the subtraction depends on the header check above having
        // refused shorter data. The reader starts at the count, the last 4 bytes of the 12-byte
        // head.
        zadLevelReader in(data + 8, size - 8);
        // A record is a 2-byte group and three vectors of 12 bytes, 38 in all; three cameras
        // therefore make a file of 12 + 114 = 126 bytes.
        const uint32 count = in.Count(in.U32(), kCameraRecordSize, "camera");
        // The cameras are built in a local array and swapped in once all are read. A failure at
        // any record throws past the swap and leaves the level with no cameras rather than some of
        // them.
        zadFixedArray<zadCorvathCamera> cameras(count);
        const zadMatrix& axes = zadCorvathGame::GetLevelAxisMatrix();
        for (uint32 n = 0; n < count; ++n) {
            zadCorvathCamera& camera = cameras[n];
            const uint16 group = in.U16();
            const zadVec3 position = in.Vec3();
            const zadVec3 forward = in.Vec3();
            const zadVec3 up = in.Vec3();
            zadLevelValues values;
            values << position << forward << up;
            Level_RequireValues(values, "camera %u", n);
            if (group >= GroupCount()) {
                zadLevelReader::Fail("camera %u is in group %u of %u", n, uint32(group), GroupCount());
            }
            camera.m_group = group;
            camera.m_position = Level_ToWorldPoint(position, axes);
            camera.m_forward = Level_ToWorldPoint(forward, axes);
            camera.m_up = Level_ToWorldPoint(up, axes);
            camera.m_bEnabled = false;
            camera.m_index = int32(n);
            // Origin and rotation must be in place before SetupView, which derives the matrices
            // and the frustum from them.
            camera.m_view.m_origin = camera.m_position;
            camera.m_view.m_rotation = camera.m_forward.ToQuatWithUp(camera.m_up);
            camera.SetupView();
        }
        m_cameras.Swap(cameras);
    } catch (const zadLevelFormatError& error) {
        zadPlatform::cApp->Warning("zadCorvathLevel::LoadCameras - %s is damaged: %s\n", path, error.m_message.c_str());
        return false;
    }
    return true;
}

void zadCorvathLevel::DisableCamera(uint64 index)
{
    if (index >= m_cameras.Length()) {
        return;
    }
    zadCorvathCamera& camera = m_cameras[index];
    // The flag is cleared even for a camera that is not shown, but the inset is given up only if
    // this camera holds it.
    camera.m_bEnabled = false;
    if (m_pActiveCamera == &camera) {
        m_pActiveCamera = nullptr;
    }
}

void zadCorvathLevel::EnableCamera(uint64 index)
{
    if (index >= m_cameras.Length()) {
        return;
    }
    zadCorvathSecondaryWeaponCamera& weapon = Camera_GetSecondaryWeaponCamera();
    // The weapon camera loses its projectile along with the inset, so the later removal of that
    // particle finds no match in OnParticleRemoved and leaves the level camera alone.
    if (m_pActiveCamera == &weapon) {
        weapon.m_projectile.Release();
    }
    m_pActiveCamera = &m_cameras[index];
    m_cameras[index].m_bEnabled = true;
}

// ---- testlevelcamera ----------------------------------------------------------------------------------------

namespace {
void Camera_TestLevelCamera_f()
{
    if (Cmd_Argc() < 2) {
        zadPlatform::cApp->Print("testlevelcamera <index>\n");
        return;
    }
    zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    if (level == nullptr) {
        zadPlatform::cApp->Print("testlevelcamera: no level is loaded\n");
        return;
    }
    // Sign-extended: a negative index is out of range.
    const uint64 index = uint64(int64(std::atoi(Cmd_Argv(1))));
    // The camera is switched off and on again, so it ends up shown whatever its state was. With an
    // index such as -1, which becomes a huge unsigned number, both calls return without effect.
    level->DisableCamera(index);
    level->EnableCamera(index);
}

// The table needs static storage because the addresses of its entries are handed to Cmd_Register;
// constinit has it filled before any code runs.
constinit zadCmd sCameraCommands[] = {
    {"testlevelcamera", Camera_TestLevelCamera_f},
};
} // namespace

void Camera_RegisterCommands()
{
    // The guard keeps a second call from registering the same zadCmd entries twice.
    static bool registered = false;
    if (registered) {
        return;
    }
    registered = true;
    for (zadCmd& cmd : sCameraCommands) {
        Cmd_Register(&cmd, cmd.name, cmd.handler);
    }
}
