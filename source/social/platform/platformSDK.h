// The online platform as the social layer sees it: an SDK-shaped interface of our own. A
// platform object is started with Init, pumped with ProcessData and ended with Shutdown; its
// accessors give the user, friends, matchmaking, statistics, utilities, networking and listener
// interfaces, each of which may be null (the caller then skips the call). Errors are thrown as
// zadPlatformSDK::IError (two texts and a kind 0-3). Answers to requests never come back from
// the call itself: they arrive as listener callbacks inside ProcessData, on the calling thread.
//
// Three implementations exist (social/platform/platformClient.h): the offline platform (the
// local account, statistics and achievements in a file of the per-user folder, no matchmaking or
// networking), the client of the corvath-platform service on 127.0.0.1, and the in-process world
// the unit tests drive (tests/support/platformFakes.h). All three speak to the same back-end
// model (platformWorld.h), in-process or over the service's datagrams.
#pragma once

#include "framework/kstring.h"
#include "framework/types.h"

#include <exception>
#include <functional>

namespace zadPlatformSDK {

// An error of the platform: a name, a message and a kind.
class IError : public std::exception {
public:
    enum Kind { kUnauthorizedAccess = 0, kInvalidArgument = 1, kInvalidState = 2, kRuntimeError = 3 };

    IError(int32 kind, const char* name, const char* message) : m_iKind(kind), m_sName(name), m_sMessage(message) {}
    const char* GetName() const { return m_sName.c_str(); }
    const char* GetMsg() const { return m_sMessage.c_str(); }
    int32 GetType() const { return m_iKind; }
    const char* what() const noexcept override { return m_sMessage.c_str(); }

private:
    int32 m_iKind;
    zadStr m_sName;
    zadStr m_sMessage;
};

// Listener type numbers.
enum ListenerType : int32 {
    kLobbyList = 0,
    kLobbyCreated = 1,
    kLobbyEntered = 2,
    kLobbyLeft = 3,
    kLobbyData = 4,
    kLobbyMemberState = 5,
    kAuth = 7,
    kStatsRetrieve = 12,
    kStatsStore = 13,
    kAchievementChange = 14,
    kPersonaDataChanged = 18,
    kGameJoinRequested = 20,
    kGameInvitationReceived = 30,
    kOverlayState = 41,
    kOverlayVisibility = 42,
};

class IListener {
public:
    virtual ~IListener() = default;
};

class ILobbyListListener : public IListener {
public:
    virtual void OnLobbyList(uint32 count, bool failure) {}
};
class ILobbyCreatedListener : public IListener {
public:
    // result 0 success, 1 failure.
    virtual void OnLobbyCreated(uint64 lobbyId, int32 result) {}
};
class ILobbyEnteredListener : public IListener {
public:
    // result 0 success, 1 no such lobby, 2 full, 3 other error.
    virtual void OnLobbyEntered(uint64 lobbyId, int32 result) {}
};
class ILobbyLeftListener : public IListener {
public:
    virtual void OnLobbyLeft(uint64 lobbyId, int32 reason) {}
};
class ILobbyDataListener : public IListener {
public:
    // memberId 0: the lobby's own data changed.
    virtual void OnLobbyDataUpdated(uint64 lobbyId, uint64 memberId) {}
};
class ILobbyMemberStateListener : public IListener {
public:
    // state 1 entered, 2 left.
    virtual void OnLobbyMemberStateChanged(uint64 lobbyId, uint64 memberId, int32 state) {}
};
class IAuthListener : public IListener {
public:
    virtual void OnAuthSuccess() {}
    virtual void OnAuthFailure(int32 reason) {}
    virtual void OnAuthLost() {}
};
class IUserStatsAndAchievementsRetrieveListener : public IListener {
public:
    virtual void OnUserStatsAndAchievementsRetrieveSuccess(uint64 userId) {}
    virtual void OnUserStatsAndAchievementsRetrieveFailure(uint64 userId, uint32 reason) {}
};
class IStatsAndAchievementsStoreListener : public IListener {
public:
    virtual void OnUserStatsAndAchievementsStoreSuccess() {}
    virtual void OnUserStatsAndAchievementsStoreFailure(uint32 reason) {}
};
class IAchievementChangeListener : public IListener {
public:
    virtual void OnAchievementUnlocked(const char* achievementId) {}
};
class IPersonaDataChangedListener : public IListener {
public:
    // mask bit 0: the name changed.
    virtual void OnPersonaDataChanged(uint64 userId, uint32 mask) {}
};
class IGameJoinRequestedListener : public IListener {
public:
    virtual void OnGameJoinRequested(uint64 userId, const char* connectionText) {}
};
class IGameInvitationReceivedListener : public IListener {
public:
    virtual void OnGameInvitationReceived(uint64 userId, const char* connectionText) {}
};
class IOverlayInitializationStateChangeListener : public IListener {
public:
    virtual void OnOverlayStateChanged(int32 state) {}
};
class IOverlayVisibilityChangeListener : public IListener {
public:
    virtual void OnOverlayVisibilityChanged(bool visible) {}
};

class IListenerRegistrar {
public:
    virtual ~IListenerRegistrar() = default;
    virtual void Register(int32 type, IListener* listener) = 0;
    virtual void Unregister(int32 type, IListener* listener) = 0;
};

class IUser {
public:
    virtual ~IUser() = default;
    virtual bool SignedIn() = 0;
    virtual bool IsLoggedOn() = 0;
    virtual uint64 GetUserID() = 0;
    // Signs in through the platform's client; answered to the authentication listeners.
    virtual void SignIn(uint32 first, uint32 second) = 0;
};

class IFriends {
public:
    virtual ~IFriends() = default;
    virtual const char* GetPersonaName() = 0;
    // The local persona name, at most capacity - 1 bytes and a 0.
    virtual void GetPersonaNameCopy(char* buffer, uint32 capacity) = 0;
    // A user's persona name; empty while the platform does not know it.
    virtual void GetFriendPersonaNameCopy(uint64 userId, char* buffer, uint32 capacity) = 0;
    virtual void SetRichPresence(const char* key, const char* value) = 0;
    virtual void ClearRichPresence() = 0;
    virtual void ShowOverlayInviteDialog(const char* connectionText) = 0;
    // A user's avatar picture: its width and height (1-254) and width x height RGBA pixels in
    // buffer; false when the platform has none or it does not fit in capacity bytes.
    virtual bool GetAvatarRGBA(uint64 userId, uint8* buffer, uint32 capacity, uint32& width, uint32& height) = 0;
};

class IMatchmaking {
public:
    virtual ~IMatchmaking() = default;
    // Answered to the created listeners (and the entered ones).
    virtual void CreateLobby(int32 type, uint32 maxMembers, bool joinable, int32 topology) = 0;
    virtual void JoinLobby(uint64 lobbyId) = 0;
    virtual void LeaveLobby(uint64 lobbyId) = 0;
    virtual void SetLobbyType(uint64 lobbyId, int32 type) = 0;
    // Adds a filter to the next list request: the lobby's integer data key compared with value
    // (comparison 0: equal).
    virtual void AddRequestLobbyListNumericalFilter(const char* key, int32 value, int32 comparison) = 0;
    // Answered to the list listeners.
    virtual void RequestLobbyList(bool allowFull) = 0;
    virtual uint64 GetLobbyByIndex(uint32 index) = 0;
    // Answered to the data listeners.
    virtual void RequestLobbyData(uint64 lobbyId) = 0;
    // The lobby's data value of key, at most capacity - 1 bytes; false when it has none.
    virtual bool GetLobbyDataCopy(uint64 lobbyId, const char* key, char* buffer, uint32 capacity) = 0;
    virtual void SetLobbyData(uint64 lobbyId, const char* key, const char* value) = 0;
    virtual void SetLobbyMemberData(uint64 lobbyId, const char* key, const char* value) = 0;
    virtual bool GetLobbyMemberDataCopy(uint64 lobbyId, uint64 memberId, const char* key, char* buffer,
                                        uint32 capacity) = 0;
    virtual uint32 GetNumLobbyMembers(uint64 lobbyId) = 0;
    virtual uint32 GetMaxNumLobbyMembers(uint64 lobbyId) = 0;
    virtual uint64 GetLobbyMemberByIndex(uint64 lobbyId, uint32 index) = 0;
    virtual uint64 GetLobbyOwner(uint64 lobbyId) = 0;
};

class IStats {
public:
    virtual ~IStats() = default;
    // Answered to the retrieve listeners.
    virtual void RequestUserStatsAndAchievements() = 0;
    virtual int32 GetStatInt(const char* name) = 0;
    // The statistic's value as the platform holds it, without waiting: done runs at once or from
    // a later ProcessData, with known false when the platform refused the question.
    virtual void RequestStatInt(const char* name, std::function<void(bool known, int32 value)> done) = 0;
    // Whether the achievement is unlocked, answered as RequestStatInt.
    virtual void RequestAchievement(const char* id, std::function<void(bool known, bool unlocked)> done) = 0;
    // These four and the rich presence's two only change what the platform holds: they do not
    // wait for it, and a refusal is logged when it comes.
    virtual void SetStatInt(const char* name, int32 value) = 0;
    virtual bool GetAchievement(const char* id) = 0;
    virtual void SetAchievement(const char* id) = 0;
    virtual void ClearAchievement(const char* id) = 0;
    // Answered to the store listeners; unlocks also reach the change listeners.
    virtual void StoreStatsAndAchievements() = 0;
    virtual const char* GetAchievementDisplayName(const char* id) = 0;
};

class IUtils {
public:
    virtual ~IUtils() = default;
    // 0 undefined, 1 not supported, 2 disabled, 3 failed to initialise, 4 initialised. Both answer
    // from what the platform last said (asked once, then kept by its overlay events).
    virtual int32 GetOverlayState() = 0;
    virtual bool IsOverlayVisible() = 0;
};

class INetworking {
public:
    static constexpr int32 kSendReliable = 2;

    virtual ~INetworking() = default;
    // Whether the platform took the packet.
    virtual bool SendP2PPacket(uint64 userId, const void* data, uint32 length, int32 sendType, uint8 channel) = 0;
    // The size of the next waiting packet of the channel; false when none waits.
    virtual bool IsP2PPacketAvailable(uint32& size, uint8 channel) = 0;
    // Reads the next waiting packet; false when none waits, or when it does not fit (it is then
    // consumed and dropped).
    virtual bool ReadP2PPacket(void* buffer, uint32 capacity, uint32& length, uint64& sender, uint8 channel) = 0;
};

struct InitOptions {
    const char* firstDirectory = ".";
    const char* secondDirectory = ".";
};

class IPlatform {
public:
    virtual ~IPlatform() = default;
    virtual void Init(const InitOptions& options) = 0;
    virtual void ProcessData() = 0;
    virtual void Shutdown() = 0;
    virtual IUser* User() = 0;
    virtual IFriends* Friends() = 0;
    virtual IMatchmaking* Matchmaking() = 0;
    virtual IStats* Stats() = 0;
    virtual IUtils* Utils() = 0;
    virtual INetworking* Networking() = 0;
    virtual IListenerRegistrar* ListenerRegistrar() = 0;
};

} // namespace zadPlatformSDK

namespace zad {
// The platform the social layer uses; null until the manager's start-up chooses one.
extern zadPlatformSDK::IPlatform* cPlatformSDK;
} // namespace zad
