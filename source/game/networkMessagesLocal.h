// zadNetworkMessagesLocal: the game's message layer over the network transport (zad::cNetwork).
// The writers build their command in the shared outgoing buffer and queue it; DoCommand runs a
// received block's commands by the acceptance rules of the receiving side. The readers are split
// by topic: networkMessages.cpp (the layer, players, match state), networkMessagesWorld.cpp (the
// objects of the level), networkMessagesInput.cpp (the clients' input and the per-tic updates).
#pragma once

#include "framework/kstring.h"
#include "game/networkMessages.h"
#include "game/player/playerCmd.h"
#include "network/packetBuffer.h"

class zadNetworkMessagesLocal final : public zadNetworkMessages {
public:
    // Names may be this long on the wire (cut at a character boundary by the server).
    static constexpr int32 kMaxNameBytes = 30;
    // Received input commands kept per player before the rest are dropped.
    static constexpr int32 kMaxQueuedCommands = 64;

    using zadNetworkMessages::SendChangeLevel;
    using zadNetworkMessages::SendPlayerTeam;
    using zadNetworkMessages::SendSetGameState;

    // ---- the layer ----
    void DoCommand(int32 node, zadPacketBuffer& block) override;

    // ---- match and players (codes 0-10, 25) ----
    void SendCvar(const char* name, const char* value) override;
    void SendPlayerInfo(int32 playerId) override;
    void SendPlayerLeft(int32 playerId, const char* reason) override;
    void SendPlayerIdentity(int32 playerId) override;
    void SendPlayerTeam(int32 playerId) override;
    void SendPlayerTeam(zadPlayer* player) override;
    void RequestTeamChange(int32 playerId, int32 team) override;
    bool SendJoinState(int32 node, const zadArray<int32>& playerIds) override;
    void SendPlayerScore(zadPlayer* player) override;
    void SendTeamScores() override;
    void SendClock(float clock) override;
    void SendChangeLevel() override;
    void SendSetGameState() override;
    void SendEndGame() override;

    // ---- the objects of the level (codes 11-24) ----
    void SendPuppetDamage(zadPlayer* owner, zadCorvathObject* instigator, float amount, float newShield, float newHull,
                          const zadVec3& direction, float impulse) override;
    void SendRespawnPlayer(zadPlayer* player, int32 startIndex) override;
    void SendCreatePickup(zadCorvathPickup* pickup, const zadVec3& position, int32 group, const zadVec3& direction,
                          float speed, bool bEffects, float lifeTime) override;
    void SendPickupCollected(zadCorvathPickup* pickup, zadPlayer* player) override;
    void SendPickupVanish(zadCorvathPickup* pickup) override;
    void SendPickupRemove(zadCorvathPickup* pickup) override;
    void SendPickupsToNode(int32 node) override;
    void SendSpawnParticle(int32 netID, int32 typeID, int32 definitionIndex, zadGameObject* owner,
                           const zadVec3& velocity, const zadVec3& position, const zadQuat& orientation, int32 group,
                           zadParticle* parent, int32 alignment, uint32 flags, float charge) override;
    void SendKillParticle(int32 netID) override;
    void SendRemoveParticle(int32 netID) override;
    void SendRemovePrimaryWeapon(int32 playerId, int32 weaponID) override;
    void SendRemoveSecondaryWeapon(int32 playerId, int32 weaponID) override;
    void SendTeamGoals() override;
    void SendUpdatePosition(int32 netID, const zadVec3& position, int32 group) override;
    void SendScatter(zadPuppet* ship) override;

    // ---- input (code 26) and the per-tic updates (datagram type 7) ----
    void SendClientInput() override;
    void SetClientInputFull() override { m_bSendFullInput = true; }
    void SendPlayerInputs() override;
    void ReadPlayerUpdates(int32 node, zadPacketBuffer& block) override;
    // One player's entry of the per-tic update: the id, the input (zadPlayerCmd::WriteNet), the
    // ship's position, group (a varint of the int32's 64-bit sign extension) and orientation.
    // Both sides test the bounds once for the largest entry and fall back to the fields one by
    // one near the end of the buffer. ReadUpdateEntry is false when the entry was cut short (the
    // buffer's error flag).
    static constexpr int32 kUpdateEntryMaxBytes = 1 + zadPlayerCmd::kNetRunBytes + 12 + 10 + 16;
    static void WriteUpdateEntry(zadPacketBuffer& out, uint8 id, const zadPlayerCmd& cmd, const zadVec3& origin,
                                 int32 group, const zadQuat& orientation);
    static bool ReadUpdateEntry(zadPacketBuffer& in, int32& id, zadPlayerCmd& cmd, zadVec3& origin, uint64& group,
                                zadQuat& orientation);

    // The readers (called by DoCommand; public for the tests and fuzz targets). Each reads its
    // whole command first; false when the command is refused (the caller then ends the block).
    bool DoCvar(zadPacketBuffer& in);
    bool DoPlayerInfo(zadPacketBuffer& in);
    bool DoPlayerLeft(zadPacketBuffer& in);
    bool DoPlayerIdentity(int32 node, zadPacketBuffer& in);
    bool DoPlayerTeam(int32 node, zadPacketBuffer& in);
    bool DoJoinState(zadPacketBuffer& in);
    bool DoPlayerScore(zadPacketBuffer& in);
    bool DoTeamScores(zadPacketBuffer& in);
    bool DoClock(zadPacketBuffer& in);
    bool DoChangeLevel(zadPacketBuffer& in);
    bool DoSetGameState(zadPacketBuffer& in);
    bool DoEndGame(zadPacketBuffer& in);
    bool DoPuppetDamage(zadPacketBuffer& in);
    bool DoRespawnPlayer(zadPacketBuffer& in);
    bool DoCreatePickup(zadPacketBuffer& in);
    bool DoPickupCollected(zadPacketBuffer& in);
    bool DoPickupVanish(zadPacketBuffer& in);
    bool DoPickupRemove(zadPacketBuffer& in);
    bool DoSpawnParticle(zadPacketBuffer& in);
    bool DoKillParticle(zadPacketBuffer& in);
    bool DoRemoveParticle(zadPacketBuffer& in);
    bool DoRemovePrimaryWeapon(zadPacketBuffer& in);
    bool DoRemoveSecondaryWeapon(zadPacketBuffer& in);
    bool DoTeamGoals(zadPacketBuffer& in);
    bool DoUpdatePosition(zadPacketBuffer& in);
    bool DoScatter(zadPacketBuffer& in);
    bool DoClientInput(int32 node, zadPacketBuffer& in);

    // What went wrong with the last refused command (for the leave message).
    const zadStr& GetRefusal() const { return m_sRefusal; }

private:
    // Runs one client-side command; false when refused.
    bool RunClientCommand(uint8 code, zadPacketBuffer& in);
    // Hands the shared buffer to the transport: to everybody, or to one node (node >= 0).
    void Send(int32 node = -1);
    // Sends a command whose only field is a network id.
    void SendNetIdCommand(uint8 code, int32 netID);
    // Notes why a command was refused; false.
    bool Refuse(const char* format, ...);
    // The one-node form of code 13.
    void SendCreatePickupToNode(int32 node, zadCorvathPickup* pickup);

    zadStr m_sRefusal;
    bool m_bSendFullInput = true;
    // The node numbers already warned about a full command queue.
    uint32 m_dwQueueWarned = 0;
};

namespace zadGame {
// The real message layer (what cNetworkMessages points to unless a test installs another).
zadNetworkMessagesLocal& NetworkMessages_GetLocal();
} // namespace zadGame

// The per-tic entry is inline: it runs 16 times a packet on both sides.

inline void zadNetworkMessagesLocal::WriteUpdateEntry(zadPacketBuffer& out, uint8 id, const zadPlayerCmd& cmd,
                                                      const zadVec3& origin, int32 group, const zadQuat& orientation)
{
    if (uint8* p = out.BeginWriteRun(kUpdateEntryMaxBytes)) {
        PacketRun_PutByte(p, id);
        cmd.WriteNetRun(p);
        PacketRun_PutVec3(p, origin);
        PacketRun_PutVarInt(p, uint64(int64(group)));
        PacketRun_PutQuat(p, orientation);
        out.EndWriteRun(p);
        return;
    }
    out.WriteUInt8(id);
    cmd.WriteNet(out);
    out.WriteVec3(origin);
    out.WriteVarInt(uint64(int64(group)));
    out.WriteQuat(orientation);
}

inline bool zadNetworkMessagesLocal::ReadUpdateEntry(zadPacketBuffer& in, int32& id, zadPlayerCmd& cmd, zadVec3& origin,
                                                     uint64& group, zadQuat& orientation)
{
    if (const uint8* p = in.BeginReadRun(kUpdateEntryMaxBytes)) {
        const int32 readId = p[0];
        ++p;
        if (cmd.ReadNetRun(p)) {
            origin = PacketRun_GetVec3(p);
            if (PacketRun_GetVarInt(p, group)) {
                orientation = PacketRun_GetQuat(p);
                id = readId;
                in.EndReadRun(p);
                return true;
            }
        }
        // A varint longer than a run holds: every field again, one by one, from the entry's start.
    }
    id = in.ReadUInt8();
    cmd.ReadNet(in);
    origin = in.ReadVec3();
    group = in.ReadVarInt();
    orientation = in.ReadQuat();
    return !in.Error();
}
