// The network transport and the game messages beside their plain peers: Wrap + Unwrap of a full
// datagram against zlib's crc32 plus an XOR loop; Compress + Decompress of an update-like payload
// against bare compress2 / uncompress; encoding and decoding a player-update entry through the
// packet buffer against hand-written big-endian memcpy code; the server's per-tic network work
// with 16 players on 8 nodes (type 7 built, 8 commands 26 read and queued); a session start with
// its rings against malloc + memset of the same bytes.

#include "support/recordingApp.h"

#include "core/networkState.h"
#include "game/game.h"
#include "game/gameState/gameState.h"
#include "game/networkMessagesLocal.h"
#include "game/player/player.h"
#include "network/network.h"
#include "network/networkLocal.h"
#include "network/packetBuffer.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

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
    message.WriteBytes(bytes.data(), int32(bytes.size()));
    for (auto _ : state) {
        zadPacketBuffer frame = zadNetworkLocal::Wrap(message, 0x12345678u);
        benchmark::DoNotOptimize(zadNetworkLocal::Unwrap(frame, 0x12345678u));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void Net_WrapUnwrap_CrcXor(benchmark::State& state)
{
    const std::vector<uint8> bytes = BenchNetRandomBytes(zadPacketBuffer::kPacketSize, 1);
    std::vector<uint8> frame(bytes.size() + 4);
    const uint8 key[4] = {0x12, 0x34, 0x56, 0x78};
    for (auto _ : state) {
        const uLong crc = crc32(0, bytes.data(), uInt(bytes.size()));
        std::memcpy(frame.data(), &crc, 4);
        for (size_t i = 0; i < bytes.size(); ++i) {
            frame[4 + i] = bytes[i] ^ key[i & 3];
        }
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
        buffer.SetData(payload.data(), int32(payload.size()));
        buffer.Compress();
        buffer.Seek(1);
        benchmark::DoNotOptimize(buffer.Decompress());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(payload.size()));
}

void Net_CompressDecompress_Zlib(benchmark::State& state)
{
    const std::vector<uint8> payload = BenchNetUpdatePayload();
    std::vector<uint8> packed(compressBound(uLong(payload.size())));
    std::vector<uint8> unpacked(zadPacketBuffer::kPacketSize);
    for (auto _ : state) {
        uLongf packedLength = uLongf(packed.size());
        compress2(packed.data(), &packedLength, payload.data(), uLong(payload.size()), Z_DEFAULT_COMPRESSION);
        uLongf length = uLongf(unpacked.size());
        benchmark::DoNotOptimize(uncompress(unpacked.data(), &length, packed.data(), packedLength));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(payload.size()));
}

// ---- encode + decode of a player-update entry (id, actions, 4 floats, position, group,
// orientation) ----

void Net_EntryCodec_Ours(benchmark::State& state)
{
    zadPacketBuffer buffer(zadPacketBuffer::kPacketSize);
    const zadVec3 position(100.0f, -40.0f, 12.25f);
    const zadQuat orientation(0.0f, 0.0f, 0.7071f, 0.7071f);
    float sum = 0.0f;
    for (auto _ : state) {
        buffer.Clear();
        for (int32 id = 0; id < 16; ++id) {
            buffer.WriteUInt8(uint8(id));
            buffer.WriteVarInt(4);
            buffer.WriteFloat(0.5f);
            buffer.WriteFloat(0.0f);
            buffer.WriteFloat(1.0f);
            buffer.WriteFloat(0.0f);
            buffer.WriteVec3(position);
            buffer.WriteVarInt(3);
            buffer.WriteQuat(orientation);
        }
        buffer.Seek(0);
        for (int32 id = 0; id < 16; ++id) {
            sum += float(buffer.ReadUInt8());
            sum += float(buffer.ReadVarInt());
            sum += buffer.ReadFloat() + buffer.ReadFloat() + buffer.ReadFloat() + buffer.ReadFloat();
            sum += buffer.ReadVec3().x;
            sum += float(buffer.ReadVarInt());
            sum += buffer.ReadQuat().w;
        }
        benchmark::DoNotOptimize(sum);
    }
}

void BenchNetPutFloat(uint8*& p, float f)
{
    uint32 bits;
    std::memcpy(&bits, &f, 4);
    bits = __builtin_bswap32(bits);
    std::memcpy(p, &bits, 4);
    p += 4;
}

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
    std::vector<uint8> storage(zadPacketBuffer::kPacketSize);
    float sum = 0.0f;
    for (auto _ : state) {
        uint8* p = storage.data();
        for (int32 id = 0; id < 16; ++id) {
            *p++ = uint8(id);
            *p++ = 4;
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
    const zadArray<int32>* GetNodePlayers(int32 node) override { return &players[node & 7]; }
    void BroadcastPacket(const zadPacketBuffer& message) override { bytes += uint64(message.Length()); }
    zadArray<int32> players[8];
    uint64 bytes = 0;
};

void Net_ServerTic_16Players8Nodes(benchmark::State& state)
{
    RecordingApp app;
    zadPlatformApp* previousApp = zadPlatform::cApp;
    zadNetwork* previousNet = zad::cNetwork;
    zadPlatform::cApp = &app;
    BenchNetServerWire wire;
    for (int32 n = 0; n < 8; ++n) {
        wire.players[n].Push(2 * n);
        wire.players[n].Push(2 * n + 1);
    }
    zad::cNetwork = &wire;
    zadGameInstance& game = GameInstance();
    const int32 oldState = game.m_gameState;
    game.m_gameState = GS_LEVEL;
    for (int32 id = 0; id < MAX_PLAYERS; ++id) {
        game.m_players[id].m_nId = id;
        game.m_players[id].m_state = PLAYERSTATE_ACTIVE;
    }
    // A client's command 26 for its two players, each with changed actions and a live ship.
    zadPacketBuffer input(zadPacketBuffer::kPacketSize);
    input.WriteUInt8(26);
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
            input.Seek(0);
            messages.DoCommand(node, input);
        }
        state.PauseTiming();
        for (int32 id = 0; id < MAX_PLAYERS; ++id) {
            game.m_players[id].m_cmdBuffers.Clear();
        }
        state.ResumeTiming();
    }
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
        zadNetworkRing rings[32];
        for (zadNetworkRing& ring : rings) {
            benchmark::DoNotOptimize(ring.Allocate());
        }
    }
}

void Net_SessionRings_MallocMemset(benchmark::State& state)
{
    const size_t bytes = size_t(32) * zadNetworkRing::kSlots * zadPacketBuffer::kPacketSize;
    for (auto _ : state) {
        void* p = std::malloc(bytes);
        std::memset(p, 0, bytes);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}

} // namespace

BENCHMARK(Net_WrapUnwrap_Ours);
BENCHMARK(Net_WrapUnwrap_CrcXor);
BENCHMARK(Net_CompressDecompress_Ours);
BENCHMARK(Net_CompressDecompress_Zlib);
BENCHMARK(Net_EntryCodec_Ours);
BENCHMARK(Net_EntryCodec_Memcpy);
BENCHMARK(Net_ServerTic_16Players8Nodes)->Unit(benchmark::kMicrosecond);
BENCHMARK(Net_SessionRings_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(Net_SessionRings_MallocMemset)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
