// Recording stand-ins for every service the game instance calls: the platform application, the
// package files, sound and music, the network and its game messages, the online services, the
// HUD, the script system, the trails, the UI root and the level loader. Each call is appended to
// one event log; GameFakes installs them all and puts the previous services back when it dies.
#pragma once

#include "audio/audio.h"
#include "core/interpolants.h"
#include "core/networkState.h"
#include "core/zpf.h"
#include "framework/exception.h"
#include "framework/kstring.h"
#include "game/trails/trailManager.h"
#include "game/game.h"
#include "game/gameMode/gameMode.h"
#include "game/gameState/gameState.h"
#include "game/hudWidgets/hud.h"
#include "game/level/corvathLevel.h"
#include "network/network.h"
#include "platform/inputEvent.h"
#include "platform/platformApp.h"
#include "script/scriptManager.h"
#include "social/socialManager.h"
#include "support/recordingApp.h"
#include "ui/ui.h"

#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace zadTest {

// Lets a test run game code against fake services and then read back, in order, which calls it
// made. Overrides that record a call turn it into one line of text through GameEvent, and all
// those lines land in a single vector, so the order between different services is kept. Queries
// such as GetState and TakesInput answer from public fields that a test sets beforehand. A
// GameFakes clears the log when it is made but not when it ends, so the events stay readable until
// the next one is constructed.
inline std::vector<std::string>& GameEvents()
{
    static std::vector<std::string> events;
    return events;
}

inline void GameEvent(const std::string& text)
{
    GameEvents().push_back(text);
}

// Thrown by the recording application's fatal Error.
struct FatalError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class RecordingGameApp : public RecordingApp {
public:
    // The prefix belongs to the base class, so it is assigned in the body and not in an
    // initialiser list.
    RecordingGameApp() { m_warningPrefix = "warning: "; }
    void PrintColor(const uint8 rgba[4], const char* fmt, ...) override
    {
        va_list args;
        va_start(args, fmt);
        LogText(fmt, args, "color: ");
        va_end(args);
    }
    // Must not return, so it leaves by throwing: the game code after a fatal error does not run,
    // and a test can catch FatalError. The event is logged before the throw, and the exception
    // carries the same text. Text beyond 4095 characters is cut off by the buffer.
    ZAD_NORETURN void Error(const char* fmt, ...) override
    {
        va_list args;
        va_start(args, fmt);
        char buffer[4096];
        std::vsnprintf(buffer, sizeof(buffer), fmt, args);
        va_end(args);
        GameEvent(std::string("App::Error ") + buffer);
        throw FatalError(buffer);
    }
    void WriteConfigFile(const char* name) override { GameEvent(std::string("App::WriteConfigFile ") + name); }
    // No file is executed. Only zadengine.cfg can be reported as missing: with m_configExists
    // false it gives false, while any other name still gives true. The attempt is logged in both
    // cases.
    bool ExecConfigFile(const char* name) override
    {
        GameEvent(std::string("App::ExecConfigFile ") + name);
        return std::string(name) != "zadengine.cfg" || m_configExists;
    }
    // Both names are ignored; the path comes from m_prefPath, through out as well as through the
    // returned reference to it.
    zadStr& GetPrefPath(zadStr& out, const char* organisation, const char* product) override
    {
        out = zadStr(m_prefPath.c_str());
        return out;
    }

    std::string m_prefPath = "./";
    bool m_configExists = true;
};

// These overrides only log, so no package is opened by them. The suffix "base" or "plain" records
// the underBasePath flag.
class RecordingGamePak : public zadPakFile {
public:
    void LoadZipFile(const char* name, bool underBasePath) override
    {
        GameEvent(std::string("Pak::LoadZipFile ") + name + (underBasePath ? " base" : " plain"));
    }
    void LoadModPackages() override { GameEvent("Pak::LoadModPackages"); }
    void BuildArchiveKey() override { GameEvent("Pak::BuildArchiveKey"); }
    void LoadToRAM() override { GameEvent("Pak::LoadToRAM"); }
};

// Pretends to have three sources, of which only source 1 plays. Code that stops just the playing
// ones among 0 to 2 therefore logs a single "Audio::StopSound 1". Stopping does not change the
// answer of IsPlaying, so a loop waiting for source 1 to fall silent would not end.
class RecordingGameAudio : public zadAudio {
public:
    int32 GetNumSources() override { return 3; }
    void StopSound(int32 source) override { GameEvent("Audio::StopSound " + std::to_string(source)); }
    bool IsPlaying(int32 source) override { return source == 1; }
    // Only the presence of a preset is logged, not which one; null is logged as "none".
    void SetReverb(const zadReverbPreset* preset) override
    {
        GameEvent(std::string("Audio::SetReverb ") + (preset != nullptr ? "preset" : "none"));
    }
};

class RecordingGameMusic : public zadMusic {
public:
    void Stop() override { GameEvent("Music::Stop"); }
};

class RecordingGameNetwork : public zadNetwork {
public:
    void RunReceivedCommands() override { GameEvent("Net::RunReceivedCommands"); }
    void Shutdown(bool quiet) override { GameEvent(std::string("Net::Shutdown ") + (quiet ? "quiet" : "loud")); }
    void NetObjClearPool() override { GameEvent("Net::NetObjClearPool"); }
};

class RecordingNetworkState : public zadNetworkState {
public:
    int32 GetState() override { return m_state; }
    int32 m_state = NETSTATE_NONE;
};

class RecordingNetworkMessages : public zadNetworkMessages {
public:
    void SendClientInput() override { GameEvent("Msg::SendClientInput"); }
    void SetClientInputFull() override { GameEvent("Msg::SetClientInputFull"); }
    void SendPlayerInputs() override { GameEvent("Msg::SendPlayerInputs"); }
    void SendPlayerInfo(int32 id) override { GameEvent("Msg::SendPlayerInfo " + std::to_string(id)); }
    // A null reason becomes empty text, but the space before it stays: player 3 without a reason
    // gives "Msg::SendPlayerLeft 3 " with a trailing space.
    void SendPlayerLeft(int32 id, const char* reason) override
    {
        GameEvent("Msg::SendPlayerLeft " + std::to_string(id) + " " + (reason ? reason : ""));
    }
    // Takes no arguments, so the event is built from the global map name and game mode as they are
    // at the moment of the call. Both have to be set before the message is sent to show up in the
    // log.
    void SendChangeLevel() override
    {
        GameEvent(std::string("Msg::SendChangeLevel ") + zadChangeCorvathLevel::s_mapName.c_str() +
                  (GameInstance().m_gameMode != GAMEMODE_SINGLEPLAYER ? " mp" : " sp"));
    }
};

class RecordingAchievements : public zadSocialAchievements {
public:
    // The logged text says Init, not Load, so an expected event list has to use
    // "Achievements::Init".
    bool Load() override
    {
        GameEvent("Achievements::Init");
        return true;
    }
};

class RecordingLobby : public zadSocialLobby {
public:
    int32 GetState() override { return m_state; }
    // Makes a predictable name from the id: 7 gives "member7".
    zadStr getUserName(uint64 userId) override { return zadStr(("member" + std::to_string(userId)).c_str()); }
    // Hands the invitation over once: the id is copied before the field is cleared, so a second
    // call returns 0. The inviter's name is written to from on every call, even when there is no
    // invitation. Nothing is logged.
    uint64 TakeInvitation(zadStr& from) override
    {
        const uint64 lobby = m_invitation;
        from = m_inviter.c_str();
        m_invitation = 0;
        return lobby;
    }
    bool AcceptInvitation() override
    {
        GameEvent("Lobby::AcceptInvitation");
        return true;
    }
    void DeclineInvitation() override { GameEvent("Lobby::DeclineInvitation"); }
    int32 m_state = 0;
    uint64 m_invitation = 0; // reported once by TakeInvitation
    std::string m_inviter;
};

class RecordingHud : public zadHud {
public:
    // Writes all eight slots on one line, in slot order. std::to_string promotes each uint8 to
    // int, so an id appears as a number and not as a character.
    void BindPlayers(const uint8 ids[8]) override
    {
        std::string text = "Hud::BindPlayers";
        for (int i = 0; i < 8; ++i) {
            text += " " + std::to_string(ids[i]);
        }
        GameEvent(text);
    }
    // Not logged; m_takeEvents decides whether the HUD claims the event.
    bool HandleEvent(const zadInputEvent& event) override { return m_takeEvents; }
    bool m_takeEvents = false;
};

class RecordingScript : public zadScriptManager {
public:
    void Init() override { GameEvent("Script::Init"); }
    void Shutdown() override { GameEvent("Script::Shutdown"); }
};

class RecordingTrails : public zadTrailManager {
public:
    void ClearDefinitionCache() override { GameEvent("Trails::ClearDefinitionCache"); }
};

class RecordingUIRoot : public zadUIRoot {
public:
    bool TakesInput() override { return m_takesInput; }
    bool m_takesInput = false;
};

// Counts the interpolant passes instead of running them on the job system.
class CountingInterpolants : public zadInterpolantManager {
public:
    void StorePreviousValues() override { ++stores; }
    void Update() override { ++updates; }
    // Time stands still here: the clock calls give 0 and the fraction stays 0, so results do not
    // depend on how fast the machine runs.
    int64 BeginTick() override { return 0; }
    int64 MarkTime() override { return 0; }
    int64 MeasureSinceMark() override { return 0; }
    void SetTickRate(float ticsPerSecond) override {}
    float GetFraction() override { return 0.0f; }
    int stores = 0;
    int updates = 0;
};

// Reports what it would load; throws for the map named m_failMap.
class RecordingLevelLoader : public zadLevelLoader {
public:
    // Logs the path before it may throw, so a failed load appears in the events too. On success
    // the level is left untouched and true is returned.
    bool Load(zadCorvathLevel& level, const zadStr& mapPath) override
    {
        GameEvent(std::string("Level::Load ") + mapPath.c_str());
        // The emptiness check keeps the default m_failMap from matching an empty map path.
        if (!m_failMap.empty() && m_failMap == mapPath.c_str()) {
            throw zadException("zadCorvathLevel::LoadLevel - Incompatible MXV file");
        }
        return true;
    }
    std::string m_failMap;
};

// Keeps the names of the movies the game asks for instead of playing them.
class RecordingMoviePlayer : public zadMoviePlayer {
public:
    // Movie names go to this list and not to the event log, so their order relative to other
    // services' calls is not recorded.
    void StartVideoStream(const char* name) override { started.push_back(name); }
    std::vector<std::string> started;
};

// Installs every recording service for its lifetime.
class GameFakes {
public:
    // Saves every pointer before replacing it. A new service needs its fake member, its saved
    // pointer, and a line in each of the save, install and restore blocks.
    GameFakes()
    {
        // The log is shared by the whole process, so a GameFakes made inside another one's
        // lifetime also wipes the outer one's events.
        GameEvents().clear();
        m_savedApp = zadPlatform::cApp;
        m_savedPak = zad::cPakFile;
        m_savedAudio = zad::cAudio;
        m_savedMusic = zad::cMusic;
        m_savedMovies = zad::cMoviePlayer;
        m_savedNetwork = zad::cNetwork;
        m_savedNetState = zad::cNetworkState;
        m_savedMessages = zadGame::cNetworkMessages;
        m_savedAchievements = zad::cAchievements;
        m_savedLobby = zad::cLobby;
        m_savedHud = zadGame::cHud;
        m_savedScript = zad::cScriptManager;
        m_savedTrails = zadGame::cTrails;
        m_savedUIRoot = zad::cUIRoot;
        m_savedLoader = zadGame::cLevelLoader;
        m_savedInterpolants = zad::cInterpolantManager;
        zad::cInterpolantManager = &interpolants;
        zadPlatform::cApp = &app;
        zad::cPakFile = &pak;
        zad::cAudio = &audio;
        zad::cMusic = &music;
        zad::cMoviePlayer = &movies;
        zad::cNetwork = &network;
        zad::cNetworkState = &netState;
        zadGame::cNetworkMessages = &messages;
        zad::cAchievements = &achievements;
        zad::cLobby = &lobby;
        zadGame::cHud = &hud;
        zad::cScriptManager = &script;
        zadGame::cTrails = &trails;
        zad::cUIRoot = &uiRoot;
        zadGame::cLevelLoader = &loader;
    }
    // Runs before the members are destroyed, so the globals stop pointing at the fakes while these
    // still exist. Nested objects must end in reverse order of creation, or a global would be left
    // pointing at a dead fake. Only the service pointers are put back; other game state stays as
    // the test left it.
    ~GameFakes()
    {
        zadPlatform::cApp = m_savedApp;
        zad::cPakFile = m_savedPak;
        zad::cAudio = m_savedAudio;
        zad::cMusic = m_savedMusic;
        zad::cMoviePlayer = m_savedMovies;
        zad::cNetwork = m_savedNetwork;
        zad::cNetworkState = m_savedNetState;
        zadGame::cNetworkMessages = m_savedMessages;
        zad::cAchievements = m_savedAchievements;
        zad::cLobby = m_savedLobby;
        zadGame::cHud = m_savedHud;
        zad::cScriptManager = m_savedScript;
        zadGame::cTrails = m_savedTrails;
        zad::cUIRoot = m_savedUIRoot;
        zadGame::cLevelLoader = m_savedLoader;
        zad::cInterpolantManager = m_savedInterpolants;
    }
    // The globals hold addresses of this object's members, and a copy would restore the saved
    // services a second time.
    GameFakes(const GameFakes&) = delete;
    GameFakes& operator=(const GameFakes&) = delete;

    // Public so that a test can set answers, such as netState.m_state or loader.m_failMap, and
    // read the counters.
    RecordingGameApp app;
    RecordingGamePak pak;
    RecordingGameAudio audio;
    RecordingGameMusic music;
    RecordingMoviePlayer movies;
    RecordingGameNetwork network;
    RecordingNetworkState netState;
    RecordingNetworkMessages messages;
    RecordingAchievements achievements;
    RecordingLobby lobby;
    RecordingHud hud;
    RecordingScript script;
    RecordingTrails trails;
    RecordingUIRoot uiRoot;
    RecordingLevelLoader loader;
    CountingInterpolants interpolants;

private:
    // Borrowed pointers to the previous services; they are put back and not deleted here.
    zadInterpolantManager* m_savedInterpolants;
    zadPlatformApp* m_savedApp;
    zadPakFile* m_savedPak;
    zadAudio* m_savedAudio;
    zadMusic* m_savedMusic;
    zadMoviePlayer* m_savedMovies;
    zadNetwork* m_savedNetwork;
    zadNetworkState* m_savedNetState;
    zadNetworkMessages* m_savedMessages;
    zadSocialAchievements* m_savedAchievements;
    zadSocialLobby* m_savedLobby;
    zadHud* m_savedHud;
    zadScriptManager* m_savedScript;
    zadTrailManager* m_savedTrails;
    zadUIRoot* m_savedUIRoot;
    zadLevelLoader* m_savedLoader;
};

} // namespace zadTest
