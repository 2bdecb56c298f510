// Included by test programs that drive the real OpenGL driver (llvmpipe under Xvfb), once per
// program: it turns the leak check at exit off for them. At exit the driver's rasteriser threads
// are being torn down while the leak checker stops every thread to scan it, and under load the
// checker crashed or hung there. The same engine code is leak-checked by the recording-device
// tests, which keep the check.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __lsan_is_turned_off()
{
    return 1;
}
#endif
