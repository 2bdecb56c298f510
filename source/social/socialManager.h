// The online services as the engine drives them: started by the process entry, updated once per
// main-loop pass, shut down late in the engine's shutdown. The default is offline and does
// nothing.
#pragma once

class zadSocialManager {
public:
    constexpr zadSocialManager() = default;
    virtual ~zadSocialManager() = default;
    zadSocialManager(const zadSocialManager&) = delete;
    zadSocialManager& operator=(const zadSocialManager&) = delete;

    // Starts the online services; false when they are not available.
    virtual bool Init() { return false; }
    // Runs the online services' pending callbacks.
    virtual void Update() {}
    virtual void Shutdown() {}
};

namespace zad {
extern zadSocialManager* cSocial;
} // namespace zad
