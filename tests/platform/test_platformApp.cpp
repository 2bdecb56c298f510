#include "platform/assert.h"
#include "platform/platformApp.h"

#include <gtest/gtest.h>

TEST(PlatformAppDefaults, PrintWritesToStandardOutput)
{
    testing::internal::CaptureStdout();
    zadPlatform::cApp->Print("value %d\n", 42);
    zadPlatform::cApp->Warning("warn %s\n", "x");
    zadPlatform::cApp->DevPrint("hidden\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "value 42\nwarn x\n");
}

TEST(PlatformAppDefaults, PrintCutsLongTextToBuffer)
{
    std::string longText(5000, 'a');
    testing::internal::CaptureStdout();
    zadPlatform::cApp->Print("%s", longText.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout().size(), 4095u);
}

TEST(PlatformAppDefaultsDeathTest, ErrorEndsWithFatalCode)
{
    EXPECT_EXIT(zadPlatform::cApp->Error("bad %d", 7), testing::ExitedWithCode(3), "Error - bad 7");
}

TEST(PlatformAppDefaultsDeathTest, AssertionReportsConditionFileAndLine)
{
    EXPECT_EXIT(ZAD_ASSERT(1 == 2), testing::ExitedWithCode(3),
                "Condition: 1 == 2\nFile: .*test_platformApp.cpp\nLine: [0-9]+");
}
