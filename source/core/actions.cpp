/*
 * Turns key events into action states and console commands. Key_HandleEvent maps a mouse or
 * controller button to its key code, copies that key's bindings, and for each one changes an
 * action state of the event's input set or runs a command text. Action_GetState and
 * Action_ReadStates sample those states and use up a press as they read it. Bindings, actions and
 * states share the object behind Key_GetBindings. A binding is tied to its action when it is made,
 * so an action registered later does not take over a text that is already bound.
 */
#include "core/actions.h"

#include "core/cmd.h"
#include "core/taggedMemory.h"
#include "framework/assert.h"
#include "platform/platformApp.h"
#include "platform/platformFile.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace {

// Internal state of an action that went down and has not been read yet: reads 1 and stays down,
// or becomes a one-shot (-1) when released before it was read.
constexpr int32 kStateDownUnread = 2;
// Being the one negative state, it lets the readers test for state < 0.
constexpr int32 kStateOneShot = -1;

// Size of the buffer "bind" joins its text arguments into.
constexpr int32 kBindTextBufferSize = 1024;

const uint8 kColorGreen[4] = {0, 255, 0, 255};

// Guards every index into the per-key lists, and also rejects the -1 that the button lookups
// return for an unknown button.
bool IsValidCode(int code)
{
    return code >= 0 && code < K_NUM_KEYS;
}

bool IsValidSet(int inputSet)
{
    return inputSet >= 0 && inputSet < MAX_SETS;
}

// The table ends at the row with a null name. When several rows share a code, the first one gives
// the name.
const zadKeyName* FindRow(const zadKeyName* table, int code)
{
    for (const zadKeyName* row = table; row->name != nullptr; ++row) {
        if (row->code == code) {
            return row;
        }
    }
    return nullptr;
}

// The first row naming code, searching the keyboard, mouse and joystick tables in that order.
const zadKeyName* FindRowAnyTable(int code)
{
    const zadKeyName* row = FindRow(g_keyboardKeyNames, code);
    if (!row) {
        row = FindRow(g_mouseKeyNames, code);
    }
    if (!row) {
        row = FindRow(g_joystickKeyNames, code);
    }
    return row;
}

// Null only when no table names the code; a row without a display name falls back to its plain
// name.
const char* DisplayNameOrName(int code)
{
    const zadKeyName* row = FindRowAnyTable(code);
    if (!row) {
        return nullptr;
    }
    return row->displayName ? row->displayName : row->name;
}

bool IsWheelCode(int code)
{
    return code == K_MOUSE_WHEEL_UP || code == K_MOUSE_WHEEL_DOWN;
}

// Copies the text with its terminator, so the caller's buffer may go away afterwards. The record
// is on no list and has no action yet; Key_Bind adds both. The owner set on the link is what leads
// a list walk from the node back to the record.
zadKeyBinding* NewBinding(const char* text)
{
    void* block = ZAD_MALLOC(sizeof(zadKeyBinding), zadTaggedMemory::StaticHeap);
    zadKeyBinding* binding = new (block) zadKeyBinding;
    const size_t len = std::strlen(text);
    binding->command = static_cast<char*>(ZAD_MALLOC(len + 1, zadTaggedMemory::StaticHeap));
    std::memcpy(binding->command, text, len + 1);
    binding->action = nullptr;
    binding->link.SetOwner(binding);
    return binding;
}

// Unlinks first, because the node lies inside the block that is freed. The destructor is called by
// hand to match the placement new in NewBinding. A caller walking the list must have fetched the
// next node before this call.
void DeleteBinding(zadKeyBinding* binding)
{
    binding->link.Remove();
    ZAD_FREE(binding->command);
    binding->~zadKeyBinding();
    ZAD_FREE(binding);
}

// Applies a press or a release to one action state.
void ApplyActionEdge(int32& state, bool released, bool oneShotAction)
{
    // A held action goes 0, 2 on press, 1 once read, 0 on release. Released before the read it
    // goes 2, -1, reads 1 and is then 0. A one-shot goes straight to -1, and its release leaves
    // that press waiting to be read.
    if (released) {
        // A press that has not been read yet still reads 1 once.
        state = (state == kStateOneShot || state == kStateDownUnread) ? kStateOneShot : 0;
    } else {
        state = oneShotAction ? kStateOneShot : kStateDownUnread;
    }
}

// What one binding does, copied out of the list before anything runs: a bound command may bind
// or unbind keys while the list is being walked.
struct PendingBinding {
    int32 actionId; // -1 for a command text
    bool oneShotAction;
    zadStr command;
};

// Calls visit(keyName, text) for every binding with a key name, keys in code order and each
// key's bindings in list order; text is the action's name or the command text.
template <typename Visit>
void ForEachBinding(Visit&& visit)
{
    zadKeyBindings& kb = Key_GetBindings();
    for (int code = 0; code < K_NUM_KEYS; ++code) {
        const char* name = Key_GetName(code);
        if (!name) {
            continue;
        }
        zadLinkList<zadKeyBinding>& head = kb.bindings[code];
        // The next node is read after visit returns, so visit must not remove the binding it is
        // given.
        for (zadLinkList<zadKeyBinding>* n = head.Next(); n != &head; n = n->Next()) {
            const zadKeyBinding* binding = n->Owner();
            visit(name, binding->action ? binding->action->name.c_str() : binding->command);
        }
    }
}

// Each line is built apart and joined to out only when complete, so a binding that is refused
// leaves no partial line behind. Text already in out is kept.
void WriteBindingLines(zadStr& out, const char* lineEnd)
{
    ForEachBinding([&](const char* name, const char* text) {
        zadStr line("bind ");
        // Key names with a space ("left brack") must be quoted to read back as one argument.
        // An empty text would be read back as no argument at all.
        bool ok = text[0] != '\0';
        if (ok && std::strchr(name, ' ') != nullptr) {
            ok = Cmd_QuoteArgument(line, name);
        } else {
            line += name;
        }
        line += " ";
        ok = ok && Cmd_QuoteArgument(line, text);
        if (!ok) {
            zadPlatform::cApp->Warning(
                "Key_WriteBindings: left out a binding of %s that the configuration file can't hold\n", name);
            return;
        }
        line += lineEnd;
        out += line;
    });
}

// Takes the command text either as one argument or as several words, which are joined again before
// binding.
void Key_Bind_f()
{
    if (Cmd_Argc() < 3) {
        zadPlatform::cApp->Print("bind <key> <command>\n");
        return;
    }
    const char* keyName = Cmd_Argv(1);
    const int code = Key_FromName(keyName);
    if (code < 0) {
        zadPlatform::cApp->Warning("\"%s\" isn't a valid key\n", keyName);
        return;
    }
    // Join the text arguments with single spaces; a text that does not fit is refused whole.
    char text[kBindTextBufferSize];
    size_t len = 0;
    for (int i = 2; i < Cmd_Argc(); ++i) {
        const char* arg = Cmd_Argv(i);
        const size_t argLen = std::strlen(arg);
        // Each argument after the first also needs room for the space before it.
        const size_t needed = argLen + (i > 2 ? 1 : 0);
        // At most 1023 characters fit, which leaves the last byte for the terminator. With 1020
        // used, a further 3-character word needs 4 and is refused, since 1024 is over the limit.
        if (len + needed > size_t(kBindTextBufferSize - 1)) {
            zadPlatform::cApp->Warning("bind: the command text is longer than %i characters\n",
                                       kBindTextBufferSize - 1);
            return;
        }
        if (i > 2) {
            text[len++] = ' ';
        }
        std::memcpy(text + len, arg, argLen);
        len += argLen;
    }
    text[len] = '\0';
    // Key_Bind appends without looking for duplicates, so the test is made here. It respects case:
    // texts that differ only in case can both be bound, and one Key_Unbind then removes both.
    if (Key_IsBoundTo(code, text)) {
        zadPlatform::cApp->Warning("\"%s\" is already binded to %s\n", keyName, text);
        return;
    }
    Key_Bind(code, text);
}

// Unlike "bind", this joins nothing: a command text of several words has to arrive as a single
// argument.
void Key_Unbind_f()
{
    if (Cmd_Argc() != 3) {
        zadPlatform::cApp->Print("unbind <key> <command>\n");
        return;
    }
    const int code = Key_FromName(Cmd_Argv(1));
    if (code < 0) {
        zadPlatform::cApp->Warning("\"%s\" isn't a valid key\n", Cmd_Argv(1));
        return;
    }
    Key_Unbind(code, Cmd_Argv(2));
}

void Key_ListBinds_f()
{
    Key_ListBindings();
}

ZAD_CMD_DEFINE(cmdBind, "bind", Key_Bind_f);
ZAD_CMD_DEFINE(cmdUnbind, "unbind", Key_Unbind_f);
ZAD_CMD_DEFINE(cmdListBinds, "listbinds", Key_ListBinds_f);

// Run-time commands may not take an action's name.
struct ActionTestInstaller {
    ActionTestInstaller() { Cmd_SetActionTest(Action_Exists); }
};
// The constructor runs during static initialization, so the test is installed without any explicit
// call.
const ActionTestInstaller sActionTestInstaller;

} // namespace

// Every list walk ends when it comes back to its head, so all heads have to be initialized before
// the first lookup.
zadKeyBindings::zadKeyBindings()
{
    for (int code = 0; code < K_NUM_KEYS; ++code) {
        bindings[code].Init();
    }
}

zadKeyBindings::~zadKeyBindings()
{
    // The binding records live in the "static" heap, which engine shutdown may already have
    // purged: the list heads are dropped without touching the nodes.
    for (int code = 0; code < K_NUM_KEYS; ++code) {
        bindings[code].Init();
    }
}

zadKeyBindings& Key_GetBindings()
{
    // A function-local static is constructed by the first call, so code running in other static
    // constructors can use it whatever their order.
    static zadKeyBindings sBindings;
    return sBindings;
}

int Key_FromName(const char* name)
{
    if (!name) {
        return -1;
    }
    // A name found in more than one table resolves to the earliest table, and within a table to
    // the earliest row.
    for (const zadKeyName* table : {g_keyboardKeyNames, g_mouseKeyNames, g_joystickKeyNames}) {
        for (const zadKeyName* row = table; row->name != nullptr; ++row) {
            if (!zadStr::ICompare(row->name, name)) {
                return row->code;
            }
        }
    }
    return -1;
}

const char* Key_GetName(int code)
{
    const zadKeyName* row = FindRowAnyTable(code);
    return row ? row->name : nullptr;
}

const char* Key_GetDisplayName(int code)
{
    return DisplayNameOrName(code);
}

const char* Key_GetMouseButtonName(int button)
{
    // Checking the button before adding the base keeps the sum from overflowing on a wild value.
    if (button < 0 || button >= K_NUM_KEYS) {
        return nullptr;
    }
    return Key_GetName(K_MOUSE_BASE + button);
}

const char* Key_GetJoyButtonName(int button)
{
    if (button < 0 || button >= K_NUM_KEYS) {
        return nullptr;
    }
    return Key_GetName(K_JOY_BASE + button);
}

int Key_ValidateKeyboardKey(int code)
{
    return FindRow(g_keyboardKeyNames, code) ? code : -1;
}

int Key_FromMouseButton(int button)
{
    if (button < 0 || button >= K_NUM_KEYS) {
        return -1;
    }
    const int code = K_MOUSE_BASE + button;
    // Only the mouse table is asked. A button whose sum reaches the controller codes, such as 307
    // + 9 = 316, is not accepted just because the joystick table names that code.
    return FindRow(g_mouseKeyNames, code) ? code : -1;
}

int Key_FromJoyButton(int button)
{
    if (button < 0 || button >= K_NUM_KEYS) {
        return -1;
    }
    const int code = K_JOY_BASE + button;
    // Only the joystick table decides here, as the mouse table does for mouse buttons.
    return FindRow(g_joystickKeyNames, code) ? code : -1;
}

// Binding the same text twice makes two records, and both then act on each event.
void Key_Bind(int code, const char* text)
{
    if (!IsValidCode(code) || !Key_GetName(code) || !text) {
        return;
    }
    zadKeyBindings& kb = Key_GetBindings();
    zadKeyBinding* binding = NewBinding(text);
    binding->link.Add(kb.bindings[code]);
    // The match is exact and respects case. A text that differs from an action's name only in case
    // stays a command text with a null action.
    const int id = Action_FindId(text);
    if (id >= 0) {
        ZAD_ASSERT_MSG(uint32(id) < kb.actions.Size(), "index < m_dwSize");
        if (uint32(id) < kb.actions.Length()) {
            // The id serves as the array position, which holds only while actions are registered
            // with ids 0, 1, 2 and so on. Action_Register corrects this pointer when the array
            // moves.
            binding->action = &kb.actions[uint32(id)];
        }
    }
}

void Key_Unbind(int code, const char* text)
{
    if (!IsValidCode(code)) {
        return;
    }
    zadLinkList<zadKeyBinding>& head = Key_GetBindings().bindings[code];
    zadLinkList<zadKeyBinding>* n = head.Next();
    while (n != &head) {
        // Fetched before the binding can be deleted, because the node is freed together with its
        // record.
        zadLinkList<zadKeyBinding>* next = n->Next();
        zadKeyBinding* binding = n->Owner();
        if (!zadStr::ICompare(binding->command, text)) {
            DeleteBinding(binding);
        }
        n = next;
    }
}

void Key_UnbindAll()
{
    zadKeyBindings& kb = Key_GetBindings();
    for (int code = 0; code < K_NUM_KEYS; ++code) {
        zadLinkList<zadKeyBinding>& head = kb.bindings[code];
        // The loop ends because DeleteBinding unlinks the first node each time.
        while (!head.IsEmpty()) {
            DeleteBinding(head.Next()->Owner());
        }
    }
}

// Compares exactly, unlike HasBindingTo and Key_Unbind, which ignore case.
bool Key_IsBoundTo(int code, const char* text)
{
    if (!IsValidCode(code) || !text) {
        return false;
    }
    zadLinkList<zadKeyBinding>& head = Key_GetBindings().bindings[code];
    for (zadLinkList<zadKeyBinding>* n = head.Next(); n != &head; n = n->Next()) {
        if (std::strcmp(n->Owner()->command, text) == 0) {
            return true;
        }
    }
    return false;
}

namespace {

// Does not check the code; the callers loop over 0 to K_NUM_KEYS - 1.
bool HasBindingTo(int code, const char* command)
{
    zadLinkList<zadKeyBinding>& head = Key_GetBindings().bindings[code];
    for (zadLinkList<zadKeyBinding>* n = head.Next(); n != &head; n = n->Next()) {
        if (!zadStr::ICompare(n->Owner()->command, command)) {
            return true;
        }
    }
    return false;
}

// Compares addresses within the action array, so action must come from the current array. It must
// not be null either, since null would match any command text; the callers return early in that
// case.
bool HasBindingToAction(int code, const zadInputAction* action)
{
    zadLinkList<zadKeyBinding>& head = Key_GetBindings().bindings[code];
    for (zadLinkList<zadKeyBinding>* n = head.Next(); n != &head; n = n->Next()) {
        if (n->Owner()->action == action) {
            return true;
        }
    }
    return false;
}

// The pointer is good only until another action is registered, as that may move the array.
const zadInputAction* ActionAt(uint32 position)
{
    zadKeyBindings& kb = Key_GetBindings();
    return position < kb.actions.Length() ? &kb.actions[position] : nullptr;
}

} // namespace

const char* Key_FindBoundKeyName(const char* command, bool controller)
{
    if (!command) {
        return nullptr;
    }
    // Without controller the search starts at 0 but still runs on through the controller codes, so
    // a command bound only to a controller button is found too. Keyboard and mouse codes win
    // because they are lower.
    for (int code = controller ? K_JOY_BASE : 0; code < K_NUM_KEYS; ++code) {
        if (HasBindingTo(code, command)) {
            return DisplayNameOrName(code);
        }
    }
    return nullptr;
}

// Adds a key once even when several of its bindings match, and keeps what out already holds.
void Key_GetBoundKeyNames(zadArray<zadStr>& out, const char* command, bool displayNames)
{
    if (!command) {
        return;
    }
    for (int code = 0; code < K_NUM_KEYS; ++code) {
        if (HasBindingTo(code, command)) {
            const char* name = displayNames ? DisplayNameOrName(code) : Key_GetName(code);
            out.Push(zadStr(name ? name : ""));
        }
    }
}

void Key_GetBoundKeyNamesForAction(zadArray<zadStr>& out, uint32 action)
{
    const zadInputAction* target = ActionAt(action);
    if (!target) {
        return;
    }
    for (int code = 0; code < K_NUM_KEYS; ++code) {
        if (HasBindingToAction(code, target)) {
            const char* name = DisplayNameOrName(code);
            out.Push(zadStr(name ? name : ""));
        }
    }
}

const char* Key_FindKeyNameForAction(uint32 action, bool controller)
{
    const zadInputAction* target = ActionAt(action);
    if (!target) {
        return nullptr;
    }
    // Uses the same ranges as Key_FindBoundKeyName: controller restricts the search to codes from
    // K_JOY_BASE up, while its absence excludes nothing.
    for (int code = controller ? K_JOY_BASE : 0; code < K_NUM_KEYS; ++code) {
        if (HasBindingToAction(code, target)) {
            return DisplayNameOrName(code);
        }
    }
    return nullptr;
}

void Key_HandleEvent(int key, bool released, int eventType, int inputSet)
{
    ZAD_ASSERT_MSG(IsValidSet(inputSet), "device >= 0 && device < MAX_SETS");
    if (!IsValidSet(inputSet)) {
        return;
    }
    // For events other than mouse and controller buttons, key already is the code. A button that
    // its table doesn't name becomes -1 and is dropped by the check below.
    int code = key;
    if (eventType == IE_MOUSEDOWN || eventType == IE_MOUSEUP) {
        code = Key_FromMouseButton(key);
    } else if (eventType == IE_JOYBUTTONUP || eventType == IE_JOYBUTTONDOWN) {
        code = Key_FromJoyButton(key);
    }
    if (!IsValidCode(code)) {
        return;
    }

    zadKeyBindings& kb = Key_GetBindings();
    zadArray<PendingBinding> pending;
    zadLinkList<zadKeyBinding>& head = kb.bindings[code];
    for (zadLinkList<zadKeyBinding>* n = head.Next(); n != &head; n = n->Next()) {
        const zadKeyBinding* binding = n->Owner();
        PendingBinding p;
        // Keeps the id and not the pointer, so the copy stays usable if a command run below causes
        // the action array to move.
        p.actionId = binding->action ? int32(binding->action->id) : -1;
        p.oneShotAction = binding->command[0] == '+';
        p.command = binding->command;
        pending.Push(static_cast<PendingBinding&&>(p));
    }

    zadArray<int32>& states = kb.states[inputSet];
    for (uint32 i = 0; i < pending.Length(); ++i) {
        const PendingBinding& p = pending[i];
        if (p.actionId >= 0) {
            ZAD_ASSERT_MSG(uint32(p.actionId) < states.Length(), "index < m_dwSize");
            if (uint32(p.actionId) >= states.Length()) {
                continue;
            }
            int32& state = states[uint32(p.actionId)];
            // A wheel notch on a held action goes to 2 here and to -1 by the second call below; on
            // a one-shot both calls leave -1.
            ApplyActionEdge(state, released, p.oneShotAction);
            if (!released && IsWheelCode(code)) {
                // The wheel sends no release: each notch is a press that is released at once,
                // which the game then reads exactly once.
                ApplyActionEdge(state, true, p.oneShotAction);
            }
        } else if (p.command.c_str()[0] == '*') {
            Cmd_Execute(zadStr::Format("%s %i", p.command.c_str() + 1, released ? 1 : 0), inputSet);
        } else if (!released) {
            // Runs on the press alone; without the test above, the release would run the command a
            // second time.
            Cmd_Execute(p.command.c_str(), inputSet);
        }
    }
}

// The id must equal the number of actions registered so far, because states and bindings use it as
// an array index.
void Action_Register(uint8 id, const char* name)
{
    zadKeyBindings& kb = Key_GetBindings();
    // Taken before the push, which may move the array. With no actions yet it is null, and no
    // binding can need correcting.
    zadInputAction* oldData = kb.actions.Length() ? &kb.actions[0] : nullptr;
    zadInputAction action;
    action.id = id;
    action.name = name ? name : "";
    kb.actions.Push(static_cast<zadInputAction&&>(action));
    for (int set = 0; set < MAX_SETS; ++set) {
        // Keeps every set's state array as long as the action array, so one id is valid in all of
        // them.
        kb.states[set].Push(0);
    }
    // Bindings point into the action array: should it have moved (an action registered after
    // the bindings were made), they follow it.
    zadInputAction* newData = &kb.actions[0];
    if (oldData && oldData != newData) {
        const uintptr_t oldBase = reinterpret_cast<uintptr_t>(oldData);
        for (int code = 0; code < K_NUM_KEYS; ++code) {
            zadLinkList<zadKeyBinding>& head = kb.bindings[code];
            for (zadLinkList<zadKeyBinding>* n = head.Next(); n != &head; n = n->Next()) {
                zadKeyBinding* binding = n->Owner();
                if (binding->action) {
                    // The position is worked out from integer addresses because the old array may
                    // already be gone. A binding to the third action lies 2 *
                    // sizeof(zadInputAction) past the old base and moves to newData + 2.
                    const uintptr_t offset = reinterpret_cast<uintptr_t>(binding->action) - oldBase;
                    binding->action = newData + offset / sizeof(zadInputAction);
                }
            }
        }
    }
}

int Action_FindId(const char* name)
{
    if (!name) {
        return -1;
    }
    // Scans in registration order, so with duplicate names the earliest action wins and later ones
    // can't be bound by name.
    const zadKeyBindings& kb = Key_GetBindings();
    for (uint32 i = 0; i < kb.actions.Length(); ++i) {
        if (std::strcmp(kb.actions[i].name.c_str(), name) == 0) {
            return kb.actions[i].id;
        }
    }
    return -1;
}

bool Action_Exists(const char* name)
{
    return Action_FindId(name) >= 0;
}

// Reading changes the state: after a one-shot press, a second call for the same set in the same
// tic returns 0. Code that needs the value twice has to keep it.
int Action_GetState(int id, int inputSet)
{
    ZAD_ASSERT_MSG(IsValidSet(inputSet), "device >= 0 && device < MAX_SETS");
    if (!IsValidSet(inputSet)) {
        return 0;
    }
    zadArray<int32>& states = Key_GetBindings().states[inputSet];
    ZAD_ASSERT_MSG(id >= 0 && uint32(id) < states.Length(), "index < m_dwSize");
    if (id < 0 || uint32(id) >= states.Length()) {
        return 0;
    }
    int32& state = states[uint32(id)];
    if (state < 0) {
        state = 0;
        return 1;
    }
    // Storing 1 marks the press as read, so the coming release gives 0 and not another one-shot.
    if (state == kStateDownUnread) {
        state = 1;
        return 1;
    }
    return state;
}

// Uses up presses just as Action_GetState does, so an action should be sampled through one of the
// two per tic. States -1, 0, 2 for ids 0 to 2 return binary 101, or 5, and become 0, 0, 1.
uint32 Action_ReadStates(int count, int inputSet)
{
    ZAD_ASSERT_MSG(IsValidSet(inputSet), "device >= 0 && device < MAX_SETS");
    if (!IsValidSet(inputSet)) {
        return 0;
    }
    zadArray<int32>& states = Key_GetBindings().states[inputSet];
    // The result has 32 bits, so a larger count is cut to 32; a negative count reads nothing.
    const uint32 n = uint32(count < 0 ? 0 : (count > 32 ? 32 : count));
    // Stops at the actions registered so far, which leaves the bits above them 0.
    const uint32 registered = states.Length() < n ? states.Length() : n;
    uint32 bits = 0;
    for (uint32 id = 0; id < registered; ++id) {
        // As Action_GetState reads it.
        int32& state = states[id];
        if (state < 0) {
            state = 0;
            bits |= 1u << id;
        } else if (state == kStateDownUnread) {
            state = 1;
            bits |= 1u << id;
        } else if (state != 0) {
            bits |= 1u << id;
        }
    }
    return bits;
}

// Presses not yet read are dropped as well. A key still held reads 0 until another press event
// arrives, and its release leaves the state at 0.
void Action_ClearStates()
{
    zadKeyBindings& kb = Key_GetBindings();
    for (int set = 0; set < MAX_SETS; ++set) {
        for (uint32 i = 0; i < kb.states[set].Length(); ++i) {
            kb.states[set][i] = 0;
        }
    }
}

void Key_ListBindings()
{
    zadPlatform::cApp->Print("\n");
    ForEachBinding([](const char* name, const char* text) {
        // The name and text are passed as arguments, so a '%' in a bound command prints as it
        // stands.
        zadPlatform::cApp->PrintColor(kColorGreen, "%s : \"%s\"\n", name, text);
    });
}

void Key_WriteBindings(zadFileHandle* file)
{
    if (!file) {
        return;
    }
    // Gathers all lines first and writes them in one call; with no bindings to store, the file is
    // not touched.
    zadStr text;
    WriteBindingLines(text, "\r\n");
    if (text.Length() > 0) {
        file->Write(text.c_str(), uint64(text.Length()));
    }
}

void Key_WriteBindingsToString(zadStr& text)
{
    WriteBindingLines(text, "\n");
}
