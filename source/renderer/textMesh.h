// A text kept in device buffers of its own: laid out once as zadFont::DrawString lays it out and
// uploaded once, then drawn every frame without going through the immediate vertex batch.
// For texts drawn each frame that rarely change (the title screen's disc labels): each draw of
// the shared batch maps its buffer, which on a software rasteriser costs far more than the quads.
//
// Set lays the text out again only when the font, text, scale, centring or colours differ from
// the last call; Draw uploads after such a change (or on a new device) and draws the quads at the
// origin of the current model-view with the font's program, texture and blending. The buffers are
// dropped on the renderer's "OnRestart" and "OnShutdown". Thread of the device only.
#pragma once

#include "framework/array.h"
#include "framework/delegate.h"
#include "framework/kstring.h"
#include "framework/refCount.h"
#include "framework/types.h"
#include "renderer/batchedVertices.h"
#include "rhi/rhi.h"

class zadFont;

class zadTextMesh {
public:
    zadTextMesh();
    zadTextMesh(const zadTextMesh&) = delete;
    zadTextMesh& operator=(const zadTextMesh&) = delete;

    // True when the text was laid out again.
    bool Set(zadFont* font, const char* text, float scale, bool centre, const uint8 top[4], const uint8 bottom[4]);
    void Draw();
    // Drops the buffers; the next Draw uploads again.
    void Release();

    uint32 GetQuadCount() const { return m_vertices.Length() / 4; }
    const zadArray<zadBatchedVertex>& GetVertices() const { return m_vertices; }
    const zadArray<uint32>& GetIndices() const { return m_indices; }
    // Uploads so far (tests and benchmarks).
    uint32 GetUploadCount() const { return m_nUploads; }

private:
    zadFont* m_pFont = nullptr;
    zadStr m_sText;
    float m_fScale = 0.0f;
    bool m_bCentre = false;
    uint8 m_top[4] = {};
    uint8 m_bottom[4] = {};
    bool m_bSet = false;
    zadArray<zadBatchedVertex> m_vertices;
    zadArray<uint32> m_indices;
    zadRefCountPtr<zadRHIBuffer> m_pVertexBuffer;
    zadRefCountPtr<zadRHIBuffer> m_pIndexBuffer;
    // The state that made the buffers: another device's buffers never reach a draw.
    const zadRHIState* m_pBufferState = nullptr;
    uint32 m_nUploads = 0;
    zadDelegateConnection m_restart;
    zadDelegateConnection m_shutdown;
};
