// Stand-ins for the network object's services, so that a server and its clients run in one
// process: an in-memory datagram transport (a wire that can drop, duplicate and hold back
// datagrams on a script), a game instance with free player records, game messages that record the
// command blocks they run, menus that record their notices, and a peer that bundles them with
// one zadNetworkLocal.
#pragma once

#include "core/zpf.h"
#include "framework/array.h"
#include "game/game.h"
#include "game/gameMode/gameMode.h"
#include "game/menu/menuManager.h"
#include "network/networkLocal.h"
#include "network/networkTransport.h"
#include "network/networkUDP.h"
#include "network/packetBuffer.h"

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zadTest {

// Datagrams pass between peers of one process through queues held by a shared MemoryWire. A
// socket's send goes to the wire, which settles its fate and appends it to the queue of the
// destination port, where it waits until the socket bound to that port polls for it. Each
// NetworkPeer hands its network object a transport over the wire and its own recording game,
// messages and menus, whose string logs a test reads afterwards. Nothing runs by itself: time
// advances only as frames are called. The wire must outlive the transports and sockets that refer
// to it.
inline uint64 NetLoopback(uint16 port)
{
    return NetAddress_Make(127, 0, 0, 1, port);
}

// ---- the in-memory wire ----

struct MemoryDatagram {
    uint64 from = 0;
    uint64 to = 0;
    std::vector<uint8> bytes;
};

class MemoryWire {
public:
    enum Fate { kDeliver, kDrop, kDuplicate, kHold };

    // Decides each sent datagram's fate; delivered when unset.
    std::function<Fate(const MemoryDatagram&)> script;
    // Every datagram sent, in order, whatever its fate.
    std::vector<MemoryDatagram> sent;
    // Copies wait here until ReleaseHeld; a held datagram already stands in sent.
    std::vector<MemoryDatagram> held;

    void Send(const MemoryDatagram& datagram)
    {
        // Recorded before the script runs, so the script can count with sent: during the first
        // call its size is already 1.
        sent.push_back(datagram);
        const Fate fate = script ? script(datagram) : kDeliver;
        if (fate == kDrop) {
            return;
        }
        if (fate == kHold) {
            held.push_back(datagram);
            return;
        }
        Deliver(datagram);
        // Two copies end up next to each other in the queue, while sent keeps one entry.
        if (fate == kDuplicate) {
            Deliver(datagram);
        }
    }
    // Only the port picks the queue, the host part of the address is ignored. The queue is made on
    // demand, so a datagram to a port without a socket waits there, and a socket bound to that
    // port later receives it.
    void Deliver(const MemoryDatagram& datagram) { queues[NetAddress_Port(datagram.to)].push_back(datagram); }
    // Delivers the held datagrams (after whatever was delivered meanwhile).
    void ReleaseHeld()
    {
        // Goes straight to Deliver rather than Send, so the script isn't asked again and CountSent
        // doesn't count the datagram twice. Held datagrams keep their order among themselves.
        for (const MemoryDatagram& datagram : held) {
            Deliver(datagram);
        }
        held.clear();
    }
    // Datagrams sent from one port to another.
    int32 CountSent(uint16 fromPort, uint16 toPort) const
    {
        int32 n = 0;
        for (const MemoryDatagram& d : sent) {
            n += NetAddress_Port(d.from) == fromPort && NetAddress_Port(d.to) == toPort ? 1 : 0;
        }
        return n;
    }

    std::map<uint16, std::deque<MemoryDatagram>> queues;
    // Ports with a live socket: MemorySocket enters its port when built and takes it out when
    // destroyed, and CreateSocket refuses a port found here.
    std::set<uint16> bound;
    uint16 nextPort = 40000;
};

class MemoryPacket final : public zadNetworkPacket {
public:
    int32 Allocate(int32 size) override
    {
        // A negative size becomes an empty buffer, since the cast to size_t would otherwise ask
        // for a huge one. The length in use is separate and stays as it was, 0 in a new packet.
        data.assign(size_t(size > 0 ? size : 0), 0);
        return size;
    }
    uint8* GetData() override { return data.data(); }
    void SetLength(int32 n) override { length = n; }
    int32 GetLength() override { return length; }
    void SetAddress(uint64 a) override { address = a; }
    uint64 GetAddress() override { return address; }

    std::vector<uint8> data;
    int32 length = 0;
    uint64 address = 0;
};

class MemorySocket final : public zadNetworkSocket {
public:
    MemorySocket(MemoryWire& wire, uint16 port) : m_wire(wire), m_port(port) { m_wire.bound.insert(port); }
    ~MemorySocket() override { m_wire.bound.erase(m_port); }

    int32 SendRawPacket(const void* data, int32 length, uint64 address) override
    {
        MemoryDatagram datagram;
        datagram.from = NetLoopback(m_port);
        datagram.to = address;
        // The bytes are copied, so the caller may reuse its buffer as soon as the call returns.
        datagram.bytes.assign(static_cast<const uint8*>(data), static_cast<const uint8*>(data) + length);
        m_wire.Send(datagram);
        // The full length is returned even when the wire drops or holds the datagram; as with UDP,
        // the sender can't tell.
        return length;
    }
    int32 SendPacket(zadNetworkPacket* packet, int32) override
    {
        return SendRawPacket(packet->GetData(), packet->GetLength(), packet->GetAddress());
    }
    // Hands over one datagram a call and returns its size, or 0 once the queue is empty. The
    // packet's buffer must have room for the datagram, up to 1200 bytes, which packets from
    // NewPacket have.
    int32 ReceivePacket(zadNetworkPacket* packet) override
    {
        std::deque<MemoryDatagram>& queue = m_wire.queues[m_port];
        while (!queue.empty()) {
            // A copy, not a reference, because pop_front destroys the queue's element.
            const MemoryDatagram datagram = queue.front();
            queue.pop_front();
            // An empty datagram would return 0 and look like an empty queue, and one above 1200
            // bytes wouldn't fit a packet from NewPacket. Both are discarded and the search goes
            // on: with sizes 0, 1500 and 20 queued, one call returns 20 and leaves the queue
            // empty.
            if (datagram.bytes.empty() || datagram.bytes.size() > 1200) {
                continue;
            }
            std::memcpy(packet->GetData(), datagram.bytes.data(), datagram.bytes.size());
            packet->SetLength(int32(datagram.bytes.size()));
            packet->SetAddress(datagram.from);
            return int32(datagram.bytes.size());
        }
        return 0;
    }
    uint16 GetLocalPort() override { return m_port; }

private:
    MemoryWire& m_wire;
    uint16 m_port;
};

class MemoryTransport final : public zadNetworkUDP {
public:
    explicit MemoryTransport(MemoryWire& wire) : m_wire(wire) {}

    zadNetworkPacket* AllocPacket(int32 size) override
    {
        MemoryPacket* packet = new MemoryPacket();
        packet->Allocate(size);
        return packet;
    }
    void FreePacket(zadNetworkPacket*& packet) override
    {
        delete packet;
        packet = nullptr;
    }
    zadNetworkSocket* CreateSocket(int32 port) override
    {
        // Port 0 asks for a free port. If 40000 is already bound, the first such request gets
        // 40001 and nextPort becomes 40002.
        if (port == 0) {
            while (m_wire.bound.count(m_wire.nextPort) != 0) {
                ++m_wire.nextPort;
            }
            port = m_wire.nextPort++;
        }
        if (m_wire.bound.count(uint16(port)) != 0) {
            return nullptr;
        }
        return new MemorySocket(m_wire, uint16(port));
    }
    void DestroySocket(zadNetworkSocket*& socket) override
    {
        delete socket;
        socket = nullptr;
    }
    zadNetworkSocket* OpenSocket(int32 port) override { return CreateSocket(port); }
    bool ResolveAddress(uint64& out, const char* host, int32 port) override
    {
        // Just these two spellings resolve; for another host, or null, out is left untouched.
        if (host == nullptr || (std::strcmp(host, "127.0.0.1") != 0 && std::strcmp(host, "localhost") != 0)) {
            return false;
        }
        out = NetLoopback(uint16(port));
        return true;
    }
    zadNetworkPacket* NewPacket() override { return AllocPacket(1200); }
    // Ends the life of both objects, and deleting the socket frees its port. The pointers come by
    // value, so unlike with DestroySocket and FreePacket the caller's own aren't set to null.
    void CloseConnection(zadNetworkPacket* packet, zadNetworkSocket* socket) override
    {
        delete socket;
        delete packet;
    }

private:
    MemoryWire& m_wire;
};

// ---- the game side ----

// A game instance with player records (the first totalRecords of 16).
class NetworkGameFake final : public zadGameLocal {
public:
    bool IsLocalPlayerActive(int32 localnum) override { return localnum < localPlayers; }
    bool HasFreePlayerSlots(int32 count) override { return FreeRecords() >= count; }
    bool IsInLevelOrTitle() override { return inLevelOrTitle; }
    // The range test comes first and guards the array access. An id from totalRecords up is never
    // free, so lowering totalRecords makes a full game.
    bool IsPlayerRecordFree(int32 id) override { return id >= 0 && id < totalRecords && !used[id]; }
    int32 AddPlayerAt(int32 id, uint64 onlineUserId) override
    {
        if (!IsPlayerRecordFree(id)) {
            return -1;
        }
        used[id] = true;
        events.push_back("AddPlayer " + std::to_string(id));
        return id;
    }
    void RemovePlayer(int32 id, const char* reason) override
    {
        // The id isn't checked here and must be 0 to 15; the event is logged even if the record
        // was already free.
        used[id] = false;
        events.push_back("RemovePlayer " + std::to_string(id) + " " + reason);
    }
    void SetupLocalPlayers() override { events.push_back("SetupLocalPlayers"); }
    void Warning(const char* format, ...) override
    {
        char text[1024];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof(text), format, args);
        va_end(args);
        events.push_back(std::string("Warning ") + text);
    }
    void PrintColored(const uint8 rgba[4], const char* format, ...) override
    {
        char text[1024];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof(text), format, args);
        va_end(args);
        events.push_back(std::string("PrintColored ") + text);
    }
    int32 FreeRecords() const
    {
        int32 n = 0;
        for (int32 id = 0; id < totalRecords; ++id) {
            n += used[id] ? 0 : 1;
        }
        return n;
    }
    // Matches the start of an event, so "AddPlayer 1" is also found in "AddPlayer 12".
    bool Saw(const std::string& prefix) const
    {
        for (const std::string& e : events) {
            if (e.compare(0, prefix.size(), prefix) == 0) {
                return true;
            }
        }
        return false;
    }

    int32 localPlayers = 1;
    // May be lowered but not raised above 16, the size of used.
    int32 totalRecords = 16;
    bool inLevelOrTitle = true;
    bool used[16] = {};
    std::vector<std::string> events;
};

// Game messages that record every command block they run as "node:bytes"; a block that starts
// with requestStateByte asks for a game-state change and stops there.
class RecordingNetMessages final : public zadNetworkMessages {
public:
    void DoCommand(int32 node, zadPacketBuffer& block) override
    {
        // Each byte counts as a command of its own: the bytes 1 and 2 from node 3 are recorded as
        // "3:1" and "3:2".
        while (block.Remaining() > 0) {
            const uint8 code = block.ReadByte();
            // Without a game the byte is recorded like the others, as "3:238" for node 3 and the
            // default 0xEE.
            if (code == requestStateByte && game != nullptr) {
                game->m_pendingGameState = 2;
                runs.push_back(std::to_string(node) + ":state");
                return;
            }
            runs.push_back(std::to_string(node) + ":" + std::to_string(code));
        }
    }
    bool SendJoinState(int32 node, const zadArray<int32>& ids) override
    {
        // Keeps the number of ids, not the ids themselves.
        joins.push_back(std::to_string(node) + ":" + std::to_string(ids.Length()));
        return true;
    }
    void ReadPlayerUpdates(int32 node, zadPacketBuffer& block) override { updates.push_back(node); }

    zadGameLocal* game = nullptr;
    uint8 requestStateByte = 0xEE;
    std::vector<std::string> runs;
    std::vector<std::string> joins;
    std::vector<int32> updates;
};

class RecordingNetMenus final : public zadUIMenuManager {
public:
    void CloseAll() override { notices.push_back("CloseAll"); }
    void OpenNotify(const char* title, const char* text, int32 style, void (*callback)()) override
    {
        // Style and callback are not kept, and the callback is never called.
        notices.push_back(std::string(title) + "|" + text);
    }
    std::vector<std::string> notices;
};

// Packages without a hash or mods.
class NetworkPakFake final : public zadPakFile {};

// One program's network object with its own game, messages and menus over a transport.
struct NetworkPeer {
    explicit NetworkPeer(zadNetworkUDP& transport)
    {
        messages.game = &game;
        // The services point at members of this very peer, so it should stay where it was built; a
        // copy's network object could still refer to the first peer's game and messages.
        zadNetworkLocal::Services services;
        services.pUDP = &transport;
        services.pGame = &game;
        services.pMessages = &messages;
        services.pMenus = &menus;
        services.pPakFile = &pak;
        net.SetServices(services);
    }

    // One frame with one tic.
    void Frame()
    {
        net.Update();
        net.RunReceivedCommands();
        net.Flush();
    }
    // The game-state change the network asked for (the title screen after a network game) is
    // done.
    void FinishStateChange()
    {
        // Until a test calls this, a requested change stays pending. With none pending the current
        // state is kept rather than overwritten with 0.
        if (game.m_pendingGameState != 0) {
            game.m_gameState = game.m_pendingGameState;
            game.m_pendingGameState = 0;
        }
    }
    // Queues a one-command message.
    void Send(std::initializer_list<uint8> bytes)
    {
        zadPacketBuffer message;
        for (const uint8 b : bytes) {
            message.WriteByte(b);
        }
        net.SendCommand(message);
    }

    NetworkPakFake pak;
    NetworkGameFake game;
    RecordingNetMessages messages;
    RecordingNetMenus menus;
    // Declared last, so it is destroyed first, while the game, messages, menus and packages it was
    // given still exist.
    zadNetworkLocal net;
};

// Frames of every peer in turn, n times.
inline void NetworkFrames(std::initializer_list<NetworkPeer*> peers, int32 n)
{
    for (int32 i = 0; i < n; ++i) {
        // The order of the list matters: what an earlier peer gets delivered on a shared wire is
        // already queued when a later one runs in the same round, while an answer waits for the
        // next round.
        for (NetworkPeer* peer : peers) {
            peer->Frame();
        }
    }
}

} // namespace zadTest
