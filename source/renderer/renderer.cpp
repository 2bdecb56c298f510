#include "renderer/renderer.h"

namespace {
constinit zadRenderer sDefaultRenderer;
} // namespace

namespace zadRender {
constinit zadRenderer* cRenderer = &sDefaultRenderer;
}

zadScopedProjectionMatrix::zadScopedProjectionMatrix(const zadMatrix& matrix)
    : m_saved(zadRender::cRenderer->GetProjectionMatrix())
{
    zadRender::cRenderer->SetProjectionMatrix(matrix);
}

zadScopedProjectionMatrix::~zadScopedProjectionMatrix()
{
    zadRender::cRenderer->SetProjectionMatrix(m_saved);
}

zadScopedModelViewMatrix::zadScopedModelViewMatrix(const zadMatrix& matrix)
    : m_saved(zadRender::cRenderer->GetModelViewMatrix())
{
    zadRender::cRenderer->SetModelViewMatrix(matrix);
}

zadScopedModelViewMatrix::~zadScopedModelViewMatrix()
{
    zadRender::cRenderer->SetModelViewMatrix(m_saved);
}
