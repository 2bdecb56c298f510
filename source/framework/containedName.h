// Whether a name read from outside (a file, a save, a console line) stays inside the folder it is
// looked up in when joined to that folder's path.
#pragma once

// False for an empty name, an absolute one ("/x", "\x", a drive "C:x") or one with ".." as a
// whole path component ("..", "../x", "a/../x", "a\..\x"); "a..b" and "..x" are ordinary names.
bool Path_IsContainedName(const char* name);
