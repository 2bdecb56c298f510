// ctest-process: shared
#include "renderer/renderResource.h"

#include "core/cvar.h"
#include "core/taggedMemory.h"
#include "core/zpf.h"
#include "framework/delegate.h"
#include "renderer/image.h"
#include "renderer/renderCommandList.h"
#include "support/globalTextureScope.h"
#include "support/imageHelpers.h"
#include "support/renderFakes.h"
#include "renderer/renderer.h"
#include "renderer/texture.h"

#include <gtest/gtest.h>
#include <png.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// Logs its device-side steps.
class CountingResource : public zadRenderResource {
public:
    CountingResource() = default;
    // The name is only the prefix of the log entries, so tests that compare whole logs give each
    // resource a name of its own, as in "listed.OnRHIInit".
    explicit CountingResource(const char* name) : m_name(name) {}
    // Counts the call first and logs it only if a log is attached, so the counters hold even for
    // resources whose calls must stay out of a compared log.
    void OnRHIInit() override
    {
        ++m_inits;
        if (m_pLog) {
            m_pLog->Add(m_name + ".OnRHIInit");
        }
    }
    void OnRHIRelease() override
    {
        // A release is counted even when nothing was created before it. This is how the tests see
        // that ReleaseAll also calls resources that were already released.
        ++m_releases;
        if (m_pLog) {
            m_pLog->Add(m_name + ".OnRHIRelease");
        }
    }
    std::string m_name = "resource";
    // Not owned, and null until a test sets it. The log must outlive the resource, because
    // destruction can still add an entry. The static resource never gets one, so its calls are
    // missing from the exact log comparisons below.
    CallLog* m_pLog = nullptr;
    int m_inits = 0;
    int m_releases = 0;
};

// Linked before main, while no device exists.
zadGlobalRenderResource<CountingResource> gStaticResource("static");

// Walks the circular list from the head until it comes back to the head, which is not itself
// counted. The result is 0 for an unlisted resource and 1 for a listed one; 2 or more would mean
// it was linked twice.
int ListCount(const zadRenderResource* resource)
{
    int count = 0;
    zadLinkList<zadRenderResource>& head = zadRenderResource::GetResourceList();
    for (zadLinkList<zadRenderResource>* n = head.Next(); n != &head; n = n->Next()) {
        count += n->Owner() == resource ? 1 : 0;
    }
    return count;
}

// What the static resource looked like right after its static initialisation.
const bool gStaticInitialisedBeforeMain = gStaticResource.m_bInitialized;
// These copies are taken during the dynamic initialisation of this translation unit, which runs in
// order of definition, so they must stay below gStaticResource. Reading the resource inside a test
// would be too late: an earlier test's Render_Init may already have raised its counter.
const int gStaticInitsBeforeMain = gStaticResource.m_inits;
const int gStaticListedBeforeMain = ListCount(&gStaticResource);

// Package files held in memory.
class MemoryPak : public zadPakFile {
public:
    using zadPakFile::ReadFile;
    // Searches the map by name and copies the bytes into a block from the caller's heap. Returns
    // the byte count, or -1 with *outData left null when no name matches. maxLength is ignored, so
    // a file always comes back whole.
    int64 ReadFile(const char* path, void** outData, zadTaggedHeap* heap, uint64 maxLength) override
    {
        *outData = nullptr;
        // Names are found without regard to case, as in the game's packages.
        auto it = m_files.begin();
        // A linear scan, since the map's own find compares case exactly. A null path is swapped
        // for an empty string because strcasecmp needs valid pointers.
        while (it != m_files.end() && strcasecmp(it->first.c_str(), path ? path : "") != 0) {
            ++it;
        }
        if (it == m_files.end()) {
            return -1;
        }
        const std::string& bytes = it->second;
        // One byte more than the file holds, for the terminator. It is not part of the returned
        // size, so a 33-byte header takes a 34-byte block and still reports 33.
        char* data = static_cast<char*>(zadTaggedMemory::Malloc(bytes.size() + 1, *heap, __FILE__, __LINE__));
        std::memcpy(data, bytes.data(), bytes.size());
        data[bytes.size()] = '\0';
        *outData = data;
        return int64(bytes.size());
    }
    // Keyed by package path. Tests may replace an entry between two loads to act as a file that
    // changed on disk.
    std::map<std::string, std::string> m_files;
};

// Builds just the start of a PNG: 8 signature bytes, 21 bytes of IHDR length, type and data, and 4
// CRC bytes, 33 in all. No image data follows, so it only suits cases that are to be refused.
std::string PNGHeader(uint32 width, uint32 height)
{
    std::string bytes("\x89PNG\r\n\x1a\n", 8);
    // The chunk length 13 counts only the data after the type: width, height and five single
    // bytes. PNG stores numbers with the high byte first, so a width of 0x80000000 becomes 0x80,
    // 0, 0, 0. The 8 and 6 are the bit depth and the colour type RGBA.
    const uint8 ihdr[] = {0,
                          0,
                          0,
                          13,
                          'I',
                          'H',
                          'D',
                          'R',
                          uint8(width >> 24),
                          uint8(width >> 16),
                          uint8(width >> 8),
                          uint8(width),
                          uint8(height >> 24),
                          uint8(height >> 16),
                          uint8(height >> 8),
                          uint8(height),
                          8,
                          6,
                          0,
                          0,
                          0};
    bytes.append(reinterpret_cast<const char*>(ihdr), sizeof(ihdr));
    bytes.append(4, '\0'); // CRC, not checked
    return bytes;
}

// A real PNG file of the size (an opaque grey picture), as the package would hold it.
std::string RealPNG(int32 width, int32 height)
{
    return zadTest::FlatPNG(width, height, 128);
}

// Listens to the render event table.
struct EventRecorder {
    // Must be set before the first event fires, since the handlers use it unchecked.
    // RenderLifecycleTest::SetUp does that before it makes the connections.
    CallLog* log;
    void OnInit() { log->Add("OnInit"); }
    void OnShutdown() { log->Add("OnShutdown"); }
    void OnRestart() { log->Add("OnRestart"); }
    void OnPostRestart() { log->Add("OnPostRestart"); }
    void OnPostFrame() { log->Add("OnPostFrame"); }
};

// Puts recording fakes in place of the platform, engine and device, and an in-memory package in
// place of the real one, so that resource code runs without a GPU and its calls can be compared as
// text.
class RenderResourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The package file is a process-wide pointer, so the old value is kept and put back in
        // TearDown. Tests in the same process would otherwise be left with a pointer into a
        // destroyed fixture.
        m_savedPak = zad::cPakFile;
        zad::cPakFile = &m_pak;
        m_ctx.m_bInitialized = true;
    }
    // Runs before the fixture's members are destroyed, so the releases still find the fakes and
    // the log alive.
    void TearDown() override
    {
        // No resource keeps a texture of these tests, and nothing points at the fakes.
        zadRenderResource::ReleaseAll();
        zad::cPakFile = m_savedPak;
    }
    // Only the context pointer goes; the state and shader fakes stay installed. A null context is
    // what the resource code takes as "no device yet".
    void ContextDown() { zadRHI::cCtx = nullptr; }
    void ContextUp() { zadRHI::cCtx = &m_ctx; }

public:
    // Declared first, and so destroyed last, because the context, state and shader fakes are built
    // on it.
    CallLog m_log;
    RecordingApp m_app;
    TestEngine m_engine;
    RecordingContext m_ctx{m_log};
    RecordingState m_state{m_log};
    RecordingShaders m_shaders{m_log};
    // Holds pointers to the fakes above it, so it has to be declared after them: members are
    // destroyed in reverse order, and it goes before what it points to.
    ScopedServices m_services{&m_app, &m_engine, &m_ctx, &m_state, &m_shaders};
    MemoryPak m_pak;
    zadPakFile* m_savedPak = nullptr;
    // The renderer's start-up and shut-down make and delete the global textures.
    zadTest::GlobalTextureScope m_globalTextures;
};

TEST_F(RenderResourceTest, ANewResourceIsUnlistedAndNotInitialised)
{
    CountingResource resource;
    EXPECT_FALSE(resource.m_bInitialized);
    EXPECT_TRUE(resource.m_node.IsEmpty());
    // The node has no owner before the first InitResource, so the owner is filled in when the
    // resource is listed and not when it is constructed.
    EXPECT_EQ(resource.m_node.Owner(), nullptr);
    EXPECT_EQ(ListCount(&resource), 0);
}

TEST_F(RenderResourceTest, InitResourceListsOnceAndCreatesTheDeviceSideOnlyWithAContext)
{
    CountingResource early;
    ContextDown();
    // Without a context the call still links the resource and sets its flag but skips OnRHIInit.
    // The flag is what lets a later InitAll create the device side.
    early.InitResource();
    EXPECT_TRUE(early.m_bInitialized);
    EXPECT_EQ(early.m_inits, 0);
    EXPECT_EQ(zadRenderResource::GetResourceList().Next()->Owner(), &early) << "linked at the front";

    ContextUp();
    CountingResource resource;
    resource.InitResource();
    // The second call must change nothing: another OnRHIInit would create the device objects
    // twice, and another link would put the node in the list twice.
    resource.InitResource();
    EXPECT_EQ(resource.m_inits, 1);
    EXPECT_EQ(ListCount(&resource), 1);

    // Released and initialised again: still listed once.
    resource.ReleaseResource();
    EXPECT_FALSE(resource.m_bInitialized);
    EXPECT_EQ(resource.m_releases, 1);
    // Releasing clears the flag but leaves the node linked; only destruction takes it out. The
    // next InitResource therefore must not link it again.
    EXPECT_EQ(ListCount(&resource), 1);
    resource.InitResource();
    EXPECT_EQ(resource.m_inits, 2);
    EXPECT_EQ(ListCount(&resource), 1);

    // Releasing without a context keeps the flag.
    ContextDown();
    // OnRHIRelease is skipped as well, so the count stays at the 1 from the release above.
    resource.ReleaseResource();
    EXPECT_TRUE(resource.m_bInitialized);
    EXPECT_EQ(resource.m_releases, 1);
}

TEST_F(RenderResourceTest, DestructionUnlinksTheResource)
{
    // Allocated on the heap so that the test picks the moment of destruction and can look at the
    // list afterwards.
    auto* resource = new CountingResource();
    resource->InitResource();
    ASSERT_EQ(ListCount(resource), 1);
    // Has to be read before the delete, as the node dies with the resource. New resources are
    // linked at the front, so this is the list head.
    const zadLinkList<zadRenderResource>* before = resource->m_node.Prev();
    delete resource;
    // The neighbours are joined again.
    zadLinkList<zadRenderResource>& head = zadRenderResource::GetResourceList();
    for (zadLinkList<zadRenderResource>* n = head.Next(); n != &head; n = n->Next()) {
        // A node left behind or cut off badly would show here as an entry without an owner.
        EXPECT_NE(n->Owner(), nullptr);
    }
    // Going one step forward and one back must return to the same node, which proves that both
    // directions were closed over the gap.
    EXPECT_EQ(before->Next()->Prev(), before);
}

TEST_F(RenderResourceTest, BeginInitResourceOnTheGameThreadWaitsForTheMainThread)
{
    // The command list has to be initialised and in threaded mode here; the deferral under test
    // depends on work being queued and not run on the spot.
    zadRenderCommandList& commands = Render_GetCommandList();
    commands.Init();
    ASSERT_TRUE(commands.m_bThreaded);

    CountingResource deferred;
    // A short-lived thread plays the game thread: it registers its own id, makes the call and
    // withdraws the id before it ends. An id can be reused once its thread is gone, so a stale one
    // could make some later thread count as the game thread.
    std::thread game([&] {
        m_engine.SetGameThread(std::this_thread::get_id());
        deferred.BeginInitResource();
        m_engine.ClearGameThread();
    });
    // Joining first makes the plain int and bool below readable without a race, and proves that
    // the call returned without waiting for the main thread.
    game.join();
    EXPECT_EQ(deferred.m_inits, 0);
    EXPECT_FALSE(deferred.m_bInitialized);

    // The next main-loop pass runs the frame's commands.
    commands.SwapFrameData();
    // Runs on the main thread, where InitResource is allowed. The swap has to come first, since it
    // hands over what the game thread recorded.
    commands.ExecuteFrame();
    EXPECT_EQ(deferred.m_inits, 1);
    EXPECT_TRUE(deferred.m_bInitialized);
    EXPECT_EQ(ListCount(&deferred), 1);

    // On the main thread it happens at once.
    CountingResource direct;
    // No swap or execute follows here, so the counter can only reach 1 if the call did the work
    // itself.
    direct.BeginInitResource();
    EXPECT_EQ(direct.m_inits, 1);
    EXPECT_TRUE(direct.m_bInitialized);
}

TEST_F(RenderResourceTest, InitialisingOnTheGameThreadIsAProgrammingError)
{
    CountingResource resource;
    // EXPECT_DEATH runs the block in a child process, so naming this thread the game thread does
    // not carry over to later tests. The pattern is a regular expression, which is why the
    // parentheses of the asserted condition are escaped.
    EXPECT_DEATH(
        {
            m_engine.SetGameThread(std::this_thread::get_id());
            resource.InitResource();
        },
        "!zad::cEngine->InGameThread\\(\\)");
}

TEST_F(RenderResourceTest, GlobalResourcesRegisterThemselvesAndReleaseOnDestruction)
{
    // The static one was linked and marked before main, without device objects.
    EXPECT_TRUE(gStaticInitialisedBeforeMain);
    // Zero device creations although the flag is set: with no context at static initialisation,
    // registering only links and marks the resource.
    EXPECT_EQ(gStaticInitsBeforeMain, 0);
    EXPECT_EQ(gStaticListedBeforeMain, 1);

    ContextUp();
    {
        zadGlobalRenderResource<CountingResource> global("global");
        // Attached after the constructor has already created the device side, so that first
        // OnRHIInit is seen through the counter and not in the log.
        global.m_pLog = &m_log;
        EXPECT_TRUE(global.m_bInitialized);
        EXPECT_EQ(global.m_inits, 1) << "created at once while the context is up";
        EXPECT_EQ(zadRenderResource::GetResourceList().Next()->Owner(), &global);
        m_log.Clear();
    }
    // The entry comes from CountingResource's override, so the release runs in the wrapper's
    // destructor while the wrapped part is still whole. From the base class destructor the virtual
    // call would no longer reach it.
    EXPECT_EQ(m_log.Calls(), (std::vector<std::string>{"global.OnRHIRelease"}));
}

TEST_F(RenderResourceTest, ReleaseAllReachesEveryResourceAndInitAllOnlyTheInitialisedOnes)
{
    CountingResource a("a");
    CountingResource b("b");
    a.InitResource();
    b.InitResource();
    b.ReleaseResource();
    // ReleaseAll does not look at the flag. b has already been released once, so this takes it to
    // 2, while a goes to 1. An OnRHIRelease override must therefore cope with having nothing to
    // release.
    zadRenderResource::ReleaseAll();
    EXPECT_EQ(a.m_releases, 1);
    EXPECT_EQ(b.m_releases, 2);
    // Keeping the flag is what makes a release and re-creation cycle work: InitAll uses it to tell
    // which resources were in use.
    EXPECT_TRUE(a.m_bInitialized) << "flags are left as they are";
    EXPECT_FALSE(b.m_bInitialized);

    zadRenderResource::InitAll();
    // a still has its flag and goes from 1 to 2. b lost its flag in ReleaseResource and stays at
    // 1.
    EXPECT_EQ(a.m_inits, 2);
    EXPECT_EQ(b.m_inits, 1);

    ContextDown();
    // Without a context InitAll creates nothing, so a stays at 2 even though its flag is set.
    zadRenderResource::InitAll();
    EXPECT_EQ(a.m_inits, 2);
}

TEST_F(RenderResourceTest, BuffersDropTheirReferenceOnRelease)
{
    // A buffer that reports its own destruction through a reference, so the flag must outlive it.
    // Reading the flag is the only valid check once the object may be gone.
    struct Probe : zadRHIBuffer {
        Probe(zadRHIResourceList& list, bool& deleted) : zadRHIBuffer(list, 1, 4, RBOU_STATIC), m_deleted(deleted) {}
        ~Probe() override { m_deleted = true; }
        bool& m_deleted;
    };
    zadRHIResourceList buffers;
    bool deleted = false;
    Probe* buffer = new Probe(buffers, deleted);
    {
        // The buffer's references go 1 here, 2 with the vertex buffer and back to 1 after its
        // release. The index buffer then makes it 2, the Reset 1, and the end of the block 0,
        // which deletes it.
        zadRefCountPtr<zadRHIBuffer> second(buffer); // a second holder
        zadVertexBuffer vertices;
        vertices.m_pBuffer = buffer;
        vertices.OnRHIRelease();
        EXPECT_EQ(vertices.m_pBuffer.RefType(), nullptr);
        EXPECT_EQ(buffer->m_refCount.load(), 1);
        // A repeated release must not drop a reference that belongs to the second holder.
        vertices.OnRHIRelease(); // nothing held: nothing happens

        zadIndexBuffer indices;
        indices.m_pBuffer = buffer;
        // Leaves the index buffer as the only owner, so the deletion seen after the block can only
        // come from its destructor.
        second.Reset();
        EXPECT_FALSE(deleted);
    } // the index buffer's destructor drops the last reference
    EXPECT_TRUE(deleted);
    // The list is empty again, so a buffer takes itself out of its resource list when it is
    // destroyed.
    EXPECT_TRUE(buffers.IsEmpty());
}

TEST_F(RenderResourceTest, BindFallsBackToTheDefaultTexture)
{
    zadTextureRenderResource* fallback = Render_GetDefaultTexture();
    ASSERT_NE(fallback, nullptr);
    zadTextureRenderResource own;
    // Neither texture has a device object at this point, and Bind then makes no device call at
    // all, as the empty log shows.
    own.Bind();
    EXPECT_EQ(m_state.m_bound, nullptr) << "the default texture has no device texture yet";
    EXPECT_TRUE(m_log.Calls().empty());

    // Called directly to give the fallback its device texture. From here on, binding a texture
    // that has none of its own binds this one.
    fallback->OnRHIInit();
    ASSERT_NE(fallback->m_pTexture.RefType(), nullptr);
    own.Bind();
    EXPECT_EQ(m_state.m_bound, fallback->m_pTexture.RefType());

    zadRHIResourceList textures;
    own.m_pTexture = new zadRHI2DTexture(textures, nullptr, RTW_CLAMP, RTF_LINEAR, RPF_RGBA8, 0, 1, 1, 1, 1);
    own.Bind();
    EXPECT_EQ(m_state.m_bound, own.m_pTexture.RefType());
    // The texture must go before its resource list does. The list was declared after own and so is
    // destroyed first, which would leave the texture linked into a dead list.
    own.OnRHIRelease();
    fallback->OnRHIRelease();
}

TEST_F(RenderResourceTest, GlobalTexturesLoadTheirImage)
{
    m_pak.m_files["gfx/big.png"] = RealPNG(640, 480);
    // 20 bytes end right after the width: 8 for the signature, 4 for the chunk length, 4 for the
    // type and 4 for the width. The height is missing.
    m_pak.m_files["gfx/truncated.png"] = PNGHeader(32, 32).substr(0, 20);
    m_pak.m_files["gfx/zero.png"] = PNGHeader(0, 16);
    // 0x80000000 is 2147483648, one more than an int32 can hold and one more than PNG allows.
    m_pak.m_files["gfx/huge.png"] = PNGHeader(0x80000000u, 4);
    // 46 bytes, longer than a complete PNG header of 33, so the wrong signature and not the length
    // is the reason to refuse it.
    m_pak.m_files["gfx/notpng.png"] = std::string("GIF89a") + std::string(40, 'x');
    struct Case {
        // A width of 0 in a case means that the image must be refused; otherwise the device
        // texture must have exactly this size.
        const char* path;
        int32 width;
        int32 height;
    };
    const Case cases[] = {{"gfx/big.png", 640, 480}, {"gfx/missing.png", 0, 0}, {"gfx/truncated.png", 0, 0},
                          {"gfx/zero.png", 0, 0},    {"gfx/huge.png", 0, 0},    {"gfx/notpng.png", 0, 0}};
    for (const Case& c : cases) {
        zadGlobalTexture texture(c.path);
        texture.OnRHIInit();
        if (c.width == 0) {
            // A missing or refused image: no device texture, the default one is bound instead.
            EXPECT_EQ(texture.GetTexture(), nullptr) << c.path;
            continue;
        }
        ASSERT_NE(texture.m_pTexture.RefType(), nullptr) << c.path;
        ASSERT_NE(texture.m_pTexture.RefType()->Get2DTexture(), nullptr) << c.path;
        EXPECT_EQ(texture.m_pTexture.RefType()->Get2DTexture()->m_width, c.width) << c.path;
        EXPECT_EQ(texture.m_pTexture.RefType()->Get2DTexture()->m_height, c.height) << c.path;
        // A caller's reference outlives the resource's.
        zadRefCountPtr<zadRHITexture> held(texture.GetTexture());
        // One reference is held by the resource and one by the caller. After the resource lets go,
        // the caller's single reference must keep the texture alive.
        EXPECT_EQ(held.RefType()->m_refCount.load(), 2);
        texture.OnRHIRelease();
        EXPECT_EQ(held.RefType()->m_refCount.load(), 1);
    }
    zadGlobalTexture none("gfx/none.png");
    EXPECT_EQ(none.GetTexture(), nullptr);
}

// The renderer's lifecycle, with its events.
class RenderLifecycleTest : public RenderResourceTest {
protected:
    // The base SetUp comes first because it installs the fakes and the package this one builds on.
    // The log pointer is set before the first connection, so no event can reach a recorder without
    // a log.
    void SetUp() override
    {
        RenderResourceTest::SetUp();
        m_events.log = &m_log;
        zadDelegateTable* table = &zadDelegateTable::GetRender();
        // Each connection keeps the address of m_events. The vector holds raw pointers, and
        // TearDown deletes them.
        m_connections.emplace_back(new zadDelegateConnection(table, "OnInit", &m_events, &EventRecorder::OnInit));
        m_connections.emplace_back(
            new zadDelegateConnection(table, "OnShutdown", &m_events, &EventRecorder::OnShutdown));
        m_connections.emplace_back(new zadDelegateConnection(table, "OnRestart", &m_events, &EventRecorder::OnRestart));
        m_connections.emplace_back(
            new zadDelegateConnection(table, "OnPostRestart", &m_events, &EventRecorder::OnPostRestart));
        m_connections.emplace_back(
            new zadDelegateConnection(table, "OnPostFrame", &m_events, &EventRecorder::OnPostFrame));
        // Render_Init loads this file for the cursor. The picture is not square, so swapped
        // dimensions would fail the size checks.
        m_pak.m_files["gfx/cursor.png"] = RealPNG(32, 48);
    }
    void TearDown() override
    {
        // The connections go before the base TearDown and before m_events is destroyed, so the
        // process-wide event table never calls into a dead fixture.
        for (zadDelegateConnection* c : m_connections) {
            delete c;
        }
        // A test may have installed a registry that was a local of its body, and that is already
        // gone when TearDown runs.
        zadRHI::SetRegistry(nullptr);
        RenderResourceTest::TearDown();
    }

    EventRecorder m_events;
    std::vector<zadDelegateConnection*> m_connections;
};

TEST_F(RenderLifecycleTest, InitCreatesTheDeviceSideOfEveryListedResourceAndTheCursor)
{
    CountingResource listed("listed");
    ContextDown();
    listed.InitResource(); // before the device exists: listed and marked only
    ContextUp();
    listed.m_pLog = &m_log;
    // Tests share one process and earlier ones may have initialised the static resource too, so
    // only the difference made by Render_Init is checked.
    const int staticInits = gStaticResource.m_inits;

    Render_Init();
    // The order is the point: listeners hear OnInit before device objects exist, and the default
    // shader is bound after they are created. Other listed resources may be initialised too, but
    // without a log they leave no entry.
    EXPECT_EQ(m_log.Calls(), (std::vector<std::string>{"OnInit", "listed.OnRHIInit", "shaders.BindDefaultShader"}));
    EXPECT_EQ(gStaticResource.m_inits, staticInits + 1);
    zadGlobalTexture* cursor = Render_GetCursorTexture();
    ASSERT_NE(cursor, nullptr);
    EXPECT_STREQ(cursor->GetPath(), "gfx/cursor.png");
    ASSERT_NE(cursor->m_pTexture.RefType(), nullptr);
    EXPECT_EQ(cursor->m_pTexture.RefType()->Get2DTexture()->m_width, 32);
    EXPECT_EQ(cursor->m_pTexture.RefType()->Get2DTexture()->m_height, 48);
    ASSERT_NE(Render_GetWhiteTexture()->m_pTexture.RefType(), nullptr);
    EXPECT_EQ(Render_GetWhiteTexture()->m_pTexture.RefType()->Get2DTexture()->m_width, 4);
    // Storage exists for the first frame, so Render_Init has also set up the command list.
    EXPECT_TRUE(Render_GetCommandList().GetStorage(0) != nullptr);

    m_log.Clear();
    Render_Shutdown();
    EXPECT_EQ(m_app.log, "Shutting down renderer\n");
    // OnShutdown fires before the release, so listeners can still use the device objects while
    // they handle it.
    EXPECT_EQ(m_log.Calls(), (std::vector<std::string>{"OnShutdown", "listed.OnRHIRelease"}));
    EXPECT_EQ(cursor->m_pTexture.RefType(), nullptr);
}

TEST_F(RenderLifecycleTest, RestartDropsQueuedCommandsAndRecreatesInitialisedResources)
{
    Render_Init();
    CountingResource initialised("initialised");
    initialised.InitResource();
    CountingResource released("released");
    released.InitResource();
    // Still linked but no longer flagged, so the restart has to pass it over.
    released.ReleaseResource();
    initialised.m_pLog = &m_log;
    released.m_pLog = &m_log;

    zadRenderCommandList& commands = Render_GetCommandList();
    // Recorded on another thread and left without a swap or an execute, so the command is still
    // waiting when the restart begins. It would write to the log if it ever ran.
    std::thread game([&] { commands.Record([&] { m_log.Add("stale command"); }); });
    game.join();
    m_log.Clear();

    Render_Restart();
    EXPECT_EQ(m_app.log, "Restarting renderer\n");
    // The default program is bound again, as at start-up, before the view's block is written.
    EXPECT_EQ(m_log.Calls(), (std::vector<std::string>{"OnRestart", "initialised.OnRHIInit",
                                                       "shaders.BindDefaultShader", "OnPostRestart"}));
    // Gives the queue a full swap and execute after the restart. A command that had only been
    // postponed would now add a fifth entry.
    commands.SwapFrameData();
    commands.ExecuteFrame();
    EXPECT_EQ(m_log.Calls().size(), 4u) << "the dropped command never runs";
}

// A restart gives every texture read from a file a new device texture made from the file as it is
// now, through the texture manager; the texture object the game holds stays the same.
TEST_F(RenderLifecycleTest, RestartReloadsFileTexturesThroughTheTextureManager)
{
    m_pak.m_files["gfx/wall.png"] = RealPNG(8, 8);
    Render_Init();
    zadTextureRenderResource* wall = zadRender::cTextureManager->LoadTexture("gfx/wall.png", RTW_REPEAT, RTF_NEAREST);
    ASSERT_NE(wall, nullptr);
    ASSERT_NE(wall->m_pTexture.RefType(), nullptr);
    EXPECT_EQ(wall->m_pTexture.RefType()->Get2DTexture()->m_width, 8);
    // Kept only to compare addresses. The restart may destroy the object, so it must not be
    // dereferenced after that.
    const zadRHITexture* before = wall->m_pTexture.RefType();

    // The size changes from 8 x 8 to 16 x 4, so new dimensions prove that the file was read again
    // and that no cached pixels were used.
    m_pak.m_files["gfx/wall.png"] = RealPNG(16, 4);
    Render_Restart();
    ASSERT_NE(wall->m_pTexture.RefType(), nullptr);
    EXPECT_NE(wall->m_pTexture.RefType(), before);
    EXPECT_EQ(wall->m_pTexture.RefType()->Get2DTexture()->m_width, 16);
    EXPECT_EQ(wall->m_pTexture.RefType()->Get2DTexture()->m_height, 4);
    EXPECT_EQ(wall->m_wrap, RTW_REPEAT) << "the reload keeps the sampling it was loaded with";
    EXPECT_EQ(wall->m_filter, RTF_NEAREST);
    // The manager keeps a texture nobody holds for the life of the process; held and let go as
    // the game does, it goes with its last reference.
    {
        // The temporary takes the count from 0 to 1 and its destructor takes it back to 0, which
        // destroys the texture and removes it from the manager. wall dangles from here on.
        zadTextureRef release(wall);
    }
    EXPECT_EQ(zadRender::cTextureManager->Find("gfx/wall.png"), nullptr);
    Render_Shutdown();
}

TEST_F(RenderLifecycleTest, PostFrameAndEndFrameFireOnPostFrame)
{
    Render_Init();
    m_log.Clear();
    Render_PostFrame();
    EXPECT_EQ(m_log.Calls(), (std::vector<std::string>{"OnPostFrame"}));
    m_log.Clear();
    // The number of the list being recorded into. Render_EndFrame must change it, so the next
    // frame does not record into the list just handed over.
    const int32 before = Render_GetCommandList().m_current.load();
    Render_EndFrame();
    // The frame is presented before the event fires, so listeners run when the picture is already
    // out.
    EXPECT_EQ(m_log.Calls(), (std::vector<std::string>{"state.Present", "OnPostFrame"}));
    EXPECT_NE(Render_GetCommandList().m_current.load(), before);
}

TEST_F(RenderLifecycleTest, TheVideoRestartHooksFollowTheRestartOrder)
{
    static RenderLifecycleTest* self = nullptr;
    // The back end's create function takes no captures and reaches the fixture through this
    // static. The table is built only once, so the pointer must be set again on each run of the
    // test.
    self = this;
    // The back end that the restart's Initialize brings up again: the same fakes.
    static const zadRHIBackendEntry kBackends[] = {{"d3d11", [] {
                                                        self->m_log.Add("backend.create");
                                                        zadRHI::cCtx = &self->m_ctx;
                                                        zadRHI::cState = &self->m_state;
                                                        zadRHI::cShaders = &self->m_shaders;
                                                    }}};
    zadRHIRegistry registry(kBackends, 1);
    zadRHI::SetRegistry(&registry);

    Render_Init();
    CountingResource resource("resource");
    resource.InitResource();
    resource.m_pLog = &m_log;
    zadRenderCommandList& commands = Render_GetCommandList();
    ASSERT_TRUE(commands.m_bThreaded);
    // The game thread's last frame, not yet executed.
    std::thread game([&] { commands.Record([&] { m_log.Add("last frame's command"); }); });
    game.join();
    m_log.Clear();
    m_app.log.clear();

    const zadVideoDeviceHooks& hooks = PlatformApp_GetVideoDeviceHooks();
    ASSERT_NE(hooks.releaseDevice, nullptr);
    ASSERT_NE(hooks.recreateDevice, nullptr);
    hooks.releaseDevice();
    std::vector<std::string> released = m_log.Calls();
    // The static resources of the renderer come in too; keep ours and the device calls.
    std::vector<std::string> seen;
    for (const std::string& call : released) {
        // rfind with position 0 can only match at the very start, which makes it a prefix test.
        if (call.rfind("state.", 0) == 0 || call.rfind("resource.", 0) == 0 || call == "last frame's command") {
            seen.push_back(call);
        }
    }
    // Queued commands may still use device objects, so they run first. The device is then
    // finished, flushed and presented, and only after that are the resources released.
    EXPECT_EQ(seen, (std::vector<std::string>{"last frame's command", "state.Finish", "state.Flush", "state.Present",
                                              "resource.OnRHIRelease"}));
    // Both frames' lists must be empty, or a command recorded for the old device could run on the
    // new one.
    EXPECT_EQ(commands.m_pFirst[0], nullptr);
    EXPECT_EQ(commands.m_pFirst[1], nullptr);
    EXPECT_EQ(Render_GetCursorTexture()->m_pTexture.RefType(), nullptr);

    m_log.Clear();
    hooks.recreateDevice();
    // The default program is bound again before the view's block is written.
    EXPECT_EQ(m_log.Calls(),
              (std::vector<std::string>{"shaders.Shutdown", "ctx.Shutdown", "backend.create", "OnRestart",
                                        "resource.OnRHIInit", "shaders.BindDefaultShader", "OnPostRestart"}));
    EXPECT_EQ(m_app.log, "Initializing Rendering Hardware Interface\nRestarting renderer\n");
    ASSERT_NE(Render_GetCursorTexture()->m_pTexture.RefType(), nullptr);
    EXPECT_EQ(Render_GetCursorTexture()->m_pTexture.RefType()->Get2DTexture()->m_width, 32);
}

TEST_F(RenderResourceTest, TheRendererViewportIsTheRenderingStates)
{
    zadRenderer renderer;
    m_state.SetViewport(1, 2, 640, 480);
    const zadViewport viewport = renderer.GetViewport();
    EXPECT_EQ(viewport.x, 1);
    EXPECT_EQ(viewport.y, 2);
    EXPECT_EQ(viewport.width, 640);
    EXPECT_EQ(viewport.height, 480);
    // With no rendering state the renderer returns an empty viewport and does not dereference the
    // null pointer.
    zadRHI::cState = nullptr;
    EXPECT_EQ(renderer.GetViewport().width, 0);
}

// A renderer that hands out recording fonts and counts the loads.
class FontRecorder : public zadFont {
public:
    explicit FontRecorder(CallLog* log) : m_pLog(log) {}
    // Logs the text, the position and the top colour; scale, centring and the bottom colour are
    // ignored. %g prints whole coordinates without decimals, as in "@32,48".
    void DrawString(const char* text, float x, float y, float scale, bool centre, const uint8 top[4],
                    const uint8 bottom[4]) override
    {
        // Larger than the longest value the tests expect, 1023 characters plus position and
        // colour, so a cut seen in the log comes from the debug text code and not from this
        // buffer.
        char line[2048];
        std::snprintf(line, sizeof(line), "%s@%g,%g rgba(%d,%d,%d,%d)", text, x, y, top[0], top[1], top[2], top[3]);
        m_pLog->Add(line);
    }
    CallLog* m_pLog;
};

class FontRenderer : public zadRenderer {
public:
    // Returns a new font for each call, so two equal pointers prove that the second came from the
    // cache. The size is logged as a whole number, which turns 16.5 into 16.
    zadFont* LoadTrueTypeFont(const char* path, float size, bool flag, int filter) override
    {
        loads.push_back(std::string(path) + "/" + std::to_string(int(size)));
        return new zadFont();
    }
    std::vector<std::string> loads;
};

TEST(RenderFonts, TrueTypeFontsAreCachedByBaseNameAndSize)
{
    // The cache lives for the whole run: each run of the test uses names of its own.
    static int run = 0;
    const std::string base = "fonts/CacheTest" + std::to_string(run++);
    const std::string ttf = base + ".ttf";
    const std::string otf = base + ".otf";
    FontRenderer renderer;
    zadRenderer* saved = zadRender::cRenderer;
    zadRender::cRenderer = &renderer;
    zadFont* a = zadFont::GetTrueTypeFont(ttf.c_str(), 16.0f, true, 2);
    zadFont* b = zadFont::GetTrueTypeFont(ttf.c_str(), 16.0f, true, 2);
    // Flag and filter differ here along with the extension, and the same font still comes back, so
    // none of the three is part of the key.
    zadFont* otherExtension = zadFont::GetTrueTypeFont(otf.c_str(), 16.0f, false, 0);
    zadFont* otherSize = zadFont::GetTrueTypeFont(ttf.c_str(), 16.5f, true, 2);
    zadRender::cRenderer = saved;
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, otherExtension) << "the key drops the extension";
    EXPECT_NE(a, otherSize);
    // Four requests made two loads. The second entry is the 16.5 request, shown as 16 by the
    // recorder; the cache itself tells the two sizes apart.
    EXPECT_EQ(renderer.loads, (std::vector<std::string>{ttf + "/16", ttf + "/16"}));
}

TEST(RenderDebugText, LinesAreDrawnInPushOrderAndKeptUntilCleared)
{
    CallLog log;
    FontRecorder font(&log);
    Render_SetDebugTextFont(&font);
    // The lines are global state, so whatever an earlier test pushed has to go first.
    Render_ClearDebugText();
    Render_DrawDebugText();
    EXPECT_TRUE(log.Calls().empty());

    Render_AddDebugText("label only");
    Render_PrintDebugText("RHI", "%d draws", 12);
    // A line without label or value still takes a place. It draws nothing but counts towards the
    // 4, which is why the drawn rows jump from y 48 to y 80.
    Render_PrintDebugText(nullptr, nullptr);
    Render_PrintDebugText("a label of twenty chars", "%s", "wide");
    EXPECT_EQ(Render_GetDebugTextCount(), 4);
    EXPECT_STREQ(Render_GetDebugText(1), "RHI");
    // Valid indices run from 0 to the count minus 1; on either side the result is null.
    EXPECT_EQ(Render_GetDebugText(4), nullptr);
    EXPECT_EQ(Render_GetDebugText(-1), nullptr);

    Render_DrawDebugText();
    // Row i is drawn at y = 32 + 16 * i, so row 3 is at 80. Values start a multiple of 160 to the
    // right of the label: 32 + 160 = 192 for "RHI", and 32 + 320 = 352 for the 23-character label,
    // which runs past the first column.
    EXPECT_EQ(log.Calls(), (std::vector<std::string>{
                               "label only@32,32 rgba(0,255,0,255)",
                               "RHI@32,48 rgba(0,255,0,255)",
                               "12 draws@192,48 rgba(255,255,0,255)",
                               "a label of twenty chars@32,80 rgba(0,255,0,255)",
                               "wide@352,80 rgba(255,255,0,255)",
                           }));
    EXPECT_EQ(Render_GetDebugTextCount(), 4);

    // A reset keeps the storage; the next pushes reuse the lines.
    Render_ClearDebugText();
    EXPECT_EQ(Render_GetDebugTextCount(), 0);
    Render_PrintDebugText("again", nullptr);
    EXPECT_STREQ(Render_GetDebugText(0), "again");
    log.Clear();
    Render_DrawDebugText();
    EXPECT_EQ(log.Calls(), (std::vector<std::string>{"again@32,32 rgba(0,255,0,255)"}));

    // A long value is cut to 1023 characters.
    Render_ClearDebugText();
    const std::string longValue(3000, 'v');
    Render_PrintDebugText("long", "%s", longValue.c_str());
    log.Clear();
    Render_DrawDebugText();
    ASSERT_EQ(log.Calls().size(), 2u);
    // Entry 0 is the label and entry 1 the value. The text comes before the '@', so the position
    // of the '@' is the length of the text.
    EXPECT_EQ(log.Calls()[1].find('@'), 1023u);
    Render_ClearDebugText();
    // The font is a local of this test, so the global pointer must be cleared before it goes out
    // of scope.
    Render_SetDebugTextFont(nullptr);
}

// A frame that pushes lines without end keeps 1024 of them and warns once; the next frame starts
// again with room and warns again if it overflows too.
TEST(RenderDebugText, TheStackStopsAt1024LinesWithOneWarningPerFrame)
{
    RecordingApp app;
    zadPlatformApp* saved = zadPlatform::cApp;
    zadPlatform::cApp = &app;
    const std::string warning =
        "Render_PrintDebugText: more than 1024 lines of debug text in one frame; the rest are dropped\n";
    for (int frame = 0; frame < 2; ++frame) {
        // Starts a new frame: it empties the stack and also allows the warning again.
        Render_ClearDebugText();
        for (int i = 0; i < 1500; ++i) {
            // Both ways of pushing alternate because they share one limit. Pushes 0 to 1023 are
            // kept and the other 476 of the 1500 are dropped.
            if (i % 2 == 0) {
                Render_AddDebugText(zadStr::Format("line %d", i));
            } else {
                Render_PrintDebugText(zadStr::Format("line %d", i), "%d", i);
            }
        }
        EXPECT_EQ(Render_GetDebugTextCount(), 1024);
        EXPECT_STREQ(Render_GetDebugText(1023), "line 1023");
        EXPECT_EQ(Render_GetDebugText(1024), nullptr);
    }
    size_t warnings = 0;
    // Searching on from one past each hit counts every occurrence: one per overflowing frame, not
    // one per dropped line.
    for (size_t at = app.log.find(warning); at != std::string::npos; at = app.log.find(warning, at + 1)) {
        ++warnings;
    }
    EXPECT_EQ(warnings, 2u) << app.log;
    Render_ClearDebugText();
    zadPlatform::cApp = saved;
}

TEST(RenderCvars, BrightnessIsAnArchivedFloatFromZeroToTwo)
{
    zadCvar* cvar = Cvar_Find("r_brightness");
    ASSERT_NE(cvar, nullptr);
    EXPECT_STREQ(cvar->defaultValue, "0.0");
    EXPECT_EQ(cvar->flags, 0x14);
    // The default of 0.0 sits at the lower end of the allowed range, 0 to 2.
    EXPECT_TRUE(cvar->hasRange);
    EXPECT_EQ(cvar->min, 0.0f);
    EXPECT_EQ(cvar->max, 2.0f);
    EXPECT_STREQ(cvar->description, "Applies overall display brightness");
}

} // namespace
