#include "renderer/renderView.h"

#include "platform/platformApp.h"

#include <cmath>

zadRenderView::zadRenderView()
    : m_origin(0.0f, 0.0f, 0.0f), m_rotation(), m_fov(74.0f), m_zNear(0.1f), m_zFar(10000.0f)
{
    for (zadVec3& point : m_frustumPoints) {
        point = zadVec3(0.0f, 0.0f, 0.0f);
    }
    for (zadVec3& ray : m_cornerRays) {
        ray = zadVec3(0.0f, 0.0f, 0.0f);
    }
    m_viewportWidth = float(zadPlatform::cApp->m_width);
    m_viewportHeight = float(zadPlatform::cApp->m_height);
    m_aspect = m_viewportHeight != 0.0f ? m_viewportWidth / m_viewportHeight : 1.0f;
    m_tanHalfFovY = std::tan(0.6457718f);
    m_tanHalfFovX = m_tanHalfFovY * m_aspect;
}

void zadRenderView::Assign(const zadRenderView& other)
{
    *this = other;
}
