// zadGameModeSP: game mode 0, the single-player campaign.
//
// One pilot (the player record of local player 0's client id) flies a level with lives and gold
// bars that persist in the player profile from level to level. A lost life respawns the ship at
// the last restart point (else at player start 0); a level may add a time limit (trigger variable
// "Timelimit", through SetClock), a temperature that boils over ("Decreasetemperature"), an
// object to defend, and an enemy count ("NME_COUNT") whose reaching zero ends the level. With no
// life left the ship stays dead (death state 5) and after five seconds the title screen follows.
//
// The HUD (BuildHud, for every active local player) reads the mode's fields through pointers, so
// the HUD must be emptied before the mode object is replaced. The level's statistics are the
// global zadLevelStats (levelStats.h); the mode's save block is Save/Load. Game thread only.
#pragma once

#include "game/gameMode/gameMode.h"
#include "game/gameMode/levelStats.h"

class zadArchive;

class zadGameModeSP : public zadGameMode {
    ZAD_DECLARE_CLASS(zadGameModeSP)
public:
    // Seconds of the game-over pause before the title screen.
    static constexpr float kGameOverSeconds = 5.0f;
    // Temperature steps a tic: falling while the level asks, rising otherwise, and the most the
    // shown temperature follows.
    static constexpr float kHeatFall = 0.2112676f;
    static constexpr float kHeatRise = 0.007824761f;
    static constexpr float kHeatShownStep = 1.3521128f;
    // Sound of an extra life; top messages' tics.
    static constexpr int32 kExtraLifeSound = 97;
    static constexpr int32 kMessageTics = 300;
    // Pilot voice lines.
    static constexpr int32 kVoiceRespawn = 0;
    static constexpr int32 kVoiceLastDeath = 2;

    zadGameModeSP();

    void Save(zadArchive& archive) override;
    void Load(zadArchive& archive) override;
    void Init() override;
    void OnGameLoaded() override;
    void Tick() override;
    void NewGame() override;
    void SetupHud() override;
    zadPuppet* SpawnPuppet(int32 playerId) override;
    void EndGame(int32 playerId) override;
    void OnPlayerKilled(zadPlayer* victim, zadCorvathObject* killer) override;
    void LevelEnded() override;
    void SpawnPlayer(int32 playerId, int32 startIndex) override;
    void ResetPlayer(int32 playerId, int32 flags) override;
    void UpdateRestartPoint(int32 playerId) override;
    bool IsGameOver() override;
    void SetClock(float tics) override;
    void AddGoldBar() override;
    void AddExtraLife(bool silent) override;
    void AddCrystal() override;

    // The HUD of every active local player (gameModeSPHud.cpp).
    void BuildHud();
    // Turns the enemy count on (once a level) and adds its widgets.
    void ShowEnemyCounter();
    // The enemy count's widgets for every active local player.
    void AddEnemyCounterWidgets();
    // The y of status line row (0 lives, 1 gold, 2 enemies) on the HUD's 640 x 480 screen: 32, then
    // one drawn line of the HUD font further per row (at least 8), so that the rows never meet.
    static float StatusLineY(int32 row);
    // A death sequence is over: a life is lost (or the game).
    void LoseLife();
    // The ship back at the current restart point, else at player start 0.
    void RespawnAtRestartPoint();
    // Loads the mode's block, refusing (false, with a message, nothing changed) a block that is
    // short or missing or a clock that is not finite. Only the mode's own fields change: the
    // level statistics, the level's start time and the HUD take the loaded values in
    // OnGameLoaded, once the whole save was accepted (a load refused later deletes this object,
    // and nothing outside it may keep what it read, nor a pointer into it).
    bool LoadBlock(zadArchive& archive);

    // The pilot's record (local player 0's client id).
    static zadPlayer& Pilot();
    // A top message to the pilot, green, only while the pilot is in play.
    static void TellPilot(const char* text);
    // value moved toward target by at most step.
    static float MoveToward(float value, float target, float step);

    int32 m_nLives = 0;
    int32 m_nGold = 0;
    int32 m_nEnemies = 0;
    bool m_bGameOver = false;
    float m_fClock = 0.0f;
    bool m_bClockRunning = false;
    bool m_bEnemyCount = false;
    float m_fGameOverTime = 0.0f;
    bool m_bDiedInLevel = false;
    float m_fHeat = 0.0f;
    float m_fHeatShown = 0.0f;
    // What LoadBlock read for outside the mode, until OnGameLoaded applies it.
    bool m_bLoadPending = false;
    double m_fLoadedElapsed = 0.0;
    zadLevelStats m_loadedStats;

    // The timer's seconds when the pilot was spawned in the level.
    static double s_levelStartTime;
    // The timer in seconds (tests set a fixed one).
    static double (*s_pfnNow)();
};
