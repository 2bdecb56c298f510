// The brains in a save game. WriteObject writes the class name, then the base block and each
// family's own block, one nested archive each:
//
//   base: mode name, sense and evade flags, mode time, node, search origin and group, aim steer,
//         yaw and pitch, target distance, provoked, cloak, think, evade, primary and secondary
//         fire, brain and incoming times, incoming point, desired yaw and pitch rates, the
//         target's weapons, the LOS warning, the owner's heading, bank and push velocity (the
//         owner's fields that only the brains move)
//   Fly: restrict time, retreating, waiting for a node
//   Crawl: node reached, passing, crawl scale, previous and next node, spare, surface and target
//   Jump: jump time, jumping, start and end, previous and jump node, spare, surface and target
//   Spline: its four nodes and the curve parameter
//   Exogenon: saved steer, yaw and pitch, firing
//   Fleshmorph: home and its group
//
// A save is outside input: a missing or short block, a Spline curve with only some of its nodes,
// and a value that is no finite number (the brains steer, aim and place their owner from them;
// every float is read through the archive's finite read, which names it) refuse the archive. A
// record written before brains kept their state (no blocks) loads as a brain that starts again.
// Path nodes come back through the level's pending references; a brain deleted first forgets its
// slots.
#include "game/enemy/corvathAIBrain.h"

#include "core/archive.h"
#include "game/corvathGame.h"
#include "game/defs/primaryWeaponDef.h"
#include "game/defs/secondaryWeaponDef.h"
#include "game/enemy/corvathEnemy.h"
#include "game/level/corvathLevel.h"
#include "game/saveManager.h"

namespace {

int32 BrainSave_Bool(bool b)
{
    return b ? 1 : 0;
}

// The first save version whose Fly block holds the wait-for-node flag.
constexpr int32 kBrainSaveWaitForNodeVersion = zadSaveManager::MakeVersion(1, 4, 1);

// A block of the brain's: false (and the archive refused) when it is missing or short, or one of
// its values was refused.

bool BrainSave_Check(zadArchive& archive, const zadArchive& block, const char* family)
{
    if (archive.HasFailed() || block.HasFailed()) {
        archive.Refuse("zadCorvathAIBrain::Load: the %s block is damaged\n", family);
        return false;
    }
    return true;
}

// A float, vector or quaternion of a block: the brain steers, aims, times or places its owner with
// them, so one that is no finite number (it would spread through the owner's frame) refuses the
// block with the value named.
template <typename T>
zadArchive& BrainSave_Read(zadArchive& block, const char* family, const char* what, T& value)
{
    return block.ReadFinite(value, "zadCorvathAIBrain::Load: the %s block's %s", family, what);
}

} // namespace

// ---- the base -----------------------------------------------------------------------------------------

void zadCorvathAIBrain::Save(zadArchive& archive)
{
    zadArchive block;
    block.Create();
    block << zadStr(ModeName()) << m_dwFlags << m_dwEvadeFlags << m_fModeTime;
    Archive_WritePathNode(block, m_pNode);
    block << m_vSearchOrigin << m_searchGroup << m_dwSteer << m_fAimYaw << m_fAimPitch << m_fTargetDistance
          << m_fProvokedTime << m_fCloakTime << m_fThinkTime << m_fEvadeTime << m_fPrimaryFireTime
          << m_fSecondaryFireTime << m_fBrainTime << m_fIncomingDistance << m_vIncoming << m_fDesiredYawRate
          << m_fDesiredPitchRate;
    Defs_WritePrimaryWeapon(block, m_pTargetPrimary);
    Defs_WriteSecondaryWeapon(block, m_pTargetSecondary);
    block << BrainSave_Bool(m_bWarnedLOS) << (m_pOwner != nullptr ? m_pOwner->m_fHeading : 0.0f)
          << (m_pOwner != nullptr ? m_pOwner->m_fBank : 0.0f)
          << (m_pOwner != nullptr ? m_pOwner->m_vPushVelocity : zadVec3(0.0f, 0.0f, 0.0f));
    archive << block;
}

void zadCorvathAIBrain::Load(zadArchive& archive)
{
    m_loadedMode = zadStr();
    if (archive.GetCursor() + 1 >= archive.GetBlockCount()) {
        return; // an older record: the brain starts again
    }
    zadArchive block;
    archive.ReadAttached(block);
    zadStr mode;
    block >> mode >> m_dwFlags >> m_dwEvadeFlags;
    BrainSave_Read(block, "base", "mode time", m_fModeTime);
    Archive_ReadPathNode(block, m_pNode);
    int32 warned = 0;
    BrainSave_Read(block, "base", "search origin", m_vSearchOrigin);
    block >> m_searchGroup >> m_dwSteer;
    BrainSave_Read(block, "base", "aim yaw", m_fAimYaw);
    BrainSave_Read(block, "base", "aim pitch", m_fAimPitch);
    BrainSave_Read(block, "base", "target distance", m_fTargetDistance);
    BrainSave_Read(block, "base", "provoked time", m_fProvokedTime);
    BrainSave_Read(block, "base", "cloak time", m_fCloakTime);
    BrainSave_Read(block, "base", "think time", m_fThinkTime);
    BrainSave_Read(block, "base", "evade time", m_fEvadeTime);
    BrainSave_Read(block, "base", "primary fire time", m_fPrimaryFireTime);
    BrainSave_Read(block, "base", "secondary fire time", m_fSecondaryFireTime);
    BrainSave_Read(block, "base", "brain time", m_fBrainTime);
    BrainSave_Read(block, "base", "incoming distance", m_fIncomingDistance);
    BrainSave_Read(block, "base", "incoming point", m_vIncoming);
    BrainSave_Read(block, "base", "desired yaw rate", m_fDesiredYawRate);
    BrainSave_Read(block, "base", "desired pitch rate", m_fDesiredPitchRate);
    Defs_ReadPrimaryWeapon(block, m_pTargetPrimary);
    Defs_ReadSecondaryWeapon(block, m_pTargetSecondary);
    block >> warned;
    BrainSave_Read(block, "base", "owner's heading", m_fLoadedHeading);
    BrainSave_Read(block, "base", "owner's bank", m_fLoadedBank);
    BrainSave_Read(block, "base", "owner's push velocity", m_vLoadedPush);
    if (!BrainSave_Check(archive, block, "base")) {
        return;
    }
    m_bWarnedLOS = warned == 1;
    m_loadedMode = mode;
}

bool zadCorvathAIBrain::Restored()
{
    if (m_pOwner == nullptr || m_loadedMode.Length() == 0 || !SetMode(m_loadedMode.c_str())) {
        return false;
    }
    m_pOwner->m_fHeading = m_fLoadedHeading;
    m_pOwner->m_fBank = m_fLoadedBank;
    m_pOwner->m_vPushVelocity = m_vLoadedPush;
    return true;
}

// ---- the families ---------------------------------------------------------------------------------------

void zadCorvathAIBrainFly::Save(zadArchive& archive)
{
    zadCorvathAIBrain::Save(archive);
    zadArchive block;
    block.Create();
    block << m_fRestrictTime << BrainSave_Bool(m_bRetreating) << BrainSave_Bool(m_bWaitForNode);
    archive << block;
}

void zadCorvathAIBrainFly::Load(zadArchive& archive)
{
    zadCorvathAIBrain::Load(archive);
    if (m_loadedMode.Length() == 0) {
        return;
    }
    zadArchive block;
    archive.ReadAttached(block);
    int32 retreating = 0;
    int32 wait = 0;
    BrainSave_Read(block, "Fly", "restrict time", m_fRestrictTime);
    block >> retreating;
    // Saves before 1.4.1 end the block there: the brain does not wait for a node.
    if (zadSaveManager::GetSaveVersion() >= kBrainSaveWaitForNodeVersion) {
        block >> wait;
    }
    if (BrainSave_Check(archive, block, "Fly")) {
        m_bRetreating = retreating == 1;
        m_bWaitForNode = wait == 1;
    }
}

zadCorvathAIBrainCrawl::~zadCorvathAIBrainCrawl()
{
    Archive_DropPendingPathNodes(&m_pPrevNode, &m_pNextNode + 1);
}

void zadCorvathAIBrainCrawl::Save(zadArchive& archive)
{
    zadCorvathAIBrain::Save(archive);
    zadArchive block;
    block.Create();
    block << BrainSave_Bool(m_bReachedNode) << BrainSave_Bool(m_bPassingNode) << m_fCrawlScale;
    Archive_WritePathNode(block, m_pPrevNode);
    Archive_WritePathNode(block, m_pNextNode);
    block << m_vCrawlSpare << m_qSurface << m_qSurfaceTarget;
    archive << block;
}

void zadCorvathAIBrainCrawl::Load(zadArchive& archive)
{
    zadCorvathAIBrain::Load(archive);
    if (m_loadedMode.Length() == 0) {
        return;
    }
    zadArchive block;
    archive.ReadAttached(block);
    int32 reached = 0;
    int32 passing = 0;
    block >> reached >> passing;
    BrainSave_Read(block, "Crawl", "crawl scale", m_fCrawlScale);
    Archive_ReadPathNode(block, m_pPrevNode);
    Archive_ReadPathNode(block, m_pNextNode);
    BrainSave_Read(block, "Crawl", "spare", m_vCrawlSpare);
    BrainSave_Read(block, "Crawl", "surface", m_qSurface);
    BrainSave_Read(block, "Crawl", "surface target", m_qSurfaceTarget);
    if (BrainSave_Check(archive, block, "Crawl")) {
        m_bReachedNode = reached == 1;
        m_bPassingNode = passing == 1;
    }
}

zadCorvathAIBrainJump::~zadCorvathAIBrainJump()
{
    Archive_DropPendingPathNodes(&m_pPrevNode, &m_pPrevNode + 1);
    Archive_DropPendingPathNodes(&m_pJumpNode, &m_pJumpNode + 1);
}

void zadCorvathAIBrainJump::Save(zadArchive& archive)
{
    zadCorvathAIBrain::Save(archive);
    zadArchive block;
    block.Create();
    block << m_fJumpTime << BrainSave_Bool(m_bJumping) << m_vJumpStart << m_vJumpEnd;
    Archive_WritePathNode(block, m_pPrevNode);
    Archive_WritePathNode(block, m_pJumpNode);
    block << m_vJumpSpare << m_qSurface << m_qSurfaceTarget;
    archive << block;
}

void zadCorvathAIBrainJump::Load(zadArchive& archive)
{
    zadCorvathAIBrain::Load(archive);
    if (m_loadedMode.Length() == 0) {
        return;
    }
    zadArchive block;
    archive.ReadAttached(block);
    int32 jumping = 0;
    BrainSave_Read(block, "Jump", "jump time", m_fJumpTime);
    block >> jumping;
    BrainSave_Read(block, "Jump", "jump start", m_vJumpStart);
    BrainSave_Read(block, "Jump", "jump end", m_vJumpEnd);
    Archive_ReadPathNode(block, m_pPrevNode);
    Archive_ReadPathNode(block, m_pJumpNode);
    BrainSave_Read(block, "Jump", "spare", m_vJumpSpare);
    BrainSave_Read(block, "Jump", "surface", m_qSurface);
    BrainSave_Read(block, "Jump", "surface target", m_qSurfaceTarget);
    if (BrainSave_Check(archive, block, "Jump")) {
        m_bJumping = jumping == 1;
    }
}

zadCorvathAIBrainSpline::~zadCorvathAIBrainSpline()
{
    Archive_DropPendingPathNodes(&m_pSplineNodes[0], &m_pSplineNodes[0] + 4);
}

void zadCorvathAIBrainSpline::Save(zadArchive& archive)
{
    zadCorvathAIBrain::Save(archive);
    zadArchive block;
    block.Create();
    for (const zadCorvathPathNode* node : m_pSplineNodes) {
        Archive_WritePathNode(block, node);
    }
    block << m_fSplineT;
    archive << block;
}

void zadCorvathAIBrainSpline::Load(zadArchive& archive)
{
    zadCorvathAIBrain::Load(archive);
    if (m_loadedMode.Length() == 0) {
        return;
    }
    zadArchive block;
    archive.ReadAttached(block);
    // The curve's four nodes are all set once the glider is on its way, or none before it starts
    // (a node the level lacks is refused when the references are resolved); a curve with only
    // some of them cannot be followed.
    int32 named = 0;
    for (zadCorvathPathNode*& node : m_pSplineNodes) {
        const uint32 pending = Archive_PendingPathNodeCount();
        Archive_ReadPathNode(block, node);
        named += Archive_PendingPathNodeCount() != pending ? 1 : 0;
    }
    // The glider's place is the curve at this parameter.
    BrainSave_Read(block, "Spline", "curve parameter", m_fSplineT);
    if (!BrainSave_Check(archive, block, "Spline")) {
        return;
    }
    if (named != 0 && named != 4) {
        archive.Refuse("zadCorvathAIBrain::Load: the Spline curve names %d of its 4 nodes\n", named);
    }
}

void zadCorvathAIBrainExogenon::Save(zadArchive& archive)
{
    zadCorvathAIBrain::Save(archive);
    zadArchive block;
    block.Create();
    block << m_dwSavedSteer << m_fSavedYaw << m_fSavedPitch << BrainSave_Bool(m_bFiring);
    archive << block;
}

void zadCorvathAIBrainExogenon::Load(zadArchive& archive)
{
    zadCorvathAIBrain::Load(archive);
    if (m_loadedMode.Length() == 0) {
        return;
    }
    zadArchive block;
    archive.ReadAttached(block);
    int32 firing = 0;
    block >> m_dwSavedSteer;
    BrainSave_Read(block, "Exogenon", "saved yaw", m_fSavedYaw);
    BrainSave_Read(block, "Exogenon", "saved pitch", m_fSavedPitch);
    block >> firing;
    if (BrainSave_Check(archive, block, "Exogenon")) {
        m_bFiring = firing == 1;
    }
}

void zadCorvathAIBrainFleshmorph::Save(zadArchive& archive)
{
    zadCorvathAIBrain::Save(archive);
    zadArchive block;
    block.Create();
    block << m_vHome << m_homeGroup;
    archive << block;
}

void zadCorvathAIBrainFleshmorph::Load(zadArchive& archive)
{
    zadCorvathAIBrain::Load(archive);
    if (m_loadedMode.Length() == 0) {
        return;
    }
    zadArchive block;
    archive.ReadAttached(block);
    zadVec3 home;
    int32 group = -1;
    BrainSave_Read(block, "Fleshmorph", "home", home);
    block >> group;
    if (!BrainSave_Check(archive, block, "Fleshmorph")) {
        return;
    }
    // The home group indexes the level's groups: one the level lacks is refused.
    const zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    const uint64 groups = level != nullptr ? level->m_groups.Length() : 0;
    if (group < -1 || (group >= 0 && uint64(group) >= groups)) {
        archive.Refuse("zadCorvathAIBrain::Load: the Fleshmorph's home is not in the level\n");
        return;
    }
    m_vHome = home;
    m_homeGroup = group;
}
