// Splash demos: recorded demos played as non-interactive sequences (attract mode, the scene after
// a level), read from "defs/splashInfo.txt". Each names its demo file, the fixed camera it is
// drawn from and what follows it.
//
//   Splash_Alpha { fixedPosition "0 -512 128" fixedRotation "0 0 0 1" demoFile alpha.demo
//                  nextSplashDemo Splash_Beta bJumpToCredits 0 }
//
// The rotation defaults to (0, 0, 0, 1) and is normalised unless its length is 0.
#pragma once

#include "game/defs/definitions.h"
#include "math/quaternion.h"
#include "math/vector.h"

struct zadSplashInfo {
    zadStr name;
    zadVec3 fixedPosition{0.0f, 0.0f, 0.0f};
    zadQuat fixedRotation;
    zadStr demoFile;
    zadStr nextSplashDemo;
    bool bJumpToCredits = false;
};

class zadSplashInfoDefinition {
public:
    static constexpr const char* kFileName = "defs/splashInfo.txt";

    static zadSplashInfoDefinition& Instance();

    static zadSplashInfo* Find(const char* name) { return Instance().Lookup(name); }

    zadSplashInfo* Lookup(const char* name) const { return Defs_FindByName(m_splashes, name); }
    void Read();
    void ReadDefinitions(const zadDefFile& file);

private:
    zadDefNameTable<zadSplashInfo> m_splashes;
};
