// A platform application that prints nothing: benchmarks put it in place so that the code they
// measure writes no output.
#pragma once

#include "platform/platformApp.h"

#include <cstdarg>

namespace zadTest {

class QuietApp : public zadPlatformApp {
public:
    void Print(const char*, ...) override {}
    void Warning(const char*, ...) override {}
    void VWarning(const char*, va_list) override {}
    void DevPrint(const char*, ...) override {}
};

} // namespace zadTest
