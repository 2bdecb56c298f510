/*
 * Lays a text out as quads in plain arrays, copies them into static device buffers and draws them
 * with a font's texture. Set fills the arrays and drops the buffers, so the next Draw builds new
 * ones from the arrays. The two delegate connections drop only the buffers, so the text outlives a
 * device restart without another Set. The font is held as a bare pointer and read again at each
 * draw, so it has to live as long as this mesh draws with it.
 */
#include "renderer/textMesh.h"

#include "renderer/renderFont.h"

#include <cmath>
#include <cstring>

namespace {

// The quads zadFont::DrawString puts into the immediate batch for the text at the origin,
// appended to the arrays.
void TextMesh_LayOut(zadFont& font, const char* text, float scale, bool centre, const uint8 top[4],
                     const uint8 bottom[4], zadArray<zadBatchedVertex>& vertices, zadArray<uint32>& indices)
{
    font.LayOutString(text, 0.0f, 0.0f, scale, centre, [&](const zadFont::GlyphQuad& q) {
        // Taken before the four pushes, so it is the index of the quad's top-left vertex. For the
        // second quad it is 4, and the indices become 4, 6, 5 and 5, 6, 7: two triangles sharing
        // the edge from top right to bottom left.
        const uint32 n = vertices.Length();
        vertices.Push({q.left, q.top, 0.0f, q.s0, q.t0, top[0], top[1], top[2], top[3]});
        vertices.Push({q.right, q.top, 0.0f, q.s1, q.t0, top[0], top[1], top[2], top[3]});
        vertices.Push({q.left, q.bottom, 0.0f, q.s0, q.t1, bottom[0], bottom[1], bottom[2], bottom[3]});
        vertices.Push({q.right, q.bottom, 0.0f, q.s1, q.t1, bottom[0], bottom[1], bottom[2], bottom[3]});
        for (const uint32 i : {n, n + 2, n + 1, n + 1, n + 2, n + 3}) {
            indices.Push(i);
        }
    });
}

// The program, texture and blending zadFont::DrawString draws with.
bool TextMesh_Bind(zadFont& font)
{
    if (!font.m_bLoaded || !font.m_texture) {
        return false;
    }
    zadShader& distanceField = Render_GetDistanceFieldShader();
    // A font without a distance field or with nearest filtering gets the default program, as does
    // any font while the distance field program is not usable.
    if (!font.m_bNoDistanceField && font.m_filter != RTF_NEAREST && distanceField.IsUsable()) {
        distanceField.m_pShader->Bind();
    } else if (zadRHI::cShaders != nullptr) {
        zadRHI::cShaders->BindDefaultShader();
    }
    font.m_texture->Bind();
    if (zadRHI::cState != nullptr) {
        zadRHI::cState->EnableBlend(true);
    }
    return true;
}

} // namespace

zadTextMesh::zadTextMesh()
    : m_restart(&zadDelegateTable::GetRender(), "OnRestart", this, &zadTextMesh::Release),
      m_shutdown(&zadDelegateTable::GetRender(), "OnShutdown", this, &zadTextMesh::Release)
{
}

bool zadTextMesh::Set(zadFont* font, const char* text, float scale, bool centre, const uint8 top[4],
                      const uint8 bottom[4])
{
    const char* t = text != nullptr ? text : "";
    // m_bSet makes the first call lay out even when its arguments happen to equal the members'
    // initial values. The colours are compared too because they are stored in the vertices.
    if (m_bSet && font == m_pFont && scale == m_fScale && centre == m_bCentre && std::memcmp(top, m_top, 4) == 0 &&
        std::memcmp(bottom, m_bottom, 4) == 0 && std::strcmp(t, m_sText.c_str()) == 0) {
        return false;
    }
    m_bSet = true;
    m_pFont = font;
    m_sText = t;
    m_fScale = scale;
    m_bCentre = centre;
    std::memcpy(m_top, top, 4);
    std::memcpy(m_bottom, bottom, 4);
    m_vertices.Clear();
    m_indices.Clear();
    if (font != nullptr) {
        TextMesh_LayOut(*font, t, scale, centre, top, bottom, m_vertices, m_indices);
    }
    Release();
    return true;
}

void zadTextMesh::Release()
{
    m_pVertexBuffer.Reset();
    m_pIndexBuffer.Reset();
    m_pBufferState = nullptr;
}

void zadTextMesh::Draw()
{
    zadRHIState* state = zadRHI::cState;
    if (state == nullptr || m_pFont == nullptr || m_indices.Length() == 0) {
        return;
    }
    // Release leaves m_pBufferState null, which never equals the state tested above, so a change
    // of text and a change of device both lead here.
    if (m_pBufferState != state) {
        Release();
        m_pVertexBuffer = state->CreateVertexBuffer(m_vertices.Data(), int32(m_vertices.Length()),
                                                    int32(sizeof(zadBatchedVertex)), RBOU_STATIC);
        m_pIndexBuffer = state->CreateIndexBuffer(m_indices.Data(), int32(m_indices.Length()), 4, RBOU_STATIC);
        // Recorded even when a buffer could not be made: the check below then skips the draw, and
        // creation is not tried again each frame until Release or another state.
        m_pBufferState = state;
        ++m_nUploads;
    }
    if (m_pVertexBuffer.RefType() == nullptr || m_pIndexBuffer.RefType() == nullptr || !TextMesh_Bind(*m_pFont)) {
        return;
    }
    state->DrawIndexedVertexBuffer(RPT_TRIANGLES, m_pVertexBuffer.RefType(), m_pIndexBuffer.RefType(),
                                   zadBatchedVertices::VertexLayout, 3, int32(m_indices.Length()), 0);
    // Puts the default program back, so that draws after this one do not inherit the distance
    // field program.
    if (zadRHI::cShaders != nullptr) {
        zadRHI::cShaders->BindDefaultShader();
    }
}
