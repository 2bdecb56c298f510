// Included by test programs that drive the real OpenGL driver (llvmpipe under Xvfb), once per
// program: it turns the leak check at exit off for them. At exit the driver's rasteriser threads
// are being torn down while the leak checker stops every thread to scan it, and under load the
// checker crashed or hung there. The same engine code is leak-checked by the recording-device
// tests, which keep the check.
#pragma once

// gcc names AddressSanitizer with __SANITIZE_ADDRESS__, clang with __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define ZAD_LEAK_CHECK_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZAD_LEAK_CHECK_OFF 1
#endif
#endif

#if defined(ZAD_LEAK_CHECK_OFF)
extern "C" int __lsan_is_turned_off()
{
    return 1;
}
#endif
