// What the back ends' compiled-shader archives share: reading an archive file through the
// package file system with the refusal messages, and the names of the programs whose ".shader"
// sources lie under "progs/" (what the archive commands compile).
#pragma once

#include "framework/array.h"
#include "framework/kstring.h"
#include "framework/types.h"

#include <functional>

// Prints "Deserializing <path>...", reads path and hands its bytes to load; false, with the
// warning "<owner>::LoadShaderArchive - Unable to read <path>" or "... Shader archive file is either
// corrupted or invalid! (<reason>)", when the file is missing or load refuses it.
bool RHI_LoadShaderArchiveFile(const char* path, const char* owner,
                               const std::function<bool(const void* data, int32 size, zadStr& error)>& load);
// "progs/<name>" for every "progs/<name>.shader" the packages and loose files hold.
void RHI_ProgramSourceNames(zadArray<zadStr>& out);
