// The input service over SDL2: keyboard, text, mouse, window and game-controller events become
// queued zadInputEvents; the sticks give dead-zoned axis events (and drive a virtual pointer in
// menus), the triggers act as controller buttons 15 and 16.
#pragma once

#include "platform/input.h"

#include <SDL.h>

// One game-controller slot (empty: null handle, instance id and device index -1).
struct zadControllerSlot {
    SDL_GameController* controller = nullptr;
    SDL_Joystick* joystick = nullptr;
    int32 instanceId = -1;
    int32 deviceIndex = -1;
    int16 previousTriggers[2] = {0, 0}; // left, right
    int16 currentTriggers[2] = {0, 0};
};

class zadPlatformInputSDL : public zadPlatformInput {
public:
    zadPlatformInputSDL() = default;
    ~zadPlatformInputSDL() override = default;

    bool IsShiftDown(int32 key) override;
    bool IsCtrlDown(int32 key) override;
    bool IsAltDown(int32 key) override;
    bool HasTextEvents() override { return true; }
    void PollEvents() override;
    void UpdateMouseCapture() override;
    void UpdateFocus() override;
    void ReadMouseDelta() override;
    void InitControllers() override;
    void ActivateMouse() override;
    void DeactivateMouse() override;
    int32 TranslateKeyChar(int32 symbol, int32 scancode) override;
    int32 TranslateMouseButton(int32 button) override;
    bool IsCapsLockOn() override;
    bool IsNumLockOff() override;
    void ShutdownControllers() override;
    void UpdateControllers(int32 slot) override;
    int32 GetNumJoysticks() override;
    const char* GetControllerName(int32 deviceIndex) override;
    bool IsGameController(int32 deviceIndex) override;
    void AssignControllerSlot(int32 slot, int32 deviceIndex) override;
    bool IsControllerActive(int32 slot) override;
    bool IsControllerAttached(int32 slot) override;
    void WarpMouse() override;

    // Handles one SDL event (PollEvents calls it for every pending event).
    void DispatchEvent(const SDL_Event& event);

    // State read by tests and tools.
    bool HasFocus() const { return m_bHasFocus; }
    bool IsMouseCaptured() const { return m_bMouseCaptured; }
    bool IsVirtualCursorActive() const { return m_bVirtualCursorActive; }
    int32 GetVirtualX() const { return m_iVirtualX; }
    int32 GetVirtualY() const { return m_iVirtualY; }
    // A slot's record; an empty record for a number outside 0..7.
    const zadControllerSlot& GetSlot(int32 slot) const
    {
        static const zadControllerSlot kEmpty;
        return slot >= 0 && slot < kMaxControllers ? m_slots[slot] : kEmpty;
    }

private:
    // Drops the pointer motion that turning relative mode on makes.
    void DiscardCaptureMotion();
    void QueueEvent(int32 type, int32 data1, int32 data2, int32 data3, int32 data4, int32 data5);
    void ClearControllerActive();
    void CloseSlot(zadControllerSlot& slot);
    // Opens the device into the slot; false when SDL refuses it.
    bool OpenSlot(zadControllerSlot& slot, int32 deviceIndex);
    void ReportMouseMotion();
    void PollController(int32 slot);
    void MoveVirtualCursor(int32 look, int32 turn, int32 forward, int32 strafe);
    void UpdateTriggers(int32 slot);

    bool m_bHasFocus = false;
    bool m_bMouseCaptured = false;
    uint8 m_uPreviousMouseButtons = 0;
    zadControllerSlot m_slots[kMaxControllers];
    bool m_bControllerActive[kMaxControllers] = {};
    bool m_bVirtualCursorActive = false;
    int32 m_iVirtualX = 0;
    int32 m_iVirtualY = 0;
    int32 m_iVirtualPrevX = 0;
    int32 m_iVirtualPrevY = 0;
    int32 m_iStickHoldCount = 0;
};

// The radial dead zone of one stick: x and y are raw readings (-32768..32767), threshold the
// stick's dead zone in the same units; the outputs lie in -1..1 (both 0 inside the zone).
void Input_ApplyRadialDeadZone(int32 x, int32 y, int32 threshold, float& outX, float& outY);
