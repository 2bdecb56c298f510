// zadGameModeTeamDM: the multiplayer mode "Team Deathmatch" (teams score their kills). A shell so far: Init sets its
// display name and clears both mode flags (no pause in the menu, no cheats); it is a team game.
#pragma once

#include "game/gameMode/gameMode.h"

class zadGameModeTeamDM : public zadGameMode {
    ZAD_DECLARE_CLASS(zadGameModeTeamDM)
public:
    // Both flags until Init clears them.
    zadGameModeTeamDM() { m_flags = GMF_PAUSE_IN_MENU | GMF_CHEATS; }
    void Init() override;
    bool IsTeamGame() override { return true; }
};
