/*
 * Holds the platform's input event queue, the joystick settings and the console command that lists
 * joysticks. The queue is a singly linked list that starts with a stub node: PushEvent swaps
 * itself in at the tail and then links the old tail to the new node, while TakeEvent reads the
 * event of the node behind the head. Nodes come from the shared pool m_nodePool and go back to it
 * one take later than their event.
 */
#include "platform/input.h"

#include "core/cmd.h"
#include "core/cvar.h"
#include "platform/platformApp.h"

int32 g_inputAxisThresholds[6] = {32768, 32768, 32768, 32768, 30, 30};

zadInputEngineLink g_inputEngineLink = {nullptr, nullptr, nullptr, nullptr, nullptr};

ZAD_CVAR_DEFINE(in_joystick_xaxis, "in_joystick_xaxis", "2", "Specifies the joystick 'x' axis", CVF_INT | CVF_ARCHIVE);
ZAD_CVAR_DEFINE(in_joystick_xinvert, "in_joystick_xinvert", "0", "Inverts joystick 'x' axis", CVF_INT | CVF_ARCHIVE);
ZAD_CVAR_DEFINE(in_joystick_yaxis, "in_joystick_yaxis", "1", "Specifies the joystick 'y' axis", CVF_INT | CVF_ARCHIVE);
ZAD_CVAR_DEFINE(in_joystick_yinvert, "in_joystick_yinvert", "1", "Inverts joystick 'y' axis", CVF_INT | CVF_ARCHIVE);
ZAD_CVAR_DEFINE(in_joystick_strafeaxis, "in_joystick_strafeaxis", "0", "Specifies the joystick axis for left/right",
                CVF_INT | CVF_ARCHIVE);
ZAD_CVAR_DEFINE(in_joystick_strafeinvert, "in_joystick_strafeinvert", "0", "Inverts joystick left/right",
                CVF_INT | CVF_ARCHIVE);
ZAD_CVAR_DEFINE(in_joystick_lookaxis, "in_joystick_lookaxis", "3", "Specifies the joystick axis for up/down",
                CVF_INT | CVF_ARCHIVE);
ZAD_CVAR_DEFINE(in_joystick_lookinvert, "in_joystick_lookinvert", "0", "Inverts joystick up/down",
                CVF_INT | CVF_ARCHIVE);
ZAD_CVAR_DEFINE_RANGE(in_joystick_laxisdeadzone, "in_joystick_laxisdeadzone", "0.24",
                      "Sets dead zone threshold for left axis", CVF_FLOAT | CVF_ARCHIVE, 0.0f, 1.0f);
ZAD_CVAR_DEFINE_RANGE(in_joystick_raxisdeadzone, "in_joystick_raxisdeadzone", "0.265",
                      "Sets dead zone threshold for right axis", CVF_FLOAT | CVF_ARCHIVE, 0.0f, 1.0f);
ZAD_CVAR_DEFINE(in_profilejoybuttons, "in_profilejoybuttons", "0", "Display joystick button ID in console when pressed",
                CVF_BOOL);
ZAD_CVAR_DEFINE(in_nojoy, "in_nojoy", "0", "Disables joystick activation", CVF_BOOL | CVF_ARCHIVE);
ZAD_CVAR_DEFINE(in_gamepad, "in_gamepad", "",
                "SDL GameController device name (use \"-\" to prevent assignment for local player 1)",
                CVF_STRING | CVF_ARCHIVE);

namespace {
// What the first stub holds, and what a node's event is overwritten with once it has been taken.
const zadInputEvent kSpentEvent = {0, 0, 0, 0, 0, -1};
}

// The stub keeps the list from ever being without a node, so PushEvent can link behind the old
// tail without a test for an empty queue.
zadPlatformInput::zadPlatformInput()
{
    zadInputEventNode* stub = m_nodePool.Alloc();
    stub->next.store(nullptr, std::memory_order_relaxed);
    stub->event = kSpentEvent;
    m_pQueueHead = stub;
    m_pQueueTail.store(stub, std::memory_order_release);
}

// Frees the stub and any events not yet taken. No thread may push by now, since PushEvent would
// follow the null tail.
zadPlatformInput::~zadPlatformInput()
{
    zadInputEventNode* node = m_pQueueHead;
    while (node) {
        zadInputEventNode* next = node->next.load(std::memory_order_acquire);
        m_nodePool.Free(node);
        node = next;
    }
    m_pQueueHead = nullptr;
    m_pQueueTail.store(nullptr, std::memory_order_relaxed);
}

void zadPlatformInput::PushEvent(const zadInputEvent& event)
{
    zadInputEventNode* node = m_nodePool.Alloc();
    // With no node to be had, the event is dropped and the caller is not told.
    if (!node) {
        return;
    }
    node->next.store(nullptr, std::memory_order_relaxed);
    node->event = event;
    // The exchange gives each pushing thread a different predecessor, which fixes the order. Until
    // the store below, TakeEvent stops at that predecessor and returns false, even if later events
    // are already linked behind this one.
    zadInputEventNode* previous = m_pQueueTail.exchange(node, std::memory_order_acq_rel);
    previous->next.store(node, std::memory_order_release);
}

bool zadPlatformInput::TakeEvent(zadInputEvent& out)
{
    // Head is read here and replaced below without a lock, so only one thread at a time may take
    // events.
    zadInputEventNode* head = m_pQueueHead;
    zadInputEventNode* next = head->next.load(std::memory_order_acquire);
    if (!next) {
        return false;
    }
    out = next->event;
    next->event = kSpentEvent;
    // The node just read becomes the new stub. It can't be freed yet, because it may still be the
    // tail that the next push links to.
    m_pQueueHead = next;
    m_nodePool.Free(head);
    return true;
}

namespace {
const uint8 kColorGreen[4] = {0x00, 0xff, 0x00, 0xff};
const uint8 kColorRed[4] = {0xff, 0x00, 0x00, 0xff};

// Lists the joysticks SDL reports, marking those that are game controllers.
void Input_ListJoysticks_f()
{
    zadPlatformInput* input = zadPlatform::cInput;
    int32 count = input->m_bControllersSupported ? input->GetNumJoysticks() : 0;
    if (count <= 0) {
        zadPlatform::cApp->PrintColor(zadPlatformApp::kColorYellow, "No Joysticks\n");
        return;
    }
    for (int32 i = 0; i < count; ++i) {
        const char* name = input->GetControllerName(i);
        if (!name) {
            name = "";
        }
        if (input->IsGameController(i)) {
            zadPlatform::cApp->PrintColor(kColorGreen, "%d   (valid)    %s\n", i, name);
        } else {
            zadPlatform::cApp->PrintColor(kColorRed, "%d (invalid)    %s\n", i, name);
        }
    }
}
} // namespace

ZAD_CMD_DEFINE(cmdListJoysticks, "listjoysticks", Input_ListJoysticks_f);
