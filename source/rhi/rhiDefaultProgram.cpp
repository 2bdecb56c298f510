/*
 * Builds the default program with the copy of its source that the package system serves, and a
 * second time with the mods' packages hidden, but only if the failed copy came from a mod. The
 * source is looked up only after a failure; that one lookup supplies the package name for the
 * messages and decides whether a second attempt follows.
 */
#include "rhi/rhiDefaultProgram.h"

#include "core/zpf.h"
#include "platform/platformApp.h"

namespace {

// The package the default program's source comes from now, and whether it is a mod's.
zadStr ProgramSource(bool& fromMod)
{
    zadStr source;
    fromMod = false;
    if (!zad::cPakFile->GetFileSource(kRHIDefaultProgramPath, source, fromMod)) {
        source = "no package that holds a readable copy";
    }
    return source;
}

// Hides the mods' packages while it lives, also when the build throws.
struct ModsHiddenScope {
    ModsHiddenScope() { zad::cPakFile->SetModsHidden(true); }
    ~ModsHiddenScope() { zad::cPakFile->SetModsHidden(false); }
    ModsHiddenScope(const ModsHiddenScope&) = delete;
    ModsHiddenScope& operator=(const ModsHiddenScope&) = delete;
};

} // namespace

bool RHI_BuildDefaultProgram(const char* manager, const std::function<bool()>& build, bool fatal, zadStr& failure)
{
    // Cleared first, so failure stays empty whenever true is returned, also when only the second
    // build succeeded.
    failure = "";
    if (build()) {
        return true;
    }
    bool fromMod = false;
    const zadStr source = ProgramSource(fromMod);
    if (!fromMod) {
        failure =
            zadStr::Format("The default program %s from %s cannot be built", kRHIDefaultProgramPath, source.c_str());
        return false;
    }
    zadPlatform::cApp->Warning("%s: the default program %s from the mod package %s cannot be built; building the "
                               "base package's copy instead\n",
                               manager, kRHIDefaultProgramPath, source.c_str());
    zadStr baseSource;
    {
        ModsHiddenScope hidden;
        if (build()) {
            return true;
        }
        // Asked while the mods are still hidden; after the scope ends, the lookup could name the
        // mod's copy again.
        baseSource = ProgramSource(fromMod);
    }
    failure = zadStr::Format("The default program %s cannot be built, neither the mod package %s's copy nor that of %s",
                             kRHIDefaultProgramPath, source.c_str(), baseSource.c_str());
    if (fatal) {
        zadPlatform::cApp->Error("%s: %s\n", manager, failure.c_str());
    }
    return false;
}
