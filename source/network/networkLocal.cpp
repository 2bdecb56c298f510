/*
 * Carries the network game over unreliable datagrams: hosting, joining, ordered commands, pings
 * and time-outs, plus the master server's list of games. Update receives and steps the current
 * state, RunReceivedCommands executes the queued blocks, and Flush sends what SendCommandToNode
 * collected, then the acknowledgments. m_iState picks the handlers, and a peer's key, rings and
 * timers live in its record of m_aNodes. On a server a joining client first holds an entry of
 * m_aRequests and becomes a node only after it echoes its challenge. m_datagram, m_entry and
 * m_scratch are shared build buffers, so what one holds must be sent before the next message is
 * built in it.
 */
#include "network/networkLocal.h"

#include "core/cvar.h"
#include "core/stats.h"
#include "core/taggedMemory.h"
#include "core/zpf.h"
#include "framework/assert.h"
#include "framework/checksum.h"
#include "game/game.h"
#include "game/player/player.h"
#include "game/gameMode/gameMode.h"
#include "game/networkMessages.h"
#include "game/menu/menuManager.h"
#include "network/networkUDP.h"
#include "platform/memoryPages.h"
#include "platform/platformApp.h"
#include "renderer/renderCommandList.h"
#include "renderer/renderResource.h"
#include "renderer/renderer.h"
#include "renderer/texture.h"
#include "rhi/rhi.h"
#include "social/socialManager.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/random.h>

// CycleAndSend reads this on server and client alike. It limits how many further datagrams a call
// fills with blocks that were sent before; blocks that are new are not held back by it.
ZAD_CVAR_DEFINE_RANGE(cl_maxresendqueue, "cl_maxresendqueue", "1",
                      "The number of messages the server will try to resend in a single frame", CVF_INT, 1.0f, 255.0f);
// Written as host or host:port. ResolveMasterServer parses it anew for each heartbeat and list
// request, so a changed value counts from the next one on.
ZAD_CVAR_DEFINE(sv_masterserver, "sv_masterserver", "localhost:20700",
                "The master server to send heartbeats to and request lists", CVF_STRING);
// While this is false the heartbeat timer is held at zero, so after switching it back on the next
// heartbeat comes a full interval later.
ZAD_CVAR_DEFINE(sv_broadcast, "sv_broadcast", "1",
                "When true, tells SDL2/DirectIP games to broadcast to the requested master server", CVF_BOOL);

namespace {

// Payload types.
enum : uint8 {
    // Travels both ways: from a client it is the request with key, versions and player count, from
    // a server the accept with node index and player ids.
    kNetConnect = 1,
    // One type with two readings. A client still connecting reads a reason and a detail from it; a
    // connected client takes it as the server's end, or as its own removal when a reason follows.
    kNetRejectOrLeave = 2,
    // The server's ping is a byte to echo, followed for nodes by three bytes per player (id and
    // 16-bit ping). The echo is exactly two bytes: this type and the same byte.
    kNetPing = 3,
    // Holds one or more blocks, each a 32-bit block number, a variable-length size and the bytes.
    kNetCommandData = 4,
    kNetPlayerUpdates = 7,
    // Carries one block number and confirms that block together with the ones before it.
    kNetAck = 9,
    // Stands in front of a compressed payload whose real type byte appears after decompression.
    // CheckForMessages takes it only from the address of a node.
    kNetCompressed = 10,
    // This and the heartbeat go to the master server raw, without the checksum and key framing
    // that game traffic has.
    kNetListRequest = 11,
    kNetHeartbeat = 12,
    kNetChallenge = 13,
};

// A server compares these names and version numbers one by one with those in a connect request and
// refuses on the first difference, so changing any of them cuts off peers built with the old
// values.
constexpr const char* kNetEngineName = "Zad Engine";
constexpr const char* kNetBuildName = "Pelmor";
constexpr uint8 kNetEngineVersion[2] = {3, 6};
constexpr const char* kNetGameName = "Corvath TQ";
constexpr uint8 kNetGameVersion[3] = {1, 4, 1};

// Seconds for one stage of connecting. The timer starts again when a lobby has been entered, so a
// lobby join may take this long to enter and as long again to reach the server.
constexpr float kNetConnectLimit = 20.0f;
// Seconds without a sign of life before a peer is given up. With a ping every 2 seconds, about ten
// in a row must go unanswered.
constexpr float kNetTimeout = 20.0f;
// When this much time has passed since the last full resend, CycleAndSend goes back to the oldest
// unacknowledged block.
constexpr double kNetResendInterval = 0.35;
constexpr float kNetPingInterval = 2.0f;
// A leave datagram goes out this many times (it is not resent).
constexpr int32 kNetLeaveRepeats = 8;
// The most bytes of the reason a dropped client is told.
constexpr int32 kMaxLeaveReasonBytes = 256;
constexpr float kNetHeartbeatInterval = 180.0f;

// A function-local static is built on first use, so the group exists before a counter takes its
// address, whatever order the program's globals are constructed in.
zadStatGroup& NetworkStatGroup()
{
    static zadStatGroup group("network", "Network");
    return group;
}

zadStatBitstreamCounter& NetworkSentStat()
{
    static zadStatBitstreamCounter counter("Sent", &NetworkStatGroup());
    return counter;
}

zadStatBitstreamCounter& NetworkReceivedStat()
{
    static zadStatBitstreamCounter counter("Received", &NetworkStatGroup());
    return counter;
}

// Keeps only the IP part of an address, so that limits counted by it cover a host as a whole,
// whichever ports it sends from.
uint32 NetworkIPOf(uint64 address)
{
    return uint32(address & 0xFFFFFFFFu);
}

// The lengths must agree before the bytes are compared, so a longer text that merely begins with
// the expected one does not match.
bool NetworkStringIs(const zadStr& text, const char* expected)
{
    const int32 length = int32(std::strlen(expected));
    return text.Length() == length && std::memcmp(text.c_str(), expected, size_t(length)) == 0;
}

// b must lie between 1 and 63: a shift by 0 on one side would be a shift by 64 on the other, which
// the language leaves undefined.
uint64 NetworkRotl(uint64 x, int32 b)
{
    return (x << b) | (x >> (64 - b));
}

void NetworkSipRound(uint64 v[4])
{
    v[0] += v[1];
    v[1] = NetworkRotl(v[1], 13);
    v[1] ^= v[0];
    v[0] = NetworkRotl(v[0], 32);
    v[2] += v[3];
    v[3] = NetworkRotl(v[3], 16);
    v[3] ^= v[2];
    v[0] += v[3];
    v[3] = NetworkRotl(v[3], 21);
    v[3] ^= v[0];
    v[2] += v[1];
    v[1] = NetworkRotl(v[1], 17);
    v[1] ^= v[2];
    v[2] = NetworkRotl(v[2], 32);
}

// SipHash-2-4 of two 64-bit words under the 128-bit secret: what no sender can compute without
// the secret (the request table's buckets and the challenge bytes).
uint64 NetworkKeyedHash(const uint64 secret[2], uint64 a, uint64 b)
{
    // The initial state of SipHash: its four fixed constants mixed with the two halves of the
    // secret. Changing the secret changes all results, so entries placed by this hash cannot be
    // found again under a new one.
    uint64 v[4] = {secret[0] ^ 0x736f6d6570736575ull, secret[1] ^ 0x646f72616e646f6dull,
                   secret[0] ^ 0x6c7967656e657261ull, secret[1] ^ 0x7465646279746573ull};
    for (const uint64 m : {a, b}) {
        v[3] ^= m;
        NetworkSipRound(v);
        NetworkSipRound(v);
        v[0] ^= m;
    }
    // SipHash ends with a word that holds the message length in its top byte. Here that is 16, for
    // two words of 8 bytes, with no leftover bytes below it.
    const uint64 last = uint64(16) << 56;
    v[3] ^= last;
    NetworkSipRound(v);
    NetworkSipRound(v);
    v[0] ^= last;
    v[2] ^= 0xFF;
    for (int32 i = 0; i < 4; ++i) {
        NetworkSipRound(v);
    }
    return v[0] ^ v[1] ^ v[2] ^ v[3];
}

// Seconds a challenge's coarse time counts in.
constexpr double kNetChallengeEpochSeconds = 4.0;

} // namespace

// ---------------------------------------------------------------------------------------------
// Rings

bool zadNetworkRing::Allocate()
{
    // Calling this again keeps the ring and its contents. ResetNode empties a ring, so a node
    // record that is used again need not allocate anew.
    if (m_pSlots != nullptr) {
        return true;
    }
    // One zeroed block for every slot's bytes, straight from the system (its pages cost nothing
    // until a slot is written, whatever the allocator's thresholds), and one array of slot
    // buffers lent into it.
    m_pBlock = static_cast<uint8*>(zadPlatform::AllocateZeroedPages(kBlockBytes));
    void* slots =
        m_pBlock != nullptr ? ::operator new[](sizeof(zadPacketBuffer) * size_t(kSlots), std::nothrow) : nullptr;
    // Either allocation may have failed. Free copes with having only the block and leaves both
    // pointers null, so a later call can start over.
    if (slots == nullptr) {
        Free();
        return false;
    }
    m_pSlots = static_cast<zadPacketBuffer*>(slots);
    for (int32 i = 0; i < kSlots; ++i) {
        new (&m_pSlots[i]) zadPacketBuffer(0);
        // Slot i owns the bytes from i * kPacketSize up to the next slot. The buffers only borrow
        // this memory, which ties their life to m_pBlock.
        m_pSlots[i].UseBlock(m_pBlock + size_t(i) * size_t(zadPacketBuffer::kPacketSize), zadPacketBuffer::kPacketSize);
    }
    return true;
}

void zadNetworkRing::Free()
{
    if (m_pSlots != nullptr) {
        for (int32 i = 0; i < kSlots; ++i) {
            // The slots were built by placement new in raw storage, so their destructors must be
            // called by hand, and before the block they point into is given back.
            m_pSlots[i].~zadPacketBuffer();
        }
        ::operator delete[](m_pSlots, std::nothrow);
    }
    m_pSlots = nullptr;
    if (m_pBlock != nullptr) {
        zadPlatform::FreeZeroedPages(m_pBlock, kBlockBytes);
    }
    m_pBlock = nullptr;
}

// Empties the slots but keeps the memory. Without an allocated ring it does nothing, which
// ResetNode relies on, since it also runs over nodes that never had rings.
void zadNetworkRing::ClearAll()
{
    if (m_pSlots != nullptr) {
        for (int32 i = 0; i < kSlots; ++i) {
            m_pSlots[i].Clear();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Construction

namespace {
zadGlobalRenderResource<zadGlobalTexture> sDisconnectTexture("gfx/zad/zad_disconnect.png", RTW_CLAMP, RTF_LINEAR);

// Render side: the icon as one untinted quad of its own size in the 1280 x 960 virtual screen.
void NetworkLocal_DrawIcon(zadGlobalTexture* icon)
{
    static const uint8 kWhite[4] = {255, 255, 255, 255};
    zadRenderer* renderer = zadRender::cRenderer;
    if (renderer == nullptr) {
        return;
    }
    if (zadRHI::cShaders != nullptr) {
        zadRHI::cShaders->BindDefaultShader();
    }
    renderer->SetOrtho(0.0f, 0.0f, 1280.0f, 960.0f);
    icon->Bind();
    renderer->AddQuad(zadNetworkLocal::kDisconnectIconX, zadNetworkLocal::kDisconnectIconY, 0.0f, float(icon->m_width),
                      float(icon->m_height), 0.0f, 0.0f, 1.0f, 1.0f, kWhite);
    if (renderer->GetPendingVertexCount() > 0) {
        renderer->DrawTriangles();
    }
}
} // namespace

zadGlobalTexture* Network_GetDisconnectTexture()
{
    return &sDisconnectTexture;
}

// The icon shows only in a running network game, once m_fUnackedTime has reached the delay.
// ServerStep and ClientStep count that time while sent blocks stay unacknowledged, and ReadAck
// sets it back to zero.
void zadNetworkLocal::DrawDisconnectIcon()
{
    if ((m_iState != 4 && m_iState != 5) || m_fUnackedTime < kDisconnectIconDelay) {
        return;
    }
    zadGlobalTexture* icon = &sDisconnectTexture;
    // The closure keeps just a pointer to the texture, which has static storage, so it stays valid
    // however much later the command list runs.
    Render_GetCommandList().Record([icon] { NetworkLocal_DrawIcon(icon); });
}

zadNetworkLocal::zadNetworkLocal()
{
    // The index is assigned here once. ResetNode saves and restores it, so a record can tell its
    // place in the table for the life of this object.
    for (int32 i = 0; i < kNodeCount; ++i) {
        m_aNodes[i].m_iIndex = i;
    }
}

zadNetworkLocal::~zadNetworkLocal()
{
    // Only the socket and rings: a destructor at exit prints nothing and touches no game state.
    CloseTransport();
    CloseBrowser();
    FreeRings();
    m_aBanList.Clear();
}

// An object given in m_services takes the place of the global one, here and in the accessors
// below, so this class must reach its collaborators through them and not through the globals.
zadNetworkUDP* zadNetworkLocal::UDP() const
{
    return m_services.pUDP != nullptr ? m_services.pUDP : zad::cNetworkUDP;
}

zadNetworkUDP* zadNetworkLocal::LobbyTransport() const
{
    return m_services.pLobbyTransport != nullptr ? m_services.pLobbyTransport : zad::cLobbyTransport;
}

bool zadNetworkLocal::OpenLobbyTransport()
{
    m_pTransport = LobbyTransport();
    if (m_pTransport == nullptr) {
        zadPlatform::cApp->Print("No lobby transport\n");
        return false;
    }
    m_pSocket = m_pTransport->OpenSocket(0);
    m_pPacket = m_pTransport->NewPacket();
    m_pSendPacket = m_pTransport->NewPacket();
    // The transport must still be set while CloseTransport hands back what was opened, and is
    // forgotten only afterwards. The caller then finds all handles null and can simply return,
    // still in state 0.
    if (m_pSocket == nullptr || m_pPacket == nullptr) {
        CloseTransport();
        m_pTransport = nullptr;
        return false;
    }
    return true;
}

void zadNetworkLocal::LeaveLobby()
{
    zad::cLobby->leave();
    zad::cLobby->cleanUp();
}

zadGameLocal* zadNetworkLocal::Game() const
{
    return m_services.pGame != nullptr ? m_services.pGame : zadGame::cLocal;
}

zadNetworkMessages* zadNetworkLocal::Messages() const
{
    return m_services.pMessages != nullptr ? m_services.pMessages : zadGame::cNetworkMessages;
}

zadUIMenuManager* zadNetworkLocal::Menus() const
{
    return m_services.pMenus != nullptr ? m_services.pMenus : zadGame::cMenuManager;
}

zadPakFile* zadNetworkLocal::PakFile() const
{
    return m_services.pPakFile != nullptr ? m_services.pPakFile : zad::cPakFile;
}

// GetArchiveKey's result belongs to the caller and is released with ZAD_FREE, so the text is
// copied out first. A null key gives an empty string.
zadStr zadNetworkLocal::PackageHash() const
{
    char* key = const_cast<char*>(PakFile()->GetArchiveKey());
    zadStr text(key != nullptr ? key : "");
    if (key != nullptr) {
        ZAD_FREE(key);
    }
    return text;
}

// Replaces control characters other than the newline with '?', so text from a peer cannot bring
// escape codes into the console or a menu. The length stays the same and bytes from 0x80 up pass
// through; a tab between two letters, for example, becomes a question mark.
zadStr zadNetworkLocal::PeerText(const zadStr& text)
{
    zadStr out(text);
    for (int32 i = 0; i < out.Length(); ++i) {
        const uint8 c = uint8(out.c_str()[i]);
        if ((c < 0x20 && c != '\n') || c == 0x7F) {
            out.Data()[i] = '?';
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Framing and keys

namespace {

// The key's bytes, most significant first, repeated over a 64-bit word as they lie in memory.
uint64 NetworkKeyPattern(uint32 key)
{
    // For the key 0x5A7C3E91 the bytes are 5A 7C 3E 91 5A 7C 3E 91. Fixing their order in memory
    // makes the word loop give the same stream as going byte by byte.
    const uint8 bytes[8] = {uint8(key >> 24), uint8(key >> 16), uint8(key >> 8), uint8(key),
                            uint8(key >> 24), uint8(key >> 16), uint8(key >> 8), uint8(key)};
    uint64 pattern = 0;
    std::memcpy(&pattern, bytes, sizeof(pattern));
    return pattern;
}

// out[i] = in[i] ^ key byte (i & 3) for i from 0 up, a word at a time: out may be in itself or lie
// before it (each word is read before any store reaches it).
void NetworkXorForward(uint8* out, const uint8* in, int32 n, uint32 key)
{
    const uint64 pattern = NetworkKeyPattern(key);
    int32 i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64 word = 0;
        std::memcpy(&word, in + i, sizeof(word));
        word ^= pattern;
        std::memcpy(out + i, &word, sizeof(word));
    }
    // At most seven bytes are left. Since i is a multiple of 8 when the word loop ends, i & 3 goes
    // on with the right key byte, and the shift finds it in the pattern because the lowest byte
    // comes first in memory on a little-endian machine.
    for (; i < n; ++i) {
        out[i] = in[i] ^ uint8(pattern >> (8 * (i & 3)));
    }
}

} // namespace

zadPacketBuffer zadNetworkLocal::Wrap(const zadPacketBuffer& message, uint32 key)
{
    zadPacketBuffer frame(kDatagramSize);
    const int32 n = message.Length();
    // The checksum covers the payload before scrambling. A receiver with another key therefore
    // gets bytes that do not fit it, which is how Unwrap tells whose key a frame was made with.
    frame.WriteUInt32(Checksum_CRC32(message.Data(), n, 0));
    // An empty message, or one that does not fit, leaves a frame of four checksum bytes, and
    // Unwrap refuses those because it wants at least one byte of payload.
    if (n > 0 && frame.CanWrite(n)) {
        NetworkXorForward(frame.Data() + 4, message.Data(), n, key);
        frame.Skip(n);
        // The payload was written straight into the buffer's memory, so the frame's length has to
        // be set explicitly: four checksum bytes plus n.
        frame.SetData(frame.Data(), 4 + n);
    }
    return frame;
}

// Checks and unscrambles a frame in place, leaving the payload at the start of the buffer. False
// means the frame is malformed or was made with another key, and callers use that to try a second
// key on the same datagram.
bool zadNetworkLocal::Unwrap(zadPacketBuffer& buffer, uint32 key)
{
    const int32 n = buffer.Length() - 4;
    if (buffer.Data() == nullptr || n < 1 || n > kPacketSize) {
        return false;
    }
    // The payload is unscrambled in place, four bytes down over the checksum; a frame that does
    // not check is put back as it came.
    uint8* data = buffer.Data();
    uint8 header[4];
    std::memcpy(header, data, sizeof(header));
    const uint32 crc =
        (uint32(header[0]) << 24) | (uint32(header[1]) << 16) | (uint32(header[2]) << 8) | uint32(header[3]);
    // The output lies four bytes before the input. The store for word i covers input bytes i - 4
    // to i + 3, all of which have been read by then, so no input is lost.
    NetworkXorForward(data, data + 4, n, key);
    if (Checksum_CRC32(data, n, 0) != crc) {
        // Undoes the scrambling from the last byte down, because now the target lies four bytes
        // above the source. With n = 8, data[11] is rebuilt from data[7] first; going upward would
        // overwrite data[4] before it had been read.
        const uint64 pattern = NetworkKeyPattern(key);
        for (int32 i = n - 1; i >= 0; --i) {
            data[4 + i] = data[i] ^ uint8(pattern >> (8 * (i & 3)));
        }
        std::memcpy(data, header, sizeof(header));
        return false;
    }
    // A receive buffer has the size of a datagram, but payload handlers and the send functions
    // work with kPacketSize. Only a successful call changes the size, so the buffer must be
    // enlarged again before it takes the next frame.
    if (buffer.BufferSize() != kPacketSize) {
        buffer.Resize(kPacketSize);
    }
    return buffer.SetData(buffer.Data(), n);
}

// Returns a key that is never 0, the default key or the one issued just before. The server depends
// on this to tell a request framed with the default key from traffic of an existing connection.
uint32 zadNetworkLocal::NewConnectionKey()
{
    uint32 key = 0;
    for (int32 attempt = 0; attempt < 64; ++attempt) {
        if (getrandom(&key, sizeof(key), 0) != ssize_t(sizeof(key))) {
            // No system randomness: step on from the last key.
            key = m_dwLastIssuedKey * 1664525u + 1013904223u;
        }
        if (key != 0 && key != kNetworkDefaultKey && key != m_dwLastIssuedKey) {
            break;
        }
    }
    // All 64 attempts may have met an excluded value, and the fallback computes the same one each
    // time. Three values at most are excluded, so a few steps of 1 get past them.
    while (key == 0 || key == kNetworkDefaultKey || key == m_dwLastIssuedKey) {
        key += 1;
    }
    m_dwLastIssuedKey = key;
    return key;
}

// ---------------------------------------------------------------------------------------------
// Sending

int32 zadNetworkLocal::SendFrame(const zadPacketBuffer& frame, uint64 address)
{
    // The reply goes out in m_pSendPacket, not in m_pPacket, which still holds the datagram being
    // handled and its sender. Without an open transport nothing is sent and the result is -1.
    if (m_pSocket == nullptr || m_pSendPacket == nullptr || m_pSendPacket->GetData() == nullptr) {
        return -1;
    }
    std::memcpy(m_pSendPacket->GetData(), frame.Data(), size_t(frame.Length()));
    m_pSendPacket->SetLength(frame.Length());
    m_pSendPacket->SetAddress(address);
    const int32 sent = m_pSocket->SendPacket(m_pSendPacket, -1);
    if (sent > 0) {
        m_qwBytesSent += uint64(sent);
    }
    return sent;
}

// For peers that have no node record. The message goes out uncompressed, because CheckForMessages
// skips a compressed payload when the sender is not a node.
void zadNetworkLocal::SendPacketToAddress(const zadPacketBuffer& message, uint64 address, uint32 key)
{
    ZAD_ASSERT(!message.Error());
    ZAD_ASSERT(message.BufferSize() <= kPacketSize);
    if (m_pPacket == nullptr) {
        zadPlatform::cApp->Print("zadNetwork::SendPacketToAddress: Can't send if pack data is NULL\n");
        return;
    }
    SendFrame(Wrap(message, key), address);
}

void zadNetworkLocal::SendConnectionlessPacket(const zadPacketBuffer& message)
{
    ZAD_ASSERT(!message.Error());
    ZAD_ASSERT(message.BufferSize() <= kPacketSize);
    // The server being connected to (the transport packet's address is the last sender's).
    SendFrame(Wrap(message, kNetworkDefaultKey), m_qwServerAddress);
}

void zadNetworkLocal::SendRawPacketToAddress(const zadPacketBuffer& message, uint64 address)
{
    ZAD_ASSERT(!message.Error());
    ZAD_ASSERT(message.BufferSize() <= kPacketSize);
    if (m_pPacket == nullptr || m_pSocket == nullptr) {
        zadPlatform::cApp->Print("zadNetwork::SendRawPacketToAddress: Can't send if pack data is NULL\n");
        return;
    }
    // Sent as it is, without checksum or key, and not added to the sent bytes of the statistics.
    m_pSocket->SendRawPacket(message.Data(), message.Length(), address);
}

void zadNetworkLocal::SendPacketToNode(int32 node, const zadPacketBuffer& message)
{
    ZAD_ASSERT(!message.Error());
    ZAD_ASSERT(message.BufferSize() <= kPacketSize);
    if (m_pPacket == nullptr || node < 0 || node >= kNodeCount) {
        return;
    }
    zadNetworkNode& record = m_aNodes[node];
    if (record.m_iState == zadNetworkNode::kFree || record.m_iState == zadNetworkNode::kLocal) {
        return;
    }
    // The message may be m_datagram itself, as CycleAndSend passes it. After this call m_datagram
    // holds the compressed form, so a caller that goes on using it must clear and refill it.
    m_datagram = message;
    m_datagram.Compress();
    const zadPacketBuffer frame = Wrap(m_datagram, record.m_dwKey);
    if (m_iState == 4 && !record.m_bVerified) {
        // Nothing valid under its key has come from this address yet: it may not be the sender
        // of the request, so it gets no more than a few times what it sent.
        if (record.m_qwBytesOut + uint64(frame.Length()) > record.m_qwBytesIn * kUnverifiedSendFactor) {
            return;
        }
        record.m_qwBytesOut += uint64(frame.Length());
    }
    SendFrame(frame, record.m_qwAddress);
}

void zadNetworkLocal::SendUnreliableToAll(const zadPacketBuffer& message)
{
    ZAD_ASSERT(!message.Error());
    ZAD_ASSERT(message.BufferSize() <= kPacketSize);
    if (m_pPacket == nullptr) {
        return;
    }
    // Compressed once for all nodes, then framed for each one apart, because every connection has
    // its own key.
    m_datagram = message;
    m_datagram.Compress();
    for (int32 i = 0; i < kNodeCount; ++i) {
        zadNetworkNode& record = m_aNodes[i];
        if (record.m_iState != zadNetworkNode::kConnected || (m_iState == 4 && !record.m_bVerified)) {
            continue;
        }
        SendFrame(Wrap(m_datagram, record.m_dwKey), record.m_qwAddress);
    }
}

// ---------------------------------------------------------------------------------------------
// Session

void zadNetworkLocal::ResetNode(zadNetworkNode& node)
{
    const int32 index = node.m_iIndex;
    node.m_iState = zadNetworkNode::kFree;
    node.m_qwAddress = 0;
    node.m_iReceivedThrough = 0;
    node.m_iExecutedThrough = 0;
    node.m_incoming.ClearAll();
    node.m_outgoing.ClearAll();
    node.m_iAcked = 0;
    // Block numbers start at 1 on both ends, and 0 in the received and acknowledged counters means
    // nothing yet. The handshake does not exchange a start number, so both peers must begin from
    // these same values.
    node.m_iCurrent = 1;
    node.m_iNextToSend = 1;
    node.m_fTimeout = 0.0f;
    node.m_resendTimer = 0.0;
    node.m_ping = 0;
    node.m_bFirstPingSample = true;
    node.m_pingTimer = 0.0;
    node.m_pingSequence = 0;
    node.m_sampleIndex = 0;
    for (double& sample : node.m_samples) {
        sample = 0.0;
    }
    node.m_bPingAnswered = false;
    node.m_bAckPending = false;
    node.m_iIndex = index;
    node.m_dwKey = kNetworkDefaultKey;
    node.m_aPlayers.Clear();
    node.m_aOffered.Clear();
    node.m_bVerified = false;
    node.m_acceptedAt = 0.0;
    node.m_qwBytesIn = 0;
    node.m_qwBytesOut = 0;
    // A negative time means no warning was given yet, so the first bad acknowledgment of a
    // connection is reported at once.
    node.m_lastBadAckWarning = -1.0;
}

// A node gets both rings or neither: when the second allocation fails the first is released as
// well.
bool zadNetworkLocal::PrepareRings(zadNetworkNode& node)
{
    if (node.m_incoming.Allocate() && node.m_outgoing.Allocate()) {
        return true;
    }
    node.m_incoming.Free();
    node.m_outgoing.Free();
    return false;
}

void zadNetworkLocal::FreeRings()
{
    for (zadNetworkNode& node : m_aNodes) {
        node.m_incoming.Free();
        node.m_outgoing.Free();
    }
}

void zadNetworkLocal::ResetNodes()
{
    m_iOwnNodeIndex = 0;
    m_iServerNodeIndex = 0;
    // The state falls back to 0 here, so a caller that starts a game or a connection must set its
    // own state after this call.
    m_iState = 0;
    m_fUnackedTime = 0.0f;
    m_bJoinPending = false;
    m_fServerQuiet = 0.0f;
    for (zadNetworkNode& node : m_aNodes) {
        ResetNode(node);
    }
    // Cvars that a network game locks return to their defaults, as if the server set them.
    for (zadCvar* cvar = Cvar_GetList()->head; cvar != nullptr; cvar = cvar->next) {
        if ((cvar->flags & CVF_NETLOCKED) != 0 && (cvar->flags & CVF_VIRTUAL) == 0 && cvar->defaultValue != nullptr) {
            cvar->Set(cvar->defaultValue, false, true);
        }
    }
}

// Leaves m_pTransport set, because the caller clears it or reports with it. The handles become
// null, after which the send functions do nothing and a second call finds no packet or socket to
// give back.
void zadNetworkLocal::CloseTransport()
{
    if (m_pTransport != nullptr) {
        m_pTransport->CloseConnection(m_pPacket, m_pSocket);
        if (m_pSendPacket != nullptr) {
            m_pTransport->FreePacket(m_pSendPacket);
        }
    }
    m_pPacket = nullptr;
    m_pSocket = nullptr;
    m_pSendPacket = nullptr;
}

uint16 zadNetworkLocal::GetSocketPort() const
{
    return m_pSocket != nullptr ? m_pSocket->GetLocalPort() : 0;
}

// Returns 0 on every path, so whether hosting began has to be read from the state, which is 4 on
// success.
int32 zadNetworkLocal::StartServer(int32 transport)
{
    // Tested before Shutdown, so a missing lobby transport does not end the game that is running
    // now.
    if (transport != 0 && LobbyTransport() == nullptr) {
        zadPlatform::cApp->Print("No lobby transport\n");
        return 0;
    }
    Shutdown(true);
    ResetNodes();
    m_pTransport = transport != 0 ? LobbyTransport() : UDP();
    int32 port = kNetworkDefaultPort;
    int32 failures = 0;
    // Tries 5029, 5030 and so on up to 5128, one hundred ports in all. The one that opened is kept
    // in m_port, which the heartbeat tells the master server.
    while ((m_pSocket = m_pTransport->OpenSocket(port)) == nullptr) {
        ++port;
        if (++failures >= 100) {
            zadPlatform::cApp->Warning("Failed to allocate a port for the server (%d - %d)\n", kNetworkDefaultPort,
                                       port);
            m_pTransport = nullptr;
            return 0;
        }
    }
    m_port = uint16(port);
    for (int32 i = 0; i < kRecentAddresses; ++i) {
        m_recentChallenges[i] = AddressTime();
    }
    m_pPacket = m_pTransport->NewPacket();
    m_pSendPacket = m_pTransport->NewPacket();
    // A fresh secret for each server: the challenges of one cannot be worked out from another's.
    if (getrandom(m_qwSecret, sizeof(m_qwSecret), 0) != ssize_t(sizeof(m_qwSecret))) {
        m_qwSecret[0] = (uint64(NewConnectionKey()) << 32) | NewConnectionKey();
        m_qwSecret[1] = (uint64(NewConnectionKey()) << 32) | NewConnectionKey();
    }
    m_aRequests.Clear();
    m_nLiveRequests = 0;
    // The table gets its full size at once and does not grow while hosting, so pointers and
    // indexes to entries stay valid. RequestOf also takes the full length as the sign that a
    // server is running.
    zadNetworkRequest* requests = m_aRequests.PushSlots(uint32(kRequestBuckets * kRequestWays));
    for (int32 i = 0; i < kRequestBuckets * kRequestWays; ++i) {
        requests[i] = zadNetworkRequest();
    }
    m_aShares.Clear();
    m_aShareChains.Clear();
    m_aShares.PushSlots(uint32(kRequestBuckets * kRequestWays));
    m_aShareChains.PushSlots(uint32(kShareChains));
    // Needs both arrays at their full length, since it threads the list of free shares through one
    // and marks all chains of the other as empty.
    ClearShares();
    for (int32& offers : m_nNodeOffers) {
        offers = 0;
    }
    for (int32& offers : m_nIdOffers) {
        offers = 0;
    }
    m_requestCounts = RequestCounts();
    m_requestSummaryAt = m_clock + kRequestSummaryInterval;
    zadPlatform::cApp->Print("Server spawned on port %d\n", port);
    m_iState = 4;
    m_iOwnNodeIndex = 0;
    // Node 0 is the host itself. Being local, it has no connection: SendPacketToNode ignores it,
    // and clients are given indexes from 1 up.
    m_aNodes[0].m_iState = zadNetworkNode::kLocal;
    m_fPingTimer = 0.0f;
    if (transport != 0) {
        // A game hosted through a lobby is not announced to the master server; with the flag off,
        // SendMasterServerHeartbeat returns at once.
        m_bHeartbeatsEnabled = false;
        zad::cLobby->CreateNew(0);
        return 0;
    }
    m_bHeartbeatsEnabled = true;
    SendMasterServerHeartbeat(true);
    return 0;
}

void zadNetworkLocal::JoinLobby(uint64 lobbyId)
{
    Shutdown(false);
    ResetNodes();
    if (!OpenLobbyTransport()) {
        return;
    }
    // Until the lobby has been entered this holds the lobby id, not an address. SendConnectStep
    // passes it to JoinNew and later replaces it with the lobby owner.
    m_qwServerAddress = lobbyId;
    m_pPacket->SetAddress(lobbyId);
    m_iState = 3;
    // The key stays the same for the whole attempt. A server recognises a repeated request by it
    // and answers again, where a new key would count as a new attempt.
    m_dwConnectionKey = NewConnectionKey();
    m_fConnectTimer = 0.0f;
    m_iConnectSendCounter = 0;
}

// Does not call Shutdown first, because that leaves the lobby whose owner is about to be asked
// for.
bool zadNetworkLocal::JoinCurrentLobby()
{
    ResetNodes();
    if (!OpenLobbyTransport()) {
        return false;
    }
    m_qwServerAddress = zad::cLobby->getOwner();
    m_pPacket->SetAddress(m_qwServerAddress);
    m_iState = zad::cLobby->GetState() == zadSocialLobby::STATE_INLOBBY ? 2 : 3;
    m_dwConnectionKey = NewConnectionKey();
    m_fConnectTimer = 0.0f;
    m_iConnectSendCounter = 0;
    return true;
}

void zadNetworkLocal::SetLobbyMap(const char* value)
{
    if (m_iState == 4 && zad::cLobby->GetState() == zadSocialLobby::STATE_INLOBBY) {
        zad::cLobby->setGameStatus("zMap", value);
    }
}

void zadNetworkLocal::SetLobbyDataInt(const char* key, int32 value)
{
    if (m_iState == 4 && zad::cLobby->GetState() == zadSocialLobby::STATE_INLOBBY) {
        zad::cLobby->setGameStatusInt(key, value);
    }
}

// Only looks: neither the command line option nor the waiting join is used up, which is left to
// ProcessConnectRequests.
bool zadNetworkLocal::HasConnectRequest()
{
    zad::cLobbyJoinListener->SetEnabled(true);
    return zadPlatform::cApp->CheckParam("-connect") != 0 || zad::cLobbyJoinListener->IsPending();
}

bool zadNetworkLocal::JoinByAddress(const char* host, uint16 port)
{
    Shutdown(false);
    ResetNodes();
    m_pTransport = UDP();
    uint64 address = 0;
    const bool resolved = m_pTransport->ResolveAddress(address, host, port);
    if (!resolved) {
        const char* why = m_pTransport->LastFailure();
        zadPlatform::cApp->Print("Failed to connect: cannot resolve \"%s\"%s%s\n", host != nullptr ? host : "",
                                 why[0] != '\0' ? ": " : "", why);
        m_pTransport = nullptr;
        return false;
    }
    m_pSocket = m_pTransport->OpenSocket(0);
    if (m_pSocket == nullptr) {
        const char* why = m_pTransport->LastFailure();
        zadPlatform::cApp->Print("Failed to connect: cannot open a UDP socket%s%s\n", why[0] != '\0' ? ": " : "", why);
        m_pTransport = nullptr;
        return false;
    }
    m_pPacket = m_pTransport->NewPacket();
    m_pSendPacket = m_pTransport->NewPacket();
    m_qwServerAddress = address;
    // A missing packet does not fail the call. The next CheckForMessages finds it null and shuts
    // the attempt down.
    if (m_pPacket != nullptr) {
        m_pPacket->SetAddress(address);
    }
    m_iState = 2;
    m_dwConnectionKey = NewConnectionKey();
    m_fConnectTimer = 0.0f;
    m_iConnectSendCounter = 0;
    return true;
}

// Ends whatever is in progress and leaves the object in state 0 with its rings freed. Code that
// calls anything which may end up here must check m_iState before it touches a node, a ring slot
// or the transport again.
void zadNetworkLocal::Shutdown(bool quiet)
{
    // Even without a network game there may be a lobby to leave.
    if (m_iState == 0) {
        LeaveLobby();
        return;
    }
    // While connecting there is no node to say goodbye to. The title screen and local players are
    // also left alone here, even when quiet is false.
    if (m_iState == 2 || m_iState == 3) {
        CloseTransport();
        m_pTransport = nullptr;
        m_dwConnectionKey = NewConnectionKey();
        LeaveLobby();
        m_iState = 0;
        FreeRings();
        return;
    }
    m_datagram.Clear();
    m_datagram.WriteByte(kNetRejectOrLeave);
    // SendPacketToNode compresses its message inside m_datagram. The copy keeps the leave
    // unchanged, so each of the repeated passes sends the same payload.
    const zadPacketBuffer leave = m_datagram;
    for (int32 pass = 0; pass < kNetLeaveRepeats; ++pass) {
        if (m_iState == 5) {
            SendPacketToNode(m_iServerNodeIndex, leave);
        } else if (m_iState == 4) {
            for (int32 i = 0; i < kNodeCount; ++i) {
                if (m_aNodes[i].m_iState == zadNetworkNode::kConnected) {
                    SendPacketToNode(i, leave);
                }
            }
        }
    }
    // The leaves must be out by now: closing drops the socket, and ResetNodes further down wipes
    // the addresses and keys they needed.
    CloseTransport();
    m_pTransport = nullptr;
    m_bHeartbeatsEnabled = false;
    m_aRequests.Clear();
    m_nLiveRequests = 0;
    m_aShares.Clear();
    m_aShareChains.Clear();
    m_iFreeShare = -1;
    for (int32& offers : m_nNodeOffers) {
        offers = 0;
    }
    for (int32& offers : m_nIdOffers) {
        offers = 0;
    }
    ResetNodes();
    LeaveLobby();
    FreeRings();
    for (uint16& ping : m_aPlayerPing) {
        ping = 0;
    }
    if (!quiet) {
        zadPlatform::cApp->Print("zadNetwork::Shutdown(): Network shutdown\n");
        zadGameLocal* game = Game();
        // Asks for game state 1 only when the game is not there and not already on its way, so a
        // second shutdown does not start the change again.
        if (game->GameState() != 1 && game->m_pendingGameState != 1) {
            game->m_pendingGameState = 1;
        }
        game->SetupLocalPlayers();
    }
}

bool zadNetworkLocal::ProcessConnectRequests()
{
    if (m_bConnectRequestsChecked) {
        return ProcessLobbyJoinRequest();
    }
    // Set before the arguments are looked at, so a malformed one prints its usage once and is not
    // tried again. Later calls look only at the join listener.
    m_bConnectRequestsChecked = true;
    zadPlatformApp* app = zadPlatform::cApp;
    // Gives null when the option was the last word of the command line, so the checks below can
    // print the usage instead of reading past the arguments.
    const auto argument = [app](int32 index) -> const char* {
        return index > 0 && index < app->m_argc && app->m_argv != nullptr ? app->m_argv[index] : nullptr;
    };
    const int32 lobby = app->CheckParam("+connect_lobby");
    if (lobby != 0) {
        const char* text = argument(lobby + 1);
        char* end = nullptr;
        // strtoull reports overflow only through errno, which it does not clear itself. It also
        // accepts a leading minus and wraps the value, hence the test of the first character;
        // "12x" fails because parsing stops at the x.
        errno = 0;
        const unsigned long long id = text != nullptr ? std::strtoull(text, &end, 10) : 0;
        if (text == nullptr || end == text || *end != '\0' || errno == ERANGE || id == 0 || text[0] == '-') {
            app->Print("+connect_lobby <lobby id>\n");
            return false;
        }
        app->Print("Fast tracking to lobby %llu\n", id);
        JoinLobby(uint64(id));
        // JoinLobby returns nothing; state 3 shows that the lobby transport opened and the attempt
        // is under way.
        return m_iState == 3;
    }
    const int32 connect = app->CheckParam("-connect");
    if (connect == 0) {
        return ProcessLobbyJoinRequest();
    }
    const char* target = argument(connect + 1);
    if (target == nullptr || target[0] == '\0') {
        app->Print("-connect <hostname/IP>[:port]\n");
        return false;
    }
    zadStr host(target);
    int32 port = kNetworkDefaultPort;
    const int32 colon = host.IndexOf(':');
    if (colon >= 0) {
        char* end = nullptr;
        const long parsed = std::strtol(host.c_str() + colon + 1, &end, 10);
        // The whole rest after the colon must be a number from 1 to 65535, so "host:", "host:0",
        // "host:80x" and "host:70000" all print the usage.
        if (end == host.c_str() + colon + 1 || *end != '\0' || parsed <= 0 || parsed > 65535) {
            app->Print("-connect <hostname/IP>[:port]\n");
            return false;
        }
        port = int32(parsed);
        // Cut only after the port was read, since the port is parsed from this same text.
        host.Truncate(uint(colon));
    }
    return JoinByAddress(host.c_str(), uint16(port));
}

bool zadNetworkLocal::ProcessLobbyJoinRequest()
{
    zadSocialLobbyJoinListener* join = zad::cLobbyJoinListener;
    if (!join->IsPending()) {
        return false;
    }
    const uint64 lobbyId = join->GetLobbyID();
    zadPlatform::cApp->Print("Got join request for lobby %llu\n", (unsigned long long)lobbyId);
    zadStr message;
    if (zad::cSocialSignIn->CheckMultiplayerPermissions(message, true)) {
        // When the game cannot be prepared now the request stays pending, and the next call tries
        // it again. Every path after this one resets the listener.
        if (!Game()->PrepareForNetGame(true)) {
            return false;
        }
        JoinLobby(lobbyId);
        join->Reset();
        return m_iState == 3;
    }
    if (!message.IsEmpty()) {
        Menus()->CloseAll();
        Menus()->OpenNotify("Unable to join lobby", message.c_str(), 0, nullptr);
    }
    join->Reset();
    return false;
}

// Holds one notice at a time, a later one replacing it. It opens at once when no change of game
// state is pending, so callers run Shutdown first: that is what sets the pending state the notice
// must wait for.
void zadNetworkLocal::NotifyOnceSettled(const char* title, const char* text)
{
    m_sNoticeTitle = title;
    m_sNoticeText = text;
    m_bNoticePending = true;
    OpenSettledNotice();
}

void zadNetworkLocal::OpenSettledNotice()
{
    // Leaving a level closes every menu: the notice waits for the screen the game changes to.
    if (!m_bNoticePending || Game()->m_pendingGameState != 0) {
        return;
    }
    m_bNoticePending = false;
    Menus()->OpenNotify(m_sNoticeTitle.c_str(), m_sNoticeText.c_str(), 0, nullptr);
}

void zadNetworkLocal::Update()
{
    // The clock counts steps of kStep, one per Update, not real time. It is above zero before the
    // first datagram is read, which matters because a request entry counts as taken when its
    // m_time is above zero.
    m_clock += double(kStep);
    OpenSettledNotice();
    // Runs ahead of the state test, so the server list can be queried while no network game is on.
    UpdateMasterServerQuery();
    if (m_iState < 2) {
        return;
    }
    CheckForMessages();
    // The state is read again here because the datagrams just handled may have changed it. A
    // client accepted in this very call already takes its ClientStep.
    switch (m_iState) {
    case 2:
    case 3:
        SendConnectStep();
        break;
    case 4:
        RequestStep();
        RequestSummaryStep();
        ServerPingStep();
        ServerStep();
        break;
    case 5:
        ClientStep();
        break;
    default:
        break;
    }
}

// Sends the blocks first and the acknowledgments after them, for each connected node. Dropped
// connections are noticed on the way, which is why the state is tested over and over.
void zadNetworkLocal::Flush()
{
    if (m_iState == 5) {
        zadNetworkNode& server = m_aNodes[m_iServerNodeIndex];
        server.m_resendTimer += double(kStep);
        CycleAndSend(m_iServerNodeIndex);
        // CycleAndSend may drop the server, and that shuts the game down, so the node is used
        // again only while the state is still 5.
        if (m_iState == 5) {
            SendAck(m_iServerNodeIndex);
        }
    } else if (m_iState == 4) {
        for (int32 i = 0; i < kNodeCount && m_iState == 4; ++i) {
            if (m_aNodes[i].m_iState != zadNetworkNode::kConnected) {
                continue;
            }
            m_aNodes[i].m_resendTimer += double(kStep);
            CycleAndSend(i);
            if (m_aNodes[i].m_iState == zadNetworkNode::kConnected) {
                SendAck(i);
            }
        }
    }
    StatisticsStep();
}

void zadNetworkLocal::StatisticsStep()
{
    m_fStatsTimer += kStep;
    // The byte counters are published and emptied once a second of steps has added up, so the
    // numbers shown are bytes per second.
    if (m_fStatsTimer >= 1.0f) {
        m_dwPublishedSent = uint32(m_qwBytesSent);
        m_dwPublishedReceived = uint32(m_qwBytesReceived);
        NetworkSentStat().Set(int32(m_dwPublishedSent));
        NetworkReceivedStat().Set(int32(m_dwPublishedReceived));
        m_qwBytesSent = 0;
        m_qwBytesReceived = 0;
        m_fStatsTimer = 0.0f;
    }
}

// ---------------------------------------------------------------------------------------------
// Receive pipeline

void zadNetworkLocal::CheckForMessages()
{
    if (m_pSocket == nullptr || m_pPacket == nullptr) {
        zadPlatform::cApp->Print("zadNetwork::CheckForMessages: Network state was dirty\n");
        Shutdown(false);
        if (m_pSocket == nullptr || m_pPacket == nullptr) {
            return;
        }
    }
    // Reading stops after this many datagrams, so heavy traffic cannot hold up the frame without
    // end; the rest wait in the socket for the next call.
    for (int32 count = 0; count < kMaxDatagramsPerFrame; ++count) {
        const int32 received = m_pSocket->ReceivePacket(m_pPacket);
        if (received <= 0) {
            break;
        }
        m_qwBytesReceived += uint64(received);
        // The shortest valid frame is four checksum bytes and one byte of payload, hence 5.
        if (received > kDatagramSize || received < 5) {
            continue;
        }
        // A successful Unwrap of the datagram before has shrunk the buffer to kPacketSize, so it
        // gets its full size back before the next frame is copied in.
        m_receive.Resize(kDatagramSize);
        m_receive.SetData(m_pPacket->GetData(), received);
        const uint64 sender = m_pPacket->GetAddress();
        int32 node = FindNodeByAddress(sender);
        if (m_iState == 4) {
            if (node >= 0) {
                if (!Unwrap(m_receive, m_aNodes[node].m_dwKey)) {
                    // A client whose accept was lost repeats its request under the default key.
                    m_receive.Resize(kDatagramSize);
                    m_receive.SetData(m_pPacket->GetData(), received);
                    if (Unwrap(m_receive, kNetworkDefaultKey) && m_receive.Length() >= 1 &&
                        m_receive.Data()[0] == kNetConnect && m_aNodes[node].m_iState == zadNetworkNode::kConnected) {
                        // The repeated request adds to what the address has sent. Without this an
                        // unverified node could run out of allowance and the accept would be
                        // withheld.
                        m_aNodes[node].m_qwBytesIn += uint64(received);
                        SendAccept(node);
                    }
                    continue;
                }
            } else if (!Unwrap(m_receive, kNetworkDefaultKey)) {
                // An accepted request answers its challenge under its own key.
                zadNetworkRequest* request = RequestOf(sender);
                m_receive.Resize(kDatagramSize);
                m_receive.SetData(m_pPacket->GetData(), received);
                if (request != nullptr && Unwrap(m_receive, request->m_dwKey)) {
                    m_receive.Seek(0);
                    ReadRequestEcho(*request, m_receive, received);
                }
                continue;
            }
        } else if (m_iState == 2 || m_iState == 5) {
            // Only the server speaks to a client.
            if (sender != m_qwServerAddress || !Unwrap(m_receive, m_dwConnectionKey)) {
                continue;
            }
        } else {
            continue;
        }
        if (m_receive.Data()[0] == kNetCompressed) {
            // Before a client is accepted none of its node records carries the server's address,
            // and on a server a stranger has none either, so compressed payloads are skipped in
            // both cases.
            if (node < 0) {
                continue;
            }
            m_receive.ReadByte();
            if (!m_receive.Decompress()) {
                zadPlatform::cApp->Print("zadNetwork::CheckForMessages: Packet decompression failure\n");
                continue;
            }
        }
        // Puts the reader back on the type byte, which after decompression is the real one. The
        // length is tested again because decompressing may have left nothing.
        m_receive.Seek(0);
        if (m_receive.Length() < 1) {
            continue;
        }
        // Uses the state of this moment: after an accept moved the client from 2 to 5, the next
        // datagram of the same loop goes to ClientDispatch.
        switch (m_iState) {
        case 2:
            HandleConnectReply(m_receive);
            break;
        case 4:
            ServerDispatch(m_receive, node, sender, received);
            break;
        case 5:
            ClientDispatch(m_receive);
            break;
        default:
            break;
        }
        // A handler may have shut the network down, and then there is no socket left to read from.
        if (m_pSocket == nullptr || m_pPacket == nullptr) {
            break;
        }
    }
}

// Compares the whole address, so two clients on one host that send from different ports are
// separate nodes.
int32 zadNetworkLocal::FindNodeByAddress(uint64 address) const
{
    for (int32 i = 0; i < kNodeCount; ++i) {
        if (m_aNodes[i].m_iState != zadNetworkNode::kFree && m_aNodes[i].m_qwAddress == address) {
            return i;
        }
    }
    return -1;
}

void zadNetworkLocal::ServerDispatch(zadPacketBuffer& payload, int32 node, uint64 sender, int32 datagramBytes)
{
    const uint8 type = payload.ReadByte();
    if (node < 0) {
        HandleConnectionless(payload, type, sender, datagramBytes);
        return;
    }
    zadNetworkNode& record = m_aNodes[node];
    if (record.m_iState != zadNetworkNode::kConnected) {
        return;
    }
    if (!record.m_bVerified) {
        // Until its players have joined the node may ask again, leave or echo pings; anything
        // else waits (the client resends its blocks).
        if (type == kNetConnect) {
            SendAccept(node);
        } else if (type == kNetRejectOrLeave) {
            RemoveNode(node, "Left the game", false);
        } else if (type == kNetPing) {
            // An echo adds to what the node has sent, which in turn allows the server to send it
            // more until it is verified.
            record.m_qwBytesIn += uint64(datagramBytes);
            ReadEcho(node, payload);
        }
        return;
    }
    switch (type) {
    case kNetConnect:
        SendAccept(node);
        break;
    case kNetRejectOrLeave:
        // The client left: nothing to tell it.
        RemoveNode(node, "Left the game", false);
        break;
    case kNetPing:
        ReadEcho(node, payload);
        break;
    case kNetCommandData:
        ReadCommandData(node, payload);
        break;
    case kNetPlayerUpdates:
        // Anyone can send these from the node's address: they do not keep the node.
        Messages()->ReadPlayerUpdates(node, payload);
        break;
    case kNetAck:
        ReadAck(node, payload);
        break;
    default:
        break;
    }
}

void zadNetworkLocal::ClientDispatch(zadPacketBuffer& payload)
{
    const uint8 type = payload.ReadByte();
    const int32 node = m_iServerNodeIndex;
    // Any datagram that passed the framing counts as hearing the server. While the join is
    // pending, ClientStep repeats the request only after a second without one.
    m_fServerQuiet = 0.0f;
    switch (type) {
    case kNetConnect:
        // While the join is pending an accept may carry a different offer, so it is read.
        // Afterwards the server's commands rest on the old ids and a late accept is ignored.
        if (m_bJoinPending) {
            ReadWaitingAccept(payload);
            break;
        }
        zadPlatform::cApp->Print("Discarded extra connect\n");
        break;
    case kNetRejectOrLeave:
        // A leave with a reason: the server dropped this client.
        if (payload.Remaining() > 0) {
            const zadStr reason = PeerText(payload.ReadString());
            if (!payload.Error() && !reason.IsEmpty()) {
                DropNode(node, reason.c_str());
                break;
            }
        }
        zadPlatform::cApp->Print("Server shutdown\n");
        Shutdown(false);
        break;
    case kNetPing:
        ReadPing(payload);
        break;
    case kNetCommandData:
        ReadCommandData(node, payload);
        // The server's commands: the client's players are in its game.
        m_bJoinPending = false;
        break;
    case kNetPlayerUpdates:
        Messages()->ReadPlayerUpdates(node, payload);
        if (!payload.Error() && m_iState == 5) {
            m_aNodes[node].m_fTimeout = 0.0f;
        }
        break;
    case kNetAck:
        ReadAck(node, payload);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Connection handshake

void zadNetworkLocal::BuildConnectRequest(zadPacketBuffer& out)
{
    // HandleConnectionless reads these fields in the same order, so a change here needs the same
    // change there. The key comes first because the server frames its answers with it.
    out.Clear();
    out.WriteByte(kNetConnect);
    out.WriteUInt32(m_dwConnectionKey);
    out.WriteString(PackageHash());
    out.WriteString(zadStr(kNetEngineName));
    out.WriteString(zadStr(kNetBuildName));
    out.WriteByte(kNetEngineVersion[0]);
    out.WriteByte(kNetEngineVersion[1]);
    out.WriteString(zadStr(kNetGameName));
    out.WriteByte(kNetGameVersion[0]);
    out.WriteByte(kNetGameVersion[1]);
    out.WriteByte(kNetGameVersion[2]);
    int32 localPlayers = 0;
    for (int32 i = 0; i < kMaxLocalPlayers; ++i) {
        if (Game()->IsLocalPlayerActive(i)) {
            ++localPlayers;
        }
    }
    out.WriteByte(uint8(localPlayers));
}

// Shutdown from a connecting state asks for no change of the game state, so the notice can open
// right away and need not wait as in NotifyOnceSettled.
void zadNetworkLocal::ConnectFailed(const char* text)
{
    Menus()->CloseAll();
    Menus()->OpenNotify("Failed to connect", text, 0, nullptr);
    Shutdown(false);
}

void zadNetworkLocal::SendConnectStep()
{
    m_fConnectTimer += kStep;
    if (m_fConnectTimer >= kNetConnectLimit) {
        zadPlatform::cApp->Print("Failed to connect (Timeout at 20 seconds)\n");
        ConnectFailed(m_iState == 3 ? "Could not find lobby" : "No response from server");
        return;
    }
    if (m_iState == 3) {
        const int32 lobbyState = zad::cLobby->GetState();
        if (lobbyState == zadSocialLobby::STATE_UNINITED) {
            zad::cLobby->JoinNew(m_qwServerAddress);
        } else if (lobbyState == zadSocialLobby::STATE_INLOBBY) {
            // In the lobby the server is its owner. From here on m_qwServerAddress is a real
            // address, and the time limit starts afresh for the request itself.
            m_qwServerAddress = zad::cLobby->getOwner();
            if (m_pPacket != nullptr) {
                m_pPacket->SetAddress(m_qwServerAddress);
            }
            m_iState = 2;
            m_fConnectTimer = 0.0f;
        } else if (zad::cLobby->HasFailed()) {
            zadPlatform::cApp->Print("Failed to connect\n");
            Menus()->CloseAll();
            Menus()->OpenNotify("Failed to connect", "", 0, nullptr);
            zad::cLobby->cleanUp();
            Shutdown(false);
        }
        return;
    }
    // Sends one request per second of waiting. The first step gives 0 >= 0, so one goes out at
    // once and the counter becomes 1; the next follows when the timer reaches 1.0. With the 20
    // second limit that makes at most 20.
    const int32 seconds = int32(m_fConnectTimer);
    if (seconds >= m_iConnectSendCounter) {
        m_iConnectSendCounter = seconds + 1;
        if (m_pPacket == nullptr) {
            zadPlatform::cApp->Print("zadNetwork::SendPacket: Can't send if pack data is NULL\n");
            return;
        }
        BuildConnectRequest(m_scratch);
        SendConnectionlessPacket(m_scratch);
        zadPlatform::cApp->Print("Connecting...\n");
    }
}

// Answers under the key taken from the request, the only one the sender can read, as no node
// exists for it. The text is built in m_scratch, and the refusal is counted even when it did not
// fit.
void zadNetworkLocal::SendReject(uint64 address, uint32 key, const char* reason, const char* detail)
{
    m_scratch.Clear();
    m_scratch.WriteByte(kNetRejectOrLeave);
    m_scratch.WriteString(zadStr(reason));
    // A detail that does not fit (a long mod list) is cut to what does.
    const int32 room = m_scratch.BufferSize() - m_scratch.Length() - 2;
    const int32 length = int32(std::strlen(detail));
    m_scratch.WriteString(detail, length < room ? length : room);
    if (!m_scratch.Error()) {
        SendPacketToAddress(m_scratch, address, key);
    }
    m_requestCounts.refused += 1;
}

void zadNetworkLocal::HandleConnectionless(zadPacketBuffer& payload, uint8 type, uint64 sender, int32 datagramBytes)
{
    if (type == kNetChallenge) {
        const uint32 queryKey = payload.ReadUInt32();
        if (!payload.Error()) {
            AnswerChallenge(queryKey, sender);
        }
        return;
    }
    if (type != kNetConnect) {
        return;
    }
    m_requestCounts.received += 1;
    zadGameLocal* game = Game();
    // Between levels a request is left unanswered rather than refused. The client repeats it every
    // second and so gets in once the game is ready.
    if (!game->IsInLevelOrTitle()) {
        return;
    }
    const uint32 key = payload.ReadUInt32();
    if (payload.Error()) {
        return;
    }
    // Looked up as soon as the key is known, which the refusal needs, and before the rest of the
    // request is parsed.
    if (IsBanned(sender)) {
        SendReject(sender, key, "Banned", "You are banned from this server");
        return;
    }
    const zadStr hash = payload.ReadString();
    const zadStr engine = payload.ReadString();
    const zadStr build = payload.ReadString();
    uint8 engineVersion[2];
    engineVersion[0] = payload.ReadByte();
    engineVersion[1] = payload.ReadByte();
    const zadStr gameName = payload.ReadString();
    uint8 gameVersion[3];
    gameVersion[0] = payload.ReadByte();
    gameVersion[1] = payload.ReadByte();
    gameVersion[2] = payload.ReadByte();
    if (payload.Error()) {
        return;
    }
    if (!NetworkStringIs(engine, kNetEngineName) || !NetworkStringIs(build, kNetBuildName) ||
        engineVersion[0] != kNetEngineVersion[0] || engineVersion[1] != kNetEngineVersion[1] ||
        !NetworkStringIs(gameName, kNetGameName) || gameVersion[0] != kNetGameVersion[0] ||
        gameVersion[1] != kNetGameVersion[1] || gameVersion[2] != kNetGameVersion[2]) {
        // The client's own strings come back to it inside this text, so they pass through PeerText
        // like any other text of a peer.
        const zadStr detail(zadStr::Format(
            "Server %s (%s) %i.%i %s %i.%i.%i\nClient %s (%s) %i.%i %s %i.%i.%i", kNetEngineName, kNetBuildName,
            kNetEngineVersion[0], kNetEngineVersion[1], kNetGameName, kNetGameVersion[0], kNetGameVersion[1],
            kNetGameVersion[2], PeerText(engine).c_str(), PeerText(build).c_str(), engineVersion[0], engineVersion[1],
            PeerText(gameName).c_str(), gameVersion[0], gameVersion[1], gameVersion[2]));
        SendReject(sender, key, "Build mismatch", detail.c_str());
        return;
    }
    const uint8 localPlayers = payload.ReadByte();
    // At most the local players one client can have: a bigger count would take the game's free
    // player records for a node the client itself cannot accept.
    if (payload.Error() || payload.Remaining() != 0 || localPlayers == 0 || localPlayers > kMaxLocalPlayers) {
        SendReject(sender, key, "Bad header", "Client is incompatible, out of date or malformed");
        return;
    }
    const zadStr ownHash = PackageHash();
    if (!NetworkStringIs(hash, ownHash.c_str())) {
        zadStr mods;
        PakFile()->GetModList(mods, '\n');
        zadStr detail;
        if (mods.IsEmpty()) {
            detail = zadStr::Format("Server ZPF hash: %s\nNo additional mods", ownHash.c_str());
        } else {
            detail = zadStr::Format("Server ZPF hash: %s\nMods included:\n", ownHash.c_str());
            detail += mods;
        }
        SendReject(sender, key, "Game files mismatch!", detail.c_str());
        return;
    }
    // A first test of the player count alone. OfferNodeAndIds below picks the actual ids and may
    // still find too few, since it also leaves out ids held for nodes that wait to join.
    if (!game->HasFreePlayerSlots(localPlayers)) {
        SendReject(sender, key, "Server full", "Not enough slots for all players");
        return;
    }
    // The request holds no node record until its address answers the challenge: a repeated
    // request (its accept was lost) is answered again, a new one takes an entry of the table.
    zadNetworkRequest* request = RequestOf(sender);
    // The same key means the client is asking again. A different key from the same address is a
    // new attempt, and EntryForRequest then decides whether it may replace the old one.
    if (request != nullptr && request->m_dwKey == key) {
        // (Its time stays that of the first: asking again does not keep an entry.)
        request->m_dwBytesIn += uint32(datagramBytes);
        SendRequestAccept(*request);
        return;
    }
    int32 node = -1;
    zadArray<int32> ids;
    if (!OfferNodeAndIds(localPlayers, node, ids)) {
        bool nodeFree = false;
        for (int32 i = 1; i <= kMaxClientNodes; ++i) {
            nodeFree = nodeFree || m_aNodes[i].m_iState == zadNetworkNode::kFree;
        }
        if (!nodeFree) {
            if (RequestLineAllowed()) {
                zadPlatform::cApp->Print("Got new connect but no nodes free\n");
            }
            SendReject(sender, key, "Server full", "No node slots free");
        } else {
            SendReject(sender, key, "Server full", "Not enough slots for all players");
        }
        return;
    }
    request = EntryForRequest(sender, request);
    if (request == nullptr) {
        return;
    }
    // An entry replaced while its request still waited counts as unanswered.
    m_requestCounts.unanswered += request->m_time > 0.0 && request->m_qwAddress != 0 ? 1 : 0;
    // Takes back the old request's offers and its place in its share while the entry still holds
    // them. Overwriting the fields first would leave those counters and links wrong for good.
    ReleaseRequest(*request);
    request->m_qwAddress = sender;
    request->m_dwKey = key;
    // Coarse time in units of 4 seconds, so a clock of 10 gives 2. It goes into the challenge, so
    // that the same address and key get different bytes at a later time.
    request->m_dwEpoch = uint32(m_clock / kNetChallengeEpochSeconds);
    request->m_time = m_clock;
    m_nLiveRequests += request->m_time > 0.0 ? 1 : 0;
    request->m_dwBytesIn = uint32(datagramBytes);
    JoinShare(*request, NetworkIPOf(sender));
    request->m_node = uint8(node);
    request->m_nPlayers = uint8(ids.Length());
    for (uint32 i = 0; i < ids.Length(); ++i) {
        request->m_ids[i] = uint8(ids[i]);
        // Raised once for each offered id, and once for the node below. EndRequest lowers exactly
        // these, as long as the entry still has its address.
        m_nIdOffers[ids[i]] += 1;
    }
    m_nNodeOffers[node] += 1;
    m_requestCounts.offered += 1;
    if (RequestLineAllowed()) {
        zadPlatform::cApp->Print("Got new connect, node %d\n", node);
    }
    SendRequestAccept(*request);
}

// Chooses a free node and count free player ids without reserving them: several waiting requests
// may be offered the same ones, and ProveRequest settles who gets them. The least offered are
// taken first, so that such clashes stay rare.
bool zadNetworkLocal::OfferNodeAndIds(int32 count, int32& node, zadArray<int32>& ids)
{
    ids.Clear();
    node = -1;
    for (int32 i = 1; i <= kMaxClientNodes; ++i) {
        // The strict comparison keeps the lowest index among equals. With nodes 1, 2 and 3 free
        // and offered 2, 0 and 0 times, node 2 is chosen.
        if (m_aNodes[i].m_iState == zadNetworkNode::kFree && (node < 0 || m_nNodeOffers[i] < m_nNodeOffers[node])) {
            node = i;
        }
    }
    if (node < 0) {
        return false;
    }
    zadGameLocal* game = Game();
    int32 free[kMaxPlayers];
    int32 freeCount = 0;
    for (int32 id = 0; id < kMaxPlayers; ++id) {
        if (game->IsPlayerRecordFree(id) && !IsIdHeld(id)) {
            free[freeCount++] = id;
        }
    }
    if (freeCount < count) {
        return false;
    }
    // Stable, so ids offered equally often stay in rising order. If ids 1, 2, 3 and 4 are free and
    // offered 1, 0, 1 and 0 times, the order becomes 2, 4, 1, 3; for three players the first three
    // are taken and sorted to 1, 2, 4.
    std::stable_sort(free, free + freeCount, [this](int32 a, int32 b) { return m_nIdOffers[a] < m_nIdOffers[b]; });
    std::sort(free, free + count);
    for (int32 i = 0; i < count; ++i) {
        ids.Push(free[i]);
    }
    return true;
}

// A node that passed its challenge but waits for the game to take its players keeps its ids here.
// The game still reports those records as free, so both tests are needed.
bool zadNetworkLocal::IsIdHeld(int32 id) const
{
    for (int32 n = 1; n < kNodeCount; ++n) {
        const zadNetworkNode& record = m_aNodes[n];
        if (record.m_iState == zadNetworkNode::kConnected && !record.m_bVerified && record.m_aOffered.Contains(id)) {
            return true;
        }
    }
    return false;
}

// Takes back the request's offers and clears its address, but leaves m_time and the share alone:
// the entry still fills its place in the bucket. A second call changes no counter, as the address
// is already 0.
void zadNetworkLocal::EndRequest(zadNetworkRequest& request)
{
    if (request.m_time > 0.0 && request.m_qwAddress != 0) {
        m_nNodeOffers[request.m_node] -= 1;
        for (int32 i = 0; i < request.m_nPlayers; ++i) {
            m_nIdOffers[request.m_ids[i]] -= 1;
        }
    }
    request.m_qwAddress = 0;
    request.m_echoed = 0;
}

// Frees the entry completely. The order matters: the offers need the address, the share needs its
// links and the live count needs m_time, and the last line wipes all of them.
void zadNetworkLocal::ReleaseRequest(zadNetworkRequest& request)
{
    EndRequest(request);
    LeaveShare(request);
    m_nLiveRequests -= request.m_time > 0.0 ? 1 : 0;
    request = zadNetworkRequest();
}

// Finds the entry a new request may use, or null when it must go without one. The entry may still
// hold an older request, which the caller counts and releases.
zadNetworkRequest* zadNetworkLocal::EntryForRequest(uint64 address, zadNetworkRequest* own)
{
    zadNetworkRequest* entry = own;
    if (entry != nullptr) {
        // A new attempt from the address replaces its last, unless that one is answering.
        if (entry->m_echoed != 0) {
            return nullptr;
        }
    } else {
        // The bucket's free entry, else the one waiting longest once it has had a round trip to
        // answer in and has not begun to (a forger cannot aim at a bucket: it is chosen by a
        // keyed hash).
        zadNetworkRequest* bucket = &m_aRequests[RequestBucket(address) * uint32(kRequestWays)];
        for (int32 w = 0; w < kRequestWays; ++w) {
            zadNetworkRequest& way = bucket[w];
            if (way.m_time <= 0.0) {
                entry = &way;
                break;
            }
            if (way.m_echoed != 0 || m_clock - way.m_time < kRequestProtection) {
                continue;
            }
            if (entry == nullptr || way.m_time < entry->m_time) {
                entry = &way;
            }
        }
        if (entry == nullptr) {
            return nullptr;
        }
    }
    // An address that holds its share gives up its own oldest entry that has not begun to
    // answer (the entry replaced may be that one: then nothing more is needed).
    const int32 share = ShareOf(NetworkIPOf(address), false);
    // If the entry to be replaced already belongs to this share, replacing it keeps the count
    // level, so nothing else needs to go.
    if (share >= 0 && m_aShares[uint32(share)].m_nEntries >= kRequestsPerAddress && entry->m_iShare != share) {
        // Entries join a share at its tail, so the list runs from the oldest on and the first one
        // that has echoed nothing is the one to give up.
        int32 oldest = m_aShares[uint32(share)].m_iFirst;
        while (oldest >= 0 && m_aRequests[uint32(oldest)].m_echoed != 0) {
            oldest = m_aRequests[uint32(oldest)].m_iNextOfShare;
        }
        // Every entry of this address is busy answering, so none is thrown away and the new
        // request is passed over.
        if (oldest < 0) {
            return nullptr;
        }
        ReleaseRequest(m_aRequests[uint32(oldest)]);
    }
    return entry;
}

// Looks up the record that counts one IP's requests, by a hash chain, and with make creates it
// when missing. Returns -1 when there is none or no server is running.
int32 zadNetworkLocal::ShareOf(uint32 ip, bool make)
{
    if (m_aShareChains.Length() != uint32(kShareChains)) {
        return -1;
    }
    // The constant sets this use of the hash apart from RequestBucket's, so the chain of an
    // address says nothing about its bucket, though both use one secret.
    const uint32 chain = uint32(NetworkKeyedHash(m_qwSecret, ip, 0x7368617265736f66ull) % uint64(kShareChains));
    for (int32 i = m_aShareChains[chain]; i >= 0; i = m_aShares[uint32(i)].m_iNext) {
        if (m_aShares[uint32(i)].m_dwIP == ip) {
            return i;
        }
    }
    // There are as many shares as entries: one is free whenever an entry is.
    if (!make || m_iFreeShare < 0) {
        return -1;
    }
    const int32 share = m_iFreeShare;
    zadNetworkAddressShare& record = m_aShares[uint32(share)];
    // m_iNext links a share into the free list while it is unused and into its chain while it is
    // in use, so the next free one must be read before the record is reset.
    m_iFreeShare = record.m_iNext;
    record = zadNetworkAddressShare();
    record.m_dwIP = ip;
    record.m_iNext = m_aShareChains[chain];
    m_aShareChains[chain] = share;
    return share;
}

void zadNetworkLocal::JoinShare(zadNetworkRequest& request, uint32 ip)
{
    const int32 share = ShareOf(ip, true);
    if (share < 0) {
        return;
    }
    // The index comes from the distance to the first entry, so the request passed in must be an
    // element of m_aRequests and not a copy.
    const int32 index = int32(&request - &m_aRequests[0]);
    zadNetworkAddressShare& record = m_aShares[uint32(share)];
    request.m_iShare = share;
    request.m_iPrevOfShare = record.m_iLast;
    request.m_iNextOfShare = -1;
    if (record.m_iLast >= 0) {
        m_aRequests[uint32(record.m_iLast)].m_iNextOfShare = index;
    } else {
        record.m_iFirst = index;
    }
    record.m_iLast = index;
    record.m_nEntries += 1;
}

// Takes the request out of its address's list, and returns the share to the free list when it was
// the last one. A request without a share is left as it is.
void zadNetworkLocal::LeaveShare(zadNetworkRequest& request)
{
    const int32 share = request.m_iShare;
    if (share < 0 || uint32(share) >= m_aShares.Length()) {
        return;
    }
    zadNetworkAddressShare& record = m_aShares[uint32(share)];
    if (request.m_iPrevOfShare >= 0) {
        m_aRequests[uint32(request.m_iPrevOfShare)].m_iNextOfShare = request.m_iNextOfShare;
    } else {
        record.m_iFirst = request.m_iNextOfShare;
    }
    if (request.m_iNextOfShare >= 0) {
        m_aRequests[uint32(request.m_iNextOfShare)].m_iPrevOfShare = request.m_iPrevOfShare;
    } else {
        record.m_iLast = request.m_iPrevOfShare;
    }
    request.m_iShare = -1;
    request.m_iPrevOfShare = -1;
    request.m_iNextOfShare = -1;
    record.m_nEntries -= 1;
    if (record.m_nEntries > 0) {
        return;
    }
    // The last entry of the address: its share goes back to the free ones.
    const uint32 chain =
        uint32(NetworkKeyedHash(m_qwSecret, record.m_dwIP, 0x7368617265736f66ull) % uint64(kShareChains));
    // Walks the links themselves rather than the shares, so the first of a chain and one further
    // along are taken out in the same way. The chain can be found only while m_qwSecret is the one
    // the share was created under.
    int32* link = &m_aShareChains[chain];
    while (*link >= 0 && *link != share) {
        link = &m_aShares[uint32(*link)].m_iNext;
    }
    if (*link == share) {
        *link = record.m_iNext;
    }
    record = zadNetworkAddressShare();
    record.m_iNext = m_iFreeShare;
    m_iFreeShare = share;
}

void zadNetworkLocal::ClearShares()
{
    m_iFreeShare = -1;
    // Goes from the last share down, so the free list ends up in rising order. With three shares
    // the links are 0 to 1, 1 to 2 and 2 to -1, and share 0 is handed out first.
    for (uint32 i = m_aShares.Length(); i > 0; --i) {
        m_aShares[i - 1] = zadNetworkAddressShare();
        m_aShares[i - 1].m_iNext = m_iFreeShare;
        m_iFreeShare = int32(i - 1);
    }
    for (uint32 i = 0; i < m_aShareChains.Length(); ++i) {
        m_aShareChains[i] = -1;
    }
}

uint32 zadNetworkLocal::RequestBucket(uint64 address) const
{
    return uint32(NetworkKeyedHash(m_qwSecret, address, 0x7265717565737473ull) % uint64(kRequestBuckets));
}

zadNetworkRequest* zadNetworkLocal::RequestOf(uint64 address)
{
    // Address 0 marks an entry whose request has ended while it still fills its place, so it must
    // never match a sender.
    if (address == 0 || m_aRequests.Length() != uint32(kRequestBuckets * kRequestWays)) {
        return nullptr;
    }
    zadNetworkRequest* bucket = &m_aRequests[RequestBucket(address) * uint32(kRequestWays)];
    for (int32 w = 0; w < kRequestWays; ++w) {
        if (bucket[w].m_time > 0.0 && bucket[w].m_qwAddress == address) {
            return &bucket[w];
        }
    }
    return nullptr;
}

const zadNetworkRequest* zadNetworkLocal::FindRequest(uint64 address) const
{
    return const_cast<zadNetworkLocal*>(this)->RequestOf(address);
}

// Counts the entries in use by reading the whole table, including those that ended but still fill
// their place, just as m_nLiveRequests does.
int32 zadNetworkLocal::CountRequests() const
{
    int32 n = 0;
    for (uint32 i = 0; i < m_aRequests.Length(); ++i) {
        n += m_aRequests[i].m_time > 0.0 ? 1 : 0;
    }
    return n;
}

// The challenge is computed, not stored: byte i of a hash over address, key and coarse time, so i
// = 2 takes bits 16 to 23. It comes out the same on each call only while those three fields of the
// request stay unchanged.
uint8 zadNetworkLocal::ChallengeByte(const zadNetworkRequest& request, int32 i) const
{
    const uint64 keyAndTime = (uint64(request.m_dwKey) << 32) | uint64(request.m_dwEpoch);
    return uint8(NetworkKeyedHash(m_qwSecret, request.m_qwAddress, keyAndTime) >> (8 * (i & 7)));
}

// Sends the offer in the same layout as SendAccept, which the client's ReadAccept parses, and then
// the challenge. When the allowance does not cover the accept the pings are left out too.
void zadNetworkLocal::SendRequestAccept(zadNetworkRequest& request)
{
    m_scratch.Clear();
    m_scratch.WriteByte(kNetConnect);
    m_scratch.WriteByte(request.m_node);
    m_scratch.WriteByte(request.m_nPlayers);
    for (int32 i = 0; i < request.m_nPlayers; ++i) {
        m_scratch.WriteByte(request.m_ids[i]);
    }
    const zadPacketBuffer frame = Wrap(m_scratch, request.m_dwKey);
    // The address may not be the sender's: it gets no more than a few times what it sent.
    if (uint64(request.m_dwBytesOut) + uint64(frame.Length()) > uint64(request.m_dwBytesIn) * kUnverifiedSendFactor) {
        return;
    }
    request.m_dwBytesOut += uint32(frame.Length());
    SendFrame(frame, request.m_qwAddress);
    SendRequestPings(request);
}

void zadNetworkLocal::SendRequestPings(zadNetworkRequest& request)
{
    // Noted even when the allowance stops the pings below, so RequestStep waits its full interval
    // before it tries again.
    request.m_pingedAt = m_clock;
    for (int32 i = 0; i < kChallengePings; ++i) {
        // Bit i of m_echoed says that byte i has come back; only the missing ones are asked for
        // again.
        if ((request.m_echoed & (1u << i)) != 0) {
            continue;
        }
        m_scratch.Clear();
        m_scratch.WriteByte(kNetPing);
        m_scratch.WriteByte(ChallengeByte(request, i));
        const zadPacketBuffer frame = Wrap(m_scratch, request.m_dwKey);
        if (uint64(request.m_dwBytesOut) + uint64(frame.Length()) >
            uint64(request.m_dwBytesIn) * kUnverifiedSendFactor) {
            return;
        }
        request.m_dwBytesOut += uint32(frame.Length());
        SendFrame(frame, request.m_qwAddress);
    }
}

void zadNetworkLocal::ReadRequestEcho(zadNetworkRequest& request, zadPacketBuffer& payload, int32 datagramBytes)
{
    // The client echoes a ping with exactly two bytes. Anything else is ignored without ending the
    // request.
    if (payload.Length() != 2 || payload.ReadByte() != kNetPing) {
        // A real client sends nothing else before it is a node (the accept's commands wait).
        return;
    }
    const uint8 sequence = payload.ReadByte();
    request.m_dwBytesIn += uint32(datagramBytes);
    // The first byte of the challenge that it is and that has not come back yet (two bytes may
    // be equal); a byte that came back already is a repeat.
    int32 matched = -1;
    bool repeat = false;
    // If bytes 0 and 2 are both 7, the first echo of 7 sets bit 0. The second finds bit 0 set,
    // notes a repeat and goes on to set bit 2, so equal bytes need one echo each.
    for (int32 i = 0; i < kChallengePings && matched < 0; ++i) {
        if (ChallengeByte(request, i) == sequence) {
            if ((request.m_echoed & (1u << i)) == 0) {
                matched = i;
            } else {
                repeat = true;
            }
        }
    }
    if (matched < 0 && repeat) {
        return;
    }
    if (matched < 0) {
        // A guess: the request is over (a real client echoes exactly what it got).
        m_requestCounts.wrong += 1;
        if (RequestLineAllowed()) {
            zadPlatform::cApp->Print("Request from %s gave a wrong answer to its challenge\n",
                                     NetAddress_Text(request.m_qwAddress).c_str());
        }
        // Its entry stays taken, by no address, until it may be replaced: each guess costs a new
        // request and an entry, so the whole table takes at most its size in guesses a second
        // (and an address's guesses at most its share).
        EndRequest(request);
        return;
    }
    request.m_echoed = uint8(request.m_echoed | (1u << matched));
    // One bit per ping, so all have come back when the mask is full; three pings, for example,
    // would give 7.
    if (request.m_echoed == (1u << kChallengePings) - 1u) {
        ProveRequest(request);
    }
}

// Turns a request that answered its whole challenge into a connected node. The offer may have gone
// to someone else meanwhile, so it is checked again and if need be replaced before a node is
// allocated.
void zadNetworkLocal::ProveRequest(zadNetworkRequest& request)
{
    // Works on a copy because ReleaseRequest clears the entry. Releasing first also takes this
    // request's own offers out of the counters, should a new offer have to be chosen.
    const zadNetworkRequest proven = request;
    ReleaseRequest(request);
    zadGameLocal* game = Game();
    int32 node = proven.m_node;
    zadArray<int32> ids;
    for (int32 i = 0; i < proven.m_nPlayers; ++i) {
        ids.Push(proven.m_ids[i]);
    }
    bool free = node >= 1 && node <= kMaxClientNodes && m_aNodes[node].m_iState == zadNetworkNode::kFree;
    for (uint32 i = 0; i < ids.Length() && free; ++i) {
        free = game->IsPlayerRecordFree(ids[i]) && !IsIdHeld(ids[i]);
    }
    // Another client answered first for what both were offered (under a flood of requests two
    // clients that ask about the same time may well be): this one gets what is free now, and a
    // new accept tells it; when nothing is, it is told so.
    const bool offeredAgain = !free && OfferNodeAndIds(proven.m_nPlayers, node, ids);
    if ((!free && !offeredAgain) || !AllocateNodeAt(node, proven.m_qwAddress)) {
        zadPlatform::cApp->Print("Request from %s answered its challenge, but its offer is taken\n",
                                 NetAddress_Text(proven.m_qwAddress).c_str());
        SendReject(proven.m_qwAddress, proven.m_dwKey, "Server full", "Not enough slots for all players");
        return;
    }
    zadNetworkNode& record = m_aNodes[node];
    record.m_dwKey = proven.m_dwKey;
    for (uint32 i = 0; i < ids.Length(); ++i) {
        record.m_aOffered.Push(ids[i]);
    }
    record.m_acceptedAt = m_clock;
    // The byte counts carry over, so the node starts with the allowance its request had left and
    // not with a fresh one.
    record.m_qwBytesIn = proven.m_dwBytesIn;
    record.m_qwBytesOut = proven.m_dwBytesOut;
    // The last challenge byte stands in as the previous ping. If a repeat of it arrives late,
    // ReadEcho then takes it for an old echo and not for a wrong answer.
    record.m_previousPingSequence = ChallengeByte(proven, kChallengePings - 1);
    record.m_pingSequence = RandomByte(record.m_previousPingSequence);
    // Nothing was pinged under the record yet: an echo before its first ping does not count.
    record.m_bPingAnswered = true;
    if (offeredAgain) {
        zadPlatform::cApp->Print("Request from %s answered its challenge, but its offer was taken: it is node %d\n",
                                 NetAddress_Text(proven.m_qwAddress).c_str(), node);
        // The new node index and ids go out before AdmitNode queues the join state for them.
        SendAccept(node);
    }
    if (!Game()->IsInLevelOrTitle()) {
        zadPlatform::cApp->Print("Node %d answered its challenge: its players join when the game allows\n", node);
    }
    AdmitNode(node);
}

void zadNetworkLocal::RequestStep()
{
    // 8 192 entries: not read every frame while none waits.
    for (uint32 i = 0; m_nLiveRequests > 0 && i < m_aRequests.Length(); ++i) {
        zadNetworkRequest& request = m_aRequests[i];
        if (request.m_time <= 0.0) {
            continue;
        }
        // Entries that ended early expire here too, and give back their place in the bucket and
        // the share. They have no address any more and are not counted as unanswered.
        if (m_clock - request.m_time > kRequestLifetime) {
            m_requestCounts.unanswered += request.m_qwAddress != 0 ? 1 : 0;
            ReleaseRequest(request);
        } else if (request.m_qwAddress != 0 && m_clock - request.m_pingedAt >= kChallengeResendInterval) {
            // A ping or an echo lost on the way: the rest are asked again.
            SendRequestPings(request);
        }
    }
}

// Each true uses up one of the lines allowed until the next summary, so ask only when the line is
// about to be printed.
bool zadNetworkLocal::RequestLineAllowed()
{
    // Each forged request would be a line: a flood would write the log without end.
    if (m_requestCounts.lines >= kRequestLinesPerSummary) {
        m_requestCounts.linesLeftOut += 1;
        return false;
    }
    m_requestCounts.lines += 1;
    return true;
}

void zadNetworkLocal::RequestSummaryStep()
{
    if (m_clock < m_requestSummaryAt) {
        return;
    }
    const RequestCounts& c = m_requestCounts;
    // Requests that were merely received and offered do not cause a report; it takes a refusal, a
    // wrong or missing answer, or a line left out.
    if (c.refused > 0 || c.wrong > 0 || c.unanswered > 0 || c.linesLeftOut > 0) {
        zadPlatform::cApp->Print("Connect requests in the last %d s: %d received, %d offered a node, %d refused, "
                                 "%d answered wrongly, %d unanswered (%d lines about them left out)\n",
                                 int32(kRequestSummaryInterval), c.received, c.offered, c.refused, c.wrong,
                                 c.unanswered, c.linesLeftOut);
    }
    m_requestCounts = RequestCounts();
    m_requestSummaryAt = m_clock + kRequestSummaryInterval;
}

// Returns a byte that is never equal to avoid: after eight draws without luck it steps on by one,
// and 255 becomes 0. ReadEcho needs the current and the previous ping byte to differ to tell their
// echoes apart.
uint8 zadNetworkLocal::RandomByte(uint8 avoid)
{
    uint8 value = avoid;
    for (int32 attempt = 0; attempt < 8 && value == avoid; ++attempt) {
        if (getrandom(&value, sizeof(value), 0) != ssize_t(sizeof(value))) {
            value = uint8(NewConnectionKey() >> 8);
        }
    }
    return value != avoid ? value : uint8(avoid + 1);
}

// Lets a proven node's players into the game and sends it the game's state. It does nothing while
// the game is between levels, so ServerStep calls it again every step until it succeeds or the
// node is removed.
void zadNetworkLocal::AdmitNode(int32 node)
{
    zadNetworkNode& record = m_aNodes[node];
    zadGameLocal* game = Game();
    if (record.m_iState != zadNetworkNode::kConnected || record.m_bVerified) {
        return;
    }
    // During a level end, a change of level or an intermission the node waits (pinged, given
    // no game) until the game can take its players.
    if (!game->IsInLevelOrTitle()) {
        return;
    }
    // All the records are looked at before the first player is added, so in the usual case of a
    // conflict nothing has to be undone.
    for (uint32 i = 0; i < record.m_aOffered.Length(); ++i) {
        if (!game->IsPlayerRecordFree(record.m_aOffered[i])) {
            RemoveNode(node, "Server full", true);
            return;
        }
    }
    // Set before the players are added, because SendCommandToNode queues nothing for an unverified
    // node and the join state below would be lost.
    record.m_bVerified = true;
    for (uint32 i = 0; i < record.m_aOffered.Length(); ++i) {
        const int32 id = record.m_aOffered[i];
        if (game->AddPlayerAt(id, record.m_qwAddress) != id) {
            // The game refused a record it said was free: the players added so far leave again.
            RemoveNode(node, "Server full", true);
            return;
        }
        // Recorded only after the game took the player, so that RemoveNode takes out exactly those
        // that were added.
        record.m_aPlayers.Push(id);
    }
    zadPlatform::cApp->Print("Node %d answered its challenge: %d player(s) joined\n", node,
                             int32(record.m_aPlayers.Length()));
    Messages()->SendJoinState(node, record.m_aPlayers);
}

// Prepares a free record for a client. It becomes connected only once both rings exist, so a
// failure leaves it free. The key is still the default one and the caller must set its own.
bool zadNetworkLocal::AllocateNodeAt(int32 index, uint64 address)
{
    if (index < 1 || index > kMaxClientNodes || m_aNodes[index].m_iState != zadNetworkNode::kFree) {
        return false;
    }
    zadNetworkNode& record = m_aNodes[index];
    ResetNode(record);
    if (!PrepareRings(record)) {
        zadPlatform::cApp->Warning("Got new connect but no memory for its commands\n");
        return false;
    }
    record.m_iState = zadNetworkNode::kConnected;
    record.m_qwAddress = address;
    return true;
}

// Repeats the node's index and ids under its own key. For an unverified node this passes the same
// send limit as any other datagram.
void zadNetworkLocal::SendAccept(int32 node)
{
    zadNetworkNode& record = m_aNodes[node];
    m_scratch.Clear();
    m_scratch.WriteByte(kNetConnect);
    m_scratch.WriteByte(uint8(node));
    m_scratch.WriteByte(uint8(record.m_aOffered.Length()));
    for (uint32 i = 0; i < record.m_aOffered.Length(); ++i) {
        m_scratch.WriteByte(uint8(record.m_aOffered[i]));
    }
    SendPacketToNode(node, m_scratch);
}

// Only parses and checks the ranges; no member changes, so a malformed accept has no effect. The
// client's index must be at least 1, which keeps it apart from node 0.
bool zadNetworkLocal::ReadAccept(zadPacketBuffer& payload, int32& ownIndex, int32& count,
                                 int32 ids[kMaxLocalPlayers])
{
    ownIndex = payload.ReadByte();
    count = payload.ReadByte();
    if (payload.Error() || ownIndex < 1 || ownIndex > kMaxClientNodes || count > kMaxLocalPlayers) {
        return false;
    }
    for (int32 i = 0; i < kMaxLocalPlayers; ++i) {
        ids[i] = 0;
    }
    for (int32 i = 0; i < count; ++i) {
        // An id list cut short gives 0 for the missing ids.
        const int32 id = payload.Remaining() > 0 ? payload.ReadByte() : 0;
        if (id >= kMaxPlayers) {
            return false;
        }
        ids[i] = id;
    }
    return true;
}

// Puts the client into the place the server offered. It serves the first accept and a changed
// offer alike, and all records start over, so the block numbers begin at 1 again on this side.
bool zadNetworkLocal::TakeAccept(int32 ownIndex, int32 count, const int32 ids[kMaxLocalPlayers])
{
    for (zadNetworkNode& record : m_aNodes) {
        ResetNode(record);
    }
    zadNetworkNode& server = m_aNodes[m_iServerNodeIndex];
    if (!PrepareRings(server)) {
        zadPlatform::cApp->Warning("Connected but no memory for the commands\n");
        Shutdown(false);
        return false;
    }
    m_iOwnNodeIndex = ownIndex;
    zadNetworkNode& own = m_aNodes[ownIndex];
    // Marked local, so nothing is ever sent to the client's own record; it only lists the client's
    // players.
    own.m_iState = zadNetworkNode::kLocal;
    for (int32 i = 0; i < count; ++i) {
        own.m_aPlayers.Push(ids[i]);
    }
    server.m_iState = zadNetworkNode::kConnected;
    server.m_qwAddress = m_qwServerAddress;
    server.m_dwKey = m_dwConnectionKey;
    server.m_bVerified = true;
    // Until the server's first commands come, the client asks again when it hears nothing.
    m_bJoinPending = true;
    m_fServerQuiet = 0.0f;
    return true;
}

void zadNetworkLocal::ReadWaitingAccept(zadPacketBuffer& payload)
{
    int32 ownIndex = 0;
    int32 count = 0;
    int32 ids[kMaxLocalPlayers];
    if (!ReadAccept(payload, ownIndex, count, ids)) {
        return;
    }
    const zadArray<int32>& players = m_aNodes[m_iOwnNodeIndex].m_aPlayers;
    bool same = ownIndex == m_iOwnNodeIndex && uint32(count) == players.Length();
    for (int32 i = 0; i < count && same; ++i) {
        same = players[uint32(i)] == ids[i];
    }
    // A mere repeat of the accept. Taking it again would reset the rings and lose the commands
    // already queued or received.
    if (same) {
        return;
    }
    // The first request was lost and the server made a new one: its offer is the client's now.
    if (TakeAccept(ownIndex, count, ids)) {
        zadPlatform::cApp->Print("Offered again: I am node %d\n", m_iOwnNodeIndex);
    }
}

void zadNetworkLocal::HandleConnectReply(zadPacketBuffer& payload)
{
    const uint8 type = payload.ReadByte();
    if (type == kNetConnect) {
        int32 ownIndex = 0;
        int32 count = 0;
        int32 ids[kMaxLocalPlayers];
        if (!ReadAccept(payload, ownIndex, count, ids) || !TakeAccept(ownIndex, count, ids)) {
            return;
        }
        zadPlatform::cApp->Print("Connected!\n");
        zadPlatform::cApp->Print("I am node %d\n", m_iOwnNodeIndex);
        // Set only after TakeAccept succeeded; when it runs out of memory it has already shut down
        // and the state must stay 0.
        m_iState = 5;
        return;
    }
    if (type == kNetRejectOrLeave) {
        // While connecting, a refusal without a reason is ignored and the attempt goes on, unlike
        // in a running game, where it means the server has closed.
        if (payload.Remaining() < 1) {
            if (developer.GetBool()) {
                zadPlatform::cApp->Print("Ignoring possible bunk packet data!\n");
            }
            return;
        }
        const zadStr reason = PeerText(payload.ReadString());
        const zadStr detail = PeerText(payload.ReadString());
        const zadStr title(zadStr::Format("Failed to connect: %s", reason.c_str()));
        zadPlatform::cApp->Print("%s : %s\n", title.c_str(), detail.c_str());
        Shutdown(false);
    }
}

// Tells a server browser what is being hosted. Replies are limited per IP within windows of one
// second, and when the table of recent addresses is full the one with the oldest window gives way.
void zadNetworkLocal::AnswerChallenge(uint32 queryKey, uint64 sender)
{
    if (m_iState != 4 || !NetAddress_IsUnicast(sender)) {
        return;
    }
    const uint32 ip = NetworkIPOf(sender);
    AddressTime* slot = nullptr;
    AddressTime* oldest = &m_recentChallenges[0];
    for (AddressTime& entry : m_recentChallenges) {
        // The test of the time passes over a slot whose time lies far in the past, so the IP it
        // happens to hold cannot match.
        if (entry.ip == ip && entry.time > -1.0e8) {
            slot = &entry;
            break;
        }
        if (entry.time < oldest->time) {
            oldest = &entry;
        }
    }
    if (slot == nullptr) {
        slot = oldest;
        slot->ip = ip;
        slot->time = m_clock;
        slot->count = 0;
    }
    // A window starts with the first reply and lasts one second; then the count begins again at 0.
    if (m_clock - slot->time >= 1.0) {
        slot->time = m_clock;
        slot->count = 0;
    }
    if (slot->count >= kChallengeRepliesPerSecond) {
        return;
    }
    ++slot->count;
    // What the game hosts: the map's file name, the host player's name, 0 for mode 0 and 1
    // otherwise (unless set for this object).
    zadStr map = m_sChallengeMap;
    zadStr host = m_sChallengeHost;
    uint8 mode = m_challengeMode;
    if (!m_bChallengeInfoSet) {
        zadCvar* mapCvar = Cvar_Find("sv_map");
        zadCvar* modeCvar = Cvar_Find("sv_gamemode");
        const char* path = mapCvar != nullptr ? mapCvar->GetString() : "";
        const char* slash = std::strrchr(path, '/');
        // Only the part after the last slash is told: "maps/dm/arena.map" becomes "arena.map". A
        // path without a slash is used whole.
        map = slash != nullptr ? slash + 1 : path;
        mode = modeCvar != nullptr && modeCvar->GetInt() != 0 ? 1 : 0;
        const zadPlayer* player = Game()->GetLocalPlayer(0);
        host = player != nullptr ? player->m_name : zadStr("");
    }
    m_scratch.Clear();
    m_scratch.WriteByte(kNetChallenge);
    // Cut to the limit TickMasterServerEntries enforces, because a browser throws away a reply
    // with longer texts.
    m_scratch.WriteString(map.c_str(), map.Length() < kChallengeTextBytes ? map.Length() : kChallengeTextBytes);
    m_scratch.WriteString(host.c_str(), host.Length() < kChallengeTextBytes ? host.Length() : kChallengeTextBytes);
    m_scratch.WriteByte(mode);
    SendPacketToAddress(m_scratch, sender, queryKey);
}

// From this call on AnswerChallenge uses these values and no longer reads the map and mode cvars
// or the host player's name. Null texts become empty.
void zadNetworkLocal::SetChallengeInfo(const char* mapName, const char* hostName, uint8 mode)
{
    m_sChallengeMap = mapName != nullptr ? mapName : "";
    m_sChallengeHost = hostName != nullptr ? hostName : "";
    m_challengeMode = mode;
    m_bChallengeInfoSet = true;
}

// Bans are kept and compared as text, so the argument must be written the way NetAddress_IPText
// writes it. A repeated ban is ignored, and a client that is already connected stays.
void zadNetworkLocal::BanAddress(const char* ipText)
{
    if (ipText == nullptr) {
        return;
    }
    for (uint32 i = 0; i < m_aBanList.Length(); ++i) {
        if (!m_aBanList[i].Differs(ipText)) {
            return;
        }
    }
    m_aBanList.Push(zadStr(ipText));
}

void zadNetworkLocal::UnbanAddress(const char* ipText)
{
    for (uint32 i = 0; ipText != nullptr && i < m_aBanList.Length(); ++i) {
        if (!m_aBanList[i].Differs(ipText)) {
            m_aBanList.RemoveIndex(i);
            return;
        }
    }
}

// The text compared has no port, so a ban holds for every port of that IP.
bool zadNetworkLocal::IsBanned(uint64 address) const
{
    const zadStr text = NetAddress_IPText(address);
    for (uint32 i = 0; i < m_aBanList.Length(); ++i) {
        if (!m_aBanList[i].Differs(text)) {
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Reliable command delivery

void zadNetworkLocal::SendCommand(const zadPacketBuffer& message)
{
    if (message.Length() <= 0) {
        return;
    }
    if (m_iState == 5) {
        SendCommandToNode(m_iServerNodeIndex, message);
    } else if (m_iState == 4) {
        // Goes through all records without a test of its own, as SendCommandToNode passes over the
        // local node, free ones and those not yet verified.
        for (int32 i = 0; i < kNodeCount; ++i) {
            SendCommandToNode(i, message);
        }
    }
}

void zadNetworkLocal::SendCommandToNodeIndex(int32 node)
{
    SendCommandToNode(node, NetworkMessages_GetOutBuffer());
}

// Appends the message to the node's current block and sends nothing itself; Flush does that. Many
// small messages thus share one block number, and the order of the calls is the order in which the
// peer runs them.
void zadNetworkLocal::SendCommandToNode(int32 node, const zadPacketBuffer& message)
{
    if ((m_iState != 4 && m_iState != 5) || message.Length() <= 0 || node < 0 || node >= kNodeCount) {
        return;
    }
    zadNetworkNode& record = m_aNodes[node];
    if (record.m_iState != zadNetworkNode::kConnected || !record.m_outgoing.IsAllocated() ||
        (m_iState == 4 && !record.m_bVerified)) {
        // A node that has not answered its challenge gets the game from its join snapshot on.
        return;
    }
    if (message.Length() > kMaxBlockBytes) {
        zadPlatform::cApp->Warning("zadNetwork::SendCommandToNode: message %i of %i bytes is too long to send\n",
                                   message.Data()[0], message.Length());
        return;
    }
    zadPacketBuffer* slot = &record.m_outgoing.Slot(record.m_iCurrent);
    // The 8 bytes leave room for what CycleAndSend puts around a block: one type byte, four bytes
    // of number and up to three for the length. A full block therefore still fits one datagram.
    const int32 total = slot->Length() + message.Length() + 8;
    if (total > kPacketSize) {
        if (developer.GetBool()) {
            zadPlatform::cApp->Print("node %i cycled nettic %i (reached %i)\n", node, record.m_iCurrent, total);
        }
        record.m_iCurrent += 1;
        slot = &record.m_outgoing.Slot(record.m_iCurrent);
        // Slots are cleared only by ReadAck. If the next one still has content, the peer has not
        // acknowledged a whole ring of blocks, and writing on would destroy one it may still need.
        if (slot->Length() != 0) {
            DropNode(node, "More than 1024 commands in stack");
            return;
        }
    }
    slot->WriteBuffer(message);
}

// Sends the queued blocks, as many to a datagram as fit, along with some that were sent before and
// may have been lost. It ends by closing the current block. It can drop the node, so callers test
// its state afterwards.
void zadNetworkLocal::CycleAndSend(int32 node)
{
    zadNetworkNode& record = m_aNodes[node];
    if (!record.m_outgoing.IsAllocated()) {
        return;
    }
    int32 s;
    if (record.m_resendTimer > kNetResendInterval) {
        record.m_resendTimer = 0.0;
        s = record.m_iAcked + 1;
    } else {
        s = record.m_iNextToSend;
        // New blocks take the one before them along if it is still unacknowledged, which covers a
        // single lost datagram without waiting for the resend. With 4 acknowledged and block 7
        // new, sending starts at 6; a full resend would start at 5. With nothing new, nothing is
        // sent.
        if (s <= record.m_iCurrent && record.m_outgoing.Slot(s).Length() != 0 && s - 1 > record.m_iAcked) {
            s -= 1;
        }
    }
    zadPacketBuffer& datagram = m_datagram;
    datagram.Clear();
    datagram.WriteByte(kNetCommandData);
    int32 extra = 0;
    bool filled = false;
    while (s <= record.m_iCurrent && record.m_outgoing.Slot(s).Length() != 0) {
        const zadPacketBuffer& block = record.m_outgoing.Slot(s);
        m_entry.Clear();
        m_entry.WriteUInt32(uint32(s));
        m_entry.WriteVarInt(uint64(block.Length()));
        m_entry.WriteBuffer(block);
        if (m_entry.Error() || m_entry.Length() + 1 > kPacketSize) {
            // Queueing keeps every block within a datagram; one that is not is dropped with its node.
            DropNode(node, "Ran out of network space to push commands");
            return;
        }
        if (datagram.Length() + m_entry.Length() <= kPacketSize) {
            datagram.WriteBuffer(m_entry);
            filled = true;
        } else {
            SendPacketToNode(node, datagram);
            datagram.Clear();
            datagram.WriteByte(kNetCommandData);
            // Once the allowed number of further datagrams is used up, the remaining old blocks
            // are left for a later resend and sending jumps to the first new one. The fresh
            // datagram holds only its type byte at that point, so it does not count as filled.
            if (extra >= cl_maxresendqueue.GetInt() && s < record.m_iNextToSend) {
                s = record.m_iNextToSend;
                filled = false;
                continue;
            }
            extra += 1;
            datagram.WriteBuffer(m_entry);
            filled = true;
        }
        ++s;
    }
    if (filled) {
        SendPacketToNode(node, datagram);
    }
    // The block has been sent, so it must not grow any more: a receiver keeps the first copy it
    // gets. Later messages go into the next number.
    if (record.m_outgoing.Slot(record.m_iCurrent).Length() != 0) {
        record.m_iCurrent += 1;
        record.m_iNextToSend = record.m_iCurrent;
        if (record.m_outgoing.Slot(record.m_iCurrent).Length() != 0) {
            DropNode(node, "More than 1024 commands in stack");
        }
    }
}

void zadNetworkLocal::SendAck(int32 node)
{
    zadNetworkNode& record = m_aNodes[node];
    if (!record.m_bAckPending) {
        return;
    }
    record.m_bAckPending = false;
    m_scratch.Clear();
    m_scratch.WriteByte(kNetAck);
    // m_iReceivedThrough moves only when RunReceivedCommands has executed a block, so this
    // confirms execution and not mere arrival. Blocks that wait behind a gap are not confirmed.
    m_scratch.WriteUInt32(uint32(record.m_iReceivedThrough));
    SendPacketToNode(node, m_scratch);
}

void zadNetworkLocal::ReadCommandData(int32 node, zadPacketBuffer& payload)
{
    zadNetworkNode& record = m_aNodes[node];
    if (!record.m_incoming.IsAllocated()) {
        return;
    }
    // Set even when all the blocks turn out to be known already: the peer sends them again because
    // an acknowledgment was lost, and it needs another to stop.
    record.m_bAckPending = true;
    while (payload.Remaining() > 0 && !payload.Error()) {
        const int32 sequence = int32(payload.ReadUInt32());
        const uint64 length = payload.ReadVarInt();
        // The size comes from the peer and is checked against what the datagram still holds before
        // anything is read or skipped.
        if (payload.Error() || length > uint64(payload.Remaining())) {
            DropNode(node, "Malformed packet");
            return;
        }
        if (sequence > record.m_iReceivedThrough) {
            // A block further ahead than the ring is long would land in a slot still in use. With
            // 1024 slots and block 10 executed, block 1034 is stored and 1035 drops the node. The
            // 64-bit difference cannot overflow.
            if (int64(sequence) - int64(record.m_iExecutedThrough) > zadNetworkRing::kSlots) {
                DropNode(node, "Node going too fast (sent message beyound 1024 tics)");
                return;
            }
            zadPacketBuffer& slot = record.m_incoming.Slot(sequence);
            // The first copy to arrive is kept; the bytes of a repeated or old block are skipped
            // below, so that reading goes on at the next one.
            if (slot.Length() == 0) {
                if (!payload.ReadBuffer(slot, int32(length))) {
                    slot.Clear();
                    break;
                }
                continue;
            }
        }
        payload.Skip(int32(length));
    }
    // A client hears only its server. A server's node stays by its echoes and acknowledgments,
    // which show that it receives: anyone can send command data from its address.
    if (!payload.Error() && m_iState == 5) {
        record.m_fTimeout = 0.0f;
    }
}

bool zadNetworkLocal::ReadAck(int32 node, zadPacketBuffer& payload)
{
    zadNetworkNode& record = m_aNodes[node];
    const int32 through = int32(payload.ReadUInt32());
    if (payload.Error() || !record.m_outgoing.IsAllocated()) {
        return false;
    }
    if (through > record.m_iCurrent) {
        // At most one warning a second per node: a peer cannot fill the screen with them.
        if (record.m_lastBadAckWarning < 0.0 || m_clock - record.m_lastBadAckWarning >= 1.0) {
            record.m_lastBadAckWarning = m_clock;
            if (m_iState == 4) {
                Game()->Warning("Illegal acknowledgment recieved (recv %d, have %d)\n", through, record.m_iCurrent);
            } else {
                static constexpr uint8 kAckWarningColour[4] = {255, 255, 0, 255};
                Game()->PrintColored(kAckWarningColour, "Illegal acknowledgment recieved (recv %d, have %d)\n", through,
                                     record.m_iCurrent);
            }
        }
        return false;
    }
    bool acknowledged = false;
    // One number confirms all blocks up to it: with 4 acknowledged, 7 clears the slots of 5, 6 and
    // 7. An old or repeated acknowledgment does not enter the loop. The cleared slots are what
    // lets SendCommandToNode go on round the ring.
    while (record.m_iAcked < through) {
        record.m_iAcked += 1;
        record.m_outgoing.Slot(record.m_iAcked).Clear();
        m_fUnackedTime = 0.0f;
        acknowledged = true;
    }
    // A client hears only its server, so its server's acknowledgment shows it is there. A
    // server's node is kept only by echoes of its pings: block numbers start at 1 and rise by
    // one, so a sender that never reads can still acknowledge each block the server queues
    // (an acknowledgment above the current block costs it nothing). Acknowledgments free
    // blocks; they do not keep a node.
    if (acknowledged && m_iState == 5) {
        record.m_fTimeout = 0.0f;
    }
    return acknowledged;
}

void zadNetworkLocal::RunReceivedCommands()
{
    if (m_iState != 4 && m_iState != 5) {
        return;
    }
    zadGameLocal* game = Game();
    // While a change of game state is pending the blocks stay in their rings and are run after it.
    if (game->m_pendingGameState != 0) {
        return;
    }
    for (int32 i = 0; i < kNodeCount; ++i) {
        zadNetworkNode& record = m_aNodes[i];
        if (record.m_iState != zadNetworkNode::kConnected || !record.m_incoming.IsAllocated()) {
            continue;
        }
        // Runs blocks strictly in order and stops at the first gap: with 11 and 13 received, 11
        // runs and 13 waits until 12 has come.
        while (record.m_incoming.Slot(record.m_iReceivedThrough + 1).Length() != 0) {
            zadPacketBuffer& slot = record.m_incoming.Slot(record.m_iReceivedThrough + 1);
            Messages()->DoCommand(i, slot);
            // Shutdown has freed the rings by then, so slot points to memory that is gone and must
            // not be cleared.
            if (m_iState != 4 && m_iState != 5) {
                return; // the command ended the network game
            }
            if (record.m_iState != zadNetworkNode::kConnected) {
                break; // the command dropped its node
            }
            if (game->m_pendingGameState != 0) {
                return;
            }
            // Emptying the slot makes it ready for the block that comes a full ring later, which
            // ReadCommandData stores only into an empty slot.
            slot.Clear();
            record.m_iReceivedThrough += 1;
            record.m_iExecutedThrough += 1;
        }
    }
}

void zadNetworkLocal::DropNode(int32 node, const char* reason)
{
    RemoveNode(node, reason, true);
}

// Ends one connection. For a client whose server it is, that means the whole network game; on a
// server the record is freed and its players leave. Nodes that are not connected are left alone,
// so a second call has no effect.
void zadNetworkLocal::RemoveNode(int32 node, const char* reason, bool tellPeer)
{
    if (node < 0 || node >= kNodeCount) {
        return;
    }
    if (m_iState == 5 && node == m_iServerNodeIndex) {
        zadPlatform::cApp->Print("Disconnected from Server: %s\n", reason);
        // The reason is copied first: it may be the text of the datagram being read.
        const zadStr text(reason);
        Shutdown(false);
        NotifyOnceSettled("Disconnected from Server", text.c_str());
        return;
    }
    zadNetworkNode& record = m_aNodes[node];
    if (record.m_iState != zadNetworkNode::kConnected) {
        return;
    }
    zadPlatform::cApp->Print("Dropped node %d: %s\n", node, reason);
    if (tellPeer && m_iState == 4) {
        // The client is told why, with the leave a shutting-down server sends (as often, since it
        // is not resent); a client that would not hear it still times out.
        zadPacketBuffer leave(kPacketSize);
        leave.WriteByte(kNetRejectOrLeave);
        const int32 length = int32(std::strlen(reason));
        leave.WriteString(reason, length < kMaxLeaveReasonBytes ? length : kMaxLeaveReasonBytes);
        // Sent before the record is freed, because SendPacketToNode ignores a free node.
        for (int32 pass = 0; pass < kNetLeaveRepeats; ++pass) {
            SendPacketToNode(node, leave);
        }
    }
    // Freed before the players are removed, so whatever messages the game sends about their
    // leaving are not queued for this node.
    record.m_iState = zadNetworkNode::kFree;
    // A copy, so the loop does not depend on the record's own list staying unchanged while the
    // game removes the players.
    zadArray<int32> players = record.m_aPlayers;
    for (uint32 i = 0; i < players.Length(); ++i) {
        if (players[i] >= 0 && players[i] < kMaxPlayers) {
            Game()->RemovePlayer(players[i], reason);
        }
    }
}

bool zadNetworkLocal::IsNodeActive(int32 node)
{
    return node >= 0 && node < kNodeCount &&
           (m_aNodes[node].m_iState == zadNetworkNode::kConnected || m_aNodes[node].m_iState == zadNetworkNode::kLocal);
}

const zadArray<int32>* zadNetworkLocal::GetNodePlayers(int32 node)
{
    return node >= 0 && node < kNodeCount ? &m_aNodes[node].m_aPlayers : nullptr;
}

uint16 zadNetworkLocal::GetPlayerPing(uint32 playerId)
{
    return playerId < uint32(kMaxPlayers) ? m_aPlayerPing[playerId] : 0;
}

// Without a network game the player is simply removed, and a client can remove nobody. On a server
// a remote player's whole node is dropped, so others playing on it leave too; a player of the
// host's own node goes alone.
void zadNetworkLocal::KickPlayer(int32 playerId)
{
    if (m_iState == 0) {
        Game()->RemovePlayer(playerId, "Removed from game");
        return;
    }
    if (m_iState != 4) {
        return;
    }
    for (int32 i = 0; i < kNodeCount; ++i) {
        if (m_aNodes[i].m_iState != zadNetworkNode::kFree && m_aNodes[i].m_aPlayers.Contains(playerId)) {
            if (m_aNodes[i].m_iState == zadNetworkNode::kConnected) {
                DropNode(i, "Kicked from the server");
                return;
            }
            break;
        }
    }
    Game()->RemovePlayer(playerId, "Kicked from the server");
}

void zadNetworkLocal::SendCvarChange(const char* name, const char* value)
{
    Messages()->SendCvar(name, value);
}

// ---------------------------------------------------------------------------------------------
// Pings, time-outs and the per-state steps

void zadNetworkLocal::ServerPingStep()
{
    m_fPingTimer += kStep;
    for (zadNetworkNode& record : m_aNodes) {
        // Runs only while an echo is awaited, so at the echo it holds the round trip, in steps of
        // kStep.
        if (record.m_iState == zadNetworkNode::kConnected && !record.m_bPingAnswered) {
            record.m_pingTimer += double(kStep);
        }
    }
    if (m_fPingTimer < kNetPingInterval) {
        return;
    }
    m_fPingTimer = 0.0f;
    // Collects one table of player pings, three bytes per player, that goes out with every node's
    // ping. Players of the host's own node are not in it.
    m_entry.Clear();
    for (int32 i = 0; i < kNodeCount; ++i) {
        zadNetworkNode& record = m_aNodes[i];
        if ((record.m_iState != zadNetworkNode::kConnected && record.m_iState != zadNetworkNode::kLocal) ||
            i == m_iOwnNodeIndex) {
            continue;
        }
        for (uint32 p = 0; p < record.m_aPlayers.Length(); ++p) {
            const int32 id = record.m_aPlayers[p];
            m_entry.WriteByte(uint8(id));
            m_entry.WriteUInt16(id >= 0 && id < kMaxPlayers ? m_aPlayerPing[id] : 0);
        }
        record.m_bPingAnswered = false;
        // The echo time counts from this ping (a node that never answered has counted since it
        // connected).
        record.m_pingTimer = 0.0;
        if (record.m_iState == zadNetworkNode::kConnected) {
            // Each ping's byte is drawn afresh: only a node that receives it can echo it.
            record.m_previousPingSequence = record.m_pingSequence;
            record.m_pingSequence = RandomByte(record.m_previousPingSequence);
        }
    }
    // A second pass, because the table must be complete before the first ping carries it.
    for (int32 i = 0; i < kNodeCount; ++i) {
        zadNetworkNode& record = m_aNodes[i];
        if (record.m_iState != zadNetworkNode::kConnected) {
            continue;
        }
        m_scratch.Clear();
        m_scratch.WriteByte(kNetPing);
        m_scratch.WriteByte(record.m_pingSequence);
        m_scratch.WriteBuffer(m_entry);
        SendPacketToNode(i, m_scratch);
    }
}

void zadNetworkLocal::ReadPing(zadPacketBuffer& payload)
{
    const uint8 sequence = payload.ReadByte();
    if (payload.Error()) {
        return;
    }
    // Cleared first, so players the table does not list, such as the host's own or those who left,
    // show 0 instead of an old value.
    for (uint16& ping : m_aPlayerPing) {
        ping = 0;
    }
    while (payload.Remaining() >= 3) {
        const uint8 id = payload.ReadByte();
        const uint16 ping = payload.ReadUInt16();
        if (id < kMaxPlayers) {
            m_aPlayerPing[id] = ping;
        }
    }
    m_aNodes[m_iServerNodeIndex].m_fTimeout = 0.0f;
    // The echo carries the type and the byte and nothing more; ReadRequestEcho on the server
    // insists on a length of two.
    m_scratch.Clear();
    m_scratch.WriteByte(kNetPing);
    m_scratch.WriteByte(sequence);
    SendPacketToNode(m_iServerNodeIndex, m_scratch);
}

void zadNetworkLocal::ReadEcho(int32 node, zadPacketBuffer& payload)
{
    zadNetworkNode& record = m_aNodes[node];
    const uint8 sequence = payload.ReadByte();
    // Only one echo per ping counts. Once the ping is answered or spent, everything until the next
    // one is ignored.
    if (payload.Error() || record.m_bPingAnswered) {
        return;
    }
    if (sequence != record.m_pingSequence) {
        // A late echo of the ping before waits for the next; any other byte is a guess, and the
        // ping is spent (a real client echoes each ping once, with its byte).
        if (sequence != record.m_previousPingSequence) {
            record.m_bPingAnswered = true;
        }
        return;
    }
    // The echo of the latest ping: the node still receives the server.
    record.m_fTimeout = 0.0f;
    // The first sample fills all four places, so the average does not start near zero. Echo times
    // of 0.125 and then 0.0625 seconds give 125 ms at first, then (3 * 0.125 + 0.0625) / 4, which
    // is 109 ms.
    if (record.m_bFirstPingSample) {
        record.m_bFirstPingSample = false;
        for (double& sample : record.m_samples) {
            sample = record.m_pingTimer;
        }
    }
    record.m_samples[record.m_sampleIndex] = record.m_pingTimer;
    record.m_sampleIndex = uint8((record.m_sampleIndex + 1) & 3);
    double mean = 0.0;
    for (const double sample : record.m_samples) {
        mean += sample;
    }
    mean = mean / 4.0 * 1000.0;
    record.m_ping = uint16(mean < 0.0 ? 0.0 : (mean > 65535.0 ? 65535.0 : mean));
    record.m_pingTimer = 0.0;
    record.m_bPingAnswered = true;
    for (uint32 p = 0; p < record.m_aPlayers.Length(); ++p) {
        const int32 id = record.m_aPlayers[p];
        if (id >= 0 && id < kMaxPlayers) {
            m_aPlayerPing[id] = record.m_ping;
        }
    }
}

void zadNetworkLocal::ServerStep()
{
    SendMasterServerHeartbeat(false);
    bool anyConnected = false;
    bool allUnacked = true;
    for (int32 i = 0; i < kNodeCount && m_iState == 4; ++i) {
        zadNetworkNode& record = m_aNodes[i];
        if (record.m_iState != zadNetworkNode::kConnected) {
            continue;
        }
        // On a server only the echo of the latest ping sets this timer back, and that holds for
        // nodes still waiting to join as well.
        if (record.m_fTimeout > kNetTimeout) {
            DropNode(i, "Ping timeout");
            continue;
        }
        record.m_fTimeout += kStep;
        if (!record.m_bVerified) {
            // A held node's players join once the game can take them.
            AdmitNode(i);
            continue;
        }
        anyConnected = true;
        // The oldest unacknowledged block has content, so something is waiting for this node's
        // acknowledgment.
        const bool unacked = record.m_iAcked + 1 <= record.m_iCurrent && record.m_outgoing.IsAllocated() &&
                             record.m_outgoing.Slot(record.m_iAcked + 1).Length() != 0;
        allUnacked = allUnacked && unacked;
    }
    // Counts only while every verified client is behind. One client that keeps up sets it to zero,
    // so trouble with a single peer does not bring up the disconnect icon on the host.
    if (anyConnected && allUnacked) {
        m_fUnackedTime += kStep;
    } else {
        m_fUnackedTime = 0.0f;
    }
}

// Keeps watch over the one connection a client has: gives up when the server stays silent too
// long, counts the time for the disconnect icon and repeats the request while the join is
// incomplete.
void zadNetworkLocal::ClientStep()
{
    zadNetworkNode& server = m_aNodes[m_iServerNodeIndex];
    if (server.m_fTimeout > kNetTimeout) {
        zadPlatform::cApp->Print("Server timed out\n");
        Menus()->CloseAll();
        Shutdown(false);
        // Comes after Shutdown, which asks for the change of game state that would close the
        // notice again.
        NotifyOnceSettled("Server timed out", "");
        return;
    }
    server.m_fTimeout += kStep;
    const bool unacked = server.m_iAcked + 1 <= server.m_iCurrent && server.m_outgoing.IsAllocated() &&
                         server.m_outgoing.Slot(server.m_iAcked + 1).Length() != 0;
    m_fUnackedTime = unacked ? m_fUnackedTime + kStep : 0.0f;
    // A client whose request or whose answers to the challenge were lost hears nothing more: it
    // asks again (as it did while connecting), once a second while it hears nothing.
    if (m_bJoinPending) {
        m_fServerQuiet += kStep;
        if (m_fServerQuiet >= 1.0f) {
            m_fServerQuiet = 0.0f;
            // Carries the same key as the first request, so the server answers from the node or
            // the entry it already has, and starts a new one only when it has neither.
            BuildConnectRequest(m_scratch);
            SendConnectionlessPacket(m_scratch);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Master server: the heartbeat

void zadNetworkLocal::SendMasterServerHeartbeat(bool force)
{
    if (!m_bHeartbeatsEnabled) {
        return;
    }
    if (force) {
        // Puts the timer at the end of its interval, so the test below sends at once.
        m_fHeartbeatTimer = kNetHeartbeatInterval;
    }
    if (m_iState != 4 || !sv_broadcast.GetBool()) {
        m_fHeartbeatTimer = 0.0f;
        return;
    }
    if (m_fHeartbeatTimer >= kNetHeartbeatInterval) {
        // Restarted before the name is resolved, so after a failure the next attempt comes a whole
        // interval later and not on every step.
        m_fHeartbeatTimer = 0.0f;
        uint64 master = 0;
        if (!ResolveMasterServer(master)) {
            zadPlatform::cApp->Print(
                "zadNetwork::SendMasterServerHeartbeat: Failed to resolve master server address %s\n",
                sv_masterserver.GetString());
        } else {
            m_scratch.Clear();
            m_scratch.WriteByte(kNetHeartbeat);
            m_scratch.WriteUInt32(kNetworkDefaultKey);
            m_scratch.WriteUInt16(m_port);
            SendRawPacketToAddress(m_scratch, master);
        }
    }
    m_fHeartbeatTimer += kStep;
}

// Splits the setting at its first colon. "host" uses port 20700 and "host:1234" uses 1234; with a
// second colon, as in "a:1:2", the host is "a" and the port stays 20700. A port that is not a
// number becomes 0 and is refused.
bool zadNetworkLocal::ResolveMasterServer(uint64& out)
{
    zadStr text(sv_masterserver.GetString());
    int32 port = kNetworkMasterPort;
    const int32 colon = text.IndexOf(':');
    if (colon >= 0) {
        if (text.IndexOf(":", colon + 1) < 0) {
            port = std::atoi(text.c_str() + colon + 1);
        }
        text.Truncate(uint(colon));
    }
    if (port <= 0 || port > 65535) {
        return false;
    }
    return UDP()->ResolveAddress(out, text.c_str(), port);
}

// ---------------------------------------------------------------------------------------------
// Master server: the list query and the browser's challenges

void zadNetworkLocal::CloseBrowser()
{
    // The browser has a transport, socket and packet of its own, so a query and a network game do
    // not read each other's datagrams.
    if (m_pBrowserTransport != nullptr) {
        m_pBrowserTransport->CloseConnection(m_pBrowserPacket, m_pBrowserSocket);
    }
    m_pBrowserSocket = nullptr;
    m_pBrowserPacket = nullptr;
    m_pBrowserTransport = nullptr;
}

void zadNetworkLocal::SendMasterServerListRequest()
{
    // Browser states as used here: 0 idle, 1 reading the master's list, 2 asking the listed
    // servers, 3 list left unfinished. A new query may start only from 0 or 3, so a running one is
    // not disturbed.
    if (m_iBrowserState != 0 && m_iBrowserState != 3) {
        return;
    }
    uint64 master = 0;
    if (!ResolveMasterServer(master)) {
        zadPlatform::cApp->Print(
            "zadNetwork::SendMasterServerListRequest: Failed to resolve master server address %s\n",
            sv_masterserver.GetString());
        return;
    }
    m_qwMasterAddress = master;
    CloseBrowser();
    m_pBrowserTransport = UDP();
    m_pBrowserSocket = m_pBrowserTransport->OpenSocket(0);
    m_pBrowserPacket = m_pBrowserTransport->NewPacket();
    if (m_pBrowserPacket != nullptr) {
        m_pBrowserPacket->SetAddress(master);
    }
    // The servers frame their replies with this key, so a late reply to an earlier query does not
    // unwrap and is dropped.
    m_dwQueryKey = NewConnectionKey();
    m_aServers.Clear();
    m_aEntries.Clear();
    std::memset(m_lastListed, 0, sizeof(m_lastListed));
    m_iBrowserState = 1;
    m_fBrowserTimer = 0.0f;
    m_iBrowserSeconds = 0;
    m_iNextServer = 0;
    m_fPaceTimer = 0.0f;
    // Six zero bytes stand for no entry yet; later requests name the last entry received, from
    // which the list goes on.
    const uint8 zeros[6] = {};
    SendMasterServerListRequestPacket(zeros);
}

void zadNetworkLocal::SendMasterServerListRequestPacket(const uint8 last[6])
{
    if (m_pBrowserPacket == nullptr || m_pBrowserSocket == nullptr) {
        zadPlatform::cApp->Print("zadNetwork::SendMasterServerListRequest: Can't send if pack data is NULL\n");
        return;
    }
    zadPacketBuffer request(16);
    request.WriteByte(kNetListRequest);
    request.WriteUInt32(kNetworkDefaultKey);
    request.WriteBytes(last, 6);
    if (request.Error()) {
        zadPlatform::cApp->Print(
            "zadNetwork::SendMasterServerListRequest: Failed to construct request packet (buffer error)\n");
        return;
    }
    m_pBrowserSocket->SendRawPacket(request.Data(), request.Length(), m_qwMasterAddress);
}

void zadNetworkLocal::UpdateMasterServerQuery()
{
    if (m_iBrowserState == 1 || m_iBrowserState == 2) {
        if (m_pBrowserSocket == nullptr || m_pBrowserPacket == nullptr) {
            m_iBrowserState = 0;
            return;
        }
        if (m_iBrowserState == 1) {
            ReadMasterServerList();
        } else {
            TickMasterServerEntries();
            for (uint32 i = 0; i < m_aServers.Length(); ++i) {
                m_aServers[i].m_fAge += kStep;
            }
        }
        return;
    }
    // The socket is closed here, on the call after the query has ended, so the steps that end it
    // can finish with the packet they are reading.
    if (m_pBrowserSocket != nullptr || m_pBrowserPacket != nullptr) {
        CloseBrowser();
    }
}

void zadNetworkLocal::ReadMasterServerList()
{
    bool progress = false;
    for (int32 count = 0; count < kMaxDatagramsPerFrame && m_iBrowserState == 1; ++count) {
        const int32 received = m_pBrowserSocket->ReceivePacket(m_pBrowserPacket);
        if (received <= 0) {
            break;
        }
        // Only the master server lists servers.
        if (m_pBrowserPacket->GetAddress() != m_qwMasterAddress) {
            continue;
        }
        const uint8* bytes = m_pBrowserPacket->GetData();
        // Each entry is six bytes; a shorter rest at the end of a datagram is ignored.
        for (int32 at = 0; at + 6 <= received; at += 6) {
            const uint8* e = bytes + at;
            // Entries are the address and port read big-endian and kept as the address value,
            // so the octets travel last first and the port low byte first.
            const uint64 address = NetAddress_Make(e[3], e[2], e[1], e[0], uint16((e[5] << 8) | e[4]));
            const bool terminator = (e[0] | e[1] | e[2] | e[3]) == 0 || (e[4] | e[5]) == 0;
            if (terminator) {
                // Set to the full waiting time of TickMasterServerEntries, so the first round of
                // challenges starts without a pause.
                m_fBrowserTimer = 3.0f;
                m_iBrowserSeconds = 0;
                m_iBrowserState = 2;
                zadPlatform::cApp->Print("Master server lists %u servers\n", m_aServers.Length());
                for (uint32 i = 0; i < m_aServers.Length(); ++i) {
                    zadPlatform::cApp->Print("  %s\n", NetAddress_Text(m_aServers[i].m_qwAddress).c_str());
                }
                break;
            }
            // Remembered before the checks, so an entry that is skipped as unusable or repeated
            // still moves the next request forward.
            std::memcpy(m_lastListed, e, 6);
            if (!NetAddress_IsUnicast(address) || m_aServers.Length() >= uint32(kMaxListedServers)) {
                continue;
            }
            bool listed = false;
            for (uint32 i = 0; i < m_aServers.Length() && !listed; ++i) {
                listed = m_aServers[i].m_qwAddress == address;
            }
            if (!listed) {
                zadNetworkListedServer server;
                server.m_qwAddress = address;
                m_aServers.Push(server);
                progress = true;
            }
        }
    }
    if (m_iBrowserState != 1) {
        return;
    }
    // New entries came, so the next part is asked for right away. Datagrams that only repeat known
    // servers are no progress and leave the time limit running.
    if (progress) {
        m_fBrowserTimer = 0.0f;
        m_iBrowserSeconds = 0;
        SendMasterServerListRequestPacket(m_lastListed);
        return;
    }
    if (m_fBrowserTimer >= 5.0f) {
        zadPlatform::cApp->Print("Master server did not finish the list (%u servers)\n", m_aServers.Length());
        m_iBrowserState = 3;
        return;
    }
    m_fBrowserTimer += kStep;
    // While the master is silent the same request is repeated when the timer passes 1, 2, 3 and 4
    // seconds; at 5 the query ends in state 3.
    if (int32(m_fBrowserTimer) > m_iBrowserSeconds && m_fBrowserTimer < 5.0f) {
        m_iBrowserSeconds = int32(m_fBrowserTimer);
        SendMasterServerListRequestPacket(m_lastListed);
    }
}

// Collects the replies of listed servers and sends the challenges, one at a time, in rounds. A
// server that answered leaves m_aServers, so a later round asks only those still silent, and the
// query ends when none is left.
void zadNetworkLocal::TickMasterServerEntries()
{
    if (m_aServers.Length() == 0) {
        m_iNextServer = 0;
        m_iBrowserState = 0;
        return;
    }
    for (int32 count = 0; count < kMaxDatagramsPerFrame; ++count) {
        const int32 received = m_pBrowserSocket->ReceivePacket(m_pBrowserPacket);
        if (received <= 0) {
            break;
        }
        if (received < 5 || received > kDatagramSize) {
            continue;
        }
        // Replies only from servers still waiting for theirs.
        const uint64 sender = m_pBrowserPacket->GetAddress();
        int32 index = -1;
        for (uint32 i = 0; i < m_aServers.Length() && index < 0; ++i) {
            index = m_aServers[i].m_qwAddress == sender ? int32(i) : -1;
        }
        if (index < 0) {
            continue;
        }
        zadPacketBuffer reply(kDatagramSize);
        reply.SetData(m_pBrowserPacket->GetData(), received);
        if (!Unwrap(reply, m_dwQueryKey) || reply.ReadByte() != kNetChallenge) {
            continue;
        }
        zadNetworkBrowserEntry entry;
        entry.m_sMap = PeerText(reply.ReadString());
        entry.m_sHost = PeerText(reply.ReadString());
        const uint8 mode = reply.ReadByte();
        if (reply.Error() || entry.m_sMap.Length() > kChallengeTextBytes ||
            entry.m_sHost.Length() > kChallengeTextBytes) {
            continue;
        }
        entry.m_bValid = true;
        // The age was set to 0 when the latest challenge went to this server and has grown by
        // kStep per Update since, so it is the reply time in seconds.
        entry.m_fPing = m_aServers[uint32(index)].m_fAge;
        entry.m_sMode = mode == 0 ? "Singleplayer" : (mode == 1 ? "Deathmatch" : "Unknown");
        entry.m_qwAddress = sender;
        m_aServers.RemoveIndex(uint32(index));
        // Removing an entry moves those behind it down by one. If the next to ask was 5 and server
        // 2 has answered, the same server now stands at 4; without the correction it would be
        // passed over.
        if (m_iNextServer > index) {
            m_iNextServer -= 1;
        }
        zadPlatform::cApp->Print("%s: %s, %s, %s\n", NetAddress_Text(sender).c_str(), entry.m_sMap.c_str(),
                                 entry.m_sHost.c_str(), entry.m_sMode.c_str());
        m_aEntries.Push(entry);
    }
    // Between two rounds three seconds go by for replies to come in; they are read above
    // meanwhile.
    if (m_fBrowserTimer < 3.0f) {
        m_fBrowserTimer += kStep;
        return;
    }
    if (m_iNextServer < int32(m_aServers.Length())) {
        m_fPaceTimer += kStep;
        // One challenge per 0.03 seconds of steps, so a long list does not go out in a single
        // burst.
        if (m_fPaceTimer >= 0.03f) {
            zadPacketBuffer challenge(16);
            challenge.WriteByte(kNetChallenge);
            challenge.WriteUInt32(m_dwQueryKey);
            if (challenge.Error()) {
                zadPlatform::cApp->Print(
                    "zadNetwork::TickMasterServerEntries: Failed to construct challenge packet (buffer error)\n");
            } else {
                // A server has no record of the browser, so the request is framed with the default
                // key. The query key travels inside it for the reply.
                const zadPacketBuffer frame = Wrap(challenge, kNetworkDefaultKey);
                m_pBrowserSocket->SendRawPacket(frame.Data(), frame.Length(),
                                                m_aServers[uint32(m_iNextServer)].m_qwAddress);
            }
            m_aServers[uint32(m_iNextServer)].m_fAge = 0.0f;
            m_iNextServer += 1;
            m_fPaceTimer = 0.0f;
        }
    }
    if (m_iNextServer >= int32(m_aServers.Length())) {
        m_iNextServer = 0;
        m_fBrowserTimer = 0.0f;
        // In this state the member counts rounds, not seconds. The third round ends the query, and
        // servers that are still silent are dropped from the list.
        m_iBrowserSeconds += 1;
        if (m_iBrowserSeconds >= 3 || m_aServers.Length() == 0) {
            m_aServers.Clear();
            m_iBrowserState = 0;
        }
    }
}
