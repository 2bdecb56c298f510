// The world pass's sub-view list, the gather (BuildSubViews) and the hand-over to the draw side
// (DrawSubViews). The portal walk is in worldVisibility.cpp, the surfaces in worldSurfaces.cpp and
// the view renderer in worldRender.cpp.
#include "game/model/worldPass.h"

#include "core/cvar.h"
#include "core/stats.h"
#include "framework/assert.h"
#include "game/corvathGame.h"
#include "game/corvathObject.h"
#include "game/game.h"
#include "game/level/corvathLevel.h"
#include "game/model/debugCommands.h"
#include "game/model/debugOverlays.h"
#include "game/model/modelDraw.h"
#include "game/model/worldSettings.h"
#include "game/particles/particleRender.h"
#include "platform/platformApp.h"
#include "renderer/resolutionScale.h"

namespace {

// The game's clients: the model pass, the particles and the debug views; the other neighbours
// keep their defaults.
constinit zadDebugWorldPassClients sDefaultClients;

// The world pass's GPU time: the global timer query (GetGPUFrameTimerQuery) over DrawSubViews.
// Its result is read only once the device says it is ready, so a frame never waits for the GPU;
// no new measurement begins while one is pending. The device is first asked in the frame after
// the one measured: asking at once makes some devices (llvmpipe) flush their work in the middle of
// the frame.
class zadWorldPassTiming {
public:
    void Begin()
    {
        // One measurement spans at least two frames. In frame 1 Begin starts the query and End
        // stops it, returning -1. In frame 2 Begin starts nothing because the result is pending,
        // and End returns the time if it is ready. Only then can frame 3 start the next one.
        zadRHITimerQuery* query = GetGPUFrameTimerQuery();
        if (query != m_pQuery) {
            // Made again (a restart): what the old query measured is gone.
            m_pQuery = query;
            m_bRunning = false;
            m_bPending = false;
        }
        if (m_pQuery != nullptr && !m_bPending) {
            m_pQuery->BeginQuery();
            m_bRunning = true;
        }
    }
    // The last finished measurement in milliseconds, or a negative value when none is ready.
    double End()
    {
        // If the global query was replaced between Begin and End, the old pointer must not be
        // used. The state is left as it is, and the next Begin notices the new query and resets
        // it.
        if (m_pQuery == nullptr || m_pQuery != GetGPUFrameTimerQuery()) {
            return -1.0;
        }
        if (m_bRunning) {
            m_pQuery->EndQuery();
            m_bRunning = false;
            m_bPending = true;
            return -1.0;
        }
        if (m_bPending && !m_pQuery->IsResultPending()) {
            m_bPending = false;
            return m_pQuery->GetElapsedTime();
        }
        return -1.0;
    }
    // With the pointer null, the next Begin takes any query as a new one, even if it is made again
    // at the same address.
    void Forget()
    {
        m_pQuery = nullptr;
        m_bRunning = false;
        m_bPending = false;
    }

private:
    zadRHITimerQuery* m_pQuery = nullptr; // the query last begun; compared, never dereferenced stale
    bool m_bRunning = false;
    bool m_bPending = false;
};

zadWorldPassTiming& GPUTimer()
{
    static zadWorldPassTiming timer;
    return timer;
}

// The per-sub-view list of objects drawn so far (objects linked into several groups).
typedef zadFrameDataList<zadCorvathObject*> zadDrawnObjectList;

bool WasDrawn(const zadDrawnObjectList& drawn, const zadCorvathObject* object)
{
    for (zadDrawnObjectList::Node* node = drawn.Head(); node != nullptr; node = node->pNext) {
        if (node->payload == object) {
            return true;
        }
    }
    return false;
}

// Called once per visible group of a sub-view, with one drawn list shared by all those calls, so
// an object linked into several visible groups is drawn once per view.
void AddGroupObjects(zadCorvathLocalSubView& subView, zadCorvathGroup& group, zadDrawnObjectList& drawn)
{
    zadWorldPassClients& clients = *zadGame::cWorldPassClients;
    // The list is circular and the group's own m_objects is its head, not an entry: the walk
    // starts after it and ends on coming back to it. An empty list ends at once.
    for (zadLinkList<zadCorvathObject>* link = group.m_objects.Next(); link != &group.m_objects; link = link->Next()) {
        zadCorvathObject* object = link->Owner();
        if (object == nullptr || object->IsRemoved()) {
            continue;
        }
        // Tested before IsHidden, so an object that cannot be drawn still reports its bounds even
        // when hidden, while a drawable hidden one reports none.
        if (!object->IsDrawable()) {
            clients.AddBounds(subView, *object);
            continue;
        }
        if (object->IsHidden()) {
            continue;
        }
        // Negative entries are unused links. With group numbers 3, -1 and 7 the object has two
        // links and passes if group 3 or group 7 is visible.
        int32 links = 0;
        bool linkedVisible = false;
        for (int32 i = 0; i < zadCorvathObject::kMaxGroupLinks; ++i) {
            if (object->m_groupNumbers[i] >= 0) {
                ++links;
                linkedVisible =
                    linkedVisible || SubView_IsGroupVisible(subView.m_visibleGroups, object->m_groupNumbers[i]);
            }
        }
        // An object without any link is not rejected here; it counts as visible through the group
        // whose list it was found in.
        if (links > 0 && !linkedVisible) {
            continue;
        }
        // The linear search is skipped for an object with exactly one link, the case where no
        // second group is expected to list it.
        if (links != 1 && WasDrawn(drawn, object)) {
            continue;
        }
        // Only objects that pass the view test enter the drawn list. One outside the view is
        // tested again for the next group that lists it, and its bounds are reported either way.
        if (subView.m_view.TestBox(object->m_bounds) != 0) {
            object->Draw(subView);
            *drawn.Add() = object;
        }
        clients.AddBounds(subView, *object);
    }
}

} // namespace

namespace zadGame {
// Both the pointer and the default object are constant-initialised, so the pointer is usable even
// from static constructors that run before main.
constinit zadWorldPassClients* cWorldPassClients = &sDefaultClients;
} // namespace zadGame

// ---- sub-view ---------------------------------------------------------------------------------------------

namespace {
// The records sit in frame-data blocks, so their destructors are run by hand before the nodes are
// dropped; this releases the texture and buffer references they hold.
template <typename T>
void DestroyPayloads(zadFrameDataList<T>& list)
{
    for (typename zadFrameDataList<T>::Node* node = list.Head(); node != nullptr; node = node->pNext) {
        node->payload.~T();
    }
    list.Clear();
}
// Destroys commands without running them. Their storage comes from frame data
// (SubView_AddCommand), so the destructor is called directly and nothing is deleted.
void DestroyCommands(zadSubViewCommandList& list)
{
    for (zadSubViewCommandList::Node* node = list.Head(); node != nullptr; node = node->pNext) {
        if (node->payload != nullptr) {
            node->payload->~zadRenderCommandBase();
            node->payload = nullptr;
        }
    }
    list.Clear();
}
} // namespace

// Lists already run by SubView_ExecuteCommands are empty by now. Commands still present belong to
// a view that was dropped undrawn, and are destroyed without being executed.
zadCorvathLocalSubView::~zadCorvathLocalSubView()
{
    DestroyPayloads(m_surfaces);
    DestroyPayloads(m_models);
    DestroyCommands(m_commands);
    DestroyCommands(m_water);
    DestroyCommands(m_lateCommands);
    m_pRenderTarget.Reset();
}

void SubView_ExecuteCommands(zadSubViewCommandList& list)
{
    for (zadSubViewCommandList::Node* node = list.Head(); node != nullptr; node = node->pNext) {
        zadRenderCommandBase* command = node->payload;
        if (command != nullptr) {
            // The entry is cleared before the command runs, so no other walk over the list can run
            // or destroy it a second time.
            node->payload = nullptr;
            command->Execute();
            command->~zadRenderCommandBase();
        }
    }
    list.Clear();
}

// ---- sub-view list ----------------------------------------------------------------------------------------

zadCorvathLocalSubViewList::zadCorvathLocalSubViewList()
    : m_restart(&zadDelegateTable::GetRender(), "OnRestart", this, &zadCorvathLocalSubViewList::OnRestart)
{
}

zadCorvathLocalSubViewList::~zadCorvathLocalSubViewList()
{
    // The frame blocks may be gone by now: the records' references are left to the process's end.
    m_lists[0].Clear();
    m_lists[1].Clear();
}

int32 zadCorvathLocalSubViewList::CurrentBuffer()
{
    return Render_GetCommandList().m_current.load() & 1;
}

int32 zadCorvathLocalSubViewList::DrawBuffer()
{
    // With threading on, the lowest bit is flipped: current block 0 gives buffer 1, and 1 gives 0.
    // Without threading the result equals CurrentBuffer, so the views are drawn from the buffer
    // just filled.
    const zadRenderCommandList& commands = Render_GetCommandList();
    return (commands.m_current.load() ^ (commands.m_bThreaded ? 1 : 0)) & 1;
}

zadCorvathLocalSubView* zadCorvathLocalSubViewList::Add(int32 kind, int32 startGroup)
{
    // The record lives in frame data and is destroyed after drawing or on a restart, so the caller
    // must not keep the pointer beyond the frame.
    zadCorvathLocalSubView* subView = m_lists[CurrentBuffer()].Add();
    subView->m_iKind = kind;
    subView->m_iStartGroup = startGroup;
    return subView;
}

void zadCorvathLocalSubViewList::DestroyBuffer(int32 buffer)
{
    zadFrameDataList<zadCorvathLocalSubView>& list = m_lists[buffer & 1];
    for (auto* node = list.Head(); node != nullptr; node = node->pNext) {
        node->payload.~zadCorvathLocalSubView();
    }
    list.Clear();
}

void zadCorvathLocalSubViewList::OnRestart()
{
    const int32 current = CurrentBuffer();
    DestroyBuffer(current);
    // Without threading both sides use the current buffer, so the other one holds nothing to
    // destroy.
    if (Render_GetCommandList().m_bThreaded) {
        DestroyBuffer(current ^ 1);
    }
    GPUTimer().Forget();
}

void zadCorvathLocalSubViewList::BuildSubViews()
{
    zadUniquePtr<zadCorvathLevel>& holder = zadCorvathGame::GetLevel();
    zadWorldPassClients& clients = *zadGame::cWorldPassClients;
    // Has to come before the gather, during which RecordGroupSurfaces marks groups dirty; the
    // marks are consumed further down.
    ClearDirtyGroups();
    uint8 tint[4] = {0, 0, 0, 255};
    if ((GameInstance().m_cheatFlags & kCheatFlagPsychedelic) != 0) {
        clients.GetPsychedelicModelTint(tint);
    }
    zadCorvathLevel* level = holder.Get();
    if (level != nullptr) {
        // The flags are cleared once for all sub-views and then set by each ComputeVisibleGroups,
        // so after the loop they mark the groups seen by at least one view. The lighting step
        // relies on that.
        for (uint64 g = 0; g < level->m_groups.Length(); ++g) {
            level->m_groups[g].m_rendererFlag = 0;
        }
    }
    clients.TickDeferredDecals();

    zadStatPerformanceTimer& subviewTime = WorldPass_GetTimer(zadWorldPassTimer::kSubview);
    zadStatPerformanceTimer& objectsTime = WorldPass_GetTimer(zadWorldPassTimer::kAddObjects);
    zadStatPerformanceTimer& particlesTime = WorldPass_GetTimer(zadWorldPassTimer::kAddParticles);
    zadStatPerformanceTimer& miscTime = WorldPass_GetTimer(zadWorldPassTimer::kAddMisc);
    zadStatPerformanceTimer& lightingTime = WorldPass_GetTimer(zadWorldPassTimer::kVertexLighting);
    // Runs to the end of the function, so its time includes that of the narrower timers below.
    subviewTime.Start();

    zadFrameDataList<zadCorvathLocalSubView>& list = m_lists[CurrentBuffer()];
    for (auto* node = list.Head(); node != nullptr; node = node->pNext) {
        zadCorvathLocalSubView& subView = node->payload;
        // Without a level the sub-view gathers nothing, but it stays in the list and DrawSubViews
        // still renders it.
        if (level == nullptr || level->m_groups.Length() == 0) {
            continue;
        }
        ComputeVisibleGroups(subView.m_visibleGroups, subView.m_view, uint32(subView.m_iStartGroup), subView.m_bSeeAll);
        objectsTime.Start();
        // A fresh list per sub-view: an object seen by two views must be drawn in both.
        zadDrawnObjectList drawn;
        for (auto* visible = subView.m_visibleGroups.Head(); visible != nullptr; visible = visible->pNext) {
            subView.RecordGroupSurfaces(visible->payload, tint);
            AddGroupObjects(subView, *visible->payload.m_pGroup, drawn);
        }
        objectsTime.Stop();
        particlesTime.Start();
        clients.AddParticles(subView);
        particlesTime.Stop();
        miscTime.Start();
        clients.DrawTrails(subView);
        clients.DrawLasers(subView);
        clients.AddWater(subView, *level);
        clients.GatherDeferredDecals(subView);
        clients.MarkVisibleLights(subView);
        clients.AddDebugOverlays(subView);
        miscTime.Stop();
    }

    if (level != nullptr) {
        // Done after all sub-views, so a group seen by several views is rewritten once. It must
        // precede the buffer updates below, which carry the new texture coordinates to the device.
        const zadStack<uint32>& dirty = GetDirtyGroups();
        for (uint32 i = 0; i < dirty.CurrentLength(); ++i) {
            ApplySurfaceAnimations(level->m_groups[dirty[i]]);
        }
    }

    lightingTime.Start();
    clients.UpdateVertexLightMatrices();
    if (level != nullptr) {
        for (uint64 g = 0; g < level->m_groups.Length(); ++g) {
            zadCorvathGroup& group = level->m_groups[g];
            // Lighting is limited to groups some view sees, while the upload goes by m_bDirty
            // alone. Lighting comes first, so colours it changes in this frame are part of the
            // same upload.
            if (group.m_rendererFlag != 0) {
                clients.LightGroupVertices(group);
            }
            zadCorvathLevelRenderResource* resource = group.m_renderResource.Get();
            if (resource != nullptr && resource->m_bDirty) {
                UpdateGroupVertexBuffer(group.m_renderResource);
                resource->m_bDirty = false;
            }
        }
    }
    for (auto* node = list.Head(); node != nullptr; node = node->pNext) {
        clients.LightVisibleModels(node->payload);
    }
    lightingTime.Stop();
    subviewTime.Stop();
}

void zadCorvathLocalSubViewList::DrawSubViews()
{
    GPUTimer().Begin();
    const int32 buffer = DrawBuffer();
    zadFrameDataList<zadCorvathLocalSubView>& list = m_lists[buffer];
    for (auto* node = list.Head(); node != nullptr; node = node->pNext) {
        node->payload.Render();
    }
    // The records go only after every view has rendered. This also empties the buffer, so the game
    // thread finds it clean when it fills it next.
    DestroyBuffer(buffer);
    const double ms = GPUTimer().End();
    // A negative value means no measurement finished in this pass; m_gpuTimeMs then keeps the last
    // one. The draw time is stored before ResolutionScale_Update is called.
    if (ms >= 0.0) {
        m_gpuTimeMs = ms;
        g_resolutionScaleDrawTime = ms;
        ResolutionScale_Update();
    } else if (!ResolutionScale_IsDynamic()) {
        // Off and fixed scaling need no time: they follow the settings at every pass, also on a
        // device without timer queries. Dynamic scaling counts measured passes alone.
        ResolutionScale_Update();
    }
}

void zadCorvathLocalSubViewList::QueueDrawSubViews()
{
    zadCorvathLocalSubViewList* self = this;
    // The command holds a plain pointer to the list, which is valid because SubView_GetList keeps
    // the one list until the process ends.
    Render_GetCommandList().Record([self]() { self->DrawSubViews(); });
}

zadCorvathLocalSubViewList& SubView_GetList()
{
    // Built on first use, which is also when the restart delegate gets connected.
    static zadCorvathLocalSubViewList list;
    return list;
}

// ---- dirty groups -----------------------------------------------------------------------------------------

namespace {
zadStack<uint32>& DirtyGroups()
{
    static zadStack<uint32> stack(128);
    return stack;
}
} // namespace

void MarkGroupDirty(uint32 group)
{
    // Keeps the stack free of duplicates, so BuildSubViews applies a group's animations once:
    // marking 4, 7 and 4 again leaves 4 and 7.
    if (!IsGroupDirty(group)) {
        DirtyGroups().Push(group);
    }
}

bool IsGroupDirty(uint32 group)
{
    const zadStack<uint32>& stack = DirtyGroups();
    // A linear search, run for each mark; its cost grows with the number of groups already dirty.
    for (uint32 i = 0; i < stack.CurrentLength(); ++i) {
        if (stack[i] == group) {
            return true;
        }
    }
    return false;
}

void ClearDirtyGroups()
{
    DirtyGroups().Reset();
}

const zadStack<uint32>& GetDirtyGroups()
{
    // Returns the live stack, not a copy: later marks or a clear change what the caller sees.
    return DirtyGroups();
}
