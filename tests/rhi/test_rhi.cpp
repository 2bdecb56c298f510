#include "rhi/rhi.h"

#include "core/cvar.h"
#include "support/recordingApp.h"
#include "framework/exception.h"
#include "platform/platformApp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Records the window operations and the coloured prints besides the plain ones.
class WindowRecordingApp : public RecordingApp {
public:
    void DestroyWindow() override { log += "[DestroyWindow]"; }
    void InitVideo() override { log += "[InitVideo:" + std::string(r_rhirenderfamily.GetString()) + "]"; }
    void PrintColor(const uint8 rgba[4], const char* fmt, ...) override
    {
        char buffer[1024];
        va_list args;
        va_start(args, fmt);
        std::vsnprintf(buffer, sizeof(buffer), fmt, args);
        va_end(args);
        char colour[32];
        std::snprintf(colour, sizeof(colour), "(%d,%d,%d,%d)", rgba[0], rgba[1], rgba[2], rgba[3]);
        log += colour;
        log += buffer;
    }
};

// What the recording back ends do when tried.
enum class Outcome { Succeed, Fail, Throw };

struct FakeBackend {
    const char* name;
    Outcome outcome;
    zadRHIContext ctx;
    zadRHIState state;
    zadRHIShaderManager shaders;
};

std::vector<FakeBackend*> gBackends;
std::vector<std::string> gTried;

template <int N>
bool CreateFake()
{
    FakeBackend& backend = *gBackends[N];
    gTried.push_back(backend.name);
    switch (backend.outcome) {
    case Outcome::Succeed:
        backend.ctx.m_bInitialized = true;
        zadRHI::cCtx = &backend.ctx;
        zadRHI::cState = &backend.state;
        zadRHI::cShaders = &backend.shaders;
        return true;
    case Outcome::Fail:
        return false;
    case Outcome::Throw:
        throw zadException("Failed to create D3D11 device\n");
    }
    return false;
}

class RHIInitializeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedApp = zadPlatform::cApp;
        zadPlatform::cApp = &m_app;
        m_savedFamily = r_rhirenderfamily.GetString();
        zadRHI::ClearBackends();
        gBackends.clear();
        gTried.clear();
    }
    void TearDown() override
    {
        zadRHI::ClearBackends();
        gBackends.clear();
        zadRHI::cCtx = nullptr;
        zadRHI::cState = nullptr;
        zadRHI::cShaders = nullptr;
        r_rhirenderfamily.Set(m_savedFamily.c_str());
        zadPlatform::cApp = m_savedApp;
    }

    // Registers "d3d11", "opengl" and "vulkan", in that order, with the given outcomes.
    void RegisterThree(Outcome d3d11, Outcome opengl, Outcome vulkan)
    {
        m_d3d11.name = "d3d11";
        m_d3d11.outcome = d3d11;
        m_opengl.name = "opengl";
        m_opengl.outcome = opengl;
        m_vulkan.name = "vulkan";
        m_vulkan.outcome = vulkan;
        gBackends = {&m_d3d11, &m_opengl, &m_vulkan};
        zadRHI::RegisterBackend(zadRHIBackend{"d3d11", &CreateFake<0>});
        zadRHI::RegisterBackend(zadRHIBackend{"opengl", &CreateFake<1>});
        zadRHI::RegisterBackend(zadRHIBackend{"vulkan", &CreateFake<2>});
    }

    WindowRecordingApp m_app;
    zadPlatformApp* m_savedApp = nullptr;
    std::string m_savedFamily;
    FakeBackend m_d3d11;
    FakeBackend m_opengl;
    FakeBackend m_vulkan;
};

TEST_F(RHIInitializeTest, TheWantedBackEndStartsWithoutFallingBack)
{
    RegisterThree(Outcome::Succeed, Outcome::Succeed, Outcome::Succeed);
    r_rhirenderfamily.Set("vulkan");
    zadRHI::Initialize();
    EXPECT_EQ(gTried, (std::vector<std::string>{"vulkan"}));
    EXPECT_EQ(m_app.log, "Initializing Rendering Hardware Interface\n");
    EXPECT_EQ(zadRHI::cCtx, &m_vulkan.ctx);
    EXPECT_EQ(zadRHI::cState, &m_vulkan.state);
    EXPECT_EQ(zadRHI::cShaders, &m_vulkan.shaders);
    EXPECT_TRUE(zadRHI::IsContextUp());
}

TEST_F(RHIInitializeTest, AFailingBackEndFallsBackInRegistryOrderWithANewWindow)
{
    RegisterThree(Outcome::Fail, Outcome::Succeed, Outcome::Succeed);
    r_rhirenderfamily.Set("d3d11");
    zadRHI::Initialize();
    EXPECT_EQ(gTried, (std::vector<std::string>{"d3d11", "opengl"}));
    // The cvar names the new back end before the window is made again.
    EXPECT_EQ(m_app.log, "Initializing Rendering Hardware Interface\n"
                         "zadRHI::Initialize: Falling back to opengl...\n"
                         "[DestroyWindow][InitVideo:opengl]");
    EXPECT_STREQ(r_rhirenderfamily.GetString(), "opengl");
    EXPECT_EQ(zadRHI::cCtx, &m_opengl.ctx);
}

TEST_F(RHIInitializeTest, AThrowingBackEndReportsItselfInRedAndFallsBack)
{
    RegisterThree(Outcome::Throw, Outcome::Fail, Outcome::Succeed);
    r_rhirenderfamily.Set("d3d11");
    zadRHI::Initialize();
    EXPECT_EQ(gTried, (std::vector<std::string>{"d3d11", "opengl", "vulkan"}));
    EXPECT_EQ(m_app.log, "Initializing Rendering Hardware Interface\n"
                         "(255,0,0,255)Failed to initialize d3d11 - Failed to create D3D11 device\n\n"
                         "zadRHI::Initialize: Falling back to opengl...\n"
                         "[DestroyWindow][InitVideo:opengl]"
                         "zadRHI::Initialize: Falling back to vulkan...\n"
                         "[DestroyWindow][InitVideo:vulkan]");
    EXPECT_STREQ(r_rhirenderfamily.GetString(), "vulkan");
    EXPECT_EQ(zadRHI::cCtx, &m_vulkan.ctx);
}

TEST_F(RHIInitializeTest, AnUnknownNameWarnsAndTriesTheFirstBackEndTwice)
{
    RegisterThree(Outcome::Succeed, Outcome::Fail, Outcome::Fail);
    r_rhirenderfamily.Set("D3D11");
    zadRHI::Initialize();
    EXPECT_EQ(gTried, (std::vector<std::string>{"opengl", "opengl", "vulkan", "d3d11"}));
    EXPECT_NE(m_app.log.find("zadRHI::Initialize: Unsupported graphics driver (D3D11)\n"), std::string::npos);
    EXPECT_STREQ(r_rhirenderfamily.GetString(), "d3d11");
    EXPECT_EQ(zadRHI::cCtx, &m_d3d11.ctx);
}

TEST_F(RHIInitializeTest, WhenEveryBackEndFailsTheRunEnds)
{
    RegisterThree(Outcome::Fail, Outcome::Fail, Outcome::Fail);
    r_rhirenderfamily.Set("opengl");
    EXPECT_EXIT(zadRHI::Initialize(), ::testing::ExitedWithCode(3),
                "Error - zadRHI::Initialize: Unable to initialize a suitable graphics driver\n");
}

TEST_F(RHIInitializeTest, WithoutAnyBackEndTheServicesAreTheHarmlessDefaults)
{
    r_rhirenderfamily.Set("d3d11");
    zadRHI::Initialize();
    EXPECT_EQ(m_app.log, "Initializing Rendering Hardware Interface\n");
    ASSERT_NE(zadRHI::cCtx, nullptr);
    ASSERT_NE(zadRHI::cState, nullptr);
    ASSERT_NE(zadRHI::cShaders, nullptr);
    EXPECT_TRUE(zadRHI::IsContextUp());
    // The default state draws nothing and reports an empty viewport.
    const zadRHIViewport* viewport = zadRHI::cState->GetViewport();
    EXPECT_EQ(viewport->width, 0);
    EXPECT_EQ(zadRHI::cState->CreateVertexBuffer(nullptr, 12, 24, 0), nullptr);
}

TEST_F(RHIInitializeTest, RegisteringANameTwiceKeepsTheFirst)
{
    m_d3d11.name = "d3d11";
    m_d3d11.outcome = Outcome::Succeed;
    m_opengl.name = "d3d11 (second)";
    m_opengl.outcome = Outcome::Succeed;
    gBackends = {&m_d3d11, &m_opengl};
    zadRHI::RegisterBackend(zadRHIBackend{"d3d11", &CreateFake<0>});
    zadRHI::RegisterBackend(zadRHIBackend{"d3d11", &CreateFake<1>});
    zadRHI::RegisterBackend(zadRHIBackend{nullptr, &CreateFake<1>});
    r_rhirenderfamily.Set("d3d11");
    zadRHI::Initialize();
    EXPECT_EQ(gTried, (std::vector<std::string>{"d3d11"}));
}

TEST(RHIServices, TheContextIsUpOnlyOnceItsInitialisationCompleted)
{
    zadRHIContext* saved = zadRHI::cCtx;
    zadRHIContext ctx;
    zadRHI::cCtx = nullptr;
    EXPECT_FALSE(zadRHI::IsContextUp());
    zadRHI::cCtx = &ctx;
    EXPECT_FALSE(zadRHI::IsContextUp());
    ctx.m_bInitialized = true;
    EXPECT_TRUE(zadRHI::IsContextUp());
    zadRHI::cCtx = saved;
}

TEST(RHIServices, TheBackEndCvarIsAnArchivedString)
{
    zadCvar* cvar = Cvar_Find("r_rhirenderfamily");
    ASSERT_EQ(cvar, &r_rhirenderfamily);
    EXPECT_STREQ(cvar->defaultValue, "d3d11");
    EXPECT_EQ(cvar->flags, 0x18);
}

TEST(RHIServices, DeviceObjectsAreDeletedWithTheirLastReference)
{
    struct Probe : zadRHITexture {
        explicit Probe(bool& deleted) : m_deleted(deleted) {}
        ~Probe() override { m_deleted = true; }
        bool& m_deleted;
    };
    bool deleted = false;
    Probe* texture = new Probe(deleted);
    texture->AddRef();
    EXPECT_EQ(texture->Release(), 1);
    EXPECT_FALSE(deleted);
    EXPECT_EQ(texture->Release(), 0);
    EXPECT_TRUE(deleted);
}

} // namespace
