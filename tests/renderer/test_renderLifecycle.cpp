// ctest-process: shared
// The renderer's lifecycle over counted, global-shader and uniform-block resources, on the
// recording RHI: what every resource holds after start-up, a restart and shutdown, the signal
// order, "reloadshaders", deferred destruction from the game thread and from a job thread.
#include "core/cmd.h"
#include "core/zpf.h"
#include "renderer/frameDataList.h"
#include "renderer/renderCommandList.h"
#include "renderer/renderResource.h"
#include "renderer/renderTargetCache.h"
#include "renderer/renderView.h"
#include "renderer/renderer.h"
#include "support/globalTextureScope.h"
#include "support/renderFakes.h"
#include "support/recordingRHI.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace {

struct TestBlock {
    float values[8];
    static void GetMembers(zadArray<zadRHIUniformMember>& members) {}
};

// Static resources of the kinds this test follows.
zadGlobalRenderResource<zadShader> sShaderA("progs/testA");
zadGlobalRenderResource<zadShader> sShaderB("progs/testB");
zadUniformBuffer<TestBlock> sBlock("TestBlock");

// A buffer resource that makes its own device buffer.
class OwnBuffer : public zadVertexBuffer {
public:
    void OnRHIInit() override
    {
        const float data[6] = {};
        m_pBuffer = zadRHI::cState->CreateVertexBuffer(data, 2, 12, RBOU_STATIC);
    }
};
zadGlobalRenderResource<OwnBuffer> sOwnBuffer;
// A buffer filled by its user: after a restart it holds none until the user makes one again.
zadGlobalRenderResource<zadVertexBuffer> sUserBuffer;

// A counted resource that notes its destruction.
class Counted : public zadRenderResource {
public:
    explicit Counted(int* deaths) : m_pDeaths(deaths) {}
    ~Counted() override { ++*m_pDeaths; }
    int* m_pDeaths;
};
typedef zadRenderResourceRefCounted<Counted> CountedResource;

class Signals {
public:
    explicit Signals(std::vector<std::string>& log) : m_log(log) {}
    void OnInit() { m_log.push_back("OnInit"); }
    void OnShutdown() { m_log.push_back("OnShutdown"); }
    void OnRestart() { m_log.push_back("OnRestart"); }
    void OnPostRestart() { m_log.push_back("OnPostRestart"); }
    void OnPostFrame() { m_log.push_back("OnPostFrame"); }

private:
    std::vector<std::string>& m_log;
};

// A package file system without files.
class NoFiles final : public zadPakFile {
public:
    using zadPakFile::ReadFile;
    int64 ReadFile(const char* path, void** outData, zadTaggedHeap* heap, uint64 maxLength) override
    {
        *outData = nullptr;
        return -1;
    }
};

class RenderLifecycle : public testing::Test {
protected:
    void SetUp() override
    {
        m_savedPak = zad::cPakFile;
        zad::cPakFile = &m_noFiles;
    }
    void TearDown() override { zad::cPakFile = m_savedPak; }

    NoFiles m_noFiles;
    zadPakFile* m_savedPak = nullptr;
    zadTest::RecordingRHI m_rhi;
    zadTest::ScopedRecordingRHI m_scope{m_rhi};
    RecordingApp m_app;
    TestEngine m_engine;
    ScopedServices m_services{&m_app, &m_engine, &m_rhi.ctx, &m_rhi.state, &m_rhi.shaders};
    // The renderer's start-up and shut-down make and delete the global textures.
    zadTest::GlobalTextureScope m_globalTextures;
};

TEST_F(RenderLifecycle, InitRestartShutdownRecreateEveryResourceAndLeaveNoDeviceObject)
{
    std::vector<std::string> signals;
    Signals recorder(signals);
    zadDelegateTable* table = &zadDelegateTable::GetRender();
    zadDelegateConnection c1(table, "OnInit", &recorder, &Signals::OnInit);
    zadDelegateConnection c2(table, "OnShutdown", &recorder, &Signals::OnShutdown);
    zadDelegateConnection c3(table, "OnRestart", &recorder, &Signals::OnRestart);
    zadDelegateConnection c4(table, "OnPostRestart", &recorder, &Signals::OnPostRestart);
    zadDelegateConnection c5(table, "OnPostFrame", &recorder, &Signals::OnPostFrame);
    m_rhi.shaders.Init();

    Render_Init();
    // This block, the renderer's own "RenderView" block and those of whatever else the program
    // links.
    const int32 blocksAtInit = int32(m_rhi.log.Matching("state.CreateUniformBuffer").size());
    EXPECT_GE(blocksAtInit, 2);
    ASSERT_NE(sShaderA.m_pShader, nullptr);
    EXPECT_STREQ(sShaderA.m_pShader->GetName(), "progs/testA");
    EXPECT_TRUE(sShaderA.IsUsable());
    ASSERT_TRUE(sBlock.m_pBuffer.IsValid());
    zadRHIUniformBuffer* firstBlock = &*sBlock.m_pBuffer;
    const int32 baseBuffers = RHI_CountResources(m_rhi.state.m_vertexBuffers); // sOwnBuffer's among them
    // The frame's caches and batch fill the lists further.
    RTCache_GetTexture(16, 16, 1, RPF_RGBA8, RTF_LINEAR, RTW_CLAMP, 1);
    Render_EndFrame();
    Render_GetImmediateBatch().AddQuad(0, 0, 1, 1, (const uint8[4]){1, 1, 1, 1});
    Render_GetImmediateBatch().DrawTriangles();
    const int32 createdBefore = int32(m_rhi.log.Matching("state.CreateUniformBuffer").size());

    // A video restart: every device object goes, then every initialised resource makes new ones.
    zadRenderResource::ReleaseAll();
    EXPECT_EQ(sShaderA.m_pShader, nullptr);
    EXPECT_FALSE(sBlock.m_pBuffer.IsValid());
    Render_Restart();
    // The same blocks again.
    EXPECT_EQ(int32(m_rhi.log.Matching("state.CreateUniformBuffer").size()), createdBefore + blocksAtInit);
    ASSERT_TRUE(sBlock.m_pBuffer.IsValid());
    EXPECT_NE(&*sBlock.m_pBuffer, firstBlock);
    EXPECT_NE(sOwnBuffer.m_pBuffer.RefType(), nullptr);
    EXPECT_EQ(sUserBuffer.m_pBuffer.RefType(), nullptr);
    EXPECT_NE(sShaderB.m_pShader, nullptr);
    // OnRestart emptied the caches and the batch's buffers.
    EXPECT_EQ(RTCache_GetTextureCache().GetEntryCount(), 0u);
    EXPECT_EQ(Render_GetImmediateBatch().GetVertexBuffer(), nullptr);
    // The listed buffers were made again; the batch's and the user-filled one were not.
    EXPECT_EQ(RHI_CountResources(m_rhi.state.m_vertexBuffers), baseBuffers);

    Render_Shutdown();
    EXPECT_EQ(signals, (std::vector<std::string>{"OnInit", "OnPostFrame", "OnRestart", "OnPostRestart", "OnShutdown"}));
    // Nothing of the renderer keeps a device object.
    EXPECT_EQ(RHI_CountResources(m_rhi.state.m_vertexBuffers), 0);
    EXPECT_EQ(RHI_CountResources(m_rhi.state.m_indexBuffers), 0);
    EXPECT_EQ(RHI_CountResources(m_rhi.state.m_textures), 0);
    EXPECT_EQ(RHI_CountResources(m_rhi.state.m_renderTargets), 0);
    EXPECT_FALSE(sBlock.m_pBuffer.IsValid());
    m_rhi.shaders.Shutdown();
}

TEST_F(RenderLifecycle, ReloadShadersRepointsEveryGlobalShader)
{
    m_rhi.shaders.Init();
    Render_Init();
    zadRHIShader* before = sShaderA.m_pShader;
    // The manager rebuilds its programs: the old objects go, new ones come by name.
    m_rhi.shaders.Shutdown();
    m_rhi.shaders.Init();
    Cmd_Execute("reloadshaders");
    EXPECT_EQ(m_rhi.log.Matching("shaders.ReloadShaders").size(), 1u);
    ASSERT_NE(sShaderA.m_pShader, nullptr);
    EXPECT_EQ(sShaderA.m_pShader, m_rhi.shaders.LookUp("progs/testA"));
    EXPECT_EQ(sShaderB.m_pShader, m_rhi.shaders.LookUp("progs/testB"));
    (void)before;
    Render_Shutdown();
    m_rhi.shaders.Shutdown();
}

TEST_F(RenderLifecycle, CountedResourcesDieOnTheMainThreadUnlessReferencedAgain)
{
    Render_GetCommandList().Init();
    int deaths = 0;
    CountedResource* resource = new CountedResource(&deaths);
    resource->InitResource();
    zadRenderResourceRef<CountedResource> keep(resource);

    // Released on the game thread: deferred; a new reference before the command runs saves it.
    std::thread game([&] {
        m_engine.SetGameThread(std::this_thread::get_id());
        keep.Reset();
        keep.Assign(resource);
        m_engine.ClearGameThread();
    });
    game.join();
    Render_GetCommandList().SwapFrameData();
    Render_GetCommandList().ExecuteFrame();
    EXPECT_EQ(deaths, 0);

    // Released on a job thread: the main thread destroys it.
    std::thread job([&] { keep.Reset(); });
    job.join();
    EXPECT_EQ(deaths, 0);
    Render_GetCommandList().ExecuteFrame();
    EXPECT_EQ(deaths, 1);

    // Released on the main thread: at once.
    CountedResource* second = new CountedResource(&deaths);
    second->InitResource();
    zadRenderResourceRef<CountedResource> ref(second);
    ref.Reset();
    EXPECT_EQ(deaths, 2);
}

TEST_F(RenderLifecycle, FrameDataListsAndRenderViews)
{
    zadRenderCommandList& commands = Render_GetCommandList();
    commands.Init();
    struct Item {
        int32 value;
        Item() : value(7) {}
    };
    zadFrameDataList<Item> list;
    Item* a = list.Add();
    Item* b = list.Add();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->value, 7);
    b->value = 9;
    std::vector<int32> seen;
    list.ForEach([&](const Item& item) { seen.push_back(item.value); });
    EXPECT_EQ(seen, (std::vector<int32>{7, 9}));
    EXPECT_EQ(uintptr_t(b) % 128, 0u);

    m_app.m_width = 800;
    m_app.m_height = 400;
    zadRenderView view;
    EXPECT_EQ(view.m_fov, 74.0f);
    EXPECT_EQ(view.m_zNear, 0.1f);
    EXPECT_EQ(view.m_zFar, 10000.0f);
    EXPECT_EQ(view.m_aspect, 2.0f);
    EXPECT_FLOAT_EQ(view.m_tanHalfFovX, std::tan(0.6457718f) * 2.0f);
    EXPECT_EQ(view.m_matrices.projection.m[0][0], 1.0f);
    EXPECT_EQ(view.m_previousMatrices.clip.m[2][2], 1.0f);
    zadRenderView other;
    other.m_fov = 90.0f;
    other.m_matrices.view.m[3][0] = 5.0f;
    view.Assign(other);
    EXPECT_EQ(view.m_fov, 90.0f);
    EXPECT_EQ(view.m_matrices.view.m[3][0], 5.0f);
}

} // namespace
