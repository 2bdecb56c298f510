/*
 * Holds the default objects that serve when no online platform is installed, and the global
 * pointers the engine reaches them through; a platform takes over by replacing the pointers.
 */
#include "social/socialManager.h"

#include "framework/assert.h"
#include "framework/delegate.h"

namespace {
constinit zadSocialManager sSocial;
constinit zadSocialAchievements sAchievements;
zadSocialLobby sLobby;
zadSocialLobbyMgr sLobbyMgr;
constinit zadSocialSignIn sSocialSignIn;
constinit zadSocialLobbyJoinListener sLobbyJoinListener;
constinit zadSocialContentManager sContentManager;
} // namespace

namespace zad {
// Constant initialisation sets these before any constructor runs, so code that runs at program
// load can already replace them.
constinit zadSocialManager* cSocial = &sSocial;
constinit zadSocialAchievements* cAchievements = &sAchievements;
constinit zadSocialLobby* cLobby = &sLobby;
constinit zadSocialLobbyMgr* cLobbyMgr = &sLobbyMgr;
constinit zadSocialSignIn* cSocialSignIn = &sSocialSignIn;
constinit zadSocialLobbyJoinListener* cLobbyJoinListener = &sLobbyJoinListener;
constinit zadSocialContentManager* cContentManager = &sContentManager;
} // namespace zad

void zadSocialManager::Update()
{
    zadDelegateTable::GetSocial().Execute("OnUpdate");
}

const zadSocialLobbyEntry& zadSocialLobbyMgr::GetLobby(uint32 index)
{
    static const zadSocialLobbyEntry sEmptyLobbyEntry;
    // The base list has no lobbies, so every index is out of range here; the shared empty entry
    // keeps the returned reference valid.
    ZAD_ASSERT_MSG(false, "index < lobbies.Length()");
    return sEmptyLobbyEntry;
}
