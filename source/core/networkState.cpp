#include "core/networkState.h"

namespace {
class zadNetworkStateDefault final : public zadNetworkState {
public:
    constexpr zadNetworkStateDefault() = default;
};

constinit zadNetworkStateDefault sDefaultNetworkState;
} // namespace

namespace zad {
constinit zadNetworkState* cNetworkState = &sDefaultNetworkState;
} // namespace zad
