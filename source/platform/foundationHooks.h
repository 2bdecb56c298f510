// The platform's services for the foundation: failed assertions are reported with a message box
// and an assertion report file, the foundation's output goes through the platform application
// (console, log), and its files through the platform file service. Installed once when the
// program starts (source/start/), before any other static initialiser runs.
#pragma once

#include "framework/types.h"

// Installs the assertion report and the output and file hooks of the foundation.
void Platform_InstallFoundationHooks();

// The platform's assertion report: writes the message to standard error and an assertion report,
// shows a box with Exit and Continue, and returns only on Continue. A failure inside the report
// ends the process; a run ended here exits with zadPlatformApp::kFatalExitCode.
void Platform_AssertionFailed(const char* condition, const char* file, int32 line);
