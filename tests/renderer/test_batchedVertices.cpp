// ctest-process: shared
// The immediate vertex batch on the recording RHI: room checks, per-draw upload ranges, growth
// after an overflow (and its cap), the draws' index ranges, OnRestart, OnShutdown and a change of
// device.
#include "renderer/batchedVertices.h"

#include "geometry/boundingBox.h"
#include "support/recordingRHI.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

class BatchTest : public testing::Test {
protected:
    void SetUp() override { m_batch = std::make_unique<zadBatchedVertices>(); }
    void NextFrame() { m_rhi.state.Present(); }
    std::vector<std::string> Draws() { return m_rhi.log.Matching("state.DrawIndexedVertexBuffer"); }

    zadTest::RecordingRHI m_rhi;
    zadTest::ScopedRecordingRHI m_scope{m_rhi};
    std::unique_ptr<zadBatchedVertices> m_batch;
    const uint8 c[4] = {1, 2, 3, 4};
};

TEST_F(BatchTest, AQuadWritesItsFourVerticesAndSixIndices)
{
    NextFrame();
    m_batch->AddQuad(0, 0, 0, 10, 20, 0, 0, 1, 1, c);
    const zadBatchedVertex* v = m_batch->GetVertices();
    const float expected[4][4] = {{0, 0, 0, 0}, {10, 0, 1, 0}, {0, 20, 0, 1}, {10, 20, 1, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i].x, expected[i][0]);
        EXPECT_EQ(v[i].y, expected[i][1]);
        EXPECT_EQ(v[i].s, expected[i][2]);
        EXPECT_EQ(v[i].t, expected[i][3]);
        EXPECT_EQ(0, std::memcmp(&v[i].r, c, 4));
    }
    const uint32 indices[6] = {0, 2, 1, 1, 2, 3};
    EXPECT_EQ(0, std::memcmp(m_batch->GetIndices(), indices, sizeof(indices)));
    EXPECT_EQ(sizeof(zadBatchedVertex), 24u);
    EXPECT_EQ(zadBatchedVertices::VertexLayout[2].offset, 20u);
    EXPECT_EQ(zadBatchedVertices::VertexLayout[2].format, uint32(RVF_UBYTE4N));
}

TEST_F(BatchTest, EachDrawUploadsAndDrawsOnlyItsOwnRange)
{
    NextFrame();
    m_batch->AddQuad(0, 0, 10, 10, c);
    m_batch->DrawTriangles();
    m_batch->AddQuad(5, 5, 10, 10, c);
    m_batch->AddQuad(7, 7, 10, 10, c);
    // Write garbage over the first quad's vertices in the array: the second draw must not upload them.
    m_batch->GetVertices()[0].x = 999.0f;
    m_batch->DrawTriangles();
    auto* vb = static_cast<zadTest::RecordingBuffer*>(m_batch->GetVertexBuffer());
    ASSERT_NE(vb, nullptr);
    float firstX;
    std::memcpy(&firstX, vb->m_bytes.data(), 4);
    EXPECT_EQ(firstX, 0.0f);
    float secondX;
    std::memcpy(&secondX, vb->m_bytes.data() + 4 * 24, 4);
    EXPECT_EQ(secondX, 5.0f);
    const std::vector<std::string> draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_NE(draws[0].find(",3,6,0)"), std::string::npos) << draws[0];
    EXPECT_NE(draws[1].find(",3,12,6)"), std::string::npos) << draws[1];
    // Nothing added since: the last range again.
    m_batch->DrawTriangles();
    EXPECT_EQ(Draws().back(), draws[1]);
    EXPECT_EQ(m_rhi.log.Matching("state.CreateVertexBuffer").size(), 1u);
    EXPECT_EQ(m_rhi.log.Matching("state.CreateVertexBuffer")[0], "state.CreateVertexBuffer(32768,24,1)");
    EXPECT_EQ(m_rhi.log.Matching("state.CreateIndexBuffer")[0], "state.CreateIndexBuffer(49152,4,1)");
}

TEST_F(BatchTest, TooFewPendingVerticesWaitAndTrianglesCountFromTheLastDraw)
{
    NextFrame();
    m_batch->AddVertex(0, 0, 0, 0, 0, c);
    m_batch->AddVertex(1, 0, 0, 0, 0, c);
    m_batch->DrawTriangles();
    EXPECT_TRUE(Draws().empty());
    m_batch->AddVertex(0, 1, 0, 0, 0, c);
    m_batch->AddTriangle(0, 1, 2);
    m_batch->DrawTriangles();
    ASSERT_EQ(Draws().size(), 1u);
    m_batch->AddVertex(0, 0, 0, 0, 0, c);
    m_batch->AddTriangle(0, 1, 2);
    EXPECT_EQ(m_batch->GetIndices()[3], 3u); // counted from the first pending vertex
}

TEST_F(BatchTest, AnOverflowingAddIsDroppedAndTheNextFrameHasTwiceTheRoom)
{
    NextFrame();
    for (int i = 0; i < 32768; ++i) {
        m_batch->AddVertex(float(i), 0, 0, 0, 0, c);
    }
    EXPECT_FALSE(m_batch->HasOverflowed());
    m_batch->AddVertex(1, 2, 3, 0, 0, c);
    EXPECT_TRUE(m_batch->HasOverflowed());
    EXPECT_EQ(m_batch->GetVertexCount(), 32768u);
    NextFrame();
    m_batch->AddVertex(0, 0, 0, 0, 0, c);
    EXPECT_EQ(m_batch->GetVertexCapacity(), 65536u);
    EXPECT_EQ(m_batch->GetIndexCapacity(), 98304u);
    EXPECT_EQ(m_batch->GetVertexCount(), 1u);
    EXPECT_FALSE(m_batch->HasOverflowed());

    // Index room: count + 3 must stay below the capacity.
    struct Case {
        uint32 stored;
        bool fits;
    } cases[] = {{98300, true}, {98301, false}};
    for (const Case& k : cases) {
        NextFrame();
        m_batch->AddVertex(0, 0, 0, 0, 0, c);
        while (m_batch->GetIndexCount() + 3 <= k.stored) {
            m_batch->AddTriangle(0, 0, 0);
        }
        while (m_batch->GetIndexCount() < k.stored) {
            m_batch->AddLine(0, 0, 0, 1, 1, 1, c); // two at a time
            if (m_batch->GetIndexCount() > k.stored) {
                break;
            }
        }
        ASSERT_EQ(m_batch->GetIndexCount(), k.stored);
        const uint32 before = m_batch->GetIndexCount();
        m_batch->AddTriangle(0, 1, 2);
        EXPECT_EQ(m_batch->GetIndexCount() != before, k.fits) << k.stored;
        if (!k.fits) {
            // Not grown at the next frame: the overflow above is cleared so the test stays at size.
            EXPECT_TRUE(m_batch->HasOverflowed());
        }
    }
}

// A mesh goes in whole, its indices moved to where its vertices landed (after a draw too), or not
// at all: without room (the batch counts as overflowed) or with an index naming none of its vertices.
TEST_F(BatchTest, AMeshGoesInWholeWithItsIndicesMovedOrNotAtAll)
{
    NextFrame();
    zadBatchedVertex mesh[3] = {};
    for (int i = 0; i < 3; ++i) {
        mesh[i].x = float(10 + i);
        mesh[i].a = 255;
    }
    const int32 triangle[3] = {2, 0, 1};
    m_batch->AddQuad(0, 0, 10, 10, c);
    m_batch->DrawTriangles();
    m_batch->AddVertex(0, 0, 0, 0, 0, c);
    ASSERT_TRUE(m_batch->AddMesh(mesh, 3, triangle, 3));
    ASSERT_EQ(m_batch->GetVertexCount(), 8u);
    EXPECT_EQ(m_batch->GetVertices()[5].x, 10.0f);
    EXPECT_EQ(m_batch->GetVertices()[7].x, 12.0f);
    const uint32 moved[3] = {7, 5, 6};
    EXPECT_EQ(0, std::memcmp(m_batch->GetIndices() + 6, moved, sizeof(moved)));
    m_batch->DrawTriangles();
    ASSERT_EQ(Draws().size(), 2u);
    EXPECT_EQ(Draws()[1].substr(Draws()[1].rfind(',')), ",6)") << Draws()[1];

    struct Case {
        const char* name;
        uint32 vertices;
        int32 index;
        bool overflows;
    };
    zadBatchedVertex big[64] = {};
    for (const Case& k : {Case{"an index past the mesh", 3, 3, false}, Case{"a negative index", 3, -1, false},
                          Case{"no room", 64, 0, true}}) {
        SCOPED_TRACE(k.name);
        NextFrame();
        m_batch->AddVertex(0, 0, 0, 0, 0, c); // the frame's first add empties the batch
        while (k.overflows && m_batch->GetVertexCount() + 64 <= m_batch->GetVertexCapacity()) {
            m_batch->AddVertex(0, 0, 0, 0, 0, c);
        }
        const uint32 vertices = m_batch->GetVertexCount();
        const uint32 indices = m_batch->GetIndexCount();
        const int32 bad[3] = {0, k.index, 1};
        EXPECT_FALSE(m_batch->AddMesh(big, k.vertices, bad, 3));
        EXPECT_EQ(m_batch->GetVertexCount(), vertices);
        EXPECT_EQ(m_batch->GetIndexCount(), indices);
        EXPECT_EQ(m_batch->HasOverflowed(), k.overflows);
    }
}

TEST_F(BatchTest, GrowthStopsAtTheCap)
{
    while (m_batch->GetMaxVertices() < zadBatchedVertices::kMaxVertexLimit) {
        NextFrame();
        m_batch->CheckNewFrame();
        // Fill the vertex room, then one more.
        const uint64 room = m_batch->GetVertexCapacity();
        for (uint64 i = 0; i <= room; ++i) {
            m_batch->AddVertex(0, 0, 0, 0, 0, c);
        }
        ASSERT_TRUE(m_batch->HasOverflowed());
    }
    NextFrame();
    m_batch->AddVertex(0, 0, 0, 0, 0, c);
    EXPECT_EQ(m_batch->GetMaxVertices(), zadBatchedVertices::kMaxVertexLimit);
    // The index capacity is formed without 32-bit wrap.
    EXPECT_EQ(m_batch->GetIndexCapacity(), uint64(zadBatchedVertices::kMaxVertexLimit) * 3 / 2);
    for (uint64 i = 0; i <= m_batch->GetVertexCapacity(); ++i) {
        m_batch->AddVertex(0, 0, 0, 0, 0, c);
    }
    NextFrame();
    m_batch->AddVertex(0, 0, 0, 0, 0, c);
    EXPECT_EQ(m_batch->GetMaxVertices(), zadBatchedVertices::kMaxVertexLimit);
}

TEST_F(BatchTest, OnRestartDropsTheDeviceBuffersAndTheNextDrawMakesNewOnes)
{
    NextFrame();
    const zadBBox box{zadVec3(0, 0, 0), zadVec3(1, 2, 3)};
    m_batch->AddBox(box, c);
    EXPECT_EQ(m_batch->GetVertexCount(), 8u);
    EXPECT_EQ(m_batch->GetIndexCount(), 36u);
    EXPECT_EQ(m_batch->GetVertices()[1].z, 3.0f);
    m_batch->DrawTriangles();
    EXPECT_EQ(RHI_CountResources(m_rhi.state.m_vertexBuffers), 1);
    zadDelegateTable::GetRender().Execute("OnRestart");
    EXPECT_EQ(RHI_CountResources(m_rhi.state.m_vertexBuffers), 0);
    EXPECT_EQ(RHI_CountResources(m_rhi.state.m_indexBuffers), 0);
    m_batch->AddQuad(0, 0, 1, 1, c);
    m_batch->DrawLines();
    EXPECT_EQ(m_rhi.log.Matching("state.CreateVertexBuffer").size(), 2u);
    EXPECT_NE(Draws().back().find("DrawIndexedVertexBuffer(1,"), std::string::npos);
}

// A renderer shut down and started on another device: the batch never hands the old device's
// buffers to the new one (the OpenGL back end would read another back end's object as its own).
TEST_F(BatchTest, BuffersOfAnotherDeviceAreDroppedAtShutdownAndOnTheNextUpload)
{
    NextFrame();
    m_batch->AddQuad(0, 0, 1, 1, c);
    m_batch->DrawTriangles();
    ASSERT_EQ(RHI_CountResources(m_rhi.state.m_vertexBuffers), 1);
    zadDelegateTable::GetRender().Execute("OnShutdown");
    EXPECT_EQ(RHI_CountResources(m_rhi.state.m_vertexBuffers), 0);
    EXPECT_EQ(RHI_CountResources(m_rhi.state.m_indexBuffers), 0);

    m_batch->AddQuad(0, 0, 1, 1, c);
    m_batch->DrawTriangles();
    ASSERT_EQ(RHI_CountResources(m_rhi.state.m_vertexBuffers), 1);
    {
        // Another state takes over without any event.
        zadTest::RecordingRHI other;
        zadTest::ScopedRecordingRHI scope(other);
        // The last range was drawn from the old device's buffers: nothing is drawn again.
        m_batch->DrawTriangles();
        EXPECT_TRUE(other.log.Matching("state.DrawIndexedVertexBuffer").empty());
        other.state.Present();
        m_batch->AddQuad(2, 2, 1, 1, c);
        m_batch->DrawTriangles();
        EXPECT_EQ(RHI_CountResources(m_rhi.state.m_vertexBuffers), 0);
        EXPECT_EQ(RHI_CountResources(other.state.m_vertexBuffers), 1);
        EXPECT_EQ(RHI_CountResources(other.state.m_indexBuffers), 1);
        EXPECT_EQ(other.log.Matching("state.DrawIndexedVertexBuffer").size(), 1u);
        // The batch lets go of the buffers before this state goes.
        zadDelegateTable::GetRender().Execute("OnShutdown");
    }
}

} // namespace
