#include "game/player/player.h"

#include "core/actions.h"
#include "framework/assert.h"
#include "game/game.h"
#include "renderer/renderView.h"
#include "platform/inputEvent.h"

#include <cstring>

ZAD_IMPLEMENT_CLASS(zadPuppet, zadCorvathObject)

namespace {
zadPlayerCmd sLocalCmds[8];
} // namespace

zadPlayerCmd& PlayerCmd_GetLocal(int32 slot)
{
    ZAD_ASSERT(slot >= 0 && slot < 8);
    return sLocalCmds[slot < 0 || slot >= 8 ? 0 : slot];
}

void zadPlayerCmd::ReadActions(int32 inputSet)
{
    // Actions that the game has not registered (yet) read as released.
    const int32 registered =
        inputSet >= 0 && inputSet < MAX_SETS ? int32(Key_GetBindings().states[inputSet].Length()) : 0;
    for (int32 action = 0; action < kNumInputActions; ++action) {
        const uint16 bit = uint16(1u << action);
        if (action < registered && Action_GetState(action, inputSet) != 0) {
            m_actionMask = uint16(m_actionMask | bit);
            if (m_holdCounts[action] != 0xFFFF) {
                ++m_holdCounts[action];
            }
        } else {
            m_actionMask = uint16(m_actionMask & ~bit);
            m_holdCounts[action] = 0;
        }
    }
}

void zadPlayerCmd::CopyInput(const zadPlayerCmd& from)
{
    m_actionMask = from.m_actionMask;
    std::memcpy(m_holdCounts, from.m_holdCounts, sizeof(m_holdCounts));
    std::memcpy(m_look, from.m_look, sizeof(m_look));
    std::memcpy(m_move, from.m_move, sizeof(m_move));
    m_timeStamp = from.m_timeStamp;
    m_timeStampExtra = from.m_timeStampExtra;
    std::memcpy(m_rawMouse, from.m_rawMouse, sizeof(m_rawMouse));
    std::memcpy(m_rawJoystick, from.m_rawJoystick, sizeof(m_rawJoystick));
}

void zadPlayerCmd::SetJoystickAxes(const zadInputEvent& event)
{
    m_rawJoystick[0] = event.data1;
    m_rawJoystick[1] = event.data2;
    m_rawJoystick[2] = event.data3;
    m_rawJoystick[3] = event.data4;
}

void zadPlayerCmd::ClearTicInput()
{
    m_actionMask = 0;
    m_look[0] = m_look[1] = 0.0f;
    m_move[0] = m_move[1] = 0.0f;
    m_rawMouse[0] = m_rawMouse[1] = 0;
}

void zadPlayer::ClearSlot()
{
    m_pShip = nullptr;
    m_pView = nullptr;
    m_cmd.ClearTicInput();
    Reset();
    m_bInGame = false;
    m_playerStartIndex = -1;
}

void zadPlayer::Reset()
{
    m_hudStyle = -1;
    if (m_pShip != nullptr) {
        m_pShip->m_stateFlags |= PSF_RESET;
    }
}

bool zadPlayer::GrabNextInput(zadPlayerCmd& out)
{
    if (m_receivedCmds.Length() == 0) {
        return false;
    }
    out = m_receivedCmds[0];
    return true;
}

void zadPlayer::ComputeViewport(int32 localNum, int32 count, int32 windowWidth, int32 windowHeight)
{
    int32 x = 0, y = 0, width = windowWidth, height = windowHeight;
    const int32 halfW = windowWidth / 2, halfH = windowHeight / 2;
    const int32 thirdW = windowWidth / 3, thirdH = windowHeight / 3;
    const int32 n = localNum < 0 ? 0 : localNum;
    if (count == 2) {
        height = halfH;
        y = n == 0 ? 0 : halfH;
    } else if (count == 3) {
        height = halfH;
        if (n == 0) {
            y = 0;
        } else {
            y = halfH;
            width = halfW;
            x = n == 1 ? 0 : halfW;
        }
    } else if (count == 4) {
        width = halfW;
        height = halfH;
        x = (n % 2) * halfW;
        y = (n / 2 % 2) * halfH;
    } else if (count == 5 || count == 6) {
        width = thirdW;
        height = halfH;
        x = (n % 3) * thirdW;
        y = (n / 3 % 2) * halfH;
    } else if (count >= 7) {
        // The outer cells of a 3 x 3 grid, the centre left empty.
        static const int32 kCells[8][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}};
        const int32 cell = n % 8;
        width = thirdW;
        height = thirdH;
        x = kCells[cell][0] * thirdW;
        y = kCells[cell][1] * thirdH;
    }
    m_viewportX = x;
    m_viewportY = y;
    m_viewportWidth = width;
    m_viewportHeight = height;
}

void zadPuppet::AttachToPlayer(int32 playerId)
{
    zadPlayer* player = zadGame::cLocal->GetPlayer(playerId);
    if (player != nullptr) {
        player->m_pShip = this;
    }
}

void zadPuppet::SetupView(zadRenderView& view)
{
    view.m_origin = m_origin;
    view.m_rotation = m_orientation;
}

bool zadPlayer::AddNitro(float amount)
{
    if (m_nitro >= 100.0f) {
        return false;
    }
    m_nitro = m_nitro + amount < 100.0f ? m_nitro + amount : 100.0f;
    return true;
}

bool zadPlayer::GiveGoldenPowerPod(float tics)
{
    if (m_goldenPodTime >= tics) {
        return false;
    }
    m_goldenPodTime = tics;
    if (m_pShip != nullptr) {
        m_pShip->m_dwShipFlags |= SHIPFLAG_GOLDENPOWERPOD;
    }
    return true;
}

int32 PlayerCmd_EventLocalPlayer(const zadInputEvent& event)
{
    const bool controller = event.type == IE_JOYAXIS || event.type == IE_JOYBUTTONUP || event.type == IE_JOYBUTTONDOWN;
    if (!controller) {
        return 0;
    }
    if (event.data5 < 0) {
        return -1;
    }
    return event.data5 > 7 ? 0 : event.data5;
}
