/*
 * Turns away empty, rooted and drive names first, then cuts the rest at either kind of slash and
 * refuses it when one piece is exactly two dots.
 */
#include "framework/containedName.h"

bool Path_IsContainedName(const char* name)
{
    if (name == nullptr || name[0] == '\0' || name[0] == '/' || name[0] == '\\' || name[1] == ':') {
        return false;
    }
    const char* part = name;
    for (const char* p = name;; ++p) {
        if (*p == '\0' || *p == '/' || *p == '\\') {
            if (p - part == 2 && part[0] == '.' && part[1] == '.') {
                return false;
            }
            if (*p == '\0') {
                break;
            }
            part = p + 1;
        }
    }
    return true;
}
