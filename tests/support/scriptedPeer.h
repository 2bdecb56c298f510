// A scripted peer of the game's transport on loopback UDP, for tests that send a real game what a
// hostile server or client could. It frames datagrams as the game does (the CRC-32 and the key),
// speaks the connection handshake from either side, sends numbered command blocks and per-tic
// update datagrams made of the test's own bytes, and reads what the game sends back (compressed
// payloads inflated, command blocks collected in order and acknowledged).
//
// The payload types and the connect request's fields are the wire format's, written out here as a
// foreign peer would have them; the game's own names for them are private to its transport.
#pragma once

#include "network/networkKey.h"
#include "network/networkLocal.h"
#include "network/packetBuffer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zadTest {

class ScriptedPeer {
public:
    enum : uint8 { kConnect = 1, kLeave = 2, kPing = 3, kCommandData = 4, kUpdates = 7, kAck = 9, kCompressed = 10 };

    ScriptedPeer() = default;
    ~ScriptedPeer() { Close(); }
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    // Binds port (0: the system's choice) on a loopback address (127.0.0.1, or another of
    // 127.0.0.0/8 standing for a machine of its own); false when it cannot.
    bool Open(uint16 port = 0, uint32 loopbackAddress = INADDR_LOOPBACK)
    {
        Close();
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0) {
            return false;
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(loopbackAddress);
        address.sin_port = htons(port);
        socklen_t size = sizeof(address);
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            Close();
            return false;
        }
        m_port = ntohs(address.sin_port);
        return true;
    }

    void Close()
    {
        if (m_fd >= 0) {
            close(m_fd);
            m_fd = -1;
        }
    }

    uint16 Port() const { return m_port; }
    // The game's port, where everything goes.
    void SetGamePort(uint16 port) { m_gamePort = port; }
    // The key datagrams go out and come in under (the default key until a connection has one).
    void SetKey(uint32 key) { m_key = key; }
    uint32 Key() const { return m_key; }

    // Sends the payload framed under the key (the current one by default).
    void Send(const zadPacketBuffer& payload) { SendUnder(payload, m_key); }
    void SendUnder(const zadPacketBuffer& payload, uint32 key)
    {
        const zadPacketBuffer frame = zadNetworkLocal::Wrap(payload, key);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(m_gamePort);
        sendto(m_fd, frame.Data(), size_t(frame.Length()), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    }
    void SendBytes(const std::vector<uint8>& bytes)
    {
        zadPacketBuffer payload;
        payload.WriteBytes(bytes.data(), int32(bytes.size()));
        Send(payload);
    }

    // The next datagram from the game's port that unwraps under the key (inflated when it was
    // compressed), position 0; false when none came within the time. Command blocks in it are
    // collected (Blocks) and acknowledged.
    bool Receive(zadPacketBuffer& payload, std::chrono::milliseconds timeout)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return false;
            }
            pollfd wait{m_fd, POLLIN, 0};
            if (poll(&wait, 1, int(left.count())) <= 0) {
                continue;
            }
            uint8 bytes[2048];
            sockaddr_in from{};
            socklen_t size = sizeof(from);
            const ssize_t n = recvfrom(m_fd, bytes, sizeof(bytes), 0, reinterpret_cast<sockaddr*>(&from), &size);
            if (n < 5 || n > zadPacketBuffer::kDatagramSize) {
                continue;
            }
            if (m_gamePort == 0) {
                m_gamePort = ntohs(from.sin_port);
            } else if (ntohs(from.sin_port) != m_gamePort) {
                continue;
            }
            // A reject of the handshake comes under the requested key, a game's connect request
            // under the default one.
            bool framed = false;
            for (const uint32 key : {m_key, kNetworkDefaultKey}) {
                payload.Resize(zadPacketBuffer::kDatagramSize);
                payload.SetData(bytes, int32(n));
                if (!framed && zadNetworkLocal::Unwrap(payload, key)) {
                    framed = true;
                    break;
                }
            }
            if (!framed) {
                continue;
            }
            if (payload.Data()[0] == kCompressed) {
                payload.Seek(1);
                if (!payload.Decompress()) {
                    continue;
                }
            }
            payload.Seek(0);
            if (payload.Length() > 0 && payload.Data()[0] == kCommandData) {
                CollectBlocks(payload);
                payload.Seek(0);
            }
            return true;
        }
    }

    // Reads datagrams for the time given (answering pings, acknowledging blocks); whether
    // a datagram of the type came.
    bool Drain(std::chrono::milliseconds time, uint8 type = 0xFF)
    {
        bool seen = false;
        const auto end = std::chrono::steady_clock::now() + time;
        zadPacketBuffer payload;
        while (std::chrono::steady_clock::now() < end) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (!Receive(payload, left)) {
                break;
            }
            seen = seen || payload.Data()[0] == type;
            if (payload.Data()[0] == kPing && payload.Length() >= 2 && m_bAnswerPings) {
                zadPacketBuffer echo;
                echo.WriteByte(kPing);
                echo.WriteByte(payload.Data()[1]);
                Send(echo);
            }
        }
        return seen;
    }

    // ---- as a client of a hosting game ----

    // The connect request of the game's version with the package hash and the local players.
    void SendConnectRequest(uint32 key, const std::string& hash, uint8 localPlayers = 1)
    {
        zadPacketBuffer out;
        out.WriteByte(kConnect);
        out.WriteUInt32(key);
        out.WriteString(hash.c_str(), int32(hash.size()));
        out.WriteString("Zad Engine", 10);
        out.WriteString("Pelmor", 6);
        out.WriteByte(3);
        out.WriteByte(6);
        out.WriteString("Corvath TQ", 10);
        out.WriteByte(1);
        out.WriteByte(4);
        out.WriteByte(1);
        out.WriteByte(localPlayers);
        SendUnder(out, kNetworkDefaultKey);
    }

    // The whole handshake: a request without the hash brings the server's "Game files mismatch!"
    // with its hash; the request with it is accepted, and the challenge ping that follows is
    // echoed. The node and player id the server gave; false when it did not accept within the
    // time. Afterwards datagrams use the key.
    bool Connect(uint32 key, std::chrono::milliseconds timeout)
    {
        m_key = key;
        m_blocks.clear();
        m_received = 0;
        m_sent = 0;
        m_node = -1;
        if (m_hash.empty()) {
            SendConnectRequest(key, "");
            zadPacketBuffer reply;
            if (!Receive(reply, timeout) || reply.ReadByte() != kLeave) {
                return false;
            }
            reply.ReadString();
            const zadStr detail = reply.ReadString();
            const std::string text = detail.c_str();
            const std::string prefix = "Server ZPF hash: ";
            const size_t at = text.find(prefix);
            if (at == std::string::npos) {
                return false;
            }
            m_hash = text.substr(at + prefix.size(), text.find('\n', at) - at - prefix.size());
        }
        // Sent again every second, as the game does: a server gives one address one new node a
        // second of its own clock, which a loaded machine runs slower than the wall clock.
        const auto end = std::chrono::steady_clock::now() + timeout;
        auto resend = std::chrono::steady_clock::now();
        zadPacketBuffer reply;
        while (std::chrono::steady_clock::now() < end) {
            if (m_node < 0 && std::chrono::steady_clock::now() >= resend) {
                SendConnectRequest(key, m_hash);
                resend = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            }
            if (!Receive(reply, std::chrono::milliseconds(200))) {
                continue;
            }
            const uint8 type = reply.ReadByte();
            if (type == kConnect && m_node < 0) {
                m_node = reply.ReadByte();
                const uint8 count = reply.ReadByte();
                m_playerId = count > 0 ? reply.ReadByte() : -1;
                if (reply.Error()) {
                    return false;
                }
            } else if (type == kPing && m_node >= 0) {
                // The ping after the accept is the challenge: its echo makes the node verified
                // and brings the player into the game.
                zadPacketBuffer echo;
                echo.WriteByte(kPing);
                echo.WriteByte(reply.ReadByte());
                Send(echo);
                return true;
            }
        }
        return false;
    }

    int32 Node() const { return m_node; }
    int32 PlayerId() const { return m_playerId; }
    // The server's package hash, once Connect has learnt it.
    const std::string& Hash() const { return m_hash; }

    // ---- as a server a game connects to ----

    // Waits for a connect request, takes its key and accepts it as node 1 with the player id.
    bool Accept(int32 playerId, std::chrono::milliseconds timeout)
    {
        m_key = kNetworkDefaultKey;
        m_gamePort = 0;
        m_blocks.clear();
        m_received = 0;
        m_sent = 0;
        const auto end = std::chrono::steady_clock::now() + timeout;
        zadPacketBuffer request;
        while (std::chrono::steady_clock::now() < end) {
            if (!Receive(request, std::chrono::milliseconds(500))) {
                continue;
            }
            if (request.ReadByte() != kConnect) {
                continue;
            }
            m_key = request.ReadUInt32();
            if (request.Error()) {
                continue;
            }
            zadPacketBuffer accept;
            accept.WriteByte(kConnect);
            accept.WriteByte(1);
            accept.WriteByte(1);
            accept.WriteByte(uint8(playerId));
            Send(accept);
            return true;
        }
        return false;
    }

    // ---- command blocks ----

    // Sends the blocks as the next sequence numbers, all in one datagram (each block at most
    // 1188 bytes and all of them at most a datagram).
    void SendBlocks(const std::vector<std::vector<uint8>>& blocks)
    {
        zadPacketBuffer out;
        out.WriteByte(kCommandData);
        for (const std::vector<uint8>& block : blocks) {
            out.WriteUInt32(uint32(++m_sent));
            out.WriteVarInt(block.size());
            out.WriteBytes(block.data(), int32(block.size()));
        }
        Send(out);
    }
    void SendBlock(const std::vector<uint8>& block) { SendBlocks({block}); }

    // The blocks received in order so far (sequence 1 first).
    const std::vector<std::vector<uint8>>& Blocks() const { return m_inOrder; }

    void SendAck()
    {
        zadPacketBuffer ack;
        ack.WriteByte(kAck);
        ack.WriteUInt32(uint32(m_received));
        Send(ack);
    }

    void SetAnswerPings(bool answer) { m_bAnswerPings = answer; }

private:
    void CollectBlocks(zadPacketBuffer& payload)
    {
        payload.Seek(1);
        while (payload.Remaining() > 0 && !payload.Error()) {
            const int32 sequence = int32(payload.ReadUInt32());
            const uint64 length = payload.ReadVarInt();
            if (payload.Error() || length > uint64(payload.Remaining())) {
                return;
            }
            const uint8* start = payload.Data() + payload.Position();
            std::vector<uint8> block(start, start + length);
            payload.Seek(payload.Position() + int32(length));
            if (sequence > m_received) {
                m_blocks[sequence] = std::move(block);
            }
        }
        while (m_blocks.count(m_received + 1) != 0) {
            m_inOrder.push_back(std::move(m_blocks[m_received + 1]));
            m_blocks.erase(m_received + 1);
            ++m_received;
        }
        SendAck();
    }

    int m_fd = -1;
    uint16 m_port = 0;
    uint16 m_gamePort = 0;
    uint32 m_key = kNetworkDefaultKey;
    std::string m_hash;
    int32 m_node = -1;
    int32 m_playerId = -1;
    int32 m_sent = 0;
    int32 m_received = 0;
    bool m_bAnswerPings = true;
    std::map<int32, std::vector<uint8>> m_blocks;
    std::vector<std::vector<uint8>> m_inOrder;
};

// A command block built field by field in the wire's encodings.
class BlockWriter {
public:
    BlockWriter& U8(uint8 v)
    {
        m_buffer.WriteUInt8(v);
        return *this;
    }
    BlockWriter& U16(uint16 v)
    {
        m_buffer.WriteUInt16(v);
        return *this;
    }
    BlockWriter& U32(uint32 v)
    {
        m_buffer.WriteUInt32(v);
        return *this;
    }
    BlockWriter& U64(uint64 v)
    {
        m_buffer.WriteUInt64(v);
        return *this;
    }
    BlockWriter& F32(float v)
    {
        m_buffer.WriteFloat(v);
        return *this;
    }
    BlockWriter& Var(uint64 v)
    {
        m_buffer.WriteVarInt(v);
        return *this;
    }
    BlockWriter& Str(const std::string& text)
    {
        m_buffer.WriteString(text.c_str(), int32(text.size()));
        return *this;
    }
    std::vector<uint8> Bytes() const
    {
        return std::vector<uint8>(m_buffer.Data(), m_buffer.Data() + m_buffer.Length());
    }

private:
    zadPacketBuffer m_buffer;
};

// The bytes as upper-case hexadecimal pairs, a blank between them (for failure messages).
inline std::string HexOf(const std::string& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        if (!out.empty()) {
            out += ' ';
        }
        out += digits[uint8(c) >> 4];
        out += digits[uint8(c) & 15];
    }
    return out;
}

// One game message as it was on the wire: its code and its payload after the code.
struct WireCommand {
    uint8 code = 0;
    std::vector<uint8> payload;
};

// Splits a block of game messages from a server into its commands by the catalogue's field
// layouts; false when a command does not fit its layout (the rest is not split).
inline bool WireSplitServerBlock(const std::vector<uint8>& block, std::vector<WireCommand>& out)
{
    zadPacketBuffer in(int32(block.size()) + 1);
    in.SetData(block.data(), int32(block.size()));
    while (in.Remaining() > 0 && !in.Error()) {
        const int32 start = in.Position();
        const uint8 code = in.ReadUInt8();
        const auto floats = [&in](int32 n) {
            for (int32 i = 0; i < n; ++i) {
                in.ReadFloat();
            }
        };
        switch (code) {
        case 0:
            in.ReadString();
            in.ReadString();
            break;
        case 1:
            in.ReadUInt8();
            in.ReadString();
            in.ReadUInt64();
            break;
        case 2:
            in.ReadUInt8();
            in.ReadString();
            break;
        case 3:
            in.ReadUInt8();
            in.ReadString();
            in.ReadString();
            break;
        case 4:
            in.ReadUInt8();
            in.ReadUInt32();
            break;
        case 5: {
            const uint8 count = in.ReadUInt8();
            for (uint8 i = 0; i < count; ++i) {
                in.ReadUInt8();
            }
            for (int32 id = 0; id < 16; ++id) {
                in.ReadUInt8();
                in.ReadString();
                in.ReadString();
                in.ReadUInt64();
            }
            in.ReadString();
            in.ReadUInt8();
            in.ReadUInt8();
            break;
        }
        case 6:
            in.ReadUInt8();
            in.ReadVarInt();
            break;
        case 7:
            for (int32 t = 0; t < 4; ++t) {
                in.ReadVarInt();
            }
            break;
        case 8:
            floats(1);
            break;
        case 9:
            in.ReadString();
            in.ReadUInt8();
            break;
        case 10:
            in.ReadUInt8();
            break;
        case 11:
            in.ReadUInt8();
            in.ReadUInt8();
            in.ReadUInt8();
            floats(7);
            break;
        case 12:
            in.ReadUInt8();
            in.ReadVarInt();
            break;
        case 13:
            in.ReadUInt16();
            in.ReadUInt32();
            floats(3);
            in.ReadVarInt();
            floats(4);
            in.ReadUInt8();
            floats(1);
            break;
        case 14:
            in.ReadUInt16();
            in.ReadUInt8();
            break;
        case 15:
        case 16:
        case 18:
        case 19:
        case 24:
            in.ReadUInt16();
            break;
        case 17:
            in.ReadUInt16();
            in.ReadUInt32();
            in.ReadUInt8();
            in.ReadUInt16();
            floats(10);
            in.ReadVarInt();
            in.ReadUInt16();
            in.ReadVarInt();
            in.ReadUInt16();
            in.ReadUInt32();
            floats(1);
            break;
        case 20:
        case 21:
            in.ReadUInt8();
            in.ReadVarInt();
            break;
        case 22:
            for (int32 t = 0; t < 4; ++t) {
                in.ReadUInt16();
            }
            break;
        case 23:
            in.ReadUInt16();
            floats(3);
            in.ReadVarInt();
            break;
        case 25:
            break;
        default:
            return false;
        }
        if (in.Error()) {
            return false;
        }
        out.push_back(WireCommand{code, std::vector<uint8>(block.begin() + start + 1, block.begin() + in.Position())});
    }
    return true;
}

// What a client's command 26 said for its one player.
struct WireInput {
    int32 bytes = 0;
    uint8 flags = 0;
    uint16 actions = 0;
    zadVec3 position;
};

// A tap on the wire between a client and a server on loopback: the client connects to the tap's
// port, the tap forwards every datagram both ways and reads them under the connection's key (which
// the client's connect request names in the clear of the default key). It counts the bytes of the
// clients' command 26 and of the server's per-tic updates (type 7), and keeps the server's game
// messages in order, the client's input and the last update entry of each player.
class WireTap {
public:
    struct Update {
        zadVec3 position;
        uint16 actions = 0;
        int64 count = 0;
        // The largest coordinate (by its size) of every update of the player so far.
        float farthest = 0.0f;
    };
    struct Counts {
        int64 inputs = 0;         // commands 26 of the client
        int64 inputBytes = 0;     // their bytes, the code included
        int64 inputsWithShip = 0; // those that carried the ship's position
        int64 inputBytesWithShip = 0;
        int64 inputsIdle = 0;      // those with no field but the flags byte
        int64 updates = 0;         // type 7 datagrams of the server
        int64 updateBytes = 0;     // their payload bytes, uncompressed
        int64 updateWireBytes = 0; // their datagrams as sent (framed, compressed when shorter)
        double firstUpdate = 0.0;  // seconds since the tap started
        double lastUpdate = 0.0;
        bool leaveFromClient = false;
        bool leaveFromServer = false;
    };

    WireTap() = default;
    ~WireTap() { Stop(); }
    WireTap(const WireTap&) = delete;
    WireTap& operator=(const WireTap&) = delete;

    bool Start(uint16 serverPort)
    {
        m_serverPort = serverPort;
        m_front = Bind(&m_port);
        uint16 backPort = 0;
        m_back = Bind(&backPort);
        if (m_front < 0 || m_back < 0) {
            return false;
        }
        m_start = std::chrono::steady_clock::now();
        m_bRun = true;
        m_thread = std::thread([this] { Run(); });
        return true;
    }

    void Stop()
    {
        m_bRun = false;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        for (int* fd : {&m_front, &m_back}) {
            if (*fd >= 0) {
                close(*fd);
                *fd = -1;
            }
        }
    }

    uint16 Port() const { return m_port; }

    // Sends the payload to the server as the client would (from the client's side of the tap,
    // under the connection's key); false before the client has asked to connect.
    bool SendToServer(const zadPacketBuffer& payload)
    {
        if (m_back < 0 || m_clientPort == 0) {
            return false;
        }
        const zadPacketBuffer frame = zadNetworkLocal::Wrap(payload, m_key);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(m_serverPort);
        return sendto(m_back, frame.Data(), size_t(frame.Length()), 0, reinterpret_cast<const sockaddr*>(&to),
                      sizeof(to)) == frame.Length();
    }

    Counts GetCounts()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_counts;
    }
    std::vector<WireCommand> ServerCommands()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_commands;
    }
    std::vector<WireInput> Inputs()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_inputs;
    }
    Update LastUpdate(int32 playerId)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_updates[uint32(playerId) & 15];
    }
    // Blocks of the server that did not split into commands.
    int32 Unsplit()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_unsplit;
    }

private:
    static int Bind(uint16* port)
    {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            if (fd >= 0) {
                close(fd);
            }
            return -1;
        }
        *port = ntohs(address.sin_port);
        return fd;
    }

    void Run()
    {
        uint8 bytes[2048];
        while (m_bRun) {
            pollfd fds[2] = {{m_front, POLLIN, 0}, {m_back, POLLIN, 0}};
            if (poll(fds, 2, 20) <= 0) {
                continue;
            }
            for (int32 side = 0; side < 2; ++side) {
                if ((fds[side].revents & POLLIN) == 0) {
                    continue;
                }
                sockaddr_in from{};
                socklen_t size = sizeof(from);
                const ssize_t n =
                    recvfrom(fds[side].fd, bytes, sizeof(bytes), 0, reinterpret_cast<sockaddr*>(&from), &size);
                if (n <= 0) {
                    continue;
                }
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                if (side == 0) {
                    m_clientPort = ntohs(from.sin_port);
                    to.sin_port = htons(m_serverPort);
                    sendto(m_back, bytes, size_t(n), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
                } else {
                    if (m_clientPort == 0) {
                        continue;
                    }
                    to.sin_port = htons(m_clientPort);
                    sendto(m_front, bytes, size_t(n), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
                }
                Read(side == 0, bytes, int32(n));
            }
        }
    }

    void Read(bool fromClient, const uint8* bytes, int32 n)
    {
        if (n < 5 || n > zadPacketBuffer::kDatagramSize) {
            return;
        }
        zadPacketBuffer payload(zadPacketBuffer::kDatagramSize);
        payload.SetData(bytes, n);
        if (!zadNetworkLocal::Unwrap(payload, m_key)) {
            payload.Resize(zadPacketBuffer::kDatagramSize);
            payload.SetData(bytes, n);
            if (!fromClient || !zadNetworkLocal::Unwrap(payload, kNetworkDefaultKey)) {
                return;
            }
        }
        // A connect request names the key of everything after it (only this thread reads it).
        if (fromClient && payload.Data()[0] == ScriptedPeer::kConnect) {
            payload.ReadUInt8();
            const uint32 key = payload.ReadUInt32();
            if (!payload.Error()) {
                m_key = key;
            }
            return;
        }
        if (payload.Data()[0] == ScriptedPeer::kCompressed) {
            payload.Seek(1);
            if (!payload.Decompress()) {
                return;
            }
        }
        payload.Seek(0);
        const uint8 type = payload.ReadUInt8();
        const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (type == ScriptedPeer::kLeave) {
            (fromClient ? m_counts.leaveFromClient : m_counts.leaveFromServer) = true;
        } else if (type == ScriptedPeer::kUpdates && !fromClient) {
            if (m_counts.updates == 0) {
                m_counts.firstUpdate = now;
            }
            m_counts.lastUpdate = now;
            m_counts.updates += 1;
            m_counts.updateBytes += payload.Length();
            m_counts.updateWireBytes += n;
            payload.ReadUInt32();
            while (!payload.Error() && payload.Remaining() > 0) {
                int32 id = 0;
                zadPlayerCmdWire cmd;
                zadVec3 origin;
                uint64 group = 0;
                zadQuat orientation;
                if (!ReadEntry(payload, id, cmd.actions, origin, group, orientation) || id >= 16) {
                    break;
                }
                m_updates[id].position = origin;
                m_updates[id].actions = cmd.actions;
                m_updates[id].count += 1;
                for (const float coordinate : {origin.x, origin.y, origin.z}) {
                    // A coordinate that is no number counts as the farthest of all.
                    const float size =
                        std::isnan(coordinate) ? std::numeric_limits<float>::infinity() : std::fabs(coordinate);
                    m_updates[id].farthest = std::max(m_updates[id].farthest, size);
                }
            }
        } else if (type == ScriptedPeer::kCommandData) {
            // Blocks can come out of order (a held-back datagram is sent again later): each is
            // read once, in sequence order.
            int32& last = fromClient ? m_lastClientBlock : m_lastServerBlock;
            std::map<int32, std::vector<uint8>>& waiting = fromClient ? m_clientWaiting : m_serverWaiting;
            while (payload.Remaining() > 0 && !payload.Error()) {
                const int32 sequence = int32(payload.ReadUInt32());
                const uint64 length = payload.ReadVarInt();
                if (payload.Error() || length > uint64(payload.Remaining())) {
                    break;
                }
                const uint8* start = payload.Data() + payload.Position();
                if (sequence > last) {
                    waiting[sequence] = std::vector<uint8>(start, start + length);
                }
                payload.Seek(payload.Position() + int32(length));
            }
            while (waiting.count(last + 1) != 0) {
                const std::vector<uint8> block = std::move(waiting[last + 1]);
                waiting.erase(last + 1);
                last += 1;
                if (fromClient) {
                    ReadClientBlock(block);
                } else if (!WireSplitServerBlock(block, m_commands)) {
                    m_unsplit += 1;
                }
            }
        }
    }

    struct zadPlayerCmdWire {
        uint16 actions = 0;
    };

    // A type 7 entry: the id, the actions and four floats, position, group, orientation.
    static bool ReadEntry(zadPacketBuffer& in, int32& id, uint16& actions, zadVec3& origin, uint64& group,
                          zadQuat& orientation)
    {
        id = in.ReadUInt8();
        actions = uint16(in.ReadVarInt());
        for (int32 i = 0; i < 4; ++i) {
            in.ReadFloat();
        }
        origin = in.ReadVec3();
        group = in.ReadVarInt();
        orientation = in.ReadQuat();
        return !in.Error();
    }

    // A client's block: its commands 26 (one player) counted; identity and team requests skipped.
    void ReadClientBlock(const std::vector<uint8>& block)
    {
        zadPacketBuffer in(int32(block.size()) + 1);
        in.SetData(block.data(), int32(block.size()));
        while (in.Remaining() > 0 && !in.Error()) {
            const int32 start = in.Position();
            const uint8 code = in.ReadUInt8();
            if (code == 3) {
                in.ReadUInt8();
                in.ReadString();
                in.ReadString();
                continue;
            }
            if (code == 4) {
                in.ReadUInt8();
                in.ReadUInt32();
                continue;
            }
            if (code != 26) {
                return;
            }
            WireInput input;
            input.flags = in.ReadUInt8();
            if ((input.flags & 0x02) != 0) {
                input.actions = uint16(in.ReadVarInt());
            }
            for (const uint8 bit : {uint8(0x04), uint8(0x08)}) {
                if ((input.flags & bit) != 0) {
                    in.ReadFloat();
                }
            }
            if ((input.flags & 0x10) != 0) {
                in.ReadFloat();
                in.ReadFloat();
            }
            for (const uint8 bit : {uint8(0x20), uint8(0x40), uint8(0x80)}) {
                if ((input.flags & bit) != 0) {
                    in.ReadUInt8();
                }
            }
            if ((input.flags & 0x01) != 0) {
                input.position = in.ReadVec3();
                in.ReadVarInt();
                in.ReadQuat();
            }
            if (in.Error()) {
                return;
            }
            input.bytes = in.Position() - start;
            m_counts.inputs += 1;
            m_counts.inputBytes += input.bytes;
            if ((input.flags & 0x01) != 0) {
                m_counts.inputsWithShip += 1;
                m_counts.inputBytesWithShip += input.bytes;
            }
            if (input.bytes == 2) {
                m_counts.inputsIdle += 1;
            }
            m_inputs.push_back(input);
        }
    }

    int m_front = -1;
    int m_back = -1;
    uint16 m_port = 0;
    uint16 m_serverPort = 0;
    std::atomic<uint16> m_clientPort{0};
    std::atomic<bool> m_bRun{false};
    std::thread m_thread;
    std::chrono::steady_clock::time_point m_start;

    std::atomic<uint32> m_key{kNetworkDefaultKey};
    std::mutex m_mutex;
    int32 m_lastClientBlock = 0;
    int32 m_lastServerBlock = 0;
    std::map<int32, std::vector<uint8>> m_clientWaiting;
    std::map<int32, std::vector<uint8>> m_serverWaiting;
    int32 m_unsplit = 0;
    Counts m_counts;
    std::vector<WireCommand> m_commands;
    std::vector<WireInput> m_inputs;
    Update m_updates[16];
};

} // namespace zadTest
