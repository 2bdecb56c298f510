// The online services as the engine and the game drive them: the manager (started by the process
// entry, updated once per main-loop pass, shut down late in the engine's shutdown), sign-in,
// achievements and statistics, the multiplayer lobby, the lobby browser, the pending lobby join
// and downloadable content. Each is one global object behind a constant-initialised pointer;
// every operation of these interfaces has a harmless default, which is what runs without an
// online platform. The platform layer (social/socialPlatform.h) overrides them and installs
// itself by the pointers at program load.
#pragma once

#include "framework/array.h"
#include "framework/kstring.h"
#include "framework/types.h"

class zadSocialManager {
public:
    // Bit 0 of the flags word: cheats are in use, so achievements and statistics are refused.
    static constexpr uint64 kFlagCheatsUsed = 1;

    constexpr zadSocialManager() = default;
    virtual ~zadSocialManager() = default;
    zadSocialManager(const zadSocialManager&) = delete;
    zadSocialManager& operator=(const zadSocialManager&) = delete;

    // Starts the online services with the command-line arguments; false when they are not
    // available.
    virtual bool Init(char** argv) { return false; }
    virtual void Shutdown() {}
    // Raises "OnUpdate" on the social event table (a platform runs its callbacks instead).
    virtual void Update();
    virtual bool IsInitialized() { return false; }
    // Whether the online platform's overlay is shown over the game.
    virtual bool InOverlay() { return false; }

    bool CheatsUsed() const { return (m_qwFlags & kFlagCheatsUsed) != 0; }
    void SetCheatsUsed(bool used) { m_qwFlags = used ? (m_qwFlags | kFlagCheatsUsed) : (m_qwFlags & ~kFlagCheatsUsed); }

    uint64 m_qwFlags = 0;
};

// The online sign-in of the local players.
class zadSocialSignIn {
public:
    constexpr zadSocialSignIn() = default;
    virtual ~zadSocialSignIn() = default;
    zadSocialSignIn(const zadSocialSignIn&) = delete;
    zadSocialSignIn& operator=(const zadSocialSignIn&) = delete;

    // The display name of local player localIndex.
    virtual zadStr GetUserName(int32 localIndex) { return zadStr("Offline Player"); }
    virtual uint64 GetLocalUserID() { return 0; }
    // Whether online multiplayer may start; on false, message holds the reason.
    virtual bool CheckMultiplayerPermissions(zadStr& message, bool unused) { return true; }
    // The signed-in user's avatar picture: width and height (1-254) and width x height RGBA
    // pixels; false when there is none.
    virtual bool GetUserAvatar(zadArray<uint8>& rgba, int32& width, int32& height) { return false; }
};

// Achievements and statistics of the signed-in user.
class zadSocialAchievements {
public:
    constexpr zadSocialAchievements() = default;
    virtual ~zadSocialAchievements() = default;
    zadSocialAchievements(const zadSocialAchievements&) = delete;
    zadSocialAchievements& operator=(const zadSocialAchievements&) = delete;

    // Reads "achievements.txt" (the game instance's start-up).
    virtual bool Load() { return false; }
    virtual void Shutdown() {}
    // Whether the unlock was taken (sent, or known unlocked already).
    virtual bool Unlock(const char* name) { return false; }
    // Whether an unlocked or requested achievement was cleared.
    virtual bool Clear(const char* name) { return false; }
    virtual bool SetProgress(const char* name, int32 current, int32 max) { return false; }
    // False while the service is not ready or for an unknown name.
    virtual bool IsUnlocked(const char* name) { return false; }
    virtual const char* GetTitle(const char* name) { return nullptr; }
    // Sets (add false) or raises (add true) the online statistic name; the first argument has no
    // effect. A statistic only grows within a run.
    virtual bool SetStat(int32 unused, const char* name, int32 value, bool add) { return false; }
    virtual bool HasAchievements() { return false; }
};

// The online lobby this program is in.
class zadSocialLobby {
public:
    enum State {
        STATE_UNINITED = 0,
        STATE_CREATING = 1,
        STATE_JOINING = 2,
        STATE_INLOBBY = 3,
        STATE_CREATEFAILED = 4,
        STATE_JOINFAILED = 5,
    };
    // Lobby state of a program that has entered its lobby.
    static constexpr int32 kStateEntered = STATE_INLOBBY;

    zadSocialLobby() = default;
    virtual ~zadSocialLobby() = default;
    zadSocialLobby(const zadSocialLobby&) = delete;
    zadSocialLobby& operator=(const zadSocialLobby&) = delete;

    virtual void SetLobbyID(uint64 id) { m_qwId = id; }
    virtual void Init() {}
    virtual void Shutdown() {}
    virtual void CreateNew(int32 privacy) {}
    virtual void JoinNew(uint64 lobbyId) {}
    virtual void SetPrivacy(int32 privacy) {}
    virtual int32 GetPrivacy() { return 3; }
    virtual void invite() {}
    // An invitation waiting for the player's answer: its lobby id (0 for none) and the inviter's
    // name, each invitation reported once; the answer is AcceptInvitation or DeclineInvitation.
    virtual uint64 TakeInvitation(zadStr& from) { return 0; }
    virtual bool AcceptInvitation() { return false; }
    virtual void DeclineInvitation() {}
    virtual void leave() {}
    virtual void cleanUp() {}
    virtual int32 GetState() { return m_iState; }
    virtual bool HasFailed() { return m_iState == STATE_CREATEFAILED || m_iState == STATE_JOINFAILED; }
    virtual int32 getNumMembers() { return 0; }
    virtual bool userIsOwner() { return false; }
    virtual uint64 getOwner() { return 0; }
    virtual bool getReadyState() { return false; }
    virtual void setReadyState(bool ready) {}
    virtual void setTeam(const char* team) {}
    virtual void setGameStatusInt(const char* key, int32 value) {}
    virtual void setGameStatus(const char* key, const char* value) {}
    virtual zadStr getUserName(uint64 userId) { return zadStr("Player"); }
    virtual uint64 getUserIDAt(int32 index) { return 0; }
    virtual const char* getUserNameAt(int32 index) { return ""; }
    virtual bool getUserReadyAt(int32 index) { return false; }
    virtual const char* getTeamAt(int32 index) { return ""; }
    virtual bool isMember(uint64 userId) { return false; }
    virtual zadStr& getLobbyName() { return m_sName; }
    virtual uint64 GetLobbyID() { return m_qwId; }
    virtual void setLobbyName() {}
    virtual const char* getLocalUserName() { return ""; }

    uint64 m_qwId = 0;
    int32 m_iState = STATE_UNINITED;
    int32 m_iPrivacy = 0;
    bool m_bFlag = false;
    zadStr m_sName;
};

// One lobby of the browser's list.
struct zadSocialLobbyEntry {
    uint64 id = 0;
    zadStr name;
    int32 players = 0;
    int32 maxPlayers = 0;
    int32 mapIndex = 0;
    int32 gameMode = 0;
    zadStr map;
    zadStr gameModeName;
    zadStr version;
    zadStr modList;
    zadStr packageHash;
};

// The public lobbies the online platform lists.
class zadSocialLobbyMgr {
public:
    // status: 1 idle, 2 request outstanding, 4 error, 5 user not signed in (0 in the base).
    zadSocialLobbyMgr() = default;
    virtual ~zadSocialLobbyMgr() = default;
    zadSocialLobbyMgr(const zadSocialLobbyMgr&) = delete;
    zadSocialLobbyMgr& operator=(const zadSocialLobbyMgr&) = delete;

    virtual void Init() {}
    virtual void Shutdown() {}
    virtual void refresh(bool skip, uint32 gameMode) {}
    virtual void Update() {}
    virtual int32 GetStatus() { return m_iStatus; }
    virtual int32 GetNumLobbies() { return 0; }
    virtual uint64 GetLobbyID(uint32 index) { return 0; }
    // The entry; index must be below GetNumLobbies.
    virtual const zadSocialLobbyEntry& GetLobby(uint32 index);
    virtual const char* GetLobbyName(uint32 index) { return ""; }
    virtual zadStr getPlayerCount(uint32 index) { return zadStr(); }

    int32 m_iStatus = 0;
    // Set whenever an entry's data arrives; cleared by the browser screen.
    bool m_bUpdated = false;
};

// A lobby join the online platform asked for (an invitation the player accepted, or a join
// request), held until the network session picks it up.
class zadSocialLobbyJoinListener {
public:
    constexpr zadSocialLobbyJoinListener() = default;
    virtual ~zadSocialLobbyJoinListener() = default;
    zadSocialLobbyJoinListener(const zadSocialLobbyJoinListener&) = delete;
    zadSocialLobbyJoinListener& operator=(const zadSocialLobbyJoinListener&) = delete;

    virtual void Reset() {}
    virtual bool IsPending() { return m_bPending; }
    virtual bool IsJoinPending() { return m_bPending; }
    virtual uint64 GetLobbyID() { return m_qwLobbyId; }
    virtual void SetEnabled(bool enabled) {}
    virtual bool IsEnabled() { return m_bEnabled; }

    bool m_bEnabled = false;
    bool m_bPending = false;
    uint64 m_qwLobbyId = 0;
};

// Downloadable content: nothing calls it and nothing implements it.
class zadSocialContentManager {
public:
    constexpr zadSocialContentManager() = default;
    virtual ~zadSocialContentManager() = default;
};

namespace zad {
extern zadSocialManager* cSocial;
extern zadSocialAchievements* cAchievements;
extern zadSocialLobby* cLobby;
extern zadSocialLobbyMgr* cLobbyMgr;
extern zadSocialSignIn* cSocialSignIn;
extern zadSocialLobbyJoinListener* cLobbyJoinListener;
extern zadSocialContentManager* cContentManager;
} // namespace zad
