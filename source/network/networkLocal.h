// zadNetworkLocal: the network object of the game (zad::cNetwork).
//
// It holds the network state (0 idle, 2 connecting to an address, 3 joining through a lobby,
// 4 hosting, 5 joined), the transport in use with its socket and packets, the table of 17 nodes,
// the connection key and the timers. The game thread calls Update once per frame before the
// frame's tics (receive, time-outs, pings, connecting), RunReceivedCommands once per tic and Flush
// after the tics (command data and acknowledgments out, statistics). Every timer advances by a
// fixed 1/60 s per call, whatever time really passed.
//
// Datagrams are framed: a CRC-32 of the plain payload (big-endian) and the payload XOR-ed with a
// 4-byte key (the default key for connect requests and challenges, the client's connection key
// for everything after). The first payload byte is the type: 1 connect request / accept, 2 reject
// / leave (a server's leave to a client it drops carries the reason), 3 ping / echo, 4 command
// data, 7 player updates, 9 acknowledgment, 10 compressed, 13 server challenge. Game messages go
// out as numbered command blocks that each side keeps until the peer acknowledges them, resends
// every 0.35 s and runs strictly in order.
//
// Everything a peer sends is checked: a client takes datagrams only from its server's address; a
// server lets one IPv4 address hold at most kRequestsPerAddress entries of its request table (its
// newest request taking the place of its own oldest that has not begun to answer) and answers
// challenges at most twice a second per address. A request holds no node record: it is answered
// with the accept and kChallengePings pings whose sequence bytes are derived from the server's
// secret, the sender's address and key and the time of the request, and it is remembered only as
// an entry of the request table (the client's key, which later datagrams are scrambled with, and
// the accept's offer), in a bucket chosen by a keyed hash of the address, so that forged requests
// from other addresses cannot push a real client's entry out within a round trip (an entry younger
// than kRequestProtection is never replaced, nor one whose bytes have begun to come back, for its
// lifetime; an older one is, by a new request). A wrong echo ends its request, whose entry stays
// taken until it may be replaced, so the table takes at most its size in guesses a second. Once
// every challenge byte came back, the address is the peer's: the request takes the node record it
// was offered, and its players join as soon as the game is in a level or at the title with no
// change pending (until then the node is held: pinged, but given no game). A node is sent at most
// three times the bytes it sent until its players joined. A node stays only while it proves it
// still receives the server: by echoing the byte of the latest ping (each drawn at random; a wrong
// byte spends that ping). Acknowledgments free blocks but keep no node: the block numbers can be
// guessed. Lengths and counts are bounded against the bytes present; a frame reads at most
// kMaxDatagramsPerFrame datagrams.
//
// A client is joined from the accept on, but until the server's first commands come it waits:
// when it hears nothing from the server for a second it asks again (under the same key), and an
// accept that offers another node record or other player ids (its request was lost and a new
// one made) replaces the first.
//
// The object can be instantiated more than once (tests run a server and clients in one process):
// each has its own services (transport, game, game messages, menus), scratch buffers and rings.
// The rings of a node (2 x 1024 blocks of 1196 bytes) are allocated when it connects and freed
// when the session ends; queueing a message never allocates. Game thread only.
#pragma once

#include "framework/array.h"
#include "framework/delegate.h"
#include "framework/kstring.h"
#include "framework/types.h"
#include "game/gameNetworkObjectPool.h"
#include "network/network.h"
#include "network/networkKey.h"
#include "network/packetBuffer.h"

class zadGameLocal;
class zadGlobalTexture;
class zadNetworkMessages;
class zadNetworkPacket;
class zadNetworkSocket;
class zadNetworkUDP;
class zadPakFile;
class zadUIMenuManager;

// One direction's command blocks of a node: 1024 slots indexed by sequence & 1023; a slot is
// empty when its length is 0.
class zadNetworkRing {
public:
    static constexpr int32 kSlots = 1024;
    static constexpr int32 kMask = kSlots - 1;

    zadNetworkRing() = default;
    ~zadNetworkRing() { Free(); }
    zadNetworkRing(const zadNetworkRing&) = delete;
    zadNetworkRing& operator=(const zadNetworkRing&) = delete;

    // Gives every slot its 1196 bytes (once); false when the memory is not there.
    bool Allocate();
    void Free();
    bool IsAllocated() const { return m_pSlots != nullptr; }
    // Empties every slot.
    void ClearAll();
    zadPacketBuffer& Slot(int32 sequence) { return m_pSlots[sequence & kMask]; }

private:
    static constexpr uint64 kBlockBytes = uint64(kSlots) * uint64(zadPacketBuffer::kPacketSize);

    zadPacketBuffer* m_pSlots = nullptr;
    uint8* m_pBlock = nullptr;
};

// One peer's record.
struct zadNetworkNode {
    enum : int32 { kFree = 0, kConnected = 2, kLocal = 3 };

    int32 m_iState = kFree;
    uint64 m_qwAddress = 0;
    int32 m_iReceivedThrough = 0;
    int32 m_iExecutedThrough = 0;
    zadNetworkRing m_incoming;
    int32 m_iAcked = 0;
    int32 m_iCurrent = 1;
    int32 m_iNextToSend = 1;
    zadNetworkRing m_outgoing;
    float m_fTimeout = 0.0f;
    double m_resendTimer = 0.0;
    uint16 m_ping = 0;
    bool m_bFirstPingSample = true;
    double m_pingTimer = 0.0;
    uint8 m_pingSequence = 0;
    // The byte of the ping before (a late echo of it neither counts nor spends the latest one).
    uint8 m_previousPingSequence = 0;
    uint8 m_sampleIndex = 0;
    double m_samples[4] = {};
    bool m_bPingAnswered = false;
    bool m_bAckPending = false;
    int32 m_iIndex = 0;
    uint32 m_dwKey = kNetworkDefaultKey;
    // The node's players in the game. On a server they join only once the node is verified.
    zadArray<int32> m_aPlayers;
    // The player ids the accept gave the node.
    zadArray<int32> m_aOffered;
    // Server: the node's players joined and it gets the game (a node record exists only for an
    // address that answered its challenge; until the game can take its players it is held). A
    // client's server node is verified from the start.
    bool m_bVerified = false;
    // Session time of the accept.
    double m_acceptedAt = 0.0;
    // Bytes received from and sent to the node while its players have not joined.
    uint64 m_qwBytesIn = 0;
    uint64 m_qwBytesOut = 0;
    // Session time of the last warning about a bad acknowledgment (negative: none yet).
    double m_lastBadAckWarning = -1.0;
};

// A connect request that has not answered its challenge yet: an entry of the server's request
// table. The challenge bytes are not kept: they are derived again from the entry.
struct zadNetworkRequest {
    uint64 m_qwAddress = 0;
    uint32 m_dwKey = 0;
    // The coarse time of the request the challenge bytes are derived from.
    uint32 m_dwEpoch = 0;
    // Session time of the request (0: the entry is free).
    double m_time = 0.0;
    // Session time the challenge pings were last sent.
    double m_pingedAt = 0.0;
    uint32 m_dwBytesIn = 0;
    uint32 m_dwBytesOut = 0;
    // The node record and player ids the accept offered.
    uint8 m_node = 0;
    uint8 m_nPlayers = 0;
    uint8 m_ids[8] = {};
    // Bit i: challenge byte i came back. An entry one of whose bytes came back keeps its place
    // until it is proven or has waited its time.
    uint8 m_echoed = 0;
    // The share of the entry's address (-1: none) and the entries before and after it in it.
    int32 m_iShare = -1;
    int32 m_iPrevOfShare = -1;
    int32 m_iNextOfShare = -1;
};

// The entries of the request table one IPv4 address holds: a list through the entries, oldest
// first, in a chain of the shares whose addresses hash alike (or of the free shares).
struct zadNetworkAddressShare {
    uint32 m_dwIP = 0;
    int32 m_iNext = -1;
    int32 m_iFirst = -1;
    int32 m_iLast = -1;
    int32 m_nEntries = 0;
};

// A server that the master server listed, while the browser challenges it.
struct zadNetworkListedServer {
    uint64 m_qwAddress = 0;
    // Seconds since this server's last challenge.
    float m_fAge = 0.0f;
};

// A server that answered the browser's challenge.
struct zadNetworkBrowserEntry {
    bool m_bValid = false;
    // Seconds between the challenge and the reading of the reply (0: not a listed server).
    float m_fPing = 0.0f;
    zadStr m_sMap;
    zadStr m_sHost;
    zadStr m_sMode;
    uint64 m_qwAddress = 0;
};

class zadNetworkLocal final : public zadNetwork {
public:
    static constexpr int32 kNodeCount = 17;
    static constexpr int32 kMaxClientNodes = 16;
    static constexpr int32 kMaxPlayers = 16;
    static constexpr int32 kMaxLocalPlayers = 8;
    static constexpr int32 kPacketSize = zadPacketBuffer::kPacketSize;
    static constexpr int32 kDatagramSize = zadPacketBuffer::kDatagramSize;
    // The most command bytes one block carries (room for its sequence and length in a datagram).
    static constexpr int32 kMaxBlockBytes = kPacketSize - 8;
    // Datagrams read in one frame; the rest wait for the next frame.
    static constexpr int32 kMaxDatagramsPerFrame = 4096;
    // An unverified node is sent at most this many times the bytes received from it.
    static constexpr int32 kUnverifiedSendFactor = 3;
    // The pings that follow an accept: each sequence byte must come back before the request
    // takes a node record.
    static constexpr int32 kChallengePings = 4;
    // The request table: buckets chosen by a keyed hash of the address, of kRequestWays entries.
    static constexpr int32 kRequestBuckets = 2048;
    static constexpr int32 kRequestWays = 4;
    // The most entries of the table one IPv4 address holds (its ports together): a new request
    // from an address that holds them takes the place of the address's own oldest that has not
    // begun to answer, so what one sender asks for costs that sender, not another port of the
    // address. The shares are found through kShareChains chains of a keyed hash.
    static constexpr int32 kRequestsPerAddress = 16;
    static constexpr int32 kShareChains = 4096;
    // Seconds a request keeps its entry whatever comes after it (a round trip to answer in); a
    // new request in a bucket of such entries only (or of entries whose bytes began to come
    // back) is not taken (the client asks again in a second).
    static constexpr double kRequestProtection = 1.0;
    // Seconds a request waits for its challenge bytes; its unanswered pings go out again every
    // kChallengeResendInterval seconds meanwhile.
    static constexpr double kRequestLifetime = 6.0;
    static constexpr double kChallengeResendInterval = 1.0;
    // Challenge replies to one address in one second, and the text each may carry.
    static constexpr int32 kChallengeRepliesPerSecond = 2;
    static constexpr int32 kChallengeTextBytes = 64;
    // A server prints at most this many lines about connect requests (new ones, wrong answers
    // to the challenge, refusals for want of a node) in each summary period; the rest are only
    // counted, and at the period's end a summary line tells how many requests came and what
    // became of them (when some were refused, unanswered or left out of the log).
    static constexpr int32 kRequestLinesPerSummary = 20;
    static constexpr double kRequestSummaryInterval = 20.0;
    // Servers a master-server list may name.
    static constexpr int32 kMaxListedServers = 1024;
    static constexpr float kStep = 1.0f / 60.0f;
    // Seconds without an acknowledgment before the disconnect icon shows.
    static constexpr float kDisconnectIconDelay = 3.0f;
    // Where the icon is drawn, in a virtual screen of 1280 x 960.
    static constexpr float kDisconnectIconX = 0.0f;
    static constexpr float kDisconnectIconY = 96.0f;

    // The services this object talks to; a null one is the global service of that kind.
    struct Services {
        zadNetworkUDP* pUDP = nullptr;
        zadNetworkUDP* pLobbyTransport = nullptr; // null: zad::cLobbyTransport
        zadGameLocal* pGame = nullptr;
        zadNetworkMessages* pMessages = nullptr;
        zadUIMenuManager* pMenus = nullptr;
        zadPakFile* pPakFile = nullptr;
    };

    zadNetworkLocal();
    ~zadNetworkLocal() override;

    void SetServices(const Services& services) { m_services = services; }
    const Services& GetServices() const { return m_services; }

    // ---- zadNetwork ----
    void Update() override;
    void Flush() override;
    void RunReceivedCommands() override;
    void Shutdown(bool quiet) override;
    bool ProcessConnectRequests() override;
    int32 GetState() override { return m_iState; }
    uint16 GetPort() override { return m_port; }
    int32 StartServer(int32 transport) override;
    bool JoinByAddress(const char* host, uint16 port) override;
    void JoinLobby(uint64 lobbyId) override;
    bool JoinCurrentLobby() override;
    void SetLobbyMap(const char* value) override;
    void SetLobbyDataInt(const char* key, int32 value) override;
    bool HasConnectRequest() override;
    void SendCommand(const zadPacketBuffer& message) override;
    void SendCommandToNode(int32 node, const zadPacketBuffer& message) override;
    // Queues the game messages' shared outgoing buffer for one node.
    void SendCommandToNodeIndex(int32 node);
    void BroadcastPacket(const zadPacketBuffer& message) override { SendUnreliableToAll(message); }
    void DisconnectNode(int32 node, const char* reason) override { DropNode(node, reason); }
    bool IsNodeActive(int32 node) override;
    const zadArray<int32>* GetNodePlayers(int32 node) override;
    uint16 GetPlayerPing(uint32 playerId) override;
    void KickPlayer(int32 playerId) override;
    void SendCvarChange(const char* name, const char* value) override;

    // ---- the network object pool (the server reuses released ids) ----
    void NetObjClearPool() override { m_pool.Clear(); }
    void NetObjAssignIDForce(zadGameObject* object, int32 id) override { m_pool.AssignIDForce(object, id); }
    int32 NetObjAssignID(zadGameObject* object) override { return m_pool.AssignID(object, m_iState == 4); }
    void NetObjReleaseID(zadGameObject* object) override { m_pool.ReleaseID(object, m_iState == 4); }
    zadGameObject* NetObjFromID(int32 id) override { return m_pool.FromID(id); }
    int32 NetObjPoolLength() override { return int32(m_pool.Length()); }
    zadNetworkObjectPool& GetObjectPool() { return m_pool; }

    // ---- framing and keys ----
    // A 1200-byte buffer holding the CRC-32 of the message and the message XOR-ed with the key.
    static zadPacketBuffer Wrap(const zadPacketBuffer& message, uint32 key);
    // Checks and unscrambles a framed datagram in place (the plain payload, position 0); false,
    // and the buffer unchanged, when it is not a frame of 1 to 1196 payload bytes under the key.
    static bool Unwrap(zadPacketBuffer& buffer, uint32 key);
    // A fresh random key: never 0, never the default key, never the key issued before.
    uint32 NewConnectionKey();

    // ---- sending ----
    void SendPacketToAddress(const zadPacketBuffer& message, uint64 address, uint32 key);
    void SendConnectionlessPacket(const zadPacketBuffer& message);
    void SendRawPacketToAddress(const zadPacketBuffer& message, uint64 address);
    void SendPacketToNode(int32 node, const zadPacketBuffer& message);
    void SendUnreliableToAll(const zadPacketBuffer& message);

    // ---- nodes ----
    void DropNode(int32 node, const char* reason);
    int32 FindNodeByAddress(uint64 address) const;
    const zadNetworkNode& GetNode(int32 node) const { return m_aNodes[uint32(node)]; }
    int32 GetOwnNodeIndex() const { return m_iOwnNodeIndex; }
    uint32 GetConnectionKey() const { return m_dwConnectionKey; }
    uint64 GetServerAddress() const { return m_qwServerAddress; }
    float GetUnackedTime() const { return m_fUnackedTime; }
    // The local port of the game's socket (0 without one).
    uint16 GetSocketPort() const;

    // ---- the ban list (dotted IPv4 texts) ----
    void BanAddress(const char* ipText) override;
    void UnbanAddress(const char* ipText) override;
    bool IsBanned(uint64 address) const;
    const zadArray<zadStr>& GetBanList() const { return m_aBanList; }

    // ---- what a hosting game says to the browser ----
    // Replaces what challenge replies carry (by default sv_map's file name, the first local
    // player's name and sv_gamemode 0 or not).
    void SetChallengeInfo(const char* mapName, const char* hostName, uint8 mode);

    // ---- the server browser ----
    // Starts a master-server list query ("listmaster"); ignored while one is listing or
    // challenging. The entries of the last query are emptied.
    void SendMasterServerListRequest();
    // 0 idle, 1 waiting for the list, 2 challenging servers, 3 finished without a complete list.
    int32 GetBrowserState() const { return m_iBrowserState; }
    const zadArray<zadNetworkListedServer>& GetListedServers() const { return m_aServers; }
    const zadArray<zadNetworkBrowserEntry>& GetBrowserEntries() const { return m_aEntries; }

    // ---- admission ----
    // The request of an address waiting for its challenge bytes (null: none).
    const zadNetworkRequest* FindRequest(uint64 address) const;
    // Entries of the request table in use (by requests waiting for their challenge bytes, and by
    // requests a wrong echo ended, until their entries may be replaced).
    int32 CountRequests() const;
    // Challenge byte i of a request.
    uint8 ChallengeByte(const zadNetworkRequest& request, int32 i) const;

    // ---- statistics ----
    // The byte counts published for the last second.
    uint32 GetPublishedSent() const { return m_dwPublishedSent; }
    uint32 GetPublishedReceived() const { return m_dwPublishedReceived; }

    // The text a peer sent, with control characters (but newlines) replaced, for printing.
    static zadStr PeerText(const zadStr& text);

    // Once per drawn frame ("OnDraw"): while hosting or joined and nothing was acknowledged for
    // kDisconnectIconDelay seconds, draws the disconnect icon at its own size (queued as a render
    // command when render commands run on another thread).
    void DrawDisconnectIcon();

private:
    zadNetworkUDP* UDP() const;
    zadNetworkUDP* LobbyTransport() const;
    // Opens the lobby transport's socket and packets; false (nothing open) without one.
    bool OpenLobbyTransport();
    void LeaveLobby();
    // A pending lobby join of the join listener, when the sign-in allows it.
    bool ProcessLobbyJoinRequest();
    zadGameLocal* Game() const;
    zadNetworkMessages* Messages() const;
    zadUIMenuManager* Menus() const;
    zadPakFile* PakFile() const;
    // The text form of the mounted packages' hash ("" before it is built).
    zadStr PackageHash() const;

    // Frees a connected node of a server and removes its players with the reason; tellPeer sends
    // the client a leave that carries the reason. A client's server node ends the network game.
    void RemoveNode(int32 node, const char* reason, bool tellPeer);
    void ResetNodes();
    void ResetNode(zadNetworkNode& node);
    bool PrepareRings(zadNetworkNode& node);
    void FreeRings();
    void CloseTransport();
    int32 SendFrame(const zadPacketBuffer& frame, uint64 address);

    // Receive pipeline and dispatch.
    void CheckForMessages();
    void ServerDispatch(zadPacketBuffer& payload, int32 node, uint64 sender, int32 datagramBytes);
    void ClientDispatch(zadPacketBuffer& payload);

    // Handshake.
    void SendConnectStep();
    void BuildConnectRequest(zadPacketBuffer& out);
    void HandleConnectionless(zadPacketBuffer& payload, uint8 type, uint64 sender, int32 datagramBytes);
    void HandleConnectReply(zadPacketBuffer& payload);
    // Reads an accept after its type byte; false when it is not one.
    bool ReadAccept(zadPacketBuffer& payload, int32& ownIndex, int32& count, int32 ids[kMaxLocalPlayers]);
    // Becomes the client of the accept's offer (every record reset); false when out of memory
    // (the network is shut down).
    bool TakeAccept(int32 ownIndex, int32 count, const int32 ids[kMaxLocalPlayers]);
    // A client's answer to its asking again while it waits: an offer that differs replaces the first.
    void ReadWaitingAccept(zadPacketBuffer& payload);
    void SendReject(uint64 address, uint32 key, const char* reason, const char* detail);
    void SendAccept(int32 node);
    void AnswerChallenge(uint32 queryKey, uint64 sender);
    // Takes the free node record index for the address; false when it is not free.
    bool AllocateNodeAt(int32 index, uint64 address);
    // The node record and player ids a new request is offered: the lowest free ones that no
    // waiting request was offered, else those offered to the fewest (two clients that ask at once
    // get different ones); false when there are too few.
    bool OfferNodeAndIds(int32 count, int32& node, zadArray<int32>& ids);
    // Whether a node whose players have not joined yet was given the id.
    bool IsIdHeld(int32 id) const;
    // The accept and the challenge pings of a request (the pings not yet echoed).
    void SendRequestAccept(zadNetworkRequest& request);
    void SendRequestPings(zadNetworkRequest& request);
    // Frees an entry of the request table.
    void ReleaseRequest(zadNetworkRequest& request);
    // Ends a request whose entry stays taken, by no address, until it may be replaced: its offer
    // is withdrawn (it still counts in its address's share).
    void EndRequest(zadNetworkRequest& request);
    // The entry a new request from the address takes (own: the address's entry of an earlier
    // attempt, or null), making room in the address's share; null when it is not taken.
    zadNetworkRequest* EntryForRequest(uint64 address, zadNetworkRequest* own);
    // The share of an IPv4 address (-1: none), made when asked to.
    int32 ShareOf(uint32 ip, bool make);
    void JoinShare(zadNetworkRequest& request, uint32 ip);
    void LeaveShare(zadNetworkRequest& request);
    // Empties the shares (the request table is empty or freed).
    void ClearShares();
    // The entry of the address in the request table (null: none).
    zadNetworkRequest* RequestOf(uint64 address);
    // The bucket of an address in the request table.
    uint32 RequestBucket(uint64 address) const;
    // A datagram from an address with a request entry: an echo of a challenge byte.
    void ReadRequestEcho(zadNetworkRequest& request, zadPacketBuffer& payload, int32 datagramBytes);
    // Every challenge byte came back: the request takes its node record.
    void ProveRequest(zadNetworkRequest& request);
    // Resends challenge pings and frees requests that waited too long.
    void RequestStep();
    // Whether a line about a request may be printed in this summary period (counts it, or the
    // line left out).
    bool RequestLineAllowed();
    // At the end of each summary period: the summary line, when there is something to tell.
    void RequestSummaryStep();
    // The players of a node whose address answered its challenge join the game and it gets the
    // join snapshot, once the game is in a level or at the title with no change pending.
    void AdmitNode(int32 node);
    // A fresh random byte other than avoid.
    uint8 RandomByte(uint8 avoid);
    void ConnectFailed(const char* text);
    // Shows the notice once no game-state change is pending (at once when none is): the end of
    // a network game returns to the title screen, and leaving a level closes the menus.
    void NotifyOnceSettled(const char* title, const char* text);
    void OpenSettledNotice();

    // Reliable delivery.
    void CycleAndSend(int32 node);
    void SendAck(int32 node);
    void ReadCommandData(int32 node, zadPacketBuffer& payload);
    bool ReadAck(int32 node, zadPacketBuffer& payload);
    void ServerPingStep();
    void ServerStep();
    void ClientStep();
    void ReadPing(zadPacketBuffer& payload);
    void ReadEcho(int32 node, zadPacketBuffer& payload);
    void StatisticsStep();

    // Master server.
    void SendMasterServerHeartbeat(bool force);
    bool ResolveMasterServer(uint64& out);
    void UpdateMasterServerQuery();
    void SendMasterServerListRequestPacket(const uint8 last[6]);
    void ReadMasterServerList();
    void TickMasterServerEntries();
    void CloseBrowser();

    Services m_services;

    uint16 m_port = 0;
    uint64 m_qwServerAddress = 0;
    zadNetworkSocket* m_pSocket = nullptr;
    zadNetworkPacket* m_pPacket = nullptr;
    zadNetworkPacket* m_pSendPacket = nullptr;
    int32 m_iState = 0;
    float m_fConnectTimer = 0.0f;
    int32 m_iConnectSendCounter = 0;
    // Client: no commands came from the server since the accept yet, and the seconds since it
    // was last heard meanwhile.
    bool m_bJoinPending = false;
    float m_fServerQuiet = 0.0f;
    float m_fUnackedTime = 0.0f;
    uint32 m_dwConnectionKey = 0;
    uint32 m_dwLastIssuedKey = 0;
    int32 m_iOwnNodeIndex = 0;
    int32 m_iServerNodeIndex = 0;
    zadNetworkNode m_aNodes[kNodeCount];
    uint16 m_aPlayerPing[kMaxPlayers] = {};
    uint64 m_qwBytesReceived = 0;
    uint64 m_qwBytesSent = 0;
    uint32 m_dwPublishedSent = 0;
    uint32 m_dwPublishedReceived = 0;
    float m_fStatsTimer = 0.0f;
    float m_fPingTimer = 0.0f;
    zadNetworkUDP* m_pTransport = nullptr;
    zadArray<zadStr> m_aBanList;
    bool m_bConnectRequestsChecked = false;
    // A notice that waits for a game-state change to be done.
    bool m_bNoticePending = false;
    zadStr m_sNoticeTitle;
    zadStr m_sNoticeText;

    // Session time (1/60 s per Update) for the per-address limits.
    double m_clock = 0.0;
    struct AddressTime {
        uint32 ip = 0;
        double time = -1.0e9;
        int32 count = 0;
    };
    static constexpr int32 kRecentAddresses = 64;
    AddressTime m_recentChallenges[kRecentAddresses];

    // The request table (kRequestBuckets x kRequestWays entries, allocated when hosting) and the
    // secret its hash and the challenge bytes are keyed with.
    zadArray<zadNetworkRequest> m_aRequests;
    // The addresses' shares of the table (one for each entry at most) and their chains' heads.
    zadArray<zadNetworkAddressShare> m_aShares;
    zadArray<int32> m_aShareChains;
    int32 m_iFreeShare = -1;
    // The entries in use (a time set): the per-frame step looks at the table only while some are.
    int32 m_nLiveRequests = 0;
    uint64 m_qwSecret[2] = {};
    // The requests waiting with each node record and each player id in their offer.
    int32 m_nNodeOffers[kNodeCount] = {};
    int32 m_nIdOffers[kMaxPlayers] = {};
    // The connect requests of the summary period (from addresses with no node).
    struct RequestCounts {
        int32 received = 0;
        int32 offered = 0;    // answered with an accept and its challenge
        int32 refused = 0;    // answered with a reject
        int32 wrong = 0;      // a wrong answer to the challenge ended them
        int32 unanswered = 0; // forgotten or replaced before they answered
        int32 lines = 0;      // lines printed about them
        int32 linesLeftOut = 0;
    };
    RequestCounts m_requestCounts;
    double m_requestSummaryAt = 0.0;

    // Heartbeats.
    bool m_bHeartbeatsEnabled = false;
    float m_fHeartbeatTimer = 180.0f;

    // The browser.
    int32 m_iBrowserState = 0;
    zadNetworkSocket* m_pBrowserSocket = nullptr;
    zadNetworkPacket* m_pBrowserPacket = nullptr;
    zadNetworkUDP* m_pBrowserTransport = nullptr;
    uint64 m_qwMasterAddress = 0;
    uint32 m_dwQueryKey = 0;
    float m_fBrowserTimer = 0.0f;
    int32 m_iBrowserSeconds = 0;
    zadArray<zadNetworkListedServer> m_aServers;
    uint8 m_lastListed[6] = {};
    int32 m_iNextServer = 0;
    float m_fPaceTimer = 0.0f;
    zadArray<zadNetworkBrowserEntry> m_aEntries;

    // What challenge replies carry.
    zadStr m_sChallengeMap;
    zadStr m_sChallengeHost;
    uint8 m_challengeMode = 0;
    bool m_bChallengeInfoSet = false;

    // Scratch buffers of this object.
    zadPacketBuffer m_receive{kDatagramSize};
    zadPacketBuffer m_scratch{kPacketSize};
    zadPacketBuffer m_entry{kPacketSize};
    zadPacketBuffer m_datagram{kPacketSize};

    zadNetworkObjectPool m_pool;

    zadDelegateConnection m_draw{&zadDelegateTable::GetGlobal(), "OnDraw", this, &zadNetworkLocal::DrawDisconnectIcon};
};

// The disconnect icon "gfx/zad/zad_disconnect.png" (loaded with the renderer's global textures).
zadGlobalTexture* Network_GetDisconnectTexture();
