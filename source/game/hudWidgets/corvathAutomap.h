// The automap as the play loop drives it: while it is open the play loop ticks and draws it
// instead of the world and offers it the input events. The default is never open and does nothing
// until the automap itself is built.
#pragma once

#include "framework/types.h"

struct zadInputEvent;

class zadCorvathAutomap {
public:
    constexpr zadCorvathAutomap() = default;
    virtual ~zadCorvathAutomap() = default;
    zadCorvathAutomap(const zadCorvathAutomap&) = delete;
    zadCorvathAutomap& operator=(const zadCorvathAutomap&) = delete;

    virtual bool IsOpen() { return false; }
    virtual void SetActive(bool active) {}
    virtual void Tick() {}
    virtual void Draw() {}
    // True when the automap took the event.
    virtual bool HandleEvent(const zadInputEvent& event) { return false; }
};

namespace zadGame {
extern zadCorvathAutomap* cAutomap;
} // namespace zadGame
