#include "core/networkState.h"

#include "network/network.h"

namespace {
// Reports the network object's state and forwards server-controlled cvars through it.
class zadNetworkStateDefault final : public zadNetworkState {
public:
    constexpr zadNetworkStateDefault() = default;

    int32 GetState() override { return zad::cNetwork->GetState(); }
    void SendCvar(const char* name, const char* value) override
    {
        if (zad::cNetwork->IsNetworkGame()) {
            zad::cNetwork->SendCvarChange(name, value);
        }
    }
};

constinit zadNetworkStateDefault sDefaultNetworkState;
} // namespace

namespace zad {
constinit zadNetworkState* cNetworkState = &sDefaultNetworkState;
} // namespace zad
