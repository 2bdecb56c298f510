// The game's message readers over arbitrary bytes on a fake transport and the game instance with
// no level: the first byte chooses the reader (0 a client's DoCommand, 1 the server's DoCommand
// from node 1, 2 DoClientInput, 3 ReadPlayerUpdates, from the server or with bit 3 on the host from
// node 1; bit 2 for "in a level"), the rest is the block. Nothing the bytes say may end the
// process, hang, or leave a state change that is not one.
#include "targetSetup.h"

#include "core/networkState.h"
#include "game/game.h"
#include "game/gameNetworkObjectPool.h"
#include "game/gameState/gameState.h"
#include "game/networkMessagesLocal.h"
#include "network/network.h"
#include "network/packetBuffer.h"

#include <cstdint>

namespace {

class FuzzGameMessagesWire final : public zadNetwork {
public:
    int32 GetState() override { return state; }
    bool IsNodeActive(int32 node) override { return node >= 0 && node < 17; }
    const zadArray<int32>* GetNodePlayers(int32 node) override { return &players; }
    zadGameObject* NetObjFromID(int32 id) override { return pool.FromID(id); }
    int32 NetObjPoolLength() override { return int32(pool.Length()); }

    int32 state = NETSTATE_JOINED;
    zadArray<int32> players;
    zadNetworkObjectPool pool;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    fuzzSetup::QuietParsing();
    static FuzzGameMessagesWire sWire;
    if (sWire.players.Length() == 0) {
        sWire.players.Push(1);
        sWire.players.Push(2);
    }
    zadNetwork* previous = zad::cNetwork;
    zad::cNetwork = &sWire;
    zadGameInstance& game = GameInstance();
    const uint8 mode = data[0];
    game.m_gameState = (mode & 4) != 0 ? GS_LEVEL : GS_TITLE;
    game.m_pendingGameState = 0;
    // A block of exactly the input, so a read past it is the sanitizer's to catch.
    const int32 length = int32(size - 1 > zadPacketBuffer::kPacketSize ? zadPacketBuffer::kPacketSize : size - 1);
    zadPacketBuffer block(length);
    if (block.SetData(data + 1, length)) {
        zadNetworkMessagesLocal& messages = zadGame::NetworkMessages_GetLocal();
        switch (mode & 3) {
        case 0:
            sWire.state = NETSTATE_JOINED;
            // As the transport does: offered again while it stopped before a state change.
            for (int32 pass = 0; pass < 4 && block.Position() < block.Length(); ++pass) {
                messages.DoCommand(0, block);
                game.m_pendingGameState = 0;
            }
            break;
        case 1:
            sWire.state = NETSTATE_HOSTING;
            messages.DoCommand(1, block);
            break;
        case 2:
            sWire.state = NETSTATE_HOSTING;
            messages.DoClientInput(1, block);
            break;
        default:
            sWire.state = (mode & 8) != 0 ? NETSTATE_HOSTING : NETSTATE_JOINED;
            messages.ReadPlayerUpdates(sWire.state == NETSTATE_HOSTING ? 1 : 0, block);
            break;
        }
    }
    const int32 pending = game.m_pendingGameState;
    if (pending != 0 && pending != GS_TITLE && pending != GS_CHANGELEVEL) {
        __builtin_trap();
    }
    game.m_pendingGameState = 0;
    game.m_gameState = GS_TITLE;
    for (int32 i = 0; i < MAX_PLAYERS; ++i) {
        game.m_players[i].m_cmdBuffers.Clear();
    }
    zad::cNetwork = previous;
    return 0;
}
