// The commands about the objects of the level (codes 11 to 24): ship damage, respawns, pickups,
// networked particles, weapons taken away, the teams' goals, position updates and scatters.
// Objects are named by their net ids (the network object pool); an id that names nothing, or an
// object of another class, makes the command a no-op; an id that is taken already refuses a
// creation (a client then leaves the game).
#include "game/networkMessagesLocal.h"

#include "core/cvar.h"
#include "core/networkState.h"
#include "game/actor.h"
#include "game/corvathGame.h"
#include "game/corvathObject.h"
#include "game/defs/pickupDef.h"
#include "game/game.h"
#include "game/gameMode/gameMode.h"
#include "game/gameState/gameState.h"
#include "game/level/corvathGoal.h"
#include "game/level/corvathLevel.h"
#include "game/level/corvathPickup.h"
#include "game/particles/particle.h"
#include "game/particles/particleManager.h"
#include "game/player/player.h"
#include "game/playerPuppet/puppet.h"
#include "network/network.h"
#include "network/packetBuffer.h"
#include "platform/platformApp.h"

#include <cmath>

namespace {

int32 NetworkWorld_State()
{
    return zad::cNetwork->GetState();
}

// True for the host and for a joined client. Senders that test this therefore write commands on
// either side; those for the host alone compare with NETSTATE_HOSTING instead.
bool NetworkWorld_InGame()
{
    const int32 state = NetworkWorld_State();
    return state == NETSTATE_HOSTING || state == NETSTATE_JOINED;
}

// Any negative id becomes 0xFFFF, which reads back as -1. Ids must stay within 0 to 32767 to
// survive the trip, since the reader takes the 16 bits as signed: 40000 would come back as -25536.
void NetworkWorld_WriteNetId(zadPacketBuffer& out, int32 id)
{
    out.WriteUInt16(id < 0 ? 0xFFFF : (id & 0xFFFF));
}

// An i16 net id as read (-1 for 0xFFFF).
int32 NetworkWorld_ReadNetId(zadPacketBuffer& in)
{
    return int32(int16(in.ReadUInt16()));
}

// Null both for an id that names nothing and for an object of another class; callers that must
// tell the two apart look the object up themselves.
template <typename T>
T* NetworkWorld_Find(int32 id)
{
    zadGameObject* object = zad::cNetwork->NetObjFromID(id);
    return object != nullptr ? zadObject::Cast<T>(object) : nullptr;
}

// Reads a command whose only field is a network id and, when the id names an object of type T,
// applies fn to it; false on a short command.
template <typename T, typename Fn>
bool NetworkWorld_ApplyToId(zadPacketBuffer& in, Fn fn)
{
    const int32 id = NetworkWorld_ReadNetId(in);
    // Tested before the lookup, so that an id from a short read never reaches an object.
    if (in.Error()) {
        return false;
    }
    if (T* object = NetworkWorld_Find<T>(id)) {
        fn(*object);
    }
    return true;
}

// One NaN or infinite component is enough to fail the whole vector.
bool NetworkWorld_Finite(const zadVec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool NetworkWorld_Finite(const zadQuat& q)
{
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// Whether a group number names one of the loaded level's groups; with "developer" on, a warning
// under the given name otherwise.
bool NetworkWorld_GroupInLevel(uint64 group, const char* caller)
{
    // The comparison is made on the full 64 bits, before any narrowing: 0x100000003 would
    // otherwise pass as group 3. A group of -1 arrives as the largest value and fails too, as does
    // any group while no level is loaded.
    zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    if (level != nullptr && group < level->GroupCount()) {
        return true;
    }
    if (developer.GetBool()) {
        zadPlatform::cApp->Warning("%s: Group %i is out of range!\n", caller, int32(group > 0x7FFFFFFF ? -1 : group));
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Ships

void zadNetworkMessagesLocal::SendPuppetDamage(zadPlayer* owner, zadCorvathObject* instigator, float amount,
                                               float newShield, float newHull, const zadVec3& direction,
                                               float impulse)
{
    // Like the other senders here, this fills the one shared outgoing buffer: clear, code byte,
    // fields, Send. Nothing that builds another command may be called between Clear and Send, or
    // the two would mix.
    if (!NetworkWorld_InGame() || owner == nullptr) {
        return;
    }
    zadPuppetDamageMessage message;
    message.m_byPlayer = uint8(owner->m_nId);
    // The instigator is optional: with none, or one without a net id, 0xFFFF is sent.
    message.m_wInstigator = instigator != nullptr && instigator->m_netID >= 0 ? uint16(instigator->m_netID) : 0xFFFF;
    message.m_fAmount = amount;
    message.m_fShield = newShield;
    message.m_fHull = newHull;
    message.m_vDirection = direction;
    message.m_fImpulse = impulse;
    zadPacketBuffer& out = NetworkMessages_GetOutBuffer();
    out.Clear();
    out.WriteUInt8(NETCMD_PUPPETDAMAGE);
    message.Write(out);
    Send();
}

// Reads the message twice. The first pass only proves that it is complete, so a short one changes
// nothing; the second, from the remembered position, applies it.
bool zadNetworkMessagesLocal::DoPuppetDamage(zadPacketBuffer& in)
{
    // The position just behind the code byte, where the message's own fields begin.
    const int32 start = in.Position();
    zadPuppetDamageMessage message;
    message.Read(in);
    if (in.Error()) {
        return false;
    }
    // Puppet_DoDamageMessage reads the message again and applies it (a player without a ship, an
    // id of 16 or more or a value that is not finite is passed over).
    in.Seek(start);
    Puppet_DoDamageMessage(in);
    return !in.Error();
}

// The id is checked against MAX_PLAYERS because it travels as a single byte. The start index is
// sign-extended to 64 bits so that -1 can be sent.
void zadNetworkMessagesLocal::SendRespawnPlayer(zadPlayer* player, int32 startIndex)
{
    if (!NetworkWorld_InGame() || player == nullptr || player->m_nId < 0 || player->m_nId >= MAX_PLAYERS) {
        return;
    }
    const int32 playerId = player->m_nId;
    zadPacketBuffer& out = NetworkMessages_GetOutBuffer();
    out.Clear();
    out.WriteUInt8(NETCMD_RESPAWNPLAYER);
    out.WriteUInt8(uint8(playerId));
    out.WriteVarInt(uint64(int64(startIndex)));
    Send();
}

bool zadNetworkMessagesLocal::DoRespawnPlayer(zadPacketBuffer& in)
{
    const int32 id = in.ReadUInt8();
    // The cast undoes the sender's sign extension, so -1 comes back as -1. It stays 64 bits wide
    // until the range check has passed, since narrowing first could turn a large value into a
    // valid index.
    const int64 start = int64(in.ReadVarInt());
    if (in.Error()) {
        return false;
    }
    // A byte can hold up to 255, so the id is tested before it is used for the lookup.
    zadPlayer* player = id < MAX_PLAYERS ? zadGame::cLocal->GetPlayer(id) : nullptr;
    zadGameMode* mode = GameInstance().GetGameModeObject();
    // Outside a level there is no start to put a ship at (a match mode asserts a level): passed
    // over, as are a player id of 16 or more and an index no level has.
    if (player != nullptr && mode != nullptr && zadGame::cLocal->m_gameState == GS_LEVEL && start >= -1 &&
        start <= 0xFFFF) {
        mode->RespawnPlayer(player, int32(start));
    }
    return true;
}

// Host only, and the ship needs a net id because the command carries nothing else to name it by.
void zadNetworkMessagesLocal::SendScatter(zadPuppet* ship)
{
    if (NetworkWorld_State() != NETSTATE_HOSTING || ship == nullptr || ship->m_netID < 0) {
        return;
    }
    SendNetIdCommand(NETCMD_SCATTER, ship->m_netID);
}

// Looks for a zadCorvathObject, a wider class than the zadPuppet the sender takes.
bool zadNetworkMessagesLocal::DoScatter(zadPacketBuffer& in)
{
    return NetworkWorld_ApplyToId<zadCorvathObject>(in, [](zadCorvathObject& object) { object.Scatter(); });
}

// Does no checks of its own: callers test the network state and the id first. The command goes to
// everybody, as Send is called without a node.
void zadNetworkMessagesLocal::SendNetIdCommand(uint8 code, int32 netID)
{
    zadPacketBuffer& out = NetworkMessages_GetOutBuffer();
    out.Clear();
    out.WriteUInt8(code);
    NetworkWorld_WriteNetId(out, netID);
    Send();
}

// ---------------------------------------------------------------------------------------------
// Pickups

void zadNetworkMessagesLocal::SendCreatePickup(zadCorvathPickup* pickup, const zadVec3& position, int32 group,
                                               const zadVec3& direction, float speed, bool bEffects, float lifeTime)
{
    if (pickup == nullptr) {
        return;
    }
    // The id is assigned before the state check, so a pickup gets one even when no command is
    // sent. It must exist before writing, because the receiver refuses a pickup without an id.
    if (pickup->m_netID < 0) {
        zad::cNetwork->NetObjAssignID(pickup);
    }
    if (!NetworkWorld_InGame() || pickup->m_pPickupInfo == nullptr) {
        return;
    }
    zadPacketBuffer& out = NetworkMessages_GetOutBuffer();
    out.Clear();
    out.WriteUInt8(NETCMD_CREATEPICKUP);
    NetworkWorld_WriteNetId(out, pickup->m_netID);
    out.WriteUInt32(uint32(pickup->m_pPickupInfo->type));
    out.WriteVec3(position);
    out.WriteVarInt(uint64(int64(group)));
    out.WriteVec3(direction);
    out.WriteFloat(speed);
    out.WriteUInt8(bEffects ? 1 : 0);
    out.WriteFloat(lifeTime);
    Send();
}

// Describes the pickup as it lies now, for a node that did not get its creation: current origin
// and group, a fixed direction with speed 0, no effects and a life time of -1. The field order
// must match SendCreatePickup, as DoCreatePickup reads both. The pickup must not be null.
void zadNetworkMessagesLocal::SendCreatePickupToNode(int32 node, zadCorvathPickup* pickup)
{
    if (pickup->m_pPickupInfo == nullptr) {
        return;
    }
    zadPacketBuffer& out = NetworkMessages_GetOutBuffer();
    out.Clear();
    out.WriteUInt8(NETCMD_CREATEPICKUP);
    NetworkWorld_WriteNetId(out, pickup->m_netID);
    out.WriteUInt32(uint32(pickup->m_pPickupInfo->type));
    out.WriteVec3(pickup->m_origin);
    out.WriteVarInt(uint64(int64(pickup->m_group)));
    out.WriteVec3(zadVec3(0.0f, 0.0f, 1.0f));
    out.WriteFloat(0.0f);
    out.WriteUInt8(0);
    out.WriteFloat(-1.0f);
    Send(node);
}

// Walks the whole id pool and sends a separate command for each pickup found; empty ids and
// objects of other classes come back null from the lookup and are skipped.
void zadNetworkMessagesLocal::SendPickupsToNode(int32 node)
{
    if (NetworkWorld_State() != NETSTATE_HOSTING) {
        return;
    }
    const int32 length = zad::cNetwork->NetObjPoolLength();
    for (int32 id = 0; id < length; ++id) {
        if (zadCorvathPickup* pickup = NetworkWorld_Find<zadCorvathPickup>(id)) {
            SendCreatePickupToNode(node, pickup);
        }
    }
}

// Tells two kinds of bad message apart. A missing or used id is refused, which ends the block;
// unusable values merely skip this pickup and return true. The id is tested first, so a used id is
// refused whatever the values are.
bool zadNetworkMessagesLocal::DoCreatePickup(zadPacketBuffer& in)
{
    const int32 id = NetworkWorld_ReadNetId(in);
    const uint32 type = in.ReadUInt32();
    const zadVec3 position = in.ReadVec3();
    const uint64 group = in.ReadVarInt();
    const zadVec3 direction = in.ReadVec3();
    const float speed = in.ReadFloat();
    const bool effects = in.ReadUInt8() != 0;
    const float lifeTime = in.ReadFloat();
    if (in.Error()) {
        return false;
    }
    if (id < 0) {
        return Refuse("pickup without a net id");
    }
    if (zad::cNetwork->NetObjFromID(id) != nullptr) {
        return Refuse("net id %i in use", id);
    }
    // These tests also make the casts below lossless. A group of -1 arrives as 64 one-bits, above
    // the limit, so such a pickup is not created.
    if (!NetworkWorld_Finite(position) || !NetworkWorld_Finite(direction) || !std::isfinite(speed) ||
        !std::isfinite(lifeTime) || type > 0x7FFFFFFF || group > 0x7FFFFFFF) {
        return true;
    }
    zadCorvathPickup::ReceiveCreate(int32(type), id, position, int32(group), direction, speed, effects, lifeTime);
    return true;
}

// The pickup must still hold its net id when this is called; once the id is released there is
// nothing to send.
void zadNetworkMessagesLocal::SendPickupCollected(zadCorvathPickup* pickup, zadPlayer* player)
{
    if (pickup == nullptr || pickup->m_netID < 0 || player == nullptr) {
        return;
    }
    if (NetworkWorld_InGame()) {
        zadPacketBuffer& out = NetworkMessages_GetOutBuffer();
        out.Clear();
        out.WriteUInt8(NETCMD_PICKUPCOLLECTED);
        NetworkWorld_WriteNetId(out, pickup->m_netID);
        out.WriteUInt8(uint8(player->m_nId));
        Send();
    }
}

// Looks the object up without a class first, because an object of another class is not left alone
// here as it is in NetworkWorld_ApplyToId.
bool zadNetworkMessagesLocal::DoPickupCollected(zadPacketBuffer& in)
{
    const int32 id = NetworkWorld_ReadNetId(in);
    const int32 playerId = in.ReadUInt8();
    if (in.Error()) {
        return false;
    }
    zadGameObject* object = zad::cNetwork->NetObjFromID(id);
    if (object == nullptr || playerId >= MAX_PLAYERS) {
        return true;
    }
    if (zadCorvathPickup* pickup = zadObject::Cast<zadCorvathPickup>(object)) {
        pickup->ReceiveCollected(zadGame::cLocal->GetPlayer(playerId));
    } else {
        // The object is not a pickup, so it just gives up the id. While it held it, a later
        // creation under the same number would be refused.
        zad::cNetwork->NetObjReleaseID(object);
    }
    return true;
}

void zadNetworkMessagesLocal::SendPickupVanish(zadCorvathPickup* pickup)
{
    if (!NetworkWorld_InGame() || pickup == nullptr || pickup->m_netID < 0) {
        return;
    }
    SendNetIdCommand(NETCMD_PICKUPVANISH, pickup->m_netID);
}

bool zadNetworkMessagesLocal::DoPickupVanish(zadPacketBuffer& in)
{
    return NetworkWorld_ApplyToId<zadCorvathPickup>(in, [](zadCorvathPickup& object) { object.ReceiveVanish(); });
}

void zadNetworkMessagesLocal::SendPickupRemove(zadCorvathPickup* pickup)
{
    if (!NetworkWorld_InGame() || pickup == nullptr || pickup->m_netID < 0) {
        return;
    }
    SendNetIdCommand(NETCMD_PICKUPREMOVE, pickup->m_netID);
}

// Follows DoPickupCollected: a pickup handles its own removal, an object of another class loses
// the id, and an unknown id is accepted without effect.
bool zadNetworkMessagesLocal::DoPickupRemove(zadPacketBuffer& in)
{
    const int32 id = NetworkWorld_ReadNetId(in);
    if (in.Error()) {
        return false;
    }
    zadGameObject* object = zad::cNetwork->NetObjFromID(id);
    if (object == nullptr) {
        return true;
    }
    if (zadCorvathPickup* pickup = zadObject::Cast<zadCorvathPickup>(object)) {
        pickup->ReceiveRemove();
    } else {
        zad::cNetwork->NetObjReleaseID(object);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Particles

void zadNetworkMessagesLocal::SendSpawnParticle(int32 netID, int32 typeID, int32 definitionIndex,
                                                zadGameObject* owner, const zadVec3& velocity,
                                                const zadVec3& position, const zadQuat& orientation, int32 group,
                                                zadParticle* parent, int32 alignment, uint32 flags, float charge)
{
    // Unlike a pickup, a particle may be sent without a net id: a negative netID goes out as
    // 0xFFFF, and the receiver accepts it. Later kill or remove commands cannot name such a
    // particle.
    if (!NetworkWorld_InGame()) {
        return;
    }
    zadPacketBuffer& out = NetworkMessages_GetOutBuffer();
    out.Clear();
    out.WriteUInt8(NETCMD_SPAWNPARTICLE);
    NetworkWorld_WriteNetId(out, netID);
    out.WriteUInt32(uint32(typeID));
    // One byte on the wire, so definition indices from 0 to 255 arrive unchanged.
    out.WriteUInt8(uint8(definitionIndex));
    NetworkWorld_WriteNetId(out, owner != nullptr ? owner->m_netID : -1);
    out.WriteVec3(velocity);
    out.WriteVec3(position);
    out.WriteQuat(orientation);
    out.WriteVarInt(uint64(int64(group)));
    NetworkWorld_WriteNetId(out, parent != nullptr ? parent->m_netID : -1);
    out.WriteVarInt(uint64(int64(alignment)));
    // Only the low 16 flag bits are sent; higher ones are lost to the receiver.
    out.WriteUInt16(int32(flags & 0xFFFF));
    // Four colour bytes, all at full value. They must be written even so, because the reader takes
    // four bytes before the charge.
    for (int32 i = 0; i < 4; ++i) {
        out.WriteUInt8(255);
    }
    out.WriteFloat(charge);
    Send();
}

// Reads all fields before judging any. A used id is refused, while values out of range or not
// finite skip the particle and return true.
bool zadNetworkMessagesLocal::DoSpawnParticle(zadPacketBuffer& in)
{
    const int32 id = NetworkWorld_ReadNetId(in);
    const uint32 typeID = in.ReadUInt32();
    const int32 definitionIndex = in.ReadUInt8();
    const int32 ownerId = NetworkWorld_ReadNetId(in);
    const zadVec3 velocity = in.ReadVec3();
    const zadVec3 position = in.ReadVec3();
    const zadQuat orientation = in.ReadQuat();
    const uint64 group = in.ReadVarInt();
    const int32 parentId = NetworkWorld_ReadNetId(in);
    const int64 alignment = int64(in.ReadVarInt());
    const uint32 flags = in.ReadUInt16();
    uint8 colour[4];
    for (uint8& c : colour) {
        c = in.ReadUInt8();
    }
    const float charge = in.ReadFloat();
    if (in.Error()) {
        return false;
    }
    // The test for a negative id comes first because particles without a net id are allowed and
    // cannot collide.
    if (id >= 0 && zad::cNetwork->NetObjFromID(id) != nullptr) {
        return Refuse("net id %i in use", id);
    }
    // Alignment is held to the range of a signed byte: -1, sent sign-extended, passes, and 200
    // does not.
    if (typeID > 0x7FFFFFFF || group > 0x7FFFFFFF || alignment < -128 || alignment > 127 ||
        !NetworkWorld_Finite(velocity) || !NetworkWorld_Finite(position) || !NetworkWorld_Finite(orientation) ||
        !std::isfinite(charge)) {
        return true;
    }
    // Owner and parent are optional. An id of -1, an unknown id or an object of the wrong class
    // gives null, and the particle is spawned all the same.
    zadActor* owner = NetworkWorld_Find<zadActor>(ownerId);
    zadParticle* parent = NetworkWorld_Find<zadParticle>(parentId);
    zadGame::cParticles->SpawnFromNetwork(id, int32(typeID), definitionIndex, owner, velocity, position, orientation,
                                          int32(group), parent, int32(alignment), flags, colour, charge);
    return true;
}

void zadNetworkMessagesLocal::SendKillParticle(int32 netID)
{
    if (!NetworkWorld_InGame() || netID < 0) {
        return;
    }
    SendNetIdCommand(NETCMD_KILLPARTICLE, netID);
}

// Calls Kill and does not release the id itself, in contrast to DoRemoveParticle.
bool zadNetworkMessagesLocal::DoKillParticle(zadPacketBuffer& in)
{
    return NetworkWorld_ApplyToId<zadParticle>(in, [](zadParticle& object) { object.Kill(); });
}

void zadNetworkMessagesLocal::SendRemoveParticle(int32 netID)
{
    if (!NetworkWorld_InGame() || netID < 0) {
        return;
    }
    SendNetIdCommand(NETCMD_REMOVEPARTICLE, netID);
}

bool zadNetworkMessagesLocal::DoRemoveParticle(zadPacketBuffer& in)
{
    const int32 id = NetworkWorld_ReadNetId(in);
    if (in.Error()) {
        return false;
    }
    zadGameObject* object = zad::cNetwork->NetObjFromID(id);
    if (object == nullptr) {
        return true;
    }
    // Released before the class is looked at, so the number is freed for any object, and before
    // Remove, so the release does not depend on what Remove leaves of the particle.
    zad::cNetwork->NetObjReleaseID(object);
    if (zadParticle* particle = zadObject::Cast<zadParticle>(object)) {
        particle->Remove();
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Weapons, goals and positions

void zadNetworkMessagesLocal::SendRemovePrimaryWeapon(int32 playerId, int32 weaponID)
{
    // The weapon is named by its id, not by its slot in the player's array. Negative ids are
    // turned away here, so the varint needs no sign extension.
    if (!NetworkWorld_InGame() || playerId < 0 || playerId >= MAX_PLAYERS || weaponID < 0) {
        return;
    }
    zadPacketBuffer& out = NetworkMessages_GetOutBuffer();
    out.Clear();
    out.WriteUInt8(NETCMD_REMOVEPRIMARYWEAPON);
    out.WriteUInt8(uint8(playerId));
    out.WriteVarInt(uint64(weaponID));
    Send();
}

void zadNetworkMessagesLocal::SendRemoveSecondaryWeapon(int32 playerId, int32 weaponID)
{
    if (!NetworkWorld_InGame() || playerId < 0 || playerId >= MAX_PLAYERS || weaponID < 0) {
        return;
    }
    zadPacketBuffer& out = NetworkMessages_GetOutBuffer();
    out.Clear();
    out.WriteUInt8(NETCMD_REMOVESECONDARYWEAPON);
    out.WriteUInt8(uint8(playerId));
    out.WriteVarInt(uint64(weaponID));
    Send();
}

// An unknown player or a weapon id beyond the int32 range is accepted without effect; false is
// kept for a short command.
bool zadNetworkMessagesLocal::DoRemovePrimaryWeapon(zadPacketBuffer& in)
{
    const int32 id = in.ReadUInt8();
    const uint64 weapon = in.ReadVarInt();
    if (in.Error()) {
        return false;
    }
    zadPlayer* player = id < MAX_PLAYERS ? zadGame::cLocal->GetPlayer(id) : nullptr;
    // A weapon id that no owned weapon has is passed over by the player.
    if (player != nullptr && weapon <= 0x7FFFFFFF) {
        player->RemovePrimaryWeapon(int32(weapon));
    }
    return true;
}

// Reads the same layout as the primary form; the command code alone tells the two apart.
bool zadNetworkMessagesLocal::DoRemoveSecondaryWeapon(zadPacketBuffer& in)
{
    const int32 id = in.ReadUInt8();
    const uint64 weapon = in.ReadVarInt();
    if (in.Error()) {
        return false;
    }
    zadPlayer* player = id < MAX_PLAYERS ? zadGame::cLocal->GetPlayer(id) : nullptr;
    if (player != nullptr && weapon <= 0x7FFFFFFF) {
        player->RemoveSecondaryWeapon(int32(weapon));
    }
    return true;
}

// Sends one number per team with no count, so both sides must agree on MAX_TEAMS. The numbers are
// goal indices, not net ids, but use the same 16-bit form, with -1 for a team without a goal or
// when no level is loaded.
void zadNetworkMessagesLocal::SendTeamGoals()
{
    if (NetworkWorld_State() != NETSTATE_HOSTING) {
        return;
    }
    zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    zadPacketBuffer& out = NetworkMessages_GetOutBuffer();
    out.Clear();
    out.WriteUInt8(NETCMD_TEAMGOALS);
    for (int32 t = 0; t < MAX_TEAMS; ++t) {
        const zadCorvathGoal* goal = level != nullptr ? level->m_teamGoals[t].m_pGoal : nullptr;
        NetworkWorld_WriteNetId(out, goal != nullptr ? goal->m_index : -1);
    }
    Send();
}

// Reads all the numbers before touching the level, so a short command leaves the old goals in
// place. Without a level or a goal list the command is accepted and dropped.
bool zadNetworkMessagesLocal::DoTeamGoals(zadPacketBuffer& in)
{
    int32 ids[MAX_TEAMS];
    for (int32& id : ids) {
        id = NetworkWorld_ReadNetId(in);
    }
    if (in.Error()) {
        return false;
    }
    zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    if (level == nullptr || level->m_goals.Get() == nullptr) {
        return true;
    }
    zadCorvathGoalList& goals = *level->m_goals.Get();
    for (int32 t = 0; t < MAX_TEAMS; ++t) {
        // Cleared before the search, so a team sent as -1, or with an index no goal has, ends up
        // without a goal and does not keep its old one.
        level->m_teamGoals[t].m_pGoal = nullptr;
        if (ids[t] < 0) {
            continue;
        }
        for (uint64 i = 0; i < goals.Length(); ++i) {
            if (goals.m_goals[i].m_index == ids[t]) {
                // Points into the goal list itself, so it holds only as long as that list's
                // storage does.
                level->m_teamGoals[t].m_pGoal = &goals.m_goals[i];
                break;
            }
        }
    }
    // Runs once after all teams are set, so it never sees a mix of old and new goals.
    goals.ApplyTeamGoals();
    return true;
}

// Host only. The group is sign-extended like the other groups, so a negative one reaches the
// receiver as a huge value and fails its group check.
void zadNetworkMessagesLocal::SendUpdatePosition(int32 netID, const zadVec3& position, int32 group)
{
    if (NetworkWorld_State() != NETSTATE_HOSTING || netID < 0) {
        return;
    }
    zadPacketBuffer& out = NetworkMessages_GetOutBuffer();
    out.Clear();
    out.WriteUInt8(NETCMD_UPDATEPOSITION);
    NetworkWorld_WriteNetId(out, netID);
    out.WriteVec3(position);
    out.WriteVarInt(uint64(int64(group)));
    Send();
}

// Position and group are judged separately: a position that is not finite drops the command, while
// a bad group still lets the object move and leaves its group as it was.
bool zadNetworkMessagesLocal::DoUpdatePosition(zadPacketBuffer& in)
{
    const int32 id = NetworkWorld_ReadNetId(in);
    const zadVec3 position = in.ReadVec3();
    const uint64 group = in.ReadVarInt();
    if (in.Error()) {
        return false;
    }
    zadGameObject* object = zad::cNetwork->NetObjFromID(id);
    if (object == nullptr || !NetworkWorld_Finite(position)) {
        return true;
    }
    const bool groupValid = NetworkWorld_GroupInLevel(group, "zadNetworkMessages::DoUpdatePosition");
    if (zadCorvathObject* corvathObject = zadObject::Cast<zadCorvathObject>(object)) {
        corvathObject->m_origin = position;
        // The velocity is zeroed along with the move, so the object does not carry its old motion
        // on from the new place.
        corvathObject->m_velocity = zadVec3(0.0f, 0.0f, 0.0f);
        if (groupValid) {
            corvathObject->SetGroup(int32(group));
        }
    } else if (zadParticle* particle = zadObject::Cast<zadParticle>(object)) {
        // Saved before the origin is overwritten, because FollowOwner is given the place the
        // particle had before this update.
        const zadVec3 previous = particle->m_origin;
        if (groupValid) {
            particle->m_group = int32(group);
        }
        particle->m_origin = position;
        // A particle that moves with its owner takes the owner's move since its last tic on top.
        if (particle->m_pInfo != nullptr && particle->m_pInfo->bSyncSourcePosition) {
            particle->FollowOwner(previous);
        }
    }
    return true;
}
