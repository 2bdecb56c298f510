// Recording stand-ins for the world pass's tests: the neighbours of the pass (zadWorldPassClients)
// log each call as one line, and a level object whose Draw records the sub-views it was drawn in.
#pragma once

#include "game/corvathObject.h"
#include "game/model/worldPass.h"

#include <string>
#include <vector>

namespace zadTest {

class RecordingWorldPassClients : public zadWorldPassClients {
public:
    void TickDeferredDecals() override { calls.push_back("TickDeferredDecals"); }
    void AddParticles(zadCorvathLocalSubView&) override { calls.push_back("AddParticles"); }
    void DrawTrails(zadCorvathLocalSubView&) override { calls.push_back("DrawTrails"); }
    void DrawLasers(zadCorvathLocalSubView&) override { calls.push_back("DrawLasers"); }
    void AddWater(zadCorvathLocalSubView&, zadCorvathLevel&) override { calls.push_back("AddWater"); }
    void GatherDeferredDecals(zadCorvathLocalSubView&) override { calls.push_back("GatherDeferredDecals"); }
    void MarkVisibleLights(zadCorvathLocalSubView&) override { calls.push_back("MarkVisibleLights"); }
    void AddDebugOverlays(zadCorvathLocalSubView&) override { calls.push_back("AddDebugOverlays"); }
    void AddBounds(zadCorvathLocalSubView&, zadCorvathObject& object) override { bounds.push_back(&object); }
    void UpdateVertexLightMatrices() override { calls.push_back("UpdateVertexLightMatrices"); }
    void LightGroupVertices(zadCorvathGroup& group) override
    {
        calls.push_back("LightGroupVertices " + std::to_string(group.m_number));
    }
    void LightVisibleModels(zadCorvathLocalSubView&) override { calls.push_back("LightVisibleModels"); }
    void DrawDeferredDecals(zadCorvathLocalSubView&) override { calls.push_back("DrawDeferredDecals"); }
    bool DrawModels(zadCorvathLocalSubView&, bool translucentPass) override
    {
        calls.push_back(translucentPass ? "DrawModels translucent" : "DrawModels opaque");
        return !translucentPass && translucentModels;
    }
    void RenderParticles(zadCorvathLocalSubView&, zadRHITexture*) override { calls.push_back("RenderParticles"); }
    void DrawVisibilityDebug(zadCorvathLocalSubView&) override { calls.push_back("DrawVisibilityDebug"); }

    // The calls whose text begins with prefix.
    std::vector<std::string> Matching(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& call : calls) {
            if (call.compare(0, prefix.size(), prefix) == 0) {
                out.push_back(call);
            }
        }
        return out;
    }

    std::vector<std::string> calls;
    std::vector<zadCorvathObject*> bounds;
    bool translucentModels = false; // what the opaque model pass answers
};

// Installs the recording clients for the scope.
class ScopedWorldPassClients {
public:
    explicit ScopedWorldPassClients(zadWorldPassClients& clients) : m_pSaved(zadGame::cWorldPassClients)
    {
        zadGame::cWorldPassClients = &clients;
    }
    ~ScopedWorldPassClients() { zadGame::cWorldPassClients = m_pSaved; }
    ScopedWorldPassClients(const ScopedWorldPassClients&) = delete;
    ScopedWorldPassClients& operator=(const ScopedWorldPassClients&) = delete;

private:
    zadWorldPassClients* m_pSaved;
};

// A level object that records the sub-views it is drawn into.
class RecordingDrawObject : public zadCorvathObject {
public:
    bool IsDrawable() override { return drawable; }
    void Draw(zadCorvathLocalSubView& subView) override { drawnIn.push_back(&subView); }

    bool drawable = true;
    std::vector<zadCorvathLocalSubView*> drawnIn;
};

} // namespace zadTest
