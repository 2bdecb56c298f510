// zadPlatformClient: the platform SDK (platformSDK.h) of one signed-in user, over a back end that
// answers its requests and holds what the platform tells it later. Two back ends exist:
// zadPlatformWorldBackend, a world in this process (the offline platform and the unit tests'
// fake), and zadPlatformServiceBackend, the corvath-platform service on 127.0.0.1 over UDP.
//
// A request whose results the caller needs goes to the back end at once and waits for them; a
// refused one throws IError. The requests that only change what the platform holds (statistics,
// achievements, rich presence, lobby data and member data, a lobby's type), the overlay's
// invitation dialog and the two reads the achievements layer makes in play (RequestStatInt,
// RequestAchievement) are posted instead: they never wait, the back end delivers them in order,
// and their answers come back from ProcessData (a refusal is logged there).
//
// Over a back end whose requests wait (the service), the reads that play and the front end make
// every tic or frame do not wait either: a user's name and picture, the overlay's state, and the
// owner and members of a lobby this user is in are answered from what the client last learnt,
// and asked for without waiting when unknown (the answer is applied when it comes: a name that
// arrives later reaches the persona listeners as a change of that user's name). The client keeps
// the members of its own lobby from the lobby's member events. A lobby data update without the
// data answers the lobby's reads from the data the client last had and asks for the new data;
// its arrival is one more data event.
// ProcessData reads the waiting pushes: relayed packets go to the networking interface's queue (at most
// kMaxQueuedPackets), every other event reaches the listeners registered under its type, in
// registration order; events polled while the networking interface looked for packets wait for
// the next ProcessData. Replies and pushes are outside bytes: each is read with its sizes checked,
// and a malformed one is dropped.
#pragma once

#include "framework/array.h"
#include "framework/kstring.h"
#include "network/packetBuffer.h"
#include "social/platform/platformSDK.h"

#include <deque>
#include <functional>

class zadPlatformWorld;

class zadPlatformBackend {
public:
    // The answer to a posted request: its status and, after it, the op's results.
    using Completion = std::function<void(uint8 status, zadPacketBuffer& results)>;

    virtual ~zadPlatformBackend() = default;
    // Signs the user in; false with a reason (Part of the auth listener's codes) when it cannot.
    virtual bool Connect(const char* userName, uint64& userId, int32& reason) = 0;
    // One request: the status (platformWire.h), with the results in reply; a request that wants
    // no reply returns kOk once sent. Throws IError when the back end cannot be reached.
    virtual uint8 Call(uint8 op, const zadPacketBuffer& args, zadPacketBuffer& reply, bool wantReply) = 0;
    // Appends the waiting pushes (and runs the completions of posted requests answered since).
    virtual void Poll(zadArray<zadPacketBuffer>& out) = 0;
    // A request nobody waits for: done gets its answer, at once or from a later Poll. Throws
    // IError when the back end cannot take it.
    virtual void Post(uint8 op, const zadPacketBuffer& args, Completion done) = 0;
    // Posted requests not answered yet.
    virtual int32 PostedCount() const { return 0; }
    // Waits at most timeoutMs for the posted requests to be answered (the end of the program);
    // a back end known to be offline is not waited for.
    virtual void Flush(int32 timeoutMs) {}
    // Whether Call waits for an answer that may be slow to come (false: it is answered at once).
    virtual bool CallsWait() const { return false; }
};

class zadPlatformWorldBackend final : public zadPlatformBackend {
public:
    // statePath: where the world's statistics are saved after each change (empty: not saved). An
    // owned world is deleted with the back end.
    zadPlatformWorldBackend(zadPlatformWorld& world, const char* statePath = "", bool ownsWorld = false)
        : m_world(world), m_sStatePath(statePath), m_bOwnsWorld(ownsWorld)
    {
    }
    ~zadPlatformWorldBackend() override;
    bool Connect(const char* userName, uint64& userId, int32& reason) override;
    uint8 Call(uint8 op, const zadPacketBuffer& args, zadPacketBuffer& reply, bool wantReply) override;
    void Poll(zadArray<zadPacketBuffer>& out) override;
    // Runs the request at once and answers it.
    void Post(uint8 op, const zadPacketBuffer& args, Completion done) override;

private:
    zadPlatformWorld& m_world;
    zadStr m_sStatePath;
    bool m_bOwnsWorld;
    uint64 m_qwUserId = 0;
};

// A service that leaves a request or a probe unanswered for kReplyWaitMs is taken to be offline
// (said once in the log): every request then fails at once instead of waiting, and Poll probes
// the service once every kProbeMs, cheaply and without waiting, until anything comes from it
// again. Poll probes a service that answers as well, so that one falling silent is noticed
// without a request having to wait for it.
//
// Posted requests wait in a queue and are sent at once, up to kMaxInFlight unanswered; while
// any is unanswered for kResendMs all of those are sent again, in order, under their sequence
// numbers. Every posted request sets a value, stores or reads, so running a late copy again
// changes nothing, and the last copy the service runs of each statistic is its newest value.
// Their answers' completions run in the order of posting. While the service is offline only the
// first is sent, every kProbeMs (it is the probe); the others wait and go once the service
// answers again. A statistic posted again before its earlier request was sent replaces that
// request's value, and a store right after a store not yet sent is that one; a lobby's data or
// member data key, a lobby's type and a rich-presence key posted again replace the same way (a
// rich presence cleared after them ends that), so the queue holds about two requests a value
// however long the service is silent; beyond kMaxPosted a post is refused.
//
// Flush (the shut-down) waits only while the service answers: it ends as soon as the service has
// given no reply for kFlushSilenceMs since the oldest request still in flight was first sent.
class zadPlatformServiceBackend final : public zadPlatformBackend {
public:
    static constexpr int32 kMaxPosted = 1024;
    static constexpr int32 kMaxInFlight = 32;
    // Milliseconds a request waits for its reply (resent every kResendMs).
    static constexpr int32 kReplyWaitMs = 2000;
    static constexpr int32 kResendMs = 250;
    static constexpr int32 kProbeMs = 1000;
    static constexpr int32 kFlushSilenceMs = 2 * kResendMs;

    // address: "host:port" with a numeric IPv4 host or "localhost".
    explicit zadPlatformServiceBackend(const char* address);
    ~zadPlatformServiceBackend() override;
    bool Connect(const char* userName, uint64& userId, int32& reason) override;
    uint8 Call(uint8 op, const zadPacketBuffer& args, zadPacketBuffer& reply, bool wantReply) override;
    void Poll(zadArray<zadPacketBuffer>& out) override;
    void Post(uint8 op, const zadPacketBuffer& args, Completion done) override;
    int32 PostedCount() const override { return int32(m_posted.size()); }
    void Flush(int32 timeoutMs) override;
    bool CallsWait() const override { return true; }
    int GetSocket() const { return m_iSocket; }
    bool IsOffline() const { return m_bOffline; }

private:
    struct Posted {
        uint8 op = 0;
        zadPacketBuffer args;
        Completion done;
        uint32 seq = 0; // 0: not sent yet
        int64 sentMs = 0;
        int64 firstSentMs = 0;
        bool answered = false;
        uint8 status = 0;
        zadPacketBuffer results{1};
    };
    struct Answered {
        Completion done;
        uint8 status = 0;
        zadPacketBuffer results;
    };

    bool Exchange(zadPacketBuffer& request, uint32 seq, zadPacketBuffer& reply);
    void ReadWaiting(int32 timeoutMs, uint32 seq, zadPacketBuffer* reply, bool& gotReply);
    // Sends the posted requests that are due (first or again).
    void SendPosted();
    // False when the request does not fit a datagram (it is then answered kLimit).
    bool SendPostedOne(Posted& posted, int64 now);
    // Takes the answer to a posted request in flight; false when none has that number.
    bool TakePostedReply(uint32 seq, uint8 status, const uint8* results, int32 length);
    void RunAnswered();
    bool SendTo(const zadPacketBuffer& datagram);
    // Anything came from the service.
    void Heard();
    void GoOffline();
    // Sends a probe when one is due and notices one left unanswered for too long.
    void Probe();

    int m_iSocket = -1;
    uint32 m_dwServiceIP = 0;
    uint16 m_wServicePort = 0;
    uint64 m_qwToken = 0;
    uint32 m_dwSeq = 0;
    zadArray<zadPacketBuffer> m_aPushes;
    bool m_bOffline = false;
    // Milliseconds (steady clock) of the last probe, and of the first probe still unanswered (0: none).
    int64 m_iLastProbeMs = 0;
    int64 m_iUnansweredSinceMs = 0;
    // Milliseconds of the last reply to any request.
    int64 m_iLastReplyMs = 0;
    std::deque<Posted> m_posted;
    std::deque<Answered> m_answered;
};

class zadPlatformClient final : public zadPlatformSDK::IPlatform,
                                public zadPlatformSDK::IUser,
                                public zadPlatformSDK::IFriends,
                                public zadPlatformSDK::IMatchmaking,
                                public zadPlatformSDK::IStats,
                                public zadPlatformSDK::IUtils,
                                public zadPlatformSDK::INetworking,
                                public zadPlatformSDK::IListenerRegistrar {
public:
    static constexpr int32 kMaxQueuedPackets = 256;
    static constexpr int32 kMaxListeners = 64;
    static constexpr int32 kMaxDeferred = 4096;

    struct Options {
        zadStr userName;
        // The platform reports the user online (the service) or offline (the local account).
        bool online = true;
        bool matchmaking = true;
        bool networking = true;
    };

    // The client owns the back end.
    zadPlatformClient(zadPlatformBackend* backend, const Options& options);
    ~zadPlatformClient() override;

    // Called with the operation's name before every request; a test hook may throw from it.
    std::function<void(const char*)> m_beforeCall;

    // ---- IPlatform ----
    void Init(const zadPlatformSDK::InitOptions& options) override;
    void ProcessData() override;
    void Shutdown() override;
    zadPlatformSDK::IUser* User() override { return this; }
    zadPlatformSDK::IFriends* Friends() override { return this; }
    zadPlatformSDK::IMatchmaking* Matchmaking() override { return m_options.matchmaking ? this : nullptr; }
    zadPlatformSDK::IStats* Stats() override { return this; }
    zadPlatformSDK::IUtils* Utils() override { return this; }
    zadPlatformSDK::INetworking* Networking() override { return m_options.networking ? this : nullptr; }
    zadPlatformSDK::IListenerRegistrar* ListenerRegistrar() override { return this; }

    // ---- IListenerRegistrar ----
    void Register(int32 type, zadPlatformSDK::IListener* listener) override;
    void Unregister(int32 type, zadPlatformSDK::IListener* listener) override;

    // ---- IUser ----
    bool SignedIn() override { return m_bSignedIn; }
    bool IsLoggedOn() override { return m_bSignedIn && m_options.online; }
    uint64 GetUserID() override { return m_qwUserId; }
    void SignIn(uint32 first, uint32 second) override;

    // ---- IFriends ----
    const char* GetPersonaName() override;
    void GetPersonaNameCopy(char* buffer, uint32 capacity) override;
    void GetFriendPersonaNameCopy(uint64 userId, char* buffer, uint32 capacity) override;
    void SetRichPresence(const char* key, const char* value) override;
    void ClearRichPresence() override;
    void ShowOverlayInviteDialog(const char* connectionText) override;
    bool GetAvatarRGBA(uint64 userId, uint8* buffer, uint32 capacity, uint32& width, uint32& height) override;

    // ---- IMatchmaking ----
    void CreateLobby(int32 type, uint32 maxMembers, bool joinable, int32 topology) override;
    void JoinLobby(uint64 lobbyId) override;
    void LeaveLobby(uint64 lobbyId) override;
    void SetLobbyType(uint64 lobbyId, int32 type) override;
    void AddRequestLobbyListNumericalFilter(const char* key, int32 value, int32 comparison) override;
    void RequestLobbyList(bool allowFull) override;
    uint64 GetLobbyByIndex(uint32 index) override;
    void RequestLobbyData(uint64 lobbyId) override;
    bool GetLobbyDataCopy(uint64 lobbyId, const char* key, char* buffer, uint32 capacity) override;
    void SetLobbyData(uint64 lobbyId, const char* key, const char* value) override;
    void SetLobbyMemberData(uint64 lobbyId, const char* key, const char* value) override;
    bool GetLobbyMemberDataCopy(uint64 lobbyId, uint64 memberId, const char* key, char* buffer,
                                uint32 capacity) override;
    uint32 GetNumLobbyMembers(uint64 lobbyId) override;
    uint32 GetMaxNumLobbyMembers(uint64 lobbyId) override;
    uint64 GetLobbyMemberByIndex(uint64 lobbyId, uint32 index) override;
    uint64 GetLobbyOwner(uint64 lobbyId) override;

    // ---- IStats ----
    void RequestUserStatsAndAchievements() override;
    void RequestStatInt(const char* name, std::function<void(bool known, int32 value)> done) override;
    void RequestAchievement(const char* id, std::function<void(bool known, bool unlocked)> done) override;
    int32 GetStatInt(const char* name) override;
    void SetStatInt(const char* name, int32 value) override;
    bool GetAchievement(const char* id) override;
    void SetAchievement(const char* id) override;
    void ClearAchievement(const char* id) override;
    void StoreStatsAndAchievements() override;
    const char* GetAchievementDisplayName(const char* id) override;

    // ---- IUtils ----
    int32 GetOverlayState() override;
    bool IsOverlayVisible() override;

    // ---- INetworking ----
    bool SendP2PPacket(uint64 userId, const void* data, uint32 length, int32 sendType, uint8 channel) override;
    bool IsP2PPacketAvailable(uint32& size, uint8 channel) override;
    bool ReadP2PPacket(void* buffer, uint32 capacity, uint32& length, uint64& sender, uint8 channel) override;

    // Reads one push datagram (outside bytes) and acts on it; false when it is malformed.
    bool HandlePush(zadPacketBuffer& push);
    zadPlatformBackend* GetBackend() { return m_pBackend; }

private:
    struct Registration {
        int32 type = 0;
        zadPlatformSDK::IListener* listener = nullptr;
    };
    struct QueuedPacket {
        uint64 sender = 0;
        zadPacketBuffer bytes;
    };
    struct LobbyInfo {
        uint64 owner = 0;
        uint32 maxMembers = 0;
        zadArray<uint64> members;
    };
    // A lobby's data as the answer to this client's data request carried it. A stale one was
    // followed by an update: its values answer until the new data comes (asked once at a time).
    struct LobbySnapshot {
        uint64 id = 0;
        zadArray<zadStr> keys;
        zadArray<zadStr> values;
        bool stale = false;
    };
    // A lobby this user is in: its owner and members, kept from its member events (known once the
    // lobby's creation or the answer to the question after entering it told them).
    struct KeptLobby {
        uint64 id = 0;
        uint64 owner = 0;
        uint32 maxMembers = 0;
        zadArray<uint64> members;
        bool known = false;
    };
    // A user's name and picture as the platform last gave them.
    struct KnownUser {
        uint64 id = 0;
        zadStr name;
        bool nameKnown = false;
        bool askingName = false;
        // The next answer is told to the persona listeners (the name changed, or came late).
        bool tellName = false;
        zadArray<uint8> avatar;
        uint32 avatarWidth = 0;
        uint32 avatarHeight = 0;
        bool askingAvatar = false;
    };
    static constexpr int32 kMaxKnownUsers = 256;
    static constexpr int32 kMaxRefreshing = 64;

    void Before(const char* op);
    // Sends a request; throws IError for a refusal.
    void Request(const char* op, uint8 code, const zadPacketBuffer& args, zadPacketBuffer* reply);
    // Posts a request; a refusal is logged when it comes. then (when given) gets the status and
    // the results.
    void Post(const char* op, uint8 code, const zadPacketBuffer& args,
              std::function<void(uint8 status, zadPacketBuffer& results)> then = {});
    bool Info(uint64 lobbyId, LobbyInfo& out);
    bool IsRegistered(int32 type, zadPlatformSDK::IListener* listener) const;
    template <typename L, typename F>
    void Dispatch(int32 type, F call);
    bool CopyText(const zadPacketBuffer& args, uint8 op, const char* name, char* buffer, uint32 capacity);
    void ForgetSnapshot(uint64 lobbyId);
    // The lobby's snapshot, made when it has none, marked stale.
    LobbySnapshot& StaleSnapshot(uint64 lobbyId);
    bool ReadListPush(zadPacketBuffer& in, uint32 count);
    bool ReadSnapshotPush(zadPacketBuffer& in, uint64 lobbyId);

    zadPlatformBackend* m_pBackend;
    Options m_options;
    bool m_bInitialised = false;
    bool m_bSignedIn = false;
    uint64 m_qwUserId = 0;
    zadStr m_sPersonaName;
    zadStr m_sTitle;
    zadArray<Registration> m_aListeners;
    zadArray<QueuedPacket> m_aPackets;
    zadArray<zadPacketBuffer> m_aFilters;
    zadArray<zadPacketBuffer> m_aPolled;
    zadArray<zadPacketBuffer> m_aDeferred;
    // The ids of the last lobby list, once its push has arrived (GetLobbyByIndex answers from
    // them), and the lobbies' data from the answers to data requests (GetLobbyDataCopy answers
    // from them until the lobby changes under this client or a new list is asked for).
    zadArray<uint64> m_aListedIds;
    bool m_bListedKnown = false;
    zadArray<LobbySnapshot> m_aSnapshots;
    // The overlay as the platform last reported it: asked once, then kept by its overlay events,
    // so that the game may ask every tic without a request.
    void KnowOverlay();
    bool m_bOverlayKnown = false;
    int32 m_iOverlayState = 0;
    bool m_bOverlayVisible = false;
    uint32 m_dwOverlayEvents = 0;

    KnownUser* FindUser(uint64 userId, bool make);
    // Asks for a user's name without waiting (once at a time).
    void AskName(uint64 userId, bool tell);
    KeptLobby* FindKept(uint64 lobbyId);
    void KeepLobby(uint64 lobbyId, bool created);
    void ApplyMemberState(uint64 lobbyId, uint64 memberId, int32 state);
    void ForgetKept(uint64 lobbyId);
    // The kept lobby when its members are known and the back end's requests wait.
    const KeptLobby* KnownKept(uint64 lobbyId);
    // Asks for a lobby's data without waiting (once at a time for each lobby).
    void RefreshLobbyData(uint64 lobbyId);
    zadArray<KnownUser> m_aUsers;
    zadArray<KeptLobby> m_aKept;
    zadArray<uint64> m_aRefreshing;
    zadArray<uint64> m_aRefreshAgain;
    // Users whose names arrived since the last ProcessData (told to the persona listeners there).
    zadArray<uint64> m_aNamesArrived;
    uint32 m_dwAskedMaxMembers = 0;
};

// Reads "host:port" (an IPv4 address or "localhost", a port 1-65535) into ip (network order) and
// port; false, leaving both, when the text is not of that form.
bool PlatformService_ParseAddress(const char* address, uint32* ip, uint16* port);

// The platform the manager's start-up chooses: the service client when serviceAddress is not
// empty, else the offline platform over a world whose statistics live in statePath (empty: none
// saved). userName is the name this process signs in as. The caller owns the result.
zadPlatformSDK::IPlatform* PlatformSDK_Create(const char* serviceAddress, const char* userName, const char* statePath);
