// The online platform layer: the social services of socialManager.h over the platform SDK
// (social/platform/platformSDK.h, reached through zad::cPlatformSDK). SocialPlatform_Install
// points the service pointers at this layer's objects (the process entry does it before the
// manager's Init); tests build their own objects over a fake platform.
//
// Every platform call runs under PLATFORM_GUARD: an error the platform throws is logged once
// ("Online platform exception caught at file:line (name): kind") and the operation returns its
// fallback. PlatformLog writes every message of the layer to "zadPlatform.log" in the per-user
// folder (opened without following links; console only when it cannot be opened) and to the
// console. Remote texts (names, lobby data, connection texts) are cut to their sizes and printed
// as arguments with control characters replaced.
//
// Deliberate differences from a plain SDK layer: an invitation is only reported ("Invitation
// from %s to lobby %llu") and waits for the player's acceptance (AcceptInvitation); a join
// request the user made is taken at once. The busy flag of the invitation hand-over is cleared in
// every case. JoinNew(0) and a missing entered listener end in the join-failed state, so the
// session fails once. Unlock and Clear report what happened; an unknown name warns once.
//
// The achievements and statistics run in the game's tics, so none of their platform calls waits
// for the platform: the first SetStat of a statistic asks for its value without waiting and the
// changes made before the answer are made on it, in order, when it comes; Unlock's question
// whether the achievement is unlocked already is answered the same way, and the unlock and the
// store follow the answer. An Unlock counts (IsUnlocked) from the call on. The lobby's data
// writes, the users' names and pictures, the overlay's state and the members of this user's
// lobby do not wait for the platform either (platformClient.h): a name or a picture not known
// yet reads as none until it comes (a lobby's user name is then "Player"), and an invitation
// whose inviter's name is on its way is reported and handed out once the name has come.
#pragma once

#include "framework/array.h"
#include "framework/kstring.h"
#include "framework/types.h"
#include "network/networkTransport.h"
#include "social/platform/platformSDK.h"
#include "social/socialManager.h"

#include <cstdarg>
#include <memory>

// ---- log and guard ----
void PlatformLog(const char* format, ...) ZAD_PRINTF_FMT(1, 2);
// The folder of the log file (the per-user folder when empty); tests point it elsewhere.
void PlatformLog_SetFolder(const char* folder);
// Closes the log file (tests).
void PlatformLog_Close();
// The platform_service setting when it is empty or "host:port"; otherwise a warning that names
// it and an empty text (offline).
zadStr PlatformService_CheckedAddress(const zadStr& setting);
// Logs an error caught at file:line.
void PlatformGuard_Report(const char* file, int32 line, const zadPlatformSDK::IError* error);
// The source path from "social/" on.
const char* PlatformGuard_File(const char* path);

#define PLATFORM_GUARD(fallback, ...)                                                   \
    do {                                                                                \
        try {                                                                           \
            __VA_ARGS__                                                                 \
        } catch (const zadPlatformSDK::IError& platformError) {                         \
            PlatformGuard_Report(PlatformGuard_File(__FILE__), __LINE__, &platformError); \
            fallback;                                                                   \
        } catch (...) {                                                                 \
            PlatformGuard_Report(PlatformGuard_File(__FILE__), __LINE__, nullptr);      \
            fallback;                                                                   \
        }                                                                               \
    } while (0)

// Registers a listener under its type (guarded); false when the platform refused it.
bool PlatformRegister(zadPlatformSDK::IListener* listener, int32 type);
// Unregisters a listener (guarded).
void PlatformUnregister(zadPlatformSDK::IListener* listener, int32 type);
// Builds a listener and registers it; null (logged) when the platform refuses.
template <typename L, typename... A>
L* PlatformMakeListener(int32 type, A... args)
{
    L* listener = new L(args...);
    if (!PlatformRegister(listener, type)) {
        delete listener;
        return nullptr;
    }
    return listener;
}
// Releases a listener: unregisters it, deletes it and nulls the pointer in every case.
template <typename L>
void PlatformReleaseListener(L*& listener, int32 type)
{
    if (listener != nullptr) {
        PlatformUnregister(listener, type);
        delete listener;
        listener = nullptr;
    }
}

// ---- user names ----
class zadPlatformUser {
public:
    static constexpr int32 kNameBytes = 30;
    static uint64* GetLocalUserID();
    static const char* GetLocalUserName();
    static const char* GetRemoteUserName(uint64 userId);
    static void InitUser();
    static void ShutdownUser();
    // Forgets every cached name and id (tests).
    static void Reset();
};

// ---- the manager ----
class zadDict;

class zadSocialManagerPlatform final : public zadSocialManager {
public:
    zadSocialManagerPlatform() = default;
    bool Init(char** argv) override;
    void Shutdown() override;
    void Update() override;
    bool IsInitialized() override { return m_bInitialised; }
    bool InOverlay() override;
    void InitServices();
    void ShutdownServices();
    void SignIn();
    void InitOverlay();
    // "SetPresence" on the social table: the dictionary becomes the user's rich presence.
    void OnSetPresence(zadDict& presence);

    bool m_bInitialised = false;
    zadPlatformSDK::IAuthListener* m_pAuthListener = nullptr;
    zadPlatformSDK::IOverlayInitializationStateChangeListener* m_pOverlayStateListener = nullptr;
    zadPlatformSDK::IOverlayVisibilityChangeListener* m_pOverlayVisibilityListener = nullptr;
};

// The text of an authentication failure reason.
const char* PlatformAuth_ReasonText(int32 reason);

class zadSocialSignInPlatform final : public zadSocialSignIn {
public:
    constexpr zadSocialSignInPlatform() = default;
    zadStr GetUserName(int32 localIndex) override;
    uint64 GetLocalUserID() override;
    bool CheckMultiplayerPermissions(zadStr& message, bool unused) override;
    bool GetUserAvatar(zadArray<uint8>& rgba, int32& width, int32& height) override;
    // The base name: `playername`, else the online persona name, else "USERNAME".
    zadStr ImplGetUserName();
};

class zadSocialAchievementsPlatform final : public zadSocialAchievements {
public:
    zadSocialAchievementsPlatform() = default;
    ~zadSocialAchievementsPlatform() override;
    bool Load() override;
    void Shutdown() override;
    bool Unlock(const char* name) override;
    bool Clear(const char* name) override;
    bool SetProgress(const char* name, int32 current, int32 max) override;
    bool IsUnlocked(const char* name) override;
    const char* GetTitle(const char* name) override;
    bool SetStat(int32 unused, const char* name, int32 value, bool add) override;
    bool HasAchievements() override { return m_bLoaded; }

    // Loads the blocks of a text instead of the file (tests, fuzzing).
    bool LoadText(const char* text);
    bool Init();
    // The change listener's work: the platform confirmed an unlock.
    void OnUnlocked(const char* id);

    struct Named {
        zadStr name;
        zadStr id;
    };
    // A statistic's value is read from the platform the first time it is touched; the changes
    // made before the answer wait in pending, folded into what they do together, and are made on
    // it when it comes.
    struct StatChange {
        int32 value = 0;
        bool add = false;
    };
    struct Stat {
        zadStr name;
        int32 value = 0;
        bool known = false;
        zadArray<StatChange> pending;
    };
    const zadStr* FindId(const char* name);
    bool UnlockBody(const char* name);
    Stat* FindStat(const char* name);
    // A statistic's change once its value is known: sent when it raises the value.
    void ChangeStat(zadPlatformSDK::IStats& stats, Stat& entry, int32 value, bool add);
    // Adds a change to those waiting for the statistic's value (at most two entries).
    static void PendStat(Stat& entry, int32 value, bool add);
    // The platform's answers to the reads of SetStat and Unlock.
    void OnStatRead(const zadStr& name, bool known, int32 value);
    void OnAchievementRead(const zadStr& id, bool known, bool unlocked);

    zadPlatformSDK::IAchievementChangeListener* m_pChangeListener = nullptr;
    zadPlatformSDK::IUserStatsAndAchievementsRetrieveListener* m_pRetrieveListener = nullptr;
    zadPlatformSDK::IStatsAndAchievementsStoreListener* m_pStoreListener = nullptr;
    zadArray<zadStr> m_aRequested;
    zadArray<zadStr> m_aUnlocked;
    zadArray<Named> m_aIds;
    bool m_bLoaded = false;
    zadArray<Stat> m_aStats;
    zadArray<zadStr> m_aWarned;
    // The answers the platform gives later hold it weakly: none reaches a layer that is gone.
    std::shared_ptr<char> m_pAlive = std::make_shared<char>(0);
};

class zadSocialLobbyJoinListenerPlatform final : public zadSocialLobbyJoinListener {
public:
    constexpr zadSocialLobbyJoinListenerPlatform() = default;
    void Reset() override
    {
        m_bPending = false;
        m_qwLobbyId = 0;
    }
    void SetEnabled(bool enabled) override { m_bEnabled = enabled; }
};

class zadSocialLobbyPlatform final : public zadSocialLobby {
public:
    static constexpr int32 kDataBytes = 256;

    zadSocialLobbyPlatform() = default;
    ~zadSocialLobbyPlatform() override;
    void SetLobbyID(uint64 id) override;
    void Init() override;
    void Shutdown() override;
    void CreateNew(int32 privacy) override;
    void JoinNew(uint64 lobbyId) override;
    void SetPrivacy(int32 privacy) override;
    int32 GetPrivacy() override;
    void invite() override;
    void leave() override;
    void cleanUp() override;
    int32 getNumMembers() override;
    bool userIsOwner() override;
    uint64 getOwner() override;
    bool getReadyState() override;
    void setReadyState(bool ready) override;
    void setTeam(const char* team) override;
    void setGameStatusInt(const char* key, int32 value) override;
    void setGameStatus(const char* key, const char* value) override;
    zadStr getUserName(uint64 userId) override;
    uint64 getUserIDAt(int32 index) override;
    const char* getUserNameAt(int32 index) override;
    bool getUserReadyAt(int32 index) override;
    const char* getTeamAt(int32 index) override;
    bool isMember(uint64 userId) override;
    void setLobbyName() override;
    const char* getLocalUserName() override;

    static int32 TypeOfPrivacy(int32 privacy);
    void OnLobbyDataUpdated(uint64 lobbyId);
    void OnCreated(uint64 lobbyId, int32 result);
    void OnEntered(uint64 lobbyId, int32 result);
    // An invitation (joinRequest false) or a join request from userId with its connection text.
    void OnInvitation(uint64 userId, const char* text, bool joinRequest);
    uint64 TakeInvitation(zadStr& from) override;
    // The player accepted the invitation last reported: its lobby becomes the pending join.
    bool AcceptInvitation() override;
    void DeclineInvitation() override;
    uint64 GetInvitationLobby() const { return m_qwInvitedLobby; }
    // The platform told the name of a user (empty: it has none); an invitation that waits for
    // its inviter's name takes it.
    void OnUserName(uint64 userId, const char* name);
    void UpdateRichPresence();
    void CreateFailed();
    void JoinFailed();
    const char* ReadMemberData(uint64 member, const char* key);

    uint64 m_qwLobbyId = 0;
    bool m_bCallbackBusy = false;
    uint64 m_qwInviterId = 0;
    zadStr m_sConnectText;
    uint64 m_qwInvitedLobby = 0;
    zadStr m_sInviterName;
    bool m_bInvitationTaken = false;
    // The inviter whose name the last invitation waits for (0: none).
    uint64 m_qwInviterNameWanted = 0;

    struct CreatedListener;
    struct EnteredListener;
    CreatedListener* m_pCreatedListener = nullptr;
    EnteredListener* m_pEnteredListener = nullptr;
    zadPlatformSDK::ILobbyLeftListener* m_pLeftListener = nullptr;
    zadPlatformSDK::ILobbyMemberStateListener* m_pMemberStateListener = nullptr;
    zadPlatformSDK::IGameJoinRequestedListener* m_pJoinRequestListener = nullptr;
    zadPlatformSDK::IGameInvitationReceivedListener* m_pInvitationListener = nullptr;
    char m_memberData[kDataBytes] = {};
    zadStr m_sNameAt;
};

class zadSocialLobbyMgrPlatform final : public zadSocialLobbyMgr {
public:
    static constexpr int32 kMaxLobbies = 256;

    zadSocialLobbyMgrPlatform() { m_iStatus = 1; }
    ~zadSocialLobbyMgrPlatform() override;
    void Init() override;
    void Shutdown() override;
    void refresh(bool skip, uint32 gameMode) override;
    void Update() override;
    int32 GetNumLobbies() override { return int32(m_aLobbies.Length()); }
    uint64 GetLobbyID(uint32 index) override;
    const zadSocialLobbyEntry& GetLobby(uint32 index) override;
    const char* GetLobbyName(uint32 index) override;
    zadStr getPlayerCount(uint32 index) override;

    void OnLobbyList(uint32 count, bool failure);
    void OnLobbyData(uint64 lobbyId);

    zadArray<zadSocialLobbyEntry> m_aLobbies;
    zadPlatformSDK::ILobbyDataListener* m_pDataListener = nullptr;
    zadPlatformSDK::ILobbyListListener* m_pListListener = nullptr;
};

// ---- the peer-to-peer transport ----
class zadNetworkPacketPlatform final : public zadNetworkPacket {
public:
    uint8* GetData() override { return m_pData; }
    void SetLength(int32 length) override { m_iLength = length; }
    int32 GetLength() override { return m_iLength; }
    void SetAddress(uint64 address) override { m_qwAddress = address; }
    uint64 GetAddress() override { return m_qwAddress; }

    uint8* m_pData = nullptr;
    uint64 m_qwAddress = 0;
    int32 m_iLength = 0;
};

class zadNetworkSocketPlatform final : public zadNetworkSocket {
public:
    static constexpr int32 kMaxPacket = 1200;
    // The platform it sends through (null: zad::cPlatformSDK).
    zadPlatformSDK::IPlatform* m_pPlatform = nullptr;
    // 1 when the platform took the packet, 0 otherwise.
    int32 SendRawPacket(const void* data, int32 length, uint64 address) override;
    int32 SendPacket(zadNetworkPacket* packet, int32 unused) override;
    // The packet's byte count when one was delivered into it, else 0.
    int32 ReceivePacket(zadNetworkPacket* packet) override;
};

class zadNetworkUDPPlatform final : public zadNetworkUDP {
public:
    // platform: the platform this transport's socket uses (null: zad::cPlatformSDK).
    explicit zadNetworkUDPPlatform(zadPlatformSDK::IPlatform* platform = nullptr) { m_socket.m_pPlatform = platform; }
    zadNetworkPacket* AllocPacket(int32 size) override;
    void FreePacket(zadNetworkPacket*& packet) override;
    zadNetworkSocket* CreateSocket(int32 port) override;
    void DestroySocket(zadNetworkSocket*& socket) override {}
    zadNetworkSocket* OpenSocket(int32 port) override { return CreateSocket(port); }
    bool ResolveAddress(uint64& out, const char* host, int32 port) override { return false; }
    zadNetworkPacket* NewPacket() override { return AllocPacket(zadNetworkSocketPlatform::kMaxPacket); }
    void CloseConnection(zadNetworkPacket* packet, zadNetworkSocket* socket) override;

private:
    zadNetworkSocketPlatform m_socket;
};

// Points the social service pointers and the network's lobby transport at this layer.
void SocialPlatform_Install();
