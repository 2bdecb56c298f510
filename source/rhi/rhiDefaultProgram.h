// The default program of a shader manager: the one every program that cannot be built draws
// with, so a back end does not start without it.
//
// Both back ends build it from "progs/default.shader" through RHI_BuildDefaultProgram. A mod may
// replace that file; when the mod's copy fails to preprocess, compile or link, the base
// packages' copy is built instead, so a broken mod does not keep the game from starting.
#pragma once

#include "framework/kstring.h"

#include <functional>

// The default program's source file.
constexpr const char* kRHIDefaultProgramPath = "progs/default.shader";

// Runs build, which builds the default program afresh from kRHIDefaultProgramPath and returns
// whether the program has no errors. When it fails and the file came from a mod's package, a
// warning (prefixed by manager) names that package and build runs again with the mods' packages
// passed over. Returns true once a build succeeds. Otherwise failure names the program and the
// package it came from; when the base packages' copy failed after a mod's and fatal is set, the
// game ends with that message instead (no other back end would build it either).
bool RHI_BuildDefaultProgram(const char* manager, const std::function<bool()>& build, bool fatal, zadStr& failure);
