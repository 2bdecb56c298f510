#include "platform/sdl/inputSDL.h"

#include "core/cvar.h"
#include "core/taggedMemory.h"
#include "core/zpf.h"
#include "framework/kstring.h"
#include "platform/platformApp.h"

#include <cmath>

namespace {
// SDL modifier masks the queries test.
constexpr uint32 kModShift = KMOD_LSHIFT | KMOD_RSHIFT;                           // 0x3
constexpr uint32 kModCtrlOrGui = KMOD_LCTRL | KMOD_RCTRL | KMOD_LGUI | KMOD_RGUI; // 0xCC0
constexpr uint32 kModAlt = KMOD_LALT | KMOD_RALT;                                 // 0x300
constexpr uint32 kModNumLock = KMOD_NUM;                                          // 0x1000
constexpr uint32 kModCapsLock = KMOD_CAPS;                                        // 0x2000

// The joystick and game-controller subsystems.
constexpr uint32 kControllerSubsystems = SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER;

const char* const kMappingDatabaseFile = "gameControllerDB.txt";

SDL_Window* AppWindow()
{
    return zadPlatform::cApp->GetWindow();
}

void WarpToWindow(int32 x, int32 y)
{
    if (SDL_Window* window = AppWindow()) {
        SDL_WarpMouseInWindow(window, x, y);
    }
}

void SetWindowGrab(bool grab)
{
    if (SDL_Window* window = AppWindow()) {
        SDL_SetWindowGrab(window, grab ? SDL_TRUE : SDL_FALSE);
    }
}

// One of the four processed stick values by an axis cvar's index; other indices give 0.
float PickAxis(const float values[4], zadCvar& axisVar)
{
    int32 index = axisVar.GetInt();
    if (index < 0 || index > 3) {
        return 0.0f;
    }
    return values[index];
}

int32 ScaleAxis(float value, zadCvar& invertVar)
{
    int32 scaled = static_cast<int32>(value * 32767.0f);
    return invertVar.GetBool() ? -scaled : scaled;
}
} // namespace

// The service object, built by its static initialiser.
static zadPlatformInputSDL sInput;

namespace zadPlatform {
constinit zadPlatformInput* cInput = &sInput;
}

void Input_ApplyRadialDeadZone(int32 x, int32 y, int32 threshold, float& outX, float& outY)
{
    float nx = static_cast<float>(x + 32768) * 2.0f / 65535.0f - 1.0f;
    float ny = static_cast<float>(y + 32768) * 2.0f / 65535.0f - 1.0f;
    float magnitude = std::sqrt(nx * nx + ny * ny);
    float deadZone = static_cast<float>(threshold) / 32767.0f;
    if (magnitude <= deadZone) {
        outX = 0.0f;
        outY = 0.0f;
        return;
    }
    if (magnitude != 0.0f) {
        nx /= magnitude;
        ny /= magnitude;
    }
    // The components are divided by the length a second time: the output length is scale / m.
    float scale = (magnitude - deadZone) / (1.0f - deadZone);
    nx = nx / magnitude * scale;
    ny = ny / magnitude * scale;
    outX = nx < -1.0f ? -1.0f : (nx > 1.0f ? 1.0f : nx);
    outY = ny < -1.0f ? -1.0f : (ny > 1.0f ? 1.0f : ny);
}

// ----------------------------------------------------------------------------------------------
// Modifiers and translation

bool zadPlatformInputSDL::IsShiftDown(int32 key)
{
    return (SDL_GetModState() & kModShift) != 0;
}

bool zadPlatformInputSDL::IsCtrlDown(int32 key)
{
    return (SDL_GetModState() & kModCtrlOrGui) != 0;
}

bool zadPlatformInputSDL::IsAltDown(int32 key)
{
    return (SDL_GetModState() & kModAlt) != 0;
}

bool zadPlatformInputSDL::IsCapsLockOn()
{
    return (SDL_GetModState() & kModCapsLock) != 0;
}

bool zadPlatformInputSDL::IsNumLockOff()
{
    return (SDL_GetModState() & kModNumLock) == 0;
}

int32 zadPlatformInputSDL::TranslateKeyChar(int32 symbol, int32 scancode)
{
    if ((symbol >= '0' && symbol <= '9') || (symbol >= 'a' && symbol <= 'z')) {
        return symbol;
    }
    // The key left of 1 opens the console on every keyboard layout.
    if (scancode == SDL_SCANCODE_GRAVE) {
        return K_BACKQUOTE;
    }
    if (symbol == SDLK_BACKSPACE || symbol == SDLK_TAB || symbol == SDLK_RETURN || symbol == SDLK_ESCAPE ||
        symbol == SDLK_SPACE || (symbol >= 33 && symbol <= 47) || (symbol >= 58 && symbol <= 64) ||
        (symbol >= 91 && symbol <= 96)) {
        return symbol;
    }
    switch (symbol) {
    case SDLK_DELETE:
        return K_DELETE;
    case SDLK_LCTRL:
        return K_LCTRL;
    case SDLK_LSHIFT:
        return K_LSHIFT;
    case SDLK_LALT:
        return K_LALT;
    case SDLK_RCTRL:
        return K_RCTRL;
    case SDLK_RSHIFT:
        return K_RSHIFT;
    case SDLK_RALT:
        return K_RALT;
    default:
        break;
    }
    // Caps Lock, F1..F12, Print Screen ... the arrows, Num Lock and the keypad, in SDL's order.
    if (scancode >= SDL_SCANCODE_CAPSLOCK && scancode <= SDL_SCANCODE_KP_PERIOD) {
        return scancode + (static_cast<int32>(K_CAPSLOCK) - static_cast<int32>(SDL_SCANCODE_CAPSLOCK));
    }
    if (scancode == SDL_SCANCODE_NONUSBACKSLASH) {
        return K_ISOKEY1;
    }
    if (scancode == SDL_SCANCODE_NONUSHASH) {
        return K_ISOKEY2;
    }
    return 0;
}

int32 zadPlatformInputSDL::TranslateMouseButton(int32 button)
{
    switch (button) {
    case SDL_BUTTON_LEFT:
    case SDL_BUTTON_MIDDLE:
    case SDL_BUTTON_RIGHT:
        return button;
    case SDL_BUTTON_X1:
        return MOUSE_BUTTON_X1;
    case SDL_BUTTON_X2:
        return MOUSE_BUTTON_X2;
    default:
        return 0;
    }
}

// ----------------------------------------------------------------------------------------------
// Focus and mouse capture

void zadPlatformInputSDL::UpdateFocus()
{
    SDL_PumpEvents();
    uint32 flags = zadPlatform::cApp->GetWindowFlags();
    m_bHasFocus = (flags & SDL_WINDOW_SHOWN) != 0 && (flags & SDL_WINDOW_MINIMIZED) == 0 &&
                  (flags & (SDL_WINDOW_INPUT_FOCUS | SDL_WINDOW_MOUSE_FOCUS)) != 0;
    if (!zadPlatform::cApp->m_windowed && g_inputEngineLink.setWindowInactive) {
        g_inputEngineLink.setWindowInactive(!m_bHasFocus);
    }
}

void zadPlatformInputSDL::UpdateMouseCapture()
{
    if (m_bHasFocus && m_bWantMouseCapture) {
        if (!m_bMouseCaptured) {
            SDL_SetRelativeMouseMode(SDL_TRUE);
            SetWindowGrab(true);
            DiscardCaptureMotion();
        }
        m_bMouseCaptured = true;
    } else if (m_bMouseCaptured) {
        SDL_SetRelativeMouseMode(SDL_FALSE);
        SetWindowGrab(false);
        ReadMouseDelta();
        m_bMouseCaptured = false;
    }
}

void zadPlatformInputSDL::ReadMouseDelta()
{
    if (!m_bHasFocus) {
        return;
    }
    WarpToWindow(zadPlatform::cApp->m_width / 2, zadPlatform::cApp->m_height / 2);
    SDL_PumpEvents();
    SDL_GetRelativeMouseState(nullptr, nullptr);
}

void zadPlatformInputSDL::ActivateMouse()
{
    SDL_SetRelativeMouseMode(SDL_TRUE);
    SetWindowGrab(true);
    DiscardCaptureMotion();
}

// Turning relative mode on moves the pointer to the window's centre; the motion of that move is
// not the player's and must not turn the ship, so it is read and dropped here.
void zadPlatformInputSDL::DiscardCaptureMotion()
{
    SDL_PumpEvents();
    SDL_FlushEvent(SDL_MOUSEMOTION);
    SDL_GetRelativeMouseState(nullptr, nullptr);
}

void zadPlatformInputSDL::DeactivateMouse()
{
    SDL_SetRelativeMouseMode(SDL_FALSE);
    SetWindowGrab(false);
    ReadMouseDelta();
}

void zadPlatformInputSDL::WarpMouse()
{
    WarpToWindow(zadPlatform::cApp->m_width / 2, zadPlatform::cApp->m_height / 2);
}

// ----------------------------------------------------------------------------------------------
// Events

void zadPlatformInputSDL::QueueEvent(int32 type, int32 data1, int32 data2, int32 data3, int32 data4, int32 data5)
{
    zadInputEvent event = {type, data1, data2, data3, data4, data5};
    PushEvent(event);
}

void zadPlatformInputSDL::ClearControllerActive()
{
    for (bool& active : m_bControllerActive) {
        active = false;
    }
}

void zadPlatformInputSDL::PollEvents()
{
    UpdateFocus();
    UpdateMouseCapture();
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        DispatchEvent(event);
        SDL_PumpEvents();
    }
    ReportMouseMotion();
    for (int32 slot = 0; slot < kMaxControllers; ++slot) {
        PollController(slot);
    }
}

void zadPlatformInputSDL::DispatchEvent(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_QUIT:
        if (g_inputEngineLink.quit) {
            g_inputEngineLink.quit();
        }
        break;

    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
            break;
        }
        UpdateFocus();
        UpdateMouseCapture();
        if (event.window.event == SDL_WINDOWEVENT_MINIMIZED && g_inputEngineLink.suspendRendering) {
            g_inputEngineLink.suspendRendering();
        } else if (event.window.event == SDL_WINDOWEVENT_RESTORED && g_inputEngineLink.resumeRendering) {
            g_inputEngineLink.resumeRendering();
        }
        break;

    case SDL_KEYDOWN:
        if (m_bHasFocus && !event.key.repeat) {
            QueueEvent(IE_KEYDOWN, TranslateKeyChar(event.key.keysym.sym, event.key.keysym.scancode), 0, 0, 0, -1);
        }
        break;

    case SDL_KEYUP:
        if (m_bHasFocus) {
            QueueEvent(IE_KEYUP, TranslateKeyChar(event.key.keysym.sym, event.key.keysym.scancode), 0, 0, 0, -1);
        }
        break;

    case SDL_TEXTINPUT: {
        // The typed text is UTF-8; the engine's text is single-byte, so each character goes
        // through the same conversion as all outside text and is queued on its own.
        char text[sizeof(event.text.text) + 1];
        SDL_memcpy(text, event.text.text, sizeof(event.text.text));
        text[sizeof(event.text.text)] = '\0';
        zadStr converted = zadStr::FromUTF8(text);
        for (int32 i = 0; i < converted.Length(); ++i) {
            QueueEvent(IE_CHAR, static_cast<int32>(static_cast<signed char>(converted.c_str()[i])), 0, 0, 0, -1);
        }
        break;
    }

    case SDL_MOUSEMOTION:
        if (m_bHasFocus) {
            if (m_bVirtualCursorActive) {
                WarpToWindow(m_iVirtualX, m_iVirtualY);
                m_bVirtualCursorActive = false;
            }
            ClearControllerActive();
        }
        break;

    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (m_bHasFocus) {
            QueueEvent(event.type == SDL_MOUSEBUTTONDOWN ? IE_MOUSEDOWN : IE_MOUSEUP,
                       TranslateMouseButton(event.button.button), event.button.x, event.button.y, 0, -1);
            ClearControllerActive();
        }
        break;

    case SDL_MOUSEWHEEL:
        if (m_bHasFocus) {
            int x = 0;
            int y = 0;
            SDL_GetMouseState(&x, &y);
            QueueEvent(IE_MOUSEDOWN, event.wheel.y >= 1 ? MOUSE_BUTTON_WHEEL_UP : MOUSE_BUTTON_WHEEL_DOWN, x, y, 0, -1);
            ClearControllerActive();
        }
        break;

    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        if (m_bHasFocus) {
            for (int32 slot = 0; slot < kMaxControllers; ++slot) {
                if (m_slots[slot].instanceId != event.cbutton.which) {
                    continue;
                }
                if (m_slots[slot].controller && SDL_GameControllerGetAttached(m_slots[slot].controller)) {
                    QueueEvent(event.type == SDL_CONTROLLERBUTTONDOWN ? IE_JOYBUTTONDOWN : IE_JOYBUTTONUP,
                               event.cbutton.button, 0, 0, 0, slot);
                    m_bControllerActive[slot] = true;
                }
                break;
            }
        }
        break;

    case SDL_CONTROLLERDEVICEADDED:
        for (int32 slot = 0; slot < kMaxControllers; ++slot) {
            if (!m_slots[slot].controller) {
                UpdateControllers(slot);
            }
        }
        break;

    case SDL_CONTROLLERDEVICEREMOVED:
        for (zadControllerSlot& slot : m_slots) {
            if (slot.controller && !SDL_GameControllerGetAttached(slot.controller)) {
                CloseSlot(slot);
            }
        }
        break;

    default:
        break;
    }
}

void zadPlatformInputSDL::ReportMouseMotion()
{
    uint32 buttons = 0;
    if (!m_bVirtualCursorActive) {
        int x = 0;
        int y = 0;
        buttons = SDL_GetMouseState(&x, &y);
        m_iMouseX = x;
        m_iMouseY = y;
    }
    if (!m_bHasFocus || !(m_bReportMouseMotion || m_bMouseCaptured)) {
        return;
    }
    int32 dx = 0;
    int32 dy = 0;
    if (!m_bVirtualCursorActive) {
        int rx = 0;
        int ry = 0;
        SDL_GetRelativeMouseState(&rx, &ry);
        dx = rx;
        dy = ry;
    } else {
        dx = m_iVirtualX - m_iVirtualPrevX;
        dy = m_iVirtualY - m_iVirtualPrevY;
        m_iMouseX = m_iVirtualX;
        m_iMouseY = m_iVirtualY;
        m_iVirtualPrevX = m_iVirtualX;
        m_iVirtualPrevY = m_iVirtualY;
    }
    if (dx != 0 || dy != 0 || buttons != 0 || m_uPreviousMouseButtons != 0) {
        QueueEvent(IE_MOUSEMOTION, dx, dy, m_iMouseX, m_iMouseY, -1);
    }
    m_uPreviousMouseButtons = static_cast<uint8>(buttons);
}

// ----------------------------------------------------------------------------------------------
// Controllers

void zadPlatformInputSDL::PollController(int32 slot)
{
    zadControllerSlot& record = m_slots[slot];
    if (!record.controller) {
        return;
    }
    int32 leftThreshold = static_cast<int32>(in_joystick_laxisdeadzone.GetFloat() * 32768.0f);
    int32 rightThreshold = static_cast<int32>(in_joystick_raxisdeadzone.GetFloat() * 32768.0f);
    g_inputAxisThresholds[SDL_CONTROLLER_AXIS_LEFTX] = leftThreshold;
    g_inputAxisThresholds[SDL_CONTROLLER_AXIS_LEFTY] = leftThreshold;
    g_inputAxisThresholds[SDL_CONTROLLER_AXIS_RIGHTX] = rightThreshold;
    g_inputAxisThresholds[SDL_CONTROLLER_AXIS_RIGHTY] = rightThreshold;

    int32 raw[4];
    for (int32 axis = 0; axis < 4; ++axis) {
        raw[axis] = SDL_GameControllerGetAxis(record.controller, static_cast<SDL_GameControllerAxis>(axis));
    }
    float values[4];
    int32 leftZone =
        g_inputAxisThresholds[0] > g_inputAxisThresholds[1] ? g_inputAxisThresholds[0] : g_inputAxisThresholds[1];
    int32 rightZone =
        g_inputAxisThresholds[2] > g_inputAxisThresholds[3] ? g_inputAxisThresholds[2] : g_inputAxisThresholds[3];
    Input_ApplyRadialDeadZone(raw[0], raw[1], leftZone, values[0], values[1]);
    Input_ApplyRadialDeadZone(raw[2], raw[3], rightZone, values[2], values[3]);

    int32 look = ScaleAxis(PickAxis(values, in_joystick_lookaxis), in_joystick_lookinvert);
    int32 turn = ScaleAxis(PickAxis(values, in_joystick_xaxis), in_joystick_xinvert);
    int32 forward = ScaleAxis(PickAxis(values, in_joystick_yaxis), in_joystick_yinvert);
    int32 strafe = ScaleAxis(PickAxis(values, in_joystick_strafeaxis), in_joystick_strafeinvert);

    if (look == 0 && turn == 0 && forward == 0 && strafe == 0) {
        m_iStickHoldCount = 0;
    } else {
        m_bControllerActive[slot] = true;
        bool cursorShown = g_inputEngineLink.isCursorShown && g_inputEngineLink.isCursorShown();
        if (cursorShown && m_bGamepadMovesCursor) {
            MoveVirtualCursor(look, turn, forward, strafe);
        }
        QueueEvent(IE_JOYAXIS, look, turn, forward, strafe, slot);
    }
    UpdateTriggers(slot);
}

void zadPlatformInputSDL::MoveVirtualCursor(int32 look, int32 turn, int32 forward, int32 strafe)
{
    int32 held = m_iStickHoldCount / 10;
    float acceleration = static_cast<float>(held < 20 ? held : 20);
    int32 baseX = zadPlatform::cApp->m_width / 640;
    int32 baseY = zadPlatform::cApp->m_height / 480;
    float stepX = static_cast<float>(baseX > 1 ? baseX : 1);
    float stepY = static_cast<float>(baseY > 1 ? baseY : 1);

    if (!m_bVirtualCursorActive) {
        int x = 0;
        int y = 0;
        SDL_GetMouseState(&x, &y);
        m_iVirtualX = m_iVirtualPrevX = x;
        m_iVirtualY = m_iVirtualPrevY = y;
        m_iStickHoldCount = 0;
        m_bVirtualCursorActive = true;
    }
    if (turn != 0 || strafe != 0) {
        int32 h = turn != 0 ? turn : strafe;
        m_iVirtualPrevX = m_iVirtualX;
        m_iVirtualX += static_cast<int32>(static_cast<float>(h) / 32767.0f * (acceleration + stepX));
    }
    if (forward != 0 || look != 0) {
        int32 w = forward != 0 ? forward : look;
        m_iVirtualPrevY = m_iVirtualY;
        m_iVirtualY -= static_cast<int32>(static_cast<float>(w) / 32767.0f * (acceleration + stepY));
    }
    ++m_iStickHoldCount;
}

void zadPlatformInputSDL::UpdateTriggers(int32 slot)
{
    zadControllerSlot& record = m_slots[slot];
    static const SDL_GameControllerAxis kTriggerAxes[2] = {SDL_CONTROLLER_AXIS_TRIGGERLEFT,
                                                           SDL_CONTROLLER_AXIS_TRIGGERRIGHT};
    for (int32 i = 0; i < 2; ++i) {
        int32 value = SDL_GameControllerGetAxis(record.controller, kTriggerAxes[i]);
        int32 magnitude = value < 0 ? -value : value;
        if (magnitude <= g_inputAxisThresholds[kTriggerAxes[i]]) {
            value = 0;
        }
        record.currentTriggers[i] = static_cast<int16>(value);
    }
    for (int32 i = 0; i < 2; ++i) {
        int16 previous = record.previousTriggers[i];
        int16 current = record.currentTriggers[i];
        if (previous == current) {
            continue;
        }
        int32 button = i == 0 ? kLeftTriggerButton : kRightTriggerButton;
        if (previous == 0) {
            QueueEvent(IE_JOYBUTTONDOWN, button, 0, 0, 0, slot);
            m_bControllerActive[slot] = true;
        } else if (current == 0) {
            QueueEvent(IE_JOYBUTTONUP, button, 0, 0, 0, slot);
            m_bControllerActive[slot] = true;
        }
    }
    record.previousTriggers[0] = record.currentTriggers[0];
    record.previousTriggers[1] = record.currentTriggers[1];
}

void zadPlatformInputSDL::CloseSlot(zadControllerSlot& slot)
{
    if (slot.controller) {
        SDL_GameControllerClose(slot.controller);
    }
    slot.controller = nullptr;
    slot.joystick = nullptr;
    slot.instanceId = -1;
    slot.deviceIndex = -1;
}

bool zadPlatformInputSDL::OpenSlot(zadControllerSlot& slot, int32 deviceIndex)
{
    SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
    if (!controller) {
        return false;
    }
    slot.controller = controller;
    slot.joystick = SDL_GameControllerGetJoystick(controller);
    slot.instanceId = SDL_JoystickInstanceID(slot.joystick);
    slot.deviceIndex = deviceIndex;
    return true;
}

void zadPlatformInputSDL::InitControllers()
{
    SDL_PumpEvents();
    ReadMouseDelta();
    if (!in_nojoy.GetBool()) {
        m_bControllersSupported = SDL_Init(kControllerSubsystems) == 0;
        if (!m_bControllersSupported) {
            zadPlatform::cApp->Warning("Joystick not supported on this machine\n");
        } else {
            const char* hint = SDL_GetHint(SDL_HINT_GAMECONTROLLERCONFIG);
            if (!hint || !hint[0]) {
                void* data = nullptr;
                int64 size =
                    zad::cPakFile->ReadFile(kMappingDatabaseFile, &data, &zadTaggedMemory::StaticHeap, kPakFileMaxText);
                if (data && size != 0 && size != -1) {
                    SDL_GameControllerAddMappingsFromRW(SDL_RWFromConstMem(data, static_cast<int>(size)), 1);
                }
                if (data) {
                    ZAD_FREE(data);
                }
            }
            UpdateControllers(0);
        }
    }
    zadPlatform::cApp->Print("Input Initialized\n");
}

void zadPlatformInputSDL::ShutdownControllers()
{
    if (!m_bControllersSupported) {
        return;
    }
    for (int32 slot = 0; slot < kMaxControllers; ++slot) {
        CloseSlot(m_slots[slot]);
        m_bControllerActive[slot] = false;
    }
    SDL_QuitSubSystem(kControllerSubsystems);
}

void zadPlatformInputSDL::UpdateControllers(int32 slot)
{
    if (!m_bControllersSupported || slot < 0 || slot >= kMaxControllers) {
        return;
    }
    zadControllerSlot& record = m_slots[slot];
    CloseSlot(record);

    if (slot == 0) {
        const char* wanted = in_gamepad.GetString();
        if (!zadStr::ICompare(wanted, "-")) {
            return;
        }
        if (wanted[0]) {
            int32 count = SDL_NumJoysticks();
            for (int32 i = 0; i < count; ++i) {
                if (!IsGameController(i)) {
                    continue;
                }
                const char* name = SDL_GameControllerNameForIndex(i);
                if (name && !zadStr::Differs(name, wanted)) {
                    OpenSlot(record, i);
                    break;
                }
            }
        }
    }

    if (!record.controller) {
        int32 count = SDL_NumJoysticks();
        for (int32 i = 0; i < count; ++i) {
            if (!IsGameController(i)) {
                continue;
            }
            bool held = false;
            for (const zadControllerSlot& other : m_slots) {
                if (other.controller && other.deviceIndex == i && SDL_GameControllerGetAttached(other.controller)) {
                    held = true;
                    break;
                }
            }
            if (!held && OpenSlot(record, i)) {
                break;
            }
        }
    }

    if (!record.controller) {
        return;
    }
    if (slot == 0) {
        const char* name = SDL_GameControllerName(record.controller);
        in_gamepad.Set(name ? name : "");
    }
    for (int32 axis = 0; axis < SDL_CONTROLLER_AXIS_MAX; ++axis) {
        int32 value = SDL_GameControllerGetAxis(record.controller, static_cast<SDL_GameControllerAxis>(axis));
        int32 magnitude = value < 0 ? -value : value;
        if (magnitude > g_inputAxisThresholds[axis]) {
            g_inputAxisThresholds[axis] = magnitude;
        }
    }
}

int32 zadPlatformInputSDL::GetNumJoysticks()
{
    return SDL_NumJoysticks();
}

const char* zadPlatformInputSDL::GetControllerName(int32 deviceIndex)
{
    return SDL_GameControllerNameForIndex(deviceIndex);
}

bool zadPlatformInputSDL::IsGameController(int32 deviceIndex)
{
    return SDL_IsGameController(deviceIndex) == SDL_TRUE;
}

void zadPlatformInputSDL::AssignControllerSlot(int32 slot, int32 deviceIndex)
{
    if (slot < 0 || slot >= kMaxControllers || !m_slots[slot].controller || m_slots[slot].deviceIndex == deviceIndex) {
        return;
    }
    for (zadControllerSlot& other : m_slots) {
        if (other.deviceIndex == deviceIndex) {
            zadControllerSlot saved = m_slots[slot];
            m_slots[slot] = other;
            other = saved;
            return;
        }
    }
}

bool zadPlatformInputSDL::IsControllerActive(int32 slot)
{
    if (slot == -1) {
        for (bool active : m_bControllerActive) {
            if (active) {
                return true;
            }
        }
        return false;
    }
    if (slot < 0 || slot >= kMaxControllers) {
        return false;
    }
    return m_bControllerActive[slot];
}

bool zadPlatformInputSDL::IsControllerAttached(int32 slot)
{
    if (slot == -1) {
        for (const zadControllerSlot& record : m_slots) {
            if (record.controller && SDL_GameControllerGetAttached(record.controller)) {
                return true;
            }
        }
        return false;
    }
    if (slot < 0 || slot >= kMaxControllers) {
        return false;
    }
    return m_slots[slot].controller && SDL_GameControllerGetAttached(m_slots[slot].controller);
}
