// ctest-process: shared
#include "rhi/rhi.h"
#include "rhi/rhiAdapter.h"

#include "core/cvar.h"
#include "support/recordingApp.h"
#include "framework/exception.h"
#include "platform/platformApp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Records the window operations and the coloured prints besides the plain ones.
class WindowRecordingApp : public RecordingApp {
public:
    // Logs a marker rather than closing anything, so a test can read from the log where the window
    // was torn down relative to the prints.
    void DestroyWindow() override { log += "[DestroyWindow]"; }
    // Reads the cvar at the moment of the call. The logged name therefore shows whether the cvar
    // was changed before or after the window was made again.
    void InitVideo() override { log += "[InitVideo:" + std::string(r_rhirenderfamily.GetString()) + "]"; }
    // Formats into a 1024-byte buffer, so text beyond 1023 characters is cut. The colour goes in
    // front in decimal, which makes opaque red read "(255,0,0,255)" in the expected logs.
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

// What the recording back ends do when tried: start, or throw from the context's Init (the
// only way a back end reports that it cannot start).
enum class Outcome { Succeed, Fail };

// Declared ahead because the two fakes below point back to the struct that holds them by value.
// Their methods are defined after it, where its fields are known.
struct FakeBackend;

class FakeContext : public zadRHIContext {
public:
    void Init() override;
    void Shutdown() override;
    FakeBackend* m_pBackend = nullptr;
};

class FakeShaders : public zadRHIShaderManager {
public:
    void Shutdown() override;
    FakeBackend* m_pBackend = nullptr;
};

// One complete fake back end: the three service objects that CreateFake publishes, the outcome a
// test chose, and a record of the cleanup.
struct FakeBackend {
    const char* name = "";
    Outcome outcome = Outcome::Succeed;
    FakeContext ctx;
    zadRHIState state;
    FakeShaders shaders;
    // Shared by the context and the shader manager, each adding one. A full cleanup of a back end
    // therefore counts 2.
    int32 shutdowns = 0;
};

// The create functions take no arguments, so they find their back end here by index. The order
// must match the CreateFake numbers in RegisterThree.
std::vector<FakeBackend*> gBackends;
// Names in the order in which Init was called, failed attempts and repeats included.
std::vector<std::string> gTried;

void FakeContext::Init()
{
    // Recorded before the outcome is looked at, so that a back end that throws still appears in
    // the list.
    gTried.push_back(m_pBackend->name);
    if (m_pBackend->outcome == Outcome::Fail) {
        // The text is the same whichever back end fails, so a failing "opengl" also reports a
        // D3D11 device in the expected logs. Its own newline is the first of the two that end each
        // failure line there.
        throw zadException("Failed to create D3D11 device\n");
    }
    // Reached only on success. After a throw the flag stays false, and zadRHI::IsContextUp()
    // depends on it.
    m_bInitialized = true;
}

void FakeContext::Shutdown()
{
    ++m_pBackend->shutdowns;
}

void FakeShaders::Shutdown()
{
    ++m_pBackend->shutdowns;
}

// The index is a template parameter because each registry entry needs its own function without
// arguments. The function only wires up the back end and publishes its services; starting it is
// left to the context's Init.
template <int N>
void CreateFake()
{
    // RegisterThree must have filled gBackends before this runs, as the index is not checked.
    FakeBackend& backend = *gBackends[N];
    backend.ctx.m_pBackend = &backend;
    backend.shaders.m_pBackend = &backend;
    zadRHI::cCtx = &backend.ctx;
    zadRHI::cState = &backend.state;
    zadRHI::cShaders = &backend.shaders;
}

// Swaps the global application, registry, services and cvar for test ones and puts them back
// afterwards. Tests share one process, so anything left behind would reach the next test.
class RHIInitializeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedApp = zadPlatform::cApp;
        zadPlatform::cApp = &m_app;
        // Kept as a std::string copy, so the saved value does not depend on the cvar's own storage
        // once a test calls Set.
        m_savedFamily = r_rhirenderfamily.GetString();
        gBackends.clear();
        gTried.clear();
    }
    void TearDown() override
    {
        // Runs before the fixture's members are destroyed, so the global never outlives
        // m_registry. The product test further down reads GetRegistry() without setting one and
        // needs the default back.
        zadRHI::SetRegistry(nullptr);
        gBackends.clear();
        // The three services point into the fixture's FakeBackend members, which go away right
        // after TearDown.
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
        // Positions 0, 1 and 2 must agree with CreateFake<0>, <1> and <2> below. Swapping two here
        // would start one back end under another's name.
        gBackends = {&m_d3d11, &m_opengl, &m_vulkan};
        // Can be static although the outcomes differ from test to test: the entries hold just
        // names and functions, and the functions look up the current fixture's objects through
        // gBackends.
        static const zadRHIBackendEntry kList[] = {
            {"d3d11", &CreateFake<0>}, {"opengl", &CreateFake<1>}, {"vulkan", &CreateFake<2>}};
        m_registry = std::make_unique<zadRHIRegistry>(kList, 3);
        zadRHI::SetRegistry(m_registry.get());
    }

    // Stays null until RegisterThree runs. It has to live as long as zadRHI may use it, hence a
    // member and not a local.
    std::unique_ptr<zadRHIRegistry> m_registry;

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
    // One entry means that no other back end was touched, although all three would have started.
    EXPECT_EQ(gTried, (std::vector<std::string>{"vulkan"}));
    // No window markers here: the existing window is kept when the first attempt works.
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
    // "Registry order" is the order of the name buckets, not of registration: opengl (28), vulkan
    // (40), d3d11 (47). After d3d11 fails, opengl is therefore next.
    EXPECT_EQ(gTried, (std::vector<std::string>{"d3d11", "opengl"}));
    // The cvar names the new back end before the window is made again.
    EXPECT_EQ(m_app.log, "Initializing Rendering Hardware Interface\n"
                         "(255,0,0,255)Failed to initialize d3d11 - Failed to create D3D11 device\n\n"
                         "zadRHI::Initialize: Falling back to opengl...\n"
                         "[DestroyWindow][InitVideo:opengl]");
    EXPECT_STREQ(r_rhirenderfamily.GetString(), "opengl");
    EXPECT_EQ(zadRHI::cCtx, &m_opengl.ctx);
}

TEST_F(RHIInitializeTest, AThrowingBackEndReportsItselfInRedReleasesWhatItMadeAndFallsBack)
{
    RegisterThree(Outcome::Fail, Outcome::Fail, Outcome::Succeed);
    r_rhirenderfamily.Set("d3d11");
    zadRHI::Initialize();
    EXPECT_EQ(gTried, (std::vector<std::string>{"d3d11", "opengl", "vulkan"}));
    EXPECT_EQ(m_app.log, "Initializing Rendering Hardware Interface\n"
                         "(255,0,0,255)Failed to initialize d3d11 - Failed to create D3D11 device\n\n"
                         "zadRHI::Initialize: Falling back to opengl...\n"
                         "[DestroyWindow][InitVideo:opengl]"
                         "(255,0,0,255)Failed to initialize opengl - Failed to create D3D11 device\n\n"
                         "zadRHI::Initialize: Falling back to vulkan...\n"
                         "[DestroyWindow][InitVideo:vulkan]");
    EXPECT_STREQ(r_rhirenderfamily.GetString(), "vulkan");
    EXPECT_EQ(zadRHI::cCtx, &m_vulkan.ctx);
    // Each failed back end shut its shader manager and context down before the next was tried.
    EXPECT_EQ(m_d3d11.shutdowns, 2);
    EXPECT_EQ(m_opengl.shutdowns, 2);
    EXPECT_EQ(m_vulkan.shutdowns, 0);
    EXPECT_FALSE(m_d3d11.ctx.IsInitialized());
}

TEST_F(RHIInitializeTest, AnUnknownNameWarnsAndTriesTheFirstBackEndTwice)
{
    RegisterThree(Outcome::Succeed, Outcome::Fail, Outcome::Fail);
    // Names are matched with case, so "D3D11" does not find the registered "d3d11".
    r_rhirenderfamily.Set("D3D11");
    zadRHI::Initialize();
    // The unknown name is replaced by the first back end in bucket order, opengl. When that fails,
    // the fallback walks the registry from its start, so opengl is tried again, then vulkan, and
    // at last d3d11, which starts.
    EXPECT_EQ(gTried, (std::vector<std::string>{"opengl", "opengl", "vulkan", "d3d11"}));
    // Searches for the warning alone, since the log also holds the failure and fallback lines of
    // three failed attempts.
    EXPECT_NE(m_app.log.find("zadRHI::Initialize: Unsupported graphics driver (D3D11)\n"), std::string::npos);
    EXPECT_STREQ(r_rhirenderfamily.GetString(), "d3d11");
    EXPECT_EQ(zadRHI::cCtx, &m_d3d11.ctx);
}

TEST_F(RHIInitializeTest, WhenEveryBackEndFailsTheRunEnds)
{
    RegisterThree(Outcome::Fail, Outcome::Fail, Outcome::Fail);
    r_rhirenderfamily.Set("opengl");
    // The call runs in a child process, so its exit does not end the test program and gTried in
    // this process stays empty. The text is matched as a regular expression against the child's
    // stderr.
    EXPECT_EXIT(zadRHI::Initialize(), ::testing::ExitedWithCode(3),
                "Error - zadRHI::Initialize: Unable to initialize a suitable graphics driver\n");
}

TEST_F(RHIInitializeTest, WithoutAnyBackEndTheRunEnds)
{
    // A local registry, gone before TearDown runs. TearDown then replaces the pointer without
    // needing the object.
    zadRHIRegistry empty;
    zadRHI::SetRegistry(&empty);
    r_rhirenderfamily.Set("d3d11");
    EXPECT_EXIT(zadRHI::Initialize(), ::testing::ExitedWithCode(3),
                "Error - zadRHI::Initialize: No graphics drivers are available\n");
}

TEST(RHIRegistry, IteratesByNameBucketAndRefusesASecondName)
{
    EXPECT_EQ(zadRHIRegistry::NameBucket("opengl"), 28u);
    EXPECT_EQ(zadRHIRegistry::NameBucket("vulkan"), 40u);
    EXPECT_EQ(zadRHIRegistry::NameBucket("d3d11"), 47u);
    // Five entries give three back ends: the second "d3d11" is refused and the entry with a null
    // name is skipped. The create functions are empty because this test starts nothing.
    const zadRHIBackendEntry list[] = {
        {"d3d11", [] {}}, {"vulkan", [] {}}, {"opengl", [] {}}, {"d3d11", [] {}}, {nullptr, [] {}}};
    zadRHIRegistry registry(list, 5);
    ASSERT_EQ(registry.Count(), 3);
    // Ascending bucket order, 28, 40, 47, whatever the order in the list.
    EXPECT_STREQ(registry.Get(0)->GetName(), "opengl");
    EXPECT_STREQ(registry.Get(1)->GetName(), "vulkan");
    EXPECT_STREQ(registry.Get(2)->GetName(), "d3d11");
    EXPECT_EQ(registry.Find("D3D11"), nullptr);
    // An index equal to Count() yields null, so a caller can walk the registry until null.
    EXPECT_EQ(registry.Get(3), nullptr);
}

TEST(RHIRegistry, TheProductsBackEndsAreExactlyTheOnesItsListNames)
{
    int32 count = 0;
    const zadRHIBackendEntry* list = RHI_GetBackendList(count);
    ASSERT_GE(count, 1);
    zadRHIRegistry product(list, count);
    // Equality also shows that the product's list has no duplicate or null names, since the
    // registry would have dropped them.
    EXPECT_EQ(product.Count(), count);
    EXPECT_NE(product.Find("opengl"), nullptr);
    // The same list without the OpenGL entry: the back end is gone from the registry.
    std::vector<zadRHIBackendEntry> without;
    for (int32 i = 0; i < count; ++i) {
        if (std::string(list[i].name) != "opengl") {
            without.push_back(list[i]);
        }
    }
    zadRHIRegistry reduced(without.data(), int32(without.size()));
    EXPECT_EQ(reduced.Find("opengl"), nullptr);
    EXPECT_EQ(reduced.Count(), count - 1);
    // The registry the engine uses by default is built from that same list.
    EXPECT_NE(zadRHI::GetRegistry().Find("opengl"), nullptr);
    EXPECT_EQ(zadRHI::GetRegistry().Count(), count);
}

TEST(RHIServices, TheContextIsUpOnlyOnceItsInitialisationCompleted)
{
    // This test does not use the fixture, so it saves and restores the global itself; ctx is a
    // local and must not stay installed.
    zadRHIContext* saved = zadRHI::cCtx;
    zadRHIContext ctx;
    zadRHI::cCtx = nullptr;
    EXPECT_FALSE(zadRHI::IsContextUp());
    zadRHI::cCtx = &ctx;
    // The state between a create function and the end of Init: a context is installed but not yet
    // usable.
    EXPECT_FALSE(zadRHI::IsContextUp());
    ctx.m_bInitialized = true;
    EXPECT_TRUE(zadRHI::IsContextUp());
    zadRHI::cCtx = saved;
}

TEST(RHIServices, TheBackEndCvarIsAnArchivedString)
{
    zadCvar* cvar = Cvar_Find("r_rhirenderfamily");
    ASSERT_EQ(cvar, &r_rhirenderfamily);
    // Compares the default and not the current value, which the tests above change.
    EXPECT_STREQ(cvar->defaultValue, "d3d11");
    EXPECT_EQ(cvar->flags, 0x18);
}

TEST(RHIObjects, DeviceObjectsJoinTheirListAndAreDeletedOnceWithTheLastReference)
{
    struct Probe : zadRHI2DTexture {
        Probe(zadRHIResourceList& list, int& deletes)
            : zadRHI2DTexture(list, nullptr, RTW_CLAMP, RTF_LINEAR, RPF_RGBA8, 0, 4, 4, 0, 0), m_deletes(deletes)
        {
        }
        // Counts deletions. The destructor is virtual, so it also runs when the last
        // zadRefCountPtr<zadRHITexture> deletes through the base type.
        ~Probe() override { ++m_deletes; }
        int& m_deletes;
    };
    zadRHIResourceList list;
    int deletes = 0;
    Probe* first = new Probe(list, deletes);
    Probe* second = new Probe(list, deletes);
    EXPECT_EQ(RHI_CountResources(list), 2);
    // A new object goes in directly after the head.
    EXPECT_EQ(list.Next()->Owner(), second);
    // A new object starts with no references, so nothing deletes it until a zadRefCountPtr has
    // taken it and let go.
    EXPECT_EQ(first->m_refCount.load(), 0);
    {
        // The count goes to 1 with a, 2 with b, and back to 1 at a.Reset(). It reaches 0 when b
        // leaves the block, and the object is deleted there.
        zadRefCountPtr<zadRHITexture> a(first);
        zadRefCountPtr<zadRHITexture> b(a);
        EXPECT_EQ(first->m_refCount.load(), 2);
        a.Reset();
        EXPECT_EQ(deletes, 0);
    }
    EXPECT_EQ(deletes, 1);
    // Deleting the object also took it off the list, leaving just the second one.
    EXPECT_EQ(RHI_CountResources(list), 1);
    // Probe passes 0 for the last two constructor arguments, yet both fields read 1: zero is
    // raised to one.
    EXPECT_EQ(second->m_samples, 1);
    EXPECT_EQ(second->m_mipLevels, 1);
    zadRefCountPtr<zadRHITexture> last(second);
    last.Reset();
    EXPECT_EQ(deletes, 2);
    EXPECT_TRUE(list.IsEmpty());
}

TEST(RHIObjectsDeathTest, DestroyingAHeldObjectIsAnAssertion)
{
    // The count is set by hand, with no pointer holding the object, so the delete meets a count of
    // 1. The abort happens in a child process, and the pattern is the text of the failed
    // assertion.
    EXPECT_DEATH(
        {
            zadRHIResourceList list;
            zadRHIOcclusionQuery* query = new zadRHIOcclusionQuery(list);
            query->m_refCount = 1;
            delete query;
        },
        "m_refCount == 0");
}

TEST(RHIObjects, TextureKindsAnswerOnlyForThemselves)
{
    // The objects below live on the stack with a count of 0. They must not be given to a
    // zadRefCountPtr, which would delete them. Declared first, the list is destroyed last, after
    // they have left it.
    zadRHIResourceList list;
    zadRHI1DTexture t1(list, nullptr, RTW_CLAMP, RTF_LINEAR, RPF_R8, 0, 8);
    zadRHI2DTexture t2(list, nullptr, RTW_REPEAT, RTF_NEAREST, RPF_RGBA8, RTA_RENDERTARGET, 8, 8, 1, 3);
    zadRHI3DTexture t3(list, nullptr, RTW_CLAMP, RTF_LINEAR, RPF_R8, 8, 8, 8);
    zadRHICubeMapTexture tc(list, nullptr, RTW_CLAMP, RTF_LINEAR, RPF_RGBA8, 8, 8);
    const zadRHITexture* all[] = {&t1, &t2, &t3, &tc};
    // Checks all 16 pairs of object and accessor: each accessor must answer for its own kind and
    // return null for the other three.
    for (const zadRHITexture* t : all) {
        EXPECT_EQ(t->Get1DTexture() != nullptr, t == &t1);
        EXPECT_EQ(t->Get2DTexture() != nullptr, t == &t2);
        EXPECT_EQ(t->Get3DTexture() != nullptr, t == &t3);
        EXPECT_EQ(t->GetCubeMapTexture() != nullptr, t == &tc);
    }
    EXPECT_EQ(t2.Get2DTexture(), &t2);
    EXPECT_EQ(t2.m_mipLevels, 3);
    EXPECT_EQ(t2.GetWrap(), RTW_REPEAT);
    EXPECT_EQ(t3.m_dwAttributes, 0u);
    // Starts as a non-null pointer, so the null seen afterwards must have been written by
    // ReadPixels.
    void* out = &list;
    t2.ReadPixels(&out);
    EXPECT_EQ(out, nullptr) << "the base reads nothing back";

    zadRHIRenderTarget target(list, 64, 32, RCLEAR_COLOR, 0);
    // The last argument was 0; as with the textures, it becomes 1.
    EXPECT_EQ(target.m_samples, 1);
    EXPECT_EQ(target.GetClearFlags(), RCLEAR_COLOR);
    EXPECT_EQ(target.GetColorAttachment(0), nullptr);

    zadRHIOcclusionQuery query(list);
    // A fresh query starts at the largest int32 value, 2^31 - 1, and not at 0, which would read as
    // nothing drawn.
    EXPECT_EQ(query.m_lastSampleCount, 2147483647u);
    EXPECT_FALSE(query.IsSupported());
    EXPECT_FALSE(query.CheckOccluded(0, true));
    // Four textures, one render target and one query: each kind joins the same list.
    EXPECT_EQ(RHI_CountResources(list), 6);
}

TEST(RHIObjects, ThePixelFormatTableHasFourteenRecords)
{
    struct Row {
        int32 format;
        const char* name;
        int32 bytes;
        int32 staging;
        bool depth;
    };
    const Row rows[] = {{RPF_RGB8, "RGB8", 3, 3, false},       {RPF_RGBA8, "RGBA8", 4, 4, false},
                        {RPF_R8, "R8", 1, 4, false},           {RPF_RG8, "RG8", 2, 4, false},
                        {RPF_RGBA16F, "RGBA16F", 8, 8, false}, {RPF_R16F, "R16F", 2, 4, false},
                        {RPF_RG16F, "RG16F", 4, 4, false},     {RPF_RGBA32F, "RGBA32F", 16, 16, false},
                        {RPF_R32F, "R32F", 4, 4, false},       {RPF_RG32F, "RG32F", 8, 4, false},
                        {RPF_D16, "D16", 4, 4, true},          {RPF_D32F, "D32F", 4, 4, true},
                        {RPF_D248, "D248", 4, 4, true},        {RPF_D32F8, "D32F8", 5, 4, true}};
    // An ASSERT, because the loop below runs to RPF_COUNT and would read past the rows if the enum
    // grew without them.
    ASSERT_EQ(sizeof(rows) / sizeof(rows[0]), size_t(RPF_COUNT));
    for (int32 i = 0; i < RPF_COUNT; ++i) {
        const zadRHIPixelFormatInfo& info = zadRHI::g_pixelFormatInfo[rows[i].format];
        // Each row's format equals its position, so the rows cover every value from 0 to RPF_COUNT
        // - 1 without gaps or repeats.
        EXPECT_EQ(rows[i].format, i);
        EXPECT_STREQ(info.szName, rows[i].name);
        EXPECT_EQ(info.bytesPerPixel, rows[i].bytes) << rows[i].name;
        // Kept apart from the pixel size, from which it does not follow: R8 takes 1 byte but 4 in
        // staging, while RGB8 has 3 for both.
        EXPECT_EQ(info.stagingBytesPerPixel, rows[i].staging) << rows[i].name;
        EXPECT_EQ(info.bDepth, rows[i].depth) << rows[i].name;
    }
}

// Member callback for uniform blocks: it appends its records to the array it is given, so the push
// order is the member order checked below.
void AddTwoMembers(zadArray<zadRHIUniformMember>& members)
{
    members.Push(zadRHIUniformMember{"uMatrix", 3, 16, 4, 4, 1});
    members.Push(zadRHIUniformMember{"uCount", 1, 4, 1, 1, 1});
}

TEST(RHIObjects, TheBasesAnswerNotSupported)
{
    zadRHIState state;
    zadRHIContext ctx;
    zadRHIShaderManager shaders;
    EXPECT_EQ(state.Create3DTexture(nullptr, 1, 1, 0, 0, 4, 4, 4), nullptr);
    EXPECT_EQ(state.CreateCubeMapTexture(nullptr, 1, 1, 0, 0, 4, 4), nullptr);
    EXPECT_EQ(state.CreateTimerQuery(), nullptr);
    EXPECT_EQ(state.CreateVertexBuffer(nullptr, 12, 24, 0), nullptr);
    // The base hands out a viewport that can be read, not null, with a width of 0.
    EXPECT_EQ(state.GetViewport()->width, 0);
    EXPECT_NE(state.GetStatistics(), nullptr);
    zadSharedPtr<zadRHIUniformBuffer> none;
    EXPECT_FALSE(state.CreateUniformBuffer(none, "RenderView", 64, RBOU_DYNAMIC, &AddTwoMembers).IsValid());
    EXPECT_FALSE(ctx.SupportsUniformBuffers());
    EXPECT_FALSE(ctx.HasBottomLeftOrigin());
    EXPECT_FALSE(ctx.IsInitialized());
    // Filled with non-zero values first, so the zeros below show that the base really writes the
    // result.
    zadRHIVideoMemory memory{1, 2, 3};
    ctx.GetVideoMemory(memory);
    EXPECT_EQ(memory.dedicated + memory.total + memory.available, 0u);
    EXPECT_EQ(shaders.FindShader("progs/default"), nullptr);
    EXPECT_EQ(shaders.BindedShader(), nullptr);

    // A uniform block gets its members from its callback, in order.
    zadRHIUniformBuffer block("RenderView", 68, &AddTwoMembers);
    // The constructor has already run the callback. This is an ASSERT because the next lines index
    // members 0 and 1.
    ASSERT_EQ(block.m_members.Length(), 2u);
    EXPECT_STREQ(block.m_members[0].name.c_str(), "uMatrix");
    EXPECT_EQ(block.m_members[1].baseType, 1);
    EXPECT_EQ(block.GetData(), nullptr);
}

TEST(RHIObjects, ShaderNamesHashIntoTheLow11Bits)
{
    uint32 h = 0;
    for (const char* p = "progs/default"; *p; ++p) {
        // Each byte is widened as a signed value, whatever the platform's plain char is. Byte 0xff
        // adds -1, that is 4294967295 in uint32, and the arithmetic wraps modulo 2^32.
        h = h * 65599u + uint32(int32(static_cast<signed char>(*p)));
    }
    // The mask 2047 keeps the low 11 bits, giving buckets 0 to 2047.
    EXPECT_EQ(zadRHIShaderManager::NameBucket("progs/default"), h & 2047u);
    // Bytes above 127 must still land in range. By the loop above, 0xff gives -1, then 0xfe gives
    // -65599 - 2 = -65601, whose low 11 bits are 1983.
    EXPECT_LT(zadRHIShaderManager::NameBucket("\xff\xfe"), 2048u);
}

} // namespace
