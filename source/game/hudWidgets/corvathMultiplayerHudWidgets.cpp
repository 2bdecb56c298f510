/*
 * Draws the multiplayer parts of the HUD: a fading scoreboard, a line with the player's place and
 * score difference, and one score line for each team that has players. The scoreboard and the rank
 * line do their work in Tick, keep a copy of the scores, teams and presence they used, and skip
 * the work while those stay the same. The scoreboard and the team lines hand over small records
 * that carry their own texts, colours and positions and draw themselves later through their Draw
 * method. The two status lines also listen for style changes to switch between two positions.
 */
#include "game/hudWidgets/corvathMultiplayerHudWidgets.h"

#include "core/cvar.h"
#include "framework/assert.h"
#include "framework/delegate.h"
#include "game/corvathGame.h"
#include "game/game.h"
#include "game/gameMode/gameMode.h"
#include "game/level/corvathLevel.h"
#include "game/menu/translation.h"
#include "game/player/player.h"
#include "network/network.h"
#include "renderer/renderFont.h"
#include "renderer/renderScreen.h"
#include "renderer/texture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

// The constructors and destructors of both status lines use this one name, so that Remove finds
// what Add entered.
constexpr const char* kMultiplayerHudStyleEvent = "OnHudStyleChange";

// Indexed by the game mode number, so the order matters: modes 5 and 6 take the keys ending in 10
// and 11. Entry 0 is plain text, not a "$" key.
const char* const kScoreboardModeNames[7] = {
    "Singleplayer",
    "$LT_MENU_NEW_CreateGame9",
    "$LT_MENU_NEW_CreateGame12",
    "$LT_MENU_NEW_CreateGame13",
    "$LT_MENU_NEW_CreateGame14",
    "$LT_MENU_NEW_CreateGame10",
    "$LT_MENU_NEW_CreateGame11",
};

// Indexed by team number 0 to 3. The local player's own row does not use it.
const uint8 kScoreboardRowColours[4][3] = {{255, 40, 40}, {40, 255, 40}, {40, 40, 255}, {255, 255, 40}};

// One piece of a scoreboard record: a text (font set) or a filled rectangle of the white texture.
struct zadScoreboardItem {
    zadStr text;
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    bool centre = false;
    bool rect = false;
    uint8 colour[4] = {255, 255, 255, 255};
};

// Up to eight pieces drawn in order: the panel, the header, a team's heading block or a row.
struct zadScoreboardRecord {
    // The fullest record built here is a team heading with five pieces.
    static constexpr int32 kMaxItems = 8;
    // May stay null: the panel record has no text, and Draw then skips texts but still draws
    // rectangles.
    zadFont* font = nullptr;
    float scale = 1.0f;
    zadScoreboardItem items[kMaxItems];
    int32 count = 0;

    // Reads only the first three bytes of colour, so a four-byte row colour can be passed and the
    // alpha argument replaces its own alpha.
    zadScoreboardItem& Add(float x, float y, const uint8 colour[3], uint8 alpha)
    {
        ZAD_ASSERT(count < kMaxItems);
        // Should execution go on past the assert, a ninth piece reuses the last slot instead of
        // writing past the array.
        zadScoreboardItem& item = items[count < kMaxItems ? count++ : kMaxItems - 1];
        item.x = x;
        item.y = y;
        item.colour[0] = colour[0];
        item.colour[1] = colour[1];
        item.colour[2] = colour[2];
        item.colour[3] = alpha;
        return item;
    }
    void AddText(zadStr text, float x, float y, const uint8 colour[3], uint8 alpha, bool centre = false)
    {
        zadScoreboardItem& item = Add(x, y, colour, alpha);
        item.text = std::move(text);
        item.centre = centre;
    }
    void AddRect(float x, float y, float width, float height, const uint8 colour[3], uint8 alpha)
    {
        zadScoreboardItem& item = Add(x, y, colour, alpha);
        item.rect = true;
        item.width = width;
        item.height = height;
    }
    void Draw() const
    {
        for (int32 i = 0; i < count; ++i) {
            const zadScoreboardItem& item = items[i];
            if (item.rect) {
                zadRender::cScreen->DrawTexture(Render_GetWhiteTexture(), item.x, item.y, item.colour, item.width,
                                                item.height);
            } else if (font != nullptr) {
                font->DrawString(item.text.c_str(), item.x, item.y, scale, item.centre, item.colour, item.colour);
            }
        }
    }
};

// Orders from the highest score down: 7 against 3 gives -1, so 7 comes first. The scores are
// compared, not subtracted, because a difference of two extreme values could overflow.
int ScoreboardCompareEntries(const void* a, const void* b)
{
    const int32 left = static_cast<const zadCorvathHudScoreboard::Entry*>(a)->score;
    const int32 right = static_cast<const zadCorvathHudScoreboard::Entry*>(b)->score;
    return left > right ? -1 : (left < right ? 1 : 0);
}

// One entrant of the rank line. The id is a player slot when m_iTeamMode is 0 and a team number
// otherwise; Tick looks for it with m_nId or m_nTeam, so a player's m_nId has to equal the slot
// index.
struct zadRankCompetitor {
    int32 id;
    int32 score;
};

// There is no range check: id has to be a valid slot, 0 to MAX_PLAYERS - 1.
zadPlayer& MultiplayerHudPlayer(int32 id)
{
    return GameInstance().m_players[id];
}

// Without a game mode object the answer is no, and the board falls back to the single list.
bool ScoreboardIsTeamGame()
{
    zadGameMode* mode = GameInstance().GetGameModeObject();
    return mode != nullptr && mode->IsTeamGame();
}

} // namespace

// ---- scoreboard -------------------------------------------------------------------------------------------

static_assert(zadCorvathHudScoreboard::kMaxPlayers == MAX_PLAYERS, "one list input a player slot");

zadCorvathHudScoreboard::zadCorvathHudScoreboard(zadPlayer* player)
    : m_pFont(zadFont::GetTrueTypeFont("fonts/FreeUniversal-Regular.ttf", 24.0f, true, 1)), m_pPlayer(player)
{
    // Tick forces the board up for a dead player, so the widget has to be shown in that state too.
    SetShowWhileDead();
    SetDrawOnTop();
    // Every vertical step of the board is a multiple of this. It is rounded up to a whole unit: a
    // measured height of 21 gives 16.8, then 17. Without a font it is 0.
    m_fLineHeight = m_pFont != nullptr ? std::ceil(m_pFont->StringHeight("a", m_fScale) * 0.8f) : 0.0f;
}

// Changes only the wish to see the board; the fade follows in Tick, which also drops the wish
// while the board is forced up.
bool zadCorvathHudScoreboard::Toggle()
{
    m_bShow = !m_bShow;
    return m_bShow;
}

// A mode outside 0 to 6 gives an empty string, never null, so the result can go straight to the
// translation.
const char* zadCorvathHudScoreboard::ModeNameKey(int32 mode)
{
    return mode >= 0 && mode < 7 ? kScoreboardModeNames[mode] : "";
}

void zadCorvathHudScoreboard::SortEntries(zadArray<Entry>& entries)
{
    // An empty list has no element 0 to take the address of, and a single entry needs no sorting.
    // qsort moves entries as raw bytes, so Entry has to stay trivially copyable.
    if (entries.Length() > 1) {
        std::qsort(&entries[0], entries.Length(), sizeof(Entry), &ScoreboardCompareEntries);
    }
}

// Settles first whether the board is wanted or forced, moves the fade one step, then brings the
// lists up to date. Draw relies on the visibility, alpha and lists left here.
void zadCorvathHudScoreboard::Tick()
{
    zadGameInstance& game = GameInstance();
    bool forced = false;
    if (m_pPlayer != nullptr) {
        // A player without a ship counts as dead: the board stays up. So does a killed ship whose
        // hull the kill left (a kill that is no hit).
        const zadPuppet* ship = m_pPlayer->GetPuppet();
        forced = ship == nullptr || !ship->m_bAlive || (ship->m_dwPuppetFlags & PSF_KILLED) != 0;
    }
    zadGameMode* mode = game.GetGameModeObject();
    if (mode != nullptr && mode->IsGameOver()) {
        forced = true;
    }
    if (forced) {
        // The player's own toggle is dropped while the board is forced, so that it fades out once
        // the reason is gone, for instance after a respawn.
        m_bShow = false;
    }
    if (m_bShow || forced) {
        // One sixtieth a tic, so a full fade takes about 60 tics in either direction; the clamps
        // keep the value within 0 to 1.
        m_fVisibility = m_fVisibility + 1.0f / 60.0f < 1.0f ? m_fVisibility + 1.0f / 60.0f : 1.0f;
    } else if (m_fVisibility > 0.0f) {
        m_fVisibility = m_fVisibility - 1.0f / 60.0f > 0.0f ? m_fVisibility - 1.0f / 60.0f : 0.0f;
    }
    const bool team = mode != nullptr && mode->IsTeamGame();
    const float alpha = m_fVisibility * 255.0f;
    // Clamped before the cast because a float outside the range of uint8 has no defined
    // conversion. Half visible gives 127.5, stored as 127.
    m_alpha = uint8(alpha < 0.0f ? 0.0f : (alpha > 255.0f ? 255.0f : alpha));

    // The lists are built and sorted again only when what they are made of changed since the last
    // tic (who is in the game, their scores and teams, team play); otherwise only the rows' alpha
    // follows the fade. The same input gives the same sorted lists.
    zadPlayer* const players = game.m_players;
    // The first tic always builds, since no lists exist yet. A switch of team play also rebuilds,
    // because it changes which list a player belongs to.
    bool same = m_bListsBuilt && team == m_bListsTeam;
    for (int32 id = 0; id < MAX_PLAYERS && same; ++id) {
        const zadPlayer& player = players[id];
        const ListInput& input = m_listInputs[id];
        // For a slot that was and is empty, score and team are not compared: leftover values there
        // cannot affect the lists.
        same = player.m_bInGame == input.inGame &&
               (!player.m_bInGame || (player.m_nScore == input.score && player.m_nTeam == input.team));
    }
    if (same) {
        // The rows hold the alpha they were last given: set again only when the fade moved it.
        if (m_listsAlpha != m_alpha) {
            for (zadArray<Entry>& list : m_lists) {
                for (uint32 i = 0; i < list.Length(); ++i) {
                    list[i].colour[3] = m_alpha;
                }
            }
            m_listsAlpha = m_alpha;
        }
        return;
    }
    m_bListsBuilt = true;
    m_bListsTeam = team;
    m_listsAlpha = m_alpha;
    for (zadArray<Entry>& list : m_lists) {
        list.Clear();
    }
    for (int32 id = 0; id < MAX_PLAYERS; ++id) {
        zadPlayer& player = players[id];
        // Stored for empty slots as well, so that a player joining or leaving shows up as a change
        // on the next tic.
        m_listInputs[id] = {player.m_bInGame, player.m_nScore, player.m_nTeam};
        if (!player.m_bInGame) {
            continue;
        }
        // The team number indexes the colour table and the lists below, so it is used only once
        // GameMode_IsTeam has accepted it.
        const bool inTeam = team && GameMode_IsTeam(player.m_nTeam);
        Entry entry;
        entry.player = &player;
        entry.score = player.m_nScore;
        entry.colour[0] = entry.colour[1] = entry.colour[2] = 255;
        entry.colour[3] = m_alpha;
        // Tested before the team colour, so the local player's row is light green in team play
        // too.
        if (&player == m_pPlayer) {
            entry.colour[0] = 128;
            entry.colour[1] = 255;
            entry.colour[2] = 128;
        } else if (inTeam) {
            for (int32 c = 0; c < 3; ++c) {
                entry.colour[c] = kScoreboardRowColours[player.m_nTeam][c];
            }
        }
        // Without team play everyone goes into list 0, the one list Draw then reads.
        m_lists[inTeam ? player.m_nTeam : 0].Push(entry);
    }
    for (zadArray<Entry>& list : m_lists) {
        SortEntries(list);
    }
}

// Gives the number of rows that fit and the height of the panel. Columns stand side by side, so in
// team play the longest list decides; kMinRows keeps a nearly empty board from shrinking further.
void zadCorvathHudScoreboard::Layout(bool teamGame, int32& rows, float& height) const
{
    const float lh = m_fLineHeight;
    int32 n = kMinRows;
    if (teamGame) {
        for (const zadArray<Entry>& list : m_lists) {
            n = int32(list.Length()) > n ? int32(list.Length()) : n;
        }
        // One fixed line more than without teams: each column has a line for name and score and
        // another for the headings above its rows.
        height = 6.0f * lh;
    } else {
        n = int32(m_lists[0].Length()) > n ? int32(m_lists[0].Length()) : n;
        height = 5.0f * lh;
    }
    height += float(n) * lh;
    // Rows are dropped until the panel fits the 480 units of the screen. Without teams, a line
    // height of 40 and 10 rows give 600; three rows go, leaving 7 rows and exactly 480.
    while (height > 480.0f && n > 0) {
        --n;
        height -= lh;
    }
    rows = n;
}

// Builds the header's second line from the point limit, the time limit and the map name. The time
// limit is split as seconds: 754 becomes 12:34.
zadStr zadCorvathHudScoreboard::LimitsText()
{
    const zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    const int32 seconds = sv_timelimit.GetInt();
    char text[512];
    // snprintf cuts the line at 511 bytes, so long translations or map names shorten the text
    // rather than overrun the buffer.
    std::snprintf(text, sizeof(text), "%s: %d    %s: %02d:%02d    %s: %s",
                  zadTranslation::GetString("$mp_lobby_fraglimit"), sv_pointlimit.GetInt(),
                  zadTranslation::GetString("$mp_lobby_timelimit"), seconds / 60, seconds % 60,
                  zadTranslation::GetString("$mp_lobby_map"), level != nullptr ? level->m_mapName.c_str() : "(NULL)");
    return zadStr::FromUTF8(text);
}

// Lays the board out from the top down: panel, header, then either one list or a column for each
// team with players. Each record is moved away when handed over, so it must not be used
// afterwards.
void zadCorvathHudScoreboard::Draw()
{
    // A fully faded board hands over nothing.
    if (m_fVisibility <= 0.0f) {
        return;
    }
    static const uint8 kBlack[3] = {0, 0, 0};
    static const uint8 kGold[3] = {255, 215, 0};
    static const uint8 kLimitsGreen[3] = {20, 215, 20};
    static const uint8 kGrey[3] = {128, 128, 128};
    const bool team = ScoreboardIsTeamGame();
    const float lh = m_fLineHeight;
    const uint8 a = m_alpha;
    int32 n = 0;
    float h = 0.0f;
    Layout(team, n, h);
    // Centres the panel vertically: a height of 400 starts at 40.
    const float top = (480.0f - h) / 2.0f;

    zadScoreboardRecord panel;
    const float panelAlpha = m_fVisibility * 192.0f;
    // The background stops at 192 of 255, so the game still shows through a fully visible board.
    panel.AddRect(0.0f, top, 640.0f, h, kBlack,
                  uint8(panelAlpha < 0.0f ? 0.0f : (panelAlpha > 192.0f ? 192.0f : panelAlpha)));
    HudWidget_HandOver(std::move(panel));

    const float y = top + lh / 2.0f;
    zadScoreboardRecord header;
    header.font = m_pFont;
    header.scale = m_fScale;
    header.AddText(zadStr(zadTranslation::GetString(ModeNameKey(GameInstance().m_gameMode))), 320.0f, y, kGold, a,
                   true);
    header.AddText(LimitsText(), 320.0f, y + lh, kLimitsGreen, a, true);
    header.AddRect(20.0f, y + 2.0f * lh, 600.0f, 2.0f, kGrey, a);
    HudWidget_HandOver(std::move(header));

    // The header takes the lines at 0.5 and 1.5 and the rule at 2.5 line heights, so starting at 3
    // leaves half a line below the rule.
    const float y0 = top + 3.0f * lh;
    if (!team) {
        zadScoreboardRecord headings;
        headings.font = m_pFont;
        headings.scale = m_fScale;
        // 508 and 556 are repeated in the rows below; heading and values have to move together.
        headings.AddText(zadStr("FRG"), 508.0f, y0, kGrey, a);
        headings.AddText(zadStr("PNG"), 556.0f, y0, kGrey, a);
        HudWidget_HandOver(std::move(headings));
        const zadArray<Entry>& list = m_lists[0];
        // The lists are sorted from the highest score, so the rows cut off by n are the lowest
        // scores.
        for (uint32 i = 0; i < uint32(n) && i < list.Length(); ++i) {
            const Entry& entry = list[i];
            // The added 1 skips the line of the headings.
            const float rowY = y0 + float(i + 1) * lh;
            zadScoreboardRecord row;
            row.font = m_pFont;
            row.scale = m_fScale;
            row.AddText(entry.player->m_name, 93.0f, rowY, entry.colour, a);
            row.AddText(zadStr::FromInt(entry.score), 508.0f, rowY, entry.colour, a);
            // Ping is asked for at every draw and is not among the inputs Tick compares, so its
            // changes do not cause the lists to be rebuilt.
            row.AddText(zadStr::FromInt(zad::cNetwork->GetPlayerPing(uint32(entry.player->m_nId))), 556.0f, rowY,
                        entry.colour, a);
            HudWidget_HandOver(std::move(row));
        }
        return;
    }

    int32 columns = 0;
    for (const zadArray<Entry>& list : m_lists) {
        // Only teams with players get a column, so the remaining ones share the full width.
        columns += list.Length() > 0 ? 1 : 0;
    }
    // Leaves before the division by the number of columns below.
    if (columns == 0) {
        return;
    }
    const float w = 640.0f / float(columns);
    int32 j = 0;
    for (int32 t = 0; t < 4; ++t) {
        const zadArray<Entry>& list = m_lists[t];
        if (list.Length() == 0) {
            continue;
        }
        ++j;
        // j counts the columns shown, t the teams. With only teams 0 and 2 present, w is 320 and
        // the centres are 160 and 480.
        const float c = float(j) * w - w / 2.0f;
        const uint8* teamColour = zadCorvathGame::GetTeamColor(t);
        zadScoreboardRecord heading;
        heading.font = m_pFont;
        heading.scale = m_fScale;
        heading.AddText(zadStr(zadTranslation::GetString(zadCorvathGame::GetTeamName(t))), c - 70.0f, y0, teamColour,
                        a);
        // The team's own score from teamScores, not the sum of the rows below it.
        heading.AddText(zadStr::FromInt(teamScores[t]), c + 30.0f, y0, teamColour, a);
        heading.AddRect(c - 80.0f, y0 + lh, 160.0f, 2.0f, teamColour, a);
        heading.AddText(zadStr("FRG"), c + 30.0f, y0 + lh, kGrey, a);
        heading.AddText(zadStr("PNG"), c + 50.0f, y0 + lh, kGrey, a);
        HudWidget_HandOver(std::move(heading));
        for (uint32 i = 0; i < uint32(n) && i < list.Length(); ++i) {
            const Entry& entry = list[i];
            // The 2 skips the lines for the team name and for the headings.
            const float rowY = y0 + float(2 + i) * lh;
            zadScoreboardRecord row;
            row.font = m_pFont;
            row.scale = m_fScale;
            row.AddText(entry.player->m_name, c - 70.0f, rowY, entry.colour, a);
            row.AddText(zadStr::FromInt(entry.score), c + 30.0f, rowY, entry.colour, a);
            row.AddText(zadStr::FromInt(zad::cNetwork->GetPlayerPing(uint32(entry.player->m_nId))), c + 50.0f, rowY,
                        entry.colour, a);
            HudWidget_HandOver(std::move(row));
        }
    }
}

// ---- score and rank line ----------------------------------------------------------------------------------

zadCorvathHudScoreRankStatus::zadCorvathHudScoreRankStatus(zadPlayer* player, int32 teamMode, float x, float y,
                                                           float alternativeX, float alternativeY)
    : m_pFont(HudWidget_GetFont()), m_iTeamMode(teamMode), m_fX(x), m_fY(y), m_fDefaultX(x), m_fDefaultY(y),
      m_pPlayer(player), m_bHasAlternative(alternativeX != -1.0f || alternativeY != -1.0f),
      m_fAlternativeX(alternativeX), m_fAlternativeY(alternativeY)
{
    // The other methods use m_pPlayer without a null check, so a player is required.
    ZAD_ASSERT_MSG(m_pPlayer != nullptr, "m_pPlayer");
    // The table keeps a pointer to this widget, which is why the destructor has to take it out
    // again.
    zadDelegateTable::GetGlobal().Add(kMultiplayerHudStyleEvent, this, &zadCorvathHudScoreRankStatus::OnHudStyleChange);
}

zadCorvathHudScoreRankStatus::~zadCorvathHudScoreRankStatus()
{
    zadDelegateTable::GetGlobal().Remove(kMultiplayerHudStyleEvent, this);
}

// Moves the line to its alternative place in styles 3 and 4 and back in the others. Leaving both
// alternative coordinates at -1 means there is none; a single other value is enough to count as
// one.
void zadCorvathHudScoreRankStatus::OnHudStyleChange(int32& style)
{
    if (!m_bHasAlternative) {
        return;
    }
    const bool vintra = style == 3 || style == 4;
    m_fX = vintra ? m_fAlternativeX : m_fDefaultX;
    m_fY = vintra ? m_fAlternativeY : m_fDefaultY;
}

// True when a new calculation would give the text already shown. It has to cover everything Tick
// reads, and KeepInputs has to store the same set, or the line would go stale.
bool zadCorvathHudScoreRankStatus::SameInputs() const
{
    // Fails on the first tic, and when the player's team or id, by which the own entry is found,
    // has changed.
    if (!m_bRankInputsKept || m_iRankKey != (m_iTeamMode != 0 ? m_pPlayer->m_nTeam : m_pPlayer->m_nId)) {
        return false;
    }
    // Team scores enter the line only in team mode, so their changes are ignored otherwise.
    if (m_iTeamMode != 0) {
        for (int32 t = 0; t < 4; ++t) {
            if (teamScores[t] != m_rankTeamScores[t]) {
                return false;
            }
        }
    }
    const zadPlayer* const players = GameInstance().m_players;
    for (int32 id = 0; id < MAX_PLAYERS; ++id) {
        const zadPlayer& player = players[id];
        const RankInput& input = m_rankInputs[id];
        if (player.m_bInGame != input.inGame ||
            (player.m_bInGame && (player.m_nScore != input.score || player.m_nTeam != input.team))) {
            return false;
        }
    }
    return true;
}

void zadCorvathHudScoreRankStatus::KeepInputs()
{
    const zadPlayer* const players = GameInstance().m_players;
    for (int32 id = 0; id < MAX_PLAYERS; ++id) {
        const zadPlayer& player = players[id];
        m_rankInputs[id] = {player.m_bInGame, player.m_nScore, player.m_nTeam};
    }
    for (int32 t = 0; t < 4; ++t) {
        m_rankTeamScores[t] = teamScores[t];
    }
    m_iRankKey = m_iTeamMode != 0 ? m_pPlayer->m_nTeam : m_pPlayer->m_nId;
    m_bRankInputsKept = true;
}

void zadCorvathHudScoreRankStatus::Tick()
{
    // The line is worked out again only when what it is made of changed since the last tic: the
    // same inputs give the same place, count and difference, and the text already shows them.
    if (SameInputs()) {
        return;
    }
    // Stored before the early return below, so that a tic without entrants is not repeated either.
    KeepInputs();
    zadRankCompetitor list[MAX_PLAYERS];
    int32 count = 0;
    const zadPlayer* const players = GameInstance().m_players;
    for (int32 id = 0; id < MAX_PLAYERS; ++id) {
        const zadPlayer& player = players[id];
        if (!player.m_bInGame) {
            continue;
        }
        // Without teams each player in the game is an entrant; otherwise each team with at least
        // one player is, entered once.
        if (m_iTeamMode == 0) {
            list[count++] = {id, player.m_nScore};
            continue;
        }
        if (!GameMode_IsTeam(player.m_nTeam)) {
            continue;
        }
        bool listed = false;
        for (int32 i = 0; i < count; ++i) {
            listed = listed || list[i].id == player.m_nTeam;
        }
        if (!listed) {
            // The list cannot overflow: each slot adds at most one entrant.
            list[count++] = {player.m_nTeam, teamScores[player.m_nTeam]};
        }
    }
    if (count == 0) {
        if (!m_bShowsNone) {
            m_sText = "-- / -- : ---";
            m_bShowsNone = true;
        }
        return;
    }
    // The place and the two scores the text compares, as a list sorted by score from the highest
    // (equal scores in the order listed) would give them, counted in one pass instead of sorting:
    // the own entry's place, the top score, the score in second place and the lowest.
    const int32 key = m_iTeamMode != 0 ? m_pPlayer->m_nTeam : m_pPlayer->m_nId;
    // Stays -1 when the player is not among the entrants, for instance without a valid team.
    int32 own = -1;
    for (int32 i = 0; i < count && own < 0; ++i) {
        own = list[i].id == key ? i : -1;
    }
    int32 top = list[0].score;
    int32 lowest = list[0].score;
    for (int32 i = 1; i < count; ++i) {
        top = list[i].score > top ? list[i].score : top;
        lowest = list[i].score < lowest ? list[i].score : lowest;
    }
    int32 atTop = 0;
    bool hasBelowTop = false;
    int32 belowTop = 0; // the highest score under the top one
    for (int32 i = 0; i < count; ++i) {
        const int32 score = list[i].score;
        if (score == top) {
            ++atTop;
        } else if (!hasBelowTop || score > belowTop) {
            belowTop = score;
            hasBelowTop = true;
        }
    }
    // The score in second place, counting ties: 9, 9, 4 gives 9, while 9, 4, 4 gives 4. If all are
    // equal it is the top score itself.
    const int32 second = atTop >= 2 || !hasBelowTop ? top : belowTop;
    // A player who is not listed is shown in last place with the lowest score.
    int32 place = count;
    int32 ownScore = lowest;
    if (own >= 0) {
        ownScore = list[own].score;
        place = 1;
        for (int32 i = 0; i < count; ++i) {
            // Everyone with a higher score counts as ahead, and so does an equal score earlier in
            // the list. With 5, 8, 5 and the own entry last, the place is 3.
            place += list[i].score > ownScore || (i < own && list[i].score == ownScore) ? 1 : 0;
        }
    }
    // The leader is measured against second place, everyone else against the top. With 12, 9 and 4
    // the leader reads +3 and the second -3. A lone entrant is compared with itself and reads +0.
    const int32 reference = place > 1 ? top : (count >= 2 ? second : top);
    // In 64 bits: the difference of two scores of any size.
    const long long difference = (long long)(ownScore) - (long long)(reference);
    // The text is formatted again only when one of its numbers changes.
    if (m_bShowsNone || place != m_iShownPlace || count != m_iShownCount || difference != m_llShownDifference) {
        m_sText = zadStr(zadStr::Format("%2d / %2d : %+2lld", place, count, difference));
        m_bShowsNone = false;
        m_iShownPlace = place;
        m_iShownCount = count;
        m_llShownDifference = difference;
    }
}

void zadCorvathHudScoreRankStatus::Draw()
{
    static const uint8 kRankGreen[4] = {0, 255, 0, 255};
    if (m_pFont != nullptr) {
        HudWidget_DrawText(m_pFont, m_sText, m_fX, m_fY, 1.0f, false, kRankGreen);
    }
}

// ---- team score lines -------------------------------------------------------------------------------------

namespace {

// One team's line. It owns copies of its texts and colour, so it does not depend on the widget's
// state when it is drawn.
struct zadTeamScoreLineRecord {
    zadFont* font;
    zadStr name;
    uint8 colour[4];
    float x;
    float y;
    float scoreOffset;
    zadStr score;

    void Draw() const
    {
        static const uint8 kTeamScoreRed[4] = {255, 0, 0, 255};
        if (font == nullptr) {
            return;
        }
        font->DrawString(name.c_str(), x, y, 1.0f, false, colour, colour);
        // Placed from the line's start and not from the end of the name, so the scores line up
        // whatever the length of the names.
        font->DrawString(score.c_str(), x + scoreOffset + 4.0f, y, 1.0f, false, kTeamScoreRed, kTeamScoreRed);
    }
};

} // namespace

zadCorvathHudTeamScoreStatus::zadCorvathHudTeamScoreStatus(zadPlayer* player, float x, float y, float scoreOffset,
                                                           float alternativeX, float alternativeY)
    : m_pFont(HudWidget_GetFont()), m_fX(x), m_fY(y), m_fDefaultX(x), m_fDefaultY(y), m_fAlternativeX(alternativeX),
      m_fAlternativeY(alternativeY), m_fScoreOffset(scoreOffset), m_pPlayer(player),
      m_bHasAlternative(alternativeX != -1.0f || alternativeY != -1.0f)
{
    // Draw reads the player's team without a null check.
    ZAD_ASSERT_MSG(m_pPlayer != nullptr, "m_pPlayer");
    zadDelegateTable::GetGlobal().Add(kMultiplayerHudStyleEvent, this, &zadCorvathHudTeamScoreStatus::OnHudStyleChange);
}

zadCorvathHudTeamScoreStatus::~zadCorvathHudTeamScoreStatus()
{
    zadDelegateTable::GetGlobal().Remove(kMultiplayerHudStyleEvent, this);
}

// Works on the same rule as the rank line: styles 3 and 4 use the alternative place, if one was
// given.
void zadCorvathHudTeamScoreStatus::OnHudStyleChange(int32& style)
{
    if (!m_bHasAlternative) {
        return;
    }
    const bool vintra = style == 3 || style == 4;
    m_fX = vintra ? m_fAlternativeX : m_fDefaultX;
    m_fY = vintra ? m_fAlternativeY : m_fDefaultY;
}

// Keeps nothing between frames: teams, names and scores are read afresh at each call.
void zadCorvathHudTeamScoreStatus::Draw()
{
    const int32 own = m_pPlayer->m_nTeam;
    int32 line = 0;
    for (int32 t = 0; t < 4; ++t) {
        bool hasPlayers = false;
        for (int32 id = 0; id < MAX_PLAYERS && !hasPlayers; ++id) {
            const zadPlayer& player = MultiplayerHudPlayer(id);
            hasPlayers = player.m_bInGame && player.m_nTeam == t;
        }
        // An empty team takes up no line. With players only in teams 0 and 2, their lines stand at
        // m_fY and m_fY + 8.
        if (!hasPlayers) {
            continue;
        }
        zadTeamScoreLineRecord record;
        record.font = m_pFont;
        const zadStr name = zadTranslation::Translate(zadCorvathGame::GetTeamName(t));
        // The player's own team is marked with "> " before its name.
        record.name = t == own ? zadStr(zadStr::Format("> %s", name.c_str())) : name;
        const uint8* colour = zadCorvathGame::GetTeamColor(t);
        // All four bytes are copied, alpha included, so GetTeamColor has to point to at least
        // four.
        for (int32 c = 0; c < 4; ++c) {
            record.colour[c] = colour[c];
        }
        record.x = m_fX;
        record.y = m_fY + 8.0f * float(line);
        record.scoreOffset = m_fScoreOffset;
        record.score = zadStr(zadStr::Format("%2d", teamScores[t]));
        if (m_pFont != nullptr) {
            HudWidget_HandOver(std::move(record));
        }
        ++line;
    }
}
