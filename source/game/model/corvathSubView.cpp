/*
 * Owns the sub-view records in a fixed array of pointers: Add allocates and appends one,
 * DestroySubViews deletes them and resets the count, and the destructor runs the same cleanup.
 */
#include "game/model/corvathSubView.h"

zadCorvathLocalSubViewList::~zadCorvathLocalSubViewList()
{
    DestroySubViews();
}

zadCorvathLocalSubView* zadCorvathLocalSubViewList::Add(int32 kind, int32 startGroup)
{
    if (m_nViews >= kMaxSubViews) {
        return nullptr;
    }
    zadCorvathLocalSubView* view = new zadCorvathLocalSubView();
    view->kind = kind;
    view->startGroup = startGroup;
    m_pViews[m_nViews++] = view;
    return view;
}

void zadCorvathLocalSubViewList::DestroySubViews()
{
    for (int32 i = 0; i < m_nViews; ++i) {
        delete m_pViews[i];
        m_pViews[i] = nullptr;
    }
    m_nViews = 0;
}

void ClearDeferredDecals() {}

namespace {
// Constant initialisation makes the list ready before any dynamic initialiser runs.
constinit zadCorvathLocalSubViewList sSubViews;
} // namespace

namespace zadGame {
constinit zadCorvathLocalSubViewList* cSubViews = &sSubViews;
} // namespace zadGame
