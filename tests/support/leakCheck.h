// Runs the leak check now instead of at exit, for test programs that drive a real OpenGL driver.
// At exit the driver's rasteriser threads are being torn down while the leak checker stops every
// thread to scan it, and the checker itself can crash; the threads are idle when the test
// environment ends, so the check is made there (it runs once: the exit check is then skipped).
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace zadTest {

inline void CheckLeaksNow()
{
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
}

} // namespace zadTest
