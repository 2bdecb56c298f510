// Recording stand-ins for the world pass's tests: the neighbours of the pass (zadWorldPassClients)
// log each call as one line, and a level object whose Draw records the sub-views it was drawn in.
#pragma once

#include "game/corvathObject.h"
#include "game/level/corvathLevel.h"
#include "game/model/worldPass.h"
#include "renderer/postProcessAA.h"
#include "renderer/postProcessAO.h"
#include "renderer/postProcessBlur.h"
#include "support/recordingRHI.h"

#include <mutex>
#include <string>
#include <vector>

namespace zadTest {

// Replaces services that the world pass and the view renderer reach through global pointers with
// recorders that tests can inspect afterwards. The client recorder keeps its own call list and can
// mirror it into an RHI log. The post-processing recorders write to such a log too, so sharing one
// shows the order across both. Plain public fields set some of the answers and hold some of the
// arguments received. The two scope types save the global pointers, install the recorders, and
// restore the saved values on destruction, so nested scopes must end in reverse order.
class RecordingWorldPassClients : public zadWorldPassClients {
public:
    void TickDeferredDecals() override { Note("TickDeferredDecals"); }
    void AddParticles(zadCorvathLocalSubView&) override { Note("AddParticles"); }
    void DrawTrails(zadCorvathLocalSubView&) override { Note("DrawTrails"); }
    void DrawLasers(zadCorvathLocalSubView&) override { Note("DrawLasers"); }
    void AddWater(zadCorvathLocalSubView&, zadCorvathLevel&) override { Note("AddWater"); }
    void GatherDeferredDecals(zadCorvathLocalSubView&) override { Note("GatherDeferredDecals"); }
    void MarkVisibleLights(zadCorvathLocalSubView&) override { Note("MarkVisibleLights"); }
    void AddDebugOverlays(zadCorvathLocalSubView&) override { Note("AddDebugOverlays"); }
    // Kept apart from the call list: the object goes into bounds, so neither Matching nor the RHI
    // log shows this call. An object added twice is listed twice.
    void AddBounds(zadCorvathLocalSubView&, zadCorvathObject& object) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        bounds.push_back(&object);
    }
    void UpdateVertexLightMatrices() override { Note("UpdateVertexLightMatrices"); }
    void LightGroupVertices(zadCorvathGroup& group) override
    {
        Note("LightGroupVertices " + std::to_string(group.m_number));
    }
    void LightVisibleModels(zadCorvathLocalSubView&) override { Note("LightVisibleModels"); }
    // With decalsReadDepth the decal pass asks for the scene's depth as the real one does when it
    // has decals.
    void DrawDeferredDecals(zadCorvathLocalSubView& subView) override
    {
        Note("DrawDeferredDecals");
        // Note has already returned and released the mutex, so the call's line precedes anything
        // the depth request logs. With no decals, decalsDepth keeps its earlier value.
        if (decalsReadDepth && subView.m_decals.Head() != nullptr) {
            decalsDepth = subView.GetSceneDepthTexture();
        }
    }
    bool DrawModels(zadCorvathLocalSubView&, bool translucentPass) override
    {
        Note(translucentPass ? "DrawModels translucent" : "DrawModels opaque");
        // Only the opaque pass can answer true; the translucent pass answers false whatever
        // translucentModels holds.
        return !translucentPass && translucentModels;
    }
    void RenderParticles(zadCorvathLocalSubView&, zadRHITexture* depth) override
    {
        Note("RenderParticles");
        // Overwritten on each call, also by null, so an earlier call's depth is lost.
        particlesDepth = depth;
    }
    void DrawVisibilityDebug(zadCorvathLocalSubView&) override { Note("DrawVisibilityDebug"); }

    // Records a call (and copies it into the RHI log when one is set, so draws and passes
    // interleave in one log). The gather (game thread) and the draw (render side) may call at once.
    void Note(const std::string& call)
    {
        // One lock covers both appends, so two threads' calls have the same order in the list and
        // in the log. The mutex is not recursive: code already holding it must not call Note.
        std::lock_guard<std::mutex> lock(m_mutex);
        calls.push_back(call);
        if (log != nullptr) {
            log->Add("clients." + call);
        }
    }

    // The calls whose text begins with prefix.
    std::vector<std::string> Matching(const std::string& prefix) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> out;
        for (const std::string& call : calls) {
            // A call shorter than the prefix simply fails to match, and an empty prefix matches
            // every call. "LightGroupVertices 1" also picks up "LightGroupVertices 12".
            if (call.compare(0, prefix.size(), prefix) == 0) {
                out.push_back(call);
            }
        }
        return out;
    }

    // Direct access takes no lock, so read it when no other thread can still be recording;
    // Matching locks and returns copies.
    std::vector<std::string> calls;
    std::vector<zadCorvathObject*> bounds;
    bool translucentModels = false; // what the opaque model pass answers
    bool decalsReadDepth = false;
    zadRHITexture* decalsDepth = nullptr;    // what the decal pass got (decalsReadDepth)
    zadRHITexture* particlesDepth = nullptr; // what the last RenderParticles got
    // Not owned. While null, calls are kept only in the list above.
    RHICallLog* log = nullptr;

private:
    // Mutable because Matching is const but still has to lock.
    mutable std::mutex m_mutex;
};

// Installs the recording clients for the scope.
class ScopedWorldPassClients {
public:
    // The old pointer is saved before the body replaces it. Only the address of clients is kept,
    // so the object must outlive this scope.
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
    // One entry per call, so a repeated draw in the same sub-view shows up as a duplicate. The
    // pointers do not keep the sub-views alive.
    void Draw(zadCorvathLocalSubView& subView) override { drawnIn.push_back(&subView); }

    bool drawable = true;
    std::vector<zadCorvathLocalSubView*> drawnIn;
};

// The post-processing services of the view renderer, logging into an RHI call log.
class RecordingPostProcess {
public:
    class AA : public zadRenderPostProcessAA {
    public:
        explicit AA(RHICallLog& log) : m_log(log) {}
        // Unlike GetMultisampleCount, this query leaves no line in the log. With samples at 4 it
        // answers true; at 0, false.
        bool IsMultisampled() override { return samples > 0; }
        int32 GetMultisampleCount() override
        {
            m_log.AddF("aa.GetMultisampleCount=%d", samples);
            return samples;
        }
        void ApplyFXAA(zadRHI2DTexture* colour, bool fast) override
        {
            // A null texture is logged as tex0 and the flag as 0 or 1, for example
            // "aa.ApplyFXAA(tex7,1)".
            m_log.AddF("aa.ApplyFXAA(tex%u,%d)", colour != nullptr ? colour->m_handle : 0u, fast);
        }
        void ApplySMAA(zadRHI2DTexture* colour) override
        {
            m_log.AddF("aa.ApplySMAA(tex%u)", colour != nullptr ? colour->m_handle : 0u);
        }
        int32 samples = 0;

    private:
        RHICallLog& m_log;
    };
    class AO : public zadRenderPostProcessAO {
    public:
        explicit AO(RHICallLog& log) : m_log(log) {}
        void Apply(zadRHI2DTexture* occlusion, zadRHI2DTexture* depth) override
        {
            m_log.AddF("ao.Apply(tex%u,tex%u)", occlusion != nullptr ? occlusion->m_handle : 0u,
                       depth != nullptr ? depth->m_handle : 0u);
        }

    private:
        RHICallLog& m_log;
    };
    class MotionBlur : public zadRenderPostProcessMotionBlur {
    public:
        explicit MotionBlur(RHICallLog& log) : m_log(log) {}
        void Apply(zadRHI2DTexture* colour, zadRHI2DTexture* depth, zadRHI2DTexture* velocity) override
        {
            m_log.AddF("motionBlur.Apply(tex%u,tex%u,tex%u)", colour != nullptr ? colour->m_handle : 0u,
                       depth != nullptr ? depth->m_handle : 0u, velocity != nullptr ? velocity->m_handle : 0u);
        }

    private:
        RHICallLog& m_log;
    };
    class Deinterleave : public zadRenderPostProcessDeinterleave {
    public:
        explicit Deinterleave(RHICallLog& log) : m_log(log) {}
        bool Apply(zadRefCountPtr<zadRHITexture>& colour, float width, float height) override
        {
            // %g drops trailing zeros, so a width of 640.0f is logged as 640.
            m_log.AddF("deinterleave.Apply(tex%u,%g,%g)", colour.RefType() != nullptr ? colour.RefType()->m_handle : 0u,
                       width, height);
            // The caller's colour reference is left unchanged, matching the false result.
            return false;
        }
        int32 NextFrame() override
        {
            m_log.Add("deinterleave.NextFrame");
            return 0;
        }

    private:
        RHICallLog& m_log;
    };

    // The four previous pointers are captured in the initialiser list, before the body overwrites
    // the globals. Each recorder keeps a reference to log, which must therefore outlive this
    // object.
    explicit RecordingPostProcess(RHICallLog& log)
        : aa(log), ao(log), motionBlur(log), deinterleave(log), m_pAA(zadRender::cPostProcessAA),
          m_pAO(zadRender::cPostProcessAO), m_pMotionBlur(zadRender::cPostProcessMotionBlur),
          m_pDeinterleave(zadRender::cPostProcessDeinterleave)
    {
        zadRender::cPostProcessAA = &aa;
        zadRender::cPostProcessAO = &ao;
        zadRender::cPostProcessMotionBlur = &motionBlur;
        zadRender::cPostProcessDeinterleave = &deinterleave;
    }
    // The body runs before the members are destroyed, so the globals stop pointing at the
    // recorders while those still exist.
    ~RecordingPostProcess()
    {
        zadRender::cPostProcessAA = m_pAA;
        zadRender::cPostProcessAO = m_pAO;
        zadRender::cPostProcessMotionBlur = m_pMotionBlur;
        zadRender::cPostProcessDeinterleave = m_pDeinterleave;
    }
    // A copy would restore the globals a second time when destroyed, possibly over pointers
    // installed since.
    RecordingPostProcess(const RecordingPostProcess&) = delete;
    RecordingPostProcess& operator=(const RecordingPostProcess&) = delete;

    AA aa;
    AO ao;
    MotionBlur motionBlur;
    Deinterleave deinterleave;

private:
    // Borrowed pointers, put back as they were, including null.
    zadRenderPostProcessAA* m_pAA;
    zadRenderPostProcessAO* m_pAO;
    zadRenderPostProcessMotionBlur* m_pMotionBlur;
    zadRenderPostProcessDeinterleave* m_pDeinterleave;
};

} // namespace zadTest
