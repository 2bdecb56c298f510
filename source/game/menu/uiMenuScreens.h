// The single-player, in-game and multiplayer screens: the mission briefing, the level select
// with its level description, the intermission after a level, the in-game (pause) menu with the
// team and player context menus, the multiplayer menu, its level select and the pickup menu.
// Their classes are registered with the other screens (uiMenuRegistrations.cpp); the menu manager
// builds them by class name. Main thread (input dispatch) and game thread, never at once.
#pragma once

#include "framework/array.h"
#include "framework/kstring.h"
#include "game/menu/uiMenu.h"

struct zadMapInfo;
struct ag_zad_label;
struct AG_ZadScrollBox;

// One listed level of a level select: the row's item (label = the title), the level number, the
// mission title and the level's path "levels/<file>/<file>".
struct zadUILevelItem {
    zadUIMenuItem header{nullptr, nullptr, 0, 0, nullptr};
    int32 level = 0;
    zadStr title;
    zadStr path;
};

// The level chosen in a level select or by the intermission: what the level description shows
// and StartSelectedLevel starts.
struct zadUISelectedLevelRecord {
    zadUIMenuItem header{nullptr, nullptr, 0, 0, nullptr};
    int32 level = -1;
    zadStr title;
    zadStr path;
};
zadUISelectedLevelRecord& zadUISelectedLevel();

// The mission text of a level path ("levels/<file>/<file>", any extension): title and body.
zadStr GetMissionTitle(const char* path);
zadStr GetMissionBody(const char* path);
// The preview picture of a level path: the path with the extension "png".
zadStr Menu_LevelPicturePath(const char* path);

class zadUIMissionInstance : public zadUIMenuInstance {
    ZAD_DECLARE_CLASS(zadUIMissionInstance)
public:
    void Build() override;
};

class zadUILevelSelectInstance : public zadUIMenuInstance {
    ZAD_DECLARE_CLASS(zadUILevelSelectInstance)
public:
    ~zadUILevelSelectInstance() override;
    void Build() override;

    const zadArray<zadUILevelItem>& GetItems() const { return m_aItems; }

    // The unit's scroll memory: levels listed by the last Build and the saved scroll offset.
    static int32 s_lastCount;
    static float s_savedScroll;

private:
    zadArray<zadMapInfo*> m_aEntries{64};
    zadArray<zadUILevelItem> m_aItems{64};
};

class zadUILevelDescriptionInstance : public zadUIMenuInstance {
    ZAD_DECLARE_CLASS(zadUILevelDescriptionInstance)
public:
    void Build() override;
};

class zadUIIntermissionInstance : public zadUIMenuInstance {
    ZAD_DECLARE_CLASS(zadUIIntermissionInstance)
public:
    void Build() override;
    void Tick() override;

    float m_fTimer = 0.0f;
    zadArray<zadStr> m_aUnlocked{8};
    int32 m_iShown = 0;
    ag_zad_label* m_pUnlockedValue = nullptr;
    ag_zad_label* m_pCheatValue = nullptr;
    // The cheat number whose code the reward row shows, -1 for none.
    int32 m_iRewardCheat = -1;
};

// The level select's row action, the description's start action and the level start.
void SelectLevel(zadUIMenuInstance* menu);
void ConfirmStartSelectedLevel(zadUIMenuInstance* menu);
void StartSelectedLevel(bool turnCheatsOff);
void ContinueAfterLevel(zadUIMenuInstance* menu);
// The cheat number the intermission offers after a level with these results (-1 for none).
int32 Intermission_RewardCheat(int32 enemiesKilled, int32 enemiesTotal, int32 secretsFound, int32 secretsTotal,
                               int32 goldFound, int32 goldTotal);
// The order the reward tries the cheat numbers in.
extern const int32 kIntermissionRewardOrder[18];

// ---- in-game, team and player context menus ----------------------------------------------------

class zadUIInGameMenuInstance : public zadUIMenuInstance {
    ZAD_DECLARE_CLASS(zadUIInGameMenuInstance)
public:
    void Build() override;
    void OnClose() override;
    // Whether row (0-7) of the item table is shown now.
    static bool IsRowShown(int32 row);
};

class zadUITeamInstance : public zadUIMenuInstance {
    ZAD_DECLARE_CLASS(zadUITeamInstance)
public:
    void Build() override;
};

class zadUIPlayerContextInstance : public zadUIMenuInstance {
    ZAD_DECLARE_CLASS(zadUIPlayerContextInstance)
public:
    void Build() override;
    void OnClose() override;
    // Whether the context player is an active local player.
    static bool IsContextPlayerLocal();
};

// The context player (0-15) and the player whose team is chosen.
extern int32 g_menuContextPlayer;
extern int32 g_menuTeamPlayer;

void ResumeGame(zadUIMenuInstance* menu);
void OpenLastOptionsMenu(zadUIMenuInstance* menu);
void ConfirmQuitToTitle(zadUIMenuInstance* menu);
void QuitToTitle();
void ConfirmQuitGame(zadUIMenuInstance* menu);
void QuitGame();
void ChooseTeam(int32 team);
void KickContextPlayer(zadUIMenuInstance* menu);
void Menu_ChooseTeam0(zadUIMenuInstance* menu);
void Menu_ChooseTeam1(zadUIMenuInstance* menu);
void Menu_ChooseTeam2(zadUIMenuInstance* menu);
void Menu_ChooseTeam3(zadUIMenuInstance* menu);

// ---- the multiplayer menu, its level select and the pickup menu --------------------------------

class zadUIMultiplayerInstance : public zadUIMenuInstance {
    ZAD_DECLARE_CLASS(zadUIMultiplayerInstance)
public:
    zadUIMultiplayerInstance();
    void Build() override;
};

class zadUIMPLevelSelectInstance : public zadUIMenuInstance {
    ZAD_DECLARE_CLASS(zadUIMPLevelSelectInstance)
public:
    ~zadUIMPLevelSelectInstance() override;
    void Build() override;

    const zadArray<zadUILevelItem>& GetItems() const { return m_aItems; }

private:
    zadArray<zadMapInfo*> m_aEntries{64};
    zadArray<zadUILevelItem> m_aItems{64};
};

class zadMPItemMenuInstance : public zadUIMenuInstance {
    ZAD_DECLARE_CLASS(zadMPItemMenuInstance)
public:
    zadMPItemMenuInstance();
    void Build() override;
    void OnClose() override;
    void OnFocusControl(AG_Widget* widget, zadUIMenuControl* control) override;

    // The item list's scroll offset kept between openings.
    static float s_savedScroll;

private:
    zadStr m_sTitle;
    ag_zad_label* m_pDescriptor = nullptr;
};

void CreateLobby(zadUIMenuInstance* menu);
void SelectMPLevel(zadUIMenuInstance* menu);
// The notice shown when hosting a lobby failed.
constexpr const char* kMenuLobbyFailedKey = "$mp_lobby_createfailed";

// ---- the lobby and its game settings -------------------------------------------------------------

constexpr int32 kLobbyRows = 16;

// One player row of the lobby: its four labels, the player slot it shows and what it shows.
struct zadUILobbyPlayerRow {
    ag_zad_label* nameLabel = nullptr;
    ag_zad_label* skinLabel = nullptr;
    ag_zad_label* teamLabel = nullptr;
    ag_zad_label* pingLabel = nullptr;
    class zadPlayer* player = nullptr;
    zadStr shownName;
    zadStr shownSkin;
    zadStr shownTeam;
    zadStr shownPingText;
    int32 shownTeamId = -2; // -2 nothing shown yet, -1 no team
    uint16 shownPing = 0xFFFF;
    bool filled = false;
};

// The lobby unit's rows (rebuilt by every lobby Build), their count and the leave request.
extern zadUILobbyPlayerRow g_lobbyRows[kLobbyRows];
extern int32 g_lobbyRowCount;
extern bool g_lobbyLeaveRequested;

class zadUILobbyInstance : public zadUIMenuInstance {
    ZAD_DECLARE_CLASS(zadUILobbyInstance)
public:
    zadUILobbyInstance();
    void Build() override;
    void Tick() override;
    bool HandleKey(int agarKey, int engineKey) override;

    ag_zad_label* m_pMapTitle = nullptr;
    ag_zad_label* m_pModeLabel = nullptr;
    ag_zad_label* m_pPointLabel = nullptr;
    ag_zad_label* m_pTimeLabel = nullptr;
    AG_Widget* m_pPictureBox = nullptr;
    AG_Widget* m_pPicture = nullptr;
    zadStr m_sShownMap;
    int32 m_iShownPoints = -1;
    int32 m_iShownTime = -1;
    // The mode and language whose name the mode label shows (-1: not yet shown).
    int32 m_iShownMode = -1;
    int32 m_iShownLanguage = -1;
    bool m_bPresenceSent = false;

private:
    // The map title and picture when sv_map changed, the mode, point and time labels.
    void UpdateMapBlock();
};

class zadUILobbyOptionsMenuInstance : public zadUIMenuInstance {
    ZAD_DECLARE_CLASS(zadUILobbyOptionsMenuInstance)
public:
    zadUILobbyOptionsMenuInstance();
    void Build() override;
    void Tick() override;
    void OnFocusControl(AG_Widget* widget, zadUIMenuControl* control) override;

private:
    zadStr m_sTitle;
    int32 m_iModeSeen = 1;
    ag_zad_label* m_pDescriptor = nullptr;
};

void StartLobbyMatch(zadUIMenuInstance* menu);
void OnLobbyRowChosen(int32 index);
void UpdateLobbyPlayerRows();
void OnLobbyPrivacyChanged(struct zadCvar* cvar);
// Shows the choice of the cycle box id whose value text equals the cvar's text (nothing when none).
void SelectCycleBoxValue(zadUIMenuInstance* menu, const char* id, const zadUIMenuOptions& options, zadCvar& cvar);
// Whether a map text is the path of a defined level ("levels/<file>/<file>").
bool Lobby_IsKnownMapPath(const char* path);
// The point limit a game mode starts with (-1 outside 1-6).
int32 Lobby_DefaultPointLimit(int32 mode);
// lobby_privacy's value to the lobby's privacy code, and a code to the value shown.
int32 Lobby_PrivacyCode(int32 privacy);
int32 Lobby_PrivacyShown(int32 code);

// ---- public lobby browser and matchmaking ------------------------------------------------------

// The browser's game-mode filter (0 any, 1-6 one mode) and first row index.
extern int32 g_publicLobbyFilter;
extern int32 g_publicLobbyFirstRow;

// One listed lobby and the labels of its row (null while it has none).
struct zadUIPublicLobbyEntry {
    zadUIMenuItem item{nullptr, nullptr, 0, 0, nullptr};
    zadStr name;
    uint8 players = 0;
    uint8 maxPlayers = 0;
    zadStr map;
    zadStr mode;
    bool modeIsKey = false; // mode is this program's key of modes 1-6, not the host's text
    uint64 lobbyId = 0;
    ag_zad_label* nameLabel = nullptr;
    ag_zad_label* playersLabel = nullptr;
    ag_zad_label* modeLabel = nullptr;
    ag_zad_label* mapLabel = nullptr;
};

class zadUIPublicLobbyTypeInstance : public zadUIMenuInstance {
    ZAD_DECLARE_CLASS(zadUIPublicLobbyTypeInstance)
public:
    void Build() override;
};

class zadUIPublicLobbyInstance : public zadUIMenuInstance {
    ZAD_DECLARE_CLASS(zadUIPublicLobbyInstance)
public:
    ~zadUIPublicLobbyInstance() override;
    void Build() override;
    void Tick() override;

    zadArray<zadUIPublicLobbyEntry*> m_aEntries{64};
    AG_ZadScrollBox* m_pScroll = nullptr;
    ag_zad_label* m_pSearching = nullptr;
    // Waiting for the platform's answer, and the tics waited (at most 10 s).
    bool m_bWaiting = false;
    int32 m_iWaitTics = 0;

    void AddRow(zadUIPublicLobbyEntry* entry, int32 row);
    // The rows follow the browser's list (new rows built, gone ones removed, others rewritten).
    void SyncRows();
};

class zadUIMatchmakingProgressInstance : public zadUIMenuInstance {
    ZAD_DECLARE_CLASS(zadUIMatchmakingProgressInstance)
public:
    void Build() override;
    void Tick() override;
    bool HandleKey(int agarKey, int engineKey) override;
    bool CanReturnTo() override { return false; }

    bool m_bHandled = false;
};

// Asks the platform's lobby browser for the filter's lobbies (the answer arrives over the next tics).
void CollectPublicLobbies();
// A lobby-type row: the filter is the chosen row's number, then the browser opens.
void SelectPublicLobbyFilter(zadUIMenuInstance* menu);
void FillPublicLobbyEntry(zadUIPublicLobbyEntry& entry, const struct zadSocialLobbyEntry& listed);
void JoinPublicLobby(zadUIPublicLobbyEntry* entry);
// Tics the browser waits for the platform's answer.
constexpr int32 kPublicLobbyWaitTics = 600;

// ---- shared frame pieces -------------------------------------------------------------------------

// The common frame of these screens: the window as a centred fraction of the screen, a menu box
// and a vertical box inside it; returns the vertical box.
AG_Widget* Menu_ScreenFrame(AG_Window* window, float fw, float fh, int padding);
// Shows and focuses the window and lays its content out.
void Menu_ShowWindow(AG_Window* window);
// The footer row: separator, back prompt with labelKey, and (select) the select prompt.
void Menu_Footer(zadUIMenuInstance* menu, AG_Widget* column, const char* backKey, bool select);
