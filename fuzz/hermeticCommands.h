// Keeps a fuzz target hermetic: the engine library links every console command, and a fuzzed
// text that names one ("exec x", "testerror", "writeuserconfig", "quit") would run it, reaching
// services the target never set up, ending the process or writing files. Fuzz_KeepOnlyCommands
// takes the handler from every registered command except the ones the target is about; those
// commands are still recognised, so the executor's reading of the text stays the same.
#pragma once

#include "core/cmd.h"
#include "framework/kstring.h"

#include <initializer_list>

inline void Fuzz_KeepOnlyCommands(std::initializer_list<const char*> kept)
{
    for (zadCmd* cmd = Cmd_GetList(); cmd; cmd = cmd->next) {
        bool keep = false;
        for (const char* name : kept) {
            keep = keep || !zadStr::ICompare(cmd->name, name);
        }
        if (!keep) {
            cmd->handler = nullptr;
        }
    }
}
