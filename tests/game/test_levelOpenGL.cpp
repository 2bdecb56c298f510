// ctest-process: shared
// The level's group buffers on a real OpenGL device (Mesa's llvmpipe under a private X server): a
// loaded level's vertex and index buffers are read back from the device and hold the group's
// vertices (stride 36) and its 16-bit indices in reversed winding, cell by cell; the texture groups
// have their device textures; destroying the level lets every buffer go.
#include "support/levelHelpers.h"
#include "support/openGLDevice.h"

#include "game/corvathGame.h"
#include "game/level/corvathLevel.h"
#include "rhi/opengl/glFuncs.h"
#include "rhi/opengl/rhiContextGL.h"
#include "rhi/opengl/rhiStateGL.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// The X, D-Bus and OpenGL client libraries keep some allocations for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libX11-xcb.so\nleak:libxcb.so\nleak:libGLX_mesa.so\n"
           "leak:swrast_dri.so\n";
}

namespace {

using namespace zadTest;

OpenGLDevice& Device()
{
    static OpenGLDevice device;
    return device;
}

// The bytes of a device buffer, as the device holds them.
std::vector<uint8> DeviceBytes(zadRHIBuffer* buffer, uint32 target)
{
    using namespace zadGL;
    GLint size = 0;
    glBindBuffer(target, GLuint(buffer->m_handle));
    glGetBufferParameteriv(target, GL_BUFFER_SIZE, &size);
    std::vector<uint8> bytes(size_t(size > 0 ? size : 0));
    if (size > 0) {
        glGetBufferSubData(target, 0, size, bytes.data());
    }
    glBindBuffer(target, 0);
    RHIGL_GetState()->m_boundVertexBuffer = 0;
    RHIGL_GetState()->m_boundIndexBuffer = 0;
    return bytes;
}

// The index list the file's triangles give: per cell, base + i2, base + i1, base + i0, where the
// base is the cell's first vertex in the group.
std::vector<uint16> ExpectedIndices(const MXVGroup& group)
{
    std::vector<uint16> out;
    uint32 base = 0;
    for (const MXVCell& cell : group.cells) {
        for (const MXVTexGroup& texGroup : cell.texGroups) {
            for (const MXVTriangle& t : texGroup.triangles) {
                out.push_back(uint16(base + uint32(t.index[2])));
                out.push_back(uint16(base + uint32(t.index[1])));
                out.push_back(uint16(base + uint32(t.index[0])));
            }
        }
        base += uint32(cell.vertices.size());
    }
    return out;
}

class LevelOpenGL : public testing::Test {
public:
    static void SetUpTestSuite() { sStarted = Device().Start(64, 64); }
    static void TearDownTestSuite() { Device().Stop(); }

protected:
    void SetUp() override
    {
        ASSERT_TRUE(sStarted) << Device().Error();
        m_savedApp = zadPlatform::cApp;
        zadPlatform::cApp = &m_app;
    }
    void TearDown() override
    {
        zadCorvathGame::DestroyLevel();
        zadPlatform::cApp = m_savedApp;
    }

    static bool sStarted;
    ScopedMemoryPak m_pak;
    LevelWarningApp m_app;
    zadPlatformApp* m_savedApp = nullptr;
};

bool LevelOpenGL::sStarted = false;

TEST_F(LevelOpenGL, TheGroupBuffersReadBackFromTheDeviceHoldTheGroupsVerticesAndIndices)
{
    LevelFixture f = GeneratedLevel(3, 36); // three groups of three cells
    // Colours and texture coordinates that tell the vertices apart.
    for (MXVGroup& group : f.mxv.groups) {
        uint32 n = 0;
        for (MXVCell& cell : group.cells) {
            for (MXVVertex& v : cell.vertices) {
                v.argb = 0x80000000u | (n * 0x010203u & 0xffffffu);
                v.u = float(n) * 0.25f;
                v.v = 1.0f - float(n) * 0.125f;
                ++n;
            }
        }
    }
    AddLevelFiles(m_pak.Get(), f);
    const std::string base = "levels/" + f.map + "/" + f.map;
    zadCorvathLevel& level = zadCorvathGame::CreateLevel();
    ASSERT_TRUE(level.LoadLevel((base + ".mxv").c_str(), f.map.c_str()));
    ASSERT_EQ(level.m_groups.Length(), f.mxv.groups.size());

    zadRHIStateGL* state = RHIGL_GetState();
    const int32 vertexBuffers = RHI_CountResources(state->m_vertexBuffers);
    const int32 indexBuffers = RHI_CountResources(state->m_indexBuffers);
    for (uint64 g = 0; g < level.m_groups.Length(); ++g) {
        SCOPED_TRACE("group " + std::to_string(g));
        const MXVGroup& file = f.mxv.groups[g];
        const zadCorvathLevelRenderResource* resource = level.m_groups[g].m_renderResource.Get();
        ASSERT_NE(resource, nullptr);
        zadRHIBuffer* vertices = resource->m_pVertexBuffer.RefType();
        zadRHIBuffer* indices = resource->m_pIndexBuffer.RefType();
        ASSERT_NE(vertices, nullptr);
        ASSERT_NE(indices, nullptr);
        ASSERT_TRUE(vertices->IsAllocated());
        ASSERT_TRUE(indices->IsAllocated());
        EXPECT_EQ(vertices->GetElementSize(), 36u);
        EXPECT_EQ(indices->GetElementSize(), 2u);

        // The index buffer: the file's triangles reversed, based at each cell's first vertex.
        const std::vector<uint16> expected = ExpectedIndices(file);
        const std::vector<uint8> indexBytes = DeviceBytes(indices, GL_ELEMENT_ARRAY_BUFFER);
        ASSERT_EQ(indexBytes.size(), expected.size() * 2);
        std::vector<uint16> read(expected.size());
        std::memcpy(read.data(), indexBytes.data(), indexBytes.size());
        EXPECT_EQ(read, expected);

        // The vertex buffer: the group's vertices as loaded, 36 bytes each ...
        const std::vector<uint8> vertexBytes = DeviceBytes(vertices, GL_ARRAY_BUFFER);
        ASSERT_EQ(vertexBytes.size(), resource->m_vertices.Length() * 36);
        EXPECT_EQ(std::memcmp(vertexBytes.data(), resource->m_vertices.Data(), vertexBytes.size()), 0);
        // ... which are the file's: positions with y and z exchanged, colours as R, G, B, A.
        uint32 n = 0;
        for (const MXVCell& cell : file.cells) {
            for (const MXVVertex& v : cell.vertices) {
                zadCorvathLevelVertex device;
                std::memcpy(&device, &vertexBytes[size_t(n) * 36], 36);
                ASSERT_EQ(device.m_position[0], v.position[0]) << "vertex " << n;
                ASSERT_EQ(device.m_position[1], v.position[2]) << "vertex " << n;
                ASSERT_EQ(device.m_position[2], v.position[1]) << "vertex " << n;
                const uint8 rgba[4] = {uint8(v.argb >> 16), uint8(v.argb >> 8), uint8(v.argb), uint8(v.argb >> 24)};
                ASSERT_EQ(std::memcmp(device.m_rgba, rgba, 4), 0) << "vertex " << n;
                ++n;
            }
        }
        EXPECT_EQ(n, resource->m_vertices.Length());

        // The texture groups have the device's texture.
        const zadCorvathTexGroup& texGroup = level.m_groups[g].m_texGroupList[0].m_texGroups[0];
        ASSERT_NE(texGroup.m_texture.Get(), nullptr);
        ASSERT_NE(texGroup.m_texture->m_pTexture.RefType(), nullptr);
        EXPECT_NE(texGroup.m_texture->m_pTexture.RefType()->m_handle, 0u);
    }

    // Destroying the level lets its buffers go.
    zadCorvathGame::DestroyLevel();
    EXPECT_EQ(RHI_CountResources(state->m_vertexBuffers), vertexBuffers - 3);
    EXPECT_EQ(RHI_CountResources(state->m_indexBuffers), indexBuffers - 3);
    EXPECT_TRUE(m_app.log.find("warning") == std::string::npos) << m_app.log;
}

} // namespace
