// The clients' input (command 26, delta-coded against what the client sent last) and the server's
// per-tic update of every active player (datagram type 7, complete every time).
#include "game/networkMessagesLocal.h"

#include "core/networkState.h"
#include "game/game.h"
#include "game/gameState/gameState.h"
#include "game/player/player.h"
#include "game/player/playerCmd.h"
#include "game/playerPuppet/puppet.h"
#include "network/network.h"
#include "network/packetBuffer.h"
#include "platform/platformApp.h"

#include <cstring>

namespace {

// Change flags of command 26.
enum : uint8 {
    // Unlike the other bits this marks presence, not change: it is set in each message for which
    // the slot has a living ship, and origin, group and orientation then follow the other fields.
    kInputShip = 0x01,
    kInputActions = 0x02,
    kInputLookX = 0x04,
    kInputLookY = 0x08,
    // One bit covers both move floats, so a change in either sends the pair.
    kInputMove = 0x10,
    kInputPrimary = 0x20,
    kInputSecondary = 0x40,
    kInputSync = 0x80,
};

// What the client sent last for a local slot.
struct NetworkInput_Sent {
    // The fields start at zero but are not compared before a full message has gone out, because
    // m_bSendFullInput starts true and the full message fills them.
    uint16 actions = 0;
    float lookX = 0.0f;
    float lookY = 0.0f;
    float moveForward = 0.0f;
    float moveSide = 0.0f;
    // Copy of the player's m_byExpectedSync; on the receiving side it becomes m_bySyncCount.
    uint8 sync = 0;
    // An index into m_primaryWeapons, not a weapon id.
    uint8 primary = 0;
    uint8 secondary = 0;
};

// Indexed by local slot, not by player id, unlike sReceived.
NetworkInput_Sent sSent[MAX_LOCALPLAYERS];

// The server's received input, one per player id; a field a message leaves out keeps its value.
zadPlayerCmd sReceived[MAX_PLAYERS];

// Exact comparison; a NaN always counts as changed.
bool NetworkInput_Same(float a, float b)
{
    return a == b;
}

// Finds the current weapon by address, so CurrentPrimary must point into m_primaryWeapons. If it
// points at the third element the result is 2; with no current weapon or no match it is 0, the
// same as for the first slot.
uint8 NetworkInput_PrimarySlot(const zadPlayer& player)
{
    const zadCorvathPrimaryWeapon* current = player.CurrentPrimary();
    for (uint32 i = 0; current != nullptr && i < player.m_primaryWeapons.Length(); ++i) {
        if (&player.m_primaryWeapons[i] == current) {
            return uint8(i);
        }
    }
    return 0;
}

// Same search as for the primary, over m_secondaryWeapons, with the same 0 for nothing found.
uint8 NetworkInput_SecondarySlot(const zadPlayer& player)
{
    const zadCorvathSecondaryWeapon* current = player.CurrentSecondary();
    for (uint32 i = 0; current != nullptr && i < player.m_secondaryWeapons.Length(); ++i) {
        if (&player.m_secondaryWeapons[i] == current) {
            return uint8(i);
        }
    }
    return 0;
}

// Built on first use and reused on later calls, so it still holds the previous message until the
// caller clears it.
zadPacketBuffer& NetworkInput_ClientBuffer()
{
    static zadPacketBuffer buffer(zadPacketBuffer::kPacketSize);
    return buffer;
}

// Kept apart from the client buffer so that building an update never overwrites an input command,
// or the reverse.
zadPacketBuffer& NetworkInput_UpdateBuffer()
{
    static zadPacketBuffer buffer(zadPacketBuffer::kPacketSize);
    return buffer;
}

} // namespace

// Writes one record per active local slot, with no player id in it: DoClientInput matches records
// to players by their order alone. The fields must therefore be written in exactly the order it
// reads them. The deltas also need every command to arrive, in order; a lost one would leave the
// server with an old value until that field changes again.
void zadNetworkMessagesLocal::SendClientInput()
{
    zadGameLocal& local = *zadGame::cLocal;
    if (local.m_gameState != GS_LEVEL) {
        // Whatever was sent before is not relied on once a level starts: the first command sent
        // there states every input field again.
        m_bSendFullInput = true;
        return;
    }
    zadGameInstance& game = GameInstance();
    zadPacketBuffer& out = NetworkInput_ClientBuffer();
    out.Clear();
    out.WriteUInt8(NETCMD_CLIENTINPUT);
    for (int32 slot = 0; slot < MAX_LOCALPLAYERS; ++slot) {
        if (!game.IsLocalPlayerActive(slot)) {
            continue;
        }
        zadPlayer* player = game.GetPlayer(game.GetClientPlayerID(slot));
        if (player == nullptr) {
            continue;
        }
        const zadPlayerCmd& cmd = PlayerCmd_GetLocal(slot);
        zadPuppet* ship = player->GetPuppet();
        NetworkInput_Sent& sent = sSent[slot];
        const uint8 primary = NetworkInput_PrimarySlot(*player);
        const uint8 secondary = NetworkInput_SecondarySlot(*player);
        const uint8 sync = player->m_byExpectedSync;

        uint8 flags = 0;
        // Both the null test and the kill flag matter: the bit is what later permits ship to be
        // dereferenced when the record is written.
        if (ship != nullptr && (ship->m_dwPuppetFlags & PSF_KILLED) == 0) {
            flags |= kInputShip;
        }
        if (m_bSendFullInput) {
            // 0xFE is every bit except kInputShip, so a full message still sends no position for a
            // player without a living ship. With one, flags becomes 0xFF.
            flags |= 0xFE;
        } else {
            flags |= cmd.m_wActions != sent.actions ? kInputActions : 0;
            flags |= !NetworkInput_Same(cmd.m_fLookX, sent.lookX) ? kInputLookX : 0;
            flags |= !NetworkInput_Same(cmd.m_fLookY, sent.lookY) ? kInputLookY : 0;
            flags |= !NetworkInput_Same(cmd.m_fMoveForward, sent.moveForward) ||
                             !NetworkInput_Same(cmd.m_fMoveSide, sent.moveSide)
                         ? kInputMove
                         : 0;
            flags |= primary != sent.primary ? kInputPrimary : 0;
            flags |= secondary != sent.secondary ? kInputSecondary : 0;
            flags |= sync != sent.sync ? kInputSync : 0;
        }
        out.WriteUInt8(flags);
        if ((flags & kInputActions) != 0) {
            out.WriteVarInt(cmd.m_wActions);
        }
        if ((flags & kInputLookX) != 0) {
            out.WriteFloat(cmd.m_fLookX);
        }
        if ((flags & kInputLookY) != 0) {
            out.WriteFloat(cmd.m_fLookY);
        }
        if ((flags & kInputMove) != 0) {
            out.WriteFloat(cmd.m_fMoveForward);
            out.WriteFloat(cmd.m_fMoveSide);
        }
        if ((flags & kInputPrimary) != 0) {
            out.WriteUInt8(primary);
        }
        if ((flags & kInputSecondary) != 0) {
            out.WriteUInt8(secondary);
        }
        if ((flags & kInputSync) != 0) {
            out.WriteUInt8(sync);
        }
        if ((flags & kInputShip) != 0) {
            out.WriteVec3(ship->m_origin);
            out.WriteVarInt(uint64(int64(ship->m_group)));
            out.WriteQuat(ship->m_orientation);
        }
        // The player's own command takes the same input that goes out, so SendPlayerInputs, which
        // writes m_cmd, works from it as well.
        player->m_cmd.CopyInput(cmd);
        sent.actions = cmd.m_wActions;
        sent.lookX = cmd.m_fLookX;
        sent.lookY = cmd.m_fLookY;
        sent.moveForward = cmd.m_fMoveForward;
        sent.moveSide = cmd.m_fMoveSide;
        sent.primary = primary;
        sent.secondary = secondary;
        sent.sync = sync;
    }
    // Cleared after the loop, not inside it, so that all local slots get their full record in the
    // same command.
    m_bSendFullInput = false;
    zad::cNetwork->SendCommand(out);
}

// Rebuilds full commands in three steps: decode into copies, clean and store them as the new delta
// base, then queue them on the players. False means the message was short and the node has been
// disconnected; input that is merely dropped still returns true.
bool zadNetworkMessagesLocal::DoClientInput(int32 node, zadPacketBuffer& in)
{
    const zadArray<int32>* players = zad::cNetwork->GetNodePlayers(node);
    const uint32 count = players != nullptr ? players->Length() : 0;
    // Read into copies first: nothing is applied from a message that turns out short.
    zadPlayerCmd read[MAX_LOCALPLAYERS];
    int32 ids[MAX_LOCALPLAYERS];
    uint32 n = 0;
    // The bound on n protects read and ids, which hold MAX_LOCALPLAYERS entries, however many
    // players the node has.
    for (uint32 i = 0; i < count && n < uint32(MAX_LOCALPLAYERS); ++i) {
        const int32 id = (*players)[i];
        if (id < 0 || id >= MAX_PLAYERS) {
            continue;
        }
        zadPlayerCmd& cmd = read[n];
        // Starting from the last stored command is what makes the deltas work: a field whose bit
        // is clear keeps that value.
        cmd = sReceived[id];
        ids[n++] = id;
        const uint8 flags = in.ReadUInt8();
        // The raw flags travel with the queued command, so they tell which fields came with this
        // message and which were carried over.
        cmd.m_byChangeFlags = flags;
        if ((flags & kInputActions) != 0) {
            cmd.m_wActions = uint16(in.ReadVarInt());
        }
        if ((flags & kInputLookX) != 0) {
            cmd.m_fLookX = in.ReadFloat();
        }
        if ((flags & kInputLookY) != 0) {
            cmd.m_fLookY = in.ReadFloat();
        }
        if ((flags & kInputMove) != 0) {
            cmd.m_fMoveForward = in.ReadFloat();
            cmd.m_fMoveSide = in.ReadFloat();
        }
        if ((flags & kInputPrimary) != 0) {
            cmd.m_byPrimary = in.ReadUInt8();
        }
        if ((flags & kInputSecondary) != 0) {
            cmd.m_bySecondary = in.ReadUInt8();
        }
        if ((flags & kInputSync) != 0) {
            cmd.m_bySyncCount = in.ReadUInt8();
        }
        if ((flags & kInputShip) != 0) {
            cmd.m_vOrigin = in.ReadVec3();
            // The mask drops the sign bit and everything above it, so the result is never
            // negative: group 5 stays 5, while -1, sent as 64 one-bits, becomes 2147483647.
            cmd.m_nGroup = int32(in.ReadVarInt() & 0x7FFFFFFF);
            cmd.m_qOrientation = in.ReadQuat();
        }
    }
    if (in.Error()) {
        zad::cNetwork->DisconnectNode(node, "Illegal input length");
        return false;
    }
    // Outside input: look and move values that are not finite count 0, move values -1 to 1.
    for (uint32 i = 0; i < n; ++i) {
        zadPlayerCmd& cmd = read[i];
        float* values[4] = {&cmd.m_fLookX, &cmd.m_fLookY, &cmd.m_fMoveForward, &cmd.m_fMoveSide};
        for (int32 v = 0; v < 4; ++v) {
            // The self-comparison fails for NaN alone; the limits catch both infinities and also
            // huge finite values. A look value of 1e31 becomes 0, a move value of 3.5 passes here
            // and is then cut to 1.
            if (!(*values[v] == *values[v]) || *values[v] > 1e30f || *values[v] < -1e30f) {
                *values[v] = 0.0f;
            }
            if (v >= 2) {
                *values[v] = *values[v] > 1.0f ? 1.0f : (*values[v] < -1.0f ? -1.0f : *values[v]);
            }
        }
        // Stored before the level and queue checks below, so the delta base stays in step with the
        // client even when this command is not played.
        sReceived[ids[i]] = cmd;
    }
    if (zadGame::cLocal->m_gameState != GS_LEVEL) {
        return true;
    }
    for (uint32 i = 0; i < n; ++i) {
        zadPlayer* player = zadGame::cLocal->GetPlayer(ids[i]);
        if (player == nullptr) {
            continue;
        }
        if (player->m_cmdBuffers.Length() >= uint32(kMaxQueuedCommands)) {
            // One bit per node, for numbers 0 to 31, so that a node is warned about once and not
            // on every dropped command: node 3 uses 8. The range test also keeps the shift within
            // the width of the type.
            const uint32 bit = node >= 0 && node < 32 ? 1u << node : 0;
            if ((m_dwQueueWarned & bit) == 0) {
                m_dwQueueWarned |= bit;
                zadPlatform::cApp->Warning("zadNetworkMessages::DoClientInput: node %d sends faster than it plays; "
                                           "input dropped\n",
                                           node);
            }
            continue;
        }
        player->m_cmdBuffers.Push(read[i]);
    }
    return true;
}

// Sends nothing while a change of game state is pending. Each entry is complete and needs no
// earlier packet, so a lost datagram is made good by the next one.
void zadNetworkMessagesLocal::SendPlayerInputs()
{
    zadGameLocal& local = *zadGame::cLocal;
    if (local.m_pendingGameState != 0 || local.m_gameState != GS_LEVEL) {
        return;
    }
    zadPacketBuffer& out = NetworkInput_UpdateBuffer();
    out.Clear();
    out.WriteUInt8(7);
    out.WriteUInt32(uint32(local.m_tickCount));
    for (int32 id = 0; id < MAX_PLAYERS; ++id) {
        zadPlayer* player = local.GetPlayer(id);
        if (player == nullptr || player->m_state != PLAYERSTATE_ACTIVE) {
            continue;
        }
        zadPuppet* ship = player->GetPuppet();
        // An active player without a ship still gets an entry, because the input is sent as well;
        // origin and group are then zero and the orientation is the identity.
        WriteUpdateEntry(out, uint8(id), player->m_cmd, ship != nullptr ? ship->m_origin : zadVec3(0.0f, 0.0f, 0.0f),
                         ship != nullptr ? ship->m_group : 0,
                         ship != nullptr ? ship->m_orientation : zadQuat(0.0f, 0.0f, 0.0f, 1.0f));
    }
    zad::cNetwork->BroadcastPacket(out);
}

// Expects the type byte to be consumed already, since reading starts at the tic count. Packets
// from a node that may not send updates are ignored without an error.
void zadNetworkMessagesLocal::ReadPlayerUpdates(int32 node, zadPacketBuffer& block)
{
    zadGameLocal& local = *zadGame::cLocal;
    if (local.m_pendingGameState != 0 || local.m_gameState != GS_LEVEL) {
        return;
    }
    // A client takes the updates of its server only (kServerNode). A server
    // takes from a client only the entries of that client's own players: nobody else's ship or
    // input is the client's to set.
    const int32 state = zad::cNetwork->GetState();
    const zadArray<int32>* senderPlayers = nullptr;
    if (state == NETSTATE_HOSTING) {
        senderPlayers = zad::cNetwork->GetNodePlayers(node);
        if (senderPlayers == nullptr) {
            return;
        }
    } else if (state != NETSTATE_JOINED || node != kServerNode) {
        return;
    }
    // The tic count is stepped over and not used here.
    block.ReadUInt32();
    while (!block.Error() && block.Position() < block.Length()) {
        int32 id = 0;
        zadPlayerCmd cmd;
        zadVec3 origin;
        uint64 group = 0;
        zadQuat orientation;
        // A truncated entry or a player id that is not one ends the packet.
        if (!ReadUpdateEntry(block, id, cmd, origin, group, orientation) || id >= MAX_PLAYERS) {
            return;
        }
        // Checked after the entry is read, because entries vary in length and the next one starts
        // where this one ends. Local players keep their own input and position; senderPlayers is
        // null on a client, which leaves out the ownership test there.
        if (local.IsLocalPlayerID(id) || (senderPlayers != nullptr && !senderPlayers->Contains(id))) {
            continue;
        }
        zadPlayer* player = local.GetPlayer(id);
        zadPuppet* ship = player != nullptr ? player->GetPuppet() : nullptr;
        if (ship == nullptr) {
            continue;
        }
        player->m_cmd.CopyInput(cmd);
        // Group -1 was written as 64 one-bits, so any value above the int32 range is turned back
        // into -1.
        ship->ApplyRemotePosition(origin, group > 0x7FFFFFFF ? -1 : int32(group), orientation);
    }
}
