/*
 * Keeps a linked list of console commands and runs command text against it. Cmd_Execute splits the
 * text into one shared argument vector and, at each separator or at the end, hands it to
 * RunCommand, which tries the command list first and the cvars second. Handlers take no parameters
 * and read their arguments through Cmd_Argc and Cmd_Argv, so those values hold just until the
 * vector is next reset. Records come in through Cmd_Register or, allocated at run time, through
 * Cmd_AddCommand; Cmd_Shutdown frees the allocated ones at process exit. The state is plain static
 * data without locking, so callers must not run commands from several threads at once.
 */
#include "core/cmd.h"

#include "core/cvar.h"
#include "framework/array.h"
#include "framework/kstring.h"
#include "platform/platformApp.h"

#include <cstdlib>
#include <cstring>

namespace {

const uint8 kCmdColorGreen[4] = {0, 255, 0, 255};
const uint8 kColorCyan[4] = {0, 255, 255, 255};

const char* OrEmpty(const char* text)
{
    return text ? text : "";
}

// Both pointers are null for an empty list. The tail makes appending constant-time and keeps the
// list in registration order.
struct CommandList {
    zadCmd* head;
    zadCmd* tail;
};

CommandList& GetCommandList()
{
    // Constant-initialised, so static initialisers of any file may register into it.
    static constinit CommandList list = {nullptr, nullptr};
    return list;
}

// The argument vector of the running command and the input set of the running Cmd_Execute.
char sArgv[kCmdMaxArgs][kCmdArgBufferSize];
int sArgc = 0;
int sInputSet = 0;
// Handed out for indexes outside the vector; cleared on every such call.
char sNoArg[1];

// Null means no test is installed, and Cmd_AddCommand then skips that check.
constinit zadCmdActionTest sActionTest = nullptr;

// The zero fill also terminates the arguments: the parser stores characters without writing a
// terminator after them.
void ResetArgs()
{
    sArgc = 0;
    Cmd_ClearArgs();
}

bool IsInsideArgs(const char* text)
{
    const char* begin = &sArgv[0][0];
    const char* end = begin + sizeof(sArgv);
    return text >= begin && text < end;
}

// Runs the parsed command: a registered command, else a cvar shown or set, else a warning.
void RunCommand()
{
    // A command hides a cvar of the same name, even when the command has no handler.
    if (Cmd_Dispatch()) {
        return;
    }
    zadCvar* cvar = Cvar_Find(sArgv[0]);
    if (cvar != nullptr) {
        // The name alone shows the cvar. With arguments the first one is the new value and the
        // rest are ignored, so "name 5 6" sets 5.
        if (sArgc == 1) {
            zadPlatform::cApp->Print("%s: %s (%s) - %s\n", cvar->name, cvar->GetString(), OrEmpty(cvar->defaultValue),
                                     OrEmpty(cvar->description));
        } else {
            Cvar_Set(cvar->name, sArgv[1]);
        }
        return;
    }
    // An empty command, as between the separators of "a;;b", arrives here with an empty first
    // argument and passes without a warning.
    if (sArgv[0][0] != '\0') {
        zadPlatform::cApp->Warning("Unknown command: %s\n", sArgv[0]);
    }
}

// The bytes the executor stores: printable ASCII. Everything else below the space or from
// 0x80 up is dropped.
bool IsStoredByte(unsigned char c)
{
    // A tab is dropped rather than treated as a separator, so "a", tab, "b" reads as the single
    // argument "ab".
    return c >= 0x20 && c < 0x80;
}

void Cmd_ListCmds_f()
{
    zadPlatform::cApp->PrintColor(kCmdColorGreen, "Available commands:\n");
    int count = 0;
    for (zadCmd* cmd = Cmd_GetList(); cmd != nullptr; cmd = cmd->next) {
        zadPlatform::cApp->PrintColor(kColorCyan, "%s\n", OrEmpty(cmd->name));
        ++count;
    }
    zadPlatform::cApp->PrintColor(kCmdColorGreen, "%i commands\n", count);
}

void Cmd_Help_f()
{
    // The nested call resets the shared argument vector, so a handler that needs its own arguments
    // must read them before executing other text.
    Cmd_Execute("listcmds", 0);
    zadPlatform::cApp->Print("\n");
    Cmd_Execute("listvars", 0);
}

// Releases the run-time records when the process ends.
struct ShutdownAtExit {
    ShutdownAtExit() { std::atexit(Cmd_Shutdown); }
};
const ShutdownAtExit sShutdownAtExit;

} // namespace

ZAD_CMD_DEFINE(cmdListCmds, "listcmds", Cmd_ListCmds_f);
ZAD_CMD_DEFINE(cmdHelp, "help", Cmd_Help_f);

// -------------------------------------------------------------------------------------------------
// Registration

void Cmd_Register(zadCmd* cmd, const char* name, zadCmdHandler handler)
{
    cmd->name = name;
    cmd->handler = handler;
    cmd->next = nullptr;
    cmd->allocated = false;
    CommandList& list = GetCommandList();
    if (list.tail != nullptr) {
        list.tail->next = cmd;
    } else {
        list.head = cmd;
    }
    list.tail = cmd;
}

// Refuses a null name and a name already held by a cvar, a command or, when a test is installed,
// an action.
bool Cmd_AddCommand(const char* name, zadCmdHandler handler)
{
    if (name == nullptr) {
        return false;
    }
    if (Cvar_Find(name) != nullptr) {
        zadPlatform::cApp->Warning("Cmd_AddCommand: %s already defined as a var\n", name);
        return false;
    }
    for (zadCmd* cmd = Cmd_GetList(); cmd != nullptr; cmd = cmd->next) {
        if (!zadStr::Differs(cmd->name, name)) {
            zadPlatform::cApp->Warning("Cmd_AddCommand: %s already defined\n", name);
            return false;
        }
    }
    if (sActionTest != nullptr && sActionTest(name)) {
        zadPlatform::cApp->Warning("%s is already added as an action\n", name);
        return false;
    }
    zadCmd* cmd = new zadCmd();
    Cmd_Register(cmd, name, handler);
    // Set after Cmd_Register, which clears the flag. Without it Cmd_Shutdown would leave the
    // record in the list and never delete it.
    cmd->allocated = true;
    return true;
}

zadCmd* Cmd_GetList()
{
    return GetCommandList().head;
}

void Cmd_SetActionTest(zadCmdActionTest test)
{
    sActionTest = test;
}

// Unlinks and deletes the allocated records and keeps the others linked. With A static, B
// allocated and C static, prev stays at A while B goes, so A then points to C. If B was the tail,
// the tail moves back to A. A second call finds nothing left to free.
void Cmd_Shutdown()
{
    CommandList& list = GetCommandList();
    zadCmd* prev = nullptr;
    zadCmd* cmd = list.head;
    while (cmd != nullptr) {
        zadCmd* next = cmd->next;
        if (cmd->allocated) {
            if (prev != nullptr) {
                prev->next = next;
            } else {
                list.head = next;
            }
            if (list.tail == cmd) {
                list.tail = prev;
            }
            delete cmd;
        } else {
            prev = cmd;
        }
        cmd = next;
    }
}

// -------------------------------------------------------------------------------------------------
// Arguments

int Cmd_Argc()
{
    return sArgc;
}

// An index from the argument count up to the vector's end gives an empty string, because unused
// entries are zeroed.
char* Cmd_Argv(int index)
{
    if (index < 0 || index >= kCmdMaxArgs) {
        sNoArg[0] = '\0';
        return sNoArg;
    }
    return sArgv[index];
}

int Cmd_InputSet()
{
    return sInputSet;
}

void Cmd_ClearArgs()
{
    // Clears the texts but leaves the argument count; ResetArgs does both.
    std::memset(sArgv, 0, sizeof(sArgv));
}

// -------------------------------------------------------------------------------------------------
// Execution

bool Cmd_Dispatch()
{
    if (sArgc == 0) {
        return false;
    }
    for (zadCmd* cmd = Cmd_GetList(); cmd != nullptr; cmd = cmd->next) {
        if (!zadStr::ICompare(cmd->name, sArgv[0])) {
            if (cmd->handler != nullptr) {
                cmd->handler();
            }
            return true;
        }
    }
    return false;
}

void Cmd_Execute(const char* text, int inputSet)
{
    // A handler may execute one of its own arguments; keep the text before the vector is
    // cleared.
    zadStr ownCopy;
    if (text != nullptr && IsInsideArgs(text)) {
        ownCopy = text;
        text = ownCopy.c_str();
    }

    sInputSet = inputSet;
    ResetArgs();
    if (text == nullptr) {
        return;
    }

    bool inQuote = false;
    bool started = false; // a character of the current argument has been stored
    bool keeping = false; // the current argument has a buffer (not past kCmdMaxArgs)
    int chars = 0;        // characters stored for the current command
    int argLength = 0;    // characters in the current argument's buffer

    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text);; ++p) {
        const unsigned char c = *p;
        if (c == '\0') {
            if (inQuote) {
                zadPlatform::cApp->Warning("Command contains incomplete quote\n");
            } else if (sArgc > 0) {
                RunCommand();
            }
            ResetArgs();
            return;
        }
        // A newline ends the command even inside quotes, and there the rest of the text is
        // abandoned too. Commands before it have already run: in "a; b" followed by an open quote
        // and a newline, a runs and b does not.
        if (c == '\n' || (c == ';' && !inQuote)) {
            if (inQuote) {
                zadPlatform::cApp->Warning("Command contains incomplete quote\n");
                ResetArgs();
                return;
            }
            RunCommand();
            ResetArgs();
            started = false;
            keeping = false;
            chars = 0;
            argLength = 0;
            continue;
        }
        // A quote neither starts nor ends an argument; it just makes spaces and semicolons
        // ordinary characters. So ab"c d"e is the one argument "abc de", and an empty pair of
        // quotes adds no argument.
        if (c == '"') {
            inQuote = !inQuote;
            continue;
        }
        if (c == ' ' && !inQuote) {
            started = false;
            continue;
        }
        if (!IsStoredByte(c)) {
            continue;
        }
        // At most kCmdMaxChars - 1 characters are stored per command. Quoted spaces count, as do
        // characters of arguments dropped past the vector's end; quotes and separating spaces do
        // not.
        if (chars + 1 >= kCmdMaxChars) {
            zadPlatform::cApp->Warning("Command string is too long (%i limit)\n", kCmdMaxChars);
            ResetArgs();
            return;
        }
        ++chars;
        if (!started) {
            started = true;
            argLength = 0;
            // Arguments past the vector's end are dropped.
            keeping = sArgc < kCmdMaxArgs;
            if (keeping) {
                ++sArgc;
            }
        }
        if (keeping) {
            // A command stores fewer than kCmdMaxChars characters, so the argument and its
            // terminator fit in the buffer.
            sArgv[sArgc - 1][argLength++] = static_cast<char>(c);
        }
    }
}

// -------------------------------------------------------------------------------------------------
// Completion and quoting

bool Cmd_Complete(const char* prefix, zadArray<zadStr>& out, int length)
{
    prefix = OrEmpty(prefix);
    size_t n = std::strlen(prefix);
    if (length < 0) {
        n = 0;
    } else if (static_cast<size_t>(length) < n) {
        n = static_cast<size_t>(length);
    }
    bool found = false;
    for (zadCmd* cmd = Cmd_GetList(); cmd != nullptr; cmd = cmd->next) {
        const char* name = OrEmpty(cmd->name);
        if (std::strncmp(name, prefix, n) != 0) {
            continue;
        }
        if (!found) {
            zadPlatform::cApp->PrintColor(kColorCyan, "\nCommands:\n");
            found = true;
        }
        zadPlatform::cApp->PrintColor(kCmdColorGreen, "%s\n", name);
        out.Push(zadStr(name));
    }
    return found;
}

// Appends text in quotes, or returns false with line untouched when the executor could not read it
// back unchanged. The line needs a trailing space first, since a quote alone does not begin a new
// argument. The count treats the whole line as one command: "say " stores 3 characters, so a text
// of 5 makes 8, which must stay below kCmdMaxChars.
bool Cmd_QuoteArgument(zadStr& line, const char* text)
{
    text = OrEmpty(text);
    // Characters the executor would store for the line so far.
    int stored = 0;
    bool inQuote = false;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(line.c_str()); *p; ++p) {
        if (*p == '"') {
            inQuote = !inQuote;
        } else if ((*p != ' ' || inQuote) && IsStoredByte(*p)) {
            ++stored;
        }
    }
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p == '"' || !IsStoredByte(*p)) {
            return false;
        }
        ++stored;
    }
    // Inside an open quote the added opening quote would close it instead.
    if (inQuote || stored >= kCmdMaxChars) {
        return false;
    }
    line += "\"";
    line += text;
    line += "\"";
    return true;
}
