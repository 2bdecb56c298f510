#include "social/socialManager.h"

namespace {
constinit zadSocialManager sSocial;
constinit zadSocialAchievements sAchievements;
constinit zadSocialLobby sLobby;
} // namespace

namespace zad {
constinit zadSocialManager* cSocial = &sSocial;
constinit zadSocialAchievements* cAchievements = &sAchievements;
constinit zadSocialLobby* cLobby = &sLobby;
} // namespace zad
