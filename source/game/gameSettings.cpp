// The game's general settings: single-player options, the match rules a server imposes on its
// clients, the cockpit warning sounds, texture filtering and the split-screen player count.
#include "core/cvar.h"
#include "game/corvathGame.h"
#include "game/game.h"

namespace {
// Other units (the level and model loaders) read the filtering choice through the game glue;
// the renderer's listeners hear of the change.
void OnNearestFilteringChanged(zadCvar* cvar)
{
    zadCorvathGame::Get().OnNearestFilteringChange(cvar);
}
} // namespace

ZAD_CVAR_DEFINE(g_showintromovie, "g_showintromovie", "1", "Play intro movies on startup", CVF_BOOL | CVF_ARCHIVE);
ZAD_CVAR_DEFINE_RANGE(g_difficulty, "g_difficulty", "1", "Game difficulty", CVF_INT | CVF_ARCHIVE, 0.0f, 3.0f);
ZAD_CVAR_DEFINE_RANGE(g_voicevolume, "g_voicevolume", "1", "Biker voice volume", CVF_FLOAT | CVF_ARCHIVE, 0.0f, 1.0f);
ZAD_CVAR_DEFINE(g_alwaysShowItemText, "g_alwaysShowItemText", "1", "Always display item pickup messages",
                CVF_BOOL | CVF_ARCHIVE);
ZAD_CVAR_DEFINE_RANGE(sv_gamemode, "sv_gamemode", "1", "Multiplayer game mode", CVF_INT | CVF_SERVER, 0.0f, 6.0f);
ZAD_CVAR_DEFINE(sv_keepPowerupDropTimers, "sv_keepPowerupDropTimers", "1",
                "Dropped powerups are worth the amount of time remaining when dropped", CVF_BOOL | CVF_SERVER);
ZAD_CVAR_DEFINE(sv_randomizePickups, "sv_randomizePickups", "0",
                "Pickups positions are randomized in multiplayer games", CVF_BOOL | CVF_SERVER);
ZAD_CVAR_DEFINE(sv_canDropGoldenPowerPods, "sv_canDropGoldenPowerPods", "1",
                "Players can drop golden power pods in multiplayer games", CVF_BOOL | CVF_SERVER);
ZAD_CVAR_DEFINE(sv_map, "sv_map", "levels/alpha/alpha", "Map used when starting a multiplayer game",
                CVF_STRING | CVF_SERVER);
ZAD_CVAR_DEFINE(sv_pointlimit, "sv_pointlimit", "20", "Multiplayer point limit", CVF_INT | CVF_SERVER);
ZAD_CVAR_DEFINE(sv_timelimit, "sv_timelimit", "600", "Multiplayer time limit", CVF_INT | CVF_SERVER);
ZAD_CVAR_DEFINE(sv_needflagathome, "sv_needflagathome", "1", "CTF needs team flag at home to score",
                CVF_BOOL | CVF_SERVER);
ZAD_CVAR_DEFINE_CALLBACK(r_nearestFiltering, "r_nearestFiltering", "0", "Sets texture filtering to nearest",
                         CVF_BOOL | CVF_ARCHIVE, OnNearestFilteringChanged);
ZAD_CVAR_DEFINE_RANGE(g_desiredlocalplayers, "g_desiredlocalplayers", "1",
                      "Set the desired splitscreen player count for the next game", CVF_INT, 1.0f, 8.0f);
