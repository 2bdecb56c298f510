// The network transport and the game messages beside their plain peers: Wrap + Unwrap of a full
// datagram against zlib's crc32 plus an XOR loop; Compress + Decompress of an update-like payload
// against bare compress2 / uncompress; encoding and decoding a player-update entry through the
// packet buffer against hand-written big-endian memcpy code; the server's per-tic network work
// with 16 players on 8 nodes (type 7 built, 8 commands 26 read and queued); a session start with
// its rings against malloc + memset of the same bytes; the receive pipeline per datagram (recvfrom,
// copy, unwrap, dispatch) against bare recvfrom of the same datagrams; a server frame with 16
// clients on loopback UDP sending commands; corvath-master's list answers against a bare
// recvfrom/sendto echo.

#include "support/networkFakes.h"
#include "support/quietApp.h"
#include "support/recordingApp.h"

#include "core/networkState.h"
#include "game/game.h"
#include "game/gameState/gameState.h"
#include "game/networkMessagesLocal.h"
#include "game/player/player.h"
#include "network/network.h"
#include "network/networkLocal.h"
#include "network/packetBuffer.h"
#include "network/networkKey.h"
#include "tools/masterServer/masterServer.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The fixed seed makes the sequence repeatable, so both framing benchmarks, which pass seed 1,
// work on identical bytes. Each output byte is the low eight bits of one 32-bit draw, and random
// content leaves no pattern to favour one side.
std::vector<uint8> BenchNetRandomBytes(size_t n, uint32 seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8> v(n);
    for (uint8& b : v) {
        b = uint8(rng());
    }
    return v;
}

// ---- framing ----

void Net_WrapUnwrap_Ours(benchmark::State& state)
{
    const std::vector<uint8> bytes = BenchNetRandomBytes(zadPacketBuffer::kPacketSize, 1);
    zadPacketBuffer message(zadPacketBuffer::kPacketSize);
    // The message is built once, outside the loop. Each iteration wraps this same buffer into a
    // new frame, so building the frame is part of the measured time.
    message.WriteBytes(bytes.data(), int32(bytes.size()));
    for (auto _ : state) {
        zadPacketBuffer frame = zadNetworkLocal::Wrap(message, 0x12345678u);
        benchmark::DoNotOptimize(zadNetworkLocal::Unwrap(frame, 0x12345678u));
    }
    // A round trip counts the payload once, although it is processed on the way in and on the way
    // out. The plain peer counts the same way, which keeps the two throughput figures comparable.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// The plain peer does by hand what it is compared with: a CRC over the clear bytes, an XOR into
// the frame, an XOR in place to get the clear bytes back, and a second CRC compared with the
// first.
void Net_WrapUnwrap_CrcXor(benchmark::State& state)
{
    const std::vector<uint8> bytes = BenchNetRandomBytes(zadPacketBuffer::kPacketSize, 1);
    std::vector<uint8> frame(bytes.size() + 4);
    // These are the bytes of 0x12345678, the key of the other framing benchmark, most significant
    // first. The index i & 3 repeats them every four bytes, so byte 5 is combined with key[1],
    // 0x34.
    const uint8 key[4] = {0x12, 0x34, 0x56, 0x78};
    for (auto _ : state) {
        const uLong crc = crc32(0, bytes.data(), uInt(bytes.size()));
        // uLong can be wider than four bytes, while a CRC-32 fills only 32 bits. On a
        // little-endian host the first four bytes hold the whole value. The payload therefore
        // starts at offset 4 of the frame.
        std::memcpy(frame.data(), &crc, 4);
        for (size_t i = 0; i < bytes.size(); ++i) {
            frame[4 + i] = bytes[i] ^ key[i & 3];
        }
        // XOR with the same key byte undoes the first pass, since b ^ k ^ k is b. The index must
        // start at 0 again so that each byte meets the key byte it was combined with.
        for (size_t i = 0; i < bytes.size(); ++i) {
            frame[4 + i] ^= key[i & 3];
        }
        benchmark::DoNotOptimize(crc32(0, frame.data() + 4, uInt(bytes.size())) == crc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// ---- compression of a 1 KB update-like payload (ids, small varints, floats that repeat) ----

std::vector<uint8> BenchNetUpdatePayload()
{
    // The 16 entries differ only in the id, the first position coordinate and the small varint, so
    // the compressor finds long repeats. The coordinate runs from 100.0 for id 0 to 152.5 for id
    // 15, and id % 5 cycles through 0 to 4.
    zadPacketBuffer out(zadPacketBuffer::kPacketSize);
    out.WriteUInt8(7);
    out.WriteUInt32(1234);
    for (int32 id = 0; id < 16; ++id) {
        out.WriteUInt8(uint8(id));
        out.WriteVarInt(4);
        for (int32 f = 0; f < 4; ++f) {
            out.WriteFloat(f == 2 ? 1.0f : 0.0f);
        }
        out.WriteFloat(100.0f + float(id) * 3.5f);
        out.WriteFloat(-40.0f);
        out.WriteFloat(12.25f);
        out.WriteVarInt(uint64(id % 5));
        out.WriteFloat(0.0f);
        out.WriteFloat(0.0f);
        out.WriteFloat(0.7071f);
        out.WriteFloat(0.7071f);
    }
    // Zero padding brings the payload to 1024 bytes. One byte is added per pass, so the length
    // stops exactly there as long as the entries end below it. The padding compresses very well
    // and is part of what both compression benchmarks measure.
    while (out.Length() < 1024) {
        out.WriteUInt8(0);
    }
    return std::vector<uint8>(out.Data(), out.Data() + out.Length());
}

void Net_CompressDecompress_Ours(benchmark::State& state)
{
    const std::vector<uint8> payload = BenchNetUpdatePayload();
    zadPacketBuffer buffer(zadPacketBuffer::kPacketSize);
    for (auto _ : state) {
        // Compress and Decompress work on the buffer itself, so the payload has to be loaded again
        // in each iteration. Without this the next round would start from the result of the
        // previous one. The copy is inside the timed region.
        buffer.SetData(payload.data(), int32(payload.size()));
        buffer.Compress();
        // Decompress is started with the read position at 1, past the leading byte of the message.
        buffer.Seek(1);
        benchmark::DoNotOptimize(buffer.Decompress());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(payload.size()));
}

void Net_CompressDecompress_Zlib(benchmark::State& state)
{
    const std::vector<uint8> payload = BenchNetUpdatePayload();
    // compressBound gives zlib's worst-case output size, so compress2 has room even if the data
    // does not shrink.
    std::vector<uint8> packed(compressBound(uLong(payload.size())));
    std::vector<uint8> unpacked(zadPacketBuffer::kPacketSize);
    for (auto _ : state) {
        // zlib uses this length both ways: on entry it is the room in the output, on return the
        // bytes written. It must be set to the full capacity again in each iteration, or the next
        // call would see only the previous compressed size as room. The length for uncompress
        // below follows the same rule.
        uLongf packedLength = uLongf(packed.size());
        compress2(packed.data(), &packedLength, payload.data(), uLong(payload.size()), Z_DEFAULT_COMPRESSION);
        uLongf length = uLongf(unpacked.size());
        benchmark::DoNotOptimize(uncompress(unpacked.data(), &length, packed.data(), packedLength));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(payload.size()));
}

// ---- encode + decode of 16 player-update entries (id, actions, 4 floats, position, group,
// orientation) through the game's entry codec, every field summed ----

void Net_EntryCodec_Ours(benchmark::State& state)
{
    zadPacketBuffer buffer(zadPacketBuffer::kPacketSize);
    // These field values are the ones the memcpy peer writes as literals: actions 4, then 0.5, 0,
    // 1, 0, the position, group 3 and the orientation. A change here needs the same change there
    // to keep the pair comparable.
    zadPlayerCmd cmd;
    cmd.m_wActions = 4;
    cmd.m_fLookX = 0.5f;
    cmd.m_fLookY = 0.0f;
    cmd.m_fMoveForward = 1.0f;
    cmd.m_fMoveSide = 0.0f;
    const zadVec3 position(100.0f, -40.0f, 12.25f);
    const zadQuat orientation(0.0f, 0.0f, 0.7071f, 0.7071f);
    zadPlayerCmd read;
    // The sum is only a sink that makes each decoded field count as used, so the compiler cannot
    // drop part of the decoding. It runs on across iterations and its value has no meaning.
    float sum = 0.0f;
    for (auto _ : state) {
        buffer.Clear();
        for (int32 id = 0; id < 16; ++id) {
            zadNetworkMessagesLocal::WriteUpdateEntry(buffer, uint8(id), cmd, position, 3, orientation);
        }
        // Reading has to start at the first entry, so the position goes back to 0 after the
        // writes. The entries are then read back in the order they were written.
        buffer.Seek(0);
        for (int32 id = 0; id < 16; ++id) {
            int32 readId = 0;
            zadVec3 origin;
            uint64 group = 0;
            zadQuat quat;
            zadNetworkMessagesLocal::ReadUpdateEntry(buffer, readId, read, origin, group, quat);
            sum += float(readId) + float(read.m_wActions);
            sum += read.m_fLookX + read.m_fLookY + read.m_fMoveForward + read.m_fMoveSide;
            sum += origin.x + origin.y + origin.z;
            sum += float(group);
            sum += quat.x + quat.y + quat.z + quat.w;
        }
        benchmark::DoNotOptimize(sum);
    }
}

// Writes a float as its four bytes, most significant first, on a little-endian host: 1.0f has the
// bits 0x3F800000 and is stored as 3F 80 00 00. The memcpy calls avoid aliasing and alignment
// trouble, which matters because the first float of an entry starts two bytes in. The pointer is
// taken by reference and moves on by 4; the caller must provide the room.
void BenchNetPutFloat(uint8*& p, float f)
{
    uint32 bits;
    std::memcpy(&bits, &f, 4);
    bits = __builtin_bswap32(bits);
    std::memcpy(p, &bits, 4);
    p += 4;
}

// The inverse of BenchNetPutFloat: it swaps the bytes back before they are viewed as a float, and
// moves the caller's pointer on by 4. The swap is done on the integer, so a byte-reversed pattern
// is never handled as a float.
float BenchNetGetFloat(const uint8*& p)
{
    uint32 bits;
    std::memcpy(&bits, p, 4);
    bits = __builtin_bswap32(bits);
    p += 4;
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

void Net_EntryCodec_Memcpy(benchmark::State& state)
{
    // An entry takes 1 + 1 + 28 + 1 + 16 = 47 bytes, so 16 entries need 752. The pointer code
    // below has no bounds checks and relies on the storage being larger than that.
    std::vector<uint8> storage(zadPacketBuffer::kPacketSize);
    float sum = 0.0f;
    for (auto _ : state) {
        uint8* p = storage.data();
        for (int32 id = 0; id < 16; ++id) {
            *p++ = uint8(id);
            *p++ = 4;
            // Seven floats in a row: the four look and move values, then the three of the
            // position. The reading loop takes them as one group of seven, so the counts on both
            // sides must stay equal.
            for (const float f : {0.5f, 0.0f, 1.0f, 0.0f, 100.0f, -40.0f, 12.25f}) {
                BenchNetPutFloat(p, f);
            }
            *p++ = 3;
            for (const float f : {0.0f, 0.0f, 0.7071f, 0.7071f}) {
                BenchNetPutFloat(p, f);
            }
        }
        const uint8* q = storage.data();
        for (int32 id = 0; id < 16; ++id) {
            sum += float(*q++);
            sum += float(*q++);
            for (int32 f = 0; f < 7; ++f) {
                sum += BenchNetGetFloat(q);
            }
            sum += float(*q++);
            for (int32 f = 0; f < 4; ++f) {
                sum += BenchNetGetFloat(q);
            }
        }
        benchmark::DoNotOptimize(sum);
    }
}

// ---- the server's network work per tic: 16 players on 8 nodes ----

class BenchNetServerWire final : public zadNetwork {
public:
    int32 GetState() override { return NETSTATE_HOSTING; }
    bool IsNodeActive(int32 node) override { return true; }
    // The mask keeps the index within the eight lists: node 7 gives the last one, and 8 would come
    // back to the first.
    const zadArray<int32>* GetNodePlayers(int32 node) override { return &players[node & 7]; }
    // Nothing is sent. Only the message length is added up, so the benchmark measures the building
    // of the messages without socket cost and can report their size per tic.
    void BroadcastPacket(const zadPacketBuffer& message) override { bytes += uint64(message.Length()); }
    zadArray<int32> players[8];
    uint64 bytes = 0;
};

void Net_ServerTic_16Players8Nodes(benchmark::State& state)
{
    RecordingApp app;
    // The app and the network are reached through global pointers, which are about to point at
    // locals of this function. The old values are kept so that they can be put back before those
    // locals are destroyed.
    zadPlatformApp* previousApp = zadPlatform::cApp;
    zadNetwork* previousNet = zad::cNetwork;
    zadPlatform::cApp = &app;
    BenchNetServerWire wire;
    for (int32 n = 0; n < 8; ++n) {
        // Node n owns players 2n and 2n + 1, so node 3 has 6 and 7, and the eight nodes together
        // cover ids 0 to 15 without overlap.
        wire.players[n].Push(2 * n);
        wire.players[n].Push(2 * n + 1);
    }
    zad::cNetwork = &wire;
    zadGameInstance& game = GameInstance();
    const int32 oldState = game.m_gameState;
    // The game instance is shared by the process, so its old state is saved first and restored at
    // the end.
    game.m_gameState = GS_LEVEL;
    for (int32 id = 0; id < MAX_PLAYERS; ++id) {
        game.m_players[id].m_nId = id;
        game.m_players[id].m_state = PLAYERSTATE_ACTIVE;
    }
    // A client's command 26 for its two players, each with changed actions and a live ship.
    zadPacketBuffer input(zadPacketBuffer::kPacketSize);
    input.WriteUInt8(26);
    // The message carries two player blocks because each node owns two players. The block count
    // has to match the lists filled above.
    for (int32 p = 0; p < 2; ++p) {
        input.WriteUInt8(0x03);
        input.WriteVarInt(5);
        input.WriteVec3(zadVec3(1.0f, 2.0f, 3.0f));
        input.WriteVarInt(2);
        input.WriteQuat(zadQuat(0.0f, 0.0f, 0.0f, 1.0f));
    }
    zadNetworkMessagesLocal& messages = zadGame::NetworkMessages_GetLocal();
    for (auto _ : state) {
        messages.SendPlayerInputs();
        for (int32 node = 0; node < 8; ++node) {
            // DoCommand moves the read position, and the same buffer serves all eight nodes. It is
            // therefore rewound before each call; the node number is the only thing that differs
            // between the calls.
            input.Seek(0);
            messages.DoCommand(node, input);
        }
        // The commands queued in this iteration are thrown away outside the timed region.
        // Otherwise the queues would carry over from one iteration to the next, and later
        // iterations would measure a different state.
        state.PauseTiming();
        for (int32 id = 0; id < MAX_PLAYERS; ++id) {
            game.m_players[id].m_cmdBuffers.Clear();
        }
        state.ResumeTiming();
    }
    // The wire has added up bytes over the whole run, so dividing by the iterations gives the
    // average per tic.
    state.counters["type7_bytes_per_tic"] = double(wire.bytes) / double(state.iterations());
    for (int32 id = 0; id < MAX_PLAYERS; ++id) {
        game.m_players[id].m_state = PLAYERSTATE_NONE;
    }
    game.m_gameState = oldState;
    zad::cNetwork = previousNet;
    zadPlatform::cApp = previousApp;
}

// ---- a session start: 16 nodes' rings of 2 x 1024 buffers ----

void Net_SessionRings_Ours(benchmark::State& state)
{
    for (auto _ : state) {
        // The 32 rings are two for each of 16 nodes. They live inside the loop body, so their
        // construction, allocation and destruction are all timed, as malloc and free are in the
        // plain peer.
        zadNetworkRing rings[32];
        for (zadNetworkRing& ring : rings) {
            benchmark::DoNotOptimize(ring.Allocate());
        }
    }
}

void Net_SessionRings_MallocMemset(benchmark::State& state)
{
    // The product starts with a size_t, so it is computed in that width. With 1024 slots per ring
    // it covers 32 * 1024 = 32768 buffers.
    const size_t bytes = size_t(32) * zadNetworkRing::kSlots * zadPacketBuffer::kPacketSize;
    for (auto _ : state) {
        void* p = std::malloc(bytes);
        // The pointer escapes first, so that the compiler cannot turn the pair into a calloc
        // whose pages are never written.
        benchmark::DoNotOptimize(p);
        std::memset(p, 0, bytes);
        // This makes the compiler assume that the written memory is read. Without it the memset
        // just before free could be removed as a dead store.
        benchmark::ClobberMemory();
        std::free(p);
    }
}

// ---- the receive pipeline: datagrams of 1200 bytes under the default key, from a sender that is
// no node, read by a hosting server's frame (recvfrom, copy, unwrap, dispatch) ----

constexpr int kBenchNetBatch = 256;

// A socket bound to 127.0.0.1 on a port of the system's choice; its port in *port.
int BenchNetSocket(uint16* port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        return -1;
    }
    // A whole batch of 256 datagrams is queued before anyone reads. At 1200 bytes each that is
    // 307200 bytes of payload, so a large receive buffer is requested; the system may grant less.
    const int bytes = 4 * 1024 * 1024;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes));
    socklen_t length = sizeof(address);
    // The port was left at 0 for the bind, so the number the system chose is known only after
    // asking the socket for its address.
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    return fd;
}

void BenchNetSendTo(int fd, const std::vector<uint8>& datagram, uint16 port, int count)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    for (int i = 0; i < count; ++i) {
        sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    }
}

// A command-data datagram as a connectionless sender would send it: full size, default key.
std::vector<uint8> BenchNetStrangerDatagram()
{
    zadPacketBuffer message(zadPacketBuffer::kPacketSize);
    message.WriteUInt8(4);
    // After the command byte, each byte is the low eight bits of its own offset: 1, 2, and so on
    // up to 255, then 0 again at offset 256. The message is filled to the full packet size before
    // it is wrapped.
    while (message.Length() < zadPacketBuffer::kPacketSize) {
        message.WriteUInt8(uint8(message.Length()));
    }
    const zadPacketBuffer wrapped = zadNetworkLocal::Wrap(message, kNetworkDefaultKey);
    return std::vector<uint8>(wrapped.Data(), wrapped.Data() + wrapped.Length());
}

void Net_ReceivePipeline_Ours(benchmark::State& state)
{
    zadTest::QuietApp app;
    zadPlatformApp* previousApp = zadPlatform::cApp;
    zadPlatform::cApp = &app;
    {
        // The server lives in an inner block so that it is destroyed while the app installed above
        // is still the current one.
        zadTest::NetworkPeer server(*zad::cNetworkUDP);
        server.net.StartServer(0);
        uint16 ignored = 0;
        const int sender = BenchNetSocket(&ignored);
        const std::vector<uint8> datagram = BenchNetStrangerDatagram();
        for (auto _ : state) {
            state.PauseTiming();
            // Sending the batch is not timed. The datagrams wait in the server's socket until the
            // timed Update reads them.
            BenchNetSendTo(sender, datagram, uint16(server.net.GetSocketPort()), kBenchNetBatch);
            state.ResumeTiming();
            server.net.Update();
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * kBenchNetBatch);
        close(sender);
        server.net.Shutdown(true);
    }
    zadPlatform::cApp = previousApp;
}

void Net_ReceivePipeline_BareRecvfrom(benchmark::State& state)
{
    uint16 port = 0;
    const int receiver = BenchNetSocket(&port);
    uint16 ignored = 0;
    const int sender = BenchNetSocket(&ignored);
    const std::vector<uint8> datagram = BenchNetStrangerDatagram();
    uint8 buffer[1201];
    for (auto _ : state) {
        state.PauseTiming();
        BenchNetSendTo(sender, datagram, port, kBenchNetBatch);
        state.ResumeTiming();
        // The loop reads until recvfrom fails, which with MSG_DONTWAIT is how an empty queue shows
        // itself. A full batch thus costs 257 calls, the last of them without a datagram. The
        // address length is set anew each time because recvfrom overwrites it.
        for (;;) {
            sockaddr_in from{};
            socklen_t length = sizeof(from);
            if (recvfrom(receiver, buffer, sizeof(buffer), MSG_DONTWAIT | MSG_TRUNC, reinterpret_cast<sockaddr*>(&from),
                         &length) < 0) {
                break;
            }
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBenchNetBatch);
    close(sender);
    close(receiver);
}

// ---- a server frame (Update, one tic, Flush) with 16 clients on loopback UDP, each having sent
// one command since the last frame ----

void Net_ServerFrame_16LoopbackClients(benchmark::State& state)
{
    zadTest::QuietApp app;
    zadPlatformApp* previousApp = zadPlatform::cApp;
    zadPlatform::cApp = &app;
    {
        zadTest::NetworkPeer server(*zad::cNetworkUDP);
        server.net.StartServer(0);
        std::vector<std::unique_ptr<zadTest::NetworkPeer>> clients;
        for (int i = 0; i < 16; ++i) {
            // Each client is held through a pointer, so growing the vector moves only the pointers
            // and the peers keep their addresses.
            clients.push_back(std::make_unique<zadTest::NetworkPeer>(*zad::cNetworkUDP));
            clients.back()->net.JoinByAddress("127.0.0.1", server.net.GetPort());
        }
        // The server takes one new node per source address a second: all 16 come from 127.0.0.1.
        int connected = 0;
        // At one new node a second the 16 joins need about 16 seconds, so 40 leaves a margin. If
        // the time runs out the benchmark still runs with the clients it has, and the
        // clients_connected counter shows how many those were.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        while (connected < 16 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            server.Frame();
            // The count is taken afresh in each pass. Adding to the previous one would count the
            // same client again and end the wait too early.
            connected = 0;
            for (auto& client : clients) {
                client->Frame();
                connected += client->net.GetState() == 5 ? 1 : 0;
            }
        }
        for (auto _ : state) {
            state.PauseTiming();
            // Each client queues one command and flushes it before timing resumes, so the commands
            // are on their way over loopback when the server's frame starts. The clients' own work
            // stays out of the measurement.
            for (auto& client : clients) {
                client->Send({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
                client->net.Update();
                client->net.Flush();
            }
            // The record of received messages is emptied outside the timing, so it does not grow
            // over the 2000 iterations.
            server.messages.runs.clear();
            state.ResumeTiming();
            server.Frame();
        }
        state.counters["clients_connected"] = double(connected);
        // The clients shut down before the server, and all of them inside the block, while the
        // quiet app is still installed.
        for (auto& client : clients) {
            client->net.Shutdown(true);
        }
        server.net.Shutdown(true);
    }
    zadPlatform::cApp = previousApp;
}

// ---- corvath-master's list answers (a page of up to 199 of its 450 entries), each request from
// another address as many browsing games would send them, against a bare echo of the request;
// both read the requests from a socket and send their answers to another ----

std::vector<uint8> BenchNetListRequest()
{
    // The request is 11 bytes: the type byte, the default key in four bytes with the most
    // significant first (shifts 24, 16, 8, 0), and six zeros added by the resize.
    std::vector<uint8> request = {0x0B};
    for (int shift = 24; shift >= 0; shift -= 8) {
        request.push_back(uint8(kNetworkDefaultKey >> shift));
    }
    request.resize(11, 0);
    return request;
}

void Net_MasterListAnswers_Ours(benchmark::State& state)
{
    zadMasterServer master;
    for (uint32 i = 0; i < 450; ++i) {
        master.AddServer(NetAddress_Make(10, uint8(i >> 8), uint8(i), 1, uint16(5029 + i)), 0.0);
    }
    uint16 port = 0;
    const int server = BenchNetSocket(&port);
    uint16 sinkPort = 0;
    const int sink = BenchNetSocket(&sinkPort);
    uint16 ignored = 0;
    const int asker = BenchNetSocket(&ignored);
    const std::vector<uint8> request = BenchNetListRequest();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(sinkPort);
    // The destination passed by the master server is ignored, because the asking addresses below
    // are made up. The answers go to the sink socket instead, so a real sendto is still paid for
    // each datagram.
    const auto send = [&](const uint8* data, int32 length, uint64) {
        sendto(server, data, size_t(length), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    };
    uint32 next = 0;
    uint8 buffer[1500];
    int64_t answers = 0;
    for (auto _ : state) {
        state.PauseTiming();
        BenchNetSendTo(asker, request, port, kBenchNetBatch);
        // Answers from the previous batch are removed from the sink outside the timing, so that
        // they do not pile up. The test is >= 0 because an empty datagram gives 0, and only a
        // negative result means that nothing is waiting.
        while (recv(sink, buffer, sizeof(buffer), MSG_DONTWAIT) >= 0) {
        }
        state.ResumeTiming();
        for (;;) {
            const ssize_t got = recv(server, buffer, sizeof(buffer), MSG_DONTWAIT);
            if (got < 0) {
                break;
            }
            ++next;
            // The source address is built from a running counter, so request 300 seems to come
            // from 172.16.1.44. The two low bytes repeat only after 65536 requests, so
            // neighbouring requests do not share an address.
            master.HandleDatagram(buffer, int32(got), NetAddress_Make(172, 16, uint8(next >> 8), uint8(next), 4000),
                                  1.0, send);
            ++answers;
        }
    }
    // Items are the requests read from the socket, not the number sent, so a datagram dropped on
    // the way does not raise the rate.
    state.SetItemsProcessed(answers);
    close(server);
    close(sink);
    close(asker);
}

void Net_MasterListAnswers_Echo(benchmark::State& state)
{
    uint16 port = 0;
    const int server = BenchNetSocket(&port);
    uint16 sinkPort = 0;
    const int sink = BenchNetSocket(&sinkPort);
    uint16 ignored = 0;
    const int asker = BenchNetSocket(&ignored);
    const std::vector<uint8> request = BenchNetListRequest();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(sinkPort);
    // The setup matches the list benchmark: same request, same batch, same separate sink. The
    // difference in time is then the work of the master server plus the cost of sending its
    // answers instead of the 11 bytes echoed here.
    uint8 buffer[1500];
    int64_t answers = 0;
    for (auto _ : state) {
        state.PauseTiming();
        BenchNetSendTo(asker, request, port, kBenchNetBatch);
        while (recv(sink, buffer, sizeof(buffer), MSG_DONTWAIT) >= 0) {
        }
        state.ResumeTiming();
        for (;;) {
            sockaddr_in from{};
            socklen_t length = sizeof(from);
            const ssize_t got =
                recvfrom(server, buffer, sizeof(buffer), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &length);
            if (got < 0) {
                break;
            }
            // The sender's address is fetched, as a real server would need it, but the echo goes
            // to the sink so that both benchmarks have the same socket pattern.
            sendto(server, buffer, size_t(got), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
            ++answers;
        }
    }
    state.SetItemsProcessed(answers);
    close(server);
    close(sink);
    close(asker);
}

} // namespace

// Each benchmark is registered next to its plain peer, so the two appear together in the report.
// The units chosen below affect only how times are printed.
BENCHMARK(Net_WrapUnwrap_Ours);
BENCHMARK(Net_WrapUnwrap_CrcXor);
BENCHMARK(Net_CompressDecompress_Ours);
BENCHMARK(Net_CompressDecompress_Zlib);
BENCHMARK(Net_EntryCodec_Ours);
BENCHMARK(Net_EntryCodec_Memcpy);
BENCHMARK(Net_ServerTic_16Players8Nodes)->Unit(benchmark::kMicrosecond);
BENCHMARK(Net_SessionRings_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(Net_SessionRings_MallocMemset)->Unit(benchmark::kMillisecond);
BENCHMARK(Net_ReceivePipeline_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(Net_ReceivePipeline_BareRecvfrom)->Unit(benchmark::kMicrosecond);
// A fixed count keeps the library from calling the function several times to find a suitable one.
// Each call would repeat the slow joining of 16 clients.
BENCHMARK(Net_ServerFrame_16LoopbackClients)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Net_MasterListAnswers_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(Net_MasterListAnswers_Echo)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
