#include "social/socialManager.h"

namespace {
constinit zadSocialManager sSocial;
constinit zadSocialAchievements sAchievements;
constinit zadSocialLobby sLobby;
constinit zadSocialSignIn sSocialSignIn;
constinit zadSocialLobbyJoinListener sLobbyJoinListener;
} // namespace

namespace zad {
constinit zadSocialManager* cSocial = &sSocial;
constinit zadSocialAchievements* cAchievements = &sAchievements;
constinit zadSocialLobby* cLobby = &sLobby;
constinit zadSocialSignIn* cSocialSignIn = &sSocialSignIn;
constinit zadSocialLobbyJoinListener* cLobbyJoinListener = &sLobbyJoinListener;
} // namespace zad

zadStr zadSocialSignIn::GetUserName(int32 localnum)
{
    zadStr name = GetPersonaName();
    if (name.Length() == 0) {
        name = "Player";
    }
    if (localnum > 0) {
        if (name.Length() > 27) {
            name = name.Left(27);
        }
        name += zadStr::Format("<%i>", localnum);
    }
    return name;
}
