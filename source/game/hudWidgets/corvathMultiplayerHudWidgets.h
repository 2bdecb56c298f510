// The multiplayer modes' standing widgets:
//  - zadCorvathHudScoreboard: a translucent black panel across the player's screen with the
//    mode's name, the match limits and the map, and the players sorted by score (one list, or one
//    column per team with players in the team modes). It fades in (60 tics) while its player asks
//    for it (Toggle, the "scoreboard" command), while the player's ship is dead or missing and
//    once the match is over, and fades out otherwise; a new board starts fully shown.
//  - zadCorvathHudScoreRankStatus: the line "place / competitors : difference" of the player
//    among the players (team mode 0) or among the teams with players; the difference is the lead
//    over the second for the leader, else the distance to the leader.
//  - zadCorvathHudTeamScoreStatus: one line per team with players, "> " before the player's own
//    team, in the team's colour, with the team's score in red.
// The rank and team lines move to their alternative position in the Vintra styles (3 and 4) on
// the "OnHudStyleChange" event. They read the player records and teamScores (gameMode.h); a
// team outside 0-3 counts as no team. Scores are compared, never subtracted, when sorted; the
// order of equal scores is whatever the sort leaves. Game thread only.
#pragma once

#include "framework/array.h"
#include "framework/kstring.h"
#include "framework/types.h"
#include "game/hudWidgets/hudWidget.h"

class zadFont;
class zadPlayer;

class zadCorvathHudScoreboard final : public zadHudWidget {
public:
    static constexpr float kScale = 0.4f;
    static constexpr int32 kMinRows = 4;
    static constexpr int32 kMaxPlayers = 16; // the game's player slots

    struct Entry {
        zadPlayer* player;
        int32 score;
        uint8 colour[4];
    };

    explicit zadCorvathHudScoreboard(zadPlayer* player);

    // The player's request flips; the new request.
    bool Toggle();
    void Tick() override;
    void Draw() override;

    // The display name of a mode id (translated); "" outside 0-6.
    static const char* ModeNameKey(int32 mode);
    // The rows n and the panel height for the board's lists (see Draw); teamGame counts the
    // largest team.
    void Layout(bool teamGame, int32& rows, float& height) const;
    // Sorts entries by score, the highest first.
    static void SortEntries(zadArray<Entry>& entries);
    // The limits line: "<frag limit>: n    <time limit>: mm:ss    <map>: name".
    static zadStr LimitsText();

    zadFont* m_pFont;
    zadPlayer* m_pPlayer;
    float m_fVisibility = 1.0f;
    bool m_bShow = false;
    uint8 m_alpha = 255;
    float m_fLineHeight = 0.0f;
    float m_fScale = kScale;
    zadArray<Entry> m_lists[4];

private:
    // What the lists were last built from, by player id.
    struct ListInput {
        bool inGame;
        int32 score;
        int32 team;
    };
    ListInput m_listInputs[kMaxPlayers] = {};
    bool m_bListsBuilt = false;
    bool m_bListsTeam = false;
    uint8 m_listsAlpha = 0; // the alpha the rows of the lists hold
};

class zadCorvathHudScoreRankStatus final : public zadHudWidget {
public:
    zadCorvathHudScoreRankStatus(zadPlayer* player, int32 teamMode, float x, float y, float alternativeX,
                                 float alternativeY);
    ~zadCorvathHudScoreRankStatus() override;

    void OnHudStyleChange(int32& style);
    void Tick() override;
    void Draw() override;

    zadFont* m_pFont;
    int32 m_iTeamMode;
    float m_fX;
    float m_fY;
    float m_fDefaultX;
    float m_fDefaultY;
    zadPlayer* m_pPlayer;
    zadStr m_sText;
    bool m_bHasAlternative;
    float m_fAlternativeX;
    float m_fAlternativeY;
    // What m_sText shows: no competitors, or place, competitors and difference. Nothing at first.
    bool m_bShowsNone = false;
    int32 m_iShownPlace = 0;
    int32 m_iShownCount = 0;
    long long m_llShownDifference = 0;

private:
    // What the line was last worked out from: the players' slots, the team scores and the own
    // entry's key (team or id).
    struct RankInput {
        bool inGame;
        int32 score;
        int32 team;
    };
    bool SameInputs() const;
    void KeepInputs();
    RankInput m_rankInputs[zadCorvathHudScoreboard::kMaxPlayers] = {};
    int32 m_rankTeamScores[4] = {};
    int32 m_iRankKey = 0;
    bool m_bRankInputsKept = false;
};

class zadCorvathHudTeamScoreStatus final : public zadHudWidget {
public:
    zadCorvathHudTeamScoreStatus(zadPlayer* player, float x, float y, float scoreOffset, float alternativeX,
                                 float alternativeY);
    ~zadCorvathHudTeamScoreStatus() override;

    void OnHudStyleChange(int32& style);
    void Draw() override;

    zadFont* m_pFont;
    float m_fX;
    float m_fY;
    float m_fDefaultX;
    float m_fDefaultY;
    float m_fAlternativeX;
    float m_fAlternativeY;
    float m_fScoreOffset;
    zadPlayer* m_pPlayer;
    bool m_bHasAlternative;
};
