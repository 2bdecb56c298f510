// The program's base path (the folder MakeBasePath joins names to) pointed at a folder of a
// test's or benchmark's choosing, through a provider that reads TestBaseFolder():
//
//     zadTest::UseBasePath(folder); // ... MakeBasePath("x") is folder/x ...
//     SetBasePathProvider(nullptr);  // the program's own base path again
#pragma once

#include "framework/kstring.h"

#include <string>

namespace zadTest {

// The folder the base path names while TestBaseFolderProvider is the provider.
inline std::string& TestBaseFolder()
{
    static std::string folder;
    return folder;
}
inline const char* TestBaseFolderProvider()
{
    return TestBaseFolder().c_str();
}

// Makes folder the program's base path.
inline void UseBasePath(const std::string& folder)
{
    TestBaseFolder() = folder;
    SetBasePathProvider(TestBaseFolderProvider);
}

} // namespace zadTest
