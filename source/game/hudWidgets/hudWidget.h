// The HUD widget base: every element of the in-game HUD (bars, numbers, messages, the clock) is a
// zadHudWidget created by a game mode's or the player's HUD set-up, held by the HUD manager
// (hud.h) through a zadSharedPtr and ticked, drawn and offered input events by it. Players keep
// zadWeakPtr references to the widgets they reach later and lock them when they need them.
//
// zadCorvathHudInterchangeable is a widget that belongs to some HUD styles only (cvar g_hudType):
// bit s of its style mask shows it in style s (taken modulo 32 as an unsigned number), a mask of
// 0 shows it in every style. It follows the "OnHudStyleChange" event of the global event table
// from its construction to its destruction, and takes the current style when it is added.
//
// Coordinates: while a widget draws, the viewport is its local player's split-screen rectangle
// with a 640 x 480 virtual screen fitted into it (4:3 kept), x right and y down.
//
// Drawing: Draw runs on the game thread and builds a self-contained record (copies of numbers
// and strings, the font pointer, counted texture references). HudWidget_HandOver moves the
// record into a render command of the current frame block while render commands are recorded
// (threaded, off the main thread, not shutting down); otherwise the record is drawn at once.
// A record is a type with a const Draw() that runs on the render side.
#pragma once

#include "framework/kstring.h"
#include "framework/types.h"
#include "renderer/renderCommandList.h"

#include <functional>
#include <new>
#include <utility>

struct zadInputEvent;
struct zadCvar;
class zadFont;
class zadPlayer;

extern zadCvar g_hudType;

class zadHudWidget {
public:
    zadHudWidget() = default;
    virtual ~zadHudWidget() = default;
    zadHudWidget(const zadHudWidget&) = delete;
    zadHudWidget& operator=(const zadHudWidget&) = delete;

    // Once per game tic.
    virtual void Tick() {}
    // Once per drawn frame while the widget is drawn.
    virtual void Draw() {}
    // True when the widget consumed the event.
    virtual bool HandleEvent(const zadInputEvent& event) { return false; }
    // Once, right after the widget was added to a player's list.
    virtual void OnAdded() {}

    void SetShowWhileDead() { m_bShowWhileDead = true; }
    void SetDrawOnTop() { m_bDrawOnTop = true; }
    bool IsHidden() const { return m_bHidden; }

    bool m_bShowWhileDead = false; // drawn while its player's HUD entry is dead
    bool m_bDrawOnTop = false;     // drawn after every other widget of its player
    bool m_bHidden = false;        // not drawn; still ticked and offered input
};

class zadCorvathHudInterchangeable : public zadHudWidget {
public:
    explicit zadCorvathHudInterchangeable(uint32 styleMask);
    // Leaves the style event, so a destroyed widget is never called back.
    ~zadCorvathHudInterchangeable() override;

    // Takes the style of g_hudType (nothing when the cvar is not registered).
    void OnAdded() override;
    // Hidden unless the mask is 0 or holds bit (style mod 32).
    virtual void OnHudStyleChange(int32& style);

    // Whether a style mask shows a style; the style is taken modulo 32 as an unsigned number, so
    // -1 tests bit 31.
    static bool ShowsStyle(uint32 mask, int32 style)
    {
        return mask == 0 || ((mask >> (uint32(style) % 32u)) & 1u) != 0;
    }

    uint32 m_styleMask;
};

// A render command that owns a moved draw record and draws it when executed.
template <typename Record>
class zadHudDrawCommand final : public zadRenderCommandBase {
public:
    explicit zadHudDrawCommand(Record&& record) : m_record(std::move(record)) {}
    void Execute() override { m_record.Draw(); }

private:
    Record m_record;
};

// Hands a record to the render side (see the top of this file); callers move their record in.
template <typename Record>
void HudWidget_HandOver(Record record)
{
    zadRenderCommandList& list = Render_GetCommandList();
    if (list.IsOtherThread()) {
        // Not the game thread's: the list takes it under its lock.
        list.QueueFromOtherThread(std::function<void()>([copy = std::move(record)]() { copy.Draw(); }));
        return;
    }
    if (!list.IsRecording()) {
        record.Draw();
        return;
    }
    void* storage = list.AllocateFromFrameData(sizeof(zadHudDrawCommand<Record>));
    list.Enqueue(new (storage) zadHudDrawCommand<Record>(std::move(record)));
}

// The record most widgets hand over: one text drawn with zadFont::DrawString in one colour at
// top and bottom; nothing without a font.
struct zadHudTextRecord {
    zadFont* font = nullptr;
    zadStr text;
    float x = 0.0f;
    float y = 0.0f;
    float scale = 1.0f;
    bool centre = false;
    uint8 colour[4] = {255, 255, 255, 255};

    void Draw() const;
};

// Hands over one text record.
void HudWidget_DrawText(zadFont* font, zadStr text, float x, float y, float scale, bool centre, const uint8 colour[4]);

// The font "hudfont" every text widget takes in its constructor.
zadFont* HudWidget_GetFont();

// The distance from one row of text in font to the next: rowUnits of the 640 x 480 layout, or a
// drawn line of the font at scale 1 where that is more, so that the rows' letters never meet
// (rowUnits without a font).
float HudWidget_RowStep(zadFont* font, float rowUnits);
