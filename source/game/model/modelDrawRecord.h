// One model to draw in a sub-view: the payload of zadCorvathLocalSubView::m_models. Game objects
// append records from their Draw (subView.m_models.Add()), set the model with SetModel and fill
// the matrices, the group, the flags and the two colours; the model pass draws them
// (zadCorvathLocalSubView::DrawModels).
//
// The model is held by a counted reference on its render-resource base, so that the record needs
// no more than the resource's declaration; the sub-view releases it when it is destroyed after
// drawing.
#pragma once

#include "framework/types.h"
#include "math/matrix.h"
#include "renderer/renderResource.h"
#include "renderer/screenRect.h"

typedef zadRenderResourceRefCounted<zadRenderResource> zadCountedRenderResource;
class zadCorvathMXRenderResource;

struct zadModelDrawRecord {
    // Bit of m_dwFlags: the model is drawn in the translucent pass.
    static constexpr uint32 kFlagTranslucent = 0x1;

    // Holds an MX model by a counted reference and clears bit 0x400 of the model's flags
    // (modelDraw.cpp).
    void SetModel(zadCorvathMXRenderResource* model);
    // Holds another render resource by a counted reference.
    template <typename T>
    void SetModel(T* model)
    {
        m_model.Assign(model);
    }
    template <typename T>
    T* GetModel() const
    {
        return static_cast<T*>(m_model.Get());
    }

    zadRenderResourceRef<zadCountedRenderResource> m_model;
    zadScreenRect m_clip;      // the scissor; empty: drawn without scissor
    zadMatrix m_modelView;     // world x the view's view matrix ("uModelViewMatrix")
    zadMatrix m_prevModelView; // the previous frame's ("uPrevModelView")
    zadMatrix m_world;
    int32 m_iGroup = 0;
    uint32 m_dwFlags = 0;
    float m_fAmbientColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // "uAmbientColor"
    float m_fAdditiveColor[4] = {0.0f, 0.0f, 0.0f, 0.0f}; // "uAdditiveColor"
};
