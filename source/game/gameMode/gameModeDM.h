// zadGameModeDM: the multiplayer mode "Free For All" (every pilot against every other). A shell so far: Init sets its
// display name and clears both mode flags (no pause in the menu, no cheats).
#pragma once

#include "game/gameMode/gameMode.h"

class zadGameModeDM : public zadGameMode {
    ZAD_DECLARE_CLASS(zadGameModeDM)
public:
    // Both flags until Init clears them.
    zadGameModeDM() { m_flags = GMF_PAUSE_IN_MENU | GMF_CHEATS; }
    void Init() override;
};
