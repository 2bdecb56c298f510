// The "d3d11" back end on the layer's reference device, for tests that drive engine code through
// it: the context, state and shader manager made and initialised as zadRHI::Initialize does, with
// "progs/default" compiled from the game's own source (ZAD_SOURCE_DIR) by the HLSL stand-in. The
// reference device keeps real bytes and records every draw (zadD3D11Reference), so a test reads
// what reached the device instead of a call log.
//
// Start it in a test's SetUp after the application and engine services are installed (the package
// file system must be the game's own: the program is read from the base folder), Stop it in
// TearDown; Stop releases everything the back end made and reports objects of the layer that are
// still alive. Tests of the back end itself use Create instead of Start: the back end made over
// a base folder they fill, and started part by part.
#pragma once

#include "core/cvar.h"
#include "core/parser.h"
#include "core/zpf.h"
#include "rhi/d3d11/rhiD3D11.h"
#include "rhi/rhi.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace zadTest {

class ReferenceD3D11Device {
public:
    // Makes the back end over a new base folder (BasePath()) with an empty progs folder, read as
    // loose files; the context, state and shader manager are made but not initialised, so a test
    // may put its own programs in progs and start the parts it tests. False (with the reason in
    // Error()) when a step fails.
    bool Create()
    {
        zadD3D11Reference::Reset();
        zadD3D11Reference::SetPrintMessages(false);
        m_liveBefore = zadD3D11Reference::LiveObjectCount();
        char pattern[] = "/tmp/zadd3d11dev-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            m_error = "no temporary folder";
            return false;
        }
        m_dir = pattern;
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(m_dir) / "progs", ec);
        if (ec) {
            m_error = "cannot make the progs folder: " + ec.message();
            return false;
        }
        m_args = {"corvath", "-basepath", m_dir};
        m_argv.clear();
        for (const std::string& a : m_args) {
            m_argv.push_back(a.c_str());
        }
        PakFile_SetCommandLine(int32(m_argv.size()), m_argv.data());
        zad::cPakFile->Init();
        developer.Set("1");
        zadParser::SetGameThreadQuery([] { return true; });
        RHID3D11_SetDriverType(D3D_DRIVER_TYPE_REFERENCE);
        RHID3D11_CreateBackend();
        r_d3d_compileShaders.Set("1");
        return true;
    }

    // Creates the back end with the game's progs/default and brings it up.
    bool Start()
    {
        if (!Create()) {
            return false;
        }
        std::error_code ec;
        std::filesystem::copy_file(std::filesystem::path(ZAD_SOURCE_DIR) / "data/progs/default.shader",
                                   std::filesystem::path(m_dir) / "progs/default.shader", ec);
        if (ec) {
            m_error = "cannot copy progs/default.shader: " + ec.message();
            return false;
        }
        try {
            zadRHI::cCtx->Init();
            zadRHI::cState->Init();
            zadRHI::cShaders->Init();
        } catch (const std::exception& e) {
            m_error = e.what();
            return false;
        }
        if (zadRHI::cShaders->GetDefaultShader() == nullptr) {
            m_error = "progs/default did not compile";
            return false;
        }
        return true;
    }

    // Releases what the back end made; the layer's live-object count is back where it was.
    void Stop()
    {
        if (zadRHI::cShaders != nullptr) {
            zadRHI::cShaders->Shutdown();
        }
        if (zadRHIStateD3D11* state = RHID3D11_GetState()) {
            for (auto& texture : state->m_unitTextures) {
                texture = nullptr;
            }
            state->ReleaseDeviceState();
            state->m_pBackBufferRenderTarget = nullptr;
            state->m_pCurrentRenderTarget = nullptr;
            D3D11_SafeRelease(state->m_pFrameQuery);
            state->m_uniformBuffers.Clear();
        }
        if (zadRHI::cCtx != nullptr) {
            zadRHI::cCtx->Shutdown();
        }
        m_liveAfter = zadD3D11Reference::LiveObjectCount();
        zadD3D11Reference::Reset();
        RHID3D11_SetDriverType(D3D_DRIVER_TYPE_HARDWARE);
        r_d3d_compileShaders.Set("0");
        zadParser::SetGameThreadQuery(nullptr);
        zad::cPakFile->Shutdown();
        developer.Set("0");
        PakFile_SetCommandLine(0, nullptr);
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    // Objects of the layer that Stop found alive beyond those alive before Create.
    int64 LeftAlive() const { return int64(m_liveAfter) - int64(m_liveBefore); }
    // Objects of the layer alive when Create began.
    UINT LiveBefore() const { return m_liveBefore; }
    // The base folder; its progs folder holds the programs.
    const std::string& BasePath() const { return m_dir; }
    const std::string& Error() const { return m_error; }

private:
    std::string m_dir;
    std::string m_error;
    std::vector<std::string> m_args;
    std::vector<const char*> m_argv;
    UINT m_liveBefore = 0;
    UINT m_liveAfter = 0;
};

} // namespace zadTest
