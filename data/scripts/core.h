// Shared names of the core scripts.
#ifndef CORE_SCRIPTS_H
#define CORE_SCRIPTS_H

#define CORE_READY_TEXT "Core scripts ready"

#endif
