// zadGameModeTeamBounty: the multiplayer mode "Team Bounty" (bounty played by teams). A shell so far: Init sets its
// display name and clears both mode flags (no pause in the menu, no cheats); it is a team game.
#pragma once

#include "game/gameMode/gameMode.h"

class zadGameModeTeamBounty : public zadGameMode {
    ZAD_DECLARE_CLASS(zadGameModeTeamBounty)
public:
    // Both flags until Init clears them.
    zadGameModeTeamBounty() { m_flags = GMF_PAUSE_IN_MENU | GMF_CHEATS; }
    void Init() override;
    bool IsTeamGame() override { return true; }
};
