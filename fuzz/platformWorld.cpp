// The platform's back end over arbitrary requests: three signed-in users send requests (a user
// byte, an op byte, a one-byte argument length, the arguments); then the rest of the input is read
// as a state file. Nothing may pass the world's limits, and a saved state reads back to itself.
#include "network/packetBuffer.h"
#include "social/platform/platformWire.h"
#include "social/platform/platformWorld.h"

#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zadPlatformWorld world;
    uint64 users[3] = {};
    world.SignIn("Kite", users[0]);
    world.SignIn("Pat", users[1]);
    world.SignIn("Ann", users[2]);
    size_t at = 0;
    while (at + 3 <= size && data[at] != 0xFF) {
        const uint64 caller = users[data[at] % 3];
        const uint8 op = data[at + 1];
        const size_t length = data[at + 2];
        at += 3;
        const size_t n = length < size - at ? length : size - at;
        zadPacketBuffer args(static_cast<int32>(n)); // exactly the arguments, so a read past them is caught
        args.SetData(data + at, int32(n));
        zadPacketBuffer reply(zadPlatformWire::kWireMax);
        (void)world.Handle(caller, op, args, reply);
        at += n;
        if (world.LobbyCount() > zadPlatformWorld::kMaxLobbies) {
            __builtin_trap();
        }
        zadArray<zadPacketBuffer> pushes;
        world.TakeOutbox(caller, pushes);
        if (int32(pushes.Length()) > zadPlatformWorld::kMaxOutbox) {
            __builtin_trap();
        }
    }
    if (at < size) {
        zadPlatformWorld loaded;
        loaded.LoadText(reinterpret_cast<const char*>(data + at), int32(size - at));
        zadStr first;
        loaded.SaveText(first);
        // Read again from a block of exactly the text (a string keeps spare capacity and a
        // terminator).
        const std::unique_ptr<char[]> exact(new char[size_t(first.Length())]);
        std::memcpy(exact.get(), first.c_str(), size_t(first.Length()));
        zadPlatformWorld again;
        again.LoadText(exact.get(), first.Length());
        zadStr second;
        again.SaveText(second);
        if (std::strcmp(first.c_str(), second.c_str()) != 0) {
            __builtin_trap();
        }
    }
    return 0;
}
