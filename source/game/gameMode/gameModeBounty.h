// zadGameModeBounty: the multiplayer mode "Bounty" (a bounty on the leader's head). A shell so far: Init sets its
// display name and clears both mode flags (no pause in the menu, no cheats).
#pragma once

#include "game/gameMode/gameMode.h"

class zadGameModeBounty : public zadGameMode {
    ZAD_DECLARE_CLASS(zadGameModeBounty)
public:
    // Both flags until Init clears them.
    zadGameModeBounty() { m_flags = GMF_PAUSE_IN_MENU | GMF_CHEATS; }
    void Init() override;
};
