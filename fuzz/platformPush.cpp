// A platform client's reading of what the platform sends it: the input is cut into push
// datagrams (a two-byte length, the bytes) read by one signed-in client with listeners of every
// kind registered, then its relayed packets are read out through the peer-to-peer interface.
#include "social/platform/platformClient.h"
#include "social/platform/platformWorld.h"

#include <cstdint>

namespace {
struct PushFuzzListeners final : zadPlatformSDK::ILobbyListListener,
                                 zadPlatformSDK::IGameInvitationReceivedListener,
                                 zadPlatformSDK::IAchievementChangeListener,
                                 zadPlatformSDK::IAuthListener {
    void OnGameInvitationReceived(uint64, const char* text) override
    {
        if (text == nullptr) {
            __builtin_trap();
        }
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zadPlatformWorld world;
    zadPlatformClient::Options options;
    options.userName = "Kite";
    zadPlatformClient client(new zadPlatformWorldBackend(world), options);
    PushFuzzListeners listeners;
    client.Register(zadPlatformSDK::kLobbyList, static_cast<zadPlatformSDK::ILobbyListListener*>(&listeners));
    client.Register(zadPlatformSDK::kGameInvitationReceived,
                    static_cast<zadPlatformSDK::IGameInvitationReceivedListener*>(&listeners));
    client.Register(zadPlatformSDK::kAchievementChange,
                    static_cast<zadPlatformSDK::IAchievementChangeListener*>(&listeners));
    client.Register(zadPlatformSDK::kAuth, static_cast<zadPlatformSDK::IAuthListener*>(&listeners));
    client.SignIn(0, 0);
    size_t at = 0;
    while (at + 2 <= size) {
        const size_t length = size_t(data[at]) << 8 | data[at + 1];
        at += 2;
        const size_t n = length < size - at ? length : size - at;
        zadPacketBuffer push(static_cast<int32>(n)); // exactly the push, so a read past it is the sanitizer's to catch
        push.SetData(data + at, int32(n));
        (void)client.HandlePush(push);
        at += n;
    }
    uint8 buffer[1200];
    uint32 available = 0;
    for (int i = 0; i < 300 && client.IsP2PPacketAvailable(available, 0); ++i) {
        uint32 length = 0;
        uint64 sender = 0;
        if (client.ReadP2PPacket(buffer, sizeof(buffer), length, sender, 0) && length > sizeof(buffer)) {
            __builtin_trap();
        }
    }
    return 0;
}
