#include "social/socialManager.h"

namespace {
constinit zadSocialManager sSocial;
constinit zadSocialAchievements sAchievements;
constinit zadSocialLobby sLobby;
constinit zadSocialLobbyJoinListener sLobbyJoinListener;
} // namespace

namespace zad {
constinit zadSocialManager* cSocial = &sSocial;
constinit zadSocialAchievements* cAchievements = &sAchievements;
constinit zadSocialLobby* cLobby = &sLobby;
constinit zadSocialLobbyJoinListener* cLobbyJoinListener = &sLobbyJoinListener;
} // namespace zad
