// Recording stand-ins for the services the renderer drives: a rendering state, context and
// shader manager that log their calls, an engine whose game thread is a thread of the test's
// choosing, and a scope that installs them and puts the previous services back.
#pragma once

#include "core/engine.h"
#include "support/recordingApp.h"
#include "support/recordingRHI.h"
#include "platform/platformApp.h"
#include "rhi/rhi.h"
#include "rhi/rhiAdapter.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A shared, thread-safe log of calls: the recording RHI's.
using CallLog = zadTest::RHICallLog;

class RecordingState : public zadRHIState {
public:
    explicit RecordingState(CallLog& log) : m_log(log) {}
    void Present() override { m_log.Add("state.Present"); }
    void Finish() override { m_log.Add("state.Finish"); }
    void Flush() override { m_log.Add("state.Flush"); }
    void BindTexture(zadRHITexture* texture) override
    {
        m_bound = texture;
        m_log.Add("state.BindTexture");
    }
    void SetViewport(int32 x, int32 y, int32 width, int32 height) override
    {
        m_viewport = zadRHIViewport{x, y, width, height};
    }
    // Device-less textures that carry their sizes.
    zadRHI2DTexture* Create2DTexture(const void* data, int32 wrap, int32 filter, int32 format, uint32 attributes,
                                     int32 width, int32 height, int32 samples, int32 mipLevels) override
    {
        return new zadRHI2DTexture(m_textures, data, wrap, filter, format, attributes, width, height, samples,
                                   mipLevels);
    }

    zadRHITexture* m_bound = nullptr;

private:
    CallLog& m_log;
};

class RecordingContext : public zadRHIContext {
public:
    explicit RecordingContext(CallLog& log) : m_log(log) { m_bInitialized = true; }
    void Shutdown() override { m_log.Add("ctx.Shutdown"); }

private:
    CallLog& m_log;
};

class RecordingShaders : public zadRHIShaderManager {
public:
    explicit RecordingShaders(CallLog& log) : m_log(log) {}
    void BindDefaultShader() override { m_log.Add("shaders.BindDefaultShader"); }
    void Shutdown() override { m_log.Add("shaders.Shutdown"); }

private:
    CallLog& m_log;
};

// An engine whose game thread is the thread registered with SetGameThread.
class TestEngine : public zadEngine {
public:
    bool InGameThread() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bHasGameThread && std::this_thread::get_id() == m_gameThreadId;
    }
    zadGameThread* GetGameThread() override { return m_pGameThread; }

    void SetGameThread(std::thread::id id)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_gameThreadId = id;
        m_bHasGameThread = true;
    }
    void ClearGameThread()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bHasGameThread = false;
    }

    zadGameThread* m_pGameThread = nullptr;

private:
    std::mutex m_mutex;
    std::thread::id m_gameThreadId;
    bool m_bHasGameThread = false;
};

// Installs an application, an engine and the three RHI services for the scope.
class ScopedServices {
public:
    ScopedServices(zadPlatformApp* app, zadEngine* engine, zadRHIContext* ctx, zadRHIState* state,
                   zadRHIShaderManager* shaders)
        : m_app(zadPlatform::cApp), m_engine(zad::cEngine), m_ctx(zadRHI::cCtx), m_state(zadRHI::cState),
          m_shaders(zadRHI::cShaders)
    {
        zadPlatform::cApp = app;
        zad::cEngine = engine;
        zadRHI::cCtx = ctx;
        zadRHI::cState = state;
        zadRHI::cShaders = shaders;
    }
    ~ScopedServices()
    {
        zadPlatform::cApp = m_app;
        zad::cEngine = m_engine;
        zadRHI::cCtx = m_ctx;
        zadRHI::cState = m_state;
        zadRHI::cShaders = m_shaders;
    }
    ScopedServices(const ScopedServices&) = delete;
    ScopedServices& operator=(const ScopedServices&) = delete;

private:
    zadPlatformApp* m_app;
    zadEngine* m_engine;
    zadRHIContext* m_ctx;
    zadRHIState* m_state;
    zadRHIShaderManager* m_shaders;
};
