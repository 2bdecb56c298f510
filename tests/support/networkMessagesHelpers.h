// For the tests of the game's message layer (zadNetworkMessagesLocal): bytes as hex text and
// back, and a transport that records what the layer sends, so that a test compares it with golden
// strings and runs it back through the readers.
//
// MessageWire keeps each message as a line: "all <hex>" for a command to every node (or, joined,
// to the server), "<node> <hex>" for a command to one node and "dgram <hex>" for a datagram; the
// nodes it is asked to drop and its own shutdown are kept as events ("drop <node> <reason>",
// "shutdown" or "shutdown quiet"). Its state is settable (NETSTATE_HOSTING at first), node n
// (0-16) owns the players of nodePlayers[n], and its network ids come from a real pool, which
// hands ids out as a server or a client does by the state and never ends the run for a taken id.
#pragma once

#include "core/networkState.h"
#include "framework/array.h"
#include "game/gameNetworkObjectPool.h"
#include "network/network.h"
#include "network/packetBuffer.h"

#include <string>
#include <utility>
#include <vector>

namespace zadTest {

// "0A 1B ...": two upper-case digits a byte, one space between bytes.
inline std::string MessageHex(const uint8* bytes, int32 length)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (int32 i = 0; i < length; ++i) {
        if (!out.empty()) {
            out += ' ';
        }
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

inline std::string MessageHex(const zadPacketBuffer& buffer)
{
    return MessageHex(buffer.Data(), buffer.Length());
}

// The bytes of hex text as MessageHex writes it, in a buffer read from its start.
inline zadPacketBuffer MessageFromHex(const std::string& hex)
{
    zadPacketBuffer buffer(zadPacketBuffer::kPacketSize);
    for (size_t i = 0; i + 2 <= hex.size(); i += 3) {
        buffer.WriteByte(uint8(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    buffer.Seek(0);
    return buffer;
}

class MessageWire final : public zadNetwork {
public:
    static constexpr int32 kNodes = 17;

    int32 GetState() override { return state; }
    void SendCommand(const zadPacketBuffer& message) override { sent.push_back("all " + MessageHex(message)); }
    void SendCommandToNode(int32 node, const zadPacketBuffer& message) override
    {
        sent.push_back(std::to_string(node) + " " + MessageHex(message));
    }
    void BroadcastPacket(const zadPacketBuffer& message) override { sent.push_back("dgram " + MessageHex(message)); }
    void DisconnectNode(int32 node, const char* reason) override
    {
        events.push_back("drop " + std::to_string(node) + " " + reason);
    }
    void Shutdown(bool quiet) override { events.push_back(quiet ? "shutdown quiet" : "shutdown"); }
    bool IsNodeActive(int32 node) override { return node >= 0 && node < kNodes; }
    const zadArray<int32>* GetNodePlayers(int32 node) override
    {
        return node >= 0 && node < kNodes ? &nodePlayers[node] : nullptr;
    }
    void NetObjClearPool() override { pool.Clear(); }
    void NetObjAssignIDForce(zadGameObject* object, int32 id) override { pool.AssignIDForce(object, id, false); }
    int32 NetObjAssignID(zadGameObject* object) override { return pool.AssignID(object, state == NETSTATE_HOSTING); }
    void NetObjReleaseID(zadGameObject* object) override { pool.ReleaseID(object, state == NETSTATE_HOSTING); }
    zadGameObject* NetObjFromID(int32 id) override { return pool.FromID(id); }
    int32 NetObjPoolLength() override { return int32(pool.Length()); }

    // The commands sent to every node, in order, as one block read from its start: what a client
    // runs of them.
    zadPacketBuffer Block() const
    {
        zadPacketBuffer block(zadPacketBuffer::kPacketSize);
        for (const std::string& line : sent) {
            if (line.rfind("all ", 0) == 0) {
                block.WriteBuffer(MessageFromHex(line.substr(4)));
            }
        }
        block.Seek(0);
        return block;
    }
    // Where each message went (-1 every node, -2 a datagram) and its first byte (the code).
    std::vector<std::pair<int32, int32>> Codes() const
    {
        std::vector<std::pair<int32, int32>> codes;
        for (const std::string& line : sent) {
            const size_t space = line.find(' ');
            const std::string to = line.substr(0, space);
            const int32 node = to == "all" ? -1 : (to == "dgram" ? -2 : std::stoi(to));
            codes.push_back({node, int32(std::stoul(line.substr(space + 1, 2), nullptr, 16))});
        }
        return codes;
    }

    int32 state = NETSTATE_HOSTING;
    std::vector<std::string> sent;
    std::vector<std::string> events;
    zadArray<int32> nodePlayers[kNodes];
    zadNetworkObjectPool pool;
};

} // namespace zadTest
