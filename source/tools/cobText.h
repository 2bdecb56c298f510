// The COB text of the project's componented objects (data/models/*.cobtext) and its writer: one
// keyword a line, '#' starts a comment.
//
//   models NAME...                       the MX files, in model-index order
//   component MODEL_INDEX                opens a component (-1: no model); "end" closes it
//   translate START DURATION X Y Z FLAG
//   rotate START DURATION AX AY AZ PX PY PZ DEGREES LOCAL_AXIS
//   frame START DURATION
//   state START DURATION VALUE
//   sound START DURATION SHADER_NAME
//   zone TYPE FLAG DAMAGE CX CY CZ HX HY HZ    (types 1 and 2 take the "plane" lines that follow)
//   plane NX NY NZ DISTANCE FLAG DAMAGE
//
// Times are seconds and damage per second, as the COB file holds them; positions are in the
// level files' axes. The text has exactly one root component.
#pragma once

#include "framework/kstring.h"

class zadModelBytes;

// The COB file of text into out; false with the reason in error (line number included).
bool Tools_WriteCOB(const char* text, zadModelBytes& out, zadStr& error);
