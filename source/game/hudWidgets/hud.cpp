/*
 * Runs the widget lists of the local players. Calls through zadGame::cHud pass a forwarder without
 * state of its own to one manager, the same object that Hud_GetLocal gives to code adding widgets.
 * Ticks and input walk a player's list directly, while drawing queues a view record first and the
 * widgets' records after it, so each widget executes under its own player's viewport. The dead
 * flag filters drawing alone; ticks and input pay no attention to it.
 */
#include "game/hudWidgets/hud.h"

#include "core/cvar.h"
#include "framework/assert.h"
#include "framework/delegate.h"
#include "game/game.h"
#include "game/hudWidgets/hudWidget.h"
#include "game/player/player.h"
#include "platform/inputEvent.h"
#include "platform/platformApp.h"
#include "renderer/renderScreen.h"
#include "rhi/rhi.h"

ZAD_CVAR_DEFINE(hud_show, "hud_show", "1", "Draw or hide game hud", CVF_BOOL | CVF_ARCHIVE);
ZAD_CVAR_DEFINE_RANGE(hud_opacity, "hud_opacity", "255", "Controls HUD translucency", CVF_INT | CVF_ARCHIVE, 0.0f,
                      255.0f);
ZAD_CVAR_DEFINE(hud_spectatetext, "hud_spectatetext", "1", "Draw or hide the spectating text", CVF_BOOL | CVF_ARCHIVE);

namespace {

// Made on first use, after the global event table, so the table outlives the manager and the
// widgets it still holds at exit.
zadHudLocal& HudInstance()
{
    static zadHudLocal* hud = [] {
        zadDelegateTable::GetGlobal();
        static zadHudLocal instance;
        return &instance;
    }();
    return *hud;
}

bool ValidLocal(int32 localPlayer)
{
    return localPlayer >= 0 && localPlayer < zadHudLocal::kMaxLocalPlayers;
}

// The player-view step: the device viewport counts y from the bottom of the window.
struct zadHudPlayerViewRecord {
    int32 rect[4];
    // Captured together with the rectangle, so the flip below uses the window size the rectangle
    // was computed from, even if the window is resized before the record executes.
    int32 windowHeight;
    void Draw() const
    {
        if (zadRHI::cState != nullptr) {
            // In a window 1080 high, the upper half has y 0 and height 540, so its device y is
            // 1080 - 0 - 540 = 540; the lower half, with y 540, gets 0.
            zadRHI::cState->SetViewport(rect[0], windowHeight - rect[1] - rect[3], rect[2], rect[3]);
            // The widgets draw with ordinary alpha blending.
            zadRHI::cState->EnableBlend(true);
            zadRHI::cState->SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_ZERO, RBF_ZERO);
        }
        zadRender::cScreen->SetVirtualScreen(false, 640.0f, 480.0f);
        if (zadRHI::cShaders != nullptr) {
            zadRHI::cShaders->BindDefaultShader();
        }
    }
};

struct zadHudWindowViewRecord {
    void Draw() const
    {
        if (zadRHI::cState != nullptr) {
            zadRHI::cState->SetViewportToWindow();
        }
    }
};

// The service pointer is constant-initialised, so it works from the first static initialiser on;
// the object behind it hands every call to the manager, which is made on first use.
class zadHudService final : public zadHud {
public:
    constexpr zadHudService() = default;
    void BindPlayers(const uint8 clientPlayerIds[8]) override { HudInstance().BindPlayers(clientPlayerIds); }
    void Draw() override { HudInstance().Draw(); }
    void ClearWidgets() override { HudInstance().ClearWidgets(); }
    void SetPlayer(int32 localPlayer) override { HudInstance().SetPlayer(localPlayer); }
    void Tick() override { HudInstance().Tick(); }
    bool HandleEvent(const zadInputEvent& event) override { return HudInstance().HandleEvent(event); }
};

constinit zadHudService sHudService;

} // namespace

namespace zadGame {
constinit zadHud* cHud = &sHudService;
} // namespace zadGame

zadHudLocal& Hud_GetLocal()
{
    return HudInstance();
}

void zadHudLocal::BindPlayers(const uint8 clientPlayerIds[8])
{
    for (int32 i = 0; i < kMaxLocalPlayers; ++i) {
        ZAD_ASSERT_MSG(clientPlayerIds[i] < MAX_PLAYERS,
                       "m_clientPlayerID[localnum] >= 0 && m_clientPlayerID[localnum] < MAX_PLAYERS");
        // An id out of range unbinds the entry instead of leaving the previous player in it; Draw
        // then gives that entry the whole window.
        m_entries[i].m_pPlayer =
            clientPlayerIds[i] < MAX_PLAYERS ? zadGame::cLocal->GetPlayer(clientPlayerIds[i]) : nullptr;
    }
}

void zadHudLocal::SetPlayer(int32 localPlayer)
{
    ZAD_ASSERT_MSG(ValidLocal(localPlayer), "localnum >= 0 && localnum < MAX_LOCALPLAYERS");
    if (ValidLocal(localPlayer)) {
        m_entries[localPlayer].m_pPlayer = zadGame::cLocal->GetLocalPlayer(localPlayer);
    }
}

zadWeakPtr<zadHudWidget> zadHudLocal::AddWidget(int32 localPlayer, const zadSharedPtr<zadHudWidget>& widget)
{
    if (!ValidLocal(localPlayer)) {
        zadPlatform::cApp->Warning("zadHudLocal::AddWidget: local player %i out of range\n", localPlayer);
        return zadWeakPtr<zadHudWidget>();
    }
    ZAD_ASSERT_MSG(widget.IsValid(), "IsValid()");
    if (!widget.IsValid()) {
        return zadWeakPtr<zadHudWidget>();
    }
    zadArray<zadSharedPtr<zadHudWidget>>& widgets = m_entries[localPlayer].m_aWidgets;
    widgets.Push(widget);
    // The widget is already in the list when OnAdded runs. Style-dependent widgets set m_bHidden
    // in this call, so it has to come before their first draw.
    widgets[widgets.Length() - 1]->OnAdded();
    return zadWeakPtr<zadHudWidget>(widgets[widgets.Length() - 1]);
}

void zadHudLocal::ClearWidgets()
{
    // The player pointers stay bound, so new widgets can be added afterwards without another
    // BindPlayers.
    for (zadHudPlayerEntry& entry : m_entries) {
        entry.m_aWidgets.Clear();
        entry.m_bDead = false;
    }
    m_iTickCount = 0;
}

void zadHudLocal::SetPlayerDead(int32 localPlayer, bool dead)
{
    if (ValidLocal(localPlayer)) {
        m_entries[localPlayer].m_bDead = dead;
    }
}

bool zadHudLocal::IsPlayerDead(int32 localPlayer) const
{
    return ValidLocal(localPlayer) && m_entries[localPlayer].m_bDead;
}

void zadHudLocal::Tick()
{
    for (int32 i = 0; i < kMaxLocalPlayers; ++i) {
        if (!zadGame::cLocal->IsLocalPlayerActive(i)) {
            continue;
        }
        zadArray<zadSharedPtr<zadHudWidget>>& widgets = m_entries[i].m_aWidgets;
        // Length is read again on each pass, so a widget that a Tick appends to this same list is
        // ticked in the same round.
        for (uint32 w = 0; w < widgets.Length(); ++w) {
            widgets[w]->Tick();
        }
    }
    ++m_iTickCount;
}

bool zadHudLocal::HandleEvent(const zadInputEvent& event)
{
    const int32 n = PlayerCmd_EventLocalPlayer(event);
    // The range test comes first because the number from the event also indexes m_entries below.
    if (!ValidLocal(n) || !zadGame::cLocal->IsLocalPlayerActive(n)) {
        return false;
    }
    zadArray<zadSharedPtr<zadHudWidget>>& widgets = m_entries[n].m_aWidgets;
    for (uint32 w = 0; w < widgets.Length(); ++w) {
        // The first widget to consume the event ends the walk, so the order of adding decides who
        // gets it. Neither m_bHidden nor hud_show is consulted here.
        if (widgets[w]->HandleEvent(event)) {
            return true;
        }
    }
    return false;
}

void zadHudLocal::SetPlayerView(const int32 rect[4])
{
    // The four numbers are copied into the record, since it may execute after the caller's array
    // is gone.
    HudWidget_HandOver(zadHudPlayerViewRecord{{rect[0], rect[1], rect[2], rect[3]}, zadPlatform::cApp->m_height});
}

void zadHudLocal::RestoreWindowViewport()
{
    HudWidget_HandOver(zadHudWindowViewRecord{});
}

void zadHudLocal::Draw()
{
    if (!hud_show.GetBool()) {
        // Leaves before the opacity is refreshed, so GetOpacity keeps the value of the last drawn
        // frame.
        return;
    }
    const int32 opacity = hud_opacity.GetInt();
    // Clamped before narrowing: a plain cast to uint8 would turn 300 into 44 and -1 into 255.
    m_opacity = uint8(opacity < 0 ? 0 : (opacity > 255 ? 255 : opacity));

    bool active[kMaxLocalPlayers];
    // The count must be complete before the first ComputeViewport call, because every player's
    // viewport is computed from the total.
    int32 count = 0;
    for (int32 i = 0; i < kMaxLocalPlayers; ++i) {
        active[i] = zadGame::cLocal->IsLocalPlayerActive(i);
        count += active[i] ? 1 : 0;
    }

    // Plain pointers are enough here, as the entry's list holds the strong references while they
    // are used. The array is shared by all players and emptied for each.
    zadArray<zadHudWidget*> onTop(64);
    for (int32 i = 0; i < kMaxLocalPlayers; ++i) {
        if (!active[i]) {
            continue;
        }
        zadHudPlayerEntry& entry = m_entries[i];
        zadArray<zadSharedPtr<zadHudWidget>>& widgets = entry.m_aWidgets;
        if (entry.m_bDead) {
            bool any = false;
            for (uint32 w = 0; w < widgets.Length() && !any; ++w) {
                // m_bHidden is not looked at, so a dead player whose one eligible widget is hidden
                // still gets the view set-up, with nothing drawn in it.
                any = widgets[w]->m_bShowWhileDead;
            }
            if (!any) {
                continue;
            }
        }
        onTop.Clear();

        int32 rect[4] = {0, 0, zadPlatform::cApp->m_width, zadPlatform::cApp->m_height};
        if (entry.m_pPlayer != nullptr) {
            entry.m_pPlayer->ComputeViewport(i, count, zadPlatform::cApp->m_width, zadPlatform::cApp->m_height);
            rect[0] = entry.m_pPlayer->m_nViewX;
            rect[1] = entry.m_pPlayer->m_nViewY;
            rect[2] = entry.m_pPlayer->m_nViewWidth;
            rect[3] = entry.m_pPlayer->m_nViewHeight;
        }
        SetPlayerView(rect);

        for (uint32 w = 0; w < widgets.Length(); ++w) {
            zadHudWidget* widget = widgets[w].Get();
            if ((entry.m_bDead && !widget->m_bShowWhileDead) || widget->m_bHidden) {
                continue;
            }
            if (widget->m_bDrawOnTop) {
                onTop.Push(widget);
            } else {
                widget->Draw();
            }
        }
        // A second pass over the postponed widgets; among themselves they keep their list order.
        for (uint32 w = 0; w < onTop.Length(); ++w) {
            onTop[w]->Draw();
        }
    }
    // Reached even when no player was active, so whatever is drawn next starts from the full
    // window and not from the last player's rectangle.
    RestoreWindowViewport();
}
