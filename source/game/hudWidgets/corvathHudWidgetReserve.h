// The reserve display (HUD styles 1 and 2): every weapon the player owns with its ammunition, in
// yellow, one row each from (x, y) with the count at x + count offset: the primary weapons in id
// order, an empty row, the secondary weapons of class 0, an empty row, those of class 1 and an
// empty row. A row is 10 units, or a drawn line of the font where that is more (the rows' letters
// never meet). Weapons not owned take no row; other classes are not listed.
#pragma once

#include "game/hudWidgets/hudWidget.h"

class zadCorvathHudReserve final : public zadCorvathHudInterchangeable {
public:
    zadCorvathHudReserve(zadPlayer* player, float x, float y, float countOffset);
    void Draw() override;

    zadPlayer* m_pPlayer;
    float m_fX;
    float m_fY;
    float m_fCountOffset;
    zadFont* m_pFont;
};
