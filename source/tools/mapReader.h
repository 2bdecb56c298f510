// The level map text file: a level's rooms as groups of textured faces and every placed object
// (starts, pickups, lights, background objects, triggers, zones, path nodes, enemies, water,
// spot effects, forces, cameras, texture animations), as plain text read by the engine lexer.
//
// ReadCorvathMapTextFile empties the import tables (importRecords.h), then reads the file through
// the package file system, appending its groups to the caller's array and its records to the
// tables. Syntax errors are thrown as zadException with the parser's message (file, line and
// column); the caller reports them. Runs on one thread at a time: the tables are shared.
#pragma once

#include "framework/array.h"
#include "tools/importRecords.h"

// False, with the two warnings, when the file cannot be opened; throws zadException on a syntax
// error (records read until then stay in the tables).
bool ReadCorvathMapTextFile(const char* path, zadArray<zadImportGroup>& groups);
