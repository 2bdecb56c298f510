// Laser beams: while a particle whose definition names a laser sheet (its `laser` key) lives, a
// beam runs from the muzzle of the object that fired it straight ahead until it meets level
// geometry, drawn as two crossed quads animated through the sheet's frames over the particle's
// life. The manager keeps one pooled record per beam, retires it on the tic after its particle or
// its firer is gone (the global "OnTick") and drops every beam on "OnShutdown" and
// "OnGameStateStop". The world pass draws the beams of every sub-view; the trace to the wall
// runs at most once per drawn frame, in the first sub-view that sees the muzzle.
//
// Game thread only; the drawing steps are render commands of the sub-view's late list.
#pragma once

#include "framework/delegate.h"
#include "framework/linkList.h"
#include "framework/stack.h"
#include "game/gameObject.h"
#include "math/vector.h"

class zadCorvathLocalSubView;
class zadCorvathObject;
class zadParticle;
struct sprite_s;

struct zadCorvathLaserBeam {
    zadCorvathLaserBeam() { link.SetOwner(this); }

    zadLinkList<zadCorvathLaserBeam> link;
    sprite_s* sheet = nullptr;
    uint32 frame = 0;
    int32 tracedFrame = 0;
    zadVec3 hitPoint;
    zadGameObjectRef firer;
    zadGameObjectRef particle;
};

class zadCorvathLaserManagerLocal {
public:
    zadCorvathLaserManagerLocal();
    ~zadCorvathLaserManagerLocal();
    zadCorvathLaserManagerLocal(const zadCorvathLaserManagerLocal&) = delete;
    zadCorvathLaserManagerLocal& operator=(const zadCorvathLaserManagerLocal&) = delete;

    // A beam from firer's muzzle for particle; null when any argument is null.
    zadCorvathLaserBeam* AddBeam(zadCorvathObject* firer, zadParticle* particle, sprite_s* sheet);
    // Retires the beams whose particle or firer is missing or removed.
    void Tick();
    void RemoveAllBeams();
    // Records the beams of the sub-view into its late commands.
    void Draw(zadCorvathLocalSubView& subView);
    // One drawn frame of the game thread has ended.
    void EndFrame() { ++m_frameCounter; }

    int32 GetActiveCount() const;
    int32 GetUsedCount() const { return m_nUsed; }
    int32 GetFreeCount() const { return int32(m_free.CurrentLength()); }
    zadCorvathLaserBeam* First() const
    {
        return m_active.IsEmpty() ? nullptr : m_active.Next()->Owner();
    }

private:
    void Release(zadCorvathLaserBeam* beam);

    zadLinkList<zadCorvathLaserBeam> m_active;
    zadStack<zadCorvathLaserBeam*> m_free{128};
    int32 m_nUsed = 0;
    int32 m_frameCounter = 1;
    zadDelegateConnection m_tick;
    zadDelegateConnection m_shutdown;
    zadDelegateConnection m_stop;
    zadDelegateConnection m_draw;
};

zadCorvathLaserManagerLocal& LaserManagerLocal();
