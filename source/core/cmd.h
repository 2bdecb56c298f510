// Console commands and the command executor.
//
// A command is a named action without typed parameters; its handler reads the arguments of the
// running command through Cmd_Argc and Cmd_Argv. Subsystems declare their commands as static
// records (ZAD_CMD_DEFINE) that are linked in static-initialisation order; Cmd_AddCommand adds
// one at run time. Cmd_Execute turns a text (a console line, a bound key's text, a
// configuration file) into commands and runs each: a registered command, else a console
// variable shown or set, else an "Unknown command" warning.
//
// Text syntax read by Cmd_Execute:
//   - ' ' separates arguments outside quotes; '"' toggles quoting and is never stored;
//   - ';' outside quotes and '\n' end a command; there is no escape and no comment syntax;
//   - other bytes below 0x20 and bytes 0x80 and above are dropped;
//   - a command stores at most kCmdMaxChars - 1 characters; longer ones are refused with the
//     rest of the text, as is an unclosed quote.
//
// The argument vector and the input set are single global state without a lock: only one
// thread may execute commands at a time, and the vector is valid only while a handler runs.
#pragma once

#include "framework/types.h"

class zadStr;
template <typename T>
class zadArray;

// Handler of a command: reads its arguments with Cmd_Argc/Cmd_Argv.
typedef void (*zadCmdHandler)();

// Number of argument buffers in the argument vector; further arguments are dropped.
constexpr int32 kCmdMaxArgs = 64;
// Size in bytes of each argument buffer.
constexpr int32 kCmdArgBufferSize = 1024;
// A command that reaches this many stored characters is refused.
constexpr int32 kCmdMaxChars = 1024;

// One command record. Static records are constant-initialised {name, handler}; their
// registration links them.
struct zadCmd {
    const char* name;      // command name (not copied)
    zadCmd* next;          // next record in registration order
    zadCmdHandler handler; // runs the command; may be null
    bool allocated;        // the record was allocated by Cmd_AddCommand

    constexpr zadCmd() : name(nullptr), next(nullptr), handler(nullptr), allocated(false) {}
    constexpr zadCmd(const char* cmdName, zadCmdHandler cmdHandler)
        : name(cmdName), next(nullptr), handler(cmdHandler), allocated(false)
    {
    }

    zadCmd(const zadCmd&) = delete;
    zadCmd& operator=(const zadCmd&) = delete;
};

// Fills {name, handler, next null, allocated false} and links the record at the tail.
void Cmd_Register(zadCmd* cmd, const char* name, zadCmdHandler handler);
// Run-time registration: fails with a warning when the name is already a cvar (any case), a
// command (exact name) or an input action (exact name). The name pointer is kept, not copied.
bool Cmd_AddCommand(const char* name, zadCmdHandler handler);
// Head of the command list.
zadCmd* Cmd_GetList();

// Runs the command named by argument 0 (first record whose name matches ignoring case).
// True when a record matched, also when its handler is null; false for no arguments.
bool Cmd_Dispatch();
// Splits text into commands and arguments and runs each command as soon as it ends.
// inputSet is the input set of the device whose key ran the text (0 for every other caller).
void Cmd_Execute(const char* text, int inputSet = 0);

// Argument count of the running command.
int Cmd_Argc();
// The index-th argument buffer; an empty text past the count (and for any index outside the
// vector).
char* Cmd_Argv(int index);
// Input set of the running Cmd_Execute.
int Cmd_InputSet();
// Zeroes every argument buffer.
void Cmd_ClearArgs();

// Prints and collects (appends to out) the commands whose names begin with the first length
// bytes of prefix (case-sensitive). True when anything matched.
bool Cmd_Complete(const char* prefix, zadArray<zadStr>& out, int length);

// Deletes every record added by Cmd_AddCommand. Runs at process exit.
void Cmd_Shutdown();

// Test used by Cmd_AddCommand for an input action of exactly the given name. The key-binding
// layer installs it; without one no name is an action.
typedef bool (*zadCmdActionTest)(const char* name);
void Cmd_SetActionTest(zadCmdActionTest test);

// Quoting for files that Cmd_Execute runs again later (the configuration file's "seta" and
// "bind" lines). line holds one command built so far (no separators). Appends text to line as
// one quoted argument, but only when Cmd_Execute reads it back as exactly text: refuses (returns
// false and leaves line unchanged) a text holding '"', a line break or any other byte that the
// executor drops or treats specially inside quotes (below 0x20, or 0x80 and above), and a text
// that would take the command to kCmdMaxChars stored characters. ';' is safe inside quotes.
bool Cmd_QuoteArgument(zadStr& line, const char* text);

// Links a static record at static-initialisation time.
class zadCmdRegistrar {
public:
    explicit zadCmdRegistrar(zadCmd& cmd) { Cmd_Register(&cmd, cmd.name, cmd.handler); }
};

// Defines a static command record named var and registers it:
//   ZAD_CMD_DEFINE(cmdQuit, "quit", Cmd_Quit_f);
#define ZAD_CMD_DEFINE(var, cmdName, cmdHandler) \
    constinit zadCmd var(cmdName, cmdHandler);   \
    static const zadCmdRegistrar var##Registrar_(var)
