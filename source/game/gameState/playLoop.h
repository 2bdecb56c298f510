// The play loop: game state GS_LEVEL, in which a level is played.
//
// Start spawns the players' ships through the game mode, runs the mode's level start and begins
// the level (BeginLevel: one render view per local player, mouse capture, HUD widgets, the fade-in
// and the level's music). Each tic after the first five ticks the objects, the mode, the trails,
// the level and the HUD, handles quick save and quick load, fades out at game over and then
// returns to the title screen (or follows the splash demos), and opens the in-game menu. Draw adds
// one sub-view per local player (with the rear-view mirror for a single player), runs the world
// pass and draws the HUD and the fades. Stop tears the level down in a fixed order.
//
// A local player whose ship is missing gets no sub-view. The in-game menu pauses the game only
// when the menu really opened. A quick save that fails says so on the console.
//
// Console: g_showRearViewMirror, "showrearmirror" (toggles it), "returntotitle" (requests the
// title screen from any state). Statistics: the group "Corvath Playloop" with "Game Object Time".
#pragma once

#include "game/gameState/gameState.h"
#include "game/game.h"

struct zadCvar;
class zadStatGroup;
class zadStatPerformanceTimer;
struct zadRenderView;
struct zadViewMatrices;

class zadPlayLoop : public zadGameState {
    ZAD_DECLARE_CLASS(zadPlayLoop)
public:
    // Fade steps: per tic toward black at game over (single player, multiplayer), toward clear
    // otherwise; the lowest value the fade falls to in multiplayer (a delay before black shows).
    static constexpr float kFadeStepSingle = 1.0f / 60.0f;
    static constexpr float kFadeStepMulti = 1.0f / 240.0f;
    static constexpr float kFadeFloorMulti = -2.0f;
    // Tics of a level during which the world does not move.
    static constexpr int32 kHoldTics = 5;
    // Duration of the rear-view mirror's and splash views' field of view.
    static constexpr float kExtraViewFov = 74.0f;
    static constexpr float kSplashFar = 50000.0f;

    zadPlayLoop() = default;
    ~zadPlayLoop() override;

    void Start() override;
    void Stop() override;
    void Draw() override;
    void Tick() override;
    void TickHud() override;
    bool ProcessInput(const zadInputEvent& event) override;
    void OnGameLoaded() override;

    void BeginLevel();
    void SaveQuickSlot();
    void LoadQuickSlot();
    bool CanOpenInGameMenu();
    bool HandleRespawnPress(const zadInputEvent& event);

    int32 GetTickCount() const { return m_tickCount; }
    float GetFade() const { return m_fade; }
    void SetFade(float fade) { m_fade = fade; }
    zadRenderView* GetView(int32 playerId) const { return m_pViews[playerId]; }

private:
    // The game-over fade and what follows it; true when the tic must end here.
    bool TickFade();
    void TickInGameMenu();
    void AddPlayerViews(bool many);
    void AddSplashView(const struct zadSplashInfo& splash);
    void ReplaceView(int32 playerId, zadRenderView* view);

    int32 m_tickCount = 0;
    float m_tickTotal = 0.0f;
    float m_fade = 0.0f;
    zadRenderView* m_pViews[MAX_PLAYERS] = {};
};

// The last frame's matrices of the rear-view mirror of each local player (and of the splash
// view, entry 0).
zadViewMatrices& PlayLoop_GetMirrorMatrices(int32 localPlayer);

zadStatGroup& PlayLoop_GetStatGroup();
zadStatPerformanceTimer& PlayLoop_GetGameObjectTimeStat();

extern zadCvar g_showRearViewMirror;
