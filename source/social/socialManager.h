// The online services as the engine and the game drive them: started by the process entry, updated
// once per main-loop pass, shut down late in the engine's shutdown; the achievements and the lobby
// the game asks. The defaults are offline and do nothing.
#pragma once

#include "framework/kstring.h"
#include "framework/types.h"

class zadStr;

class zadSocialManager {
public:
    constexpr zadSocialManager() = default;
    virtual ~zadSocialManager() = default;
    zadSocialManager(const zadSocialManager&) = delete;
    zadSocialManager& operator=(const zadSocialManager&) = delete;

    // Starts the online services; false when they are not available.
    virtual bool Init() { return false; }
    // Runs the online services' pending callbacks.
    virtual void Update() {}
    virtual void Shutdown() {}
    // Whether the online platform's overlay is shown over the game.
    virtual bool InOverlay() { return false; }
};

// Join requests and invitations from the online platform: recorded only while enabled.
class zadSocialLobbyJoinListener {
public:
    constexpr zadSocialLobbyJoinListener() = default;
    virtual ~zadSocialLobbyJoinListener() = default;
    zadSocialLobbyJoinListener(const zadSocialLobbyJoinListener&) = delete;
    zadSocialLobbyJoinListener& operator=(const zadSocialLobbyJoinListener&) = delete;

    virtual void SetEnabled(bool enabled) {}
    // Whether a join request is waiting to be acted on.
    virtual bool HasPendingJoin() { return false; }
};

// Achievements and statistics of the signed-in user.
class zadSocialAchievements {
public:
    constexpr zadSocialAchievements() = default;
    virtual ~zadSocialAchievements() = default;
    zadSocialAchievements(const zadSocialAchievements&) = delete;
    zadSocialAchievements& operator=(const zadSocialAchievements&) = delete;

    // Readies the service (the game instance's start-up).
    virtual void Init() {}
    virtual void Unlock(const char* name) {}
    // False while the service is not ready or for an unknown name.
    virtual bool IsUnlocked(const char* name) { return false; }
    // Sets (add false) or raises (add true) the online statistic name of local user user.
    virtual void SetStat(int32 user, const char* name, int32 value, bool add) {}

    // Set once cheats were used (a cheat or a developer command that changes the game); while it
    // is set no achievement or statistic is granted.
    bool m_bCheatsUsed = false;
};

// The online lobby this program is in.
class zadSocialLobby {
public:
    // Lobby state of a program that has entered its lobby.
    static constexpr int32 kStateEntered = 3;

    constexpr zadSocialLobby() = default;
    virtual ~zadSocialLobby() = default;
    zadSocialLobby(const zadSocialLobby&) = delete;
    zadSocialLobby& operator=(const zadSocialLobby&) = delete;

    virtual int32 GetState() { return 0; }
    // The name of a lobby member; false (out untouched) when the lobby does not know the user.
    virtual bool GetMemberName(uint64 userId, zadStr& out) { return false; }
};

// The online sign-in of the local players. Offline (the default) every local player is "Player",
// local players above 0 with their number appended ("Player<1>"), and the user id is 0.
class zadSocialSignIn {
public:
    constexpr zadSocialSignIn() = default;
    virtual ~zadSocialSignIn() = default;
    zadSocialSignIn(const zadSocialSignIn&) = delete;
    zadSocialSignIn& operator=(const zadSocialSignIn&) = delete;

    // The signed-in persona name of local player localnum; "Player" when it is empty, and for
    // local players above 0 the name cut to 27 characters followed by "<n>".
    virtual zadStr GetUserName(int32 localnum);
    virtual uint64 GetLocalUserID() { return 0; }
    // The signed-in persona name as the platform gives it; empty offline.
    virtual zadStr GetPersonaName() { return zadStr(); }
};

namespace zad {
extern zadSocialManager* cSocial;
extern zadSocialAchievements* cAchievements;
extern zadSocialLobby* cLobby;
extern zadSocialSignIn* cSocialSignIn;
extern zadSocialLobbyJoinListener* cLobbyJoinListener;
} // namespace zad
