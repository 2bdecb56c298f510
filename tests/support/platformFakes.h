// The online platform in one process for unit tests: FakePlatform keeps one world
// (social/platform/platformWorld.h) and a client per user over it, each able to throw from any
// call (ThrowOn) and counting the calls it made (Calls); PlatformLayerScope installs a fresh set of
// the platform layer's objects over one of those clients as the social services, with the log
// in a temporary folder, and puts everything back afterwards.
#pragma once

#include "social/platform/platformClient.h"
#include "social/platform/platformWire.h"
#include "social/platform/platformWorld.h"
#include "social/socialPlatform.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace zadTest {

class FakePlatform {
public:
    struct User {
        zadPlatformClient* client = nullptr;
        std::map<std::string, int> calls;
        std::string throwOp;
        int throwKind = 0; // 0-3: an IError of that kind; 9: another exception
    };

    ~FakePlatform()
    {
        for (auto& user : m_users) {
            delete user->client;
        }
    }

    // A client of a new user (not signed in until its SignIn).
    zadPlatformClient* AddUser(const char* name, bool online = true, bool matchmaking = true, bool networking = true)
    {
        zadPlatformClient::Options options;
        options.userName = name;
        options.online = online;
        options.matchmaking = matchmaking;
        options.networking = networking;
        auto user = std::make_unique<User>();
        user->client = new zadPlatformClient(new zadPlatformWorldBackend(world), options);
        User* raw = user.get();
        user->client->m_beforeCall = [raw](const char* op) {
            ++raw->calls[op];
            if (raw->throwOp == op) {
                if (raw->throwKind == 9) {
                    throw std::runtime_error("not a platform error");
                }
                throw zadPlatformSDK::IError(raw->throwKind, op, "scripted");
            }
        };
        m_users.push_back(std::move(user));
        return raw->client;
    }

    User& Of(zadPlatformClient* client)
    {
        for (auto& user : m_users) {
            if (user->client == client) {
                return *user;
            }
        }
        throw std::logic_error("no such client");
    }
    void ThrowOn(zadPlatformClient* client, const char* op, int kind = 3)
    {
        Of(client).throwOp = op;
        Of(client).throwKind = kind;
    }
    int Calls(zadPlatformClient* client, const char* op) { return Of(client).calls[op]; }

    // Signs every client in and delivers what the platform answered.
    void SignInAll()
    {
        for (auto& user : m_users) {
            user->client->SignIn(0, 0);
            user->client->ProcessData();
        }
    }

    zadPlatformWorld world;

private:
    std::vector<std::unique_ptr<User>> m_users;
};

class PlatformLayerScope {
public:
    explicit PlatformLayerScope(zadPlatformSDK::IPlatform* platform)
    {
        char folder[] = "/tmp/zadPlatformLogXXXXXX";
        m_folder = mkdtemp(folder) != nullptr ? folder : "/tmp";
        PlatformLog_SetFolder(m_folder.c_str());
        zadPlatformUser::Reset();
        m_saved = {zad::cSocial, zad::cAchievements, zad::cLobby, zad::cLobbyMgr, zad::cSocialSignIn,
                   zad::cLobbyJoinListener, zad::cPlatformSDK, zad::cLobbyTransport};
        zad::cSocial = &manager;
        zad::cAchievements = &achievements;
        zad::cLobby = &lobby;
        zad::cLobbyMgr = &browser;
        zad::cSocialSignIn = &signIn;
        zad::cLobbyJoinListener = &join;
        zad::cPlatformSDK = platform;
    }
    ~PlatformLayerScope()
    {
        manager.Shutdown();
        zadPlatformUser::Reset();
        PlatformLog_Close();
        PlatformLog_SetFolder("");
        zad::cSocial = m_saved.social;
        zad::cAchievements = m_saved.achievements;
        zad::cLobby = m_saved.lobby;
        zad::cLobbyMgr = m_saved.browser;
        zad::cSocialSignIn = m_saved.signIn;
        zad::cLobbyJoinListener = m_saved.join;
        zad::cPlatformSDK = m_saved.platform;
        zad::cLobbyTransport = m_saved.transport;
        std::system(("rm -rf '" + m_folder + "'").c_str());
    }

    const std::string& Folder() const { return m_folder; }

    zadSocialManagerPlatform manager;
    zadSocialAchievementsPlatform achievements;
    zadSocialLobbyPlatform lobby;
    zadSocialLobbyMgrPlatform browser;
    zadSocialSignInPlatform signIn;
    zadSocialLobbyJoinListenerPlatform join;

private:
    struct Saved {
        zadSocialManager* social;
        zadSocialAchievements* achievements;
        zadSocialLobby* lobby;
        zadSocialLobbyMgr* browser;
        zadSocialSignIn* signIn;
        zadSocialLobbyJoinListener* join;
        zadPlatformSDK::IPlatform* platform;
        zadNetworkUDP* transport;
    };
    Saved m_saved{};
    std::string m_folder;
};

// An encoded push of a relayed packet of n bytes from sender.
inline zadPacketBuffer PlatformRelayPush(uint64 sender, int32 n, uint8 fill)
{
    zadPacketBuffer push(zadPlatformWire::kWireMax);
    push.WriteByte(zadPlatformWire::kWireMagic);
    push.WriteByte(zadPlatformWire::kWirePush);
    push.WriteByte(zadPlatformWire::kEventP2P);
    push.WriteUInt64(sender);
    push.WriteVarInt(uint64(n));
    for (int32 i = 0; i < n; ++i) {
        push.WriteByte(fill);
    }
    return push;
}

} // namespace zadTest
