/*
 * Shared building blocks for widgets: visibility by HUD style, text drawing, the common font and
 * row spacing. A style change just sets m_bHidden, which the HUD manager reads when it draws, so a
 * hidden widget keeps its place in the list.
 */
#include "game/hudWidgets/hudWidget.h"

#include "core/cvar.h"
#include "framework/delegate.h"
#include "renderer/renderFont.h"

#include <algorithm>
#include <utility>

ZAD_CVAR_DEFINE(g_hudType, "g_hudType", "0", "Specifies a hud style", CVF_INT | CVF_ARCHIVE);

namespace {
constexpr const char* kStyleEvent = "OnHudStyleChange";
} // namespace

zadCorvathHudInterchangeable::zadCorvathHudInterchangeable(uint32 styleMask) : m_styleMask(styleMask)
{
    zadDelegateTable::GetGlobal().Add(kStyleEvent, this, &zadCorvathHudInterchangeable::OnHudStyleChange);
}

zadCorvathHudInterchangeable::~zadCorvathHudInterchangeable()
{
    zadDelegateTable::GetGlobal().Remove(kStyleEvent, this);
}

void zadCorvathHudInterchangeable::OnAdded()
{
    if (zadCvar* style = Cvar_Find("g_hudType")) {
        // The handler takes a non-const reference, so it gets a local copy and cannot change the
        // cvar through it.
        int32 value = style->GetInt();
        OnHudStyleChange(value);
    }
}

void zadCorvathHudInterchangeable::OnHudStyleChange(int32& style)
{
    // With mask 0x18, style 3 tests bit 3, which is set, and the widget shows; style 0 tests bit 0
    // and hides it.
    m_bHidden = !ShowsStyle(m_styleMask, style);
}

void zadHudTextRecord::Draw() const
{
    if (font != nullptr) {
        font->DrawString(text.c_str(), x, y, scale, centre, colour, colour);
    }
}

void HudWidget_DrawText(zadFont* font, zadStr text, float x, float y, float scale, bool centre, const uint8 colour[4])
{
    zadHudTextRecord record;
    record.font = font;
    record.text = std::move(text);
    record.x = x;
    record.y = y;
    record.scale = scale;
    record.centre = centre;
    for (int32 i = 0; i < 4; ++i) {
        record.colour[i] = colour[i];
    }
    HudWidget_HandOver(std::move(record));
}

zadFont* HudWidget_GetFont()
{
    return zadFont::GetZFont("hudfont");
}

float HudWidget_RowStep(zadFont* font, float rowUnits)
{
    return font != nullptr ? std::max(rowUnits, font->LineHeight(font->m_scale)) : rowUnits;
}
