// The platform input service: turns the system's keyboard, mouse, window and game-controller
// events into the engine's input events (platform/inputEvent.h) and queues them for the engine,
// which takes them from the queue once per frame. It also owns mouse capture, window focus, the
// eight game-controller slots and the virtual mouse pointer the sticks drive in menus.
//
// The interface gives every operation a harmless default; the SDL implementation
// (platform/sdl/inputSDL.h) is the service object behind zadPlatform::cInput.
//
// Threads: everything runs on the main thread. The queue itself is lock-free (an atomic
// exchange of the tail pointer and a lock-free node pool), so a push never blocks.
#pragma once

#include "framework/lockFreeList.h"
#include "framework/types.h"
#include "platform/inputEvent.h"

#include <atomic>

// One node of the event queue: the link and the event (32 bytes).
struct zadInputEventNode {
    std::atomic<zadInputEventNode*> next;
    zadInputEvent event;
};

static_assert(sizeof(zadInputEventNode) == 32, "a queue node is a link and an event");

// STAND-IN until the engine object and the rendering context are joined to the input service:
// what the input service asks of them. A null entry does nothing (the cursor then counts as
// hidden and no rendering context exists).
struct zadInputEngineLink {
    void (*quit)();                           // the engine's Quit
    bool (*isCursorShown)();                  // the engine's m_bShowCursor
    void (*suspendRendering)();               // the rendering state's Suspend (window minimised)
    void (*resumeRendering)();                // the rendering state's Resume (window restored)
    void (*setWindowInactive)(bool inactive); // the rendering context's SetWindowInactive
};

class zadPlatformInput {
public:
    // Number of game-controller slots.
    static constexpr int32 kMaxControllers = 8;
    // Controller buttons 15 and 16 are the left and right triggers.
    static constexpr int32 kLeftTriggerButton = 15;
    static constexpr int32 kRightTriggerButton = 16;

    // Takes the stub node of the event queue from the pool.
    zadPlatformInput();
    // Returns every node still in the queue to the pool; the pool then frees them.
    virtual ~zadPlatformInput();
    zadPlatformInput(const zadPlatformInput&) = delete;
    zadPlatformInput& operator=(const zadPlatformInput&) = delete;

    // Modifier state. The base answers from the key alone (the left or right modifier key).
    virtual bool IsShiftDown(int32 key) { return key == K_LSHIFT || key == K_RSHIFT; }
    virtual bool IsCtrlDown(int32 key) { return key == K_LCTRL || key == K_RCTRL; }
    virtual bool IsAltDown(int32 key) { return key == K_LALT || key == K_RALT; }
    // Whether typed text arrives as IE_CHAR events.
    virtual bool HasTextEvents() { return false; }
    // Pumps the system events into the queue, reports mouse motion and polls the controllers.
    virtual void PollEvents() {}
    // Mouse capture follows focus and m_bWantMouseCapture.
    virtual void UpdateMouseCapture() {}
    // hasFocus from the window's state.
    virtual void UpdateFocus() {}
    // Re-centres the pointer and discards the pending relative motion.
    virtual void ReadMouseDelta() {}
    // Starts the controller subsystems and fills slot 0 (engine start-up).
    virtual void InitControllers() {}
    virtual void ActivateMouse() {}
    virtual void DeactivateMouse() {}
    // A system key symbol and scancode as an engine key code (0: no engine key).
    virtual int32 TranslateKeyChar(int32 symbol, int32 scancode) { return symbol; }
    // A system mouse button as an engine mouse button (0: none).
    virtual int32 TranslateMouseButton(int32 button) { return button; }
    virtual bool IsCapsLockOn() { return false; }
    virtual bool IsNumLockOff() { return false; }
    // Closes every slot and stops the controller subsystems (engine shutdown).
    virtual void ShutdownControllers() {}
    // Fills a slot with a controller (slot 0 honours `in_gamepad`).
    virtual void UpdateControllers(int32 slot) {}
    virtual int32 GetNumJoysticks() { return 0; }
    // Name of the game controller at a device index; null when there is none.
    virtual const char* GetControllerName(int32 deviceIndex) { return nullptr; }
    virtual bool IsGameController(int32 deviceIndex) { return false; }
    // Exchanges the slot's record with the record of the slot holding deviceIndex.
    virtual void AssignControllerSlot(int32 slot, int32 deviceIndex) {}
    // Slot -1: any slot; 0..7: that slot; anything else false.
    virtual bool IsControllerActive(int32 slot) { return false; }
    virtual bool IsControllerAttached(int32 slot) { return false; }
    // Moves the pointer to the window centre.
    virtual void WarpMouse() {}

    // The event queue. PushEvent appends a copy (dropped when no node can be had); TakeEvent
    // copies out the oldest event and answers false when the queue is empty.
    void PushEvent(const zadInputEvent& event);
    bool TakeEvent(zadInputEvent& out);
    // Queue nodes in use (the stub included) and nodes waiting in the pool.
    int32 QueueNodesUsed() const { return m_nodePool.UsedCount(); }
    int32 QueueNodesFree() const { return m_nodePool.FreeCount(); }

    bool m_bControllersSupported = false; // the joystick and game-controller subsystems started
    bool m_bWantMouseCapture = false;     // the game wants the relative mouse
    bool m_bReportMouseMotion = false;    // send motion events even without capture
    bool m_bGamepadMovesCursor = true;    // the sticks move a virtual pointer while the cursor shows
    int32 m_iMouseX = 0;                  // last pointer position in window pixels
    int32 m_iMouseY = 0;

protected:
    std::atomic<zadInputEventNode*> m_pQueueTail{nullptr};
    zadInputEventNode* m_pQueueHead = nullptr; // always a spent stub node
    zadLockFreeList<zadInputEventNode> m_nodePool;
};

// Controller stick thresholds, indexed by axis: left x, left y, right x, right y, left trigger,
// right trigger. Shared by the whole process.
extern int32 g_inputAxisThresholds[6];

// What the input service asks of the engine (all entries null until the engine fills them).
extern zadInputEngineLink g_inputEngineLink;

struct zadCvar;
extern zadCvar in_joystick_xaxis;
extern zadCvar in_joystick_xinvert;
extern zadCvar in_joystick_yaxis;
extern zadCvar in_joystick_yinvert;
extern zadCvar in_joystick_strafeaxis;
extern zadCvar in_joystick_strafeinvert;
extern zadCvar in_joystick_lookaxis;
extern zadCvar in_joystick_lookinvert;
extern zadCvar in_joystick_laxisdeadzone;
extern zadCvar in_joystick_raxisdeadzone;
extern zadCvar in_profilejoybuttons;
extern zadCvar in_nojoy;
extern zadCvar in_gamepad;

namespace zadPlatform {
// The input service.
extern zadPlatformInput* cInput;
} // namespace zadPlatform
