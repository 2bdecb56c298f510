#include "game/gameMode/gameMode.h"

ZAD_IMPLEMENT_ABSTRACT_CLASS(zadGameMode, zadObject)

namespace {

// The seven modes. Each keeps the base class's operations until its own unit is built.
class zadGameModeSP : public zadGameMode {
    ZAD_DECLARE_CLASS(zadGameModeSP)
};
class zadGameModeFFA : public zadGameMode {
    ZAD_DECLARE_CLASS(zadGameModeFFA)
};
class zadGameModeFlagChase : public zadGameMode {
    ZAD_DECLARE_CLASS(zadGameModeFlagChase)
};
class zadGameModeBounty : public zadGameMode {
    ZAD_DECLARE_CLASS(zadGameModeBounty)
};
class zadGameModeTeamBounty : public zadGameMode {
    ZAD_DECLARE_CLASS(zadGameModeTeamBounty)
};
class zadGameModeTDM : public zadGameMode {
    ZAD_DECLARE_CLASS(zadGameModeTDM)
};
class zadGameModeCTF : public zadGameMode {
    ZAD_DECLARE_CLASS(zadGameModeCTF)
};

constinit zadNetworkMessages sNetworkMessages;

} // namespace

ZAD_IMPLEMENT_CLASS(zadGameModeSP, zadGameMode)
ZAD_IMPLEMENT_CLASS(zadGameModeFFA, zadGameMode)
ZAD_IMPLEMENT_CLASS(zadGameModeFlagChase, zadGameMode)
ZAD_IMPLEMENT_CLASS(zadGameModeBounty, zadGameMode)
ZAD_IMPLEMENT_CLASS(zadGameModeTeamBounty, zadGameMode)
ZAD_IMPLEMENT_CLASS(zadGameModeTDM, zadGameMode)
ZAD_IMPLEMENT_CLASS(zadGameModeCTF, zadGameMode)

namespace zadGame {
constinit zadNetworkMessages* cNetworkMessages = &sNetworkMessages;
} // namespace zadGame

namespace {
// Built here, in one place, on first use: no unit's static initialiser fills it.
const zadRuntimeClass** ModeTable()
{
    static const zadRuntimeClass* table[GAMEMODE_COUNT] = {
        &zadGameModeSP::StaticClass(),     &zadGameModeFFA::StaticClass(),        &zadGameModeFlagChase::StaticClass(),
        &zadGameModeBounty::StaticClass(), &zadGameModeTeamBounty::StaticClass(), &zadGameModeTDM::StaticClass(),
        &zadGameModeCTF::StaticClass(),
    };
    return table;
}
} // namespace

const zadRuntimeClass* GameMode_GetClass(int32 id)
{
    if (id < 0 || id >= GAMEMODE_COUNT) {
        return nullptr;
    }
    return ModeTable()[id];
}

const zadRuntimeClass* GameMode_ReplaceClass(int32 id, const zadRuntimeClass* cls)
{
    if (id < 0 || id >= GAMEMODE_COUNT) {
        return nullptr;
    }
    const zadRuntimeClass* previous = ModeTable()[id];
    ModeTable()[id] = cls;
    return previous;
}

bool GameMode_IsValidId(int32 id)
{
    return GameMode_GetClass(id) != nullptr;
}
